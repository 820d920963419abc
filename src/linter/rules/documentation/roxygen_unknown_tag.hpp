// `roxygen-unknown-tag`: a roxygen tag that roxygen2 does not understand.
#pragma once

#include <memory>
#include <string_view>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::documentation {

/// Reports a tag whose name, compared exactly, is none of the tags roxygen2
/// knows.
class RoxygenUnknownTagRule final : public Rule {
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

/// True when roxygen2 understands the tag `name` (no `@`, case-sensitive).
bool is_known_roxygen_tag(std::string_view name) noexcept;

std::unique_ptr<Rule> make_roxygen_unknown_tag_rule();

} // namespace orvex::linter::rules::documentation
