// `shadowed-builtin`: a local function definition that takes the name of a
// default package's function and is then called in the same scope.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::suspicious {

/// Reports the name of an ordinary assignment of a function literal to a
/// name that one of R's default packages exports, when a later call of that
/// name in the scope chain reaches this binding first. Value bindings, names
/// only `datasets` provides, and names that are only read as values are not
/// reported. No fix.
class ShadowedBuiltinRule final : public Rule {
public:
  [[nodiscard]] std::string_view id() const noexcept override;
  [[nodiscard]] Severity severity() const noexcept override { return Severity::Warning; }
  [[nodiscard]] bool default_enabled() const noexcept override { return true; }
  [[nodiscard]] std::string_view description() const noexcept override;
  [[nodiscard]] std::vector<RuleExample> examples() const override;
  void check_file(const RuleContext &context, Diagnostics &out) const override;
};

std::unique_ptr<Rule> make_shadowed_builtin_rule();

} // namespace orvex::linter::rules::suspicious
