// `missing-argument`: an empty call argument followed by another one.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::correctness {

/// Reports the comma right after an empty positional argument, as the
/// second of `f(a, , b)`. Trailing empty arguments, named arguments without
/// a value (`alist(x = )`) and empty subscripts (`x[, 1]`) are left alone.
/// Judged by syntax alone; no fix.
class MissingArgumentRule final : public Rule {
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

std::unique_ptr<Rule> make_missing_argument_rule();

} // namespace orvex::linter::rules::correctness
