// `redundant-equals`: a comparison with `TRUE` or `FALSE` by `==`.
#include "src/linter/rule.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "orvex-parser/ast/nodes.hpp"
#include "src/linter/rules/matchers/matchers.hpp"
#include "src/linter/rules/suspicious/rewrite_support.hpp"

namespace orvex::linter::rules::suspicious {

namespace {

using cst::CstElement;
using cst::CstKind;

constexpr std::string_view kId = "redundant-equals";

constexpr std::string_view kDescription =
    R"(Flag comparison to a logical literal: `x == TRUE` can usually be written as `x`, and `x == FALSE` as `!x`.

Only an operand known to be logical is flagged: a comparison, a negation, `&`, `|`, `&&`, `||` or `%in%`, a call of a base predicate (`is.*()`, `any()`, `all()`, `identical()`, `isTRUE()`, `grepl()`, ...), a logical literal, or a parameter whose default is `TRUE` or `FALSE`. For anything else the comparison may be meant: `==` coerces an operand that is not logical (`"TRUE" == TRUE` and `1 == TRUE` are `TRUE`, `2 == TRUE` is `FALSE`), while the direct form uses the value as it is, so the two differ for numbers and strings.

The fix is unsafe all the same: a parameter's value need not be its default, and a method may give a classed operand other values. Only `TRUE` and `FALSE` themselves count as literals; `T` and `F` can be rebound.

The `!` form is offered only for an operand that takes a leading `!` without parentheses: `a + b == FALSE` is reported without a fix, since `!a + b` reads `!(a + b)`. The fix is withheld when a comment stands outside the operand it keeps.
)";

constexpr std::string_view kMessage = "comparison with a logical literal is redundant";
constexpr std::string_view kSuggestion = "Use the expression directly, or negate it.";

constexpr std::array kKinds{CstKind::BINARY_EXPR};
constexpr auto kExamples =
    std::to_array<RuleExample>({{"Comparing to `TRUE`:", "if (is.null(x) == TRUE) go()\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Suspicious,
    .default_enabled = true,
    .kinds = kKinds,
    .fixes = kUnsafeFixes,
    .reach = RuleReach::TopLevelExpression,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports `x == TRUE`, `x == FALSE` and their mirrored forms, with an
/// unsafe fix to `x` or `!x`. The `!` form is offered only for an operand
/// that takes it without parentheses; the fix is withheld when it would drop
/// a comment, and parenthesised where the rewrite would bind differently.
class RedundantEqualsRule final : public Rule {
public:
  RedundantEqualsRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

// Base functions whose value is logical whatever their arguments, beside
// the `is.*()` family.
constexpr auto kPredicates = std::to_array<std::string_view>(
    {"all", "any", "dir.exists", "endsWith", "exists", "file.exists", "grepl", "identical",
     "inherits", "interactive", "isFALSE", "isTRUE", "missing", "nzchar", "startsWith", "xor"});

// True when `name` is a parameter of the function around `token` whose
// default is `TRUE` or `FALSE`; the innermost function naming it decides.
bool is_logical_parameter(cst::CstToken token) {
  const std::string_view name = token.text();
  for (cst::CstNode node = token.parent(); node; node = node.parent()) {
    const std::optional<ast::FunctionExpr> function = ast::FunctionExpr::cast(node);
    if (!function) {
      continue;
    }
    for (const ast::Param &param : function->params()) {
      if (param.name == name) {
        return param.default_value && (matchers::is_true_constant(param.default_value) ||
                                       matchers::is_false_constant(param.default_value));
      }
    }
  }
  return false;
}

// True when `element` is known to hold logical values, so that comparing it
// with `TRUE` or `FALSE` says nothing the value does not.
bool known_logical(CstElement element) {
  if (!element) {
    return false;
  }
  if (matchers::is_true_constant(element) || matchers::is_false_constant(element) ||
      matchers::is_logical_by_construction(element)) {
    return true;
  }
  if (element.is_token()) {
    return ast::element_kind(element) == CstKind::IDENT && is_logical_parameter(element.as_token());
  }
  switch (ast::element_kind(element)) {
  case CstKind::PAREN_EXPR:
    return known_logical(ast::ParenExpr::cast(element.as_node())->inner());
  case CstKind::BINARY_EXPR: {
    const std::optional<ast::BinaryParts> parts = ast::BinaryExpr::cast(element.as_node())->parts();
    const CstKind op = parts ? ast::element_kind(parts->op) : CstKind::ERROR;
    return op == CstKind::AND || op == CstKind::OR ||
           (op == CstKind::USER_OP && parts->op.text() == "%in%");
  }
  case CstKind::CALL_EXPR: {
    const std::optional<std::string_view> name =
        ast::CallExpr::cast(element.as_node())->callee_name();
    return name &&
           (name->starts_with("is.") || std::ranges::find(kPredicates, *name) != kPredicates.end());
  }
  default:
    return false;
  }
}

} // namespace

void RedundantEqualsRule::check_node(cst::CstElement element, const RuleContext &,
                                     Diagnostics &out) const {
  const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(element.as_node());
  if (!binary) {
    return;
  }
  const std::optional<ast::BinaryParts> parts = binary->parts();
  if (!parts || ast::element_kind(parts->op) != CstKind::EQUAL2) {
    return;
  }
  // The literal on the right is looked at first: `TRUE == FALSE` keeps
  // `TRUE` and compares with `FALSE`.
  CstElement kept;
  bool with_true = false;
  if (matchers::is_true_constant(parts->rhs) || matchers::is_false_constant(parts->rhs)) {
    kept = parts->lhs;
    with_true = matchers::is_true_constant(parts->rhs);
  } else if (matchers::is_true_constant(parts->lhs) || matchers::is_false_constant(parts->lhs)) {
    kept = parts->rhs;
    with_true = matchers::is_true_constant(parts->lhs);
  } else {
    return;
  }
  if (!known_logical(kept)) {
    return;
  }
  const CstElement site = binary->node();
  const cst::TextSpan range = site.span();
  std::optional<Fix> fix;
  if (with_true) {
    const bool bare = fits_in_place_of(site, kept, true);
    fix = Fix::unsafe_edit(range.start, range.end, parenthesized_unless(bare, kept.text()),
                           "Drop redundant `== TRUE`");
  } else if (matchers::is_primary_expression(kept)) {
    // `!x` binds more loosely than the comparison it replaces: it fits
    // under `|`, `&`, `!`, an assignment or in an argument, and needs
    // parentheses of its own under `+`, `*`, `$` and the like.
    std::string negated = "!" + std::string(kept.text());
    fix =
        Fix::unsafe_edit(range.start, range.end,
                         parenthesized_unless(matchers::replacement_needs_no_parens(site), negated),
                         "Replace `== FALSE` with `!`");
  }
  out.push_back(make_diagnostic(kId, range, std::string(kMessage), kSuggestion, std::move(fix)));
}

std::unique_ptr<Rule> make_redundant_equals_rule() {
  return std::make_unique<RedundantEqualsRule>();
}

} // namespace orvex::linter::rules::suspicious
