// Statement lists, blocks, operators, calls, subsets and arguments. The
// keyword constructs are in control_flow.cpp.
#include "orvex-parser/parser/expr.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "orvex-base/error.hpp"
#include "orvex-parser/parser/core.hpp"
#include "orvex-parser/parser/escapes.hpp"
#include "orvex-parser/parser/roxygen/group.hpp"

namespace orvex::parser::expr {

using cst::CstKind;
using lexer::LexKind;

namespace {

constexpr std::uint8_t kNotInfix = 0xFF;

struct Powers {
  std::uint8_t left = kNotInfix;
  std::uint8_t right = 0;
  std::uint8_t prefix = 0; // 0: not a prefix operator
};

// Binding powers by lexer kind. A right power one above the left power makes
// the operator left-associative, equal powers right-associative: `a - b - c`
// is `(a - b) - c`, `a ^ b ^ c` is `a ^ (b ^ c)`. Postfix calls and subsets
// bind tighter than all of them, so `-x^2` is `-(x^2)` and `-f(x)` is `-(f(x))`.
//
// `?` binds least, below the keyword constructs, whose bodies are parsed
// with power 1 (`x <- if (a) b ? c` is `(x <- if (a) b) ? c`). The
// assignments follow R's own order: `=` below `<-`, `<<-` and `:=` (all
// three right-associative), and those below `->` and `->>`, which associate
// to the left. So `x <- y = 5` is `(x <- y) = 5`, which R evaluates as an
// assignment to the call `x <- y` and refuses; `a -> b -> c` is
// `(a -> b) -> c`, and `a -> b <- c` is `(a -> b) <- c`.
constexpr std::array<Powers, lexer::kLexKindCount> make_powers() {
  std::array<Powers, lexer::kLexKindCount> table{};
  auto set = [&table](LexKind kind, std::uint8_t left, std::uint8_t right) {
    table[static_cast<std::uint8_t>(kind)].left = left;
    table[static_cast<std::uint8_t>(kind)].right = right;
  };
  set(LexKind::Question, kHelpPower, kHelpPower + 1);
  set(LexKind::AssignEq, 2, 2);
  for (LexKind kind : {LexKind::AssignLeft, LexKind::SuperAssign, LexKind::Walrus}) {
    set(kind, 4, 4);
  }
  set(LexKind::AssignRight, 6, 7);
  set(LexKind::SuperAssignRight, 6, 7);
  set(LexKind::Tilde, 40, 41);
  set(LexKind::Or, 50, 51);
  set(LexKind::Or2, 50, 51);
  set(LexKind::And, 60, 61);
  set(LexKind::And2, 60, 61);
  for (LexKind kind :
       {LexKind::Equal2, LexKind::NotEqual, LexKind::LessThan, LexKind::LessThanOrEqual,
        LexKind::GreaterThan, LexKind::GreaterThanOrEqual}) {
    set(kind, 80, 81);
  }
  set(LexKind::Plus, 90, 91);
  set(LexKind::Minus, 90, 91);
  set(LexKind::Star, 100, 101);
  set(LexKind::Slash, 100, 101);
  set(LexKind::UserOp, 110, 111);
  set(LexKind::Pipe, 110, 111);
  set(LexKind::Colon, 120, 121);
  set(LexKind::Caret, 140, 140);
  for (LexKind kind : {LexKind::Colon2, LexKind::Colon3, LexKind::Dollar, LexKind::At}) {
    set(kind, 150, 151);
  }
  table[static_cast<std::uint8_t>(LexKind::Question)].prefix = 1;
  table[static_cast<std::uint8_t>(LexKind::Tilde)].prefix = 41;
  table[static_cast<std::uint8_t>(LexKind::Bang)].prefix = 70;
  table[static_cast<std::uint8_t>(LexKind::Plus)].prefix = 130;
  table[static_cast<std::uint8_t>(LexKind::Minus)].prefix = 130;
  return table;
}

constexpr std::array<Powers, lexer::kLexKindCount> kPowers = make_powers();

const Powers &powers(LexKind kind) noexcept { return kPowers[static_cast<std::uint8_t>(kind)]; }

// An infix or assignment operator.
bool is_operator(LexKind kind) noexcept { return powers(kind).left != kNotInfix; }

bool is_comparison(LexKind kind) noexcept {
  switch (kind) {
  case LexKind::Equal2:
  case LexKind::NotEqual:
  case LexKind::LessThan:
  case LexKind::LessThanOrEqual:
  case LexKind::GreaterThan:
  case LexKind::GreaterThanOrEqual:
    return true;
  default:
    return false;
  }
}

bool is_assignment(LexKind kind) noexcept {
  switch (kind) {
  case LexKind::AssignLeft:
  case LexKind::SuperAssign:
  case LexKind::AssignRight:
  case LexKind::SuperAssignRight:
  case LexKind::AssignEq:
  case LexKind::Walrus:
    return true;
  default:
    return false;
  }
}

bool is_roxygen_kind(LexKind kind) noexcept {
  return static_cast<std::uint8_t>(kind) >= static_cast<std::uint8_t>(LexKind::RoxygenMarker);
}

bool is_trivia(LexKind kind) noexcept {
  return kind == LexKind::Whitespace || kind == LexKind::Newline || kind == LexKind::Comment ||
         is_roxygen_kind(kind);
}

// Decodes the escapes of a backquoted name's content: `\x` with one or two
// hex digits and `\` with one to three octal digits give that byte; any other
// escape, or an octal value above 255, gives none.
std::optional<std::string> unescape_backquoted(std::string_view content) {
  std::string out;
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] != '\\') {
      out.push_back(content[i]);
      continue;
    }
    ++i;
    if (i >= content.size()) {
      return std::nullopt;
    }
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') {
        return c - '0';
      }
      if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
        return (c | 0x20) - 'a' + 10;
      }
      return -1;
    };
    if (content[i] == 'x') {
      int value = 0;
      std::size_t digits = 0;
      while (digits < 2 && i + 1 < content.size() && hex(content[i + 1]) >= 0) {
        value = value * 16 + hex(content[i + 1]);
        ++i;
        ++digits;
      }
      if (digits == 0) {
        return std::nullopt;
      }
      out.push_back(static_cast<char>(value));
    } else if (content[i] >= '0' && content[i] <= '7') {
      int value = 0;
      std::size_t digits = 0;
      while (digits < 3 && i < content.size() && content[i] >= '0' && content[i] <= '7') {
        value = value * 8 + (content[i] - '0');
        ++i;
        ++digits;
      }
      --i;
      if (value > 255) {
        return std::nullopt;
      }
      out.push_back(static_cast<char>(value));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// `return`, also written in backquotes with escapes (`` `r\x65turn` ``).
bool is_return_name(std::string_view text) {
  if (text == "return") {
    return true;
  }
  if (text.size() > 2 && text.front() == '`' && text.back() == '`') {
    auto content = unescape_backquoted(text.substr(1, text.size() - 2));
    return content && *content == "return";
  }
  return false;
}

// Keeps the nesting level of the expression being parsed for one call.
class NestingLevel {
public:
  explicit NestingLevel(std::uint32_t &depth) : depth_(depth) { ++depth_; }
  ~NestingLevel() { --depth_; }
  NestingLevel(const NestingLevel &) = delete;
  NestingLevel &operator=(const NestingLevel &) = delete;

private:
  std::uint32_t &depth_;
};

// Counts one construct open around the parse for as long as it lasts.
class OpenConstruct {
public:
  explicit OpenConstruct(std::uint32_t &count) : count_(count) { ++count_; }
  ~OpenConstruct() { --count_; }
  OpenConstruct(const OpenConstruct &) = delete;
  OpenConstruct &operator=(const OpenConstruct &) = delete;

private:
  std::uint32_t &count_;
};

// The tokens that may end an argument list cut short even right after a
// comma or an opening bracket (see `Parser::ends_open_list`).
bool may_end_list(LexKind kind) noexcept {
  switch (kind) {
  case LexKind::RBrace:
  case LexKind::RParen:
  case LexKind::RBrack:
  case LexKind::RBrack2:
  case LexKind::Semicolon:
    return true;
  default:
    return false;
  }
}

// How far back the start of a line is sought for its indentation. A line
// longer than this was not typed by hand; its indentation counts as unknown.
constexpr std::uint32_t kIndentScanBytes = 1U << 16;
constexpr std::int64_t kIndentUnknown = -1;
constexpr std::int64_t kNoIndentYet = -2;
constexpr std::uint64_t kLineScanTokens = 4096;

} // namespace

Parser::Parser(const lexer::TokenList &tokens, cst::TreeBuilder &builder,
               std::vector<cst::ParseError> &errors, bool roxygen_markdown, ProgressSink *sink)
    : tokens_(tokens), builder_(builder), errors_(errors), roxygen_markdown_(roxygen_markdown),
      sink_(sink), end_(tokens.size()), paren_scan_budget_(tokens.size() + 64) {
  // A quote left open runs to the end of the input, and its error (raised
  // before the parse) already says that the input ended inside it.
  if (!tokens.empty()) {
    const lexer::LexToken last = tokens.back();
    ends_in_open_quote_ = (last.kind == LexKind::String || last.kind == LexKind::Ident) &&
                          escapes::is_unclosed_quote(last.text());
    end_reported_ = ends_in_open_quote_;
  }
}

// ------------------------------------------------------------- look-ahead

std::uint64_t Parser::skip_whitespace(std::uint64_t i) const noexcept {
  while (i < end_ && tokens_.kind(i) == LexKind::Whitespace) {
    ++i;
  }
  return i;
}

std::uint64_t Parser::skip_blanks(std::uint64_t i) const noexcept {
  while (i < end_ &&
         (tokens_.kind(i) == LexKind::Whitespace || tokens_.kind(i) == LexKind::Newline)) {
    ++i;
  }
  return i;
}

std::uint64_t Parser::skip_blanks_and_comments(std::uint64_t i) const noexcept {
  while (i < end_ && (tokens_.kind(i) == LexKind::Whitespace ||
                      tokens_.kind(i) == LexKind::Newline || tokens_.kind(i) == LexKind::Comment)) {
    ++i;
  }
  return i;
}

std::uint64_t Parser::skip_trivia(std::uint64_t i) const noexcept {
  while (i < end_ && is_trivia(tokens_.kind(i))) {
    ++i;
  }
  return i;
}

// The recovery of a damaged line takes everything up to and including the
// line break after `p`, so that the statement loop goes on with the next line.
std::uint64_t Parser::line_recovery_end(std::uint64_t p) const noexcept {
  for (std::uint64_t i = p + 1; i < end_; ++i) {
    if (tokens_.kind(i) == LexKind::Newline) {
      return i + 1;
    }
  }
  return end_;
}

// ---------------------------------------------------------------- building

void Parser::emit_token_run(std::uint64_t from, std::uint64_t to) {
  for (std::uint64_t i = from; i < to; ++i) {
    emit_token(i);
  }
}

void Parser::emit_rd_macro(std::uint64_t i) { tree_builder::LexTokens{tokens_}.add(builder_, i); }

void Parser::rollback(Mark mark) {
  builder_.rollback(mark.at);
  n_calls_ = mark.calls;
}

std::uint64_t Parser::build_roxygen_block(std::uint64_t end, std::uint64_t first) {
  return roxygen::group::parse_roxygen_block(tokens_, end, first, builder_, roxygen_events_,
                                             roxygen_markdown_);
}

ParsedExpr Parser::begin_node(CstKind kind, std::uint64_t start) {
  ParsedExpr node;
  node.first = builder_.checkpoint();
  node.outer_kind = cst::to_raw(kind);
  node.start = start;
  node.next = start;
  node.calls_before = n_calls_;
  enter(kind);
  return node;
}

namespace {

[[noreturn, gnu::noinline, gnu::cold]] void throw_wrapped_late() {
  throw InvariantError("parser: an operand is wrapped after later tokens or nodes");
}

} // namespace

// Inline: it runs once per call, subset and operator.
[[gnu::always_inline]] inline void Parser::precede(ParsedExpr &operand, CstKind kind) {
  // The operand is the last thing built: one token or one closed node.
  if (builder_.checkpoint().pending != operand.first.pending + 1) [[unlikely]] {
    throw_wrapped_late();
  }
  builder_.start_node_at(operand.first, kind);
  operand.wraps_token = operand.outer_kind == kTokenExpr;
  operand.outer_kind = cst::to_raw(kind);
  if (kind == CstKind::CALL_EXPR) {
    ++n_calls_;
  }
}

ParsedExpr Parser::error_node_over(std::uint64_t from, std::uint64_t to) {
  ParsedExpr node = begin_node(CstKind::ERROR, from);
  emit_tokens(from, to);
  leave();
  node.next = to;
  node.height = 1;
  return node;
}

void Parser::raise(std::string_view message, std::uint64_t token) {
  if (too_deep_) {
    // Past the nesting limit the rest of the text is one unparsed region;
    // the limit's own message is the only one it gets.
    return;
  }
  const std::uint32_t start = token < tokens_.size() ? tokens_[token].start
                              : tokens_.empty()      ? 0
                                                     : tokens_.back().end();
  const std::uint32_t end = token < tokens_.size() ? tokens_[token].end() : start;
  core::push_parse_error(errors_, message, {start, end});
}

void Parser::refuse_bare_equals(const ParsedExpr &expr) {
  if (expr.bare_equals != kNoToken) {
    raise_unexpected(expr.bare_equals);
  }
}

void Parser::raise_open_at_end(std::string_view message, std::uint64_t opener) {
  if (!end_reported_) {
    raise(message, opener);
    end_reported_ = true;
  }
}

void Parser::raise_unexpected(std::uint64_t token) {
  std::string message = "unexpected '";
  message += tokens_[token].text();
  message += "'";
  raise(message, token);
}

// ----------------------------------------------------------- nesting limit

bool Parser::chain_too_deep(const ParsedExpr &lhs) const noexcept {
  return depth_ + lhs.height > kMaxNestingDepth;
}

ParsedExpr Parser::abort_nesting(std::uint64_t from, std::uint64_t report) {
  raise(kTooDeepMessage, std::min<std::uint64_t>(skip_trivia(report), tokens_.size() - 1));
  too_deep_ = true;
  return error_node_over(from, end_);
}

// ------------------------------------------------------------- expressions

std::optional<ParsedExpr> Parser::parse_expr(std::uint64_t position, std::uint8_t min_power,
                                             bool skip_newlines, bool bracketed) {
  NestingLevel level(depth_);
  if (too_deep_ || depth_ > kMaxNestingDepth) {
    if (position >= end_) {
      return std::nullopt;
    }
    return abort_nesting(position, position);
  }
  return parse_expr_here(position, min_power, skip_newlines, bracketed);
}

std::optional<ParsedExpr> Parser::parse_prefix(std::uint64_t position, bool skip_newlines,
                                               bool bracketed) {
  NestingLevel level(depth_);
  if (too_deep_ || depth_ > kMaxNestingDepth) {
    if (position >= end_) {
      return std::nullopt;
    }
    return abort_nesting(position, position);
  }
  return parse_operand(position, skip_newlines, bracketed);
}

std::optional<ParsedExpr> Parser::parse_expr_here(std::uint64_t position, std::uint8_t min_power,
                                                  bool skip_newlines, bool bracketed) {
  const std::uint64_t q = skip_newlines ? skip_blanks(position) : skip_whitespace(position);
  // Every return gives back `operand`, which the caller's object then is:
  // an expression is built in place, never copied on its way out.
  std::optional<ParsedExpr> operand;
  if (at_end(q)) {
    return operand;
  }
  // A keyword construct reaches as far as its last part (a body or an else
  // branch), which takes every operator but `?`; only a `?` can follow it.
  bool after_keyword = true;
  switch (tokens_.kind(q)) {
  case LexKind::Ident:
  case LexKind::Int:
  case LexKind::Float:
  case LexKind::Complex:
  case LexKind::String:
  case LexKind::UserOp: {
    // The most common operand, one token, as `parse_operand` builds it.
    ParsedExpr &token = operand.emplace();
    token.first = builder_.checkpoint();
    token.start = q;
    token.next = q + 1;
    token.calls_before = n_calls_;
    emit_token(q);
    after_keyword = false;
    break;
  }
  case LexKind::If:
    operand.emplace(parse_if(q, bracketed));
    break;
  case LexKind::For:
    operand.emplace(parse_for(q, bracketed));
    break;
  case LexKind::While:
    operand.emplace(parse_while(q, bracketed));
    break;
  case LexKind::Repeat:
    operand.emplace(parse_repeat(q, bracketed));
    break;
  case LexKind::Function:
  case LexKind::Backslash:
    operand.emplace(parse_function(q, bracketed));
    break;
  case LexKind::Comment:
    // A comment never takes part in an operator expression.
    operand = parse_operand(q, skip_newlines, bracketed);
    return operand;
  default:
    operand = parse_operand(q, skip_newlines, bracketed);
    if (!operand) {
      return operand;
    }
    after_keyword = false;
    break;
  }
  if (after_keyword && min_power > kHelpPower) {
    return operand;
  }
  ParsedExpr &lhs = *operand;
  // Comparisons do not associate in R: `a < b < c` and `a == b == c` do not
  // parse, `(a < b) < c` does.
  bool lhs_is_comparison = false;
  for (;;) {
    // Line breaks and comments may stand before a postfix bracket or an
    // operator only inside brackets (at top level `f\n(x)` is two
    // statements; `(f # note\n(x))` is a call), and not after the body of
    // an `if` without `else`.
    const bool lines_continue = bracketed && lhs.next != open_if_end_;
    // Postfix calls and subsets. The blanks and comments skipped inside
    // brackets begin with the spaces skipped everywhere.
    std::uint64_t o = skip_whitespace(lhs.next);
    const std::uint64_t y = lines_continue ? skip_blanks_and_comments(o) : o;
    if (!after_keyword &&
        (is(y, LexKind::LParen) || is(y, LexKind::LBrack) || is(y, LexKind::LBrack2))) {
      if (chain_too_deep(lhs)) {
        abort_chain(lhs, y);
        return operand;
      }
      const LexKind kind = tokens_.kind(y);
      if (kind == LexKind::LParen) {
        parse_arguments(lhs, y, CstKind::CALL_EXPR, Closer::Paren);
      } else if (kind == LexKind::LBrack) {
        parse_arguments(lhs, y, CstKind::SUBSET_EXPR, Closer::Bracket);
      } else {
        parse_arguments(lhs, y, CstKind::SUBSET2_EXPR, Closer::Bracket2);
      }
      continue;
    }

    if (at_end(o)) {
      break;
    }
    LexKind kind = tokens_.kind(o);
    if (!is_operator(kind)) {
      // Inside brackets line breaks and comments may stand before an
      // operator: `(a\n - b)` is one expression.
      if (!lines_continue || (kind != LexKind::Newline && kind != LexKind::Comment)) {
        break;
      }
      const std::uint64_t after = skip_trivia(o);
      if (at_end(after) || !is_operator(tokens_.kind(after))) {
        break;
      }
      o = after;
      kind = tokens_.kind(o);
    }
    if (powers(kind).left < min_power || (after_keyword && kind != LexKind::Question)) {
      break;
    }
    const bool assignment = is_assignment(kind);
    const bool comparison = is_comparison(kind);
    if (comparison && lhs_is_comparison) {
      raise_unexpected(o);
    }
    if (chain_too_deep(lhs)) {
      abort_chain(lhs, o);
      return operand;
    }
    const std::uint64_t r = skip_trivia(o + 1);
    // Wrapping changes only the operand's outer kind: its start, end and
    // checkpoint stay those of the left operand.
    const cst::RawKind left_kind = lhs.outer_kind;
    const bool left_wraps_token = lhs.wraps_token;
    const std::uint64_t calls_in_left = n_calls_ - lhs.calls_before;
    precede(lhs, assignment ? CstKind::ASSIGNMENT_EXPR : CstKind::BINARY_EXPR);
    emit_tokens(lhs.next, r);
    std::optional<ParsedExpr> rhs;
    const bool selector = kind == LexKind::Colon2 || kind == LexKind::Colon3 ||
                          kind == LexKind::Dollar || kind == LexKind::At;
    if (selector) {
      // The right side of `::`, `$` and `@` is one primary: `a$b(c)` calls
      // `a$b`, and `x$if` has no right side at all.
      rhs = parse_prefix(r, true, bracketed);
    } else {
      rhs = parse_expr(r, powers(kind).right, true, bracketed);
    }
    if (!rhs) {
      operand =
          recover_missing_operand(lhs, o,
                                  assignment ? "expected assignment right-hand side"
                                             : "expected right-hand side for binary operator");
      return operand;
    }
    if (kind == LexKind::Pipe) {
      check_pipe_rhs(*rhs);
    } else if (kind == LexKind::Colon2 || kind == LexKind::Colon3) {
      ParsedExpr left = lhs;
      left.outer_kind = left_kind;
      left.wraps_token = left_wraps_token;
      check_namespace(left, o, *rhs, calls_in_left);
    }
    leave();
    lhs.next = rhs->next;
    lhs.height =
        assignment ? std::max(lhs.height, rhs->height) + 1 : std::max(lhs.height, rhs->height + 1);
    if (lhs.bare_equals == kNoToken) {
      lhs.bare_equals = kind == LexKind::AssignEq ? o : rhs->bare_equals;
    }
    lhs_is_comparison = comparison;
  }
  return operand;
}

ParsedExpr Parser::abort_chain(ParsedExpr &lhs, std::uint64_t report) {
  // The operand cannot be wrapped once more; it and everything after it go
  // into one `ERROR` node (one level more, once per parse).
  raise(kTooDeepMessage, report);
  too_deep_ = true;
  precede(lhs, CstKind::ERROR);
  emit_tokens(lhs.next, end_);
  leave();
  lhs.next = end_;
  lhs.height += 1;
  return lhs;
}

ParsedExpr Parser::recover_missing_operand(const ParsedExpr &lhs, std::uint64_t op,
                                           std::string_view message) {
  // What was built of the left operand is dropped; its tokens reappear as plain
  // tokens in the `ERROR` node, which runs to the end of the line. An
  // operator at the end of the input (`x |>` being typed on the last line)
  // is what the input left open there.
  if (at_end(skip_trivia(op + 1))) {
    raise_open_at_end(message, op);
  } else {
    raise(message, op);
  }
  rollback({lhs.first, lhs.calls_before});
  return error_node_over(lhs.start, line_recovery_end(op));
}

std::optional<ParsedExpr> Parser::parse_operand(std::uint64_t position, bool skip_newlines,
                                                bool bracketed) {
  const std::uint64_t l = skip_newlines ? skip_blanks(position) : skip_whitespace(position);
  if (at_end(l)) {
    return std::nullopt;
  }
  switch (tokens_.kind(l)) {
  case LexKind::Ident:
  case LexKind::Int:
  case LexKind::Float:
  case LexKind::Complex:
  case LexKind::String:
  case LexKind::Comment:
  case LexKind::UserOp: {
    ParsedExpr token;
    token.first = builder_.checkpoint();
    token.start = l;
    token.next = l + 1;
    token.calls_before = n_calls_;
    emit_token(l);
    return token;
  }
  case LexKind::Tilde:
  case LexKind::Question:
  case LexKind::Plus:
  case LexKind::Minus:
  case LexKind::Bang:
    return parse_unary(l, bracketed);
  case LexKind::LParen:
    return parse_paren(l);
  case LexKind::LBrace:
    return parse_block(l);
  case LexKind::Star:
  case LexKind::Slash:
  case LexKind::Caret:
  case LexKind::Pipe:
  case LexKind::Colon:
  case LexKind::Colon2:
  case LexKind::Colon3:
  case LexKind::Dollar:
  case LexKind::At:
  case LexKind::Semicolon:
  case LexKind::Comma:
  case LexKind::Or:
  case LexKind::Or2:
  case LexKind::And:
  case LexKind::And2:
  case LexKind::Equal2:
  case LexKind::NotEqual:
  case LexKind::LessThan:
  case LexKind::LessThanOrEqual:
  case LexKind::GreaterThan:
  case LexKind::GreaterThanOrEqual:
  case LexKind::AssignLeft:
  case LexKind::SuperAssign:
  case LexKind::AssignRight:
  case LexKind::SuperAssignRight:
  case LexKind::AssignEq:
  case LexKind::Walrus:
    raise("unexpected operator at expression start", l);
    return error_node_over(l, line_recovery_end(l));
  default:
    return std::nullopt;
  }
}

ParsedExpr Parser::parse_unary(std::uint64_t op, bool bracketed) {
  const Mark before = mark();
  ParsedExpr node = begin_node(CstKind::UNARY_EXPR, op);
  emit_token(op);
  // Comments may stand between the operator and its operand, as after an
  // infix operator: in `- # note\n 1` the operand is `1`.
  const std::uint64_t r = skip_trivia(op + 1);
  emit_tokens(op + 1, r);
  std::optional<ParsedExpr> operand =
      parse_expr(r, powers(tokens_.kind(op)).prefix, true, bracketed);
  if (!operand) {
    if (at_end(r)) {
      raise_open_at_end("expected operand for unary operator", op);
    } else {
      raise("expected operand for unary operator", op);
    }
    rollback(before);
    return error_node_over(op, line_recovery_end(op));
  }
  leave();
  node.next = operand->next;
  node.height = operand->height + 1;
  // R's prefix `?` takes a whole statement, `=` included: `f(?a = b)` asks
  // for help on `a = b`, where `f(-a = b)` does not parse.
  if (tokens_.kind(op) != LexKind::Question) {
    node.bare_equals = operand->bare_equals;
  }
  return node;
}

ParsedExpr Parser::parse_paren(std::uint64_t open) {
  const Mark before = mark();
  ParsedExpr node = begin_node(CstKind::PAREN_EXPR, open);
  emit_token(open);
  const std::uint64_t inner_start = skip_blanks_and_comments(open + 1);
  emit_tokens(open + 1, inner_start);
  std::optional<ParsedExpr> inner;
  {
    OpenConstruct counted(open_parens_);
    inner = parse_expr(inner_start, 0, true, true);
  }
  if (!inner) {
    raise("expected expression after '('", open);
    rollback(before);
    return error_node_over(open, line_recovery_end(open));
  }
  const std::uint64_t close = skip_blanks_and_comments(inner->next);
  if (is(close, LexKind::RParen)) {
    emit_tokens(inner->next, close + 1);
    node.next = close + 1;
  } else {
    if (at_end(close)) {
      raise_open_at_end("expected ')'", open);
    } else {
      raise("expected ')'", open);
    }
    emit_tokens(inner->next, close);
    node.next = close;
  }
  leave();
  node.height = inner->height + 1;
  return node;
}

bool Parser::is_closer(std::uint64_t i, Closer closer) const noexcept {
  if (at_end(i)) {
    return false;
  }
  const LexKind kind = tokens_.kind(i);
  switch (closer) {
  case Closer::Paren:
    return kind == LexKind::RParen;
  case Closer::Bracket:
    return kind == LexKind::RBrack || kind == LexKind::RBrack2;
  case Closer::Bracket2:
    // `]]`, or two `]` with only trivia between them: `x[[1] ]` and
    // `x[[1]\n# note\n]` close their `[[` as `x[[1]]` does.
    return kind == LexKind::RBrack2 ||
           (kind == LexKind::RBrack && is(skip_trivia(i + 1), LexKind::RBrack));
  }
  return false;
}

std::uint64_t Parser::emit_closer(std::uint64_t i) {
  if (tokens_.kind(i) != LexKind::RBrack || !is(skip_trivia(i + 1), LexKind::RBrack)) {
    emit_token(i);
    return i + 1;
  }
  // The two halves of a split `]]` and the trivia between them; roxygen
  // lines there become a block, as they do between arguments.
  const std::uint64_t second = skip_trivia(i + 1);
  emit_token(i);
  std::uint64_t k = i + 1;
  while (k < second) {
    if (tokens_.kind(k) == LexKind::RoxygenMarker) {
      k = build_roxygen_block(second, k);
    } else {
      emit_token(k);
      ++k;
    }
  }
  emit_token(second);
  return second + 1;
}

// The line break of a missing comma, at the first token `t` of a line, where
// the line of `open` is indented as deep or deeper: while `y = paste0(x` is
// being typed, the next line (`z <- 1`, at the same indentation) is the next
// statement, not the call's second argument. A closer that only an enclosing
// construct takes (the `}` of the block around `f(x`) ends the list too. R
// reports its error at `t` in both cases; the list ends before it, the
// trivia before `t` stays outside the call, and the statements from `t` on
// are parsed as what they are. A continuation line indented deeper than the
// opening line (`f(a = 1,\n  b = 2\n  c = 3)`), or one that goes on to close
// the list (`f(a\nb)`), keeps the comma message.
bool Parser::ends_open_list(std::uint64_t open, Closer closer, std::uint64_t after_previous,
                            std::uint64_t t, std::int64_t &open_indent) {
  switch (tokens_.kind(t)) {
  case LexKind::RBrace:
    // Only a `}` that opens its line: in `{ f(}) }` the first `}` is a slip
    // inside the call, which its `)` closes.
    return open_blocks_ > 0 && starts_line(t);
  case LexKind::RParen:
    return closer != Closer::Paren && open_parens_ > 0;
  case LexKind::RBrack:
  case LexKind::RBrack2:
    return closer == Closer::Paren && open_brackets_ > 0;
  case LexKind::Semicolon:
    // A `;` separates statements and never stands in a list: in
    // `f(a, b; y <- 1` the list ends before it.
    return true;
  default:
    break;
  }
  if (after_previous == kNoToken) {
    return false;
  }
  std::uint64_t line_start = kNoToken;
  for (std::uint64_t i = t; i > after_previous; --i) {
    if (tokens_.kind(i - 1) == LexKind::Newline) {
      line_start = i;
      break;
    }
  }
  if (line_start == kNoToken) {
    return false;
  }
  if (open_indent == kNoIndentYet) {
    open_indent = line_indent(open);
  }
  const std::int64_t column = tokens_[t].start - tokens_[line_start].start;
  return open_indent != kIndentUnknown && column <= open_indent && !line_closes_list(t, closer);
}

bool Parser::starts_line(std::uint64_t t) const noexcept {
  std::uint64_t i = t;
  while (i > tokens_done_ && tokens_.kind(i - 1) == LexKind::Whitespace) {
    --i;
  }
  return i == 0 || (i > tokens_done_ && tokens_.kind(i - 1) == LexKind::Newline);
}

// True when the line from `t` on closes a list of the kind of `closer` that
// was opened before it: `b)` in `f(a\nb)` goes on with the call. The first
// closer opened before the line decides; a `}` there closes a block around
// the list, and the line is a statement of that block. The scan stops at the
// line break, or after `kLineScanTokens` tokens (a line that long is taken
// to close nothing).
bool Parser::line_closes_list(std::uint64_t t, Closer closer) const noexcept {
  std::int64_t depth = 0;
  for (std::uint64_t i = t; i < end_ && i - t < kLineScanTokens; ++i) {
    switch (tokens_.kind(i)) {
    case LexKind::Newline:
      return false;
    case LexKind::LParen:
    case LexKind::LBrack:
    case LexKind::LBrack2:
    case LexKind::LBrace:
      ++depth;
      break;
    case LexKind::RParen:
    case LexKind::RBrack:
    case LexKind::RBrack2:
    case LexKind::RBrace:
      if (--depth < 0) {
        const LexKind kind = tokens_.kind(i);
        return closer == Closer::Paren ? kind == LexKind::RParen
                                       : kind == LexKind::RBrack || kind == LexKind::RBrack2;
      }
      break;
    default:
      break;
    }
  }
  return false;
}

// The width of the blanks that open the line holding `token`, in bytes, read
// from the text: the tokens of earlier statements may be gone already.
std::int64_t Parser::line_indent(std::uint64_t token) {
  const char *text = tokens_.text_base();
  const std::uint32_t offset = tokens_[token].start;
  std::uint32_t line_start = offset;
  // A lone carriage return ends a line as a line feed does: the lexer makes
  // a line break of it, and the lines the reparse keeps apart are those.
  while (line_start > 0 && text[line_start - 1] != '\n' && text[line_start - 1] != '\r') {
    if (offset - line_start >= kIndentScanBytes) {
      return kIndentUnknown;
    }
    --line_start;
  }
  if (line_start == 0) {
    indent_before_start_ = true;
  }
  std::uint32_t first = line_start;
  while (first < offset && (text[first] == ' ' || text[first] == '\t')) {
    ++first;
  }
  return first - line_start;
}

void Parser::parse_arguments(ParsedExpr &lhs, std::uint64_t open, CstKind kind, Closer closer) {
  precede(lhs, kind);
  emit_tokens(lhs.next, open + 1);
  enter(CstKind::ARG_LIST);
  OpenConstruct counted(closer == Closer::Paren ? open_parens_ : open_brackets_);
  const std::string_view comma_message = kind == CstKind::CALL_EXPR
                                             ? "expected ',' between arguments"
                                             : "expected ',' between subset arguments";
  const std::string_view open_message = kind == CstKind::CALL_EXPR
                                            ? "expected ')' to close function call"
                                            : "expected closing bracket in subset expression";
  std::uint64_t a = open + 1;
  std::uint64_t t = a;
  bool need_comma = false;
  bool cut = false;
  std::int64_t open_indent = kNoIndentYet;
  std::uint32_t height = 0;
  for (;;) {
    t = skip_blanks(a);
    if (at_end(t) || is_closer(t, closer)) {
      emit_tokens(a, t);
      break;
    }
    const LexKind first = tokens_.kind(t);
    // A comment where an argument could start is an argument of its own; it
    // neither needs a comma before it nor stands in for one: `f(a # c\n b)`
    // still lacks the comma between `a` and `b`.
    const bool comment_like = first == LexKind::Comment || first == LexKind::RoxygenMarker;
    const std::uint64_t after_previous = need_comma && !comment_like ? a : kNoToken;
    if ((after_previous != kNoToken || may_end_list(first)) &&
        ends_open_list(open, closer, after_previous, t, open_indent)) {
      cut = true;
      break;
    }
    emit_tokens(a, t);
    bool comma_missing = false;
    if (need_comma && !comment_like) {
      // An inner list cut short here has reported this token already.
      if (last_cut_ != t) {
        raise(comma_message, t);
      }
      comma_missing = true;
    }
    if (first == LexKind::Comma) {
      enter(CstKind::ARG);
      leave();
      emit_token(t);
      need_comma = false;
      a = t + 1;
      continue;
    }
    enter(CstKind::ARG);
    bool comment_arg = false;
    const bool may_be_named = first == LexKind::Ident || first == LexKind::String;
    const std::uint64_t eq = may_be_named ? skip_blanks_and_comments(t + 1) : t;
    if (may_be_named && is(eq, LexKind::AssignEq)) {
      emit_tokens(t, eq + 1);
      const std::uint64_t v = skip_blanks_and_comments(eq + 1);
      if (at_end(v) || is(v, LexKind::Comma) || is_closer(v, closer)) {
        emit_tokens(eq + 1, v);
        a = v;
      } else {
        const Mark before = mark();
        emit_tokens(eq + 1, v);
        std::optional<ParsedExpr> value = parse_expr(v, 0, true, true);
        if (value) {
          refuse_bare_equals(*value);
          a = value->next;
          height = std::max(height, value->height);
        } else {
          rollback(before);
          a = eq + 1;
        }
      }
    } else if (first == LexKind::RoxygenMarker) {
      a = build_roxygen_block(end_, t);
      comment_arg = true;
    } else {
      std::optional<ParsedExpr> value = parse_expr(t, 0, true, true);
      if (value) {
        refuse_bare_equals(*value);
        a = value->next;
        height = std::max(height, value->height);
        comment_arg = value->outer_kind == kTokenExpr && first == LexKind::Comment;
      } else {
        // A token that cannot start an argument, such as `]` in `f(])`.
        if (!comma_missing) {
          raise_unexpected(t);
        }
        emit_token(t);
        a = t + 1;
      }
    }
    leave(); // ARG
    // The blanks after an argument without a comma are emitted at the top of
    // the loop, once it is known that the list goes on.
    const std::uint64_t s = skip_blanks(a);
    if (is(s, LexKind::Comma)) {
      emit_tokens(a, s + 1);
      need_comma = false;
      a = s + 1;
    } else {
      need_comma = need_comma || !comment_arg;
    }
  }
  leave(); // ARG_LIST
  if (cut) {
    // Nested lists cut at the same token report it once.
    if (last_cut_ != t) {
      raise(open_message, t);
      last_cut_ = t;
    }
    lhs.next = a;
  } else if (is_closer(t, closer)) {
    lhs.next = closer == Closer::Bracket2 ? emit_closer(t) : (emit_token(t), t + 1);
  } else {
    raise_open_at_end(open_message, open);
    lhs.next = end_;
  }
  leave();
  lhs.height = std::max(lhs.height, height) + 1;
}

void Parser::check_pipe_rhs(const ParsedExpr &rhs) {
  // Only a call whose callee is one name is examined: `x |> return()`, not
  // `x |> base::return()` or `x |> (return)()`.
  if (!rhs.wraps_token || rhs.outer_kind != cst::to_raw(CstKind::CALL_EXPR)) {
    return;
  }
  const lexer::LexToken &name = tokens_[rhs.start];
  if (name.kind == LexKind::Ident && is_return_name(name.text())) {
    raise("function 'return' not supported in RHS call of a pipe", rhs.start);
  }
}

bool Parser::has_namespace_token(std::uint64_t from, std::uint64_t to) {
  if (!namespace_tokens_indexed_) {
    namespace_tokens_indexed_ = true;
    // Tokens handed over already are read no more, and no later range
    // starts before them.
    for (std::uint64_t i = tokens_done_; i < tokens_.size(); ++i) {
      const LexKind kind = tokens_.kind(i);
      if (kind == LexKind::Colon2 || kind == LexKind::Colon3) {
        namespace_tokens_.push_back(i);
      }
    }
  }
  auto it = std::lower_bound(namespace_tokens_.begin(), namespace_tokens_.end(), from);
  return it != namespace_tokens_.end() && *it < to;
}

void Parser::check_namespace(const ParsedExpr &lhs, std::uint64_t op, const ParsedExpr &rhs,
                             std::uint64_t calls_in_lhs) {
  if (calls_in_lhs > 0) {
    raise("namespace operator requires a package name on the left-hand side", op);
  }
  constexpr std::string_view kIdentifierMessage =
      "namespace operator requires an identifier on the right-hand side";
  if (rhs.outer_kind != kTokenExpr) {
    if (rhs.outer_kind == cst::to_raw(CstKind::BLOCK_EXPR)) {
      raise(kIdentifierMessage, op);
    }
  } else {
    const lexer::LexToken &token = tokens_[rhs.start];
    if (token.kind == LexKind::Int || token.kind == LexKind::Float ||
        token.kind == LexKind::Complex ||
        (token.kind == LexKind::Ident && core::is_reserved_constant(token.text()))) {
      raise(kIdentifierMessage, op);
    }
  }
  if (lhs.outer_kind == cst::to_raw(CstKind::BINARY_EXPR) &&
      has_namespace_token(lhs.start, lhs.next)) {
    raise("namespace operator chaining is not allowed", op);
  }
}

// ----------------------------------------------------------- statement lists

void Parser::check_separator(SeparatorState &state, std::uint64_t start, std::uint64_t next,
                             bool failed) {
  if (state.has_previous && !failed && !state.previous_failed) {
    bool separated = false;
    for (std::uint64_t i = state.previous_end; i < start; ++i) {
      if (tokens_.kind(i) == LexKind::Semicolon || tokens_.kind(i) == LexKind::Newline) {
        separated = true;
        break;
      }
    }
    if (!separated) {
      raise("expected a newline or ';' between statements", start);
      // `x y z` is one fault: the statement reported here counts as failed
      // for the check of the next one.
      failed = true;
    }
  }
  state.has_previous = true;
  state.previous_end = next;
  state.previous_failed = failed;
}

void Parser::hand_over(std::uint64_t tokens_done) {
  tokens_done_ = tokens_done;
  built_at_hand_over_ = builder_.checkpoint().tokens;
  sink_->reached(tokens_done);
}

void Parser::parse_file() {
  SeparatorState state;
  std::uint64_t i = 0;
  while (i < end_) {
    // Between top-level statements nothing built is referred to any more:
    // nothing wraps, inspects or rolls back what a finished statement built.
    // The separator check of the next statement reads the tokens after the
    // previous one; no other step looks back.
    if (sink_ != nullptr && builder_.checkpoint().tokens - built_at_hand_over_ >= kHandOverTokens) {
      hand_over(state.has_previous ? std::min(i, state.previous_end) : 0);
    }
    const LexKind kind = tokens_.kind(i);
    if (kind == LexKind::Whitespace || kind == LexKind::Newline || kind == LexKind::Semicolon) {
      emit_token(i);
      ++i;
      continue;
    }
    if (kind == LexKind::RoxygenMarker) {
      i = build_roxygen_block(end_, i);
      continue;
    }
    std::optional<ParsedExpr> statement = parse_statement(i, state);
    i = statement ? statement->next : i + 1;
  }
  if (sink_ != nullptr) {
    hand_over(end_);
  }
}

std::optional<ParsedExpr> Parser::parse_statement(std::uint64_t i, SeparatorState &state) {
  const std::size_t errors_before = errors_.size();
  std::optional<ParsedExpr> statement = parse_expr(i, 0, false, false);
  if (!statement) {
    // A token that starts nothing, such as the `)` of `{ ) }`, stays where
    // it is, as a child of the statement list.
    raise_unexpected(i);
    emit_token(i);
    state = {true, i + 1, true};
    return statement;
  }
  if (!(statement->outer_kind == kTokenExpr &&
        tokens_.kind(statement->start) == LexKind::Comment)) {
    // A statement that runs into a quote left open has failed, though its
    // error was raised before the parse: in `y <- r"(abc` the `r` and the
    // open string after it are one fault.
    const bool runs_into_open_quote = ends_in_open_quote_ && statement->next >= tokens_.size();
    check_separator(state, statement->start, statement->next,
                    errors_.size() > errors_before || runs_into_open_quote);
  }
  return statement;
}

ParsedExpr Parser::parse_block(std::uint64_t brace) {
  ParsedExpr node = begin_node(CstKind::BLOCK_EXPR, brace);
  emit_token(brace);
  // Inside the block only its own parentheses and brackets count as open.
  OpenConstruct counted(open_blocks_);
  const std::uint32_t parens_outside = std::exchange(open_parens_, 0);
  const std::uint32_t brackets_outside = std::exchange(open_brackets_, 0);
  SeparatorState state;
  std::uint64_t a = brace + 1;
  std::uint32_t height = 0;
  for (;;) {
    const std::uint64_t i = skip_whitespace(a);
    if (at_end(i)) {
      raise_open_at_end("expected '}' to close block", brace);
      emit_tokens(a, end_);
      node.next = end_;
      break;
    }
    const LexKind kind = tokens_.kind(i);
    if (kind == LexKind::Semicolon || kind == LexKind::Newline) {
      emit_tokens(a, i + 1);
      a = i + 1;
      continue;
    }
    if (kind == LexKind::RBrace) {
      emit_tokens(a, i + 1);
      node.next = i + 1;
      break;
    }
    emit_tokens(a, i);
    if (kind == LexKind::RoxygenMarker) {
      a = build_roxygen_block(end_, i);
      continue;
    }
    std::optional<ParsedExpr> statement = parse_statement(i, state);
    if (!statement) {
      a = i + 1;
      continue;
    }
    height = std::max(height, statement->height);
    a = statement->next;
  }
  leave();
  open_parens_ = parens_outside;
  open_brackets_ = brackets_outside;
  node.height = height + 1;
  return node;
}

} // namespace orvex::parser::expr
