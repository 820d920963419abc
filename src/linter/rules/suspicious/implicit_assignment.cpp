// `implicit-assignment`: an assignment hidden in a call or subscript
// argument.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <string>

#include "orvex-parser/ast/nodes.hpp"

namespace orvex::linter::rules::suspicious {

namespace {

constexpr std::string_view kId = "implicit-assignment";

constexpr std::string_view kDescription =
    R"(Flag an assignment (`<-`, `=`, `<<-`, `->`, `->>`) nested inside a call or subscript argument, e.g. `mean(x <- 1:10)`.

The binding happens as a side effect of evaluating the argument, which is easy to miss when reading the call; and since R evaluates arguments lazily, it may happen later than it seems, or not at all. The assignment belongs on its own line, before the call.

An assignment used as the condition of `if` or `while` is left to `assignment-in-condition`. The `:=` operator, which data.table and rlang read inside their calls, is left alone, and a named argument such as `f(a = 1)` is no assignment.
)";

constexpr std::array kKinds{cst::CstKind::ASSIGNMENT_EXPR};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"An assignment hidden inside a call argument:", "mean(x <- 1:10)\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Suspicious,
    .default_enabled = false,
    .kinds = kKinds,
    .reach = RuleReach::TopLevelExpression,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports an assignment that is the whole value of a call or subscript
/// argument (`mean(x <- 1:10)`, `x[i <- 2]`). A named argument `f(a = 1)`
/// is no assignment, and `:=` (data.table, rlang) is left alone. No fix.
class ImplicitAssignmentRule final : public Rule {
public:
  ImplicitAssignmentRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void ImplicitAssignmentRule::check_node(cst::CstElement element, const RuleContext &,
                                        Diagnostics &out) const {
  const std::optional<ast::AssignmentExpr> assignment =
      ast::AssignmentExpr::cast(element.as_node());
  if (!assignment) {
    return;
  }
  // The assignment must be the whole value of an argument: a named
  // argument `f(a = 1)` is an `ARG` holding a name, `=` and a value, with
  // no assignment node.
  const cst::CstNode parent = assignment->node().parent();
  if (!parent || ast::element_kind(parent) != cst::CstKind::ARG ||
      assignment->op_kind() == cst::CstKind::WALRUS) {
    return;
  }
  out.push_back(make_diagnostic(kId, assignment->node().span(),
                                "assignment nested in a call argument; assign on its own line",
                                "Move the assignment to its own statement."));
}

std::unique_ptr<Rule> make_implicit_assignment_rule() {
  return std::make_unique<ImplicitAssignmentRule>();
}

} // namespace orvex::linter::rules::suspicious
