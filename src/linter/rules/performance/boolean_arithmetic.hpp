// `boolean-arithmetic`: an existence test written as a count compared with
// zero or one.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::performance {

/// Reports `length(which(p))` or `sum(p, na.rm = TRUE)` (with a logical
/// `p`) compared with 0 or 1 so that the comparison tests whether any
/// element is true, with an unsafe fix to `any(p, na.rm = TRUE)` or its
/// negation. The fix is withheld when a comment lies outside the kept text,
/// when `!any(...)` would need parentheses in its place, or when `any` is
/// not base R's in the file.
class BooleanArithmeticRule final : public Rule {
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

std::unique_ptr<Rule> make_boolean_arithmetic_rule();

} // namespace orvex::linter::rules::performance
