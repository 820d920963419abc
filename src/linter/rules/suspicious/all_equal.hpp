// `all-equal`: the result of `all.equal()` tested as if it were a logical
// value.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::suspicious {

/// Reports a base `all.equal()` call (possibly in parentheses) used as the
/// condition of `if` or `while`, negated with `!`, or passed to base
/// `isFALSE()`, with an unsafe fix to `isTRUE(...)` or `!isTRUE(...)`. The
/// fix is withheld when it would drop a comment.
class AllEqualRule final : public Rule {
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

std::unique_ptr<Rule> make_all_equal_rule();

} // namespace orvex::linter::rules::suspicious
