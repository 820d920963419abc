// `sort`: `sort(x)[1]`, which sorts everything to read one extreme.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/ast/tokens.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::performance {

namespace {

using cst::CstKind;

constexpr std::string_view kId = "sort";

constexpr std::string_view kDescription =
    R"(Flag `sort(x)[1]`, which sorts the whole vector just to read one extreme — the purpose-built `min(x)` (or `max(x)` for `decreasing = TRUE`) finds it in a single pass and states the intent directly.

The rule fires only on the clean shape, a `[1]` subset of a `sort` call with one positional argument and at most a literal `decreasing` flag, and only when `sort` resolves to base R. The fix is unsafe: `sort` drops `NA`s by default while `min`/`max` propagate them (exact equivalence would need `na.rm = TRUE`), and on an empty vector `sort(x)[1]` is `NA` while `min(x)` warns and yields `Inf`.
)";

// The only index of the subset with a value, when it is an unnamed `1` or
// `1L`; empty index arguments (`[1, ]`) are passed over.
bool indexes_first(cst::CstNode subset) noexcept {
  std::optional<ast::Arg> index;
  for (const ast::Arg argument : ast::args_of(subset)) {
    if (!argument.value()) {
      continue;
    }
    if (index) {
      return false;
    }
    index = argument;
  }
  if (!index || index->name_token()) {
    return false;
  }
  const cst::CstElement value = index->value();
  if (!value.is_token()) {
    return false;
  }
  const CstKind kind = ast::element_kind(value);
  return (kind == CstKind::INT || kind == CstKind::FLOAT) &&
         (value.text() == "1" || value.text() == "1L");
}

// The sorted value and whether the sort is decreasing, for a `sort` call
// with one positional argument and at most literal `decreasing` flags.
struct SortShape {
  cst::CstElement x;
  bool decreasing = false;
};

std::optional<SortShape> sort_shape(cst::CstNode call) {
  SortShape shape;
  for (const matchers::CallArgument &argument : matchers::collect_call_arguments(call)) {
    if (!argument.value) {
      continue;
    }
    if (!argument.name) {
      if (shape.x) {
        return std::nullopt;
      }
      shape.x = argument.value;
      continue;
    }
    if (*argument.name != "decreasing" || !argument.value.is_token() ||
        ast::element_kind(argument.value) != CstKind::IDENT) {
      return std::nullopt;
    }
    if (ast::is_true_literal(argument.value)) {
      shape.decreasing = true;
    } else if (!ast::is_false_literal(argument.value)) {
      return std::nullopt;
    }
  }
  if (!shape.x) {
    return std::nullopt;
  }
  return shape;
}

constexpr std::array kKinds{CstKind::SUBSET_EXPR};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"Reading one extreme off a full sort:",
      "smallest <- sort(x)[1]\nlargest <- sort(x, decreasing = TRUE)[1]\n"}});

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

/// Reports `sort(x)[1]` (index `1` or `1L`, one positional argument, at most
/// a literal `decreasing = TRUE` or `FALSE`) when `sort` resolves to base R,
/// with an unsafe fix to `min(x)`, or `max(x)` for a decreasing sort. The fix
/// is withheld when the subset holds a comment outside `x`.
class SortRule final : public Rule {
public:
  SortRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void SortRule::check_node(cst::CstElement element, const RuleContext &context,
                          Diagnostics &out) const {
  const cst::CstNode subset = element.as_node();
  if (!subset || ast::element_kind(subset) != CstKind::SUBSET_EXPR || !indexes_first(subset)) {
    return;
  }
  const cst::CstNode call = matchers::match_named_call(
      ast::element_before_kind(subset, CstKind::LBRACK).as_node(), "sort");
  if (!call) {
    return;
  }
  const std::optional<SortShape> shape = sort_shape(call);
  if (!shape ||
      !linter::node_resolves_to_default_package(context.semantic(), context.provider(), call)) {
    return;
  }
  const std::string_view extreme = shape->decreasing ? "max" : "min";
  const cst::TextSpan range = subset.span();
  std::optional<Fix> fix = Fix::unsafe_edit(
      range.start, range.end, fmt::format("{}({})", extreme, matchers::element_text(shape->x)),
      fmt::format("Replace the `sort(...)[1]` subset with `{}(...)`", extreme));
  out.push_back(make_diagnostic(
      kId, range,
      fmt::format("`sort(x)[1]` sorts everything to read one extreme — use `{}(x)`", extreme),
      fmt::format("Use `{}(x)`.", extreme), std::move(fix)));
}

std::unique_ptr<Rule> make_sort_rule() { return std::make_unique<SortRule>(); }

} // namespace orvex::linter::rules::performance
