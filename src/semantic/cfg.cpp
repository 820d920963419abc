#include "src/semantic/cfg.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "orvex-base/error.hpp"
#include "orvex-parser/ast/control_flow.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "src/semantic/offset_move.hpp"

namespace orvex::semantic::cfg {

using ast::element_kind;
using cst::CstElement;
using cst::CstKind;
using cst::CstNode;

bool operator==(const ControlFlowGraph &a, const ControlFlowGraph &b) noexcept {
  if (a.entry != b.entry || a.blocks.size() != b.blocks.size()) {
    return false;
  }
  for (BlockId block = 0; block < a.blocks.size(); ++block) {
    if (a.blocks[block].terminator != b.blocks[block].terminator) {
      return false;
    }
    const std::span<const TextSpan> left = a.statements_of(block);
    const std::span<const TextSpan> right = b.statements_of(block);
    if (!std::equal(left.begin(), left.end(), right.begin(), right.end())) {
      return false;
    }
  }
  return true;
}

namespace {

// A new block has no statements and ends in `Exit`.
BlockId add_block(ControlFlowGraph &graph) {
  const auto id = static_cast<BlockId>(graph.blocks.size());
  const auto at = static_cast<std::uint32_t>(graph.statements.size());
  graph.blocks.push_back({at, at, Exit{}});
  return id;
}

// Appends a statement to `block`. A block takes its statements in one
// stretch of the build: it is the current block from its first statement to
// its last, and control never comes back to it afterwards (a branch or loop
// moves on to blocks made later). So its run is always the tail of
// `statements`, or it is still empty.
void add_statement(ControlFlowGraph &graph, BlockId block, TextSpan span) {
  BasicBlock &b = graph.blocks[block];
  const auto end = static_cast<std::uint32_t>(graph.statements.size());
  if (b.statements_begin == b.statements_end) {
    b.statements_begin = end;
  } else {
    check_invariant(b.statements_end == end, "control-flow block takes statements in one run");
  }
  graph.statements.push_back(span);
  b.statements_end = end + 1;
}

void set_terminator(ControlFlowGraph &graph, BlockId block, Terminator terminator) {
  graph.blocks[block].terminator = terminator;
}

// The statements of a loop or function body: none, the statements of a
// braced body, or the one body element.
std::vector<CstElement> body_statements(CstElement body) {
  if (!body) {
    return {};
  }
  if (body.is_node() && element_kind(body) == CstKind::BLOCK_EXPR) {
    return block_statements(body.as_node());
  }
  return {body};
}

// Joins the two branches of an `if` with an `else`: when at least one falls
// through, a join block is made and each branch that falls through goes to
// it; when neither does, control stops.
FlowEnd join_branches(ControlFlowGraph &graph, FlowEnd then_flow, FlowEnd else_flow) {
  if (!then_flow.falls_through && !else_flow.falls_through) {
    return {false, else_flow.end_block};
  }
  const BlockId join = add_block(graph);
  if (then_flow.falls_through) {
    set_terminator(graph, then_flow.end_block, Goto{join});
  }
  if (else_flow.falls_through) {
    set_terminator(graph, else_flow.end_block, Goto{join});
  }
  return {true, join};
}

FlowEnd build_statement(ControlFlowGraph &graph, CstElement statement, BlockId current,
                        LoopTargets loop);

// An `if` statement whose span goes into `current`. An `else if` ladder nests
// as deep as it is long (the else slot of each link holds the next
// `IF_EXPR`), so the links are walked with a loop: going down, each link
// makes its then-block, builds the then-branch and makes its else-block,
// which is where the next link stands; coming back up, the links make their
// join blocks innermost first. That is the order in which building each
// else-branch as a one-statement list would make them.
FlowEnd build_if(ControlFlowGraph &graph, CstNode if_node, BlockId current, LoopTargets loop) {
  std::vector<FlowEnd> then_flows; // of the links above the current one
  FlowEnd flow;
  while (true) {
    const std::optional<ast::IfExpr> if_expr = ast::IfExpr::cast(if_node);
    check_invariant(if_expr.has_value(), "IF_EXPR casts");
    add_statement(graph, current, if_node.span());
    const BlockId then_block = add_block(graph);
    const std::vector<CstElement> then_statements = branch_statements(if_expr->then_elements());
    const FlowEnd then_flow = build_cfg_node(graph, then_statements, then_block, loop);
    if (!if_expr->else_token()) {
      // Without `else` the join block is where the condition's false side
      // goes, so control goes on there even when the then-branch stops.
      const BlockId join = add_block(graph);
      set_terminator(graph, current, Branch{then_block, join});
      if (then_flow.falls_through) {
        set_terminator(graph, then_flow.end_block, Goto{join});
      }
      flow = {true, join};
      break;
    }
    const BlockId else_block = add_block(graph);
    set_terminator(graph, current, Branch{then_block, else_block});
    const std::vector<CstElement> else_statements = branch_statements(if_expr->else_elements());
    if (else_statements.size() == 1 && else_statements[0].is_node() &&
        element_kind(else_statements[0]) == CstKind::IF_EXPR) {
      then_flows.push_back(then_flow);
      if_node = else_statements[0].as_node();
      current = else_block;
      continue;
    }
    const FlowEnd else_flow = build_cfg_node(graph, else_statements, else_block, loop);
    flow = join_branches(graph, then_flow, else_flow);
    break;
  }
  while (!then_flows.empty()) {
    flow = join_branches(graph, then_flows.back(), flow);
    then_flows.pop_back();
  }
  return flow;
}

bool is_stopping_callee(std::optional<std::string_view> name) noexcept {
  return name && (*name == "return" || *name == "stop");
}

// One statement of a list, from block `current`. Conditions, loop sequences,
// call arguments and assignment values are never entered.
FlowEnd build_statement(ControlFlowGraph &graph, CstElement statement, BlockId current,
                        LoopTargets loop) {
  if (statement.is_token()) {
    add_statement(graph, current, statement.span());
    if (element_kind(statement) == CstKind::IDENT && loop.in_loop) {
      const std::string_view text = statement.text();
      if (text == "next") {
        set_terminator(graph, current, Goto{loop.continue_target});
        return {false, current};
      }
      if (text == "break") {
        set_terminator(graph, current, Goto{loop.break_target});
        return {false, current};
      }
    }
    return {true, current};
  }
  const CstNode node = statement.as_node();
  switch (element_kind(node)) {
  case CstKind::IF_EXPR:
    return build_if(graph, node, current, loop);
  case CstKind::FOR_EXPR: {
    const std::optional<ast::ForExpr> for_expr = ast::ForExpr::cast(node);
    check_invariant(for_expr.has_value(), "FOR_EXPR casts");
    add_statement(graph, current, node.span());
    return build_cfg_loop(graph, current, for_expr->body(), false);
  }
  case CstKind::WHILE_EXPR: {
    const std::optional<ast::WhileExpr> while_expr = ast::WhileExpr::cast(node);
    check_invariant(while_expr.has_value(), "WHILE_EXPR casts");
    add_statement(graph, current, node.span());
    return build_cfg_loop(graph, current, while_expr->body(), false);
  }
  case CstKind::REPEAT_EXPR: {
    const std::optional<ast::RepeatExpr> repeat_expr = ast::RepeatExpr::cast(node);
    check_invariant(repeat_expr.has_value(), "REPEAT_EXPR casts");
    add_statement(graph, current, node.span());
    return build_cfg_loop(graph, current, repeat_expr->body(), true);
  }
  case CstKind::BLOCK_EXPR:
    // Braces add no statement of their own: what they hold runs in place.
    return build_cfg_node(graph, block_statements(node), current, loop);
  case CstKind::CALL_EXPR:
    add_statement(graph, current, node.span());
    // `return(x)`, `stop("m")`, `base::stop("m")` and `"return"(x)` end the
    // flow; `(return(x))` is a parenthesised expression and does not.
    if (is_stopping_callee(ast::CallExpr::cast(node)->callee_name())) {
      set_terminator(graph, current, Return{});
      return {false, current};
    }
    return {true, current};
  default:
    add_statement(graph, current, node.span());
    return {true, current};
  }
}

} // namespace

std::vector<CstElement> block_statements(CstNode node) {
  std::vector<CstElement> statements;
  for (const CstElement child : node.children()) {
    if (child.is_token()) {
      switch (element_kind(child)) {
      case CstKind::COMMENT:
      case CstKind::WHITESPACE:
      case CstKind::NEWLINE:
      case CstKind::SEMICOLON:
      case CstKind::LBRACE:
      case CstKind::RBRACE:
        continue;
      default:
        break;
      }
    }
    statements.push_back(child);
  }
  return statements;
}

std::vector<CstElement> branch_statements(std::optional<ast::ElementSlice> slot) {
  std::vector<CstElement> statements;
  if (!slot) {
    return statements;
  }
  for (const CstElement element : *slot) {
    if (!is_trivia(element)) {
      statements.push_back(element);
    }
  }
  if (statements.size() == 1 && element_kind(statements[0]) == CstKind::BLOCK_EXPR) {
    check_invariant(statements[0].is_node(), "BLOCK_EXPR is a node");
    return block_statements(statements[0].as_node());
  }
  return statements;
}

// Recurses through `build_statement` once per nesting level of braces,
// branches and loop bodies, which the parser's limit of 512 nesting levels
// bounds: a level costs at most about 1 KiB of stack (nested `for` loops, the
// dearest), so the deepest input takes a quarter of a worker's 2 MiB. The one
// construct that nests without that limit, the `else if` ladder, is a loop in
// `build_if`; operator chains are never entered.
FlowEnd build_cfg_node(ControlFlowGraph &graph, std::span<const CstElement> statements,
                       BlockId current, LoopTargets loop) {
  for (std::size_t index = 0; index < statements.size(); ++index) {
    const FlowEnd step = build_statement(graph, statements[index], current, loop);
    if (!step.falls_through) {
      if (index + 1 < statements.size()) {
        // The rest of the list is dead; it is not analysed, so a `break` or
        // loop among it adds no edge.
        const BlockId dead = add_block(graph);
        set_terminator(graph, dead, Unreachable{});
        for (const CstElement rest : statements.subspan(index + 1)) {
          add_statement(graph, dead, rest.span());
        }
      }
      return {false, step.end_block};
    }
    current = step.end_block;
  }
  return {true, current};
}

FlowEnd build_cfg_loop(ControlFlowGraph &graph, BlockId current, CstElement body, bool is_repeat) {
  const BlockId header = add_block(graph);
  const BlockId exit = add_block(graph);
  const BlockId body_block = add_block(graph);
  set_terminator(graph, current, Goto{header});
  set_terminator(graph, header,
                 is_repeat ? Terminator(Goto{body_block}) : Terminator(Branch{body_block, exit}));
  const FlowEnd body_flow =
      build_cfg_node(graph, body_statements(body), body_block, {true, header, exit});
  if (body_flow.falls_through) {
    set_terminator(graph, body_flow.end_block, Goto{header});
  }
  if (!is_repeat) {
    return {true, exit};
  }
  // Only the header and the blocks made after it can point at the exit: every
  // block made before it had its terminator set before the exit existed, or
  // (the block the loop stands in) goes to the header.
  for (BlockId block = header; block < graph.blocks.size(); ++block) {
    const Terminator &terminator = graph.blocks[block].terminator;
    const Goto *to = std::get_if<Goto>(&terminator);
    const Branch *branch = std::get_if<Branch>(&terminator);
    if ((to && to->target == exit) ||
        (branch && (branch->first == exit || branch->second == exit))) {
      return {true, exit};
    }
  }
  set_terminator(graph, exit, Unreachable{});
  return {false, exit};
}

ControlFlowGraph build_cfg(std::span<const CstElement> statements) {
  ControlFlowGraph graph;
  const BlockId start = add_block(graph);
  const FlowEnd flow = build_cfg_node(graph, statements, start, LoopTargets{});
  if (flow.falls_through) {
    set_terminator(graph, flow.end_block, Exit{});
  }
  graph.entry = start;
  return graph;
}

// A definition's first token is its keyword, a direct child of its own
// `FUNCTION_EXPR` node, so the definitions under `root` are the parents of
// the tokens that stand first in them, met in the order the definitions
// start: a scan of the tokens finds them without a walk over every element.
FileControlFlow build_file_control_flow(CstNode root) {
  FileControlFlow flow;
  flow.top_level = build_cfg(block_statements(root));
  const cst::CstToken first = root.first_token();
  if (!first) {
    return flow;
  }
  const cst::SyntaxTree &tree = *root.tree();
  const std::uint32_t last = root.last_token().id().value();
  for (std::uint32_t id = first.id().value(); id <= last; ++id) {
    const cst::CstToken token = tree.token(cst::TokenId(id));
    const CstNode node = token.parent();
    if (!node || element_kind(node) != CstKind::FUNCTION_EXPR || node.first_token() != token) {
      continue;
    }
    const CstElement body = ast::FunctionExpr::cast(node)->body();
    if (!body) {
      continue;
    }
    const TextSpan span = node.span();
    flow.functions.push_back(FunctionFlow{{span.start, span.length(), CstKind::FUNCTION_EXPR},
                                          build_cfg(body_statements(body))});
  }
  return flow;
}

std::optional<FileControlFlow> FileControlFlow::moved_past(std::uint32_t start, std::uint32_t end,
                                                           std::int64_t delta) const {
  OffsetMove moved(start, end, delta);
  const auto move_graph = [&](ControlFlowGraph &graph) {
    for (TextSpan &span : graph.statements) {
      moved.move(span);
    }
  };
  FileControlFlow copy;
  copy.top_level = top_level;
  move_graph(copy.top_level);
  copy.functions = functions;
  for (FunctionFlow &function : copy.functions) {
    // A function before the block stays and one after it moves whole; one
    // that overlaps it would change length, which is no move.
    const std::uint32_t first = function.function.start;
    const std::uint64_t past = std::uint64_t{first} + function.function.len;
    if (first < end && past > start) {
      moved.refuse();
    }
    function.function.start = moved(first);
    move_graph(function.graph);
  }
  if (moved.failed()) {
    return std::nullopt;
  }
  return copy;
}

} // namespace orvex::semantic::cfg
