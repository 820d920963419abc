// `any-duplicated`: `any(duplicated(x))` instead of `anyDuplicated(x) > 0`.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::performance {

namespace {

// Recognises one nested call shape, `any()` around `duplicated()`, and proposes a single call with
// a comparison in its place. The check narrows step by step: first the shape of both calls, then
// where their names resolve, and last whether a rewrite can be offered. Failing either of the
// first two ends the check without a finding, while failing the last only leaves the finding
// without a fix.
constexpr std::string_view kId = "any-duplicated";

constexpr std::string_view kDescription =
    R"(Flag `any(duplicated(x))`, which is the purpose-built `anyDuplicated(x) > 0`—faster (it short-circuits and builds no intermediate logical vector) and clearer.

The rule fires only on the clean shape, each call with a single positional argument (`any(duplicated(x), na.rm = TRUE)` and `any(duplicated(x, fromLast = TRUE))` are left alone), and only when both `any` and `duplicated` resolve to base R.

The fix rewrites the call to `anyDuplicated(x) > 0` and is unsafe: a class may have a `duplicated()` method and no `anyDuplicated()` one (or the two may disagree), and the error for a value neither accepts names the other function. Because the replacement is a comparison, the fix is withheld in a context that binds tighter than a comparison (an arithmetic operand, a function body), where the bare rewrite would need parentheses; it is withheld too when it would drop a comment, and when the file defines its own `anyDuplicated`.
)";

constexpr std::array kKinds{cst::CstKind::CALL_EXPR};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"Testing for any duplicate value:", "if (any(duplicated(x))) stop()\n"}});

// `.fixes` has to agree with the kind of fix that `check_node` builds, which is
// `Fix::unsafe_edit`. The outcome depends on more than the call itself: its surroundings and the
// file's own names decide whether a fix is attached.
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

/// Reports `any(duplicated(x))` when both calls are base R's and each takes
/// exactly one positional argument, with an unsafe fix to
/// `anyDuplicated(x) > 0`. The fix is withheld when it would drop a comment,
/// when the comparison would need parentheses where the call stands, and
/// when the file binds a name `anyDuplicated` of its own.
class AnyDuplicatedRule final : public Rule {
public:
  AnyDuplicatedRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void AnyDuplicatedRule::check_node(cst::CstElement element, const RuleContext &context,
                                   Diagnostics &out) const {
  const cst::CstNode any_call = matchers::match_named_call(element.as_node(), "any");
  if (!any_call) {
    return;
  }
  // The argument of `any` must itself be the call, so `any(x)` stops here even if `x` was assigned
  // from `duplicated()` earlier.
  const cst::CstNode duplicated_call = matchers::match_named_call(
      matchers::sole_positional_argument(any_call).as_node(), "duplicated");
  if (!duplicated_call) {
    return;
  }
  const cst::CstElement object = matchers::sole_positional_argument(duplicated_call);
  if (!object) {
    return;
  }
  const semantic::SemanticModel &model = context.semantic();
  const semantic::PackageProvider &provider = context.provider();
  // Both names must be base R's: if the file redefines either one, the equivalence no longer holds
  // and nothing is reported.
  if (!linter::node_resolves_to_default_package(model, provider, any_call) ||
      !linter::node_resolves_to_default_package(model, provider, duplicated_call)) {
    return;
  }

  const cst::TextSpan range = any_call.span();
  std::optional<Fix> fix;
  // The replacement ends in a comparison, so its place matters: `2 * any(duplicated(x))` would
  // become `2 * anyDuplicated(x) > 0`, which R reads as `(2 * anyDuplicated(x)) > 0`.
  // `anyDuplicated` is looked up by name because the source holds no such call to resolve.
  if (matchers::replacement_needs_no_parens(any_call) &&
      linter::resolves_to_default_package(model, provider, "anyDuplicated")) {
    // `anyDuplicated` gives the index of the first duplicate, or 0 if there is none, hence the `>
    // 0`: `c(3, 5, 3)` gives 3 and so TRUE, `c(1, 2)` gives 0 and so FALSE. The argument keeps its
    // source text, so `any(duplicated(df$id))` turns into `anyDuplicated(df$id) > 0`.
    std::string replacement = "anyDuplicated(";
    replacement += matchers::element_text(object);
    replacement += ") > 0";
    fix = Fix::unsafe_edit(range.start, range.end, std::move(replacement),
                           "Replace `any(duplicated(x))` with `anyDuplicated(x) > 0`");
  }
  // Reached with or without a fix; an empty `fix` still yields the finding, with the advice as
  // text.
  out.push_back(make_diagnostic(
      kId, range, "`any(duplicated(x))` is the faster, clearer `anyDuplicated(x) > 0`",
      "Use `anyDuplicated(x) > 0`.", std::move(fix)));
}

std::unique_ptr<Rule> make_any_duplicated_rule() { return std::make_unique<AnyDuplicatedRule>(); }

} // namespace orvex::linter::rules::performance
