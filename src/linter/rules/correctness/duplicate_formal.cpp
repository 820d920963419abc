#include "src/linter/rules/correctness/duplicate_formal.hpp"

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

} // namespace

std::string_view DuplicateFormalRule::id() const noexcept { return kId; }

std::string_view DuplicateFormalRule::description() const noexcept { return kDescription; }

std::vector<RuleExample> DuplicateFormalRule::examples() const {
  return {{"Two parameters named `x`:", "f <- function(x, x) x\n"}};
}

std::vector<cst::CstKind> DuplicateFormalRule::node_kinds() const {
  return {cst::CstKind::FUNCTION_EXPR};
}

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
