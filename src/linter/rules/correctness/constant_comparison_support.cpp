#include "src/linter/rules/correctness/constant_comparison_support.hpp"

#include <utility>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "src/linter/rule_queries.hpp"

namespace orvex::linter::rules::correctness {

namespace {

bool is_comparison_operator(cst::CstKind kind) noexcept {
  switch (kind) {
  case cst::CstKind::EQUAL2:
  case cst::CstKind::NOT_EQUAL:
  case cst::CstKind::LESS_THAN:
  case cst::CstKind::LESS_THAN_OR_EQUAL:
  case cst::CstKind::GREATER_THAN:
  case cst::CstKind::GREATER_THAN_OR_EQUAL:
    return true;
  default:
    return false;
  }
}

// True when `operand` is a link of a chain that may hold the same kind of
// comparison again on its left: a comparison (the parser reads `a == b == c`
// as a chain), or, for `%in%`, another operator of its precedence (`%op%`,
// `|>`). Such a comparison is fixed once the one inside it is, in a later
// pass; fixing every link at once would copy the chain once per link.
bool continues_chain(cst::CstElement operand, matchers::ComparisonOp op) noexcept {
  const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(operand.as_node());
  if (!binary) {
    return false;
  }
  const std::optional<cst::CstKind> kind = binary->op_kind();
  if (!kind) {
    return false;
  }
  if (is_comparison_operator(*kind)) {
    return true;
  }
  return op == matchers::ComparisonOp::In &&
         (*kind == cst::CstKind::USER_OP || *kind == cst::CstKind::PIPE);
}

} // namespace

std::optional<std::string> test_call_on_operand(const matchers::ConstantComparison &comparison,
                                                std::string_view function) {
  const cst::CstElement operand = comparison.other;
  if (!operand || continues_chain(operand, comparison.op)) {
    return std::nullopt;
  }
  std::string call(function);
  call += '(';
  call += operand.text();
  call += ')';
  return call;
}

void check_special_value_comparison(const SpecialValueRule &rule, cst::CstElement element,
                                    bool (*is_constant)(cst::CstElement) noexcept,
                                    const RuleContext &context, Diagnostics &out) {
  const cst::CstNode node = element.as_node();
  if (!node) {
    return;
  }
  const std::optional<matchers::ConstantComparison> comparison =
      matchers::comparison_with_constant(element, is_constant);
  if (!comparison) {
    return;
  }
  std::optional<std::string> replacement;
  if (linter::resolves_to_default_package(context.semantic(), context.provider(), rule.function)) {
    switch (comparison->op) {
    case matchers::ComparisonOp::Equal:
      replacement = test_call_on_operand(*comparison, rule.function);
      break;
    case matchers::ComparisonOp::NotEqual:
      // The negated test is a `!` expression, which may stand in the
      // comparison's place only where it needs no parentheses: not as a
      // function body, nor as an operand of a tighter operator.
      if (matchers::replacement_needs_no_parens(element)) {
        if (auto call = test_call_on_operand(*comparison, rule.function)) {
          replacement = "!" + std::move(*call);
        }
      }
      break;
    case matchers::ComparisonOp::In:
      if (rule.fixes_in_with_constant_on_right && comparison->constant_on_right) {
        replacement = test_call_on_operand(*comparison, rule.function);
      }
      break;
    }
  }
  const cst::TextSpan range = node.span();
  std::optional<Fix> fix;
  if (replacement) {
    fix = Fix::unsafe_edit(range.start, range.end, std::move(*replacement), rule.fix_description);
  }
  out.push_back(
      make_diagnostic(rule.id, range, std::string(rule.body), rule.suggestion, std::move(fix)));
}

} // namespace orvex::linter::rules::correctness
