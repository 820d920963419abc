/*
 * Dispatches each syntax node by kind and records scopes, bindings, reads, package uses and quoted
 * ranges in one shared `model_`, which `build` then resolves and moves out. `walk_expression` is
 * the hub: it hands a node to the walker of its construct, and that walker comes back to it,
 * directly or through `visit`, for the operands. Context travels in builder fields instead of
 * parameters: the enclosing loop, the deferred flag and the quoting, function and NSE depths. A
 * walker that changes one of these must put it back before it returns, or the siblings walked next
 * are recorded in the wrong context. The order of the walk matters too, since bindings get their
 * ids as they are added.
 */
#include "src/semantic/builder.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "orvex-parser/ast/nodes.hpp"
#include "src/semantic/package_names.hpp"
#include "src/semantic/queries.hpp"
#include "src/semantic/semantic_builder.hpp"

namespace orvex::semantic {

using ast::element_kind;
using builder_detail::OperatorMode;
using builder_detail::QuoteMode;
using cst::CstElement;
using cst::CstKind;
using cst::CstNode;
using cst::CstToken;

namespace {

// The first deciding token among the direct children settles the mode, and `op` is written only
// then; for `Plain` it stays as the caller passed it. For `x$y` the result is `Member` with `op`
// at the `$`, while `a + b` runs through the loop and gives `Plain`.
[[nodiscard]] OperatorMode operator_mode(CstNode node, CstToken &op) noexcept {
  for (CstElement child : node.children()) {
    if (!child.is_token()) {
      continue;
    }
    switch (element_kind(child)) {
    case CstKind::TILDE:
      op = child.as_token();
      return OperatorMode::Formula;
    case CstKind::COLON2:
    case CstKind::COLON3:
      op = child.as_token();
      return OperatorMode::Namespace;
    case CstKind::DOLLAR:
    case CstKind::AT:
      op = child.as_token();
      return OperatorMode::Member;
    case CstKind::USER_OP:
      // An ordinary user operator does not decide the mode, so the scan goes on; `enter_operator`
      // records its read instead.
      if (!is_ordinary_operator(child.as_token().text())) {
        op = child.as_token();
        return OperatorMode::Opaque;
      }
      break;
    default:
      break;
    }
  }
  return OperatorMode::Plain;
}

} // namespace

// The steps depend on each other: the help code's lookups are added after the walk, links are
// resolved once the reads are complete, and the last pass yields indices into `model_.reads_`. The
// model is moved out at the end, so a builder serves one tree. The walk starts in scope 0, the
// same scope the help code's names are recorded in.
SemanticModel SemanticBuilder::build(CstNode root) {
  walk_children(root, 0);
  record_sexpr_reads(root);
  resolve_reads(model_, read_links_);
  for (const ReadId read : calls_past_local_values(model_, root)) {
    model_.names_called_past_locals_.push_back(model_.reads_[read].name);
  }
  return std::move(model_);
}

void SemanticBuilder::walk_expression(CstNode node, ScopeId scope) {
  // Inside quoted code `walk_unquoted` gets the node first; true means it has dealt with the node,
  // and walking it again below would handle it twice.
  if (quote_mode_ != QuoteMode::None && walk_unquoted(node, scope)) {
    return;
  }
  switch (element_kind(node)) {
  case CstKind::CALL_EXPR:
    walk_call(node, scope);
    return;
  case CstKind::SUBSET_EXPR:
    if (is_data_table_subset(node)) {
      walk_data_table_subset(node, scope);
    } else {
      walk_children(node, scope);
    }
    return;
  case CstKind::BINARY_EXPR:
    walk_binary(node, scope);
    return;
  case CstKind::ASSIGNMENT_EXPR:
    walk_assignment(node, scope);
    return;
  case CstKind::FOR_EXPR:
    walk_for(node, scope);
    return;
  case CstKind::WHILE_EXPR:
  case CstKind::REPEAT_EXPR: {
    // The outer loop's span is kept in a local, so nested loops restore it in turn and code after
    // an inner loop is again tied to the outer one.
    const std::optional<cst::TextSpan> saved = enclosing_loop_;
    enclosing_loop_ = node.span();
    walk_children(node, scope);
    enclosing_loop_ = saved;
    return;
  }
  case CstKind::FUNCTION_EXPR:
    walk_function(node, scope);
    return;
  case CstKind::UNARY_EXPR:
    if (ast::is_formula(node)) {
      // A one-sided formula.
      model_.quoted_ranges_.push_back(node.span());
      // The guard lives to the end of this branch, so the operands are walked while it is in
      // force.
      const Opaque opaque(*this);
      walk_children(node, scope);
    } else {
      walk_children(node, scope);
    }
    return;
  case CstKind::ARG:
    walk_arg(node, scope);
    return;
  case CstKind::IF_EXPR:
    walk_if(node, scope);
    return;
  case CstKind::ROXYGEN_BLOCK:
    // Documentation: never evaluated, and it holds no identifiers.
    return;
  default:
    walk_children(node, scope);
    return;
  }
}

// `if` with its `else if` ladder: the `if` that stands after an `else` is
// walked by the loop, not by recursion, since a ladder is as deep in the
// tree as it is long.
void SemanticBuilder::walk_if(CstNode node, ScopeId scope) {
  // For `if (a) x else if (b) y else z` the first round visits `a` and `x` and sets `next` to the
  // second `if`; the second round visits `b`, `y` and `z`, finds no further `if` and ends the
  // loop.
  for (CstNode current = node; current;) {
    CstNode next;
    bool after_else = false;
    for (CstElement child : current.children()) {
      if (child.is_token() && element_kind(child) == CstKind::ELSE_KW) {
        after_else = true;
        continue;
      }
      // Only the first `if` node after `else` is postponed. An `if` in the condition or in the
      // first branch comes before the `else` and is visited as an ordinary child.
      if (after_else && !next && child.is_node() && element_kind(child) == CstKind::IF_EXPR) {
        next = child.as_node();
        continue;
      }
      visit(child, scope);
    }
    current = next;
  }
}

// The name is stored in backticks, as R code would have to write it: `%+%` takes three characters
// and becomes five, hence the two extra reserved.
void SemanticBuilder::push_operator_read(CstToken op, ScopeId scope) {
  std::string name;
  name.reserve(op.text().size() + 2);
  name += '`';
  name += op.text();
  name += '`';
  push_read(name, op.span(), scope);
}

// What an operator expression does before its operands are walked: the
// reads of ordinary user operators come first, an opaque operator enters
// its context and then records its own read, a formula enters its context.
void SemanticBuilder::enter_operator(CstNode node, OperatorMode mode, CstToken op, ScopeId scope) {
  for (CstElement child : node.children()) {
    if (child.is_token() && element_kind(child) == CstKind::USER_OP &&
        is_ordinary_operator(child.as_token().text())) {
      push_operator_read(child.as_token(), scope);
    }
  }
  if (mode == OperatorMode::Formula) {
    model_.quoted_ranges_.push_back(node.span());
  }
  // These two counters must rise for exactly the modes in which `leave_operator` lowers them; a
  // mismatch would leave all later code in the wrong context.
  if (mode == OperatorMode::Formula || mode == OperatorMode::Opaque) {
    ++nse_depth_;
    ++unlinked_nse_depth_;
  }
  if (mode == OperatorMode::Opaque) {
    push_operator_read(op, scope);
  }
}

void SemanticBuilder::leave_operator(OperatorMode mode) {
  if (mode == OperatorMode::Formula || mode == OperatorMode::Opaque) {
    --nse_depth_;
    --unlinked_nse_depth_;
  }
}

// The children of an operator expression from index `from` on, as its mode
// visits them.
void SemanticBuilder::visit_operator_children(CstNode node, OperatorMode mode, CstToken op,
                                              std::uint32_t from, ScopeId scope) {
  const std::uint32_t n = node.child_count();
  for (std::uint32_t i = from; i < n; ++i) {
    const CstElement child = node.child(i);
    // Stopping at the operator drops everything after it, so `x$y` visits `x` alone.
    if (mode == OperatorMode::Member && child == CstElement(op)) {
      return; // the member name is never a read
    }
    visit(child, scope);
  }
}

// Operator expressions. A chain `a + b + c` nests on the left as deep as it
// is long, so the left spine is followed with a loop: every node's entry
// actions run outermost first, then the innermost node is walked, then
// each node's remaining children, innermost first, then its exit.
void SemanticBuilder::walk_binary(CstNode node, ScopeId scope) {
  // `spine_` is shared by nested calls, since an operand can hold another operator chain. Each
  // call drains the stack only down to the size it found, leaving the entries of its callers
  // alone.
  const std::size_t base = spine_.size();
  CstNode current = node;
  for (;;) {
    CstToken op;
    const OperatorMode mode = operator_mode(current, op);
    // A namespace expression ends the descent without entering a mode, so it has nothing to leave;
    // the outer nodes already on the spine are still finished below.
    if (mode == OperatorMode::Namespace) {
      walk_namespace(current, op, scope);
      break;
    }
    enter_operator(current, mode, op, scope);
    const CstElement first = current.first_child();
    if (first && first.is_node() && element_kind(first) == CstKind::BINARY_EXPR) {
      spine_.push_back({current, op, mode});
      current = first.as_node();
      continue;
    }
    visit_operator_children(current, mode, op, 0, scope);
    leave_operator(mode);
    break;
  }
  while (spine_.size() > base) {
    // The entry is copied before the pop because visiting the operands may push onto `spine_`
    // again and overwrite or move its storage.
    const SpineNode outer = spine_.back();
    spine_.pop_back();
    // Child 0 is the left operand that the loop has already walked, so the visit starts at 1. In
    // `a + b + c` the inner `a + b` is visited whole, then the outer node adds only its `+` and
    // `c`.
    visit_operator_children(outer.node, outer.mode, outer.op, 1, scope);
    leave_operator(outer.mode);
  }
}

// `pkg::name` and `pkg:::name`: the package is used, the name qualified,
// and neither is a read.
void SemanticBuilder::walk_namespace(CstNode node, CstToken op, ScopeId scope) {
  const std::uint32_t n = node.child_count();
  std::uint32_t op_index = 0;
  while (op_index < n && node.child(op_index) != CstElement(op)) {
    ++op_index;
  }
  // Searches backwards from the operator for the nearest significant token, and that token alone
  // decides: an identifier or a plainly quoted string names the package, anything else names none.
  // The test `i-- > 0` keeps the unsigned index from wrapping when the operator is the first
  // child.
  for (std::uint32_t i = op_index; i-- > 0;) {
    const CstElement element = node.child(i);
    if (element.is_node() || is_trivia(element)) {
      continue;
    }
    const CstToken token = element.as_token();
    if (element_kind(token) == CstKind::IDENT) {
      use_package(token.text());
    } else if (element_kind(token) == CstKind::STRING && ast::is_plainly_quoted_string(token)) {
      use_package(ast::identifier_text(token));
    }
    break;
  }
  for (std::uint32_t i = op_index + 1; i < n; ++i) {
    const CstElement element = node.child(i);
    if (element.is_token()) {
      if (element_kind(element) == CstKind::IDENT) {
        model_.qualified_names_.push_back(model_.names_.intern(element.as_token().text()));
      }
      continue;
    }
    const CstNode child = element.as_node();
    // In `pkg::f(x)` the call's own name belongs to the package, so the call must not go through
    // `walk_call`, which would treat `f` as an ordinary function name; its arguments are still
    // walked.
    if (element_kind(child) == CstKind::CALL_EXPR) {
      walk_qualified_call(child, scope);
    } else {
      walk_expression(child, scope);
    }
  }
}

// Each use appends an entry, so a package used twice is listed twice; an invalid name is dropped
// silently.
void SemanticBuilder::use_package(std::string_view name) {
  // Package names become paths later: only valid ones are kept.
  if (is_valid_package_name(name)) {
    model_.used_packages_.push_back(model_.names_.intern(name));
  }
}

// The value is visited before the target is bound, so in `x <- x + 1` the read of `x` is recorded
// ahead of the new binding. The cast result is used unchecked, so `node` must be an assignment
// expression, as the dispatcher ensures.
void SemanticBuilder::walk_assignment(CstNode node, ScopeId scope) {
  const std::optional<ast::AssignmentExpr> assignment = ast::AssignmentExpr::cast(node);
  const std::optional<CstKind> op = assignment->op_kind();
  const CstElement target = assignment->side(false);
  if (const CstElement value = assignment->side(true)) {
    visit(value, scope);
  }
  // Quoted code binds nothing when it is written, so only the reads found in the value remain.
  if (quote_depth_ != 0 || !op) {
    return;
  }
  if (*op == CstKind::WALRUS) {
    // `:=` binds nothing: its target is read as it is written, quotes and
    // all, in an opaque context.
    if (target && target.is_token() &&
        (element_kind(target) == CstKind::IDENT || element_kind(target) == CstKind::STRING)) {
      const Opaque opaque(*this);
      record_identifier_read(target.as_token(), scope);
    } else if (target && target.is_node()) {
      walk_expression(target.as_node(), scope);
    }
    return;
  }
  const std::optional<std::string_view> name = assignment->target_name();
  // A target that is no plain name makes no binding. A call is first tried as a replacement call;
  // if that is refused, or the target is another kind of node, it is walked like any expression.
  if (!name) {
    if (target && target.is_node()) {
      const CstNode target_node = target.as_node();
      if (element_kind(target_node) != CstKind::CALL_EXPR ||
          !walk_replacement_call(target_node, scope)) {
        walk_expression(target_node, scope);
      }
    }
    return;
  }
  const CstToken token = assignment->target_token();
  const cst::TextSpan range = token ? token.span() : node.span();
  if (const CstElement value = assignment->side(true);
      value && value.is_node() && produces_data_table(value.as_node())) {
    mark_data_table(*name);
  }
  const bool super = *op == CstKind::SUPER_ASSIGN || *op == CstKind::SUPER_ASSIGN_RIGHT;
  // After `q <- quote`, calls to `q` quote as well, so the alias is remembered with its scope.
  // Only a bare identifier on the value side counts, and `<<-` is left out.
  if (const CstElement value = assignment->side(true);
      !super && value && value.is_token() && element_kind(value) == CstKind::IDENT) {
    if (const std::optional<ast::QuotingKind> kind =
            ast::quoting_call_kind(value.as_token().text())) {
      quoting_aliases_.push_back({*name, scope, *kind});
    }
  }
  add_binding(super ? super_assignment_scope(scope) : scope, *name,
              super ? BindingKind::SuperAssignment : BindingKind::Assignment, range,
              enclosing_loop_, node.span());
}

// `names(x) <- v` reads the replacement function `names<-` and the call's
// arguments; false when the target is not such a call.
bool SemanticBuilder::walk_replacement_call(CstNode call, ScopeId scope) {
  // Everything is checked before anything is recorded, so on false the caller can walk the target
  // afresh without duplicate reads. For `names` the four extra characters are two backticks and
  // `<-`, nine in all.
  const CstElement callee = ast::element_before_kind(call, CstKind::LPAREN);
  if (!callee || !callee.is_token()) {
    return false;
  }
  const std::optional<std::string_view> name = ast::CallExpr::cast(call)->callee_name();
  if (!name) {
    return false;
  }
  std::string replacement;
  replacement.reserve(name->size() + 4);
  replacement += '`';
  replacement += *name;
  replacement += "<-`";
  push_read(replacement, callee.span(), scope);
  if (const CstNode args = ast::arg_list_of(call)) {
    walk_expression(args, scope);
  }
  return true;
}

// The variable is bound before the sequence and body are visited, and both are walked with this
// loop as the enclosing one. In a damaged tree each part is handled only if the tokens that
// delimit it are present.
void SemanticBuilder::walk_for(CstNode node, ScopeId scope) {
  const std::optional<std::uint32_t> lparen = ast::index_of_kind(node, CstKind::LPAREN);
  const std::optional<std::uint32_t> in = ast::index_of_kind(node, CstKind::IN_KW);
  const std::optional<std::uint32_t> rparen = ast::index_of_kind(node, CstKind::RPAREN);
  const std::optional<cst::TextSpan> saved = enclosing_loop_;
  const cst::TextSpan loop = node.span();
  enclosing_loop_ = loop;
  const std::uint32_t n = node.child_count();
  if (lparen) {
    const std::uint32_t end = in ? *in : n;
    for (std::uint32_t i = *lparen + 1; i < end; ++i) {
      const CstElement child = node.child(i);
      if (child.is_token() && element_kind(child) == CstKind::IDENT) {
        add_binding(scope, child.as_token().text(), BindingKind::ForVariable, child.span(), loop,
                    child.span());
        break;
      }
    }
  }
  if (in && rparen) {
    for (std::uint32_t i = *in + 1; i < *rparen; ++i) {
      visit(node.child(i), scope);
    }
  }
  if (rparen) {
    for (std::uint32_t i = *rparen + 1; i < n; ++i) {
      visit(node.child(i), scope);
    }
  }
  enclosing_loop_ = saved;
}

void SemanticBuilder::walk_function(CstNode node, ScopeId scope) {
  // The id is the index the new scope is about to take, so it must be computed before the push.
  const auto s = static_cast<ScopeId>(model_.scopes_.size());
  model_.scopes_.push_back({node.span(), scope, ScopeKind::Function});
  const std::optional<ast::FunctionExpr> function = ast::FunctionExpr::cast(node);
  const auto first_param = static_cast<BindingId>(model_.bindings_.size());
  for (const ast::ParamName param : function->param_names()) {
    const cst::TextSpan range = param.name_token.span();
    add_binding(s, param.name, BindingKind::Parameter, range, std::nullopt, range);
  }
  if (scope_params_.size() <= s) {
    scope_params_.resize(s + 1, {0, 0});
  }
  // The parameters fill a half-open range of binding ids, which `read_parameters_implicitly` walks
  // for `NextMethod()`. The range holds only parameters because nothing else is bound between
  // `first_param` and this line; the defaults, which may bind names themselves, come later. Scopes
  // that are no function keep the empty range 0 to 0.
  scope_params_[s] = {first_param, static_cast<BindingId>(model_.bindings_.size())};
  const std::optional<cst::TextSpan> saved_loop = enclosing_loop_;
  const bool saved_deferred = deferred_;
  // A loop around the definition does not repeat the body's own statements, so the function starts
  // with no enclosing loop.
  enclosing_loop_ = std::nullopt;
  deferred_ = true;
  // Default values: from an `=` at bracket depth 0 up to the next `,` at
  // depth 0, between the parameter list's parentheses.
  const std::optional<std::uint32_t> lparen = ast::index_of_kind(node, CstKind::LPAREN);
  const std::optional<std::uint32_t> rparen = ast::closing_paren_index(node);
  if (lparen && rparen) {
    std::uint32_t depth = 0;
    bool in_default = false;
    for (std::uint32_t i = *lparen + 1; i < *rparen; ++i) {
      const CstElement child = node.child(i);
      if (child.is_token()) {
        const CstKind kind = element_kind(child);
        // In `function(a, b = c(1, 2), d = a)` the `=` after `b` opens a default and the comma
        // before `d` closes it, so `a`, `b` and `d` themselves are never visited as reads. A
        // further `=` inside an open default is visited as part of it.
        if (kind == CstKind::ASSIGN_EQ && depth == 0 && !in_default) {
          in_default = true;
          continue;
        }
        if (kind == CstKind::COMMA && depth == 0) {
          in_default = false;
        }
        const int step = ast::bracket_depth_step(kind);
        // The depth is unsigned and stays at 0 on an unmatched closing bracket instead of
        // wrapping.
        depth = step > 0 ? depth + 1 : step < 0 && depth > 0 ? depth - 1 : depth;
      }
      if (in_default) {
        visit(child, s);
      }
    }
  }
  deferred_ = false;
  if (const CstElement body = function->body()) {
    // `walk_package_call` counts a package as attached only while this depth is 0, so a
    // `library()` in a body is a use but not an attachment.
    ++function_depth_;
    visit(body, s);
    --function_depth_;
  }
  enclosing_loop_ = saved_loop;
  deferred_ = saved_deferred;
}

// A named argument `f(a = b)`: the name is no read.
void SemanticBuilder::walk_arg(CstNode node, ScopeId scope) {
  const std::optional<std::uint32_t> eq = ast::index_of_kind(node, CstKind::ASSIGN_EQ);
  bool named = false;
  if (eq && *eq > 0) {
    std::uint32_t names = 0;
    bool other = false;
    for (std::uint32_t i = 0; i < *eq; ++i) {
      const CstElement child = node.child(i);
      if (is_trivia(child)) {
        continue;
      }
      if (child.is_token() &&
          (element_kind(child) == CstKind::IDENT || element_kind(child) == CstKind::STRING)) {
        ++names;
      } else {
        other = true;
      }
    }
    // The argument is named only if exactly one identifier or string, and nothing else but trivia,
    // precedes the `=`. With the children `a`, space, `=`, space, `b` the `=` has index 2 and the
    // visit starts at 3; otherwise all children are visited from 0.
    named = names == 1 && !other;
  }
  const std::uint32_t n = node.child_count();
  for (std::uint32_t i = named ? *eq + 1 : 0; i < n; ++i) {
    visit(node.child(i), scope);
  }
}

// Each tree gets a fresh builder, so no context or alias carries over from one model to the next.
SemanticModel build_semantic_model(cst::CstNode root) { return SemanticBuilder(root).build(root); }

} // namespace orvex::semantic
