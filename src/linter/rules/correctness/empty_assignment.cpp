// `empty-assignment`: `x <- {}`, a roundabout `x <- NULL`.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>

#include "orvex-parser/ast/nodes.hpp"

namespace orvex::linter::rules::correctness {

namespace {

using cst::CstElement;
using cst::CstKind;

constexpr std::string_view kId = "empty-assignment";

constexpr std::string_view kDescription =
    R"(Flag an assignment whose value is an empty block (`x <- {}`).

An empty block evaluates to `NULL`, so this is a roundabout `x <- NULL`, usually a leftover from deleting the block's body. A block that holds only comments or `;` counts as empty. An empty function body (`function() {}`) or `if` branch is not an assignment's value and is not flagged.
)";

// The children an empty block may have: its braces, comments, `;` and white
// space.
bool is_empty_block_part(CstElement child) noexcept {
  switch (ast::element_kind(child)) {
  case CstKind::LBRACE:
  case CstKind::RBRACE:
  case CstKind::COMMENT:
  case CstKind::SEMICOLON:
  case CstKind::WHITESPACE:
  case CstKind::NEWLINE:
    return true;
  default:
    return false;
  }
}

constexpr std::array kKinds{CstKind::ASSIGNMENT_EXPR};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"Assigning an empty block is the same as assigning `NULL`:", "x <- {}\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Correctness,
    .default_enabled = true,
    .kinds = kKinds,
    .reach = RuleReach::TopLevelExpression,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports the value of an assignment (any operator, either direction) that
/// is a braced block holding nothing but comments, `;` and white space. An
/// empty function body or `if` branch is not an assignment's value and is
/// not reported. No fix.
class EmptyAssignmentRule final : public Rule {
public:
  EmptyAssignmentRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void EmptyAssignmentRule::check_node(cst::CstElement element, const RuleContext & /*context*/,
                                     Diagnostics &out) const {
  const std::optional<ast::AssignmentExpr> assignment =
      ast::AssignmentExpr::cast(element.as_node());
  if (!assignment) {
    return;
  }
  const CstElement value = assignment->side(true);
  if (!value.is_node() || ast::element_kind(value) != CstKind::BLOCK_EXPR) {
    return;
  }
  for (const CstElement child : value.as_node().children()) {
    if (!is_empty_block_part(child)) {
      return;
    }
  }
  out.push_back(make_diagnostic(kId, value.span(),
                                "assigning an empty block `{}` is the same as assigning `NULL`",
                                "Assign `NULL` or a meaningful value instead."));
}

std::unique_ptr<Rule> make_empty_assignment_rule() {
  return std::make_unique<EmptyAssignmentRule>();
}

} // namespace orvex::linter::rules::correctness
