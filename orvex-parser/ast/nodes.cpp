/*
 * Finds the parts of R expressions by scanning the children of a syntax tree node for kinds and
 * positions. The kind tables at the top sort tokens and nodes into names, operators and
 * expressions; the accessors below combine them with the lookups for significant children. Handles
 * cache nothing, so every accessor call scans again, and a missing part comes back as a null
 * handle or an empty optional. Arguments and parameters are read lazily: their iterators move over
 * the child array and stop only on children or segments that qualify.
 */
#include "orvex-parser/ast/nodes.hpp"

namespace orvex::ast {

namespace {

// A `STRING` counts as a name because R accepts quoted names, as in `"f"(x)` or `"x" <- 1`.
bool is_name_token(CstElement element) noexcept {
  if (!element.is_token()) {
    return false;
  }
  const CstKind kind = element_kind(element);
  return kind == CstKind::IDENT || kind == CstKind::STRING;
}

// `ASSIGN_EQ` also marks named arguments and parameter defaults; there it is looked up by kind
// inside an `ARG` or function node, without this test.
bool is_assignment_op(CstKind kind) noexcept {
  switch (kind) {
  case CstKind::ASSIGN_LEFT:
  case CstKind::SUPER_ASSIGN:
  case CstKind::ASSIGN_RIGHT:
  case CstKind::SUPER_ASSIGN_RIGHT:
  case CstKind::ASSIGN_EQ:
  case CstKind::WALRUS:
    return true;
  default:
    return false;
  }
}

// All of these except `BANG` are infix operators too, so the token alone does not tell `-x` from
// `a - x`; the kind of the enclosing node does.
bool is_unary_op(CstKind kind) noexcept {
  return kind == CstKind::TILDE || kind == CstKind::PLUS || kind == CstKind::MINUS ||
         kind == CstKind::BANG || kind == CstKind::QUESTION;
}

// The index of the first child token whose kind passes `test`.
template <typename Test>
std::optional<std::uint32_t> first_token_index(CstNode node, Test test) noexcept {
  const std::uint32_t n = node.child_count();
  for (std::uint32_t i = 0; i < n; ++i) {
    const CstElement element = node.child(i);
    // A nested expression is a single child node, so its operators are not seen here: with `b * c`
    // as a child node of `a + b * c`, only the `+` is found.
    if (element.is_token() && test(element_kind(element))) {
      return i;
    }
  }
  return std::nullopt;
}

// Nodes and tokens share the `CstKind` enum, which is why there are two tables: a token kind
// passed here gives none, and so does a structural node such as `ARG` or `ARG_LIST`.
std::optional<ExprKind> expr_kind_of_node(CstKind kind) noexcept {
  switch (kind) {
  case CstKind::ASSIGNMENT_EXPR:
    return ExprKind::Assignment;
  case CstKind::BINARY_EXPR:
    return ExprKind::Binary;
  case CstKind::UNARY_EXPR:
    return ExprKind::Unary;
  case CstKind::PAREN_EXPR:
    return ExprKind::Paren;
  case CstKind::CALL_EXPR:
    return ExprKind::Call;
  case CstKind::SUBSET_EXPR:
    return ExprKind::Subset;
  case CstKind::SUBSET2_EXPR:
    return ExprKind::Subset2;
  case CstKind::IF_EXPR:
    return ExprKind::If;
  case CstKind::FOR_EXPR:
    return ExprKind::For;
  case CstKind::WHILE_EXPR:
    return ExprKind::While;
  case CstKind::REPEAT_EXPR:
    return ExprKind::Repeat;
  case CstKind::FUNCTION_EXPR:
    return ExprKind::Function;
  case CstKind::BLOCK_EXPR:
    return ExprKind::Block;
  default:
    return std::nullopt;
  }
}

// Operators and punctuation give none; `parse_param` relies on that to leave a default value empty
// when no expression follows the `=`.
std::optional<ExprKind> expr_kind_of_token(CstKind kind) noexcept {
  switch (kind) {
  case CstKind::IDENT:
    return ExprKind::Ident;
  case CstKind::INT:
    return ExprKind::Int;
  case CstKind::FLOAT:
    return ExprKind::Float;
  case CstKind::STRING:
    return ExprKind::String;
  case CstKind::COMPLEX:
    return ExprKind::Complex;
  default:
    return std::nullopt;
  }
}

} // namespace

// Access operators are listed beside arithmetic ones, so `pkg::f` and `x$y` split through
// `BinaryExpr::parts` just as `a + b` does.
bool is_infix_op(CstKind kind) noexcept {
  switch (kind) {
  case CstKind::TILDE:
  case CstKind::USER_OP:
  case CstKind::PLUS:
  case CstKind::MINUS:
  case CstKind::STAR:
  case CstKind::SLASH:
  case CstKind::CARET:
  case CstKind::PIPE:
  case CstKind::COLON:
  case CstKind::COLON2:
  case CstKind::COLON3:
  case CstKind::DOLLAR:
  case CstKind::AT:
  case CstKind::OR:
  case CstKind::OR2:
  case CstKind::AND:
  case CstKind::AND2:
  case CstKind::EQUAL2:
  case CstKind::NOT_EQUAL:
  case CstKind::LESS_THAN:
  case CstKind::LESS_THAN_OR_EQUAL:
  case CstKind::GREATER_THAN:
  case CstKind::GREATER_THAN_OR_EQUAL:
  case CstKind::QUESTION:
    return true;
  default:
    return false;
  }
}

// ---------------------------------------------------------------------- Expr

std::optional<Expr> Expr::cast(CstNode node) noexcept {
  if (!node) {
    return std::nullopt;
  }
  const std::optional<ExprKind> kind = expr_kind_of_node(element_kind(node));
  return kind ? std::optional<Expr>(Expr(node, *kind)) : std::nullopt;
}

std::optional<Expr> Expr::cast_element(CstElement element) noexcept {
  if (element.is_node()) {
    return cast(element.as_node());
  }
  if (!element.is_token()) {
    return std::nullopt;
  }
  const std::optional<ExprKind> kind = expr_kind_of_token(element_kind(element));
  return kind ? std::optional<Expr>(Expr(element, *kind)) : std::nullopt;
}

// ----------------------------------------------------------- calls and args

void ArgRange::iterator::settle() noexcept {
  // Without a list the index stays 0, which is also the index `end()` uses for a null list, so
  // such a range is empty from the start.
  if (!list_) {
    return;
  }
  const std::uint32_t n = list_.child_count();
  // Moves to the next `ARG` at or after `index_`, since `operator*` dereferences the cast without
  // a check. With the children `ARG`, comma, `ARG`, the iterator stands at 0, then 2, then 3,
  // which is the child count and so equals `end()`.
  while (index_ < n) {
    const CstElement element = list_.child(index_);
    if (element.is_node() && element_kind(element) == CstKind::ARG) {
      return;
    }
    ++index_;
  }
}

std::size_t ArgRange::size() const noexcept {
  std::size_t n = 0;
  for (auto it = begin(); it != end(); ++it) {
    ++n;
  }
  return n;
}

CstNode arg_list_of(CstNode node) noexcept {
  for (CstElement element : all_children(node)) {
    // Only direct children are compared, so for `f(x)(y)` the outer call yields the list with `y`;
    // the one with `x` belongs to the inner call node.
    if (element.is_node() && element_kind(element) == CstKind::ARG_LIST) {
      return element.as_node();
    }
  }
  return {};
}

CstToken Arg::name_token() const noexcept {
  const std::optional<std::uint32_t> eq = index_of_kind(node(), CstKind::ASSIGN_EQ);
  if (!eq) {
    return {};
  }
  // Reading `i - 1` while counting down keeps the unsigned index from wrapping, and an `=` at
  // index 0 skips the loop. With the children `x`, whitespace, `=`, the loop starts at 2, passes
  // over child 1 and returns child 0.
  for (std::uint32_t i = *eq; i > 0; --i) {
    const CstElement element = node().child(i - 1);
    if (is_name_token(element)) {
      return element.as_token();
    }
  }
  return {};
}

std::optional<std::string_view> Arg::name() const noexcept {
  const CstToken token = name_token();
  return token ? std::optional(identifier_text(token)) : std::nullopt;
}

CstElement Arg::value() const noexcept {
  const std::optional<std::uint32_t> eq = index_of_kind(node(), CstKind::ASSIGN_EQ);
  // The search starts just past the `=`: at index 3 when the `=` is child 2. An argument such as
  // `a == b` counts as unnamed, because `==` has its own kind, `EQUAL2`.
  return next_significant(node(), eq ? *eq + 1 : 0);
}

CstToken CallExpr::callee_name_token() const noexcept {
  const CstElement callee = next_significant(node(), 0);
  if (is_name_token(callee)) {
    return callee.as_token();
  }
  if (!callee.is_node() || element_kind(callee) != CstKind::BINARY_EXPR) {
    return {};
  }
  // The package is an `IDENT` as well, so an `IDENT` counts only once the operator has been
  // passed: in `pkg::f`, `pkg` is ignored, `::` sets the flag and `f` is returned.
  bool after_namespace_op = false;
  for (CstElement element : callee.as_node().children()) {
    const CstKind kind = element_kind(element);
    if (!element.is_token()) {
      continue;
    }
    if (after_namespace_op && kind == CstKind::IDENT) {
      return element.as_token();
    }
    if (kind == CstKind::COLON2 || kind == CstKind::COLON3) {
      after_namespace_op = true;
    }
  }
  return {};
}

std::optional<std::string_view> CallExpr::callee_name() const noexcept {
  const CstToken token = callee_name_token();
  return token ? std::optional(identifier_text(token)) : std::nullopt;
}

std::optional<std::string_view> CallExpr::plain_callee_name() const noexcept {
  // Unlike `callee_name`, this does not look inside a `BINARY_EXPR`. `QuotedCode::opens_region`
  // depends on the difference to keep `pkg::f(x)` apart from a call of an `f` defined in the same
  // source.
  const CstElement callee = element_before_kind(node(), CstKind::LPAREN);
  return is_name_token(callee) ? std::optional(identifier_text(callee.as_token())) : std::nullopt;
}

// --------------------------------------------------------------- assignment

std::optional<CstKind> AssignmentExpr::op_kind() const noexcept {
  const std::optional<std::uint32_t> op = first_token_index(node(), is_assignment_op);
  return op ? std::optional(element_kind(node().child(*op))) : std::nullopt;
}

CstElement AssignmentExpr::side(bool which) const noexcept {
  const std::optional<std::uint32_t> op = first_token_index(node(), is_assignment_op);
  if (!op) {
    return {};
  }
  const CstKind kind = element_kind(node().child(*op));
  const bool target_on_right = kind == CstKind::ASSIGN_RIGHT || kind == CstKind::SUPER_ASSIGN_RIGHT;
  // Swaps the sides for right-pointing operators. For `x <- 1`, asking for the value gives true !=
  // false, the right side, `1`. For `1 -> x`, the same question gives true != true, the left side,
  // `1` again.
  const bool want_right = which != target_on_right;
  if (want_right) {
    return next_significant(node(), *op + 1);
  }
  // The first significant child before the operator; later ones before it
  // do not replace it.
  const std::optional<std::uint32_t> left = next_significant_index(node(), 0);
  // With nothing on the left, as in `<- 5`, the first significant child is the operator itself,
  // and the index comparison turns that into a null element.
  return left && *left < *op ? node().child(*left) : CstElement();
}

CstToken AssignmentExpr::target_token() const noexcept {
  const CstElement target = side(false);
  return is_name_token(target) ? target.as_token() : CstToken();
}

std::optional<std::string_view> AssignmentExpr::target_name() const noexcept {
  const CstToken target = target_token();
  if (!target) {
    return std::nullopt;
  }
  // The text is taken as written, so `` `x` <- 1 `` gives a name with backquotes, which does not
  // compare equal to the `x` of `x <- 1`.
  if (element_kind(target) == CstKind::IDENT) {
    return target.text();
  }
  return is_plainly_quoted_string(target) ? std::optional(identifier_text(target)) : std::nullopt;
}

// ---------------------------------------------------------------- operators

std::optional<BinaryParts> BinaryExpr::parts() const noexcept {
  const std::optional<std::uint32_t> op = first_token_index(node(), is_infix_op);
  // An operator at index 0 has nothing before it, so there is no left operand to look for.
  if (!op || *op == 0) {
    return std::nullopt;
  }
  // With the children `a`, whitespace, `+`, whitespace, `b`, the operator is at 2: the left search
  // goes back from there to 0, the right one starts at 3 and ends at 4.
  const CstElement lhs = prev_significant(node(), *op);
  const CstElement rhs = next_significant(node(), *op + 1);
  if (!lhs || !rhs) {
    return std::nullopt;
  }
  return BinaryParts{lhs, node().child(*op).as_token(), rhs};
}

// The four accessors from here on all go through `parts`, so an incomplete `a +` gives a null left
// side even though `a` is in the tree. Each call repeats the scan; call `parts` once when several
// pieces are needed.
CstElement BinaryExpr::lhs() const noexcept {
  const std::optional<BinaryParts> p = parts();
  return p ? p->lhs : CstElement();
}

CstToken BinaryExpr::op_token() const noexcept {
  const std::optional<BinaryParts> p = parts();
  return p ? p->op : CstToken();
}

CstElement BinaryExpr::rhs() const noexcept {
  const std::optional<BinaryParts> p = parts();
  return p ? p->rhs : CstElement();
}

std::optional<CstKind> BinaryExpr::op_kind() const noexcept {
  const std::optional<BinaryParts> p = parts();
  return p ? std::optional(element_kind(p->op)) : std::nullopt;
}

std::optional<NamespaceAccess> BinaryExpr::namespace_access() const noexcept {
  const CstNode self = node();
  std::optional<std::uint32_t> op;
  const std::uint32_t n = self.child_count();
  // Searches for the namespace operators alone, since `parts` would accept any infix operator.
  for (std::uint32_t i = 0; i < n; ++i) {
    const CstKind kind = element_kind(self.child(i));
    if (kind == CstKind::COLON2 || kind == CstKind::COLON3) {
      op = i;
      break;
    }
  }
  if (!op || *op == 0) {
    return std::nullopt;
  }
  CstToken package;
  // Walks back to the nearest name token and passes over anything else, in the same way as
  // `Arg::name_token`.
  for (std::uint32_t i = *op; i > 0; --i) {
    const CstElement element = self.child(i - 1);
    if (is_name_token(element)) {
      package = element.as_token();
      break;
    }
  }
  if (!package) {
    return std::nullopt;
  }
  const CstElement after = next_significant(self, *op + 1);
  CstToken name;
  // A call may stand to the right of the operator instead of around the whole access; the name
  // then comes from that call's callee, so `f(x)` after `pkg::` still gives `f`.
  if (is_name_token(after)) {
    name = after.as_token();
  } else if (const std::optional<CallExpr> call = CallExpr::cast(after.as_node())) {
    name = call->callee_name_token();
  }
  if (!name) {
    return std::nullopt;
  }
  const bool triple = element_kind(self.child(*op)) == CstKind::COLON3;
  return NamespaceAccess{identifier_text(package), identifier_text(name), package, name,
                         static_cast<std::uint8_t>(triple ? 1 : 0)};
}

CstToken UnaryExpr::op_token() const noexcept {
  const std::optional<std::uint32_t> op = first_token_index(node(), is_unary_op);
  return op ? node().child(*op).as_token() : CstToken();
}

std::optional<CstKind> UnaryExpr::op_kind() const noexcept {
  const CstToken op = op_token();
  return op ? std::optional(element_kind(op)) : std::nullopt;
}

CstElement UnaryExpr::operand() const noexcept {
  // The first operator is the outermost one: when `!!x` is nested, the operand of the outer node
  // is the inner unary node, not `x`.
  const std::optional<std::uint32_t> op = first_token_index(node(), is_unary_op);
  return op ? next_significant(node(), *op + 1) : CstElement();
}

CstElement ParenExpr::inner() const noexcept {
  for (CstElement element : node().children()) {
    const CstKind kind = element_kind(element);
    // Comments and whitespace are skipped along with the parentheses, so `()` falls through to the
    // null element.
    if (!is_skipped(element) && kind != CstKind::LPAREN && kind != CstKind::RPAREN) {
      return element;
    }
  }
  return {};
}

// ---------------------------------------------------------------- functions

namespace {

// Reads one parameter from the children [begin, end) of a function node:
// none unless the segment's first significant child is an `IDENT`.
std::optional<Param> parse_param(CstNode function, std::uint32_t begin, std::uint32_t end) {
  const std::optional<std::uint32_t> name_idx = next_significant_index(function, begin);
  // The lookup knows nothing of `end`. A blank segment, like the middle one of `function(a, , b)`,
  // finds its first significant child at `end` or later and so yields no parameter.
  if (!name_idx || *name_idx >= end) {
    return std::nullopt;
  }
  const CstElement name = function.child(*name_idx);
  if (!name.is_token() || element_kind(name) != CstKind::IDENT) {
    return std::nullopt;
  }
  Param param{name.text(), name.as_token(), {}, name.span()};
  // The `=` is looked for within the segment only: looking on to the end of
  // the list would cost every parameter the length of the list.
  std::optional<std::uint32_t> eq;
  for (std::uint32_t i = *name_idx + 1; i < end; ++i) {
    if (element_kind(function.child(i)) == CstKind::ASSIGN_EQ) {
      eq = i;
      break;
    }
  }
  if (!eq) {
    return param;
  }
  param.span = {name.span().start, function.child(*eq).span().end};
  // In `function(x = , y)` the next significant child is the comma at `end`, so `x` keeps an empty
  // default and its span stops at the `=`.
  const std::optional<std::uint32_t> candidate = next_significant_index(function, *eq + 1);
  if (candidate && *candidate < end) {
    const CstElement value = function.child(*candidate);
    // The cast serves only as a test, and the element itself is stored. Something that is no
    // expression, such as a stray operator, leaves the default empty.
    if (Expr::cast_element(value)) {
      param.default_value = value;
      param.span.end = value.span().end;
    }
  }
  return param;
}

// The end of the segment that starts at `begin`: the index of the first comma
// outside brackets, or `close`.
std::uint32_t segment_end(CstNode function, std::uint32_t begin, std::uint32_t close) noexcept {
  std::uint32_t depth = 0;
  for (std::uint32_t i = begin; i < close; ++i) {
    const CstKind kind = element_kind(function.child(i));
    if (kind == CstKind::COMMA && depth == 0) {
      return i;
    }
    const int step = bracket_depth_step(kind);
    // Only the sign of the step matters. A stray closing bracket at depth 0 leaves the depth at 0;
    // subtracting would wrap the unsigned value, and no later comma would then end a segment.
    depth = step > 0 ? depth + 1 : step < 0 && depth > 0 ? depth - 1 : depth;
  }
  return close;
}

} // namespace

// Consumes segments until one yields a parameter. With `(` at 1, `a` at 2, a comma at 3, `b` at 5
// and `)` at 6, the first call sets `next_` to 4, the second to 7, and the third finds nothing
// left and finishes.
void ParamRange::iterator::advance() noexcept {
  // `next_` may pass `close_` by one: the final segment (possibly empty)
  // ends at the `)`, and the one after it does not exist.
  while (next_ <= close_) {
    const std::uint32_t end = segment_end(function_, next_, close_);
    std::optional<Param> param = parse_param(function_, next_, end);
    next_ = end + 1;
    if (param) {
      current_ = *param;
      done_ = false;
      return;
    }
  }
  // Two finished iterators are equal whatever their `next_`, which is how this one matches the
  // default-constructed `end()`.
  done_ = true;
  current_ = {};
}

std::size_t ParamRange::size() const noexcept {
  std::size_t n = 0;
  // Parses each parameter again and counts only those that `advance` stops on: `function(a, , b)`
  // has size 2.
  for (auto it = begin(); it != end(); ++it) {
    ++n;
  }
  return n;
}

CstElement FunctionExpr::body() const noexcept {
  const std::optional<std::uint32_t> close = closing_paren_index(node());
  return close ? next_significant(node(), *close + 1) : CstElement();
}

ParamRange FunctionExpr::params() const noexcept {
  const std::optional<std::uint32_t> open = index_of_kind(node(), CstKind::LPAREN);
  const std::optional<std::uint32_t> close = closing_paren_index(node());
  if (!open || !close) {
    // A default range has `valid_` false, so `begin()` is already finished and a loop over it does
    // not run.
    return {};
  }
  return ParamRange(node(), *open, *close);
}

} // namespace orvex::ast
