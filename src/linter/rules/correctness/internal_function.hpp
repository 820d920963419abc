// `internal-function`: `pkg:::name`, a reach into another package's internals.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::correctness {

/// Reports each `pkg:::name` access unless `pkg` is the package the file
/// belongs to (its name read from the package's DESCRIPTION). `pkg::name`
/// is never reported. No fix.
class InternalFunctionRule final : public Rule {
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

std::unique_ptr<Rule> make_internal_function_rule();

} // namespace orvex::linter::rules::correctness
