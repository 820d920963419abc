// `roxygen-return`: an exported function documented without `@return`.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::documentation {

/// Reports the `@export` tag of a block before a function when no block of
/// the topic it owns has an `@return` or `@returns` section. Blocks that
/// merge into another topic, inherit documentation or are kept out of the
/// help (`@noRd`) are passed over, as is a titleless block on an S3 method
/// the NAMESPACE registers.
class RoxygenReturnRule final : public Rule {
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

std::unique_ptr<Rule> make_roxygen_return_rule();

} // namespace orvex::linter::rules::documentation
