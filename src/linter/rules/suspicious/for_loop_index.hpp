// `for-loop-index`: a `for` loop whose index name is also read in its own
// sequence, so the first iteration overwrites the value being iterated.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::suspicious {

/// Reports `index in sequence` of a loop when the sequence reads the index
/// name: not as a `$` field or an argument name (those are no reads), not
/// inside a function literal of the sequence, and not as a callee
/// (`for (c in c(1, 2))`). One finding per loop, no fix.
class ForLoopIndexRule final : public Rule {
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

std::unique_ptr<Rule> make_for_loop_index_rule();

} // namespace orvex::linter::rules::suspicious
