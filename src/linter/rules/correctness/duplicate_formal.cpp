// `duplicate-formal`: a function that declares one parameter name twice.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "orvex-parser/ast/nodes.hpp"

namespace orvex::linter::rules::correctness {

namespace {

constexpr std::string_view kId = "duplicate-formal";

constexpr std::string_view kDescription =
    R"(Flag a function defined with two parameters of the same name.

R raises a runtime error (`repeated formal argument`) when it reads such a definition; the rule catches it statically. The first parameter of a name is kept, and every later one of that name is reported.
)";

constexpr std::array kKinds{cst::CstKind::FUNCTION_EXPR};
constexpr auto kExamples =
    std::to_array<RuleExample>({{"Two parameters named `x`:", "f <- function(x, x) x\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Correctness,
    .default_enabled = true,
    .severity = Severity::Error,
    .kinds = kKinds,
    .reach = RuleReach::TopLevelExpression,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports every parameter of a function definition whose name an earlier
/// parameter of the same definition already has (names compared as
/// written), on its name. R refuses such a definition, so the severity is
/// Error. No fix.
class DuplicateFormalRule final : public Rule {
public:
  DuplicateFormalRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void DuplicateFormalRule::check_node(cst::CstElement element, const RuleContext & /*context*/,
                                     Diagnostics &out) const {
  const std::optional<ast::FunctionExpr> function = ast::FunctionExpr::cast(element.as_node());
  if (!function) {
    return;
  }
  std::unordered_set<std::string_view> seen;
  for (const ast::ParamName param : function->param_names()) {
    if (seen.insert(param.name).second || !param.name_token) {
      continue;
    }
    out.push_back(make_diagnostic(kId, param.name_token.span(),
                                  "parameter `" + std::string(param.name) +
                                      "` is declared more than once in this function",
                                  "Rename one of the parameters."));
  }
}

std::unique_ptr<Rule> make_duplicate_formal_rule() {
  return std::make_unique<DuplicateFormalRule>();
}

} // namespace orvex::linter::rules::correctness
