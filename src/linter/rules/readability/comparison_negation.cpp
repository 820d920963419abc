// `comparison-negation`: `!(a == b)` and `!x < y`, clearer as the opposite comparison.
#include "src/linter/rule.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "src/linter/rules/matchers/matchers.hpp"
#include "src/semantic/builtin_symbols.hpp"

namespace orvex::linter::rules::readability {

namespace {

using cst::CstKind;

constexpr std::string_view kId = "comparison-negation";

constexpr std::string_view kDescription =
    R"(Flag a negated comparison—`!(a == b)`, `!x < y`—which reads more clearly as the opposite comparison (`a != b`, `x >= y`).

The fix is unsafe: the opposite comparison is another operator, which a class may define differently or not at all (an S4 class with a `==` method and no `!=` one), and R names the operator it ran in its warnings. It is withheld when a comment in the operand would otherwise be lost.

A method that defines a comparison (`Ops.money`, `` `!=.money` ``, a function given to `setMethod("Ops", ...)` or `setMethod("!=", ...)`) is left alone: there `!(e1 == e2)` is how one operator is made from the other, and the opposite operator would call the method again.

Where the negation stands in a context that binds more tightly than a comparison (`x * !(a == b)`, a function body), the fix keeps the opposite comparison in parentheses.
)";

// The operator that negates the comparison `op`; none for other operators.
std::optional<std::string_view> opposite_of(CstKind op) noexcept {
  switch (op) {
  case CstKind::EQUAL2:
    return "!=";
  case CstKind::NOT_EQUAL:
    return "==";
  case CstKind::LESS_THAN:
    return ">=";
  case CstKind::LESS_THAN_OR_EQUAL:
    return ">";
  case CstKind::GREATER_THAN:
    return "<=";
  case CstKind::GREATER_THAN_OR_EQUAL:
    return "<";
  default:
    return std::nullopt;
  }
}

// The comparison a `!` negates: its operand when that is an operator
// expression (`!x < y` is read as `!(x < y)`), or the operator expression
// directly inside parenthesises around it. A null node otherwise.
cst::CstNode negated_operation(const ast::UnaryExpr &negation) noexcept {
  const cst::CstNode operand = negation.operand().as_node();
  if (!operand) {
    return {};
  }
  switch (ast::element_kind(operand)) {
  case CstKind::BINARY_EXPR:
    return operand;
  case CstKind::PAREN_EXPR:
    for (const cst::CstElement child : ast::all_children(operand)) {
      if (child.is_node() && ast::element_kind(child) == CstKind::BINARY_EXPR) {
        return child.as_node();
      }
    }
    return {};
  default:
    return {};
  }
}

// The group generics and operators whose methods define a comparison.
constexpr auto kComparisonGenerics =
    std::to_array<std::string_view>({"Compare", "Ops", "!=", "<", "<=", "==", ">", ">="});

// True when `name` is a method of a comparison generic (`Ops.crs`,
// `` `!=.money` ``), or, with `exact`, the generic itself (`"Ops"`).
bool names_comparison_method(std::string_view name, bool exact) noexcept {
  return std::ranges::any_of(kComparisonGenerics, [&](std::string_view generic) {
    if (exact) {
      return name == generic;
    }
    return name.size() > generic.size() + 1 && name.starts_with(generic) &&
           name[generic.size()] == '.';
  });
}

// True when `node` lies in a method that defines a comparison: an S3
// method bound to such a name, or a function given to `setMethod()` for
// one. There `!(e1 == e2)` is how `!=` is made from `==`, and writing
// `e1 != e2` would call the method itself again.
bool inside_comparison_method(cst::CstNode node) {
  for (cst::CstNode at = node; at; at = at.parent()) {
    if (ast::element_kind(at) != CstKind::FUNCTION_EXPR) {
      continue;
    }
    const cst::CstNode parent = at.parent();
    if (const std::optional<ast::AssignmentExpr> assignment = ast::AssignmentExpr::cast(parent)) {
      const std::optional<std::string_view> target = assignment->target_name();
      if (target && names_comparison_method(semantic::strip_backticks(*target), false)) {
        return true;
      }
      continue;
    }
    if (!parent || ast::element_kind(parent) != CstKind::ARG) {
      continue;
    }
    const cst::CstNode list = parent.parent();
    const std::optional<ast::CallExpr> call =
        ast::CallExpr::cast(list ? list.parent() : cst::CstNode());
    if (!call || call->callee_name() != "setMethod") {
      continue;
    }
    for (const ast::Arg argument : call->args()) {
      if (argument.name() && argument.name() != "f") {
        continue;
      }
      const std::optional<matchers::StringLiteral> generic =
          matchers::string_literal_value(argument.value());
      if (generic && names_comparison_method(generic->contents, true)) {
        return true;
      }
      break;
    }
  }
  return false;
}

constexpr std::array kKinds{CstKind::UNARY_EXPR};
constexpr auto kExamples =
    std::to_array<RuleExample>({{"Negating an equality test:", "if (!(a == b)) stop()\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Readability,
    .default_enabled = true,
    .kinds = kKinds,
    .fixes = kUnsafeFixes,
    .reach = RuleReach::TopLevelExpression,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports a `!` whose operand is a comparison (`==`, `!=`, `<`, `<=`, `>`,
/// `>=`), bare or directly inside one pair of parentheses, with an unsafe fix
/// that writes the opposite comparison, in parentheses where the context
/// binds more tightly than a comparison. The fix is withheld when a comment
/// stands anywhere in the negation.
class ComparisonNegationRule final : public Rule {
public:
  ComparisonNegationRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void ComparisonNegationRule::check_node(cst::CstElement element, const RuleContext & /*context*/,
                                        Diagnostics &out) const {
  const std::optional<ast::UnaryExpr> negation = ast::UnaryExpr::cast(element.as_node());
  // `!!x == y` is `!(!(x == y))` to R, but in quasiquoted code the `!!`
  // injects `x`: the pair is no negation to flip.
  if (!negation || negation->op_kind() != CstKind::BANG || matchers::is_bang_run(element)) {
    return;
  }
  const std::optional<ast::BinaryExpr> comparison =
      ast::BinaryExpr::cast(negated_operation(*negation));
  if (!comparison) {
    return;
  }
  const std::optional<ast::BinaryParts> parts = comparison->parts();
  if (!parts) {
    return;
  }
  const std::optional<std::string_view> opposite =
      opposite_of(ast::element_kind(cst::CstElement(parts->op)));
  if (!opposite || inside_comparison_method(negation->node())) {
    return;
  }
  const cst::TextSpan range = negation->span();
  std::optional<Fix> fix;
  std::string replacement = matchers::element_text(parts->lhs);
  replacement += ' ';
  replacement += *opposite;
  replacement += ' ';
  replacement += matchers::element_text(parts->rhs);
  // The comparison binds more loosely than what may surround the `!`
  // (`x * !(a == b)` is `x * (a != b)`, not `x * a != b`).
  if (!matchers::replacement_needs_no_parens(negation->node())) {
    replacement = "(" + std::move(replacement) + ")";
  }
  std::string description = "Rewrite as `";
  description += *opposite;
  description += '`';
  fix = Fix::unsafe_edit(range.start, range.end, std::move(replacement), description);
  out.push_back(make_diagnostic(kId, range,
                                "negated comparison is clearer as the opposite operator",
                                "Flip the comparison instead of negating it.", std::move(fix)));
}

std::unique_ptr<Rule> make_comparison_negation_rule() {
  return std::make_unique<ComparisonNegationRule>();
}

} // namespace orvex::linter::rules::readability
