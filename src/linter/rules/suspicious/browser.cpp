// `browser`: a `browser()` call left in after debugging.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <utility>

#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/ast/tokens.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"
#include "src/semantic/call_knowledge.hpp"

namespace orvex::linter::rules::suspicious {

namespace {

constexpr std::string_view kId = "browser";

constexpr std::string_view kDescription =
    R"(Flag a leftover `browser()` call.

`browser()` opens R's interactive debugger. It is a debugging aid, meant to be removed before the code is committed. It does not do nothing in a non-interactive process: under `Rscript` it prints "Called from:" and reads the next lines of the script as debugger commands.

Only a call that resolves to base R's `browser` is flagged: a function of the same name defined in the file, or a callee written `pkg::browser`, is left alone. Nor is a `browser()` in quoted code (`eval_bare(quote(browser()), env = frame)`, `substitute(browser(skipCalls = n))`): it is a call built on purpose to open the debugger in a chosen frame, not one left behind; one that `.()` or `!!` splices in runs where it stands and is flagged.

The fix deletes the call together with its line, and it is unsafe: whatever the debugger would have done, in a session or a script, no longer happens. It is offered only for a `browser()` without arguments that is a direct statement of a block or of the file's top level and not the last statement of a block, whose value the block would return. One with arguments (they are evaluated: `browser(expr = f())`), one used as an argument, as an operand or as the unbraced body of an `if`, and the last statement of a block are reported without a fix.
)";

constexpr std::array kKinds{cst::CstKind::CALL_EXPR};
constexpr auto kExamples =
    std::to_array<RuleExample>({{"A `browser()` call left in after debugging:",
                                 "f <- function(x) {\n  browser()\n  x + 1\n}\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Suspicious,
    .default_enabled = true,
    .kinds = kKinds,
    .fixes = kUnsafeFixes,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports each call of base R's `browser()`. A call without arguments that
/// is a statement of its own (directly in a block or at the top level) and
/// not the last one of a block gets an unsafe fix that deletes it with its
/// line; anywhere else it is reported without one.
class BrowserRule final : public Rule {
public:
  BrowserRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

// True when `statement` stands in a `{ }` block and no other statement
// follows it there.
bool is_last_statement_of_block(cst::CstNode statement) noexcept {
  if (ast::element_kind(statement.parent()) != cst::CstKind::BLOCK_EXPR) {
    return false;
  }
  for (cst::CstElement next = statement.next_sibling(); next; next = next.next_sibling()) {
    const cst::CstKind kind = ast::element_kind(next);
    if (!ast::is_skipped(next) && kind != cst::CstKind::SEMICOLON &&
        kind != cst::CstKind::NEWLINE && kind != cst::CstKind::RBRACE) {
      return false;
    }
  }
  return true;
}

// True when `call` stands in the arguments of a quoting call, with no
// `.()` or `!!` between them that would evaluate it where it stands.
bool in_quoted_code(cst::CstNode call) {
  cst::CstNode child = call;
  for (cst::CstNode at = call.parent(); at; child = at, at = at.parent()) {
    const cst::CstKind kind = ast::element_kind(at);
    if (kind == cst::CstKind::UNARY_EXPR && at.text().starts_with("!!")) {
      return false;
    }
    if (kind != cst::CstKind::CALL_EXPR) {
      continue;
    }
    const std::optional<ast::CallExpr> outer = ast::CallExpr::cast(at);
    const std::optional<std::string_view> name = outer->callee_name();
    if (!name || outer->arg_list() != child) {
      continue;
    }
    if (*name == ".") {
      return false;
    }
    if (semantic::quoting_call_kind(*name)) {
      return true;
    }
  }
  return false;
}

} // namespace

void BrowserRule::check_node(cst::CstElement element, const RuleContext &context,
                             Diagnostics &out) const {
  const cst::CstNode call = matchers::match_named_call(element.as_node(), "browser");
  if (!call ||
      !linter::node_resolves_to_default_package(context.semantic(), context.provider(), call) ||
      in_quoted_code(call)) {
    return;
  }
  const cst::TextSpan range = call.span();
  std::optional<Fix> fix;
  // Only a statement can go: elsewhere removing it would leave an argument,
  // an operand or a branch empty. Its arguments are evaluated, and the last
  // statement of a block is the block's value.
  const std::optional<ast::CallExpr> expr = ast::CallExpr::cast(call);
  const bool has_arguments = expr->args().begin() != expr->args().end();
  if (matchers::is_statement_parent(call.parent()) && !has_arguments &&
      !is_last_statement_of_block(call)) {
    const cst::TextSpan removal = matchers::statement_removal_range(
        context.text(), range.start, matchers::statement_end_with_separator(call));
    fix = Fix::unsafe_edit(removal.start, removal.end, "", "Remove the `browser()` call");
  }
  out.push_back(make_diagnostic(kId, range, "leftover `browser()` debugging call",
                                "Remove the `browser()` call.", std::move(fix)));
}

std::unique_ptr<Rule> make_browser_rule() { return std::make_unique<BrowserRule>(); }

} // namespace orvex::linter::rules::suspicious
