// `assignment-in-condition`: an assignment standing as the condition of an
// `if` or a `while`.
#include "src/linter/rules/suspicious/assignment_in_condition.hpp"
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "orvex-parser/ast/nodes.hpp"
#include "src/linter/rules/suspicious/rewrite_support.hpp"

namespace orvex::linter::rules::suspicious {

namespace {

using cst::CstElement;
using cst::CstKind;
using cst::CstNode;

constexpr std::string_view kId = "assignment-in-condition";

constexpr std::string_view kDescription =
    R"(Flag an assignment (`<-`, `<<-`, `->`, `->>`, `:=`) used as the direct condition of an `if`/`while`.

Such an assignment is more likely meant than not, as in `if (n <- length(x))`: the value assigned is what the `if` tests. It is reported without a fix and without guessing at a typo; the assignment is better moved before the `if` or `while`, or put in parentheses to say it is meant.

The bare `=` form, `if (x = 5)`, is not R: R refuses an `=` assignment as a condition, and the file does not parse. Its syntax error offers the fix to `==`, which was almost always meant, with parentheses added around a side that `==` would otherwise bind differently; the fix is unsafe, as it guesses the intent of code that never ran.

A condition in extra parentheses, `if ((x <- f()))`, states the assignment on purpose and is not flagged; neither is an assignment nested inside a call in the condition.
)";

// The assignment is usually meant (`if (n <- length(x))` tests the length it
// keeps), so the finding only says what happens.
constexpr std::string_view kMessage =
    "assignment used as a condition: its assigned value is what is tested";
constexpr std::string_view kSuggestion =
    "Move the assignment before the condition, or wrap it in parentheses if it is intended.";
constexpr std::string_view kFixDescription = "Replace `=` with `==`";

// The first `ASSIGNMENT_EXPR` node strictly between the first `(` of
// `node` and its matching `)`, counting only direct children; null when
// the parentheses or the assignment are missing.
CstNode assignment_condition(CstNode node) noexcept {
  bool open = false;
  int depth = 0;
  CstNode found;
  for (const CstElement child : node.children()) {
    const CstKind kind = ast::element_kind(child);
    if (!open) {
      open = child.is_token() && kind == CstKind::LPAREN;
      depth = 1;
      continue;
    }
    if (child.is_token()) {
      if (kind == CstKind::LPAREN) {
        ++depth;
      } else if (kind == CstKind::RPAREN && --depth == 0) {
        return found;
      }
      continue;
    }
    if (!found && kind == CstKind::ASSIGNMENT_EXPR) {
      found = child.as_node();
    }
  }
  return {};
}

// The fix turning the `=` of `assignment` into `==`. `=` binds more
// loosely than anything, `==` more tightly than `&`, `|`, `!` and the
// assignments: `x = a & b` must become `x == (a & b)`, not `x == a & b`.
// A side that `==` would not take as it stands is put in parentheses, and
// all the text between the sides (comments included) is kept.
std::optional<Fix> equality_fix(CstNode assignment, std::string_view text) {
  cst::CstToken op;
  for (const CstElement child : assignment.children()) {
    if (ast::element_kind(child) == CstKind::ASSIGN_EQ) {
      op = child.as_token();
      break;
    }
  }
  if (!op) {
    return std::nullopt;
  }
  const ast::AssignmentExpr expr = *ast::AssignmentExpr::cast(assignment);
  const CstElement lhs = expr.side(false);
  const CstElement rhs = expr.side(true);
  const bool lhs_bare = binds_tighter_than_comparison(lhs);
  const bool rhs_bare = binds_tighter_than_comparison(rhs);
  if (!lhs || !rhs || (lhs_bare && rhs_bare)) {
    return Fix::unsafe_edit(op.span().start, op.span().end, "==", kFixDescription);
  }
  const cst::TextSpan whole = assignment.span();
  const auto slice = [text](std::uint32_t start, std::uint32_t end) {
    return text.substr(start, end - start);
  };
  std::string out(slice(whole.start, lhs.span().start));
  out += parenthesized_unless(lhs_bare, lhs.text());
  out += slice(lhs.span().end, op.span().start);
  out += "==";
  out += slice(op.span().end, rhs.span().start);
  out += parenthesized_unless(rhs_bare, rhs.text());
  out += slice(rhs.span().end, whole.end);
  return Fix::unsafe_edit(whole.start, whole.end, std::move(out), kFixDescription);
}

constexpr std::array kKinds{CstKind::IF_EXPR, CstKind::WHILE_EXPR};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"An assignment tested as a condition:", "if (n <- length(x)) print(n)\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Suspicious,
    .default_enabled = true,
    .kinds = kKinds,
    .reach = RuleReach::TopLevelExpression,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports an assignment that is the direct condition of `if` or `while`
/// (`if (x = 5)`; not `if ((x = 5))`, not one nested in a call). The bare
/// `=`, most often a mistyped `==`, gets a safe fix to `==`, with the sides
/// put in parentheses where `==` would bind them differently; the other
/// operators are reported without a fix.
class AssignmentInConditionRule final : public Rule {
public:
  AssignmentInConditionRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void AssignmentInConditionRule::check_node(cst::CstElement element, const RuleContext &,
                                           Diagnostics &out) const {
  const CstNode node = element.as_node();
  if (!node) {
    return;
  }
  const CstNode assignment = assignment_condition(node);
  if (!assignment) {
    return;
  }
  // An `=` here is a syntax error, whose finding carries the fix; the
  // rules never see such a tree from the linter, but other callers may.
  if (ast::AssignmentExpr::cast(assignment)->op_kind() == CstKind::ASSIGN_EQ) {
    return;
  }
  out.push_back(
      make_diagnostic(kId, assignment.span(), std::string(kMessage), kSuggestion, std::nullopt));
}

std::optional<Fix> equals_condition_fix(cst::CstNode root, cst::TextSpan op) {
  const CstElement element = root.covering_element(op);
  if (!element || !element.is_token() || element.span() != op ||
      ast::element_kind(element) != CstKind::ASSIGN_EQ) {
    return std::nullopt;
  }
  const cst::CstToken token = element.as_token();
  const CstNode assignment = token.parent();
  if (!assignment || ast::element_kind(assignment) != CstKind::ASSIGNMENT_EXPR) {
    return std::nullopt;
  }
  const CstNode statement = assignment.parent();
  const CstKind kind = statement ? ast::element_kind(statement) : CstKind::ERROR;
  if (kind != CstKind::IF_EXPR && kind != CstKind::WHILE_EXPR) {
    return std::nullopt;
  }
  // While the condition is still being typed (`while (i = 1` with no `)`)
  // there is no condition to find.
  const CstNode condition = assignment_condition(statement);
  if (!condition || condition.span() != assignment.span()) {
    return std::nullopt;
  }
  return equality_fix(assignment, root.text());
}

std::unique_ptr<Rule> make_assignment_in_condition_rule() {
  return std::make_unique<AssignmentInConditionRule>();
}

} // namespace orvex::linter::rules::suspicious
