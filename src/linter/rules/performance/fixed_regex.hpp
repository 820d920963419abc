// `fixed-regex`: a base-R regex call whose pattern is a plain literal.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::performance {

/// Reports the pattern of a call of base R's `grepl`, `grep`, `sub`, `gsub`,
/// `regexpr`, `gregexpr` or `regexec` when it is a quoted string literal with
/// no regular-expression metacharacter, with a safe fix that adds
/// `fixed = TRUE` after the last argument. The pattern is the argument that
/// R's argument matching binds to `pattern` (by exact name, unique prefix or
/// position), so `gsub(pattern = "a.b", "_", x)` looks at `"a.b"`. A call
/// that already gives `fixed`, `ignore.case` or `perl` (even abbreviated, as
/// `ignore =`), that passes `...`, or whose arguments R could not match, is
/// left alone.
class FixedRegexRule final : public Rule {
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

std::unique_ptr<Rule> make_fixed_regex_rule();

} // namespace orvex::linter::rules::performance
