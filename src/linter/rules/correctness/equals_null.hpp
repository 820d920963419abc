// `equals-null`: `x == NULL`, which gives `logical(0)` rather than a test.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::correctness {

/// Reports `==`, `!=` and `%in%` comparisons with `NULL`. The safe fix writes
/// `is.null(x)` for `==` and `!is.null(x)` for `!=` where a `!` expression
/// needs no parentheses; `%in%` gets none, and none is offered when the file
/// binds `is.null` itself or a comment would be lost.
class EqualsNullRule final : public Rule {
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

std::unique_ptr<Rule> make_equals_null_rule();

} // namespace orvex::linter::rules::correctness
