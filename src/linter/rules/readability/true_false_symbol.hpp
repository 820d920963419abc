// `true-false-symbol`: the rebindable `T` and `F` used for `TRUE` and `FALSE`.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::readability {

/// Reports every read of `T` or `F` that no binding of the file captures
/// (in the read's scope or an enclosing one, before or after the read),
/// with a safe fix that writes `TRUE` or `FALSE` in its place.
class TrueFalseSymbolRule final : public Rule {
public:
  [[nodiscard]] std::string_view id() const noexcept override;
  [[nodiscard]] Severity severity() const noexcept override { return Severity::Warning; }
  [[nodiscard]] bool default_enabled() const noexcept override { return true; }
  [[nodiscard]] std::string_view description() const noexcept override;
  [[nodiscard]] std::vector<RuleExample> examples() const override;
  void check_file(const RuleContext &context, Diagnostics &out) const override;
};

std::unique_ptr<Rule> make_true_false_symbol_rule();

} // namespace orvex::linter::rules::readability
