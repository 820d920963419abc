// `browser`: a `browser()` call left in after debugging.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <utility>

#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::suspicious {

namespace {

constexpr std::string_view kId = "browser";

constexpr std::string_view kDescription =
    R"(Flag a leftover `browser()` call.

`browser()` opens R's interactive debugger. It is a debugging aid, meant to be removed before the code is committed: in a non-interactive R process it silently does nothing, so a forgotten call lingers unnoticed.

Only a call that resolves to base R's `browser` is flagged: a function of the same name defined in the file, or a callee written `pkg::browser`, is left alone.

The fix deletes the call together with its line. It is offered only for a `browser()` that is a direct statement of a block or of the file's top level; one used as an argument, as an operand or as the unbraced body of an `if` is reported without a fix.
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
    .fixes = kSafeFixes,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports each call of base R's `browser()`. A call that is a statement of
/// its own (directly in a block or at the top level) gets a safe fix that
/// deletes it with its line; anywhere else (an argument, an operand, the
/// unbraced body of an `if`) it is reported without one.
class BrowserRule final : public Rule {
public:
  BrowserRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void BrowserRule::check_node(cst::CstElement element, const RuleContext &context,
                             Diagnostics &out) const {
  const cst::CstNode call = matchers::match_named_call(element.as_node(), "browser");
  if (!call ||
      !linter::node_resolves_to_default_package(context.semantic(), context.provider(), call)) {
    return;
  }
  const cst::TextSpan range = call.span();
  std::optional<Fix> fix;
  // Deleting the line is safe only where the call is a statement: elsewhere
  // removing it would leave an argument, an operand or a branch empty.
  if (matchers::is_statement_parent(call.parent())) {
    const cst::TextSpan removal = matchers::statement_removal_range(
        context.text(), range.start, matchers::statement_end_with_separator(call));
    fix = Fix::safe(removal.start, removal.end, "", "Remove the `browser()` call");
  }
  out.push_back(make_diagnostic(kId, range, "leftover `browser()` debugging call",
                                "Remove the `browser()` call.", std::move(fix)));
}

std::unique_ptr<Rule> make_browser_rule() { return std::make_unique<BrowserRule>(); }

} // namespace orvex::linter::rules::suspicious
