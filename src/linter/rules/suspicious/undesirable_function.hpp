// `undesirable-function`: a call of a function the project has banned.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::suspicious {

/// Reports the callee of a call whose name is in the configured table of
/// undesirable functions (`extend-functions` first, then `functions`, the
/// built-in set unless configured), with the table's advice as the
/// suggestion. A base-R name counts only when the call reaches the default
/// package; any other name only when the file does not bind it. No fix.
class UndesirableFunctionRule final : public Rule {
public:
  [[nodiscard]] std::string_view id() const noexcept override;
  [[nodiscard]] Severity severity() const noexcept override { return Severity::Warning; }
  [[nodiscard]] bool default_enabled() const noexcept override { return false; }
  [[nodiscard]] std::string_view description() const noexcept override;
  [[nodiscard]] std::vector<RuleExample> examples() const override;
  [[nodiscard]] std::vector<cst::CstKind> node_kinds() const override;
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

std::unique_ptr<Rule> make_undesirable_function_rule();

} // namespace orvex::linter::rules::suspicious
