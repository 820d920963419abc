// `implicit-assignment`: an assignment hidden in a call or subscript
// argument.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::suspicious {

/// Reports an assignment that is the whole value of a call or subscript
/// argument (`mean(x <- 1:10)`, `x[i <- 2]`). A named argument `f(a = 1)`
/// is no assignment, and `:=` (data.table, rlang) is left alone. No fix.
class ImplicitAssignmentRule final : public Rule {
public:
  [[nodiscard]] std::string_view id() const noexcept override;
  [[nodiscard]] Severity severity() const noexcept override { return Severity::Warning; }
  [[nodiscard]] bool default_enabled() const noexcept override { return false; }
  [[nodiscard]] std::string_view description() const noexcept override;
  [[nodiscard]] std::vector<RuleExample> examples() const override;
  [[nodiscard]] std::vector<cst::CstKind> node_kinds() const override;
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

std::unique_ptr<Rule> make_implicit_assignment_rule();

} // namespace orvex::linter::rules::suspicious
