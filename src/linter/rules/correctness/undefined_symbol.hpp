// `undefined-symbol`: a name read that nothing defines.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::correctness {

/// Reports each read of a name that no binding of its scope chain, no
/// definition the project makes visible and no export of base R or of an
/// attached package provides. Silent for a file that calls `attach()` or
/// `load()`, and for one that attaches a package whose exports are unknown;
/// in a package, silent for an argument that a package function may not
/// evaluate as a value.
class UndefinedSymbolRule final : public Rule {
public:
  [[nodiscard]] std::string_view id() const noexcept override;
  [[nodiscard]] Severity severity() const noexcept override { return Severity::Warning; }
  [[nodiscard]] bool default_enabled() const noexcept override { return true; }
  [[nodiscard]] std::string_view description() const noexcept override;
  [[nodiscard]] std::vector<RuleExample> examples() const override;
  void check_file(const RuleContext &context, Diagnostics &out) const override;
};

std::unique_ptr<Rule> make_undefined_symbol_rule();

} // namespace orvex::linter::rules::correctness
