// `roxygen-examples`: `@examples` code that does not parse.
#pragma once

#include <memory>
#include <string_view>

#include "src/linter/rule.hpp"
#include "src/linter/rules/roxygen/example_code.hpp"

namespace orvex::linter::rules::documentation {

/// Parses the code of every `@examples` section, and the condition and the
/// code of every `@examplesIf` section, and reports the first syntax error
/// of each at its place in the comment.
class RoxygenExamplesRule final : public Rule {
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

/// Parses `snippet` as R code, Rd wrappers such as `\dontrun{` blanked, and
/// appends one finding for its first syntax error, placed in the file;
/// `label` names the snippet in the message.
void check_roxygen_examples(const roxygen::ExampleSnippet &snippet, std::string_view label,
                            Diagnostics &out);

std::unique_ptr<Rule> make_roxygen_examples_rule();

} // namespace orvex::linter::rules::documentation
