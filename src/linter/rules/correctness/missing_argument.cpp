#include "src/linter/rules/correctness/missing_argument.hpp"

#include <optional>

#include "orvex-parser/ast/nodes.hpp"

namespace orvex::linter::rules::correctness {

namespace {

constexpr std::string_view kId = "missing-argument";

constexpr std::string_view kDescription =
    R"(Flag an empty, non-trailing call argument such as `f(a, , b)`.

An empty slot between two commas is usually a slip: an argument was deleted or never written. R passes it as a missing argument, and the call fails once the function uses it, which for many functions means at once.

A trailing empty argument (`f(a, )`) is left alone, and so is a named argument without a value (`alist(x = )`, `f(a = , b)`), the intentional way to leave a function formal without a default. Empty subscripts such as `x[, 1]` select whole dimensions and are not calls.

There is no autofix: only the author knows which argument belongs there.
)";

} // namespace

std::string_view MissingArgumentRule::id() const noexcept { return kId; }

std::string_view MissingArgumentRule::description() const noexcept { return kDescription; }

std::vector<RuleExample> MissingArgumentRule::examples() const {
  return {{"The second call argument is missing:", "paste(\"a\", , \"b\")\n"}};
}

std::vector<cst::CstKind> MissingArgumentRule::node_kinds() const { return {cst::CstKind::ARG}; }

void MissingArgumentRule::check_node(cst::CstElement element, const RuleContext & /*context*/,
                                     Diagnostics &out) const {
  const std::optional<ast::Arg> arg = ast::Arg::cast(element.as_node());
  if (!arg || arg->name() || arg->value()) {
    return;
  }
  const cst::CstNode list = arg->node().parent();
  if (!list) {
    return;
  }
  // Empty subscripts select a whole dimension: `x[, 1]`, `m[[i, ]]`.
  if (const cst::CstNode owner = list.parent()) {
    const cst::CstKind kind = ast::element_kind(owner);
    if (kind == cst::CstKind::SUBSET_EXPR || kind == cst::CstKind::SUBSET2_EXPR) {
      return;
    }
  }
  // Only a comma right after the empty argument makes it non-trailing; the
  // last argument of a list has nothing after it.
  const cst::CstElement next = arg->node().next_sibling();
  if (!next || !next.is_token() || ast::element_kind(next) != cst::CstKind::COMMA) {
    return;
  }
  out.push_back(make_diagnostic(kId, next.span(),
                                "call contains an empty argument before this comma",
                                "Supply the intended argument explicitly.", std::nullopt));
}

std::unique_ptr<Rule> make_missing_argument_rule() {
  return std::make_unique<MissingArgumentRule>();
}

} // namespace orvex::linter::rules::correctness
