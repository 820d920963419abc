// `roxygen2-compat`: roxygen syntax that the roxygen2 version the project
// targets reads differently.
#pragma once

#include <memory>
#include <string_view>

#include "orvex-parser/ast/roxygen.hpp"
#include "src/linter/rule.hpp"

namespace orvex::linter::rules::documentation {

/// Below roxygen2 8.0.0, reports the syntax only 8.0.0 understands:
/// `@R6method`, `@prop`, render-time Rd code spans, `@inheritParams`
/// argument filters and backtick-quoted names with spaces. From 8.0.0 on,
/// reports a single-line tag whose value runs over several lines. Silent
/// when the project declares no roxygen2 version.
class Roxygen2CompatRule final : public Rule {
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

/// From the start of the tag's `@` to the end of its name; the whole tag
/// without either.
cst::TextSpan tag_name_range(const ast::RoxygenTag &tag);

std::unique_ptr<Rule> make_roxygen2_compat_rule();

} // namespace orvex::linter::rules::documentation
