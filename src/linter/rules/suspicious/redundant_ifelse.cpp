// `redundant-ifelse`: an `ifelse()` whose branches are `TRUE` and `FALSE`.
#include "src/linter/rule.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/ast/tokens.hpp"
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

The fix is safe when `ifelse` is base R's, the condition is `TRUE`, `FALSE` or `NA` whatever its operands hold (an `&&` or `||`, or a `!` of one), and the condition cannot tell that it runs inside `ifelse()`: it reads no variable and calls no function but a few base tests such as `is.null()` and `identical()`. `ifelse()` evaluates its condition in a frame of its own, so there `sys.calls()` lists that frame, and an error (a name that is not bound, a parameter whose argument fails) names `ifelse(...)` as its call. Otherwise it is unsafe: `ifelse()` turns a number or a string into `TRUE`/`FALSE`, where the bare condition keeps it as it is, and a comparison or a negation may return another type: `!` of a raw vector is raw, and a class may define comparisons that return a matrix object or numbers, which `ifelse()` would turn into a plain logical vector.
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

// True when evaluating `condition` cannot tell that it runs inside
// `ifelse()`: it reads no variable and calls only base functions that
// neither dispatch nor look at the frames. `ifelse()` forces its condition
// in its own frame, so `sys.calls()` and `sys.frames()` list one frame more
// there, and an error or a warning (a name not bound, a parameter whose
// promise fails) names `ifelse(...)` as its call: in
// `f <- function(a) ifelse(is.null(a) || TRUE, TRUE, FALSE)`, `f(stop("x"))`
// fails "in ifelse(...)", where the bare condition fails "in f(...)".
bool is_frame_blind(CstElement condition) {
  constexpr auto kBlindFunctions =
      std::to_array<std::string_view>({"identical", "is.character", "is.environment", "is.function",
                                       "is.list", "is.logical", "is.null", "isFALSE", "isTRUE"});
  if (!condition) {
    return false;
  }
  if (condition.is_token()) {
    return ast::constant_kind(condition).has_value() || condition.kind() != CstKind::IDENT;
  }
  // The starts of the callee names met so far: a call is entered before
  // the tokens of its callee.
  std::vector<std::uint32_t> callees;
  for (const cst::WalkEvent event : condition.as_node().preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Enter && event.element.kind() == CstKind::CALL_EXPR) {
      if (const cst::CstToken callee =
              ast::CallExpr::cast(event.element.as_node())->callee_name_token()) {
        callees.push_back(callee.span().start);
      }
      continue;
    }
    if (event.kind != cst::WalkEvent::Kind::Token || event.element.kind() != CstKind::IDENT) {
      continue;
    }
    const std::optional<ast::RConstant> constant = ast::constant_kind(event.element);
    if (constant && *constant != ast::RConstant::T && *constant != ast::RConstant::F) {
      continue;
    }
    const cst::CstToken token = event.element.as_token();
    if (std::ranges::find(callees, token.span().start) == callees.end() ||
        std::ranges::find(kBlindFunctions, token.text()) == kBlindFunctions.end()) {
      return false;
    }
  }
  return true;
}

bool is_literal_token(CstElement element, bool value) noexcept {
  return element.is_token() &&
         (value ? matchers::is_true_constant(element) : matchers::is_false_constant(element));
}

constexpr std::array kKinds{CstKind::CALL_EXPR};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"An `ifelse` that returns its own condition:", "flag <- ifelse(cond, TRUE, FALSE)\n"}});

// `ifelse(c, TRUE, FALSE)` is `c` for a plain logical `c`.
constexpr std::array kHoldsFor{OperandKind::Logical};
constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Suspicious,
    .default_enabled = true,
    .kinds = kKinds,
    .fixes = kSafeAndUnsafeFixes,
    .holds_for = kHoldsFor,
    .reach = RuleReach::TopLevelExpressionAndNames,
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
      matchers::is_plain_logical_by_construction(condition) && is_frame_blind(condition) &&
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
