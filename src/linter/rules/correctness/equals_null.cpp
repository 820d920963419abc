#include "src/linter/rules/correctness/equals_null.hpp"

#include "src/linter/rules/correctness/constant_comparison_support.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::correctness {

namespace {

constexpr std::string_view kId = "equals-null";

constexpr std::string_view kDescription =
    R"(Flag `==`, `!=`, and `%in%` comparisons with `NULL`; use `is.null()` for a scalar null test.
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

} // namespace

std::string_view EqualsNullRule::id() const noexcept { return kId; }

std::string_view EqualsNullRule::description() const noexcept { return kDescription; }

std::vector<RuleExample> EqualsNullRule::examples() const {
  return {{"Comparing a value with `NULL`:", "if (x == NULL) handle_null()\n"}};
}

std::vector<cst::CstKind> EqualsNullRule::node_kinds() const { return {cst::CstKind::BINARY_EXPR}; }

void EqualsNullRule::check_node(cst::CstElement element, const RuleContext &context,
                                Diagnostics &out) const {
  check_special_value_comparison(kRule, element, matchers::is_null_constant, context, out);
}

std::unique_ptr<Rule> make_equals_null_rule() { return std::make_unique<EqualsNullRule>(); }

} // namespace orvex::linter::rules::correctness
