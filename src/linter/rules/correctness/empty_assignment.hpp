// `empty-assignment`: `x <- {}`, a roundabout `x <- NULL`.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::correctness {

/// Reports the value of an assignment (any operator, either direction) that
/// is a braced block holding nothing but comments, `;` and white space. An
/// empty function body or `if` branch is not an assignment's value and is
/// not reported. No fix.
class EmptyAssignmentRule final : public Rule {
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

std::unique_ptr<Rule> make_empty_assignment_rule();

} // namespace orvex::linter::rules::correctness
