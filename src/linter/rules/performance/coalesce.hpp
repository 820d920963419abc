// `coalesce`: `if (is.null(x)) y else x`, the null-coalescing `x %||% y`.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::performance {

/// Reports `if (is.null(x)) y else x` and `if (!is.null(x)) x else y` when
/// `is.null` resolves to base R and the value branch is literally the tested
/// `x`, except inside a definition of `%||%` itself. The unsafe fix writes
/// `x %||% y`; it is offered only when both branches are primary
/// expressions, the `if` stands where an operator needs no parentheses and
/// the `if` holds no comment.
class CoalesceRule final : public Rule {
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

std::unique_ptr<Rule> make_coalesce_rule();

} // namespace orvex::linter::rules::performance
