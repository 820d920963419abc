// `unnecessary-nesting`: an `if` whose whole body is another `if`.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "orvex-parser/ast/control_flow.hpp"
#include "orvex-parser/ast/elements.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::readability {

namespace {

using cst::CstKind;

constexpr std::string_view kId = "unnecessary-nesting";

constexpr std::string_view kDescription =
    R"(Flag an `if` whose entire body is a second `if`—the two could be a single `if` with the conditions joined by `&&`, dropping a needless level of nesting. It fires only when neither `if` has an `else` and the inner `if` is the sole statement of the outer one.

The fix joins the conditions with `&&`, parenthesising each condition that is not a primary expression so the grouping stays the same, and keeps the inner body as written. It is unsafe (collapsing the two dedents the body, so a reformat may follow, and `&&` accepts an `NA` on its left that `if` refuses) and withheld when it would drop a comment.
)";

// Passed over inside braces, besides the trivia: the braces and `;`.
bool is_block_filler(cst::CstElement element) noexcept {
  if (cst::is_trivia(element)) {
    return true;
  }
  if (!element.is_token()) {
    return false;
  }
  switch (ast::element_kind(element)) {
  case CstKind::SEMICOLON:
  case CstKind::LBRACE:
  case CstKind::RBRACE:
    return true;
  default:
    return false;
  }
}

// The one element of `elements` that `skip` does not pass over; null when
// there is none or more than one.
template <typename Elements, typename Skip>
cst::CstElement sole_element(const Elements &elements, Skip skip) noexcept {
  cst::CstElement sole;
  for (const cst::CstElement element : elements) {
    if (skip(element)) {
      continue;
    }
    if (sole) {
      return {};
    }
    sole = element;
  }
  return sole;
}

template <typename Elements> cst::CstElement sole_element(const std::optional<Elements> &elements) {
  return elements ? sole_element(*elements, [](cst::CstElement e) { return cst::is_trivia(e); })
                  : cst::CstElement();
}

// The `if` that is the whole then-branch of `outer`: the branch itself, or
// the one statement of a braced branch. Null for anything else.
std::optional<ast::IfExpr> nested_if(const ast::IfExpr &outer) noexcept {
  const cst::CstNode branch = sole_element(outer.then_elements()).as_node();
  if (!branch) {
    return std::nullopt;
  }
  switch (ast::element_kind(branch)) {
  case CstKind::IF_EXPR:
    return ast::IfExpr::cast(branch);
  case CstKind::BLOCK_EXPR:
    return ast::IfExpr::cast(sole_element(ast::all_children(branch), is_block_filler).as_node());
  default:
    return std::nullopt;
  }
}

// A condition as an operand of `&&`: in parentheses unless it is primary.
std::string operand_of_and(cst::CstElement condition) {
  std::string text = matchers::element_text(condition);
  if (matchers::is_primary_expression(condition)) {
    return text;
  }
  return "(" + std::move(text) + ")";
}

// A condition or body the rewrite can move: present and not an `ERROR`
// node standing for something the parser could not read.
bool is_part(cst::CstElement element) noexcept {
  return element && ast::element_kind(element) != CstKind::ERROR && element.span().length() > 0;
}

constexpr std::array kKinds{CstKind::IF_EXPR};
constexpr auto kExamples =
    std::to_array<RuleExample>({{"An `if` whose only body is another `if` can be a single `if`:",
                                 "if (a) {\n  if (b) {\n    do_thing()\n  }\n}\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Readability,
    .default_enabled = true,
    .kinds = kKinds,
    .fixes = kUnsafeFixes,
    .reach = RuleReach::TopLevelExpression,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports the inner `if` when an `if` without `else` has as its only
/// statement (braced or not) a second `if` without `else`. The unsafe fix
/// joins the two conditions with `&&`, parenthesising those that are not
/// primary expressions, and keeps the inner body; it is withheld when a
/// comment outside the conditions and the body would be lost.
class UnnecessaryNestingRule final : public Rule {
public:
  UnnecessaryNestingRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void UnnecessaryNestingRule::check_node(cst::CstElement element, const RuleContext & /*context*/,
                                        Diagnostics &out) const {
  const std::optional<ast::IfExpr> outer = ast::IfExpr::cast(element.as_node());
  if (!outer || outer->else_token()) {
    return;
  }
  const std::optional<ast::IfExpr> inner = nested_if(*outer);
  if (!inner || inner->else_token()) {
    return;
  }
  const cst::CstElement first = sole_element(outer->condition_elements());
  const cst::CstElement second = sole_element(inner->condition_elements());
  const cst::CstElement body = sole_element(inner->then_elements());
  if (!is_part(first) || !is_part(second) || !is_part(body)) {
    return;
  }
  const cst::CstToken inner_keyword = inner->if_token();
  const cst::TextSpan range = inner_keyword ? inner_keyword.span() : inner->span();

  std::optional<Fix> fix;
  std::string replacement = "if (";
  replacement += operand_of_and(first);
  replacement += " && ";
  replacement += operand_of_and(second);
  replacement += ") ";
  replacement += body.text();
  const cst::TextSpan whole = outer->span();
  fix = Fix::unsafe_edit(whole.start, whole.end, std::move(replacement),
                         "Combine the nested `if` conditions with `&&`");
  out.push_back(make_diagnostic(kId, range, "this `if` is nested in another `if` with no `else`",
                                "Combine the two conditions with `&&` to drop a level of nesting.",
                                std::move(fix)));
}

std::unique_ptr<Rule> make_unnecessary_nesting_rule() {
  return std::make_unique<UnnecessaryNestingRule>();
}

} // namespace orvex::linter::rules::readability
