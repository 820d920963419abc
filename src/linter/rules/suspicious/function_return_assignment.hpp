// `function-return-assignment`: an assignment passed straight to
// `return()`.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::suspicious {

/// Reports the assignment that is the sole unnamed argument of a call of
/// base R's `return` (`return(x <- f())`). A parenthesised assignment, a
/// second or a named argument, and a `return` the file defines are left
/// alone. No fix.
class FunctionReturnAssignmentRule final : public Rule {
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

std::unique_ptr<Rule> make_function_return_assignment_rule();

} // namespace orvex::linter::rules::suspicious
