// `if-always-true`: an `if` gated on the literal `TRUE` or `FALSE`.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "orvex-parser/ast/control_flow.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::correctness {

namespace {

using cst::CstElement;
using cst::CstKind;
using cst::CstNode;

constexpr std::string_view kId = "if-always-true";

constexpr std::string_view kDescription =
    R"(Flag an `if` whose condition is the literal `TRUE` or `FALSE`.

Which branch runs is decided when the code is written, so the `if` is dead control flow: under `TRUE` the `else` branch never runs, under `FALSE` the first branch never does. Only the bare literals are flagged: folded constants such as `if (1 == 1)` are not, and neither are `T` and `F`, which can be rebound, nor a parenthesised `(TRUE)`.

The fix is unsafe: it replaces the whole `if` with the branch that runs (a braced branch keeps its braces), or with `NULL` for an `if (FALSE)` without `else`, which can change whether the value prints. It is offered only when that branch is a single expression and no comment lies outside it; where the `if` is an operand of another expression, the kept branch is put in parentheses.
)";

// The one element of a branch that is not trivia; null when the branch is
// empty or holds more than one.
CstElement sole_element(const ast::ElementSlice &elements) noexcept {
  CstElement found;
  for (const CstElement element : elements) {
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

bool is_equals_assignment(CstElement element) noexcept {
  const std::optional<ast::AssignmentExpr> assignment =
      ast::AssignmentExpr::cast(element.as_node());
  return assignment && assignment->op_kind() == CstKind::ASSIGN_EQ;
}

// True when `kept`, written where the `if` stood, must be parenthesised to
// keep its meaning. An `if` takes everything after its condition as its
// branch, so in `x * if (TRUE) a + b` the branch is `a + b`; written
// bare it would give `x * a + b`. A statement or a parenthesised `if`
// takes any expression; the other places that hold a branch take any but
// an `=` assignment, which would name an argument in `f(a = 1)` and is no
// condition in `if (a = 1)`.
bool kept_needs_parens(CstNode if_node, CstElement kept) noexcept {
  if (matchers::is_primary_expression(kept) ||
      (kept.is_node() && ast::element_kind(kept) == CstKind::BLOCK_EXPR)) {
    return false;
  }
  const CstNode parent = if_node.parent();
  if (!parent) {
    return false;
  }
  switch (ast::element_kind(parent)) {
  case CstKind::ROOT:
  case CstKind::BLOCK_EXPR:
  case CstKind::PAREN_EXPR:
    return false;
  case CstKind::IF_EXPR:
  case CstKind::FOR_EXPR:
  case CstKind::WHILE_EXPR:
  case CstKind::REPEAT_EXPR:
  case CstKind::FUNCTION_EXPR:
  case CstKind::ARG:
    return is_equals_assignment(kept);
  case CstKind::ASSIGNMENT_EXPR:
    // `x <- if (TRUE) y = 1` must not become `x <- y = 1`.
    return kept.is_node() && ast::element_kind(kept) == CstKind::ASSIGNMENT_EXPR;
  default:
    return true;
  }
}

// The fix that keeps one branch of the `if`, or none.
std::optional<Fix> keep_branch(const ast::IfExpr &expr, bool literal_true) {
  const CstNode node = expr.node();
  std::optional<ast::ElementSlice> branch;
  std::string_view description;
  if (literal_true) {
    branch = expr.then_elements();
    description = "Remove the always-true `if`, keeping its branch";
  } else if (expr.else_token()) {
    branch = expr.else_elements();
    description = "Remove the always-false `if`, keeping the `else` branch";
  } else {
    return Fix::unsafe_edit(node.span().start, node.span().end, "NULL",
                            "Replace the always-false `if` with `NULL`");
  }
  if (!branch) {
    return std::nullopt;
  }
  const CstElement kept = sole_element(*branch);
  if (!kept) {
    return std::nullopt;
  }
  std::string replacement = matchers::element_text(kept);
  if (kept_needs_parens(node, kept)) {
    replacement = "(" + replacement + ")";
  }
  return Fix::unsafe_edit(node.span().start, node.span().end, std::move(replacement), description);
}

constexpr std::array kKinds{CstKind::IF_EXPR};
constexpr auto kExamples =
    std::to_array<RuleExample>({{"An `if` gated on a constant always takes the same branch:",
                                 "if (TRUE) {\n  f()\n} else {\n  g()\n}\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Correctness,
    .default_enabled = true,
    .kinds = kKinds,
    .fixes = kUnsafeFixes,
    .reach = RuleReach::TopLevelExpression,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports the condition of an `if` that is the bare literal `TRUE` or
/// `FALSE`, with an unsafe fix that keeps only the branch that runs (or
/// writes `NULL` for an `if (FALSE)` without `else`). The fix is withheld
/// when the kept branch is not one expression or a comment lies outside it;
/// where the `if` is an operand, the kept branch is put in parentheses.
/// `if ((TRUE))`, `if (T)` and `if (1 == 1)` are not reported.
class IfAlwaysTrueRule final : public Rule {
public:
  IfAlwaysTrueRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void IfAlwaysTrueRule::check_node(cst::CstElement element, const RuleContext & /*context*/,
                                  Diagnostics &out) const {
  const std::optional<ast::IfExpr> expr = ast::IfExpr::cast(element.as_node());
  if (!expr) {
    return;
  }
  const std::optional<ast::ElementSlice> condition_elements = expr->condition_elements();
  if (!condition_elements) {
    return;
  }
  const CstElement condition = sole_element(*condition_elements);
  if (!condition || !condition.is_token() || ast::element_kind(condition) != CstKind::IDENT) {
    return;
  }
  const std::string_view literal = condition.text();
  if (literal != "TRUE" && literal != "FALSE") {
    return;
  }
  const bool literal_true = literal == "TRUE";
  std::optional<Fix> fix = keep_branch(*expr, literal_true);
  out.push_back(make_diagnostic(kId, condition.span(),
                                "`if` condition is always `" + std::string(literal) + "`",
                                literal_true ? "The condition always holds; the branch always runs."
                                             : "The condition never holds; the branch never runs.",
                                std::move(fix)));
}

std::unique_ptr<Rule> make_if_always_true_rule() { return std::make_unique<IfAlwaysTrueRule>(); }

} // namespace orvex::linter::rules::correctness
