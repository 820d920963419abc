// `string-boundary`: `grepl()` with a fixed pattern anchored at one end.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::readability {

/// Reports base R's `grepl(pattern, x)` with exactly these two positional
/// arguments when the pattern is a quoted literal that is a fixed string
/// after one `^` or before one `$`. The unsafe fix writes `startsWith(x, ...)`
/// or `endsWith(x, ...)`; it is withheld when a comment outside the two
/// arguments would be lost.
class StringBoundaryRule final : public Rule {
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

std::unique_ptr<Rule> make_string_boundary_rule();

} // namespace orvex::linter::rules::readability
