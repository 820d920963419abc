// `duplicated-arguments`: a call that supplies one argument name twice.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::correctness {

/// Reports every repetition of an argument name within one call, as the
/// second `a` of `list(a = 1, a = 2)`; calls of `c()`, where repeated names
/// are common and harmless, are left alone. Judged by syntax alone; no fix.
class DuplicatedArgumentsRule final : public Rule {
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

std::unique_ptr<Rule> make_duplicated_arguments_rule();

} // namespace orvex::linter::rules::correctness
