// The R expression parser: statement lists, blocks, a precedence-climbing
// (Pratt) parser for operators, calls, subsets and arguments, and the keyword
// constructs (`if`, `for`, `while`, `repeat`, `function`, `\`).
//
// The parser reads the lexer's tokens and builds the tree as it goes: it
// opens nodes, adds tokens and closes nodes in a `cst::TreeBuilder`, with no
// list of steps kept in between. With a `ProgressSink`, the file loop says
// between top-level statements which tokens it reads no more. Every token
// reaches the tree exactly once and in text order. Bad input never stops it:
// each problem becomes a `ParseError` and the tokens stay in the tree, as
// plain tokens or inside `ERROR` nodes.
//
// Wrapping an operand that is already parsed (the left side of `a + b`, the
// callee of `f(x)`) copies nothing: an operand keeps the builder's
// checkpoint from where it began, and the wrapper is opened at that
// checkpoint, taking in the finished operand as its first child. A part
// parsed on trial is dropped by rolling the builder back to a checkpoint.
//
// Recursion: the parser recurses once per nesting level (operands, arguments,
// parentheses, blocks, bodies). Every nested expression passes through
// `parse_expr`, which counts the levels; the nesting of a tree is at most
// `kMaxNestingDepth` levels. Beyond it the parser reports "expression nested
// too deeply" once and keeps the rest of the text in `ERROR` nodes, so
// neither the parser nor any later pass over the tree can exhaust the stack.
//
// Flat chains are not nesting, as R reads them: the left operand of a binary
// operator (`a + b + c`, `x$a$b`, a pipe chain) and the `if` of an `else if`
// cost no level, and the parser reads them with loops. Such a chain is as
// deep in the tree as it is long, so a pass over a tree must walk the left
// operands of `BINARY_EXPR` and the `else if` branches of `IF_EXPR` with a
// loop, and recurse only into the other children.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "orvex-parser/cst/builder.hpp"
#include "orvex-parser/cst/event.hpp"
#include "orvex-parser/cst/parse_result.hpp"
#include "orvex-parser/parser/lexer.hpp"
#include "orvex-parser/parser/tree_builder.hpp"

namespace orvex::parser::expr {

/// Most nesting levels of one tree. A level is one construct: a parenthesis,
/// a block, a call with its arguments, an operator's right operand, a
/// keyword construct; the links of a flat chain are not levels. A tree node sits at most three tree
/// levels per nesting level
/// (`CALL_EXPR`, `ARG_LIST`, `ARG`), so a tree is at most about 1,550 nodes
/// deep; a recursive pass of 1 KiB per level still fits a 2 MiB stack.
inline constexpr std::uint32_t kMaxNestingDepth = 512;

inline constexpr std::string_view kTooDeepMessage = "expression nested too deeply";

inline constexpr std::uint64_t kNoToken = static_cast<std::uint64_t>(-1);

/// The left binding power of `?`, the least of all operators, and the power
/// the last part of a keyword construct (a body or an else branch) is parsed
/// with, which takes every operator but `?`.
inline constexpr std::uint8_t kHelpPower = 0;
inline constexpr std::uint8_t kBodyPower = kHelpPower + 1;

/// Marks an expression that is one token, not a node.
inline constexpr cst::RawKind kTokenExpr = 0xFF;

/// One parsed expression: where it begins in the tree being built, its
/// outermost node and which tokens it covers. Trivia before `start` and from
/// `next` on are not part of it.
struct ParsedExpr {
  /// The builder before the expression's first token or node; everything
  /// added from here (when the expression was parsed last) belongs to it.
  cst::TreeBuilder::Checkpoint first;
  /// The kind of the expression's outermost node; `kTokenExpr` when it is
  /// one token.
  cst::RawKind outer_kind = kTokenExpr;
  /// True when the outermost node was opened around a one-token operand
  /// (the callee of `f(x)`, the left side of `a + b`) and nothing wraps it.
  bool wraps_token = false;
  /// Lexer index of the first significant token.
  std::uint64_t start = 0;
  /// Lexer index just past the last token.
  std::uint64_t next = 0;
  /// Nesting levels of the expression itself: 0 for a token.
  std::uint32_t height = 0;
  /// Calls opened anywhere in the parse before the expression's first event.
  std::uint64_t calls_before = 0;
  /// Lexer index of the first `=` assignment of the expression that no
  /// bracket, brace or keyword construct encloses; `kNoToken` without one.
  /// R takes such an `=` only where a whole statement may stand: not in a
  /// condition, a `for` sequence, an argument or a parameter's default.
  std::uint64_t bare_equals = kNoToken;
};

/// The separator state of one statement list (the file's or a block's).
struct SeparatorState {
  bool has_previous = false;
  std::uint64_t previous_end = 0;
  bool previous_failed = false;
};

/// Told between a file's top-level statements (`Parser::parse_file`), every
/// few thousand tokens, that the parser reads no token before `tokens_done`
/// any more: the tree holds them, and the token list may let them go.
class ProgressSink {
public:
  virtual void reached(std::uint64_t tokens_done) = 0;

protected:
  ProgressSink() = default;
  ProgressSink(const ProgressSink &) = default;
  ProgressSink &operator=(const ProgressSink &) = default;
  ~ProgressSink() = default;
};

/// One parse's parser. It builds into `builder` and appends to `errors`,
/// which the caller owns; `tokens` must outlive it, and the builder's text
/// is the one the tokens cover. With a `sink`, `parse_file` reports its
/// progress to it between top-level statements.
class Parser {
public:
  Parser(const lexer::TokenList &tokens, cst::TreeBuilder &builder,
         std::vector<cst::ParseError> &errors, bool roxygen_markdown, ProgressSink *sink = nullptr);

  /// The file's statement loop over every token: statements, separators,
  /// roxygen blocks, and "unexpected '...'" for tokens that start nothing.
  void parse_file();

  /// Tokens built between two reports to the sink: enough to make each
  /// report cheap, few enough that the token list lets go of memory soon.
  static constexpr std::size_t kHandOverTokens = 4096;

  /// One expression from `position`. `min_power` is the least left binding
  /// power an infix operator needs to be taken; `skip_newlines` lets line
  /// breaks stand before the expression; `bracketed` lets them (and comments
  /// before operators) stand inside it. None when nothing can start there,
  /// in which case nothing was built.
  std::optional<ParsedExpr> parse_expr(std::uint64_t position, std::uint8_t min_power,
                                       bool skip_newlines, bool bracketed);

  /// One operand without infix operators: a literal, a name, a comment, a
  /// prefix operator with its operand, a parenthesised expression or a block.
  /// The right operand of `::`, `:::`, `$` and `@` is one of these.
  std::optional<ParsedExpr> parse_prefix(std::uint64_t position, bool skip_newlines,
                                         bool bracketed);

  /// The block whose `{` is at `brace`, up to its `}` or the end of input.
  ParsedExpr parse_block(std::uint64_t brace);

  /// The keyword constructs; `keyword` is the index of their keyword. Their
  /// last part (a body or an else branch) takes every operator but `?`,
  /// which binds less tightly than all of them: `if (a) b ? c` is
  /// `(if (a) b) ? c`. Written inside brackets (`bracketed`), the body of a
  /// loop or a function and an else branch read on across line breaks, as
  /// R's lexer does; the body of an `if` does not, for R keeps looking for
  /// an `else` after it: `(for (i in x) a\n+ b)` is one loop, `(if (a) b\n+ c)`
  /// does not parse.
  ParsedExpr parse_if(std::uint64_t keyword, bool bracketed);
  ParsedExpr parse_for(std::uint64_t keyword, bool bracketed);
  ParsedExpr parse_while(std::uint64_t keyword, bool bracketed);
  ParsedExpr parse_repeat(std::uint64_t keyword, bool bracketed);
  ParsedExpr parse_function(std::uint64_t keyword, bool bracketed);

  /// Raises "expected a newline or ';' between statements" when nothing
  /// separates this statement (tokens `start` to `next`) from the previous
  /// one; statements that raised diagnostics (`failed`) are exempt on both
  /// sides.
  void check_separator(SeparatorState &state, std::uint64_t start, std::uint64_t next, bool failed);
  /// Parses the statement at token `i` of a statement list (the file or a
  /// block) and checks its separator from the previous one. None when no
  /// expression starts there: the token is reported and emitted as it is.
  std::optional<ParsedExpr> parse_statement(std::uint64_t i, SeparatorState &state);

  /// True when an argument list was cut short by the line-indentation rule
  /// (`parse_arguments`) and the line of its opening bracket started before
  /// the first token this parser was given: a parse of a region of a file
  /// cannot tell that line's indentation, so its result may differ from the
  /// whole file's.
  [[nodiscard]] bool read_indent_before_start() const noexcept { return indent_before_start_; }

private:
  struct Mark {
    cst::TreeBuilder::Checkpoint at;
    std::uint64_t calls;
  };
  enum class Closer : std::uint8_t { Paren, Bracket, Bracket2 };

  // Token classes and look-ahead; every index at or past `end_` reads as the
  // end of the input.
  [[nodiscard]] bool at_end(std::uint64_t i) const noexcept { return i >= end_; }
  [[nodiscard]] bool is(std::uint64_t i, lexer::LexKind kind) const noexcept {
    return i < end_ && tokens_.kind(i) == kind;
  }
  [[nodiscard]] std::uint64_t skip_whitespace(std::uint64_t i) const noexcept;
  [[nodiscard]] std::uint64_t skip_blanks(std::uint64_t i) const noexcept;
  [[nodiscard]] std::uint64_t skip_blanks_and_comments(std::uint64_t i) const noexcept;
  [[nodiscard]] std::uint64_t skip_trivia(std::uint64_t i) const noexcept;
  [[nodiscard]] std::uint64_t line_recovery_end(std::uint64_t p) const noexcept;

  // Building helpers.
  /// Inline for the ranges of at most one token, most of them: a run of
  /// trivia or an operator alone.
  [[gnu::always_inline]] void emit_tokens(std::uint64_t from, std::uint64_t to) {
    if (to - from == 1) {
      emit_token(from);
    } else if (from < to) {
      emit_token_run(from, to);
    }
  }
  void emit_token_run(std::uint64_t from, std::uint64_t to);
  /// Inline: it runs once per token of every parse. It reads the token's
  /// kind and range alone; an Rd macro, which expands into a subtree, is
  /// added out of line.
  [[gnu::always_inline]] void emit_token(std::uint64_t i) {
    const lexer::LexToken token = tokens_[i];
    if (token.kind == lexer::LexKind::RoxygenRdMacro) [[unlikely]] {
      emit_rd_macro(i);
      return;
    }
    builder_.byte_kind_token(tree_builder::byte_kind(token.kind), token.start, token.end());
  }
  [[gnu::noinline]] void emit_rd_macro(std::uint64_t i);
  void enter(cst::CstKind kind) { builder_.start_node(kind); }
  void leave() { builder_.finish_node(); }
  [[nodiscard]] Mark mark() const noexcept { return {builder_.checkpoint(), n_calls_}; }
  void rollback(Mark mark);
  [[nodiscard]] ParsedExpr begin_node(cst::CstKind kind, std::uint64_t start);
  /// Opens a node of `kind` around `operand`, which must be the last thing
  /// built; the caller adds the rest and closes it.
  void precede(ParsedExpr &operand, cst::CstKind kind);
  ParsedExpr error_node_over(std::uint64_t from, std::uint64_t to);
  /// One empty `ERROR` node: the mark of a required part that is missing.
  void push_empty_error() {
    builder_.start_node(cst::CstKind::ERROR);
    builder_.finish_node();
  }
  /// Builds the roxygen block whose first marker is token `first` and whose
  /// lines end before token `end`; returns the index after it.
  std::uint64_t build_roxygen_block(std::uint64_t end, std::uint64_t first);

  void raise(std::string_view message, std::uint64_t token);
  void raise_unexpected(std::uint64_t token);
  /// Reports the bare `=` of an expression that stands where R takes no
  /// assignment by `=`, as R's parser does: "unexpected '='".
  void refuse_bare_equals(const ParsedExpr &expr);

  // Nesting limit.
  [[nodiscard]] bool chain_too_deep(const ParsedExpr &lhs) const noexcept;
  ParsedExpr abort_nesting(std::uint64_t from, std::uint64_t report);
  ParsedExpr abort_chain(ParsedExpr &lhs, std::uint64_t report);

  // Expressions.
  std::optional<ParsedExpr> parse_expr_here(std::uint64_t position, std::uint8_t min_power,
                                            bool skip_newlines, bool bracketed);
  std::optional<ParsedExpr> parse_operand(std::uint64_t position, bool skip_newlines,
                                          bool bracketed);
  ParsedExpr parse_paren(std::uint64_t open);
  ParsedExpr parse_unary(std::uint64_t op, bool bracketed);
  ParsedExpr recover_missing_operand(const ParsedExpr &lhs, std::uint64_t op,
                                     std::string_view message);
  void parse_arguments(ParsedExpr &lhs, std::uint64_t open, cst::CstKind kind, Closer closer);
  [[nodiscard]] bool ends_open_list(std::uint64_t open, Closer closer, std::uint64_t after_previous,
                                    std::uint64_t t, std::int64_t &open_indent);
  [[nodiscard]] std::int64_t line_indent(std::uint64_t token);
  [[nodiscard]] bool line_closes_list(std::uint64_t t, Closer closer) const noexcept;
  [[nodiscard]] bool starts_line(std::uint64_t t) const noexcept;
  /// Raises the message of a construct left open at the end of the input,
  /// unless one was raised already: the constructs open at the end all nest
  /// in one another, and the innermost (reported first) is the one to name.
  void raise_open_at_end(std::string_view message, std::uint64_t opener);
  [[nodiscard]] bool is_closer(std::uint64_t i, Closer closer) const noexcept;
  /// Emits the closer of a `[[` at `i` (`]]`, or `]`, trivia and `]`) and
  /// returns the index after it.
  std::uint64_t emit_closer(std::uint64_t i);
  void check_pipe_rhs(const ParsedExpr &rhs);
  void check_namespace(const ParsedExpr &lhs, std::uint64_t op, const ParsedExpr &rhs,
                       std::uint64_t calls_in_lhs);
  [[nodiscard]] bool has_namespace_token(std::uint64_t from, std::uint64_t to);

  // Keyword constructs.
  struct Condition {
    std::uint64_t position;
    std::uint32_t height;
    bool open = false; // written with `(` and without its `)`
  };
  /// True when the `)` of a header is missing and the next significant
  /// token after `position` starts a later line (not the end of input)
  /// indented no deeper than the line of `keyword`.
  [[nodiscard]] bool body_left_for_next_line(bool header_open, std::uint64_t keyword,
                                             std::uint64_t position);
  Condition parse_condition(std::uint64_t keyword, std::string_view missing_paren,
                            std::string_view missing_condition, std::string_view missing_close,
                            bool mark_missing_close);
  void raise_missing_body(std::string_view message, std::uint64_t keyword, std::uint64_t body,
                          std::size_t header_errors);
  std::uint32_t parse_loop_body(std::uint64_t keyword, std::uint64_t position, bool bracketed,
                                std::string_view message, std::size_t header_errors,
                                std::uint64_t &next);
  /// The parameters between `open` and `close`; `stop` is set to `close`,
  /// or to a `{` that ends the list before it.
  std::uint32_t parse_parameters(std::uint64_t open, std::uint64_t close, std::uint64_t &stop);
  [[nodiscard]] std::uint64_t matching_paren(std::uint64_t open);

  void hand_over(std::uint64_t tokens_done);

  const lexer::TokenList &tokens_;
  cst::TreeBuilder &builder_;
  std::vector<cst::ParseError> &errors_;
  bool roxygen_markdown_;
  ProgressSink *sink_;
  // The steps of one roxygen block in markdown mode: its lines are grouped
  // and rewritten as a whole before they go into the tree.
  cst::EventList roxygen_events_;
  std::uint64_t tokens_done_ = 0;      // tokens before this one were handed over
  std::size_t built_at_hand_over_ = 0; // tree tokens at the last hand-over
  std::uint64_t end_;                  // tokens from here on read as the end of input
  std::uint32_t depth_ = 0;            // nesting level of the expression being parsed
  std::uint64_t n_calls_ = 0;
  bool too_deep_ = false;
  // Where the body of the last `if` without `else` ended. An expression that
  // ends there ends with that body, and R reads no operator after it on the
  // next line, not even inside brackets.
  std::uint64_t open_if_end_ = kNoToken;
  // Constructs open around the position being parsed, for the recovery of
  // an argument list that is never closed. Parentheses and brackets count
  // from the innermost enclosing block on, so that a block's parse depends
  // on nothing outside it.
  std::uint32_t open_blocks_ = 0;
  std::uint32_t open_parens_ = 0;
  std::uint32_t open_brackets_ = 0;
  std::uint64_t last_cut_ = kNoToken; // the token where the last list was cut short
  bool end_reported_ = false;         // a construct open at the end of input was reported
  bool ends_in_open_quote_ = false;   // the last token is a quote never closed
  bool indent_before_start_ = false;
  bool namespace_tokens_indexed_ = false;
  std::vector<std::uint64_t> namespace_tokens_; // indices of `::` and `:::`
  bool parens_matched_ = false;
  std::uint64_t paren_scan_budget_;          // tokens the forward scans may still pass
  std::vector<std::uint32_t> paren_matches_; // the `)` of each `(`, or kNoMatch
};

} // namespace orvex::parser::expr
