// `is-numeric`: `is.numeric(x) || is.integer(x)`, which is `is.numeric(x)`.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "orvex-parser/ast/nodes.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::correctness {

namespace {

using cst::CstElement;
using cst::CstKind;
using cst::CstNode;

constexpr std::string_view kId = "is-numeric";

constexpr std::string_view kDescription =
    R"(Flag `is.numeric(x) || is.integer(x)` (and the vectorized `|` spelling), which is `is.numeric(x)` for every value but a classed integer vector: `is.numeric()` already returns `TRUE` for integer vectors, so the disjunction adds only the integer-backed objects whose class makes `is.numeric()` `FALSE` (`Date`, `POSIXct`, `difftime`), and it often suggests a misreading of what `is.numeric()` tests.

The rule fires only when both operands are calls with a single, unnamed argument, the two arguments are written identically, and both callees resolve to base R; a local redefinition of either function, or a namespace-qualified callee, is left alone.

The fix replaces the whole disjunction with `is.numeric(x)`. It is unsafe: `is.numeric()` is `FALSE` for a classed integer vector such as a `Date` or a `difftime` stored as integers, where `is.integer()` is `TRUE`. It is withheld when a comment lies outside the argument, since the rewrite would drop it.
)";

// One side of the disjunction: which test it calls, and on what.
struct TypeTest {
  // True for `is.numeric`, false for `is.integer`; `type_test` returns no value for any other
  // callee, so false never means "unknown".
  bool is_numeric = false;
  // The whole call node, kept so that `check_node` can resolve its callee once both sides have
  // matched.
  CstNode call;
  CstElement argument;
};

// Classifies one operand by callee name and argument shape alone. Whether the name really reaches
// base R is left to `check_node`, so a result here is only a candidate.
std::optional<TypeTest> type_test(CstElement operand) {
  const CstNode node = operand.as_node();
  TypeTest test;
  // The assignments inside the conditions are deliberate: `test.call` keeps whichever match
  // succeeded, and the second lookup runs only when the first finds nothing.
  if ((test.call = matchers::match_named_call(node, "is.numeric"))) {
    test.is_numeric = true;
  } else if (!(test.call = matchers::match_named_call(node, "is.integer"))) {
    return std::nullopt;
  }
  test.argument = matchers::sole_positional_argument(test.call);
  if (!test.argument) {
    return std::nullopt;
  }
  return test;
}

constexpr std::array kKinds{CstKind::BINARY_EXPR};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"Testing for a numeric vector:", "if (is.numeric(x) || is.integer(x)) mean(x)\n"}});

// The verdict depends on what the two function names resolve to as well as on the expression
// itself, hence a reach that includes names.
constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Correctness,
    .default_enabled = true,
    .kinds = kKinds,
    .fixes = kUnsafeFixes,
    .reach = RuleReach::TopLevelExpressionAndNames,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports a disjunction (`|` or `||`, either order) of base R's
/// `is.numeric()` and `is.integer()` on byte-identical sole positional
/// arguments, with an unsafe fix that keeps `is.numeric(x)`; the fix is
/// withheld when a comment lies outside the argument.
class IsNumericRule final : public Rule {
public:
  IsNumericRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

// Runs the syntactic checks first and resolves names only for a pair that already matches. Each
// early return means no report. In `is.numeric(x) || is.integer(x) || b`, which groups from the
// left, the inner disjunction matches and the fix leaves `is.numeric(x) || b`; in `a ||
// is.numeric(x) || is.integer(x)` the two tests are not operands of one node, so nothing is
// reported.
void IsNumericRule::check_node(cst::CstElement element, const RuleContext &context,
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
  if (op != CstKind::OR && op != CstKind::OR2) {
    return;
  }
  const std::optional<TypeTest> left = type_test(parts->lhs);
  const std::optional<TypeTest> right = type_test(parts->rhs);
  // Equal flags mean the same test twice, as in `is.numeric(x) || is.numeric(x)`, which is not
  // this rule's case. Arguments are compared as text, so `x[1]` and `x[ 1 ]` count as different.
  if (!left || !right || left->is_numeric == right->is_numeric ||
      left->argument.text() != right->argument.text()) {
    return;
  }
  // Both callees must resolve, since a file that redefines either function may give it another
  // meaning and the equivalence would no longer hold.
  for (const TypeTest *test : {&*left, &*right}) {
    if (!linter::node_resolves_to_default_package(context.semantic(), context.provider(),
                                                  test->call)) {
      return;
    }
  }
  // Takes the argument from the `is.numeric` side, whichever side that is: `is.integer(y) |
  // is.numeric(y)` uses the right operand and becomes `is.numeric(y)`.
  const CstElement argument = left->is_numeric ? left->argument : right->argument;
  const CstNode node = binary->node();
  // The replacement is a call, which stands anywhere without parentheses.
  std::optional<Fix> fix = Fix::unsafe_edit(node.span().start, node.span().end,
                                            "is.numeric(" + matchers::element_text(argument) + ")",
                                            "Replace the disjunction with `is.numeric(x)`");
  // The diagnostic spans the whole disjunction, the same range the fix replaces, and is pushed
  // whether or not `fix` holds a value.
  out.push_back(make_diagnostic(
      kId, node.span(),
      "`is.numeric(x) || is.integer(x)` is `is.numeric(x)` except on integer-backed dates and "
      "times (`Date`, `POSIXct`, `difftime`), where only `is.integer()` is `TRUE`",
      "Use `is.numeric(x)`, unless integer-backed dates and times must pass.", std::move(fix)));
}

std::unique_ptr<Rule> make_is_numeric_rule() { return std::make_unique<IsNumericRule>(); }

} // namespace orvex::linter::rules::correctness
