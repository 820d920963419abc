// `if-always-true`: an `if` gated on the literal `TRUE` or `FALSE`.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::correctness {

/// Reports the condition of an `if` that is the bare literal `TRUE` or
/// `FALSE`, with an unsafe fix that keeps only the branch that runs (or
/// writes `NULL` for an `if (FALSE)` without `else`). The fix is withheld
/// when the kept branch is not one expression or a comment lies outside it;
/// where the `if` is an operand, the kept branch is put in parentheses.
/// `if ((TRUE))`, `if (T)` and `if (1 == 1)` are not reported.
class IfAlwaysTrueRule final : public Rule {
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

std::unique_ptr<Rule> make_if_always_true_rule();

} // namespace orvex::linter::rules::correctness
