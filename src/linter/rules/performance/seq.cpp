// `seq`: colon ranges from 1 up to a length, which count down on empty input.
#include "src/linter/rule.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "orvex-base/white_space.hpp"
#include "orvex-parser/ast/control_flow.hpp"
#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/ast/tokens.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"
#include "src/linter/rules/performance/argument_support.hpp"

namespace orvex::linter::rules::performance {

namespace {

using cst::CstKind;

constexpr std::string_view kId = "seq";

constexpr std::string_view kDescription =
    R"(Flag colon ranges from `1` up to a length—`1:length(x)`, `1:nrow(x)`, or `1:n`—which silently count *down* when that length is zero (`1:0` is `c(1L, 0L)`, not an empty sequence), a classic off-by-one bug for loops over possibly-empty input.

`seq_along(x)` and `seq_len(n)` return a zero-length sequence instead, and agree with the colon form everywhere else. The `length`/`nrow`/`ncol`/`NROW`/`NCOL` forms fire only when the callee resolves to base R; a redefinition is left alone. Literal ranges (`1:10`) and computed bounds (`1:(n - 1)`) are not flagged, nor is a bound known to be positive: a range in the branch of an `if` whose condition says so (`if (length(x) > 0)`, `if (n >= 1 && ok)`, `if (nrow(d))`), or one over a dataset or a constant vector of R's (`1:nrow(iris)`, `1:length(letters)`).

The fix is Unsafe: where the length is zero it changes the result, which is the point, but code may rely on the old one. With `x <- "a"` and `n <- 0`, `x[1:n]` is `"a"` (the index `c(1, 0)` keeps the first element) while `x[seq_len(n)]` is `character(0)`; `seq_len()` also refuses a negative count where `1:-1` counts down to `-1`.
)";

// The words of `text` joined by single spaces: how an operand written over
// several lines is shown in a message.
std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (std::size_t at = 0; at < text.size();) {
    if (const std::uint32_t blank = white_space_length_at(text, at)) {
      pending_space = !out.empty();
      at += blank;
      continue;
    }
    if (pending_space) {
      out += ' ';
      pending_space = false;
    }
    out += text[at++];
  }
  return out;
}

// A name the range may count up to: `n`, `.n`, `len`, but not an R
// constant (`T`, `Inf`, `NA`...) nor a `...` argument (`...`, `..1`).
bool is_count_name(cst::CstToken token) noexcept {
  if (ast::element_kind(token) != CstKind::IDENT || ast::constant_kind(token)) {
    return false;
  }
  const std::string_view name = token.text();
  if (!name.starts_with('.')) {
    return true;
  }
  return name.find_first_not_of(".0123456789") != std::string_view::npos;
}

// What the range becomes, the stretch of its text the rewrite keeps, and
// whether the rewrite is sound: `length(x, )` fails in R, and dropping the
// call would hide that.
struct Rewrite {
  std::string replacement;
  cst::TextSpan kept;
  bool sound = true;
};

std::optional<Rewrite> rewrite_of(cst::CstElement upper, const RuleContext &context) {
  if (const cst::CstToken token = upper.as_token()) {
    if (!is_count_name(token)) {
      return std::nullopt;
    }
    return Rewrite{fmt::format("seq_len({})", token.text()), token.span()};
  }
  const std::optional<ast::CallExpr> call = ast::CallExpr::cast(upper.as_node());
  if (!call) {
    return std::nullopt;
  }
  const std::optional<std::string_view> name = call->callee_name();
  const cst::CstElement argument = matchers::sole_positional_argument(call->node());
  if (!name || !argument ||
      !linter::node_resolves_to_default_package(context.semantic(), context.provider(),
                                                call->node())) {
    return std::nullopt;
  }
  if (*name == "length") {
    return Rewrite{fmt::format("seq_along({})", argument.text()), argument.span(),
                   !has_empty_argument(call->node())};
  }
  if (*name == "nrow" || *name == "ncol" || *name == "NROW" || *name == "NCOL") {
    return Rewrite{fmt::format("seq_len({})", call->text()), call->span()};
  }
  return std::nullopt;
}

// The value of a plain number literal (`2`, `0L`, `1.5`); none otherwise.
std::optional<double> number_literal(cst::CstElement element) {
  if (!element || !element.is_token()) {
    return std::nullopt;
  }
  const CstKind kind = ast::element_kind(element);
  if (kind != CstKind::INT && kind != CstKind::FLOAT) {
    return std::nullopt;
  }
  std::string text(element.text());
  if (!text.empty() && text.back() == 'L') {
    text.pop_back();
  }
  char *end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0') {
    return std::nullopt;
  }
  return value;
}

cst::CstElement without_parens(cst::CstElement element) {
  while (element && element.is_node() && ast::element_kind(element) == CstKind::PAREN_EXPR) {
    element = ast::ParenExpr::cast(element.as_node())->inner();
  }
  return element;
}

// True when `condition` holding means `bound` is at least one: `bound`
// itself, `bound > k` with k >= 0, `bound >= k` or `bound == k` with
// k >= 1, `bound != 0` (either way round), or a `&&` with one such side.
bool guarantees_positive(cst::CstElement condition, std::string_view bound) {
  condition = without_parens(condition);
  if (!condition) {
    return false;
  }
  if (condition.text() == bound) {
    return true;
  }
  const std::optional<ast::BinaryExpr> binary =
      condition.is_node() ? ast::BinaryExpr::cast(condition.as_node()) : std::nullopt;
  const std::optional<ast::BinaryParts> parts = binary ? binary->parts() : std::nullopt;
  if (!parts) {
    return false;
  }
  const CstKind op = ast::element_kind(parts->op);
  if (op == CstKind::AND2) {
    return guarantees_positive(parts->lhs, bound) || guarantees_positive(parts->rhs, bound);
  }
  const cst::CstElement lhs = without_parens(parts->lhs);
  const cst::CstElement rhs = without_parens(parts->rhs);
  // Written as `bound op k`; `k op bound` is turned round.
  std::optional<double> k;
  CstKind relation = op;
  if (lhs && lhs.text() == bound) {
    k = number_literal(rhs);
  } else if (rhs && rhs.text() == bound) {
    k = number_literal(lhs);
    relation = op == CstKind::LESS_THAN               ? CstKind::GREATER_THAN
               : op == CstKind::LESS_THAN_OR_EQUAL    ? CstKind::GREATER_THAN_OR_EQUAL
               : op == CstKind::GREATER_THAN          ? CstKind::LESS_THAN
               : op == CstKind::GREATER_THAN_OR_EQUAL ? CstKind::LESS_THAN_OR_EQUAL
                                                      : op;
  }
  if (!k) {
    return false;
  }
  switch (relation) {
  case CstKind::GREATER_THAN:
    return *k >= 0;
  case CstKind::GREATER_THAN_OR_EQUAL:
  case CstKind::EQUAL2:
    return *k >= 1;
  case CstKind::NOT_EQUAL:
    return *k == 0;
  default:
    return false;
  }
}

// True when the range is known never to count down: it stands in the
// branch of an `if` whose condition makes its bound positive
// (`if (length(x) > 0) for (i in 1:length(x)) ...`), or it counts the rows
// or elements of one of R's datasets or constant vectors (`1:nrow(iris)`).
bool bound_is_positive(cst::CstNode range, cst::CstElement bound, const RuleContext &context) {
  if (bound.is_node()) {
    const std::optional<ast::CallExpr> call = ast::CallExpr::cast(bound.as_node());
    const cst::CstElement argument =
        call ? matchers::sole_positional_argument(call->node()) : cst::CstElement();
    if (argument && argument.is_token() && ast::element_kind(argument) == CstKind::IDENT) {
      const std::string_view name = argument.text();
      constexpr auto kConstants =
          std::to_array<std::string_view>({"LETTERS", "letters", "month.abb", "month.name", "pi"});
      const semantic::PackageMatch match = context.provider().resolve_symbol_package(name, {});
      const auto *unique = std::get_if<semantic::PackageMatch::Unique>(&match.value);
      const bool datasets = unique != nullptr && unique->package == "datasets";
      if ((datasets || std::ranges::find(kConstants, name) != kConstants.end()) &&
          linter::resolves_to_default_package(context.semantic(), context.provider(), name)) {
        return true;
      }
    }
  }
  const std::string_view bound_text = bound.text();
  cst::CstNode child = range;
  for (cst::CstNode at = range.parent(); at; child = at, at = at.parent()) {
    const std::optional<ast::IfExpr> branch = ast::IfExpr::cast(at);
    if (!branch) {
      continue;
    }
    const std::optional<ast::ElementSlice> condition = branch->condition_elements();
    const std::optional<ast::ElementSlice> then = branch->then_elements();
    if (!condition || !then) {
      continue;
    }
    bool in_then = false;
    for (const cst::CstElement element : *then) {
      in_then = in_then || element.span() == child.span();
    }
    if (!in_then) {
      continue;
    }
    for (const cst::CstElement element : *condition) {
      if (!ast::is_skipped(element) && guarantees_positive(element, bound_text)) {
        return true;
      }
    }
  }
  return false;
}

constexpr std::array kKinds{CstKind::BINARY_EXPR};
constexpr auto kExamples =
    std::to_array<RuleExample>({{"Ranges over a vector's indices and up to a count:",
                                 "for (i in 1:length(x)) print(x[i])\nfor (j in 1:n) f(j)\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Performance,
    .default_enabled = true,
    .kinds = kKinds,
    .fixes = kUnsafeFixes,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports `1:n`, `1:length(x)` and `1:nrow(x)` (also `ncol`, `NROW`,
/// `NCOL`), the left operand being the integer literal `1` or `1L`, with a
/// safe fix to `seq_len(n)`, `seq_along(x)` or `seq_len(nrow(x))`. A name on
/// the right is taken as is, unless it spells an R constant or a `...`
/// argument; a call must resolve to base R. The fix is withheld when the
/// range holds a comment outside the text it keeps.
class SeqRule final : public Rule {
public:
  SeqRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void SeqRule::check_node(cst::CstElement element, const RuleContext &context,
                         Diagnostics &out) const {
  const std::optional<ast::BinaryExpr> range_expr = ast::BinaryExpr::cast(element.as_node());
  if (!range_expr) {
    return;
  }
  const std::optional<ast::BinaryParts> parts = range_expr->parts();
  if (!parts || !parts->lhs || !parts->lhs.is_token() ||
      ast::element_kind(parts->op) != CstKind::COLON) {
    return;
  }
  // `1` or `1L` exactly: `1.0:n` and `01:n` are other spellings.
  if (ast::element_kind(parts->lhs) != CstKind::INT ||
      (parts->lhs.text() != "1" && parts->lhs.text() != "1L")) {
    return;
  }
  const std::optional<Rewrite> rewrite = rewrite_of(parts->rhs, context);
  if (!rewrite || bound_is_positive(range_expr->node(), parts->rhs, context)) {
    return;
  }
  const std::string shown_range =
      collapse_whitespace(fmt::format("{}:{}", parts->lhs.text(), parts->rhs.text()));
  const std::string shown_replacement = collapse_whitespace(rewrite->replacement);
  const cst::TextSpan range = range_expr->span();
  std::optional<Fix> fix;
  // A comment outside the kept text would be lost.
  if (rewrite->sound && !matchers::comment_outside(range_expr->node(), {rewrite->kept})) {
    fix = Fix::unsafe_edit(range.start, range.end, rewrite->replacement,
                           fmt::format("Replace `{}` with `{}`", shown_range, shown_replacement));
  }
  out.push_back(make_diagnostic(
      kId, range,
      fmt::format("`{}` counts down (`1:0`) when the length is zero; `{}` handles empty input",
                  shown_range, shown_replacement),
      fmt::format("Use `{}`.", shown_replacement), std::move(fix)));
}

std::unique_ptr<Rule> make_seq_rule() { return std::make_unique<SeqRule>(); }

} // namespace orvex::linter::rules::performance
