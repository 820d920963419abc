// `roxygen-param`: `@param` entries that do not match the documented
// function.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orvex-parser/ast/roxygen.hpp"
#include "src/linter/rule.hpp"

namespace orvex::linter::rules::documentation {

/// Reports, for a roxygen block: a formal of the documented function that
/// no `@param` of its topic documents, a `@param` name that is no formal of
/// any function of the topic, a name documented twice in the block, and a
/// `@param` without a name or without a description. Blocks that inherit
/// documentation or merge into a topic owned elsewhere are exempt from the
/// two coverage checks.
class RoxygenParamRule final : public Rule {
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

/// From the start of the tag's `@` to the end of its argument, or to the end
/// of the tag when it has none; none without an `@`.
std::optional<cst::TextSpan> param_tag_name_range(const ast::RoxygenTag &tag);

std::unique_ptr<Rule> make_roxygen_param_rule();

} // namespace orvex::linter::rules::documentation
