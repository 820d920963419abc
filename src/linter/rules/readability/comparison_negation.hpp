// `comparison-negation`: `!(a == b)` and `!x < y`, clearer as the opposite comparison.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::readability {

/// Reports a `!` whose operand is a comparison (`==`, `!=`, `<`, `<=`, `>`,
/// `>=`), bare or directly inside one pair of parentheses, with a safe fix
/// that writes the opposite comparison, in parentheses where the context
/// binds more tightly than a comparison. The fix is withheld when a comment
/// stands anywhere in the negation.
class ComparisonNegationRule final : public Rule {
public:
  [[nodiscard]] std::string_view id() const noexcept override;
  [[nodiscard]] Severity severity() const noexcept override { return Severity::Warning; }
  [[nodiscard]] bool default_enabled() const noexcept override { return true; }
  [[nodiscard]] std::string_view description() const noexcept override;
  [[nodiscard]] std::vector<RuleExample> examples() const override;
  [[nodiscard]] std::vector<cst::CstKind> node_kinds() const override;
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

std::unique_ptr<Rule> make_comparison_negation_rule();

} // namespace orvex::linter::rules::readability
