// `redundant-ifelse`: an `ifelse()` whose branches are `TRUE` and `FALSE`.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvex-parser/ast/nodes.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"
#include "src/linter/rules/suspicious/rewrite_support.hpp"

namespace orvex::linter::rules::suspicious {

namespace {

using cst::CstElement;
using cst::CstKind;

constexpr std::string_view kId = "redundant-ifelse";

constexpr std::string_view kDescription =
    R"(Flag `ifelse(c, TRUE, FALSE)` (which is just `c`) and `ifelse(c, FALSE, TRUE)` (which is `!c`).

The fix is safe when `ifelse` is base R's and the condition is `TRUE`, `FALSE` or `NA` whatever its operands hold: an `&&` or `||` (or a `!` of one). Otherwise it is unsafe: `ifelse()` turns a number or a string into `TRUE`/`FALSE`, where the bare condition keeps it as it is, and a comparison or a negation may return another type: `!` of a raw vector is raw, and a class may define comparisons that return a matrix object or numbers, which `ifelse()` would turn into a plain logical vector.
)";

constexpr std::string_view kMessage = "`ifelse()` returning `TRUE`/`FALSE` is redundant";
constexpr std::string_view kSuggestion = "Use the condition directly, or negate it.";

// One argument as R counts them: a run of the argument list between
// commas.
struct Segment {
  CstElement value;
  bool named = false;
};

// The arguments of `call`, one per comma-separated run of its argument
// list. The parser gives a comment standing between two arguments an `ARG`
// of its own, without a value, and gives a trailing empty argument
// (`ifelse(c, TRUE, FALSE, )`) none at all: counting the runs sees three
// arguments in `ifelse(c, # note\n TRUE, FALSE)` and four in the other.
// A run holding two arguments with a value (possible only in a broken
// tree) gives none.
std::optional<std::vector<Segment>> segments_of(cst::CstNode call) {
  std::vector<Segment> out(1);
  const cst::CstNode list = ast::arg_list_of(call);
  if (!list) {
    return out;
  }
  for (const CstElement child : list.children()) {
    if (child.is_token() && ast::element_kind(child) == CstKind::COMMA) {
      out.emplace_back();
      continue;
    }
    const std::optional<ast::Arg> arg = ast::Arg::cast(child.as_node());
    if (!arg || (!arg->value() && !arg->name_token())) {
      continue;
    }
    if (out.back().value || out.back().named) {
      return std::nullopt;
    }
    out.back() = {arg->value(), static_cast<bool>(arg->name_token())};
  }
  return out;
}

bool is_literal_token(CstElement element, bool value) noexcept {
  return element.is_token() &&
         (value ? matchers::is_true_constant(element) : matchers::is_false_constant(element));
}

constexpr std::array kKinds{CstKind::CALL_EXPR};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"An `ifelse` that returns its own condition:", "flag <- ifelse(cond, TRUE, FALSE)\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Suspicious,
    .default_enabled = true,
    .kinds = kKinds,
    .fixes = kSafeAndUnsafeFixes,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports `ifelse(c, TRUE, FALSE)` and `ifelse(c, FALSE, TRUE)`, three
/// unnamed arguments, with a fix to `c` or `!c`, safe for a condition that is
/// `TRUE`, `FALSE` or `NA` by construction where `ifelse` is base R's. The `!` form is offered only
/// for a condition that takes it without parentheses; the fix is withheld when it would drop a
/// comment.
class RedundantIfelseRule final : public Rule {
public:
  RedundantIfelseRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void RedundantIfelseRule::check_node(cst::CstElement element, const RuleContext &context,
                                     Diagnostics &out) const {
  const cst::CstNode call = matchers::match_named_call(element.as_node(), "ifelse");
  if (!call) {
    return;
  }
  const std::optional<std::vector<Segment>> args = segments_of(call);
  if (!args || args->size() != 3) {
    return;
  }
  for (const Segment &arg : *args) {
    if (arg.named || !arg.value) {
      return;
    }
  }
  bool negated = false;
  if (is_literal_token((*args)[1].value, true) && is_literal_token((*args)[2].value, false)) {
    negated = false;
  } else if (is_literal_token((*args)[1].value, false) &&
             is_literal_token((*args)[2].value, true)) {
    negated = true;
  } else {
    return;
  }
  const CstElement condition = (*args)[0].value;
  const cst::TextSpan range = call.span();
  std::optional<Fix> fix;
  const bool safe =
      matchers::is_plain_logical_by_construction(condition) &&
      linter::operators_resolve_to_default_package(context.semantic(), context.provider(),
                                                   matchers::plain_logical_operators) &&
      linter::node_resolves_to_default_package(context.semantic(), context.provider(), call);
  const auto make_fix = [&](std::string replacement, std::string_view description) {
    return safe ? Fix::safe(range.start, range.end, std::move(replacement), description)
                : Fix::unsafe_edit(range.start, range.end, std::move(replacement), description);
  };
  if (!negated) {
    fix = make_fix(parenthesized_unless(fits_in_place_of(call, condition, false), condition.text()),
                   "Replace `ifelse()` with the condition");
  } else if (matchers::is_primary_expression(condition)) {
    fix = make_fix(parenthesized_unless(matchers::replacement_needs_no_parens(call),
                                        "!" + std::string(condition.text())),
                   "Replace `ifelse()` with the negated condition");
  }
  out.push_back(make_diagnostic(kId, range, std::string(kMessage), kSuggestion, std::move(fix)));
}

std::unique_ptr<Rule> make_redundant_ifelse_rule() {
  return std::make_unique<RedundantIfelseRule>();
}

} // namespace orvex::linter::rules::suspicious
