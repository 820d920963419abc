// `class-equals`: `class(x)` compared with a string instead of `inherits()`.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::performance {

/// Reports `class(x) == "cls"`, `class(x) != "cls"` and `%in%` spelled
/// either way round, when `class` is base R's and takes exactly one
/// positional argument, with an unsafe fix to `inherits(x, "cls")` (or its
/// negation). The fix is withheld when it would drop a comment, and for the
/// negated form when `!inherits(...)` would need parentheses where the
/// comparison stands.
class ClassEqualsRule final : public Rule {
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

std::unique_ptr<Rule> make_class_equals_rule();

} // namespace orvex::linter::rules::performance
