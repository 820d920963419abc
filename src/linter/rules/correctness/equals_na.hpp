// `equals-na`: `x == NA`, which is `NA` whatever `x` holds.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::correctness {

/// Reports `x == NA` and `NA == x` (any of the typed `NA` constants), with a
/// safe fix to `is.na(x)`; `!=` and `%in%` are left alone. The fix is
/// withheld when the comparison holds a comment outside the operand.
class EqualsNaRule final : public Rule {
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

std::unique_ptr<Rule> make_equals_na_rule();

} // namespace orvex::linter::rules::correctness
