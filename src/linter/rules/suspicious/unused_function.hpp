// `unused-function`: an exported function that nothing in the project calls.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::suspicious {

/// Reports the name of a top-level function definition that is exported (a
/// roxygen `@export` above it, or, with a project, the package's NAMESPACE)
/// and read nowhere: not in the file, and, with a project, not by any file
/// that sees it. S3 methods are skipped: the project's registered methods
/// when there is a project, dotted names otherwise. No fix.
class UnusedFunctionRule final : public Rule {
public:
  [[nodiscard]] std::string_view id() const noexcept override;
  [[nodiscard]] Severity severity() const noexcept override { return Severity::Warning; }
  [[nodiscard]] bool default_enabled() const noexcept override { return false; }
  [[nodiscard]] std::string_view description() const noexcept override;
  [[nodiscard]] std::vector<RuleExample> examples() const override;
  void check_file(const RuleContext &context, Diagnostics &out) const override;
};

std::unique_ptr<Rule> make_unused_function_rule();

} // namespace orvex::linter::rules::suspicious
