// `any-duplicated`: `any(duplicated(x))` instead of `anyDuplicated(x) > 0`.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::performance {

/// Reports `any(duplicated(x))` when both calls are base R's and each takes
/// exactly one positional argument, with a safe fix to
/// `anyDuplicated(x) > 0`. The fix is withheld when it would drop a comment,
/// when the comparison would need parentheses where the call stands, and
/// when the file binds a name `anyDuplicated` of its own.
class AnyDuplicatedRule final : public Rule {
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

std::unique_ptr<Rule> make_any_duplicated_rule();

} // namespace orvex::linter::rules::performance
