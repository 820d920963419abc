// `all-equal`: the result of `all.equal()` tested as if it were a logical
// value.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "orvex-parser/ast/control_flow.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::suspicious {

namespace {

using cst::CstElement;
using cst::CstKind;
using cst::CstNode;

constexpr std::string_view kId = "all-equal";

constexpr std::string_view kDescription =
    R"(Flag `all.equal()` used directly as a condition, negated, or passed to `isFALSE()`.

When the objects differ, `all.equal()` does not return `FALSE`: it returns a character vector describing the differences. `if (all.equal(a, b))` then fails with an error, `!all.equal(a, b)` fails too, and `isFALSE(all.equal(a, b))` is never true. None of these forms reliably tests equality; `isTRUE(all.equal(...))` is the form to use, and `!isTRUE(all.equal(...))` its negation.

Only calls that resolve to base R's `all.equal` and `isFALSE` are flagged: a function of the same name defined in the file, or one written `pkg::name`, is left alone.

The fix is unsafe: code that relied on the error of the current form behaves differently once it is rewritten. It is withheld when it would drop a comment.
)";

constexpr std::string_view kMessage = "`all.equal()` does not return `FALSE` for unequal objects";
constexpr std::string_view kSuggestion = "Use `isTRUE(all.equal(...))` to test equality.";
constexpr std::string_view kFixDescription = "Test `all.equal()` with `isTRUE()`";

// What one branch found: the element the finding covers and replaces, the
// `all.equal` call inside it and the replacement (none: no fix).
struct Target {
  CstElement replaced;
  CstNode all_equal;
  std::optional<std::string> replacement;
};

std::string wrapped(std::string_view prefix, CstElement inner) {
  std::string out(prefix);
  out += "isTRUE(";
  out += inner.text();
  out += ')';
  return out;
}

// The first element of a condition, leading blanks and line ends skipped,
// when it is an `all.equal` call, in parentheses or not.
template <typename Slice> std::optional<Target> condition_target(const Slice &condition) {
  for (const CstElement child : condition) {
    const CstKind kind = ast::element_kind(child);
    if (child.is_token() && (kind == CstKind::WHITESPACE || kind == CstKind::NEWLINE)) {
      continue;
    }
    const CstNode call = matchers::all_equal_call(child);
    if (!call) {
      return std::nullopt;
    }
    return Target{child, call, wrapped("", child)};
  }
  return std::nullopt;
}

std::optional<Target> find_target(CstNode node, const RuleContext &context) {
  switch (ast::element_kind(node)) {
  case CstKind::IF_EXPR:
    if (const auto condition = ast::IfExpr::cast(node)->condition_elements()) {
      return condition_target(*condition);
    }
    return std::nullopt;
  case CstKind::WHILE_EXPR:
    if (const auto condition = ast::WhileExpr::cast(node)->condition_elements()) {
      return condition_target(*condition);
    }
    return std::nullopt;
  case CstKind::UNARY_EXPR: {
    const ast::UnaryExpr unary = *ast::UnaryExpr::cast(node);
    const CstElement operand = unary.operand();
    const CstNode call = matchers::all_equal_call(operand);
    if (unary.op_kind() != CstKind::BANG || !call) {
      return std::nullopt;
    }
    return Target{node, call, wrapped("!", operand)};
  }
  case CstKind::CALL_EXPR: {
    if (!matchers::match_named_call(node, "isFALSE") ||
        !linter::node_resolves_to_default_package(context.semantic(), context.provider(), node)) {
      return std::nullopt;
    }
    const CstElement argument = matchers::sole_positional_argument(node);
    const CstNode call = matchers::all_equal_call(argument);
    if (!call) {
      return std::nullopt;
    }
    std::optional<std::string> replacement;
    // The call binds as tightly as anything; `!` does not: in
    // `isFALSE(all.equal(a, b)) + 1` the rewrite needs parentheses.
    replacement = wrapped("!", argument);
    if (!matchers::replacement_needs_no_parens(node)) {
      replacement = "(" + *replacement + ")";
    }
    return Target{node, call, std::move(replacement)};
  }
  default:
    return std::nullopt;
  }
}

constexpr std::array kKinds{CstKind::IF_EXPR, CstKind::WHILE_EXPR, CstKind::UNARY_EXPR,
                            CstKind::CALL_EXPR};
constexpr auto kExamples =
    std::to_array<RuleExample>({{"Testing the return value of `all.equal()` directly:",
                                 "if (all.equal(actual, expected)) pass()\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Suspicious,
    .default_enabled = true,
    .kinds = kKinds,
    .fixes = kUnsafeFixes,
    .reach = RuleReach::TopLevelExpressionAndNames,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports a base `all.equal()` call (possibly in parentheses) used as the
/// condition of `if` or `while`, negated with `!`, or passed to base
/// `isFALSE()`, with an unsafe fix to `isTRUE(...)` or `!isTRUE(...)`. The
/// fix is withheld when it would drop a comment.
class AllEqualRule final : public Rule {
public:
  AllEqualRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void AllEqualRule::check_node(cst::CstElement element, const RuleContext &context,
                              Diagnostics &out) const {
  const CstNode node = element.as_node();
  if (!node) {
    return;
  }
  std::optional<Target> target = find_target(node, context);
  if (!target || !linter::node_resolves_to_default_package(context.semantic(), context.provider(),
                                                           target->all_equal)) {
    return;
  }
  const cst::TextSpan range = target->replaced.span();
  std::optional<Fix> fix;
  if (target->replacement) {
    fix =
        Fix::unsafe_edit(range.start, range.end, std::move(*target->replacement), kFixDescription);
  }
  out.push_back(make_diagnostic(kId, range, std::string(kMessage), kSuggestion, std::move(fix)));
}

std::unique_ptr<Rule> make_all_equal_rule() { return std::make_unique<AllEqualRule>(); }

} // namespace orvex::linter::rules::suspicious
