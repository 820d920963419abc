// `equals-nan`: `x == NaN`, which is `NA` whatever `x` holds.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::correctness {

/// Reports `==`, `!=` and `%in%` comparisons with `NaN`. The safe fix writes
/// `is.nan(x)` for `==` and `x %in% NaN`, and `!is.nan(x)` for `!=` where a
/// `!` expression needs no parentheses; `NaN %in% x` gets none, and none is
/// offered when the file binds `is.nan` itself or a comment would be lost.
class EqualsNanRule final : public Rule {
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

std::unique_ptr<Rule> make_equals_nan_rule();

} // namespace orvex::linter::rules::correctness
