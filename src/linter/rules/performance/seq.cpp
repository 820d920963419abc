// `seq`: colon ranges from 1 up to a length, which count down on empty input.
#include "src/linter/rule.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "orvex-base/white_space.hpp"
#include "orvex-parser/ast/control_flow.hpp"
#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/ast/tokens.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"
#include "src/linter/rules/performance/argument_support.hpp"

namespace orvex::linter::rules::performance {

namespace {

using cst::CstKind;

constexpr std::string_view kId = "seq";

constexpr std::string_view kDescription =
    R"(Flag colon ranges from `1` up to a length—`1:length(x)`, `1:nrow(x)`, or `1:n`—which silently count *down* when that length is zero (`1:0` is `c(1L, 0L)`, not an empty sequence), a classic off-by-one bug for loops over possibly-empty input.

`seq_along(x)` and `seq_len(n)` return a zero-length sequence instead, and agree with the colon form everywhere else. The `length`/`nrow`/`ncol`/`NROW`/`NCOL` forms fire only when the callee resolves to base R; a redefinition is left alone. Literal ranges (`1:10`) and computed bounds (`1:(n - 1)`) are not flagged, nor is a bound known not to be zero: a range in the branch of an `if` whose condition says so (`if (length(x) > 0)`, `if (n >= 1 && ok)`, `if (nrow(d))`, `if (!is_empty(x))` for `length(x)`, the `else` of `if (n == 0)`), a range after a statement of the same body that leaves on a zero bound (`if (n == 0) return()`, `if (length(x) < 1) stop()`, `stopifnot(n > 0)`) with no assignment to the bound's names in between, a name whose one assignment is at least one by construction (`n <- max(1, k)`, `n <- length(x) + 1`), or a range over a dataset or a constant vector of R's (`1:nrow(iris)`, `1:length(letters)`). A guard outside the function that holds the range says nothing of it.

The fix is Unsafe: where the length is zero it changes the result, which is the point, but code may rely on the old one. With `x <- "a"` and `n <- 0`, `x[1:n]` is `"a"` (the index `c(1, 0)` keeps the first element) while `x[seq_len(n)]` is `character(0)`; `seq_len()` also refuses a negative count where `1:-1` counts down to `-1`.
)";

// The words of `text` joined by single spaces: how an operand written over
// several lines is shown in a message.
std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (std::size_t at = 0; at < text.size();) {
    if (const std::uint32_t blank = white_space_length_at(text, at)) {
      pending_space = !out.empty();
      at += blank;
      continue;
    }
    if (pending_space) {
      out += ' ';
      pending_space = false;
    }
    out += text[at++];
  }
  return out;
}

// A name the range may count up to: `n`, `.n`, `len`, but not an R
// constant (`T`, `Inf`, `NA`...) nor a `...` argument (`...`, `..1`).
bool is_count_name(cst::CstToken token) noexcept {
  if (ast::element_kind(token) != CstKind::IDENT || ast::constant_kind(token)) {
    return false;
  }
  const std::string_view name = token.text();
  if (!name.starts_with('.')) {
    return true;
  }
  return name.find_first_not_of(".0123456789") != std::string_view::npos;
}

// What the range becomes, the stretch of its text the rewrite keeps, and
// whether the rewrite is sound: `length(x, )` fails in R, and dropping the
// call would hide that.
struct Rewrite {
  std::string replacement;
  cst::TextSpan kept;
  bool sound = true;
};

std::optional<Rewrite> rewrite_of(cst::CstElement upper, const RuleContext &context) {
  if (const cst::CstToken token = upper.as_token()) {
    if (!is_count_name(token)) {
      return std::nullopt;
    }
    return Rewrite{fmt::format("seq_len({})", token.text()), token.span()};
  }
  const std::optional<ast::CallExpr> call = ast::CallExpr::cast(upper.as_node());
  if (!call) {
    return std::nullopt;
  }
  const std::optional<std::string_view> name = call->callee_name();
  const cst::CstElement argument = matchers::sole_positional_argument(call->node());
  if (!name || !argument ||
      !linter::node_resolves_to_default_package(context.semantic(), context.provider(),
                                                call->node())) {
    return std::nullopt;
  }
  if (*name == "length") {
    return Rewrite{fmt::format("seq_along({})", argument.text()), argument.span(),
                   !has_empty_argument(call->node())};
  }
  if (*name == "nrow" || *name == "ncol" || *name == "NROW" || *name == "NCOL") {
    return Rewrite{fmt::format("seq_len({})", call->text()), call->span()};
  }
  return std::nullopt;
}

// The value of a plain number literal (`2`, `0L`, `1.5`); none otherwise.
std::optional<double> number_literal(cst::CstElement element) {
  if (!element || !element.is_token()) {
    return std::nullopt;
  }
  const CstKind kind = ast::element_kind(element);
  if (kind != CstKind::INT && kind != CstKind::FLOAT) {
    return std::nullopt;
  }
  std::string text(element.text());
  if (!text.empty() && text.back() == 'L') {
    text.pop_back();
  }
  char *end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0') {
    return std::nullopt;
  }
  return value;
}

cst::CstElement without_parens(cst::CstElement element) {
  while (element && element.is_node() && ast::element_kind(element) == CstKind::PAREN_EXPR) {
    element = ast::ParenExpr::cast(element.as_node())->inner();
  }
  return element;
}

// The operator of a comparison seen from the bound's side: `0 < n` is
// `n > 0`.
CstKind turned_round(CstKind op) noexcept {
  switch (op) {
  case CstKind::LESS_THAN:
    return CstKind::GREATER_THAN;
  case CstKind::LESS_THAN_OR_EQUAL:
    return CstKind::GREATER_THAN_OR_EQUAL;
  case CstKind::GREATER_THAN:
    return CstKind::LESS_THAN;
  case CstKind::GREATER_THAN_OR_EQUAL:
    return CstKind::LESS_THAN_OR_EQUAL;
  default:
    return op;
  }
}

// True when `condition` is rlang's `is_empty(x)`, which is `length(x) ==
// 0`, and `bound` is that `length(x)`.
bool emptiness_of(cst::CstElement condition, std::string_view bound) {
  const std::optional<ast::CallExpr> call =
      condition.is_node() ? ast::CallExpr::cast(condition.as_node()) : std::nullopt;
  if (!call || call->callee_name() != "is_empty") {
    return false;
  }
  const cst::CstElement argument = matchers::sole_positional_argument(call->node());
  constexpr std::string_view kOpen = "length(";
  return argument && bound.starts_with(kOpen) && bound.ends_with(")") &&
         bound.substr(kOpen.size(), bound.size() - kOpen.size() - 1) == argument.text();
}

// True when `condition` having the value `holds` means `bound` is not
// zero. Held, the condition may be `bound` itself, `bound > k` with
// k >= 0, `bound >= k` or `bound == k` with k >= 1, or `bound != 0`;
// failed, it may be `bound == 0`, `bound < k` with k > 0, `bound <= k`
// with k >= 0, or `bound != k` with k >= 1. Either side of a comparison
// may be the bound; `!` turns the question round, and `&&` or `||` (or
// `&`, `|` on the one value a condition holds) answer through their sides.
bool excludes_zero(cst::CstElement condition, std::string_view bound, bool holds) {
  condition = without_parens(condition);
  if (!condition) {
    return false;
  }
  if (condition.text() == bound) {
    return holds;
  }
  if (emptiness_of(condition, bound)) {
    return !holds;
  }
  if (const std::optional<ast::UnaryExpr> unary =
          condition.is_node() ? ast::UnaryExpr::cast(condition.as_node()) : std::nullopt;
      unary && unary->op_kind() == CstKind::BANG) {
    return excludes_zero(unary->operand(), bound, !holds);
  }
  const std::optional<ast::BinaryExpr> binary =
      condition.is_node() ? ast::BinaryExpr::cast(condition.as_node()) : std::nullopt;
  const std::optional<ast::BinaryParts> parts = binary ? binary->parts() : std::nullopt;
  if (!parts) {
    return false;
  }
  const CstKind op = ast::element_kind(parts->op);
  const bool conjunction = op == CstKind::AND2 || op == CstKind::AND;
  const bool disjunction = op == CstKind::OR2 || op == CstKind::OR;
  if (conjunction || disjunction) {
    const bool lhs = excludes_zero(parts->lhs, bound, holds);
    const bool rhs = excludes_zero(parts->rhs, bound, holds);
    // A held conjunction holds both sides; a failed one only one of them.
    return conjunction == holds ? lhs || rhs : lhs && rhs;
  }
  const cst::CstElement lhs = without_parens(parts->lhs);
  const cst::CstElement rhs = without_parens(parts->rhs);
  // Written as `bound op k`; `k op bound` is turned round.
  std::optional<double> k;
  CstKind relation = op;
  if (lhs && lhs.text() == bound) {
    k = number_literal(rhs);
  } else if (rhs && rhs.text() == bound) {
    k = number_literal(lhs);
    relation = turned_round(op);
  }
  if (!k) {
    return false;
  }
  switch (relation) {
  case CstKind::GREATER_THAN:
    return holds && *k >= 0;
  case CstKind::GREATER_THAN_OR_EQUAL:
    return holds && *k >= 1;
  case CstKind::EQUAL2:
    return holds ? *k >= 1 : *k == 0;
  case CstKind::NOT_EQUAL:
    return holds ? *k == 0 : *k >= 1;
  case CstKind::LESS_THAN:
    return !holds && *k > 0;
  case CstKind::LESS_THAN_OR_EQUAL:
    return !holds && *k >= 0;
  default:
    return false;
  }
}

bool is_named_call(cst::CstElement element, std::initializer_list<std::string_view> names) {
  const std::optional<ast::CallExpr> call =
      element && element.is_node() ? ast::CallExpr::cast(element.as_node()) : std::nullopt;
  const std::optional<std::string_view> name = call ? call->callee_name() : std::nullopt;
  return name && std::ranges::find(names, *name) != names.end();
}

// True when evaluating `element` always leaves the code that follows it:
// `return()`, `stop()` (also rlang's and cli's aborts), `next`, `break`,
// or a block with such a statement.
bool always_exits(cst::CstElement element) {
  element = without_parens(element);
  if (!element) {
    return false;
  }
  if (element.is_token()) {
    return ast::element_kind(element) == CstKind::IDENT &&
           (element.text() == "next" || element.text() == "break");
  }
  if (ast::element_kind(element) == CstKind::BLOCK_EXPR) {
    return std::ranges::any_of(element.as_node().children(),
                               [](cst::CstElement child) { return always_exits(child); });
  }
  return is_named_call(element, {"return", "stop", "abort", "cli_abort"});
}

// The first significant element of a branch.
cst::CstElement branch_value(const std::optional<ast::ElementSlice> &branch) {
  if (!branch) {
    return {};
  }
  for (const cst::CstElement element : *branch) {
    if (!ast::is_skipped(element)) {
      return element;
    }
  }
  return {};
}

bool slice_holds(const std::optional<ast::ElementSlice> &slice, cst::CstNode child) {
  if (!slice) {
    return false;
  }
  return std::ranges::any_of(
      *slice, [&](cst::CstElement element) { return element.span() == child.span(); });
}

// True when running past `statement` means its condition left `bound`
// non-zero: `if (n == 0) return()`, `if (n > 0) {} else stop()`, or
// `stopifnot(n > 0)`.
bool statement_excludes_zero(cst::CstElement statement, std::string_view bound) {
  if (!statement || !statement.is_node()) {
    return false;
  }
  if (is_named_call(statement, {"stopifnot"})) {
    for (const ast::Arg argument : ast::CallExpr::cast(statement.as_node())->args()) {
      if (excludes_zero(argument.value(), bound, true)) {
        return true;
      }
    }
    return false;
  }
  const std::optional<ast::IfExpr> branch = ast::IfExpr::cast(statement.as_node());
  if (!branch) {
    return false;
  }
  const bool then_exits = always_exits(branch_value(branch->then_elements()));
  const bool else_exits = always_exits(branch_value(branch->else_elements()));
  if (then_exits == else_exits) {
    return false;
  }
  const std::optional<ast::ElementSlice> condition = branch->condition_elements();
  if (!condition) {
    return false;
  }
  for (const cst::CstElement element : *condition) {
    if (!ast::is_skipped(element) && excludes_zero(element, bound, else_exits)) {
      return true;
    }
  }
  return false;
}

// The names whose values the bound is computed from: `n`, or `x` and `i`
// of `length(x[[i]])`. None when the bound calls anything but its outer
// length function, whose value a guard could not fix.
std::optional<std::vector<std::string_view>> bound_names(cst::CstElement bound) {
  std::vector<std::string_view> names;
  if (bound.is_token()) {
    names.push_back(bound.text());
    return names;
  }
  bool outer = true;
  for (const cst::WalkEvent event : bound.as_node().preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Leave) {
      continue;
    }
    const CstKind kind = ast::element_kind(event.element);
    if (kind == CstKind::CALL_EXPR) {
      if (!outer) {
        return std::nullopt;
      }
      outer = false;
    } else if (kind == CstKind::FUNCTION_EXPR) {
      return std::nullopt;
    } else if (kind == CstKind::IDENT && !outer) {
      names.push_back(event.element.text());
    }
  }
  return names;
}

// True when some assignment or loop inside `subtree`, starting in
// [from, to), may change one of `names`.
bool subtree_may_rebind(cst::CstNode subtree, std::uint32_t from, std::uint32_t to,
                        std::span<const std::string_view> names) {
  for (const cst::WalkEvent event : subtree.preorder()) {
    if (event.kind != cst::WalkEvent::Kind::Enter || !event.element.is_node()) {
      continue;
    }
    const cst::TextSpan span = event.element.span();
    if (span.start < from || span.start >= to) {
      continue;
    }
    const CstKind kind = ast::element_kind(event.element);
    if (kind == CstKind::FOR_EXPR) {
      const std::optional<ast::ForParts> parts =
          ast::ForExpr::cast(event.element.as_node())->parts();
      if (!parts) {
        return true;
      }
      for (const cst::CstElement variable : parts->variable) {
        if (std::ranges::find(names, variable.text()) != names.end()) {
          return true;
        }
      }
      continue;
    }
    if (kind != CstKind::ASSIGNMENT_EXPR) {
      continue;
    }
    // The target's names: `n` of `n <- 0`, `x` and `i` of `x[[i]] <- NULL`.
    const cst::CstElement target = ast::AssignmentExpr::cast(event.element.as_node())->side(false);
    if (!target || (target.is_token() && std::ranges::find(names, target.text()) != names.end())) {
      return true;
    }
    if (target.is_token()) {
      continue;
    }
    for (const cst::WalkEvent inner : target.as_node().preorder()) {
      if (inner.kind == cst::WalkEvent::Kind::Token &&
          std::ranges::find(names, inner.element.text()) != names.end()) {
        return true;
      }
    }
  }
  return false;
}

// The same over the children of `container` that overlap [from, to): the
// statements between a guard and the range, not the whole body.
bool may_rebind(cst::CstNode container, std::uint32_t from, std::uint32_t to,
                std::span<const std::string_view> names) {
  for (const cst::CstElement part : container.children()) {
    if (part.is_node() && part.span().end > from && part.span().start < to &&
        subtree_may_rebind(part.as_node(), from, to, names)) {
      return true;
    }
  }
  return false;
}

// True when `call` is a base call of one of `names` with one positional
// argument.
bool is_base_count(cst::CstElement element, std::initializer_list<std::string_view> names,
                   const RuleContext &context) {
  return is_named_call(element, names) && matchers::sole_positional_argument(element.as_node()) &&
         linter::node_resolves_to_default_package(context.semantic(), context.provider(),
                                                  element.as_node());
}

bool at_least(cst::CstElement value, double floor, const RuleContext &context, int depth);

// How many reads of a name are looked through for an in-place change.
constexpr std::size_t kReadReach = 64;

// True when the read at `range` is part of the target of an assignment:
// the `x` of `x[i] <- v`, `x$a <- v` or `names(x) <- v`.
bool is_in_assignment_target(cst::CstNode root, cst::TextSpan range) {
  const cst::CstElement read = root.covering_element(range);
  for (cst::CstNode at = read.parent(); at; at = at.parent()) {
    const CstKind kind = ast::element_kind(at);
    if (kind == CstKind::ASSIGNMENT_EXPR) {
      const cst::CstElement target = ast::AssignmentExpr::cast(at)->side(false);
      return target && target.span().start <= range.start && range.end <= target.span().end;
    }
    if (kind == CstKind::BLOCK_EXPR || kind == CstKind::FUNCTION_EXPR) {
      return false;
    }
  }
  return false;
}

// The value the name read at `read` always has when the read resolves to
// one assignment only, made before it, of a name that nothing else in the
// file binds (no loop, no `<<-`, no second assignment).
cst::CstElement sole_value(cst::CstElement read, const RuleContext &context) {
  const semantic::SemanticModel &model = context.semantic();
  const std::span<const semantic::ReadId> reads =
      model.reads_over(read.span().start, read.span().end);
  if (reads.size() != 1) {
    return {};
  }
  const std::span<const semantic::BindingId> reached = model.read_bindings(reads.front());
  if (reached.size() != 1) {
    return {};
  }
  const semantic::Binding &binding = model.bindings()[reached.front()];
  if (binding.kind != semantic::BindingKind::Assignment ||
      binding.made_by.end > read.span().start ||
      model.bindings_named(binding.scope, binding.name).size() != 1) {
    return {};
  }
  // A `<<-` anywhere may change it; the model files one under some scope.
  for (semantic::ScopeId scope = 0; scope < model.scopes().size(); ++scope) {
    for (const semantic::BindingId other : model.bindings_named(scope, binding.name)) {
      if (model.bindings()[other].kind == semantic::BindingKind::SuperAssignment) {
        return {};
      }
    }
  }
  // `n[1] <- 0` or `length(n) <- 0` changes the value in place. A name
  // read very often is taken as unknown, which keeps the check linear.
  const semantic::ReadList others = model.binding_reads(reached.front());
  if (others.size() > kReadReach) {
    return {};
  }
  for (const semantic::ReadId other : others) {
    if (is_in_assignment_target(context.root(), model.reads()[other].range)) {
      return {};
    }
  }
  const cst::CstToken target = context.root().covering_element(binding.range).as_token();
  const std::optional<ast::AssignmentExpr> assignment =
      target ? ast::AssignmentExpr::cast(target.parent()) : std::nullopt;
  if (!assignment || assignment->target_token() != target) {
    return {};
  }
  return assignment->side(true);
}

// True when `value` is at least `floor` (0 or 1) whatever it is run on, or
// fails: a number literal, a length or count of base R, `max()` with such
// an argument, a sum of such values, or a name whose one assignment is
// such a value. `n + 1` where `n` is a length is at least one.
bool at_least(cst::CstElement value, double floor, const RuleContext &context, int depth) {
  value = without_parens(value);
  if (!value || depth > 4) {
    return false;
  }
  if (const std::optional<double> number = number_literal(value)) {
    return *number >= floor;
  }
  if (value.is_token()) {
    return ast::element_kind(value) == CstKind::IDENT &&
           at_least(sole_value(value, context), floor, context, depth + 1);
  }
  if (floor == 0 && is_base_count(value, {"length", "nrow", "ncol", "NROW", "NCOL"}, context)) {
    return true;
  }
  if (is_named_call(value, {"max"}) &&
      linter::node_resolves_to_default_package(context.semantic(), context.provider(),
                                               value.as_node())) {
    for (const ast::Arg argument : ast::CallExpr::cast(value.as_node())->args()) {
      if (!argument.name() && at_least(argument.value(), floor, context, depth + 1)) {
        return true;
      }
    }
    return false;
  }
  const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(value.as_node());
  const std::optional<ast::BinaryParts> parts = binary ? binary->parts() : std::nullopt;
  if (!parts || !parts->lhs || ast::element_kind(parts->op) != CstKind::PLUS ||
      !linter::operators_resolve_to_default_package(context.semantic(), context.provider(),
                                                    std::array<std::string_view, 1>{"+"})) {
    return false;
  }
  const bool lhs_positive = at_least(parts->lhs, 1, context, depth + 1);
  const bool rhs_positive = at_least(parts->rhs, 1, context, depth + 1);
  const bool lhs_counts = lhs_positive || at_least(parts->lhs, 0, context, depth + 1);
  const bool rhs_counts = rhs_positive || at_least(parts->rhs, 0, context, depth + 1);
  return floor == 0 ? lhs_counts && rhs_counts
                    : (lhs_positive && rhs_counts) || (rhs_positive && lhs_counts);
}

// How many statements before the range a guard is looked for.
constexpr std::size_t kGuardReach = 64;

// True when the range is known never to count down on an empty input:
// a branch of an `if` whose condition rules out a zero bound (`if
// (length(x) > 0)`, the `else` of `if (n == 0)`), a statement before it
// in the same body that leaves unless the bound is non-zero (`if (n == 0)
// return()`, `stopifnot(n > 0)`) with no assignment to what the bound is
// computed from in between, a name whose one value is at least one
// (`n <- max(1, k)`, `n <- length(x) + 1`), or the rows or elements of one
// of R's datasets or constant vectors (`1:nrow(iris)`).
bool bound_is_positive(cst::CstNode range, cst::CstElement bound, const RuleContext &context) {
  if (bound.is_node()) {
    const std::optional<ast::CallExpr> call = ast::CallExpr::cast(bound.as_node());
    const cst::CstElement argument =
        call ? matchers::sole_positional_argument(call->node()) : cst::CstElement();
    if (argument && argument.is_token() && ast::element_kind(argument) == CstKind::IDENT) {
      const std::string_view name = argument.text();
      constexpr auto kConstants =
          std::to_array<std::string_view>({"LETTERS", "letters", "month.abb", "month.name", "pi"});
      const semantic::PackageMatch match = context.provider().resolve_symbol_package(name, {});
      const auto *unique = std::get_if<semantic::PackageMatch::Unique>(&match.value);
      const bool datasets = unique != nullptr && unique->package == "datasets";
      if ((datasets || std::ranges::find(kConstants, name) != kConstants.end()) &&
          linter::resolves_to_default_package(context.semantic(), context.provider(), name)) {
        return true;
      }
    }
  } else if (at_least(bound, 1, context, 0)) {
    return true;
  }
  const std::optional<std::vector<std::string_view>> names = bound_names(bound);
  if (!names) {
    return false;
  }
  const std::string_view bound_text = bound.text();
  cst::CstNode child = range;
  for (cst::CstNode at = range.parent(); at; child = at, at = at.parent()) {
    const CstKind kind = ast::element_kind(at);
    // A guard outside a function says nothing of the call that runs it.
    if (kind == CstKind::FUNCTION_EXPR) {
      return false;
    }
    if (kind == CstKind::BLOCK_EXPR || kind == CstKind::ROOT) {
      // A guard stands a few statements before the range at most; looking
      // no further keeps a file of many ranges linear.
      std::size_t statements = 0;
      for (cst::CstElement before = child.prev_sibling(); before && statements < kGuardReach;
           before = before.prev_sibling()) {
        if (!before.is_node()) {
          continue;
        }
        ++statements;
        if (statement_excludes_zero(before, bound_text)) {
          return !may_rebind(at, before.span().end, child.span().end, *names);
        }
      }
      continue;
    }
    const std::optional<ast::IfExpr> branch = ast::IfExpr::cast(at);
    if (!branch) {
      continue;
    }
    const bool in_then = slice_holds(branch->then_elements(), child);
    const bool in_else = !in_then && slice_holds(branch->else_elements(), child);
    const std::optional<ast::ElementSlice> condition = branch->condition_elements();
    if ((!in_then && !in_else) || !condition) {
      continue;
    }
    for (const cst::CstElement element : *condition) {
      if (!ast::is_skipped(element) && excludes_zero(element, bound_text, in_then) &&
          !may_rebind(child, child.span().start, range.span().start, *names)) {
        return true;
      }
    }
  }
  return false;
}

constexpr std::array kKinds{CstKind::BINARY_EXPR};
constexpr auto kExamples =
    std::to_array<RuleExample>({{"Ranges over a vector's indices and up to a count:",
                                 "for (i in 1:length(x)) print(x[i])\nfor (j in 1:n) f(j)\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Performance,
    .default_enabled = true,
    .kinds = kKinds,
    .fixes = kUnsafeFixes,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports `1:n`, `1:length(x)` and `1:nrow(x)` (also `ncol`, `NROW`,
/// `NCOL`), the left operand being the integer literal `1` or `1L`, with a
/// safe fix to `seq_len(n)`, `seq_along(x)` or `seq_len(nrow(x))`. A name on
/// the right is taken as is, unless it spells an R constant or a `...`
/// argument; a call must resolve to base R. The fix is withheld when the
/// range holds a comment outside the text it keeps.
class SeqRule final : public Rule {
public:
  SeqRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void SeqRule::check_node(cst::CstElement element, const RuleContext &context,
                         Diagnostics &out) const {
  const std::optional<ast::BinaryExpr> range_expr = ast::BinaryExpr::cast(element.as_node());
  if (!range_expr) {
    return;
  }
  const std::optional<ast::BinaryParts> parts = range_expr->parts();
  if (!parts || !parts->lhs || !parts->lhs.is_token() ||
      ast::element_kind(parts->op) != CstKind::COLON) {
    return;
  }
  // `1` or `1L` exactly: `1.0:n` and `01:n` are other spellings.
  if (ast::element_kind(parts->lhs) != CstKind::INT ||
      (parts->lhs.text() != "1" && parts->lhs.text() != "1L")) {
    return;
  }
  const std::optional<Rewrite> rewrite = rewrite_of(parts->rhs, context);
  if (!rewrite || bound_is_positive(range_expr->node(), parts->rhs, context)) {
    return;
  }
  const std::string shown_range =
      collapse_whitespace(fmt::format("{}:{}", parts->lhs.text(), parts->rhs.text()));
  const std::string shown_replacement = collapse_whitespace(rewrite->replacement);
  const cst::TextSpan range = range_expr->span();
  std::optional<Fix> fix;
  if (rewrite->sound) {
    fix = Fix::unsafe_edit(range.start, range.end, rewrite->replacement,
                           fmt::format("Replace `{}` with `{}`", shown_range, shown_replacement));
  }
  out.push_back(make_diagnostic(
      kId, range,
      fmt::format("`{}` counts down (`1:0`) when the length is zero; `{}` handles empty input",
                  shown_range, shown_replacement),
      fmt::format("Use `{}`.", shown_replacement), std::move(fix)));
}

std::unique_ptr<Rule> make_seq_rule() { return std::make_unique<SeqRule>(); }

} // namespace orvex::linter::rules::performance
