#include "src/linter/rules/correctness/equals_nan.hpp"

#include "src/linter/rules/correctness/constant_comparison_support.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::correctness {

namespace {

constexpr std::string_view kId = "equals-nan";

constexpr std::string_view kDescription =
    R"(Flag `==`, `!=`, and `%in%` comparisons with `NaN`; use `is.nan()` to test for NaN values.
)";

constexpr SpecialValueRule kRule{
    .id = kId,
    .body = "comparison with `NaN` does not reliably test for NaN values",
    .suggestion = "Use `is.nan(x)`.",
    .function = "is.nan",
    .fix_description = "Use `is.nan()`",
    // `match()` tells `NaN` from `NA`, so `x %in% NaN` is `is.nan(x)`.
    .fixes_in_with_constant_on_right = true,
};

} // namespace

std::string_view EqualsNanRule::id() const noexcept { return kId; }

std::string_view EqualsNanRule::description() const noexcept { return kDescription; }

std::vector<RuleExample> EqualsNanRule::examples() const {
  return {{"Comparing a value with `NaN`:", "if (x == NaN) handle_nan()\n"}};
}

std::vector<cst::CstKind> EqualsNanRule::node_kinds() const { return {cst::CstKind::BINARY_EXPR}; }

void EqualsNanRule::check_node(cst::CstElement element, const RuleContext &context,
                               Diagnostics &out) const {
  check_special_value_comparison(kRule, element, matchers::is_nan_constant, context, out);
}

std::unique_ptr<Rule> make_equals_nan_rule() { return std::make_unique<EqualsNanRule>(); }

} // namespace orvex::linter::rules::correctness
