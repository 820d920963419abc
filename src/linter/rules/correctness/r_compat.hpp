// `r-compat`: syntax newer than the project's minimum supported R version.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::correctness {

/// Reports raw strings (R 4.0.0), the native pipe and the lambda shorthand
/// (R 4.1.0) and the pipe placeholder (R 4.2.0) when the project's R floor
/// is older; silent without a floor. Only the lambda has a fix: `\` becomes
/// `function`.
class RCompatRule final : public Rule {
public:
  [[nodiscard]] std::string_view id() const noexcept override;
  [[nodiscard]] Severity severity() const noexcept override { return Severity::Warning; }
  [[nodiscard]] bool default_enabled() const noexcept override { return true; }
  [[nodiscard]] std::string_view description() const noexcept override;
  [[nodiscard]] std::vector<RuleExample> examples() const override;
  [[nodiscard]] ExampleCompat example_compat() const override;
  [[nodiscard]] std::vector<cst::CstKind> node_kinds() const override;
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

std::unique_ptr<Rule> make_r_compat_rule();

} // namespace orvex::linter::rules::correctness
