/*
 * Judges from an expression's outermost operator whether it can replace another without
 * parentheses, and adds them where it can't. `fits_in_place_of` accepts a primary expression
 * anywhere, weighs the site for a tight operator, a comparison or a `!`, and refuses the rest. Its
 * answer can go to `parenthesized_unless` as `bare`, so a refusal costs only a pair of
 * parentheses.
 */
#include "src/linter/rules/suspicious/rewrite_support.hpp"

#include <optional>

#include "orvex-parser/ast/nodes.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::suspicious {

namespace {

using cst::CstElement;
using cst::CstKind;

// Comparisons fall to the default too: R's grammar does not chain them, so `a == b == c` is a
// syntax error.
bool is_tight_binary_operator(CstKind op) noexcept {
  switch (op) {
  case CstKind::PLUS:
  case CstKind::MINUS:
  case CstKind::STAR:
  case CstKind::SLASH:
  case CstKind::USER_OP:
  case CstKind::PIPE:
  case CstKind::COLON:
  case CstKind::CARET:
  case CstKind::COLON2:
  case CstKind::COLON3:
  case CstKind::DOLLAR:
  case CstKind::AT:
    return true;
  default:
    return false;
  }
}

// A comparison or a `!` expression: what `matchers::replacement_needs_no_parens`
// vouches for.
bool is_comparison_or_negation(CstElement element) noexcept {
  if (const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(element.as_node())) {
    const std::optional<CstKind> op = binary->op_kind();
    return binary->parts() && op && matchers::is_comparison_operator(*op);
  }
  if (const std::optional<ast::UnaryExpr> unary = ast::UnaryExpr::cast(element.as_node())) {
    return unary->operand() && unary->op_kind() == CstKind::BANG;
  }
  return false;
}

} // namespace

bool binds_tighter_than_comparison(CstElement element) noexcept {
  if (matchers::is_primary_expression(element)) {
    return true;
  }
  if (const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(element.as_node())) {
    const std::optional<CstKind> op = binary->op_kind();
    return binary->parts() && op && is_tight_binary_operator(*op);
  }
  if (const std::optional<ast::UnaryExpr> unary = ast::UnaryExpr::cast(element.as_node())) {
    const std::optional<CstKind> op = unary->op_kind();
    // `!` is left out because `!x == y` reads as `!(x == y)`.
    return unary->operand() && (op == CstKind::MINUS || op == CstKind::PLUS);
  }
  return false;
}

bool fits_in_place_of(CstElement site, CstElement replacement, bool site_is_comparison) noexcept {
  if (matchers::is_primary_expression(replacement)) {
    return true;
  }
  const bool tight = binds_tighter_than_comparison(replacement);
  // In `x & (a + b) == TRUE`, `a + b` can replace the comparison: `+` still binds before `&`.
  if (tight && site_is_comparison) {
    return true;
  }
  // Being tight is not enough at other sites: `a + b` put for the call in `2 * ifelse(...)` would
  // read `(2 * a) + b`. `a | b` fails here whatever the site.
  return (tight || is_comparison_or_negation(replacement)) &&
         matchers::replacement_needs_no_parens(site);
}

std::string parenthesized_unless(bool bare, std::string_view text) {
  if (bare) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size() + 2);
  out += '(';
  out += text;
  out += ')';
  return out;
}

} // namespace orvex::linter::rules::suspicious
