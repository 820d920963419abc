// `rep-times-ignored`: a base `rep()` call naming both `times` and
// `length.out`.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>

#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::correctness {

namespace {

// Finds calls of base R's `rep` where `length.out` has a value and `times` is named too, and puts
// the finding on the word `times`. The constants feed the metadata that the constructor hands to
// the base class, while `check_node` narrows down through early returns: first the callee, then
// `length.out`, then the search for `times`. The rule keeps no state of its own between calls.
constexpr std::string_view kId = "rep-times-ignored";

constexpr std::string_view kDescription =
    R"(Flag a base `rep()` call that supplies both `times` and `length.out`.

When `length.out` is given, it normally determines the length of the result, and `times` has no effect: `rep(x, times = 2, length.out = 10)` gives ten elements whatever `times` says.

Only a call that resolves to base R's `rep` is flagged, and only arguments named exactly `times` and `length.out` count: positional arguments and abbreviations such as `len =` are not recognised.

There is no autofix: `times` can still matter when `length.out` is invalid or `NA`.
)";

constexpr std::array kKinds{cst::CstKind::CALL_EXPR};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"`length.out` normally overrides `times`:", "rep(x, times = 2, length.out = 10)\n"}});

// No `.fixes` entry is set, in line with the `std::nullopt` that `check_node` passes as the fix;
// the two need to change together.
constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Correctness,
    .default_enabled = true,
    .kinds = kKinds,
    .reach = RuleReach::TopLevelExpressionAndNames,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports the `times` name of a base `rep()` call that also supplies a
/// `length.out` value; names are matched exactly, so positional and
/// partially named arguments are not recognised. No fix.
class RepTimesIgnoredRule final : public Rule {
public:
  RepTimesIgnoredRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void RepTimesIgnoredRule::check_node(cst::CstElement element, const RuleContext &context,
                                     Diagnostics &out) const {
  const cst::CstNode call = matchers::match_named_call(element.as_node(), "rep");
  // The name match comes first, so the semantic lookup runs only on a call that matched, and a
  // `rep` defined elsewhere stops here.
  if (!call ||
      !linter::node_resolves_to_default_package(context.semantic(), context.provider(), call)) {
    return;
  }
  // An empty `length.out = ` leaves the length to `times`.
  if (!matchers::named_argument_value(call, "length.out")) {
    return;
  }
  // In `rep(x, times = 2, length.out = 10)` the loop passes over `x`, then reports the span of
  // `times` alone, without `= 2`.
  for (const matchers::CallArgument &argument : matchers::collect_call_arguments(call)) {
    if (argument.name == std::optional<std::string_view>("times") && argument.name_token) {
      out.push_back(make_diagnostic(kId, argument.name_token.span(),
                                    "`times` is normally ignored when `length.out` is supplied",
                                    "Remove `times` after confirming `length.out` is always valid.",
                                    std::nullopt));
      // Stopping at the first match keeps it to one finding per call, even if `times` is written
      // twice.
      return;
    }
  }
}

std::unique_ptr<Rule> make_rep_times_ignored_rule() {
  return std::make_unique<RepTimesIgnoredRule>();
}

} // namespace orvex::linter::rules::correctness
