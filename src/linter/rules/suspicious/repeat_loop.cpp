// `repeat`: `while (TRUE)`, an unconditional loop better written `repeat`.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <utility>

#include "orvex-base/ascii.hpp"
#include "orvex-parser/ast/control_flow.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::suspicious {

namespace {

constexpr std::string_view kId = "repeat";

constexpr std::string_view kDescription =
    R"(Flag `while (TRUE)`, an unconditional loop better written as `repeat`.

`repeat` states the intent, to loop until a `break` or a `return`, without the dummy `TRUE` condition.

Only the reserved literal `TRUE` standing alone as the condition is matched. `T` can be rebound, so `while (T)` is left to `true-false-symbol`; `while ((TRUE))` and conditions such as `while (TRUE && x)` are not flagged either.

The fix replaces the loop header `while (TRUE)` with `repeat` and leaves the body as it is. It is withheld when a comment stands in the header, which the rewrite would drop.
)";

// True when `c`, right after the header, would continue the name `repeat`
// once the header is rewritten: `while(TRUE)break` must not become the
// identifier `repeatbreak`. Bytes of multi-byte characters count, since R
// names may hold letters of any script.
bool continues_name(char c) noexcept {
  const auto byte = static_cast<unsigned char>(c);
  return ascii::is_alnum(byte) || c == '.' || c == '_' || byte >= 0x80;
}

constexpr std::array kKinds{cst::CstKind::WHILE_EXPR};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"An unconditional `while` loop:", "while (TRUE) {\n  poll()\n}\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Suspicious,
    .default_enabled = true,
    .kinds = kKinds,
    .fixes = kSafeFixes,
    .holds_for = kNoOperand,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports the header of a `while` loop whose whole condition is the literal
/// `TRUE`, with a safe fix that writes `repeat` in its place; the fix is
/// withheld when a comment stands between `while` and the `)`. `while (T)`,
/// `while ((TRUE))` and `while (TRUE && x)` are not reported.
class RepeatRule final : public Rule {
public:
  RepeatRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void RepeatRule::check_node(cst::CstElement element, const RuleContext &context,
                            Diagnostics &out) const {
  const std::optional<ast::WhileExpr> loop = ast::WhileExpr::cast(element.as_node());
  if (!loop) {
    return;
  }
  const std::optional<ast::SignificantSlice> condition = loop->condition_elements();
  if (!condition) {
    return;
  }
  auto it = condition->begin();
  if (it == condition->end() || !matchers::is_true_constant(*it) || ++it != condition->end()) {
    return;
  }
  const cst::CstToken while_token = loop->while_token();
  const auto parens = loop->rparen_index();
  if (!while_token || !parens) {
    return;
  }
  const cst::CstToken rparen = loop->node().child(parens->second).as_token();
  if (!rparen) {
    return;
  }
  // The header only: the body stays as written.
  const cst::TextSpan header{while_token.span().start, rparen.span().end};
  const std::string_view text = context.text();
  const bool joins_body = header.end < text.size() && continues_name(text[header.end]);
  std::optional<Fix> fix = Fix::safe(header.start, header.end, joins_body ? "repeat " : "repeat",
                                     "Replace `while (TRUE)` with `repeat`");
  out.push_back(
      make_diagnostic(kId, header, "`while (TRUE)` is an unconditional loop; use `repeat`",
                      "Write `repeat` for a loop with no exit condition.", std::move(fix)));
}

std::unique_ptr<Rule> make_repeat_rule() { return std::make_unique<RepeatRule>(); }

} // namespace orvex::linter::rules::suspicious
