// `any-is-na`: `any(is.na(x))`, which base R spells `anyNA(x)`.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::performance {

/// Reports `any(is.na(x))` when both calls resolve to base R and each has
/// exactly one unnamed argument, with a safe fix to `anyNA(x)`. The fix is
/// withheld when the call holds a comment outside `x`.
class AnyIsNaRule final : public Rule {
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

std::unique_ptr<Rule> make_any_is_na_rule();

} // namespace orvex::linter::rules::performance
