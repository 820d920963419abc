// `equals-nan`: `x == NaN`, which is `NA` whatever `x` holds.
#include <array>

#include "src/linter/rule.hpp"

#include "src/linter/rules/correctness/constant_comparison_support.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::correctness {

namespace {

constexpr std::string_view kId = "equals-nan";

constexpr std::string_view kDescription =
    R"(Flag `==`, `!=`, and `%in%` comparisons with `NaN`; use `is.nan()` to test for NaN values.

The fix is unsafe: it changes the value, which is its purpose (`x == NaN` is `NA` for every number), and `is.nan()` refuses a list where `%in%` compared its elements and drops the names `%in%` ignored.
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

constexpr std::array kKinds{cst::CstKind::BINARY_EXPR};
constexpr auto kExamples =
    std::to_array<RuleExample>({{"Comparing a value with `NaN`:", "if (x == NaN) handle_nan()\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Correctness,
    .default_enabled = true,
    .kinds = kKinds,
    .fixes = kUnsafeFixes,
    .reach = RuleReach::TopLevelExpressionAndNames,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports `==`, `!=` and `%in%` comparisons with `NaN`. The unsafe fix writes
/// `is.nan(x)` for `==` and `x %in% NaN`, and `!is.nan(x)` for `!=` where a
/// `!` expression needs no parentheses; `NaN %in% x` gets none, and none is
/// offered when the file binds `is.nan` itself or a comment would be lost.
class EqualsNanRule final : public Rule {
public:
  EqualsNanRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void EqualsNanRule::check_node(cst::CstElement element, const RuleContext &context,
                               Diagnostics &out) const {
  check_special_value_comparison(kRule, element, matchers::is_nan_constant, context, out);
}

std::unique_ptr<Rule> make_equals_nan_rule() { return std::make_unique<EqualsNanRule>(); }

} // namespace orvex::linter::rules::correctness
