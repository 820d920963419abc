// `lengths`: `sapply(x, length)`, which base R spells `lengths(x)`.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvex-parser/ast/elements.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"
#include "src/linter/rules/performance/argument_support.hpp"

namespace orvex::linter::rules::performance {

namespace {

using cst::CstKind;

constexpr std::string_view kId = "lengths";

constexpr std::string_view kDescription =
    R"(Flag `sapply(x, length)`, which is the purpose-built `lengths(x)`—faster (a single C pass instead of an R call per element) and clearer.

Both return an integer vector and keep the names of `x` by default. The rule fires only on the clean two-positional-argument shape, `sapply(x, length)` with nothing else, and only when `sapply` resolves to base R and `length` is not locally rebound.

The fix is unsafe: the two differ at the edges. On an empty list `sapply` returns `list()` where `lengths` returns `integer(0)`, and on an unnamed character vector `sapply` names the result after the strings themselves while `lengths` leaves it unnamed.
)";

constexpr std::array kKinds{CstKind::CALL_EXPR};
constexpr auto kExamples =
    std::to_array<RuleExample>({{"Per-element lengths of a list:", "n <- sapply(x, length)\n"}});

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

/// Reports `sapply(x, length)` with exactly two unnamed arguments when
/// `sapply` resolves to base R and `length` is not bound in the file. The fix
/// to `lengths(x)` is unsafe: on an empty list `sapply` returns `list()`
/// where `lengths` returns `integer(0)`. It is withheld when the call holds a
/// comment outside `x`.
class LengthsRule final : public Rule {
public:
  LengthsRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void LengthsRule::check_node(cst::CstElement element, const RuleContext &context,
                             Diagnostics &out) const {
  const cst::CstNode call = matchers::match_named_call(element.as_node(), "sapply");
  if (!call) {
    return;
  }
  std::vector<cst::CstElement> values;
  for (const matchers::CallArgument &argument : matchers::collect_call_arguments(call)) {
    if (!argument.value) {
      continue;
    }
    if (argument.name || values.size() == 2) {
      return;
    }
    values.push_back(argument.value);
  }
  if (values.size() != 2) {
    return;
  }
  const cst::CstElement x = values[0];
  const cst::CstToken function = values[1].as_token();
  if (!function || ast::element_kind(function) != CstKind::IDENT || function.text() != "length" ||
      !linter::node_resolves_to_default_package(context.semantic(), context.provider(), call) ||
      !linter::call_resolves_to_default_package(context.semantic(), context.provider(), function)) {
    return;
  }
  const cst::TextSpan range = call.span();
  std::optional<Fix> fix;
  // An empty argument reaches `length` through `...` and fails there; the
  // rewrite would hide that.
  if (!has_empty_argument(call)) {
    fix = Fix::unsafe_edit(range.start, range.end, "lengths(" + matchers::element_text(x) + ")",
                           "Replace `sapply(x, length)` with `lengths(x)`");
  }
  out.push_back(make_diagnostic(kId, range,
                                "`sapply(x, length)` is the faster, clearer `lengths(x)`",
                                "Use `lengths(x)`.", std::move(fix)));
}

std::unique_ptr<Rule> make_lengths_rule() { return std::make_unique<LengthsRule>(); }

} // namespace orvex::linter::rules::performance
