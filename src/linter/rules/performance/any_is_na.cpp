// `any-is-na`: `any(is.na(x))`, which base R spells `anyNA(x)`.
#include "src/linter/rule.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "orvex-parser/ast/nodes.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"
#include "src/linter/rules/performance/argument_support.hpp"

namespace orvex::linter::rules::performance {

namespace {

constexpr std::string_view kId = "any-is-na";

constexpr std::string_view kDescription =
    R"(Flag `any(is.na(x))`, which is the purpose-built `anyNA(x)`—faster (it short-circuits and builds no intermediate logical vector) and clearer.

The rule fires only on the clean single-argument shape, `any(is.na(x))` with no other argument to either call, and only when both `any` and `is.na` resolve to base R; a local redefinition of either is left alone.

The fix is safe when `x` is a vector by construction: a constant; an arithmetic, comparison or `!` expression, or an `as.character`-like conversion, of such operands; or a call of base R's `lapply`, `vapply`, `paste`, `paste0` or `nchar` (where the project defines no method for it). Otherwise it is unsafe: for a function, an environment, a symbol or an expression vector, `is.na()` warns and `any()` gives `FALSE`, where `anyNA()` fails; `c()` of an expression is an expression, `unlist()` returns a function as it is, `sapply()` simplifies a list of expressions to an expression vector, and an operator or a conversion of a classed value may dispatch to a method that returns any of these.
)";

// Base functions whose value is always a vector (or NULL), whatever they
// are given: `anyNA()` of it is `any(is.na())` of it. `sapply` is not one:
// it simplifies a list of expressions to an expression vector.
constexpr auto kVectorFunctions =
    std::to_array<std::string_view>({"lapply", "vapply", "paste", "paste0", "nchar"});
// Base conversions that dispatch on the class of their argument: a method
// may return anything, so their value is a vector by construction only
// when their argument is one.
constexpr auto kConversions = std::to_array<std::string_view>(
    {"as.character", "as.numeric", "as.double", "as.integer", "as.logical", "as.complex"});

constexpr std::array kKinds{cst::CstKind::CALL_EXPR};
constexpr auto kExamples =
    std::to_array<RuleExample>({{"Testing for any missing value:", "if (any(is.na(x))) stop()\n"}});

// `anyNA()` agrees with `any(is.na())` for every vector and list.
constexpr std::array kHoldsFor{OperandKind::Atomic, OperandKind::List};
constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Performance,
    .default_enabled = true,
    .kinds = kKinds,
    .fixes = kSafeAndUnsafeFixes,
    .holds_for = kHoldsFor,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports `any(is.na(x))` when both calls resolve to base R and each has
/// exactly one unnamed argument, with a fix to `anyNA(x)`, safe where `x` is
/// a vector by construction. The fix is withheld when the call holds a
/// comment outside `x`.
class AnyIsNaRule final : public Rule {
public:
  AnyIsNaRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

// True when `x` evaluates to a vector or NULL, or fails before `is.na()`
// sees it: a constant, an arithmetic, comparison or `!` operation (which
// fail for functions and environments), or a call of a base function of
// `kVectorFunctions`.
bool is_vector_by_construction(cst::CstElement x, const RuleContext &context) {
  using cst::CstKind;
  if (!x) {
    return false;
  }
  if (x.is_token()) {
    switch (ast::element_kind(x)) {
    case CstKind::INT:
    case CstKind::FLOAT:
    case CstKind::STRING:
    case CstKind::COMPLEX:
      return true;
    case CstKind::IDENT: {
      // Reserved words: no binding can change them.
      constexpr auto kConstants =
          std::to_array<std::string_view>({"TRUE", "FALSE", "NULL", "NA", "NA_integer_", "NA_real_",
                                           "NA_character_", "NA_complex_", "Inf", "NaN"});
      return std::ranges::find(kConstants, x.as_token().text()) != kConstants.end();
    }
    default:
      return false;
    }
  }
  const cst::CstNode node = x.as_node();
  switch (ast::element_kind(node)) {
  case CstKind::PAREN_EXPR:
    return is_vector_by_construction(ast::ParenExpr::cast(node)->inner(), context);
  // The operators dispatch to `Ops` methods, which may return anything for
  // a classed operand: only operands that are vectors by construction
  // themselves make a vector.
  case CstKind::UNARY_EXPR: {
    const std::optional<ast::UnaryExpr> unary = ast::UnaryExpr::cast(node);
    const std::optional<CstKind> op = unary->op_kind();
    return (op == CstKind::MINUS || op == CstKind::PLUS || op == CstKind::BANG) &&
           is_vector_by_construction(unary->operand(), context);
  }
  case CstKind::BINARY_EXPR: {
    const std::optional<ast::BinaryParts> parts = ast::BinaryExpr::cast(node)->parts();
    if (!parts) {
      return false;
    }
    const CstKind op = ast::element_kind(parts->op);
    return (op == CstKind::PLUS || op == CstKind::MINUS || op == CstKind::STAR ||
            op == CstKind::SLASH || op == CstKind::CARET || matchers::is_comparison_operator(op)) &&
           is_vector_by_construction(parts->lhs, context) &&
           is_vector_by_construction(parts->rhs, context);
  }
  case CstKind::CALL_EXPR: {
    const std::optional<std::string_view> name = ast::CallExpr::cast(node)->plain_callee_name();
    if (!name ||
        !linter::node_resolves_to_default_package(context.semantic(), context.provider(), node)) {
      return false;
    }
    // `nchar` dispatches on its argument's class: a method the project
    // defines (`nchar.cls`) may return anything.
    if (std::ranges::find(kVectorFunctions, *name) != kVectorFunctions.end()) {
      return !context.may_define_method(*name);
    }
    return std::ranges::find(kConversions, *name) != kConversions.end() &&
           is_vector_by_construction(matchers::sole_positional_argument(node), context);
  }
  default:
    return false;
  }
}

} // namespace

void AnyIsNaRule::check_node(cst::CstElement element, const RuleContext &context,
                             Diagnostics &out) const {
  const cst::CstNode any_call = matchers::match_named_call(element.as_node(), "any");
  if (!any_call) {
    return;
  }
  const cst::CstNode is_na_call =
      matchers::match_named_call(matchers::sole_positional_argument(any_call).as_node(), "is.na");
  if (!is_na_call) {
    return;
  }
  const cst::CstElement x = matchers::sole_positional_argument(is_na_call);
  if (!x ||
      !linter::node_resolves_to_default_package(context.semantic(), context.provider(), any_call) ||
      !linter::node_resolves_to_default_package(context.semantic(), context.provider(),
                                                is_na_call)) {
    return;
  }
  const cst::TextSpan range = any_call.span();
  std::optional<Fix> fix;
  // R refuses an empty argument to either call (`any(is.na(x), )`), which
  // the rewrite would hide. `is.na(...)` fails when `...` holds two values,
  // where `anyNA(...)` would take the second as its `recursive` flag.
  if (!has_empty_argument(any_call) && !has_empty_argument(is_na_call) && x.text() != "...") {
    std::string replacement = "anyNA(" + matchers::element_text(x) + ")";
    constexpr std::string_view kDescription = "Replace `any(is.na(x))` with `anyNA(x)`";
    fix = is_vector_by_construction(x, context)
              ? Fix::safe(range.start, range.end, std::move(replacement), kDescription)
              : Fix::unsafe_edit(range.start, range.end, std::move(replacement), kDescription);
  }
  out.push_back(make_diagnostic(kId, range, "`any(is.na(x))` is the faster, clearer `anyNA(x)`",
                                "Use `anyNA(x)`.", std::move(fix)));
}

std::unique_ptr<Rule> make_any_is_na_rule() { return std::make_unique<AnyIsNaRule>(); }

} // namespace orvex::linter::rules::performance
