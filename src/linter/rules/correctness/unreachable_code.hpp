// `unreachable-code`: statements of a block after which control never
// continues.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::correctness {

/// Reports, once per braced block, the statements after the first one that
/// always leaves the block: a direct call of base R's `return()` (inside a
/// function) or `stop()`, or an `if`/`else` the control-flow graph shows
/// exits in both branches. The unsafe fix deletes the dead statements; it is
/// withheld when a comment stands among them.
class UnreachableCodeRule final : public Rule {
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

/// True when `node` is a `FUNCTION_EXPR` or lies inside one.
bool is_inside_function(cst::CstNode node) noexcept;

std::unique_ptr<Rule> make_unreachable_code_rule();

} // namespace orvex::linter::rules::correctness
