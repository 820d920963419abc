#include "src/linter/rules/correctness/unreachable_code.hpp"
#include "src/linter/rule.hpp"

#include <algorithm>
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
using cst::TextSpan;
namespace cfg = semantic::cfg;

constexpr std::string_view kId = "unreachable-code";

constexpr std::string_view kDescription =
    R"(Flag statements that follow an unconditional `return()` or `stop()` in a block—once either runs, nothing after it in the same block can be reached, so the trailing code is dead.

Dead code misleads the reader, who expects it to run, and often hides a mistake in the control flow: a `return()` left in while debugging, or a condition that was meant to guard the exit.

A direct-statement `if`/`else` that exits in both branches likewise leaves its tail unreachable; that verdict comes from the file's control-flow graph. The rule fires only when the terminator is a direct statement of the block: a lone `return()` or `stop()` guarded by an `if` leaves the tail reachable. It fires only when the callee resolves to base R, so a local redefinition of `return` or `stop` is left alone, and `return` must also sit inside a function.

The fix deletes the unreachable statements. It is unsafe, since it removes code the author may still want, and it is withheld when it would drop a comment: any comment between the terminator and the end of the dead code keeps the statements in place.
)";

bool is_kind(CstElement element, CstKind kind) noexcept {
  return element && ast::element_kind(element) == kind;
}

// The graph whose statement lists hold the statements of `block`: that of
// the innermost function around it, or the top level's. Null when that
// function has no graph.
const cfg::ControlFlowGraph *graph_of(const cfg::FileControlFlow &flow, CstNode block) noexcept {
  CstNode function;
  for (CstNode at = block.parent(); at; at = at.parent()) {
    if (is_kind(at, CstKind::FUNCTION_EXPR)) {
      function = at;
      break;
    }
  }
  if (!function) {
    return &flow.top_level;
  }
  // The definitions stand in the order they start, and no two start at the
  // same offset.
  const TextSpan span = function.span();
  const auto found = std::ranges::lower_bound(
      flow.functions, span.start, {}, [](const cfg::FunctionFlow &f) { return f.function.start; });
  if (found == flow.functions.end() || found->function.start != span.start ||
      found->function.len != span.length()) {
    return nullptr;
  }
  return &found->graph;
}

// True when the `if` ends the flow by the calls of base R it holds (or by
// `next`, `break` and the like): a `return` or `stop` defined in the file
// leaves the verdict to the author, and a `return` outside a function is
// none.
bool if_terminates(const RuleContext &context, CstNode statement, CstNode block) {
  bool saw_return = false;
  for (const cst::WalkEvent event : statement.preorder()) {
    if (event.kind != cst::WalkEvent::Kind::Enter) {
      continue;
    }
    const std::optional<ast::CallExpr> call = ast::CallExpr::cast(event.element.as_node());
    if (!call) {
      continue;
    }
    const std::optional<std::string_view> name = call->callee_name();
    if (!name || (*name != "return" && *name != "stop")) {
      continue;
    }
    if (!linter::node_resolves_to_default_package(context.semantic(), context.provider(),
                                                  call->node())) {
      return false;
    }
    saw_return = saw_return || *name == "return";
  }
  return !saw_return || is_inside_function(block);
}

struct Terminator {
  std::size_t index = 0;
  std::string message;
};

std::optional<Terminator> find_terminator(const RuleContext &context, CstNode block,
                                          std::span<const CstElement> statements) {
  const cfg::ControlFlowGraph *graph = nullptr;
  bool graph_known = false;
  for (std::size_t index = 0; index + 1 < statements.size(); ++index) {
    const CstNode node = statements[index].as_node();
    if (!node) {
      continue;
    }
    for (const std::string_view exit : {std::string_view("return"), std::string_view("stop")}) {
      const CstNode call = matchers::match_named_call(node, exit);
      if (!call) {
        continue;
      }
      if (linter::node_resolves_to_default_package(context.semantic(), context.provider(), call) &&
          (exit != "return" || is_inside_function(block))) {
        return Terminator{index, "code after `" + std::string(exit) + "()` can never be reached"};
      }
      break;
    }
    if (!is_kind(node, CstKind::IF_EXPR)) {
      continue;
    }
    if (!graph_known) {
      graph = graph_of(context.control_flow(), block);
      graph_known = true;
    }
    if (graph != nullptr && context.in_unreachable_block(*graph, statements[index + 1].span()) &&
        if_terminates(context, node, block)) {
      return Terminator{index, "code after this `if` can never be reached (both branches exit)"};
    }
  }
  return std::nullopt;
}

// The end of the last dead statement with the `;` that may follow it on
// its line, so that deleting the statements leaves no `;;`.
std::uint32_t end_with_separator(CstElement last) noexcept {
  for (CstElement next = last.next_sibling(); next; next = next.next_sibling()) {
    if (is_kind(next, CstKind::WHITESPACE)) {
      continue;
    }
    if (is_kind(next, CstKind::SEMICOLON)) {
      return next.span().end;
    }
    break;
  }
  return last.span().end;
}

bool comment_within(CstNode block, TextSpan span) {
  for (const cst::WalkEvent event : block.preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Token && is_kind(event.element, CstKind::COMMENT) &&
        span.contains(event.element.span())) {
      return true;
    }
  }
  return false;
}

} // namespace

bool is_inside_function(CstNode node) noexcept {
  for (CstNode at = node; at; at = at.parent()) {
    if (is_kind(at, CstKind::FUNCTION_EXPR)) {
      return true;
    }
  }
  return false;
}

namespace {

constexpr std::array kKinds{CstKind::BLOCK_EXPR};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"A statement after `return()` can never run:", "f <- function() {\n  return(1)\n  2\n}\n"},
     {"An `if`/`else` that exits in both branches leaves its tail dead:",
      "f <- function() {\n  if (x) return(1) else return(2)\n  3\n}\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Correctness,
    .default_enabled = true,
    .kinds = kKinds,
    .fixes = kUnsafeFixes,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports, once per braced block, the statements after the first one that
/// always leaves the block: a direct call of base R's `return()` (inside a
/// function) or `stop()`, or an `if`/`else` the control-flow graph shows
/// exits in both branches. The unsafe fix deletes the dead statements; it is
/// withheld when a comment stands among them.
class UnreachableCodeRule final : public Rule {
public:
  UnreachableCodeRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void UnreachableCodeRule::check_node(cst::CstElement element, const RuleContext &context,
                                     Diagnostics &out) const {
  const CstNode block = element.as_node();
  if (!is_kind(block, CstKind::BLOCK_EXPR)) {
    return;
  }
  const std::vector<CstElement> statements = cfg::block_statements(block);
  const std::optional<Terminator> terminator = find_terminator(context, block, statements);
  if (!terminator) {
    return;
  }
  const TextSpan dead{statements[terminator->index + 1].span().start, statements.back().span().end};
  const TextSpan removal = matchers::statement_removal_range(context.text(), dead.start,
                                                             end_with_separator(statements.back()));
  // A comment after the terminator most likely speaks of the dead code, so
  // the fix is withheld even when the removal would keep the comment's line
  // (the engine withholds the removal of a comment itself, not of code
  // beside one).
  const TextSpan commented{statements[terminator->index].span().end,
                           std::max(removal.start, statements[terminator->index].span().end)};
  std::optional<Fix> fix;
  if (!comment_within(block, commented)) {
    fix = Fix::unsafe_edit(removal.start, removal.end, "", "Remove the unreachable code");
  }
  out.push_back(make_diagnostic(kId, dead, terminator->message,
                                "Remove the unreachable code, or fix the control flow.",
                                std::move(fix)));
}

std::unique_ptr<Rule> make_unreachable_code_rule() {
  return std::make_unique<UnreachableCodeRule>();
}

} // namespace orvex::linter::rules::correctness
