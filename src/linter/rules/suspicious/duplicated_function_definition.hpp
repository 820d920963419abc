// `duplicated-function-definition`: a function definition that replaces an
// earlier definition of the same name among the same statements before the
// earlier one was used.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::suspicious {

/// Reports the name of a function definition when an earlier sibling
/// statement of the same statement list defines a function of the same name
/// and no read of that earlier definition (other than from inside it) comes
/// before the redefinition. The message names the earlier definition's
/// line. No fix.
class DuplicatedFunctionDefinitionRule final : public Rule {
public:
  [[nodiscard]] std::string_view id() const noexcept override;
  [[nodiscard]] Severity severity() const noexcept override { return Severity::Warning; }
  [[nodiscard]] bool default_enabled() const noexcept override { return true; }
  [[nodiscard]] std::string_view description() const noexcept override;
  [[nodiscard]] std::vector<RuleExample> examples() const override;
  void check_file(const RuleContext &context, Diagnostics &out) const override;
};

std::unique_ptr<Rule> make_duplicated_function_definition_rule();

} // namespace orvex::linter::rules::suspicious
