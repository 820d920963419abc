// `equals-na`: `x == NA`, which is `NA` whatever `x` holds.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <utility>

#include "src/linter/rules/correctness/constant_comparison_support.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::correctness {

namespace {

constexpr std::string_view kId = "equals-na";

constexpr std::string_view kDescription =
    R"(Flag `x == NA`, which is always `NA` rather than `TRUE`/`FALSE`—almost always a mistake for `is.na(x)`, which is the autofix.

The fix is unsafe: it changes the value, which is its purpose (`x == NA` is `NA` whatever `x` holds, `is.na(x)` is `TRUE` or `FALSE`), so code that relied on the `NA` behaves differently.
)";

constexpr std::array kKinds{cst::CstKind::BINARY_EXPR};
constexpr auto kExamples =
    std::to_array<RuleExample>({{"Comparing to `NA` with `==`:", "x == NA\n"}});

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

/// Reports `x == NA` and `NA == x` (any of the typed `NA` constants), with a
/// fix to `is.na(x)` (unsafe: it changes the value); `!=` and `%in%` are left alone. The fix is
/// withheld when the comparison holds a comment outside the operand.
class EqualsNaRule final : public Rule {
public:
  EqualsNaRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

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
  if (std::optional<std::string> call = test_call_on_operand(*comparison, "is.na")) {
    fix = Fix::unsafe_edit(range.start, range.end, std::move(*call),
                           "Replace `== NA` with `is.na()`");
  }
  out.push_back(make_diagnostic(kId, range, "comparison with `NA` is always `NA`; use `is.na()`",
                                "Use `is.na(x)`.", std::move(fix)));
}

std::unique_ptr<Rule> make_equals_na_rule() { return std::make_unique<EqualsNaRule>(); }

} // namespace orvex::linter::rules::correctness
