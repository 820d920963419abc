// `any-is-na`: `any(is.na(x))`, which base R spells `anyNA(x)`.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"
#include "src/linter/rules/performance/argument_support.hpp"

namespace orvex::linter::rules::performance {

namespace {

constexpr std::string_view kId = "any-is-na";

constexpr std::string_view kDescription =
    R"(Flag `any(is.na(x))`, which is the purpose-built `anyNA(x)`—faster (it short-circuits and builds no intermediate logical vector) and clearer.

The rule fires only on the clean single-argument shape, `any(is.na(x))` with no other argument to either call, and only when both `any` and `is.na` resolve to base R; a local redefinition of either is left alone.
)";

constexpr std::array kKinds{cst::CstKind::CALL_EXPR};
constexpr auto kExamples =
    std::to_array<RuleExample>({{"Testing for any missing value:", "if (any(is.na(x))) stop()\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Performance,
    .default_enabled = true,
    .kinds = kKinds,
    .fixes = kSafeFixes,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports `any(is.na(x))` when both calls resolve to base R and each has
/// exactly one unnamed argument, with a safe fix to `anyNA(x)`. The fix is
/// withheld when the call holds a comment outside `x`.
class AnyIsNaRule final : public Rule {
public:
  AnyIsNaRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void AnyIsNaRule::check_node(cst::CstElement element, const RuleContext &context,
                             Diagnostics &out) const {
  const cst::CstNode any_call = matchers::match_named_call(element.as_node(), "any");
  if (!any_call) {
    return;
  }
  const cst::CstNode is_na_call =
      matchers::match_named_call(matchers::sole_positional_argument(any_call).as_node(), "is.na");
  if (!is_na_call) {
    return;
  }
  const cst::CstElement x = matchers::sole_positional_argument(is_na_call);
  if (!x ||
      !linter::node_resolves_to_default_package(context.semantic(), context.provider(), any_call) ||
      !linter::node_resolves_to_default_package(context.semantic(), context.provider(),
                                                is_na_call)) {
    return;
  }
  const cst::TextSpan range = any_call.span();
  std::optional<Fix> fix;
  // R refuses an empty argument to either call (`any(is.na(x), )`), which
  // the rewrite would hide. `is.na(...)` fails when `...` holds two values,
  // where `anyNA(...)` would take the second as its `recursive` flag. Only
  // `x` survives the rewrite: a comment anywhere else in the call would be
  // lost.
  if (!has_empty_argument(any_call) && !has_empty_argument(is_na_call) && x.text() != "..." &&
      !matchers::comment_outside(any_call, {x.span()})) {
    fix = Fix::safe(range.start, range.end, "anyNA(" + matchers::element_text(x) + ")",
                    "Replace `any(is.na(x))` with `anyNA(x)`");
  }
  out.push_back(make_diagnostic(kId, range, "`any(is.na(x))` is the faster, clearer `anyNA(x)`",
                                "Use `anyNA(x)`.", std::move(fix)));
}

std::unique_ptr<Rule> make_any_is_na_rule() { return std::make_unique<AnyIsNaRule>(); }

} // namespace orvex::linter::rules::performance
