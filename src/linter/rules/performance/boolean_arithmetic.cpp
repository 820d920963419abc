// `boolean-arithmetic`: an existence test written as a count compared with
// zero or one.
#include "src/linter/rule.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvex-parser/ast/nodes.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::performance {

namespace {

using cst::CstElement;
using cst::CstKind;
using cst::CstNode;
using matchers::CountTestSense;

constexpr std::string_view kId = "boolean-arithmetic";

constexpr std::string_view kDescription =
    R"(Flag arithmetic existence tests such as `length(which(p)) == 0` and `sum(p, na.rm = TRUE) > 0` when `any(p, na.rm = TRUE)` states the intent more directly and avoids materializing indices or counting matches.

A test for no true value becomes `!any(...)`, a test for at least one `any(...)`. Comparisons of the count with zero or one are recognised (`== 0`, `<= 0`, `< 1`, `!= 0`, `> 0`, `>= 1`), the mirrored spellings such as `0 < count` included.

The argument of `sum()` must be syntactically logical (a comparison, a logical operator, `!` or a base R predicate such as `is.na()` or `grepl()`) and the call must pass `na.rm = TRUE`. A bare `sum(p) == 0` is left alone, because `sum()` and `any()` differ when `TRUE` and `NA` coexist. The `length()`, `which()` and `sum()` calls must resolve to base R.

The fix is unsafe because classed values can change `Summary` method dispatch. It is withheld when a comment lies outside the kept text, when `!any(...)` would need parentheses where the comparison stands, and when `any` is defined in the file.
)";

// `xor()`, `grepl()` and the other base R functions whose value is logical.
constexpr std::array<std::string_view, 14> kLogicalFunctions{
    "xor",     "grepl",    "is.na",     "anyNA",      "nzchar",     "is.nan",     "isTRUE",
    "isFALSE", "endsWith", "is.finite", "startsWith", "is.element", "duplicated", "is.infinite"};

// True when `element` is logical by its form alone. Parentheses are
// followed in a loop: they can nest as deep as the parser allows.
bool is_syntactically_logical(const RuleContext &context, CstElement element) {
  for (;;) {
    const CstNode node = element.as_node();
    if (!node) {
      return false;
    }
    switch (ast::element_kind(node)) {
    case CstKind::PAREN_EXPR:
      element = ast::ParenExpr::cast(node)->inner();
      continue;
    case CstKind::UNARY_EXPR:
      return ast::UnaryExpr::cast(node)->op_kind() == CstKind::BANG;
    case CstKind::BINARY_EXPR: {
      const std::optional<CstKind> op = ast::BinaryExpr::cast(node)->op_kind();
      if (!op) {
        return false;
      }
      return *op == CstKind::OR || *op == CstKind::OR2 || *op == CstKind::AND ||
             *op == CstKind::AND2 || matchers::is_comparison_operator(*op);
    }
    case CstKind::CALL_EXPR: {
      const std::optional<std::string_view> name = ast::CallExpr::cast(node)->callee_name();
      if (!name || std::ranges::find(kLogicalFunctions, *name) == kLogicalFunctions.end()) {
        return false;
      }
      return linter::node_resolves_to_default_package(context.semantic(), context.provider(), node);
    }
    default:
      return false;
    }
  }
}

bool resolves_to_base(const RuleContext &context, CstNode call) {
  return linter::node_resolves_to_default_package(context.semantic(), context.provider(), call);
}

// What the count turned out to be, and the text that stays in the fix.
struct Count {
  enum class Form : std::uint8_t { Which, Sum } form = Form::Which;
  /// `p` of `length(which(p))`; the whole call of `sum(p, na.rm = TRUE)`.
  CstElement kept;
};

std::optional<Count> match_which_form(const RuleContext &context, CstNode length) {
  if (!resolves_to_base(context, length)) {
    return std::nullopt;
  }
  const CstNode which =
      matchers::match_named_call(matchers::sole_positional_argument(length).as_node(), "which");
  if (!which || !resolves_to_base(context, which)) {
    return std::nullopt;
  }
  const CstElement predicate = matchers::sole_positional_argument(which);
  if (!predicate) {
    return std::nullopt;
  }
  return Count{Count::Form::Which, predicate};
}

std::optional<Count> match_sum_form(const RuleContext &context, CstNode sum) {
  if (!sum || !resolves_to_base(context, sum)) {
    return std::nullopt;
  }
  CstElement predicate;
  bool na_rm = false;
  std::size_t n_values = 0;
  for (const matchers::CallArgument &argument : matchers::collect_call_arguments(sum)) {
    if (!argument.value) {
      continue;
    }
    ++n_values;
    if (!argument.name) {
      predicate = argument.value;
    } else if (*argument.name == "na.rm" && matchers::is_true_constant(argument.value)) {
      na_rm = true;
    }
  }
  if (n_values != 2 || !predicate || !na_rm || !is_syntactically_logical(context, predicate)) {
    return std::nullopt;
  }
  return Count{Count::Form::Sum, sum};
}

std::optional<Count> match_count(const RuleContext &context, CstElement count) {
  const CstNode node = count.as_node();
  if (const CstNode length = matchers::match_named_call(node, "length")) {
    return match_which_form(context, length);
  }
  return match_sum_form(context, matchers::match_named_call(node, "sum"));
}

// The `any()` call that says what the count says: `any(p, na.rm = TRUE)`
// for the which form; for the sum form the call as written with its callee
// renamed, so that the arguments keep their order and layout.
std::string any_call(const Count &count) {
  if (count.form == Count::Form::Which) {
    return "any(" + matchers::element_text(count.kept) + ", na.rm = TRUE)";
  }
  const CstNode call = count.kept.as_node();
  const cst::CstToken callee = ast::CallExpr::cast(call)->callee_name_token();
  const std::string_view text = call.text();
  const std::uint32_t start = call.span().start;
  return std::string(text.substr(0, callee.span().start - start)) + "any" +
         std::string(text.substr(callee.span().end - start));
}

constexpr std::array kKinds{CstKind::BINARY_EXPR};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"Testing whether any condition holds:", "if (length(which(ok)) == 0) stop()\n"}});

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

/// Reports `length(which(p))` or `sum(p, na.rm = TRUE)` (with a logical
/// `p`) compared with 0 or 1 so that the comparison tests whether any
/// element is true, with an unsafe fix to `any(p, na.rm = TRUE)` or its
/// negation. The fix is withheld when a comment lies outside the kept text,
/// when `!any(...)` would need parentheses in its place, or when `any` is
/// not base R's in the file.
class BooleanArithmeticRule final : public Rule {
public:
  BooleanArithmeticRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void BooleanArithmeticRule::check_node(cst::CstElement element, const RuleContext &context,
                                       Diagnostics &out) const {
  const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(element.as_node());
  if (!binary) {
    return;
  }
  const std::optional<ast::BinaryParts> parts = binary->parts();
  if (!parts || !parts->lhs) {
    return;
  }
  const CstKind op = ast::element_kind(parts->op);
  CstElement count = parts->lhs;
  std::optional<CountTestSense> sense = matchers::count_test_sense(op, parts->rhs, true);
  if (!sense) {
    count = parts->rhs;
    sense = matchers::count_test_sense(op, parts->lhs, false);
  }
  if (!sense) {
    return;
  }
  const std::optional<Count> matched = match_count(context, count);
  if (!matched) {
    return;
  }
  const bool empty_test = *sense == CountTestSense::IsZero;
  const std::string_view wording = empty_test ? "!any(...)" : "any(...)";
  const CstNode node = binary->node();
  std::optional<Fix> fix;
  // `any(...)` is a call and stands anywhere. `!any(...)` is a negation,
  // which takes in every tighter operator that follows it: it replaces the
  // comparison only where a negation stands as it is, and is withheld
  // elsewhere.
  if ((!empty_test || matchers::replacement_needs_no_parens(node)) &&
      linter::resolves_to_default_package(context.semantic(), context.provider(), "any")) {
    fix = Fix::unsafe_edit(node.span().start, node.span().end,
                           (empty_test ? "!" : "") + any_call(*matched),
                           empty_test ? "Replace the empty-count test with `!any(...)`"
                                      : "Replace the positive-count test with `any(...)`");
  }
  out.push_back(
      make_diagnostic(kId, node.span(),
                      "counting logical values is less direct than `" + std::string(wording) + "`",
                      "Use `" + std::string(wording) + "` with `na.rm = TRUE`.", std::move(fix)));
}

std::unique_ptr<Rule> make_boolean_arithmetic_rule() {
  return std::make_unique<BooleanArithmeticRule>();
}

} // namespace orvex::linter::rules::performance
