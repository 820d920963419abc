// `seq`: colon ranges from 1 up to a length, which count down on empty input.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::performance {

/// Reports `1:n`, `1:length(x)` and `1:nrow(x)` (also `ncol`, `NROW`,
/// `NCOL`), the left operand being the integer literal `1` or `1L`, with a
/// safe fix to `seq_len(n)`, `seq_along(x)` or `seq_len(nrow(x))`. A name on
/// the right is taken as is, unless it spells an R constant or a `...`
/// argument; a call must resolve to base R. The fix is withheld when the
/// range holds a comment outside the text it keeps.
class SeqRule final : public Rule {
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

std::unique_ptr<Rule> make_seq_rule();

} // namespace orvex::linter::rules::performance
