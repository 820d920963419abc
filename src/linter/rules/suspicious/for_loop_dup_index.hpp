// `for-loop-dup-index`: a nested `for` loop that reuses the index name of an
// enclosing `for` loop.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::suspicious {

/// Reports `index in sequence` of a loop that stands in the body of an
/// enclosing loop with the same index name, the nearest such loop counting;
/// a function literal between the two ends the search (its body runs in its
/// own frame). No fix.
class ForLoopDupIndexRule final : public Rule {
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

std::unique_ptr<Rule> make_for_loop_dup_index_rule();

} // namespace orvex::linter::rules::suspicious
