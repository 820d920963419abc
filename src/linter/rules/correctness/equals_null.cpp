// `equals-null`: `x == NULL`, which gives `logical(0)` rather than a test.
#include <array>

#include "src/linter/rule.hpp"

#include "src/linter/rules/correctness/constant_comparison_support.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::correctness {

namespace {

constexpr std::string_view kId = "equals-null";

constexpr std::string_view kDescription =
    R"(Flag `==`, `!=`, and `%in%` comparisons with `NULL`; use `is.null()` for a scalar null test.

The fix is unsafe: it changes the value, which is its purpose (`x == NULL` is `logical(0)`, `is.null(x)` is `TRUE` or `FALSE`).
)";

constexpr SpecialValueRule kRule{
    .id = kId,
    .body = "comparison with `NULL` does not produce a scalar null test",
    .suggestion = "Use `is.null(x)`.",
    .function = "is.null",
    .fix_description = "Use `is.null()`",
    // `x %in% NULL` is `FALSE` for each element of `x`, not a test of `x`.
    .fixes_in_with_constant_on_right = false,
};

constexpr std::array kKinds{cst::CstKind::BINARY_EXPR};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"Comparing a value with `NULL`:", "if (x == NULL) handle_null()\n"}});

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

/// Reports `==`, `!=` and `%in%` comparisons with `NULL`. The unsafe fix writes
/// `is.null(x)` for `==` and `!is.null(x)` for `!=` where a `!` expression
/// needs no parentheses; `%in%` gets none, and none is offered when the file
/// binds `is.null` itself or a comment would be lost.
class EqualsNullRule final : public Rule {
public:
  EqualsNullRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void EqualsNullRule::check_node(cst::CstElement element, const RuleContext &context,
                                Diagnostics &out) const {
  check_special_value_comparison(kRule, element, matchers::is_null_constant, context, out);
}

std::unique_ptr<Rule> make_equals_null_rule() { return std::make_unique<EqualsNullRule>(); }

} // namespace orvex::linter::rules::correctness
