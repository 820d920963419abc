// `unnecessary-nesting`: an `if` whose whole body is another `if`.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::readability {

/// Reports the inner `if` when an `if` without `else` has as its only
/// statement (braced or not) a second `if` without `else`. The unsafe fix
/// joins the two conditions with `&&`, parenthesising those that are not
/// primary expressions, and keeps the inner body; it is withheld when a
/// comment outside the conditions and the body would be lost.
class UnnecessaryNestingRule final : public Rule {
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

std::unique_ptr<Rule> make_unnecessary_nesting_rule();

} // namespace orvex::linter::rules::readability
