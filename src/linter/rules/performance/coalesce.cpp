// `coalesce`: `if (is.null(x)) y else x`, the null-coalescing `x %||% y`.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "orvex-base/white_space.hpp"
#include "orvex-parser/ast/control_flow.hpp"
#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::performance {

namespace {

using cst::CstKind;

constexpr std::string_view kId = "coalesce";

constexpr std::string_view kDescription =
    R"(Flag `if (is.null(x)) y else x` (and its mirror `if (!is.null(x)) x else y`), which is the null-coalescing `x %||% y`—shorter, and it evaluates `x` once instead of twice.

The rule fires only when `is.null` resolves to base R; a local redefinition is left alone, and so is the definition of `%||%` itself. The fix is unsafe: `%||%` needs R >= 4.4 (or rlang), and collapsing the two evaluations of `x` changes behaviour when `x` has side effects.
)";

// The one element of a branch or condition that is not trivia; null when
// the slice holds none or several.
cst::CstElement single_element(const std::optional<ast::ElementSlice> &slice) noexcept {
  if (!slice) {
    return {};
  }
  cst::CstElement found;
  for (const cst::CstElement element : *slice) {
    if (cst::is_trivia(element)) {
      continue;
    }
    if (found) {
      return {};
    }
    found = element;
  }
  return found;
}

// The `is.null` call a condition tests, plainly or under one `!`, with
// whether it is negated. `!(is.null(x))` does not count.
struct NullTest {
  cst::CstNode call;
  bool negated = false;
};

std::optional<NullTest> null_test(cst::CstElement condition) noexcept {
  const cst::CstNode node = condition.as_node();
  if (const cst::CstNode call = matchers::match_named_call(node, "is.null")) {
    return NullTest{call, false};
  }
  const std::optional<ast::UnaryExpr> negation = ast::UnaryExpr::cast(node);
  if (!negation || negation->op_kind() != CstKind::BANG) {
    return std::nullopt;
  }
  if (const cst::CstNode call =
          matchers::match_named_call(negation->operand().as_node(), "is.null")) {
    return NullTest{call, true};
  }
  return std::nullopt;
}

// True when `node` lies inside an assignment whose target is the name
// `%||%` (backquoted or not): the operator's own definition is written with
// the very `if` the rule would replace by it. The walk up the ancestors is a
// loop.
bool in_coalesce_definition(cst::CstNode node) noexcept {
  for (cst::CstNode ancestor = node; ancestor; ancestor = ancestor.parent()) {
    if (ast::element_kind(ancestor) != CstKind::ASSIGNMENT_EXPR) {
      continue;
    }
    for (const cst::CstElement child : ancestor.children()) {
      if (!child.is_token() || ast::element_kind(child) != CstKind::IDENT) {
        continue;
      }
      std::string_view name = child.text();
      while (name.starts_with('`')) {
        name.remove_prefix(1);
      }
      while (name.ends_with('`')) {
        name.remove_suffix(1);
      }
      if (name == "%||%") {
        return true;
      }
    }
  }
  return false;
}

std::string_view trimmed_text(cst::CstElement element) noexcept {
  return element ? trim(element.text()) : std::string_view();
}

constexpr std::array kKinds{CstKind::IF_EXPR};
constexpr auto kExamples =
    std::to_array<RuleExample>({{"Falling back to a default when a value is `NULL`:",
                                 "y <- if (is.null(x)) default else x\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Performance,
    .default_enabled = true,
    .kinds = kKinds,
    .fixes = kUnsafeFixes,
    .reach = RuleReach::TopLevelExpressionAndNames,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports `if (is.null(x)) y else x` and `if (!is.null(x)) x else y` when
/// `is.null` resolves to base R and the value branch is literally the tested
/// `x`, except inside a definition of `%||%` itself. The unsafe fix writes
/// `x %||% y`; it is offered only when both branches are primary
/// expressions, the `if` stands where an operator needs no parentheses and
/// the `if` holds no comment.
class CoalesceRule final : public Rule {
public:
  CoalesceRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void CoalesceRule::check_node(cst::CstElement element, const RuleContext &context,
                              Diagnostics &out) const {
  const std::optional<ast::IfExpr> if_expr = ast::IfExpr::cast(element.as_node());
  if (!if_expr || !if_expr->else_token()) {
    return;
  }
  const cst::CstElement condition = single_element(if_expr->condition_elements());
  const cst::CstElement then_branch = single_element(if_expr->then_elements());
  const cst::CstElement else_branch = single_element(if_expr->else_elements());
  if (!condition || !then_branch || !else_branch) {
    return;
  }
  const std::optional<NullTest> test = null_test(condition);
  if (!test) {
    return;
  }
  const cst::CstElement x = matchers::sole_positional_argument(test->call);
  if (!x ||
      !linter::node_resolves_to_default_package(context.semantic(), context.provider(),
                                                test->call) ||
      in_coalesce_definition(if_expr->node())) {
    return;
  }
  const cst::CstElement value = test->negated ? then_branch : else_branch;
  const cst::CstElement fallback = test->negated ? else_branch : then_branch;
  // The branch must be the tested value as written: `(x)` or `x[ 1 ]` for
  // `x` and `x[1]` is another expression.
  if (trimmed_text(value) != trimmed_text(x)) {
    return;
  }
  const cst::TextSpan range = if_expr->span();
  std::optional<Fix> fix;
  // `%||%` binds more tightly than every operator but `^`, `:`, the unary
  // signs, `$` and `@`: primary operands need no parentheses, and the `if`
  // is replaced only where an operator expression may stand as it is.
  if (matchers::is_primary_expression(value) && matchers::is_primary_expression(fallback) &&
      matchers::replacement_needs_no_parens(if_expr->node())) {
    std::string replacement(trimmed_text(value));
    replacement += " %||% ";
    replacement += trimmed_text(fallback);
    fix = Fix::unsafe_edit(range.start, range.end, std::move(replacement),
                           "Replace the `if`/`else` with `%||%`");
  }
  out.push_back(make_diagnostic(kId, range,
                                "`if (is.null(x)) y else x` is the null-coalescing `x %||% y`",
                                "Use `x %||% y`.", std::move(fix)));
}

std::unique_ptr<Rule> make_coalesce_rule() { return std::make_unique<CoalesceRule>(); }

} // namespace orvex::linter::rules::performance
