// `nzchar`: comparisons of `nchar(x)` with zero, which are `nzchar(x)` or `!nzchar(x)`.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::performance {

/// Reports a comparison of a single-argument base `nchar(x)` call with `0`
/// or `1` that tests for empty or non-empty strings (either side, every
/// operator spelling that means the test). The unsafe fix writes `nzchar(x)`
/// or `!nzchar(x)`; it is withheld when the comparison holds a comment
/// outside `x` and, for the `!` form, where a `!` would need parentheses.
class NzcharRule final : public Rule {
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

std::unique_ptr<Rule> make_nzchar_rule();

} // namespace orvex::linter::rules::performance
