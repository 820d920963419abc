// `class-equals`: `class(x)` compared with a string instead of `inherits()`.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::performance {

namespace {

// Turns one comparison node into at most one diagnostic, with a rewrite to `inherits()` attached
// where that text can stand. `check_node` narrows by syntax first (operator, string operand,
// `class()` call, position in the tree) and only then asks the semantic model what `class` and
// `inherits` mean. The rule class adds no fields, so a check depends on the node and the context
// it is given, and its result goes to the caller's list.
constexpr std::string_view kId = "class-equals";

constexpr std::string_view kDescription =
    R"(Flag comparisons of `class(x)` against a string literal—`class(x) == "cls"`, `class(x) != "cls"`, and the `%in%` membership spellings—which are `inherits(x, "cls")` (or its negation): `class()` returns the whole class vector, so the comparison is elementwise (an error in an `if ()` condition on a multi-class object) and misses subclasses, while `inherits()` asks the intended question directly without materializing the vector.

The rule fires only on the clean shape, `class()` with a single positional argument compared with one quoted string (`class(x)[1] == "a"`, `class(x) == cls` and `class(x) == c("a", "b")` are left alone), and only when `class` resolves to base R: a local redefinition, or a callee written `pkg::class`, is left alone.

The fix rewrites the comparison to `inherits(x, "cls")`, or `!inherits(x, "cls")` for `!=`. It is unsafe: on a multi-class object the comparison yields an elementwise vector where `inherits()` yields a scalar, and for S4 objects `inherits()` follows the formal inheritance chain. It is withheld when the comparison holds a comment outside `class()`'s argument, when the file defines its own `inherits`, and, for the negated form, when `!inherits(...)` would need parentheses where the comparison stands.
)";

// Only the presence of a string value matters here; the value is dropped because the rewrite
// copies the literal's source text.
bool is_quoted_string(cst::CstElement element) noexcept {
  return matchers::string_literal_value(element).has_value();
}

// `%in%` also parses as a binary expression, so this one kind covers the three operators.
constexpr std::array kKinds{cst::CstKind::BINARY_EXPR};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"Testing an object's class:", "if (class(x) == \"factor\") levels(x)\n"}});

// The declared fix level has to agree with `Fix::unsafe_edit` in `check_node`, where the rule
// builds its fix.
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

/// Reports `class(x) == "cls"`, `class(x) != "cls"` and `%in%` spelled
/// either way round, when `class` is base R's and takes exactly one
/// positional argument, with an unsafe fix to `inherits(x, "cls")` (or its
/// negation). The fix is withheld when it would drop a comment, and for the
/// negated form when `!inherits(...)` would need parentheses where the
/// comparison stands.
class ClassEqualsRule final : public Rule {
public:
  ClassEqualsRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

// True when `comparison` is (part of) the index of a subset:
// `class(o)[class(o) != "AsIs"]` keeps the classes other than one, which
// is a filter over the class vector, not a test of the object's class.
bool is_subset_index(cst::CstNode comparison) {
  // Tells index from object once a subset is reached. In `class(o)[class(o) != "AsIs"]` the walk
  // passes an ARG first and answers true; in `(class(x) == "a")[1]` it passes only the parentheses
  // and answers false.
  bool in_argument = false;
  // Starts at the parent: the comparison is itself a BINARY_EXPR whose operator is neither AND nor
  // OR, so starting there would end the walk at once.
  for (cst::CstNode at = comparison.parent(); at; at = at.parent()) {
    switch (ast::element_kind(at)) {
    case cst::CstKind::SUBSET_EXPR:
    case cst::CstKind::SUBSET2_EXPR:
      // Between the brackets, not the object subset: `(class(x) == "a")[1]`
      // still tests.
      return in_argument;
    case cst::CstKind::ARG:
      in_argument = true;
      break;
    case cst::CstKind::PAREN_EXPR:
    case cst::CstKind::ARG_LIST:
      break;
    case cst::CstKind::UNARY_EXPR:
      // A negated filter is still a filter, whereas another unary operator makes a different value
      // of it.
      if (ast::UnaryExpr::cast(at)->op_kind() != cst::CstKind::BANG) {
        return false;
      }
      break;
    case cst::CstKind::BINARY_EXPR: {
      const std::optional<ast::BinaryParts> parts = ast::BinaryExpr::cast(at)->parts();
      // An expression without usable parts gets the ERROR kind, which fails the test below and
      // ends the walk.
      const cst::CstKind op = parts ? ast::element_kind(parts->op) : cst::CstKind::ERROR;
      if (op != cst::CstKind::AND && op != cst::CstKind::OR) {
        return false;
      }
      break;
    }
    // Calls end here too: in `x[f(class(o) == "a")]` the argument of `f` sets the flag, but the
    // call stops the walk before the subset, so the comparison is still reported.
    default:
      return false;
    }
  }
  return false;
}

} // namespace

// Every early return leaves `out` untouched; a comparison that passes all the tests appends
// exactly one finding.
void ClassEqualsRule::check_node(cst::CstElement element, const RuleContext &context,
                                 Diagnostics &out) const {
  const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(element.as_node());
  if (!binary) {
    return;
  }
  const std::optional<ast::BinaryParts> parts = binary->parts();
  if (!parts || !parts->lhs || !parts->rhs) {
    return;
  }
  const cst::CstKind op = ast::element_kind(parts->op);
  const bool negated = op == cst::CstKind::NOT_EQUAL;
  // USER_OP is shared by other `%...%` operators such as `%*%`, so the spelling has to decide.
  // `%in%` leaves `negated` false and is rewritten like `==`.
  if (op != cst::CstKind::EQUAL2 && !negated &&
      !(op == cst::CstKind::USER_OP && parts->op.text() == "%in%")) {
    return;
  }

  cst::CstElement literal;
  cst::CstElement class_side;
  // Sorting the operands by role lets `"cls" == class(x)` and `class(x) == "cls"` give the same
  // `inherits(x, "cls")`. With strings on both sides, the left one fails the `class` match below.
  if (is_quoted_string(parts->rhs)) {
    literal = parts->rhs;
    class_side = parts->lhs;
  } else if (is_quoted_string(parts->lhs)) {
    literal = parts->lhs;
    class_side = parts->rhs;
  } else {
    return;
  }
  const cst::CstNode class_call = matchers::match_named_call(class_side.as_node(), "class");
  if (!class_call || is_subset_index(binary->node())) {
    return;
  }
  const cst::CstElement object = matchers::sole_positional_argument(class_call);
  if (!object) {
    return;
  }
  const semantic::SemanticModel &model = context.semantic();
  const semantic::PackageProvider &provider = context.provider();
  if (!linter::node_resolves_to_default_package(model, provider, class_call)) {
    return;
  }

  const cst::CstNode comparison = binary->node();
  const std::string_view prefix = negated ? "!" : "";
  std::optional<Fix> fix;
  // A bare call can replace the comparison anywhere, but `!` binds more loosely than comparison
  // and arithmetic operators, so only the negated form depends on its surroundings.
  const bool fits = !negated || matchers::replacement_needs_no_parens(comparison);
  // `inherits` has no call in the source to resolve, so it is looked up by name. If it means
  // something else, the finding is still reported, without a fix.
  if (fits && linter::resolves_to_default_package(model, provider, "inherits")) {
    // For `class(x) != "cls"` the pieces join to `!inherits(x, "cls")`; the object always comes
    // first, whichever side it stood on.
    std::string replacement(prefix);
    replacement += "inherits(";
    replacement += matchers::element_text(object);
    replacement += ", ";
    replacement += matchers::element_text(literal);
    replacement += ")";
    std::string description = "Replace the `class()` comparison with `";
    description += prefix;
    description += "inherits(...)`";
    fix = Fix::unsafe_edit(comparison.span().start, comparison.span().end, std::move(replacement),
                           description);
  }
  out.push_back(make_diagnostic(
      kId, comparison.span(),
      "comparing `class(x)` to a string is fragile—`class()` returns a vector; `inherits()` "
      "asks directly",
      "Use `inherits(x, \"cls\")` (or `!inherits(x, \"cls\")`).", std::move(fix)));
}

std::unique_ptr<Rule> make_class_equals_rule() { return std::make_unique<ClassEqualsRule>(); }

} // namespace orvex::linter::rules::performance
