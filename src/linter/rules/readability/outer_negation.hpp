// `outer-negation`: `any(!x)` and `all(!x)`, clearer as `!all(x)` and `!any(x)`.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::readability {

/// Reports a call named `any` or `all` (whatever its namespace) whose
/// positional arguments are all `!` expressions, an `na.rm` argument aside.
/// The safe fix moves the negation outside and swaps the function; it is
/// withheld where a `!` expression would need parentheses.
class OuterNegationRule final : public Rule {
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

std::unique_ptr<Rule> make_outer_negation_rule();

} // namespace orvex::linter::rules::readability
