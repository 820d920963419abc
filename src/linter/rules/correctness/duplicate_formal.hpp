// `duplicate-formal`: a function that declares one parameter name twice.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::correctness {

/// Reports every parameter of a function definition whose name an earlier
/// parameter of the same definition already has (names compared as
/// written), on its name. R refuses such a definition, so the severity is
/// Error. No fix.
class DuplicateFormalRule final : public Rule {
public:
  [[nodiscard]] std::string_view id() const noexcept override;
  [[nodiscard]] Severity severity() const noexcept override { return Severity::Error; }
  [[nodiscard]] bool default_enabled() const noexcept override { return true; }
  [[nodiscard]] std::string_view description() const noexcept override;
  [[nodiscard]] std::vector<RuleExample> examples() const override;
  [[nodiscard]] std::vector<cst::CstKind> node_kinds() const override;
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

std::unique_ptr<Rule> make_duplicate_formal_rule();

} // namespace orvex::linter::rules::correctness
