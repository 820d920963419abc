// `crossprod`: `t(x) %*% y` and `x %*% t(y)`, base R's `crossprod` and `tcrossprod`.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"
#include "src/linter/rules/performance/argument_support.hpp"

namespace orvex::linter::rules::performance {

namespace {

using cst::CstKind;

constexpr std::string_view kId = "crossprod";

constexpr std::string_view kDescription =
    R"(Flag `t(x) %*% y` and `x %*% t(y)`, which are the purpose-built `crossprod(x, y)` and `tcrossprod(x, y)`—faster (they go straight to BLAS and never materialize the transpose that `t()` builds) and clearer.

The rule fires only when one operand is a single-argument `t()` call and `t` resolves to base R; a local redefinition is left alone. When both operands are the same symbol the single-argument form is used: `t(x) %*% x` becomes `crossprod(x)`.

The fix is unsafe: `crossprod()` refuses a data frame that `t()` turned into a matrix, treats a zero-length vector differently, and keeps other dimension names than the product of a transpose.
)";

// Which operand carries the transpose, and the texts that go with it.
struct TransposeForm {
  std::string_view function;
  std::string_view pattern;
  std::string_view replacement;
};

constexpr TransposeForm kLeft{"crossprod", "t(x) %*% y", "crossprod(x, y)"};
constexpr TransposeForm kRight{"tcrossprod", "x %*% t(y)", "tcrossprod(x, y)"};

// A single-argument `t()` call and its argument.
struct Transpose {
  cst::CstNode call;
  cst::CstElement argument;
};

std::optional<Transpose> transpose_operand(cst::CstElement element) noexcept {
  const cst::CstNode call = matchers::match_named_call(element.as_node(), "t");
  if (!call) {
    return std::nullopt;
  }
  const cst::CstElement argument = matchers::sole_positional_argument(call);
  if (!argument) {
    return std::nullopt;
  }
  return Transpose{call, argument};
}

std::optional<std::string_view> ident_text(cst::CstElement element) noexcept {
  if (element && element.is_token() && ast::element_kind(element) == CstKind::IDENT) {
    return element.text();
  }
  return std::nullopt;
}

constexpr std::array kKinds{CstKind::BINARY_EXPR};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"Transposed matrix products:", "a <- t(x) %*% y\nb <- x %*% t(y)\n"}});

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

/// Reports a `%*%` product one of whose operands is a single-argument call of
/// base R's `t()` (the left one first), with an unsafe fix to `crossprod(x, y)`
/// or `tcrossprod(x, y)`, or to the one-argument form when both operands are
/// the same name. The fix is withheld when the product holds a comment
/// outside both operands it keeps.
class CrossprodRule final : public Rule {
public:
  CrossprodRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void CrossprodRule::check_node(cst::CstElement element, const RuleContext &context,
                               Diagnostics &out) const {
  const std::optional<ast::BinaryExpr> product = ast::BinaryExpr::cast(element.as_node());
  if (!product) {
    return;
  }
  const std::optional<ast::BinaryParts> parts = product->parts();
  if (!parts || !parts->lhs || ast::element_kind(parts->op) != CstKind::USER_OP ||
      parts->op.text() != "%*%") {
    return;
  }
  const TransposeForm *form = nullptr;
  std::optional<Transpose> transpose;
  cst::CstElement x;
  cst::CstElement y;
  if (parts->lhs.is_node() && (transpose = transpose_operand(parts->lhs))) {
    form = &kLeft;
    x = transpose->argument;
    y = parts->rhs;
  } else if ((transpose = transpose_operand(parts->rhs))) {
    form = &kRight;
    x = parts->lhs;
    y = transpose->argument;
  } else {
    return;
  }
  if (!x || !y ||
      !linter::node_resolves_to_default_package(context.semantic(), context.provider(),
                                                transpose->call)) {
    return;
  }
  const cst::TextSpan range = product->span();
  std::optional<Fix> fix;
  // `t(x, )` is an error in R that the rewrite would hide.
  if (!has_empty_argument(transpose->call)) {
    const std::optional<std::string_view> x_name = ident_text(x);
    const std::optional<std::string_view> y_name = ident_text(y);
    std::string replacement(form->function);
    replacement += '(';
    replacement += matchers::element_text(x);
    if (!x_name || !y_name || *x_name != *y_name) {
      replacement += ", ";
      replacement += matchers::element_text(y);
    }
    replacement += ')';
    fix = Fix::unsafe_edit(range.start, range.end, std::move(replacement),
                           fmt::format("Replace `{}` with `{}`", form->pattern, form->replacement));
  }
  out.push_back(make_diagnostic(
      kId, range, fmt::format("`{}` is the faster, clearer `{}`", form->pattern, form->replacement),
      fmt::format("Use `{}`.", form->replacement), std::move(fix)));
}

std::unique_ptr<Rule> make_crossprod_rule() { return std::make_unique<CrossprodRule>(); }

} // namespace orvex::linter::rules::performance
