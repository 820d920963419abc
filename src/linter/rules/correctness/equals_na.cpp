#include "src/linter/rules/correctness/equals_na.hpp"

#include <optional>
#include <utility>

#include "src/linter/rules/correctness/constant_comparison_support.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::correctness {

namespace {

constexpr std::string_view kId = "equals-na";

constexpr std::string_view kDescription =
    R"(Flag `x == NA`, which is always `NA` rather than `TRUE`/`FALSE`—almost always a mistake for `is.na(x)`, which is the autofix.
)";

} // namespace

std::string_view EqualsNaRule::id() const noexcept { return kId; }

std::string_view EqualsNaRule::description() const noexcept { return kDescription; }

std::vector<RuleExample> EqualsNaRule::examples() const {
  return {{"Comparing to `NA` with `==`:", "x == NA\n"}};
}

std::vector<cst::CstKind> EqualsNaRule::node_kinds() const { return {cst::CstKind::BINARY_EXPR}; }

void EqualsNaRule::check_node(cst::CstElement element, const RuleContext & /*context*/,
                              Diagnostics &out) const {
  const cst::CstNode node = element.as_node();
  if (!node) {
    return;
  }
  const std::optional<matchers::ConstantComparison> comparison =
      matchers::comparison_with_constant(element, matchers::is_na_constant);
  if (!comparison || comparison->op != matchers::ComparisonOp::Equal) {
    return;
  }
  const cst::TextSpan range = node.span();
  std::optional<Fix> fix;
  if (std::optional<std::string> call = test_call_on_operand(node, *comparison, "is.na")) {
    fix = Fix::safe(range.start, range.end, std::move(*call), "Replace `== NA` with `is.na()`");
  }
  out.push_back(make_diagnostic(kId, range, "comparison with `NA` is always `NA`; use `is.na()`",
                                "Use `is.na(x)`.", std::move(fix)));
}

std::unique_ptr<Rule> make_equals_na_rule() { return std::make_unique<EqualsNaRule>(); }

} // namespace orvex::linter::rules::correctness
