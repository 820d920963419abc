// `is-numeric`: `is.numeric(x) || is.integer(x)`, which is `is.numeric(x)`.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::correctness {

/// Reports a disjunction (`|` or `||`, either order) of base R's
/// `is.numeric()` and `is.integer()` on byte-identical sole positional
/// arguments, with a safe fix that keeps `is.numeric(x)`; the fix is
/// withheld when a comment lies outside the argument.
class IsNumericRule final : public Rule {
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

std::unique_ptr<Rule> make_is_numeric_rule();

} // namespace orvex::linter::rules::correctness
