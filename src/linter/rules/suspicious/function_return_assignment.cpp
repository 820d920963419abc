// `function-return-assignment`: an assignment passed straight to
// `return()`.
#include "src/linter/rule.hpp"

#include <array>
#include <string>

#include "orvex-parser/ast/nodes.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::suspicious {

namespace {

constexpr std::string_view kId = "function-return-assignment";

constexpr std::string_view kDescription =
    R"(Flag an assignment passed directly to base `return()`.

`return(x <- value)` returns the value, but the binding of `x` is made as a side effect just before the function exits, where nothing is likely to read it. Either the assignment was meant to happen earlier, and belongs on its own line before `return()`, or only the value matters, and it can be returned directly.

No fix is offered, because which of the two the author wanted cannot be inferred. A parenthesised assignment, `return((x <- 1))`, and a `return` defined in the file are left alone.
)";

constexpr std::array kKinds{cst::CstKind::CALL_EXPR};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"Assigning while returning a value:", "f <- function() return(result <- compute())\n"}});

// The verdict depends on what `return` resolves to as well as on the syntax of the call, hence a
// reach that takes in names.
constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Suspicious,
    .default_enabled = true,
    .kinds = kKinds,
    .reach = RuleReach::TopLevelExpressionAndNames,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports the assignment that is the sole unnamed argument of a call of
/// base R's `return` (`return(x <- f())`). A parenthesised assignment, a
/// second or a named argument, and a `return` the file defines are left
/// alone. No fix.
class FunctionReturnAssignmentRule final : public Rule {
public:
  FunctionReturnAssignmentRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

// Narrows in three steps, each leaving early: the call is named `return`, that name resolves to
// the default package, and its one unnamed argument is itself an assignment.
void FunctionReturnAssignmentRule::check_node(cst::CstElement element, const RuleContext &context,
                                              Diagnostics &out) const {
  const cst::CstNode call = matchers::match_named_call(element.as_node(), "return");
  // The match is tested first, so the name lookup gets a real call node and is made just for calls
  // already known to be named `return`.
  if (!call ||
      !linter::node_resolves_to_default_package(context.semantic(), context.provider(), call)) {
    return;
  }
  const cst::CstElement value = matchers::sole_positional_argument(call);
  // The argument may be a lone token, as in `return(x)`, so the node test comes first. The kind is
  // taken from the argument itself without looking inside it: `return((x <- 1))` has a parenthesis
  // there and `return(f(x <- 1))` a call, and both pass unreported. The operator is not examined,
  // so `x <<- 1` and `1 -> x` count like `x <- 1`.
  if (!value.is_node() || ast::element_kind(value) != cst::CstKind::ASSIGNMENT_EXPR) {
    return;
  }
  // The finding covers the argument alone: for the example above that is `result <- compute()`,
  // without the `return(` around it.
  out.push_back(make_diagnostic(kId, value.span(), "assignment inside `return()` has a side effect",
                                "Move the assignment before `return()` or return the value "
                                "directly."));
}

std::unique_ptr<Rule> make_function_return_assignment_rule() {
  return std::make_unique<FunctionReturnAssignmentRule>();
}

} // namespace orvex::linter::rules::suspicious
