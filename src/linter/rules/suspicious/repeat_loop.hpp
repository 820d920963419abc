// `repeat`: `while (TRUE)`, an unconditional loop better written `repeat`.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::suspicious {

/// Reports the header of a `while` loop whose whole condition is the literal
/// `TRUE`, with a safe fix that writes `repeat` in its place; the fix is
/// withheld when a comment stands between `while` and the `)`. `while (T)`,
/// `while ((TRUE))` and `while (TRUE && x)` are not reported.
class RepeatRule final : public Rule {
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

std::unique_ptr<Rule> make_repeat_rule();

} // namespace orvex::linter::rules::suspicious
