#include "src/linter/rules/correctness/duplicated_arguments.hpp"

#include <optional>
#include <string>
#include <unordered_set>

#include <fmt/format.h>

#include "orvex-parser/ast/nodes.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::correctness {

namespace {

constexpr std::string_view kId = "duplicated-arguments";

constexpr std::string_view kDescription =
    R"(Flag a call that supplies the same argument name more than once (`f(a = 1, a = 2)`).

It is the call-side sibling of `duplicate-formal`. Supplying a formal twice is an error when R matches the arguments of a closure, but not for every function: `list()`, `data.frame()` and other functions taking `...` accept the repetition and keep both values, which is rarely what was meant. Since the call does not always fail at run time, the finding is a warning, and there is no autofix: which of the two values should stay is for the author to decide.

Names are compared exactly, after removing the quotes of a quoted name (`"a" = 2` repeats `a`); positional arguments have no name and are never counted. Calls of `c()` are skipped, where repeated names label elements.
)";

} // namespace

std::string_view DuplicatedArgumentsRule::id() const noexcept { return kId; }

std::string_view DuplicatedArgumentsRule::description() const noexcept { return kDescription; }

std::vector<RuleExample> DuplicatedArgumentsRule::examples() const {
  return {{"The argument `a` is supplied twice:", "list(a = 1, a = 2)\n"}};
}

std::vector<cst::CstKind> DuplicatedArgumentsRule::node_kinds() const {
  return {cst::CstKind::CALL_EXPR};
}

void DuplicatedArgumentsRule::check_node(cst::CstElement element, const RuleContext & /*context*/,
                                         Diagnostics &out) const {
  const std::optional<ast::CallExpr> call = ast::CallExpr::cast(element.as_node());
  if (!call || call->callee_name() == std::optional<std::string_view>("c")) {
    return;
  }
  std::unordered_set<std::string_view> seen;
  for (const matchers::CallArgument &argument : matchers::collect_call_arguments(call->node())) {
    if (!argument.name || !argument.name_token) {
      continue;
    }
    if (!seen.insert(*argument.name).second) {
      out.push_back(make_diagnostic(
          kId, argument.name_token.span(),
          fmt::format("argument `{}` is supplied more than once in this call", *argument.name),
          "Remove or rename the duplicate argument.", std::nullopt));
    }
  }
}

std::unique_ptr<Rule> make_duplicated_arguments_rule() {
  return std::make_unique<DuplicatedArgumentsRule>();
}

} // namespace orvex::linter::rules::correctness
