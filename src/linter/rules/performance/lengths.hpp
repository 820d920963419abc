// `lengths`: `sapply(x, length)`, which base R spells `lengths(x)`.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::performance {

/// Reports `sapply(x, length)` with exactly two unnamed arguments when
/// `sapply` resolves to base R and `length` is not bound in the file. The fix
/// to `lengths(x)` is unsafe: on an empty list `sapply` returns `list()`
/// where `lengths` returns `integer(0)`. It is withheld when the call holds a
/// comment outside `x`.
class LengthsRule final : public Rule {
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

std::unique_ptr<Rule> make_lengths_rule();

} // namespace orvex::linter::rules::performance
