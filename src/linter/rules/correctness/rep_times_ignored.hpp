// `rep-times-ignored`: a base `rep()` call naming both `times` and
// `length.out`.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::correctness {

/// Reports the `times` name of a base `rep()` call that also supplies a
/// `length.out` value; names are matched exactly, so positional and
/// partially named arguments are not recognised. No fix.
class RepTimesIgnoredRule final : public Rule {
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

std::unique_ptr<Rule> make_rep_times_ignored_rule();

} // namespace orvex::linter::rules::correctness
