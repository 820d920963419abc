// `redundant-ifelse`: an `ifelse()` whose branches are `TRUE` and `FALSE`.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::suspicious {

/// Reports `ifelse(c, TRUE, FALSE)` and `ifelse(c, FALSE, TRUE)`, three
/// unnamed arguments, judged by syntax alone, with a safe fix to `c` or
/// `!c`. The `!` form is offered only for a condition that takes it without
/// parentheses; the fix is withheld when it would drop a comment.
class RedundantIfelseRule final : public Rule {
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

std::unique_ptr<Rule> make_redundant_ifelse_rule();

} // namespace orvex::linter::rules::suspicious
