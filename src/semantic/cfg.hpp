// Control-flow graphs of one R file: one for its top-level statements and one
// for the body of every function definition. The graphs are coarse: a block
// lists its statements only by their byte spans, and only `if`, `for`,
// `while`, `repeat`, braces, the identifiers `next` and `break` and calls of
// `return` and `stop` shape the edges. Nothing is evaluated and no condition
// is looked at, so `while (TRUE)` leaves its exit reachable and
// `x <- stop("a")` does not end the flow (call arguments and right-hand
// sides are never entered).
//
// The lint rule for unreachable code reads the graphs: a statement whose
// exact span stands in a block ending in `Unreachable` is dead.
//
// A graph is two flat arrays: its blocks, and the spans of all their
// statements, each block owning one contiguous run of the second. The value
// holds no reference to the tree, so it is immutable once built and may be
// shared between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/cst/text_span.hpp"
#include "orvex-parser/cst/tree.hpp"
#include "orvex-parser/parser/node_ptr.hpp"

namespace orvex::semantic::cfg {

using cst::TextSpan;

/// The index of a block in its graph's `blocks`; a block's index is the
/// number of blocks made before it in that graph.
using BlockId = std::uint32_t;

/// Control continues in block `target`.
struct Goto {
  BlockId target = 0;
  friend bool operator==(const Goto &, const Goto &) = default;
};

/// Control continues in one of two blocks: for an `if`, the then-block and
/// the else-block (or the join block when there is no `else`); for a `for`
/// or `while` header, the body and the exit.
struct Branch {
  BlockId first = 0;
  BlockId second = 0;
  friend bool operator==(const Branch &, const Branch &) = default;
};

/// Control reaches the end of the code here. Every new block starts so.
struct Exit {
  friend bool operator==(const Exit &, const Exit &) = default;
};

/// A call of `return` or `stop` ends the flow in this block.
struct Return {
  friend bool operator==(const Return &, const Return &) = default;
};

/// The block holds statements control cannot reach, or is the exit of a
/// `repeat` loop that no `break` reaches.
struct Unreachable {
  friend bool operator==(const Unreachable &, const Unreachable &) = default;
};

/// How control leaves a block. `index()` is the tag: 0 `Goto`, 1 `Branch`,
/// 2 `Exit`, 3 `Return`, 4 `Unreachable`. Two terminators are equal when
/// their tags are, and for `Goto` and `Branch` their targets too.
using Terminator = std::variant<Goto, Branch, Exit, Return, Unreachable>;

static_assert(std::variant_size_v<Terminator> == 5);
static_assert(Terminator(Goto{}).index() == 0 && Terminator(Branch{}).index() == 1 &&
              Terminator(Exit{}).index() == 2 && Terminator(Return{}).index() == 3 &&
              Terminator(Unreachable{}).index() == 4);

/// One basic block: the run [statements_begin, statements_end) of its
/// graph's `statements` (read it with `ControlFlowGraph::statements_of`) and
/// its terminator.
struct BasicBlock {
  std::uint32_t statements_begin = 0;
  std::uint32_t statements_end = 0;
  Terminator terminator = Exit{};
};

/// 20 bytes a block: two offsets and a 12-byte terminator.
static_assert(sizeof(BasicBlock) <= 20);

/// The graph of one statement list: the file's top level or a function body.
struct ControlFlowGraph {
  /// Addressed by `BlockId`, in creation order.
  std::vector<BasicBlock> blocks;
  /// The spans of every block's statements, one contiguous run per block;
  /// within a run in source order. A statement's span is the full span of
  /// its node or token.
  std::vector<TextSpan> statements;
  /// Always 0.
  BlockId entry = 0;

  /// The spans of the statements that run in `block`, in source order.
  [[nodiscard]] std::span<const TextSpan> statements_of(BlockId block) const noexcept {
    const BasicBlock &b = blocks[block];
    return std::span<const TextSpan>(statements)
        .subspan(b.statements_begin, b.statements_end - b.statements_begin);
  }

  /// Block by block: the same statements and terminators. Where in
  /// `statements` a block's run lies does not matter.
  friend bool operator==(const ControlFlowGraph &a, const ControlFlowGraph &b) noexcept;
};

/// The graph of one function definition's body.
struct FunctionFlow {
  /// Where the definition stands: its start, length and kind (always
  /// `FUNCTION_EXPR`).
  parser::reparse::NodePtr function;
  ControlFlowGraph graph;

  friend bool operator==(const FunctionFlow &a, const FunctionFlow &b) noexcept {
    return a.function.start == b.function.start && a.function.len == b.function.len &&
           a.function.kind == b.function.kind && a.graph == b.graph;
  }
};

/// The control-flow graphs of one file.
struct FileControlFlow {
  /// The file's top-level statements.
  ControlFlowGraph top_level;
  /// One entry per function definition that has a body, in the order the
  /// definitions start (preorder), nested and anonymous ones included.
  std::vector<FunctionFlow> functions;
  /// Where an incremental database keeps the graphs across edits: the
  /// number of the parse they describe and the code serial of the model of
  /// that parse (0 when unknown). Bookkeeping only: equality ignores them.
  std::uint64_t source_serial = 0;
  std::uint64_t code_serial = 0;

  /// A copy in which every offset at or after `end` is moved by `delta`,
  /// for a text in which [`start`, `end`) was replaced by `end - start +
  /// delta` bytes that hold no code; none when an offset of the graphs
  /// lies strictly between `start` and `end`.
  [[nodiscard]] std::optional<FileControlFlow> moved_past(std::uint32_t start, std::uint32_t end,
                                                          std::int64_t delta) const;

  friend bool operator==(const FileControlFlow &a, const FileControlFlow &b) noexcept {
    return a.top_level == b.top_level && a.functions == b.functions;
  }
};

/// Where `next` and `break` go while a loop body is built. Lexical: an inner
/// loop's targets replace the outer's while its body is built, and every
/// graph starts outside any loop, so a `break` in a function defined inside
/// a loop never leaves that function.
struct LoopTargets {
  bool in_loop = false;
  /// The loop's header, where `next` goes.
  BlockId continue_target = 0;
  /// The loop's exit, where `break` goes.
  BlockId break_target = 0;
};

/// What building a statement list leaves: whether control falls through its
/// end, and if so in which block. `end_block` means nothing otherwise.
struct FlowEnd {
  bool falls_through = true;
  BlockId end_block = 0;
};

/// The graphs of the file whose tree has root `root`. Never fails on a tree
/// the parser made: `ERROR` nodes are plain statements, a missing branch or
/// loop body is an empty list, and a function without a body gets no entry.
/// Iterative over `else if` ladders and operator chains; elsewhere it
/// recurses once per nesting level of blocks, branches and loop bodies,
/// which the parser bounds.
FileControlFlow build_file_control_flow(cst::CstNode root);

/// One graph from a statement list: block 0 is made first, the list is built
/// from it outside any loop, and the block where control falls off the end
/// ends in `Exit`. An empty list gives one empty `Exit` block.
ControlFlowGraph build_cfg(std::span<const cst::CstElement> statements);

/// The statements of a `ROOT` or `BLOCK_EXPR` node: its children, nodes and
/// tokens alike, in order, except every `COMMENT`, `WHITESPACE`, `NEWLINE`,
/// `SEMICOLON`, `LBRACE` and `RBRACE` token.
std::vector<cst::CstElement> block_statements(cst::CstNode node);

/// The statements of one branch of an `if`, from the slot that
/// `IfExpr::then_elements` or `IfExpr::else_elements` gives: none for an
/// absent slot; the `block_statements` of the slot's block when a
/// `BLOCK_EXPR` is its one element besides comments, white space and line
/// breaks; otherwise every element of the slot except those three kinds
/// (semicolons and braces stay). Throws `InvariantError` ("BLOCK_EXPR is a
/// node") when that one element has kind `BLOCK_EXPR` but is a token.
std::vector<cst::CstElement> branch_statements(std::optional<ast::ElementSlice> slot);

/// Appends `statements` to `graph`, starting in block `current` with the
/// given loop targets. When control stops at a statement before the last
/// one (`next`, `break`, `return`, `stop`, an `if` whose branches both stop,
/// a `repeat` no `break` leaves), the rest of the list goes, unanalysed,
/// into one new `Unreachable` block. An empty list falls through at
/// `current`. Throws `InvariantError` ("IF_EXPR casts", ...) on a node whose
/// kind names a construct it does not convert to.
FlowEnd build_cfg_node(ControlFlowGraph &graph, std::span<const cst::CstElement> statements,
                       BlockId current, LoopTargets loop);

/// Builds one loop whose statement already stands in `current`: makes the
/// header, the exit and the body block in that order, `current` goes to the
/// header, the header to the body (and for `for` and `while` also to the
/// exit), and the body's end back to the header. `body` is null for a loop
/// without body. Control goes on in the exit, except after a `repeat` that
/// no `break` leaves: then the exit ends in `Unreachable` and control stops.
FlowEnd build_cfg_loop(ControlFlowGraph &graph, BlockId current, cst::CstElement body,
                       bool is_repeat);

} // namespace orvex::semantic::cfg
