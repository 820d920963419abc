// `browser`: a `browser()` call left in after debugging.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::suspicious {

/// Reports each call of base R's `browser()`. A call that is a statement of
/// its own (directly in a block or at the top level) gets a safe fix that
/// deletes it with its line; anywhere else (an argument, an operand, the
/// unbraced body of an `if`) it is reported without one.
class BrowserRule final : public Rule {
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

std::unique_ptr<Rule> make_browser_rule();

} // namespace orvex::linter::rules::suspicious
