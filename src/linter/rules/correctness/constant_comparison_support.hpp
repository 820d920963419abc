// What `equals-na`, `equals-nan` and `equals-null` share: rewriting a
// comparison with a special constant as a call of the matching test on the
// other operand, and reporting such a comparison.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "orvex-parser/cst/tree.hpp"
#include "src/linter/rule.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::correctness {

/// `function(operand)` for a comparison, the operand that is not the
/// constant written as it stands (comments and line breaks included; it
/// becomes an argument, so it needs no parentheses). None when the operand
/// is itself a link of a chain of comparisons (`x == NA == NA`,
/// `x %in% NaN %in% NaN`): the comparison inside is fixed first, and a fix
/// per link would copy the chain per link. (A rewrite that would drop a
/// comment, or whose operand ends in one that would swallow the closing
/// parenthesis, the engine withholds.)
std::optional<std::string> test_call_on_operand(const matchers::ConstantComparison &comparison,
                                                std::string_view function);

/// The words and the test function of `equals-nan` or `equals-null`.
struct SpecialValueRule {
  std::string_view id;
  std::string_view body;
  std::string_view suggestion;
  /// "is.nan" or "is.null".
  std::string_view function;
  std::string_view fix_description;
  /// Whether `x %in% <constant>` (the constant on the right) is rewritten
  /// as the test; `<constant> %in% x` never is.
  bool fixes_in_with_constant_on_right = false;
};

/// Reports a `==`, `!=` or `%in%` comparison with the constant `is_constant`
/// accepts. The fix (unsafe: it changes the value) writes the rule's test for `==` (and, when the
/// rule says so, for `x %in% <constant>`), and its negation for `!=` where a `!` expression may
/// stand without parentheses; it is offered only when the test function means the default packages'
/// own throughout the file.
void check_special_value_comparison(const SpecialValueRule &rule, cst::CstElement element,
                                    bool (*is_constant)(cst::CstElement) noexcept,
                                    const RuleContext &context, Diagnostics &out);

} // namespace orvex::linter::rules::correctness
