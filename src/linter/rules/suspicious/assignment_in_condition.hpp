// `assignment-in-condition`: an assignment standing as the condition of an
// `if` or a `while`.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::suspicious {

/// Reports an assignment that is the direct condition of `if` or `while`
/// (`if (x = 5)`; not `if ((x = 5))`, not one nested in a call). The bare
/// `=`, most often a mistyped `==`, gets a safe fix to `==`, with the sides
/// put in parentheses where `==` would bind them differently; the other
/// operators are reported without a fix.
class AssignmentInConditionRule final : public Rule {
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

std::unique_ptr<Rule> make_assignment_in_condition_rule();

} // namespace orvex::linter::rules::suspicious
