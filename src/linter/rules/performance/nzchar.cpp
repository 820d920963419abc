// `nzchar`: comparisons of `nchar(x)` with zero, which are `nzchar(x)` or `!nzchar(x)`.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"
#include "src/linter/rules/performance/argument_support.hpp"

namespace orvex::linter::rules::performance {

namespace {

using cst::CstKind;

constexpr std::string_view kId = "nzchar";

constexpr std::string_view kDescription =
    R"(Flag comparisons of `nchar(x)` against zero—`nchar(x) > 0`, `nchar(x) >= 1`, `nchar(x) != 0`, and their mirrored and negated spellings—which are the purpose-built `nzchar(x)` (or `!nzchar(x)` for the empty test): faster, and it states the intent directly.

The rule fires only on the clean single-argument shape, `nchar(x)` compared with the literal `0` or `1`, and only when `nchar` resolves to base R; a local redefinition is left alone. The fix is unsafe: on `NA_character_` input `nzchar` yields `TRUE` where the `nchar` comparison yields `NA` (exact equivalence would need `nzchar(x, keepNA = TRUE)`).
)";

constexpr std::array kKinds{CstKind::BINARY_EXPR};
constexpr auto kExamples =
    std::to_array<RuleExample>({{"Testing for non-empty strings:", "keep <- x[nchar(x) > 0]\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Performance,
    .default_enabled = true,
    .kinds = kKinds,
    .fixes = kUnsafeFixes,
    .reach = RuleReach::TopLevelExpressionAndNames,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports a comparison of a single-argument base `nchar(x)` call with `0`
/// or `1` that tests for empty or non-empty strings (either side, every
/// operator spelling that means the test). The unsafe fix writes `nzchar(x)`
/// or `!nzchar(x)`; it is withheld when the comparison holds a comment
/// outside `x` and, for the `!` form, where a `!` would need parentheses.
class NzcharRule final : public Rule {
public:
  NzcharRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void NzcharRule::check_node(cst::CstElement element, const RuleContext &context,
                            Diagnostics &out) const {
  const std::optional<ast::BinaryExpr> comparison = ast::BinaryExpr::cast(element.as_node());
  if (!comparison) {
    return;
  }
  const std::optional<ast::BinaryParts> parts = comparison->parts();
  if (!parts || !parts->lhs) {
    return;
  }
  const CstKind op = ast::element_kind(parts->op);
  cst::CstElement counted = parts->lhs;
  std::optional<matchers::CountTestSense> sense = matchers::count_test_sense(op, parts->rhs, true);
  if (!sense) {
    counted = parts->rhs;
    sense = matchers::count_test_sense(op, parts->lhs, false);
  }
  if (!sense) {
    return;
  }
  const cst::CstNode nchar_call = matchers::match_named_call(counted.as_node(), "nchar");
  const cst::CstElement x = matchers::sole_positional_argument(nchar_call);
  if (!x || !linter::node_resolves_to_default_package(context.semantic(), context.provider(),
                                                      nchar_call)) {
    return;
  }
  const bool empty_test = *sense == matchers::CountTestSense::IsZero;
  const cst::TextSpan range = comparison->span();
  std::optional<Fix> fix;
  // `nzchar(x)` is a call and fits wherever the comparison stood;
  // `!nzchar(x)` is a `!` expression, written only where one fits without
  // parentheses (not as an operand of `-`, `$` or a subset, nor as a bare
  // function body). `nchar(x, )` fails in R, which the rewrite would hide.
  if (!has_empty_argument(nchar_call) &&
      (!empty_test || matchers::replacement_needs_no_parens(comparison->node()))) {
    const std::string_view prefix = empty_test ? "!" : "";
    std::string replacement(prefix);
    replacement += "nzchar(";
    replacement += matchers::element_text(x);
    replacement += ')';
    std::string description = "Replace the `nchar()` comparison with `";
    description += prefix;
    description += "nzchar(...)`";
    fix = Fix::unsafe_edit(range.start, range.end, std::move(replacement), description);
  }
  out.push_back(
      make_diagnostic(kId, range, "comparing `nchar()` to zero is the faster, clearer `nzchar()`",
                      "Use `nzchar(x)` for non-empty, `!nzchar(x)` for empty.", std::move(fix)));
}

std::unique_ptr<Rule> make_nzchar_rule() { return std::make_unique<NzcharRule>(); }

} // namespace orvex::linter::rules::performance
