// `outer-negation`: `any(!x)` and `all(!x)`, clearer as `!all(x)` and `!any(x)`.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::readability {

namespace {

using cst::CstKind;

constexpr std::string_view kId = "outer-negation";

constexpr std::string_view kDescription =
    R"(Flag `any(!x)`/`all(!x)`, which by De Morgan's law read more clearly with the negation pulled outside: `!all(x)` and `!any(x)`.

The rule fires only when every positional argument is negated; an `na.rm` argument may stand beside them and is kept. The callee is matched by its name alone; the fix is offered only where `any` and `all` are base R's (not masked by a binding of the file or an attached package), and is withheld when the call sits in a context that binds more tightly than `!` (an operand of `-` or of a comparison, a subset, a function body), where the rewrite would need parentheses.

The fix is safe when every negated operand is `TRUE`, `FALSE` or `NA` whatever its operands hold (an `&&` or `||`, or a `!` of one), and unsafe otherwise: `any()` and `all()` warn when they coerce a number, and `!x` has already coerced it, so `any(!x)` for a double `x` is silent where `!all(x)` warns; a comparison may return numbers too, where a class defines it so.
)";

// One piece of the call's text to replace: [start, end) becomes `with`.
struct Edit {
  cst::TextSpan span;
  std::string_view with;
};

// The call's text with the edits, which stand in source order inside it.
std::string edited_text(cst::CstNode call, const std::vector<Edit> &edits) {
  const std::string_view text = call.text();
  const std::uint32_t base = call.span().start;
  std::string out;
  out.reserve(text.size() + 4);
  std::uint32_t at = 0;
  for (const Edit &edit : edits) {
    out.append(text.substr(at, edit.span.start - base - at));
    out.append(edit.with);
    at = edit.span.end - base;
  }
  out.append(text.substr(at));
  return out;
}

// The arguments of a call as R counts them, one per piece of the argument
// list between commas: the `ARG` of each piece that has a value or a name.
// A comment standing alone in the list is no argument of its own. None when
// some piece is empty (`any(!x, , y)`, `any(!x, )`): R refuses the call.
std::optional<std::vector<ast::Arg>> arguments_of(const ast::CallExpr &call) {
  std::vector<ast::Arg> arguments;
  std::optional<ast::Arg> current;
  bool after_comma = false;
  for (const cst::CstElement child : ast::all_children(call.arg_list())) {
    if (child.is_token() && ast::element_kind(child) == CstKind::COMMA) {
      if (!current) {
        return std::nullopt;
      }
      arguments.push_back(*current);
      current.reset();
      after_comma = true;
      continue;
    }
    const std::optional<ast::Arg> argument = ast::Arg::cast(child.as_node());
    if (argument && !current && (argument->value() || argument->name_token())) {
      current = argument;
    }
  }
  if (current) {
    arguments.push_back(*current);
  } else if (after_comma) {
    return std::nullopt;
  }
  return arguments;
}

// Whether the rewrite keeps calling base R's `any` and `all`: the callee
// is `base::any` (or `base::all`), or an unqualified name that neither a
// binding of the file nor an attached package masks, and the same holds of
// `other`, the name the rewrite calls. `any <- function(...) TRUE` makes
// `any(!x)` and `!all(x)` different calls, so the fix is withheld there.
bool means_base_functions(const ast::CallExpr &call, std::string_view other,
                          const RuleContext &context) {
  if (!call.plain_callee_name()) {
    const cst::CstElement callee = ast::element_before_kind(call.node(), CstKind::LPAREN);
    const std::optional<ast::BinaryExpr> qualified =
        callee.is_node() ? ast::BinaryExpr::cast(callee.as_node()) : std::nullopt;
    const std::optional<ast::NamespaceAccess> access =
        qualified ? qualified->namespace_access() : std::nullopt;
    return access && access->package == "base";
  }
  return linter::node_resolves_to_default_package(context.semantic(), context.provider(),
                                                  call.node()) &&
         linter::resolves_to_default_package(context.semantic(), context.provider(), other);
}

constexpr std::array kKinds{CstKind::CALL_EXPR};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"Negating every element of an aggregation:", "if (any(!ok)) stop()\n"}});

// `any(!x)` is `!all(x)` for a plain logical `x`, `NA` and zero length
// included.
constexpr std::array kHoldsFor{OperandKind::Logical};
constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Readability,
    .default_enabled = true,
    .kinds = kKinds,
    .fixes = kSafeAndUnsafeFixes,
    .holds_for = kHoldsFor,
    .reach = RuleReach::TopLevelExpressionAndNames,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports a call named `any` or `all` (whatever its namespace) whose
/// positional arguments are all `!` expressions, an `na.rm` argument aside.
/// The safe fix moves the negation outside and swaps the function; it is
/// withheld where a `!` expression would need parentheses.
class OuterNegationRule final : public Rule {
public:
  OuterNegationRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void OuterNegationRule::check_node(cst::CstElement element, const RuleContext &context,
                                   Diagnostics &out) const {
  const std::optional<ast::CallExpr> call = ast::CallExpr::cast(element.as_node());
  if (!call) {
    return;
  }
  const std::optional<std::string_view> name = call->callee_name();
  const cst::CstToken name_token = call->callee_name_token();
  if (!name || !name_token || (*name != "any" && *name != "all")) {
    return;
  }
  const std::string_view other = *name == "any" ? "all" : "any";

  // The callee's name, then the `!` of each negated argument.
  std::vector<Edit> edits{{name_token.span(), other}};
  bool logical_operands = true;
  const std::optional<std::vector<ast::Arg>> arguments = arguments_of(*call);
  if (!arguments) {
    return;
  }
  for (const ast::Arg &argument : *arguments) {
    if (const std::optional<std::string_view> argument_name = argument.name()) {
      if (*argument_name != "na.rm") {
        return;
      }
      continue;
    }
    const std::optional<ast::UnaryExpr> negated = ast::UnaryExpr::cast(argument.value().as_node());
    // `any(!!x)` injects `x` in quasiquoted code; it negates nothing.
    if (!negated || negated->op_kind() != CstKind::BANG || matchers::is_bang_run(negated->node())) {
      return;
    }
    edits.push_back({negated->op_token().span(), ""});
    logical_operands =
        logical_operands && matchers::is_plain_logical_by_construction(negated->operand());
  }
  if (edits.size() < 2) {
    return;
  }

  const cst::TextSpan range = call->span();
  std::optional<Fix> fix;
  // `!all(x)` is a `!` expression: where one would need parentheses
  // (`-any(!x)`, `any(!x)[1]`, a function body) the fix is withheld.
  if (matchers::replacement_needs_no_parens(call->node()) &&
      means_base_functions(*call, other, context)) {
    std::string description = "Rewrite as `!";
    description += other;
    description += "(...)`";
    std::string replacement = "!" + edited_text(call->node(), edits);
    fix = logical_operands &&
                  linter::operators_resolve_to_default_package(
                      context.semantic(), context.provider(), matchers::plain_logical_operators)
              ? Fix::safe(range.start, range.end, std::move(replacement), description)
              : Fix::unsafe_edit(range.start, range.end, std::move(replacement), description);
  }
  out.push_back(make_diagnostic(kId, range,
                                "negating an aggregation is clearer with the negation outside",
                                "`any(!x)` is `!all(x)`; `all(!x)` is `!any(x)`.", std::move(fix)));
}

std::unique_ptr<Rule> make_outer_negation_rule() { return std::make_unique<OuterNegationRule>(); }

} // namespace orvex::linter::rules::readability
