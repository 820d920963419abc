// `redundant-equals`: a comparison with `TRUE` or `FALSE` by `==`.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::suspicious {

/// Reports `x == TRUE`, `x == FALSE` and their mirrored forms, with an
/// unsafe fix to `x` or `!x`. The `!` form is offered only for an operand
/// that takes it without parentheses; the fix is withheld when it would drop
/// a comment, and parenthesised where the rewrite would bind differently.
class RedundantEqualsRule final : public Rule {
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

std::unique_ptr<Rule> make_redundant_equals_rule();

} // namespace orvex::linter::rules::suspicious
