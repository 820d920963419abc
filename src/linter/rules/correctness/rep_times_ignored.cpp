#include "src/linter/rules/correctness/rep_times_ignored.hpp"

#include <optional>

#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::correctness {

namespace {

constexpr std::string_view kId = "rep-times-ignored";

constexpr std::string_view kDescription =
    R"(Flag a base `rep()` call that supplies both `times` and `length.out`.

When `length.out` is given, it normally determines the length of the result, and `times` has no effect: `rep(x, times = 2, length.out = 10)` gives ten elements whatever `times` says.

Only a call that resolves to base R's `rep` is flagged, and only arguments named exactly `times` and `length.out` count: positional arguments and abbreviations such as `len =` are not recognised.

There is no autofix: `times` can still matter when `length.out` is invalid or `NA`.
)";

} // namespace

std::string_view RepTimesIgnoredRule::id() const noexcept { return kId; }

std::string_view RepTimesIgnoredRule::description() const noexcept { return kDescription; }

std::vector<RuleExample> RepTimesIgnoredRule::examples() const {
  return {{"`length.out` normally overrides `times`:", "rep(x, times = 2, length.out = 10)\n"}};
}

std::vector<cst::CstKind> RepTimesIgnoredRule::node_kinds() const {
  return {cst::CstKind::CALL_EXPR};
}

void RepTimesIgnoredRule::check_node(cst::CstElement element, const RuleContext &context,
                                     Diagnostics &out) const {
  const cst::CstNode call = matchers::match_named_call(element.as_node(), "rep");
  if (!call ||
      !linter::node_resolves_to_default_package(context.semantic(), context.provider(), call)) {
    return;
  }
  // An empty `length.out = ` leaves the length to `times`.
  if (!matchers::named_argument_value(call, "length.out")) {
    return;
  }
  for (const matchers::CallArgument &argument : matchers::collect_call_arguments(call)) {
    if (argument.name == std::optional<std::string_view>("times") && argument.name_token) {
      out.push_back(make_diagnostic(kId, argument.name_token.span(),
                                    "`times` is normally ignored when `length.out` is supplied",
                                    "Remove `times` after confirming `length.out` is always valid.",
                                    std::nullopt));
      return;
    }
  }
}

std::unique_ptr<Rule> make_rep_times_ignored_rule() {
  return std::make_unique<RepTimesIgnoredRule>();
}

} // namespace orvex::linter::rules::correctness
