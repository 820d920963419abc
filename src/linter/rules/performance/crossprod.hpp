// `crossprod`: `t(x) %*% y` and `x %*% t(y)`, base R's `crossprod` and `tcrossprod`.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::performance {

/// Reports a `%*%` product one of whose operands is a single-argument call of
/// base R's `t()` (the left one first), with a safe fix to `crossprod(x, y)`
/// or `tcrossprod(x, y)`, or to the one-argument form when both operands are
/// the same name. The fix is withheld when the product holds a comment
/// outside both operands it keeps.
class CrossprodRule final : public Rule {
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

std::unique_ptr<Rule> make_crossprod_rule();

} // namespace orvex::linter::rules::performance
