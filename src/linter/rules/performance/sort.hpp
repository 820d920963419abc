// `sort`: `sort(x)[1]`, which sorts everything to read one extreme.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::performance {

/// Reports `sort(x)[1]` (index `1` or `1L`, one positional argument, at most
/// a literal `decreasing = TRUE` or `FALSE`) when `sort` resolves to base R,
/// with an unsafe fix to `min(x)`, or `max(x)` for a decreasing sort. The fix
/// is withheld when the subset holds a comment outside `x`.
class SortRule final : public Rule {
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

std::unique_ptr<Rule> make_sort_rule();

} // namespace orvex::linter::rules::performance
