/*
 * Each matcher narrows an element step by step, by casting it to a typed view or by comparing its
 * kind and text, and gives up at the first shape that does not fit. The constant and literal tests
 * build on one shared token check, the logical and parenthesis tests look at an element's operator
 * or its direct parent, and the comment queries share a single walk that stops at the first hit.
 * The removal helpers are different: they compute byte offsets, one from sibling elements and one
 * from the source text alone. Nothing is stored between calls, so they can run in any order.
 */
#include "src/linter/rules/matchers/matchers.hpp"

#include <algorithm>

#include "orvex-parser/ast/control_flow.hpp"
#include "orvex-parser/ast/tokens.hpp"

namespace orvex::linter::rules::matchers {

namespace {

bool is_token_of_kind(CstElement element, CstKind kind) noexcept {
  return element.is_token() && ast::element_kind(element) == kind;
}

bool is_ident_with_text(CstElement element, std::string_view text) noexcept {
  return is_token_of_kind(element, CstKind::IDENT) && element.text() == text;
}

bool is_blank(char c) noexcept { return c == ' ' || c == '\t'; }

// The length of the line end at `at`: 1 for `\n`, 2 for `\r\n`, 0 otherwise
// (a lone `\r` is no line end here).
std::uint32_t line_end_length(std::string_view text, std::uint32_t at) noexcept {
  // `at` may equal the text size, as it does when the removal scan reaches the end: both bounds
  // checks fail and the result is 0. A `\r` that is the last byte also gives 0.
  if (at < text.size() && text[at] == '\n') {
    return 1;
  }
  if (at + 1 < text.size() && text[at] == '\r' && text[at + 1] == '\n') {
    return 2;
  }
  return 0;
}

} // namespace

bool is_comparison_operator(CstKind op) noexcept {
  // `%in%` is a `USER_OP` and falls to the default, although `comparison_parts` accepts it; the
  // two functions do not cover the same operators.
  switch (op) {
  case CstKind::EQUAL2:
  case CstKind::NOT_EQUAL:
  case CstKind::LESS_THAN:
  case CstKind::LESS_THAN_OR_EQUAL:
  case CstKind::GREATER_THAN:
  case CstKind::GREATER_THAN_OR_EQUAL:
    return true;
  default:
    return false;
  }
}

// ------------------------------------------------------------------- calls

CstNode match_named_call(CstNode node, std::string_view name) noexcept {
  const std::optional<ast::CallExpr> call = ast::CallExpr::cast(node);
  if (!call) {
    return {};
  }
  const std::optional<std::string_view> callee = call->callee_name();
  return callee && *callee == name ? node : CstNode();
}

std::vector<CallArgument> collect_call_arguments(CstNode call) {
  std::vector<CallArgument> arguments;
  const std::optional<ast::CallExpr> expr = ast::CallExpr::cast(call);
  if (!expr) {
    return arguments;
  }
  for (const ast::Arg arg : expr->args()) {
    // An argument without a value still gets an entry, so an index in the vector matches the
    // argument's position in the call.
    arguments.push_back(CallArgument{arg.value(), arg.name(), arg.name_token()});
  }
  return arguments;
}

CstElement named_argument_value(CstNode call, std::string_view name) {
  const std::optional<ast::CallExpr> expr = ast::CallExpr::cast(call);
  if (!expr) {
    return {};
  }
  for (const ast::Arg arg : expr->args()) {
    // The whole name must match. R's partial matching is not imitated: looking for "pattern" does
    // not find `pat = "a"`.
    if (const std::optional<std::string_view> arg_name = arg.name();
        arg_name && *arg_name == name) {
      return arg.value();
    }
  }
  return {};
}

CstElement sole_positional_argument(CstNode call) {
  const std::optional<ast::CallExpr> expr = ast::CallExpr::cast(call);
  if (!expr) {
    return {};
  }
  std::optional<ast::Arg> candidate;
  for (const ast::Arg arg : expr->args()) {
    // An argument without a value is passed over even when it has a name, so `f(a = , x)` still
    // gives `x`.
    if (!arg.value()) {
      continue;
    }
    if (candidate) {
      return {};
    }
    candidate = arg;
  }
  // The name is tested only after the loop, once it is certain that no second value exists. `f(x =
  // 1)` fails here, while `f(x = 1, y)` has already returned at the second value.
  if (!candidate || candidate->name()) {
    return {};
  }
  return candidate->value();
}

// ----------------------------------------------------------------- literals

std::optional<StringLiteral> string_literal_value(CstElement element) noexcept {
  if (!is_token_of_kind(element, CstKind::STRING)) {
    return std::nullopt;
  }
  const std::string_view text = element.text();
  // A single quote character would be its own front and back and pass the test below, and
  // `text.size() - 2` would then wrap around.
  if (text.size() < 2) {
    return std::nullopt;
  }
  const char quote = text.front();
  if ((quote != '"' && quote != '\'') || text.back() != quote) {
    return std::nullopt;
  }
  return StringLiteral{quote, text.substr(1, text.size() - 2)};
}

std::string element_text(CstElement element) {
  return element ? std::string(element.text()) : std::string();
}

bool is_fixed_pattern(std::string_view pattern) noexcept {
  // The test is cautious: an escaped pattern such as `a\.b` is not fixed, although it matches only
  // the text `a.b`.
  return pattern.find_first_of("$()*+.?[\\]^{|}") == std::string_view::npos;
}

bool is_na_constant(CstElement element) noexcept {
  return is_token_of_kind(element, CstKind::IDENT) && ast::is_na_literal(element);
}

bool is_nan_constant(CstElement element) noexcept { return is_ident_with_text(element, "NaN"); }

bool is_null_constant(CstElement element) noexcept { return is_ident_with_text(element, "NULL"); }

bool is_true_constant(CstElement element) noexcept { return is_ident_with_text(element, "TRUE"); }

bool is_false_constant(CstElement element) noexcept { return is_ident_with_text(element, "FALSE"); }

bool is_primary_expression(CstElement element) noexcept {
  if (!element) {
    return false;
  }
  switch (ast::element_kind(element)) {
  case CstKind::IDENT:
  case CstKind::INT:
  case CstKind::FLOAT:
  case CstKind::STRING:
  case CstKind::COMPLEX:
    return element.is_token();
  case CstKind::PAREN_EXPR:
  case CstKind::CALL_EXPR:
  case CstKind::SUBSET_EXPR:
  case CstKind::SUBSET2_EXPR:
    return element.is_node();
  default:
    return false;
  }
}

// ------------------------------------------------------------- comparisons

std::optional<ComparisonParts> comparison_parts(CstElement element) noexcept {
  const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(element.as_node());
  if (!binary) {
    return std::nullopt;
  }
  const std::optional<ast::BinaryParts> parts = binary->parts();
  if (!parts) {
    return std::nullopt;
  }
  ComparisonOp op = ComparisonOp::Equal;
  switch (ast::element_kind(parts->op)) {
  case CstKind::EQUAL2:
    op = ComparisonOp::Equal;
    break;
  case CstKind::NOT_EQUAL:
    op = ComparisonOp::NotEqual;
    break;
  case CstKind::USER_OP:
    // The kind does not tell one `%...%` operator from another, so the spelling has to be
    // compared.
    if (parts->op.text() != "%in%") {
      return std::nullopt;
    }
    op = ComparisonOp::In;
    break;
  default:
    return std::nullopt;
  }
  return ComparisonParts{parts->lhs, op, parts->rhs};
}

std::optional<CountTestSense> count_test_sense(CstKind op, CstElement literal,
                                               bool literal_on_right) noexcept {
  if (!is_token_of_kind(literal, CstKind::INT) && !is_token_of_kind(literal, CstKind::FLOAT)) {
    return std::nullopt;
  }
  const std::string_view text = literal.text();
  bool one = false;
  // The literal is compared as text, not as a number: `1.0` and `1e0` equal 1 but give none.
  if (text == "1" || text == "1L") {
    one = true;
  } else if (text != "0" && text != "0L") {
    return std::nullopt;
  }
  // Each operator and side recognises one literal; the sense is what the
  // comparison says about a count that is never negative.
  struct Reading {
    // The literal that the operator and side call for: true for 1, false for 0.
    bool one;
    CountTestSense sense;
  };
  std::optional<Reading> reading;
  switch (op) {
  case CstKind::EQUAL2:
    reading = Reading{false, CountTestSense::IsZero};
    break;
  case CstKind::NOT_EQUAL:
    reading = Reading{false, CountTestSense::IsNonZero};
    break;
  case CstKind::LESS_THAN: // x < 1, 0 < x
    reading = literal_on_right ? Reading{true, CountTestSense::IsZero}
                               : Reading{false, CountTestSense::IsNonZero};
    break;
  case CstKind::LESS_THAN_OR_EQUAL: // x <= 0, 1 <= x
    reading = literal_on_right ? Reading{false, CountTestSense::IsZero}
                               : Reading{true, CountTestSense::IsNonZero};
    break;
  case CstKind::GREATER_THAN: // x > 0, 1 > x
    reading = literal_on_right ? Reading{false, CountTestSense::IsNonZero}
                               : Reading{true, CountTestSense::IsZero};
    break;
  case CstKind::GREATER_THAN_OR_EQUAL: // x >= 1, 0 >= x
    reading = literal_on_right ? Reading{true, CountTestSense::IsNonZero}
                               : Reading{false, CountTestSense::IsZero};
    break;
  default:
    return std::nullopt;
  }
  // The literal found must be the one the reading expects. For `0 < x` the operator is `<` with
  // the literal on the left, which expects 0, so the sense is `IsNonZero`. For `x < 0` the literal
  // is on the right and 1 is expected, so the result is none: a count is never below zero.
  if (reading->one != one) {
    return std::nullopt;
  }
  return reading->sense;
}

// ------------------------------------------------------------ replacements

bool replacement_needs_no_parens(CstElement element) noexcept {
  // Only the direct parent matters, since that is the operator or construct that would compete
  // with the replacement for its operands.
  const CstNode parent = element.parent();
  if (!parent) {
    return true;
  }
  switch (ast::element_kind(parent)) {
  case CstKind::ROOT:
  case CstKind::ASSIGNMENT_EXPR:
  case CstKind::PAREN_EXPR:
  case CstKind::IF_EXPR:
  case CstKind::FOR_EXPR:
  case CstKind::WHILE_EXPR:
  case CstKind::REPEAT_EXPR:
  case CstKind::BLOCK_EXPR:
  case CstKind::ARG:
    return true;
  case CstKind::BINARY_EXPR: {
    // Only these bind more loosely than `!` and the comparisons.
    const std::optional<CstKind> op = ast::BinaryExpr::cast(parent)->op_kind();
    if (!op) {
      return false;
    }
    switch (*op) {
    case CstKind::TILDE:
    case CstKind::OR:
    case CstKind::OR2:
    case CstKind::AND:
    case CstKind::AND2:
      return true;
    default:
      return false;
    }
  }
  // In R `!` binds more loosely than a comparison, so `!x == 1` means `!(x == 1)` and a comparison
  // may follow it bare. Unary `-` binds tighter and would take only the left operand.
  case CstKind::UNARY_EXPR:
    return ast::UnaryExpr::cast(parent)->op_kind() == CstKind::BANG;
  default:
    return false;
  }
}

namespace {

bool is_bang_expression(CstElement element) noexcept {
  const std::optional<ast::UnaryExpr> unary = ast::UnaryExpr::cast(element.as_node());
  return unary && unary->op_kind() == CstKind::BANG;
}

} // namespace

bool is_logical_by_construction(CstElement element) noexcept {
  if (!element.is_node()) {
    return false;
  }
  switch (ast::element_kind(element)) {
  // Parentheses are looked through to their first node child. When they hold only a token, as in
  // `(x)`, no child qualifies and the answer is false.
  case CstKind::PAREN_EXPR:
    for (const CstElement child : element.as_node().children()) {
      if (child.is_node()) {
        return is_logical_by_construction(child);
      }
    }
    return false;
  case CstKind::UNARY_EXPR:
    // Any negation is enough here, whatever its operand; the plain variant below also examines the
    // operand.
    return is_bang_expression(element);
  case CstKind::BINARY_EXPR: {
    const std::optional<ast::BinaryParts> parts = ast::BinaryExpr::cast(element.as_node())->parts();
    if (!parts) {
      return false;
    }
    const CstKind op = ast::element_kind(parts->op);
    // The single `&` and `|` do not count: `a && b` and `a > b` give true, `a & b` gives false.
    return op == CstKind::AND2 || op == CstKind::OR2 || is_comparison_operator(op);
  }
  default:
    return false;
  }
}

bool is_plain_logical_by_construction(CstElement element) noexcept {
  // A token ends the descent with false, and that includes the constants `TRUE` and `NA`: only the
  // construction counts, not the value.
  if (!element.is_node()) {
    return false;
  }
  switch (ast::element_kind(element)) {
  case CstKind::PAREN_EXPR:
    return is_plain_logical_by_construction(ast::ParenExpr::cast(element.as_node())->inner());
  case CstKind::UNARY_EXPR:
    // The operand must qualify as well. `!(a && b)` goes from the `!` through the parentheses to
    // `&&` and gives true; `!x` reaches the token `x` and gives false.
    return is_bang_expression(element) &&
           is_plain_logical_by_construction(ast::UnaryExpr::cast(element.as_node())->operand());
  case CstKind::BINARY_EXPR: {
    const std::optional<ast::BinaryParts> parts = ast::BinaryExpr::cast(element.as_node())->parts();
    return parts && (ast::element_kind(parts->op) == CstKind::AND2 ||
                     ast::element_kind(parts->op) == CstKind::OR2);
  }
  default:
    return false;
  }
}

bool is_bang_run(CstElement element) noexcept {
  if (!is_bang_expression(element)) {
    return false;
  }
  // A run is recognised both as several `BANG` tokens in one expression and as `!` expressions
  // nested in each other, so the tokens are counted before the neighbours are examined.
  std::size_t n_bangs = 0;
  for (const CstElement child : element.as_node().children()) {
    if (child.is_token() && ast::element_kind(child) == CstKind::BANG) {
      ++n_bangs;
    }
  }
  const std::optional<ast::UnaryExpr> unary = ast::UnaryExpr::cast(element.as_node());
  // Looking at the parent makes the inner `!` of a nested run count too, not just the outer one.
  // Parentheses break a run: in `!(!x)` the operand is a `PAREN_EXPR`. `unary` holds a value
  // because the first test already made the same cast.
  return n_bangs > 1 || is_bang_expression(unary->operand()) ||
         is_bang_expression(element.parent());
}

bool is_statement_parent(CstNode node) noexcept {
  if (!node) {
    return false;
  }
  const CstKind kind = ast::element_kind(node);
  return kind == CstKind::BLOCK_EXPR || kind == CstKind::ROOT;
}

std::uint32_t statement_end_with_separator(cst::CstNode statement) noexcept {
  for (cst::CstElement next = statement.next_sibling(); next; next = next.next_sibling()) {
    const cst::RawKind kind = next.raw_kind();
    // Blanks are stepped over but added only if a `;` follows. For `browser() ; x` the statement
    // ends at 9 and the result is 11; without the `;` it stays 9.
    if (kind == static_cast<cst::RawKind>(CstKind::WHITESPACE)) {
      continue;
    }
    if (kind == static_cast<cst::RawKind>(CstKind::SEMICOLON)) {
      return next.span().end;
    }
    break;
  }
  return statement.span().end;
}

TextSpan statement_removal_range(std::string_view text, std::uint32_t start,
                                 std::uint32_t end) noexcept {
  const auto size = static_cast<std::uint32_t>(text.size());
  // `end` is clamped to the text first and `start` to the clamped `end` second, which gives start
  // <= end <= size. In the other order `start` could stay beyond the text.
  end = std::min(end, size);
  start = std::min(start, end);
  // The blanks before the statement on its line.
  std::uint32_t from = start;
  while (from > 0 && is_blank(text[from - 1])) {
    --from;
  }
  // The blanks after it and its line end.
  std::uint32_t to = end;
  while (to < size && is_blank(text[to])) {
    ++to;
  }
  // If other text follows on the same line the length is 0, and the loop below stops at once,
  // leaving that text in place.
  to += line_end_length(text, to);
  // The lines of blanks after it; a last blank line without a line end stays.
  for (;;) {
    // `to` moves only once a blank line is known to have a line end, so the indentation of the
    // next code line survives. In `a\nb\n  \nc`, removing `b` at [2, 3) takes `to` to 4, then past
    // the blank line to 7, and leaves `a\nc`.
    std::uint32_t line_end = to;
    while (line_end < size && is_blank(text[line_end])) {
      ++line_end;
    }
    const std::uint32_t length = line_end_length(text, line_end);
    if (length == 0) {
      break;
    }
    to = line_end + length;
  }
  // At the end of the text the white space before the statement goes too,
  // so that the text ends with the line end of the previous statement.
  if (to == size && from != 0) {
    // `last` moves back over blanks and line ends to just after the previous text. In `a\n\nb\n`,
    // removing `b` at [3, 4) starts with `from` at 3; `last` stops at 1, `from` becomes 2 and
    // `a\n` remains.
    std::uint32_t last = from;
    while (last > 0 &&
           (is_blank(text[last - 1]) || text[last - 1] == '\n' || text[last - 1] == '\r')) {
      --last;
    }
    if (last == 0) {
      from = 0;
    } else if (last < size && text[last] == '\n') {
      from = last + 1;
    } else if (text[last] == '\r' && last + 1 < size && text[last + 1] == '\n') {
      from = last + 2;
    } else {
      // The earlier code shares the line, as in `a; b`: the cut starts at 2, right after the `;`.
      from = last;
    }
  }
  return TextSpan{from, to};
}

// ---------------------------------------------------------------- comments

namespace {

// Calls `visit` for each `COMMENT` token below `node`, in text order, until
// it returns true; the walk is the tree's stackless preorder.
template <typename Visit> bool any_comment(CstNode node, Visit &&visit) noexcept {
  if (!node) {
    return false;
  }
  for (const cst::WalkEvent event : node.preorder()) {
    // `visit` is tested last, so it sees comment spans only; returning false from it continues the
    // walk.
    if (event.kind == cst::WalkEvent::Kind::Token &&
        ast::element_kind(event.element) == CstKind::COMMENT && visit(event.element.span())) {
      return true;
    }
  }
  return false;
}

} // namespace

bool contains_comment(CstNode node) noexcept {
  return any_comment(node, [](TextSpan) { return true; });
}

bool comment_outside(CstNode node, std::span<const TextSpan> kept) noexcept {
  return any_comment(node, [kept](TextSpan comment) {
    for (const TextSpan range : kept) {
      // One range has to hold the whole comment; a comment spread over two adjoining ranges counts
      // as outside. With `kept` empty, any comment gives true.
      if (range.contains(comment)) {
        return false;
      }
    }
    return true;
  });
}

// -------------------------------------------------------------- positions

bool is_callee_at(CstNode root, TextSpan range) noexcept {
  if (!root) {
    return false;
  }
  const CstToken token = root.covering_element(range).as_token();
  if (!token) {
    return false;
  }
  const std::optional<ast::CallExpr> call = ast::CallExpr::cast(token.parent());
  if (!call) {
    return false;
  }
  const CstToken callee = call->callee_name_token();
  // The spans are compared because a token directly inside the call is not enough: the range must
  // be that of the callee name itself.
  return callee && callee.span() == range;
}

bool is_function_binding_at(CstNode root, TextSpan range) noexcept {
  if (!root) {
    return false;
  }
  const CstToken token = root.covering_element(range).as_token();
  if (!token) {
    return false;
  }
  const std::optional<ast::AssignmentExpr> assignment = ast::AssignmentExpr::cast(token.parent());
  if (!assignment) {
    return false;
  }
  const CstElement value = assignment->side(true);
  // The value itself must be the definition: `f <- (function(x) x)` gives false, because its value
  // is a `PAREN_EXPR`.
  return value.is_node() && ast::element_kind(value) == CstKind::FUNCTION_EXPR;
}

std::optional<ForIndexAndSequence> for_index_and_sequence(CstNode node) noexcept {
  const std::optional<ast::ForExpr> loop = ast::ForExpr::cast(node);
  if (!loop) {
    return std::nullopt;
  }
  const std::optional<ast::ForParts> parts = loop->parts();
  // An empty sequence has to be refused here, since `front()` is called on it below.
  if (!parts || parts->sequence.empty()) {
    return std::nullopt;
  }
  auto variable = parts->variable.begin();
  if (variable == parts->variable.end()) {
    return std::nullopt;
  }
  const CstElement index = *variable;
  // The increment both tests for a second element and moves on, so `index` is copied out before
  // it.
  if (++variable != parts->variable.end() || !is_token_of_kind(index, CstKind::IDENT)) {
    return std::nullopt;
  }
  CstElement last;
  // The elements are walked to the end to find the last one; with a single element, first and last
  // are the same and the span is its own.
  for (const CstElement element : parts->sequence) {
    last = element;
  }
  return ForIndexAndSequence{index.as_token(),
                             TextSpan{parts->sequence.front().span().start, last.span().end}};
}

CstNode all_equal_call(CstElement element) noexcept {
  // Parentheses can nest as deep as the parser allows: follow them in a loop.
  while (const std::optional<ast::ParenExpr> paren = ast::ParenExpr::cast(element.as_node())) {
    element = paren->inner();
  }
  // `((all.equal(x, y)))` reaches this call after two passes. `isTRUE(all.equal(x, y))` gives a
  // null node, as only parentheses are looked through, not other calls.
  return match_named_call(element.as_node(), "all.equal");
}

} // namespace orvex::linter::rules::matchers
