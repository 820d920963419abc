// Incremental reparse of one token, one top-level roxygen block, one block or
// one top-level statement.
//
// The region is lexed and parsed on its own, which gives the same tokens,
// tree and errors as a full parse only when nothing outside the region
// reads into it and nothing inside reads out of it. The checks below refuse
// every case where that is not certain:
// - Lexing. A token's end depends on at most four bytes after it, except a
//   raw string, whose closer may lie anywhere later. A one-letter `r` before
//   a quote (a raw string that may form) is refused, and the closing
//   delimiters of raw strings found in the new region must already occur in
//   the old one, or an unclosed `r"(` before the region could now close.
// - Closing brackets. The pre-pass that splits `]]` keeps one stack for the
//   whole file, so both the old and the new region must leave it as they
//   found it, and must not change whether the file has a `]]` and a `[` or
//   a half-closed `[[`.
//   Parentheses likewise, for the scan that finds the `)` of a parameter
//   list, and every bracket and brace as the lexer keeps them, since they
//   decide whether each `#'` line after the region documents or is a
//   comment.
// - Parsing. The parser reads names only for `return` in pipes, reserved
//   words as parameters and constants after `::`; whether the region holds a
//   call or a `::` decides errors at an enclosing `::`; a region whose error
//   state flips changes the separator check of every statement around it
//   that shares a line with a neighbour; nesting near the depth limit and
//   roxygen lines, in a region or right after it (the lexer reads a `#'`
//   line by the tokens before it), are not reparsed, nor is a region where
//   an argument list left open was cut short by the indentation of a line
//   that starts before the region. The other way round, a list before the
//   region that lost its comma at the line break before the region's first
//   line ends there or goes on as that line decides, and the indentation of
//   a line decides it too: such a region, and a change of a line's
//   indentation (its leading blanks, the last line of a multi-line string,
//   a region's last line when a bracket or header goes on after it) in a
//   text with errors, are not reparsed. A block without its own `}` runs to
//   the end, where only the first construct left open is reported: it is
//   not reparsed either, as whether the constructs around it report their
//   own end depends on it; nor is a statement followed by the error of an
//   argument list cut at the line after it, which the statement may hold.
#include "orvex-parser/parser/reparse.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "orvex-base/shared_text.hpp"
#include "orvex-parser/cst/builder.hpp"
#include "orvex-parser/cst/verify.hpp"
#include "orvex-parser/parser/escapes.hpp"
#include "orvex-parser/parser/expr.hpp"
#include "orvex-parser/parser/lexer.hpp"
#include "orvex-parser/parser/tree_builder.hpp"

namespace orvex::parser::reparse {

using cst::CstElement;
using cst::CstKind;
using cst::CstNode;
using cst::CstToken;
using cst::ParseError;
using cst::TextSpan;
using lexer::LexKind;
using lexer::LexToken;

namespace {

constexpr std::string_view kSeparatorMessage = "expected a newline or ';' between statements";
constexpr std::string_view kCommaMessage = "expected ',' between arguments";
constexpr std::string_view kSubsetCommaMessage = "expected ',' between subset arguments";
constexpr std::string_view kOpenCallMessage = "expected ')' to close function call";
constexpr std::string_view kOpenSubsetMessage = "expected closing bracket in subset expression";

// The messages of an argument list that lost its comma at a line break:
// whether such a list ends there depends on the indentation of its lines and
// on the line after the break, which may lie in another region.
bool is_line_break_list_message(std::string_view message) noexcept {
  return message == kCommaMessage || message == kSubsetCommaMessage ||
         message == kOpenCallMessage || message == kOpenSubsetMessage;
}

// Bytes after a token that the lexer may read to decide where the token
// ends: `1e+5` is one number, `1e+x` is `1` followed by `e`.
constexpr std::uint32_t kLexLookahead = 4;

// Margin below the nesting limit within which a region is not reparsed: a
// statement's own `parse_expr` level and the region's entry level.
constexpr std::uint32_t kNestingMargin = 2;

CstKind kind_of(CstElement element) noexcept { return cst::kind_from_raw(element.raw_kind()); }

bool is_roxygen_raw(cst::RawKind raw) noexcept {
  return raw >= cst::to_raw(CstKind::ROXYGEN_MARKER) && raw < cst::kCstKindCount;
}

bool is_char_boundary(std::string_view text, std::uint64_t offset) noexcept {
  return offset == 0 || offset >= text.size() ||
         (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

bool is_valid_change(const TextChange &change, std::string_view text) noexcept {
  return change.start <= change.end && change.end <= text.size() &&
         is_char_boundary(text, change.start) && is_char_boundary(text, change.end);
}

// ------------------------------------------------------------- raw strings

bool is_raw_close(char c) noexcept { return c == ')' || c == ']' || c == '}'; }
bool is_quote(char c) noexcept { return c == '"' || c == '\''; }

// The raw-string closers (`)"`, `]--'`, ...) whose bracket lies in
// [from, to) of `text`, or whose dashes reach into it, each as a key of
// bracket, quote and dash count. A raw string ends at the first closer of
// its own key.
std::vector<std::uint64_t> raw_closers(std::string_view text, std::size_t from, std::size_t to) {
  std::vector<std::uint64_t> keys;
  std::size_t i = from;
  while (i > 0 && text[i - 1] == '-') {
    --i;
  }
  if (i > 0 && is_raw_close(text[i - 1])) {
    --i;
  }
  for (; i < to; ++i) {
    if (!is_raw_close(text[i])) {
      continue;
    }
    std::size_t q = i + 1;
    while (q < text.size() && text[q] == '-') {
      ++q;
    }
    if (q < text.size() && is_quote(text[q])) {
      keys.push_back((static_cast<std::uint64_t>(q - i - 1) << 16) |
                     (static_cast<std::uint64_t>(static_cast<unsigned char>(text[i])) << 8) |
                     static_cast<unsigned char>(text[q]));
    }
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// An `r"(` before the region that found no closer in the old text would
// find one that only the new region has.
bool adds_raw_closer(std::string_view old_text, TextSpan old_span, std::string_view new_text,
                     std::uint32_t new_end) {
  const std::vector<std::uint64_t> before = raw_closers(old_text, old_span.start, old_span.end);
  const std::vector<std::uint64_t> after = raw_closers(new_text, old_span.start, new_end);
  return !std::includes(before.begin(), before.end(), after.begin(), after.end());
}

// A one-letter `r` or `R` name before a quote: the lexer made it a name
// because no raw-string closer followed within the text it saw, which a
// longer text may have. `offset` places the tokens in `new_text`.
bool has_unclosed_raw_opener(const lexer::TokenList &tokens, std::uint64_t offset,
                             std::string_view new_text) {
  for (const LexToken &token : tokens) {
    if (token.kind == LexKind::Ident && token.length == 1 &&
        (token.data[0] == 'r' || token.data[0] == 'R')) {
      const std::uint64_t next = offset + token.end();
      if (next < new_text.size() && is_quote(new_text[next])) {
        return true;
      }
    }
  }
  return false;
}

// ------------------------------------------------------ bracket summaries

enum class TokenClass : std::uint8_t {
  OpenBracket,  // `[`
  OpenBracket2, // `[[`
  CloseBracket, // `]` or `]]`
  OpenParen,
  CloseParen,
  OpenBrace,
  CloseBrace,
  Namespace, // `::` or `:::`
  Roxygen,
  Other,
};

TokenClass class_of_raw(cst::RawKind raw) noexcept {
  switch (cst::kind_from_raw(raw)) {
  case CstKind::LBRACK:
    return TokenClass::OpenBracket;
  case CstKind::LBRACK2:
    return TokenClass::OpenBracket2;
  case CstKind::RBRACK:
  case CstKind::RBRACK2:
    return TokenClass::CloseBracket;
  case CstKind::LPAREN:
    return TokenClass::OpenParen;
  case CstKind::RPAREN:
    return TokenClass::CloseParen;
  case CstKind::LBRACE:
    return TokenClass::OpenBrace;
  case CstKind::RBRACE:
    return TokenClass::CloseBrace;
  case CstKind::COLON2:
  case CstKind::COLON3:
    return TokenClass::Namespace;
  default:
    return is_roxygen_raw(raw) ? TokenClass::Roxygen : TokenClass::Other;
  }
}

TokenClass class_of_lex(LexKind kind) noexcept {
  if (static_cast<std::uint8_t>(kind) >= static_cast<std::uint8_t>(LexKind::RoxygenMarker)) {
    return TokenClass::Roxygen;
  }
  return class_of_raw(cst::to_raw(lexer::lexer_kind_to_syntax(kind)));
}

// What a region's tokens do to the file-wide state of the bracket pre-pass
// and the parenthesis scan, and which token classes it holds.
class RegionSummary {
public:
  void add(TokenClass token_class, std::uint32_t length) {
    if (token_class == TokenClass::CloseBracket) {
      run_bytes_ += length;
      for (std::uint32_t i = 0; i < length; ++i) {
        lexer_close(kLexerSubset);
      }
      return;
    }
    flush_run();
    switch (token_class) {
    case TokenClass::OpenBracket:
      has_single_open_ = true;
      open_.push_back(kOpen1);
      lexer_open_.push_back(kLexerSubset);
      break;
    case TokenClass::OpenBracket2:
      open_.push_back(kOpen2);
      lexer_open_.insert(lexer_open_.end(), 2, kLexerSubset);
      break;
    case TokenClass::OpenParen:
      ++paren_depth_;
      lexer_open_.push_back(kLexerParen);
      break;
    case TokenClass::CloseParen:
      neutral_ = neutral_ && paren_depth_ > 0;
      --paren_depth_;
      lexer_close(kLexerParen);
      break;
    case TokenClass::OpenBrace:
      lexer_open_.push_back(kLexerBrace);
      break;
    case TokenClass::CloseBrace:
      // A `}` also closes what its block left open; with no `{` of the
      // region's own it closes one outside.
      if (const auto brace =
              std::ranges::find(lexer_open_.rbegin(), lexer_open_.rend(), kLexerBrace);
          brace != lexer_open_.rend()) {
        lexer_open_.erase(std::next(brace).base(), lexer_open_.end());
      } else {
        neutral_ = false;
      }
      break;
    case TokenClass::Namespace:
      has_namespace_ = true;
      break;
    case TokenClass::Roxygen:
      has_roxygen_ = true;
      break;
    case TokenClass::CloseBracket:
    case TokenClass::Other:
      break;
    }
  }

  void finish() {
    flush_run();
    neutral_ = neutral_ && open_.empty() && paren_depth_ == 0 && lexer_open_.empty();
  }

  /// Every closing bracket and parenthesis closes one opened in the region,
  /// and none stays open: the state outside is the same before and after,
  /// both for the pre-pass and for the brackets the lexer keeps to tell a
  /// `#'` line that documents from one inside an expression, anywhere
  /// after the region.
  [[nodiscard]] bool neutral() const noexcept { return neutral_; }
  [[nodiscard]] bool has_roxygen() const noexcept { return has_roxygen_; }
  [[nodiscard]] bool has_namespace() const noexcept { return has_namespace_; }
  /// Whether the region affects if the file has a `]]` and a `[` or a
  /// half-closed `[[`, which turns the bracket pre-pass on.
  [[nodiscard]] bool same_pre_pass_trigger(const RegionSummary &other) const noexcept {
    return has_single_open_ == other.has_single_open_ && has_half_close_ == other.has_half_close_ &&
           has_double_close_ == other.has_double_close_;
  }

private:
  // The stack entries: a `[`, a `[[`, and a `[[` that one `]` has closed.
  static constexpr std::uint8_t kOpen1 = 1;
  static constexpr std::uint8_t kOpen2 = 2;
  static constexpr std::uint8_t kHalfClosed = 3;

  // A run of closing bytes is cut by the stack exactly as the pre-pass cuts
  // it; a byte that finds the region's own stack empty would close
  // something outside the region.
  void flush_run() {
    if (run_bytes_ == 0) {
      return;
    }
    has_double_close_ = has_double_close_ || run_bytes_ >= 2;
    std::uint32_t p = 0;
    while (p < run_bytes_) {
      if (open_.empty()) {
        neutral_ = false;
        break;
      }
      if (open_.back() == kOpen2 && run_bytes_ - p >= 2) {
        open_.pop_back();
        p += 2;
      } else if (open_.back() == kOpen2) {
        open_.back() = kHalfClosed;
        has_half_close_ = true;
        p += 1;
      } else {
        open_.pop_back();
        p += 1;
      }
    }
    run_bytes_ = 0;
  }

  // The lexer's view: a closer that meets another kind of opener is passed
  // over, one that meets none of the region's own would close one outside.
  static constexpr std::uint8_t kLexerParen = 0;
  static constexpr std::uint8_t kLexerSubset = 1;
  static constexpr std::uint8_t kLexerBrace = 2;
  void lexer_close(std::uint8_t kind) {
    if (lexer_open_.empty()) {
      neutral_ = false;
    } else if (lexer_open_.back() == kind) {
      lexer_open_.pop_back();
    }
  }

  std::vector<std::uint8_t> open_;
  std::vector<std::uint8_t> lexer_open_;
  std::int64_t paren_depth_ = 0;
  std::uint32_t run_bytes_ = 0;
  bool neutral_ = true;
  bool has_single_open_ = false;
  bool has_half_close_ = false;
  bool has_double_close_ = false;
  bool has_namespace_ = false;
  bool has_roxygen_ = false;
};

RegionSummary summarize_old(CstNode region) {
  RegionSummary summary;
  const CstToken first = region.first_token();
  const CstToken last = region.last_token();
  if (first) {
    const cst::SyntaxTree &tree = *region.tree();
    for (std::uint32_t id = first.id().value(); id <= last.id().value(); ++id) {
      const CstToken token = tree.token(cst::TokenId(id));
      summary.add(class_of_raw(token.raw_kind()), token.span().length());
    }
  }
  summary.finish();
  return summary;
}

RegionSummary summarize_new(const lexer::TokenList &tokens) {
  RegionSummary summary;
  for (const LexToken &token : tokens) {
    summary.add(class_of_lex(token.kind), token.length);
  }
  summary.finish();
  return summary;
}

// What a subtree holds that the parse around it reads: whether it has a
// call (an enclosing `::` rejects a left side with one) and how deep it is.
struct SubtreeFacts {
  bool has_call = false;
  std::uint32_t depth = 0; // nodes on the longest path down, the top included
};

SubtreeFacts subtree_facts(CstNode top) {
  SubtreeFacts facts;
  std::uint32_t depth = 0;
  for (cst::WalkEvent event : top.preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Enter) {
      ++depth;
      facts.depth = std::max(facts.depth, depth);
      facts.has_call = facts.has_call || kind_of(event.element) == CstKind::CALL_EXPR;
    } else if (event.kind == cst::WalkEvent::Kind::Leave) {
      --depth;
    }
  }
  return facts;
}

std::uint32_t ancestor_count(CstNode node) {
  std::uint32_t count = 0;
  for (CstNode up = node.parent(); up; up = up.parent()) {
    ++count;
  }
  return count;
}

// ------------------------------------------------------------- names

// The names the parser reads by text: reserved words (not parameters),
// reserved constants (not after `::`) and `return` (not called in a pipe).
// A backquoted name with an escape may spell `return`; it is not classified
// and never takes the token region.
struct NameClass {
  bool reserved_constant = false;
  bool reserved_word = false;
  bool is_return = false;
  bool uncertain = false;
  friend bool operator==(const NameClass &, const NameClass &) = default;
};

NameClass classify_name(std::string_view text) {
  NameClass name;
  name.reserved_constant = core::is_reserved_constant(text);
  name.reserved_word = core::is_reserved_word(text);
  name.is_return = text == "return" || text == "`return`";
  name.uncertain =
      !text.empty() && text.front() == '`' && text.find('\\') != std::string_view::npos;
  return name;
}

// ------------------------------------------------------------- statements

bool is_statement_list(CstNode node) noexcept {
  const CstKind kind = kind_of(node);
  return kind == CstKind::ROOT || kind == CstKind::BLOCK_EXPR;
}

// Whether something other than blanks stands between `statement` and the
// line break or `;` before it (or the `{` of its list), or that line break
// lies inside the statement before, which may then run on into this one.
bool shares_line_before(CstNode statement) {
  CstToken token = statement.first_token();
  token = token ? token.prev_token() : token;
  while (token && kind_of(token) == CstKind::WHITESPACE) {
    token = token.prev_token();
  }
  if (!token) {
    return false;
  }
  const CstKind kind = kind_of(token);
  if (kind == CstKind::SEMICOLON) {
    return false;
  }
  if (kind == CstKind::NEWLINE) {
    // A line break inside the statement before (an error's recovery takes
    // the rest of its line) does not end that statement: it may go on
    // with an operator at the start of this one (`<=` then `< 3` on the
    // next line is one binary expression).
    return token.parent() != statement.parent();
  }
  return !(kind == CstKind::LBRACE && token.parent() == statement.parent());
}

// Whether something other than blanks, a comment or a roxygen line stands
// between `statement` and the line break or `;` after it (or the `}` of its
// list).
bool shares_line_after(CstNode statement) {
  CstToken token = statement.last_token();
  token = token ? token.next_token() : token;
  while (token && kind_of(token) == CstKind::WHITESPACE) {
    token = token.next_token();
  }
  if (!token) {
    return false;
  }
  const CstKind kind = kind_of(token);
  if (kind == CstKind::NEWLINE || kind == CstKind::SEMICOLON || kind == CstKind::COMMENT ||
      is_roxygen_raw(token.raw_kind())) {
    return false;
  }
  return !(kind == CstKind::RBRACE && token.parent() == statement.parent());
}

// A statement that raised diagnostics neither needs nor provides a
// separator. When the region's error state flips, every statement that
// holds it, at every level, must be alone on its lines.
bool flip_changes_separators(CstNode region) {
  for (CstNode node = region; node.parent(); node = node.parent()) {
    if (is_statement_list(node.parent()) && (shares_line_before(node) || shares_line_after(node))) {
      return true;
    }
  }
  return false;
}

// ------------------------------------------------------------- the edit

struct Edit {
  const cst::SyntaxTree &tree;
  CstNode root;
  std::string_view old_text;
  std::string_view new_text;
  // The new text as the new tree holds it (`new_text` views it).
  const SharedText &new_source;
  std::uint32_t start;
  std::uint32_t end;
  std::int64_t delta;
  std::span<const ParseError> old_errors;
  const core::ParseOptions &options;

  [[nodiscard]] std::uint32_t new_end(TextSpan span) const noexcept {
    return static_cast<std::uint32_t>(span.end + delta);
  }
};

bool overlaps(const ParseError &error, TextSpan span) noexcept {
  return error.span.start < span.end && span.start < error.span.end;
}

// Old errors before the region stay, those after it move by the delta, those
// inside it give way to the region's new ones (moved to the region's start),
// except `kept_inside`: errors at the region's first token that the
// enclosing list or call raised. Sorted by start, then end, stably.
std::vector<ParseError> merge_errors(const Edit &edit, TextSpan region,
                                     std::span<const ParseError> kept_inside,
                                     std::vector<ParseError> region_errors) {
  std::vector<ParseError> out;
  out.reserve(edit.old_errors.size() + region_errors.size());
  for (const ParseError &error : edit.old_errors) {
    if (error.span.end <= region.start) {
      out.push_back(error);
    } else if (error.span.start >= region.end) {
      out.push_back({error.message,
                     {static_cast<std::uint32_t>(error.span.start + edit.delta),
                      static_cast<std::uint32_t>(error.span.end + edit.delta)}});
    }
  }
  out.insert(out.end(), kept_inside.begin(), kept_inside.end());
  for (ParseError &error : region_errors) {
    error.span.start += region.start;
    error.span.end += region.start;
    out.push_back(std::move(error));
  }
  std::stable_sort(out.begin(), out.end(), [](const ParseError &a, const ParseError &b) {
    return a.span.start != b.span.start ? a.span.start < b.span.start : a.span.end < b.span.end;
  });
  return out;
}

cst::ParseResult splice(const Edit &edit, CstElement old_element, CstElement replacement,
                        std::vector<ParseError> errors) {
  cst::ParseResult result;
  result.tree = cst::replace_element(edit.tree, old_element, replacement, edit.new_source);
#ifdef ORVEX_VERIFY_TREES
  cst::verify_or_throw(*result.tree);
#endif
  result.errors = std::move(errors);
  return result;
}

// Whether a token that spans lines, or comes to, puts what follows it on
// another line or column: the count of its line breaks, or its text after
// the last one, changes.
// The line breaks of `text`: "\n", "\r\n" and a lone "\r".
std::size_t line_breaks(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    count += text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
  }
  return count;
}

// A lone carriage return ends a line too.
bool moves_lines(std::string_view old_token, std::string_view new_token) {
  const std::size_t old_last = old_token.find_last_of("\r\n");
  const std::size_t new_last = new_token.find_last_of("\r\n");
  if (old_last == std::string_view::npos && new_last == std::string_view::npos) {
    return false;
  }
  return old_last == std::string_view::npos || new_last == std::string_view::npos ||
         line_breaks(old_token) != line_breaks(new_token) ||
         old_token.substr(old_last) != new_token.substr(new_last);
}

// Whether only blanks stand between `token` and the line break before it.
bool opens_line(CstToken token) {
  CstToken before = token.prev_token();
  while (before && kind_of(before) == CstKind::WHITESPACE) {
    before = before.prev_token();
  }
  return !before || kind_of(before) == CstKind::NEWLINE;
}

// The first token after the blanks of the line that holds `token`.
CstToken first_of_line(CstToken token) {
  CstToken first = token;
  for (CstToken before = token.prev_token(); before && kind_of(before) != CstKind::NEWLINE;
       before = before.prev_token()) {
    if (kind_of(before) != CstKind::WHITESPACE) {
      first = before;
    }
  }
  return first;
}

// --------------------------------------------------------- token region

// Whether a `#'` line stands among the trivia right after `last`. The lexer
// reads such a line as a comment or as roxygen by the tokens before it
// (the last one that is code, a `#'` comment line before it), which an
// edit up to `last` can change, while the tokens after it are kept as they
// were lexed.
bool roxygen_line_follows(CstToken last) {
  for (CstToken token = last.next_token(); token; token = token.next_token()) {
    const cst::RawKind raw = token.raw_kind();
    if (is_roxygen_raw(raw)) {
      return true;
    }
    if (!cst::is_trivia(cst::kind_from_raw(raw))) {
      return false;
    }
    if (kind_of(token) == CstKind::COMMENT) {
      const std::string_view text = token.text();
      const std::size_t hashes = text.find_first_not_of('#');
      if (hashes != std::string_view::npos && text[hashes] == '\'') {
        return true;
      }
    }
  }
  return false;
}

// `typed_on`: the insertion is at the end of `covering`, a name, which the
// relex below must show takes all of it ("a" typed on to "ab").
std::optional<cst::ParseResult> reparse_token(const Edit &edit, CstElement covering,
                                              bool typed_on = false) {
  if (!covering.is_token()) {
    return std::nullopt;
  }
  const CstToken token = covering.as_token();
  const CstKind kind = kind_of(token);
  if (kind != CstKind::IDENT && kind != CstKind::STRING && kind != CstKind::COMMENT &&
      kind != CstKind::WHITESPACE) {
    return std::nullopt;
  }
  const TextSpan span = token.span();
  // An insertion at a token's edge may as well extend its neighbour; only
  // a name typed on at its end is taken here.
  const bool inside = span.start < edit.start && edit.start < span.end;
  const bool at_name_end = typed_on && kind == CstKind::IDENT && edit.start == span.end;
  if (edit.start == edit.end && !inside && !at_name_end) {
    return std::nullopt;
  }
  // In a roxygen block the width of blanks and the text of lines decide
  // tags, indented code, list columns and fences.
  for (CstNode node = token.parent(); node; node = node.parent()) {
    if (kind_of(node) == CstKind::ROXYGEN_BLOCK) {
      return std::nullopt;
    }
  }
  for (const ParseError &error : edit.old_errors) {
    if (overlaps(error, span)) {
      return std::nullopt;
    }
  }
  const std::uint32_t new_end = edit.new_end(span);
  if (new_end <= span.start) {
    return std::nullopt;
  }
  const std::string_view new_token = edit.new_text.substr(span.start, new_end - span.start);
  // The blanks that open a line, and the line breaks and last line of a
  // string or quoted name that spans lines, are the lines and indentation
  // that decide where an argument list that lost a comma at a line break
  // ends and whether a header without its `)` takes its body from the next
  // line; those lists and headers raised errors, so a text without errors
  // has none of them.
  const bool indentation =
      (kind == CstKind::WHITESPACE && opens_line(token)) ||
      ((kind == CstKind::STRING || kind == CstKind::IDENT) && moves_lines(token.text(), new_token));
  if (indentation && !edit.old_errors.empty()) {
    return std::nullopt;
  }
  if (kind == CstKind::IDENT) {
    const NameClass before = classify_name(token.text());
    const NameClass after = classify_name(new_token);
    if (before.uncertain || after.uncertain || !(before == after)) {
      return std::nullopt;
    }
  }
  // Relex the token between its neighbours: the one before it, and enough
  // after it for the lexer's look-ahead.
  const CstToken previous = token.prev_token();
  if ((previous && is_roxygen_raw(previous.raw_kind())) || roxygen_line_follows(token)) {
    return std::nullopt;
  }
  const std::uint32_t window_start = previous ? previous.span().start : span.start;
  std::uint32_t window_end = span.end;
  for (CstToken next = token.next_token(); next && window_end < span.end + kLexLookahead;
       next = next.next_token()) {
    window_end = next.span().end;
  }
  const std::string_view window = edit.new_text.substr(
      window_start, static_cast<std::size_t>(window_end + edit.delta - window_start));
  const lexer::TokenList tokens = lexer::lex(window, edit.options.roxygen_markdown);
  const std::uint64_t at = span.start - window_start;
  auto found = std::find_if(tokens.begin(), tokens.end(),
                            [at](const LexToken &lexed) { return lexed.start >= at; });
  if (found == tokens.end() || found->start != at || found->end() != at + new_token.size() ||
      lexer::lexer_kind_to_syntax(found->kind) != kind) {
    return std::nullopt;
  }
  if (has_unclosed_raw_opener(tokens, window_start, edit.new_text) ||
      adds_raw_closer(edit.old_text, span, edit.new_text, new_end)) {
    return std::nullopt;
  }

  cst::TreeBuilder builder(SharedText(new_token), cst::Language::R);
  builder.token(token.raw_kind(), 0, static_cast<std::uint32_t>(new_token.size()));
  const cst::TreePtr replacement = builder.finish();
  std::vector<ParseError> token_errors;
  lexer::TokenList lexed_token;
  lexed_token.push_back(*found);
  escapes::push_nul_escape_errors(lexed_token, token_errors);
  for (ParseError &error : token_errors) {
    error.span.start -= found->start;
    error.span.end -= found->start;
  }
  return splice(edit, token, replacement->root(),
                merge_errors(edit, span, {}, std::move(token_errors)));
}

// ------------------------------------------------ block and statement

enum class RegionKind : std::uint8_t { Block, Statement };

// The text after the statement `region` that its parse may look at: up to
// and including the first token that is not trivia (an `else`, an operator,
// a body), and at least the lexer's look-ahead; the end of the text when
// there is no such token.
std::uint32_t follow_end(CstNode region) {
  const std::uint32_t end = region.span().end;
  std::uint32_t follow = end;
  bool seen_code = false;
  for (CstToken token = region.last_token().next_token(); token; token = token.next_token()) {
    follow = token.span().end;
    const cst::RawKind raw = token.raw_kind();
    seen_code = seen_code || !(cst::is_trivia(cst::kind_from_raw(raw)) || is_roxygen_raw(raw));
    if (seen_code && follow >= end + kLexLookahead) {
      break;
    }
  }
  return follow;
}

// Whether the region's last line, when it starts inside the region, goes on
// after it with a bracket or a keyword whose line's indentation the parse
// may read (a list that lost a comma at a line break, a header without its
// `)`): in `g({\n  a\n  }, f(1\n  z\n))` the blanks before the block's `}`
// decide where `f(1` ends. Such lists and headers raised errors, so only a
// text with errors is refused.
bool indents_line_after(const Edit &edit, CstNode region, std::uint32_t new_end) {
  if (edit.old_errors.empty()) {
    return false;
  }
  const TextSpan span = region.span();
  const std::string_view old_region = edit.old_text.substr(span.start, span.length());
  const std::string_view new_region = edit.new_text.substr(span.start, new_end - span.start);
  if (old_region.find('\n') == std::string_view::npos &&
      new_region.find('\n') == std::string_view::npos) {
    return false;
  }
  for (CstToken token = region.last_token().next_token();
       token && kind_of(token) != CstKind::NEWLINE; token = token.next_token()) {
    switch (kind_of(token)) {
    case CstKind::LPAREN:
    case CstKind::LBRACK:
    case CstKind::LBRACK2:
    case CstKind::IF_KW:
    case CstKind::FOR_KW:
    case CstKind::WHILE_KW:
      return true;
    default:
      break;
    }
  }
  return false;
}

std::optional<cst::ParseResult> reparse_region(const Edit &edit, CstNode region,
                                               RegionKind region_kind) {
  const bool statement = region_kind == RegionKind::Statement;
  const TextSpan span = region.span();
  const std::uint32_t new_end = edit.new_end(span);
  if (new_end <= span.start) {
    return std::nullopt;
  }
  const std::uint32_t new_length = new_end - span.start;
  // A block without its own `}` runs to the end of the input (or of the
  // parameter list it stands in), and the one error it raises there
  // silences those of the constructs around it that the end leaves open
  // too (`f[{ {}` reports the block, not the `[`): whether they are
  // reported depends on the region, so it is parsed with them.
  if (!statement) {
    const CstElement closer = region.last_child();
    if (!closer.is_token() || kind_of(closer) != CstKind::RBRACE) {
      return std::nullopt;
    }
  }
  // A statement that shares its first line with the one before it: its
  // first bytes may join that statement's last token, and the separator
  // error between them stands on its first token.
  if (statement && shares_line_before(region)) {
    return std::nullopt;
  }
  // A list left open before the region that lost its comma at the line
  // break before the region's first line ends there or goes on, as that
  // line decides (whether it goes on to close the list), and reports it at
  // the line's first token: a statement cut from the list before it, and a
  // block on such a line, are parsed with what is around them.
  const CstToken line_first = first_of_line(region.first_token());
  for (const ParseError &error : edit.old_errors) {
    if (error.span == line_first.span() && is_line_break_list_message(error.message)) {
      return std::nullopt;
    }
  }
  if (indents_line_after(edit, region, new_end)) {
    return std::nullopt;
  }
  const RegionSummary old_summary = summarize_old(region);
  if (old_summary.has_roxygen() || !old_summary.neutral() ||
      roxygen_line_follows(region.last_token())) {
    return std::nullopt;
  }

  // A block ends with `}`, after which its parse reads nothing; a statement
  // is lexed and parsed with the text that follows it.
  const std::uint32_t follow = statement ? follow_end(region) : span.end;
  // An argument list in the statement that the next line cut is reported
  // at that line's first token, after the statement: the old error would be
  // kept as if the text after the region had raised it.
  for (const ParseError &error : edit.old_errors) {
    if (error.span.start >= span.end && error.span.start < follow &&
        is_line_break_list_message(error.message)) {
      return std::nullopt;
    }
  }
  const std::uint32_t lexed_end =
      statement ? static_cast<std::uint32_t>(follow + edit.delta) : new_end;
  const std::string_view lexed = edit.new_text.substr(span.start, lexed_end - span.start);
  const lexer::TokenList tokens = lexer::lex(lexed, edit.options.roxygen_markdown);
  std::size_t n_region = tokens.size();
  if (statement) {
    auto boundary = std::find_if(tokens.begin(), tokens.end(),
                                 [new_length](const LexToken &t) { return t.start >= new_length; });
    if (boundary != tokens.end() && boundary->start != new_length) {
      return std::nullopt; // a token runs on past the statement
    }
    n_region = static_cast<std::size_t>(boundary - tokens.begin());
  }
  const lexer::TokenList region_lexed(tokens.begin(),
                                      tokens.begin() + static_cast<std::ptrdiff_t>(n_region));
  if (n_region == 0 || region_lexed.back().end() != new_length) {
    return std::nullopt;
  }
  // A statement list takes a `;` before a statement as a separator; an
  // expression parsed on its own would take it as an error.
  if (statement && region_lexed.kind(0) == LexKind::Semicolon) {
    return std::nullopt;
  }
  const RegionSummary new_summary = summarize_new(region_lexed);
  if (new_summary.has_roxygen() || !new_summary.neutral() ||
      !old_summary.same_pre_pass_trigger(new_summary) ||
      has_unclosed_raw_opener(region_lexed, span.start, edit.new_text) ||
      adds_raw_closer(edit.old_text, span, edit.new_text, new_end)) {
    return std::nullopt;
  }
  // The region leaves the pre-pass stack as it found it and never pops
  // below it, so its closing brackets are cut as in the whole file.
  const lexer::TokenList region_tokens = core::split_closing_brackets(region_lexed);
  lexer::TokenList parse_tokens = region_tokens;
  parse_tokens.append(tokens.begin() + static_cast<std::ptrdiff_t>(n_region), tokens.end());

  // An expression parsed on its own skips the blanks before it, which a
  // statement list would have taken as tokens of its own.
  if (region_tokens.kind(0) == LexKind::Whitespace) {
    return std::nullopt;
  }
  // The parser reads on past the region, so the builder is given the text
  // it reads; the tree is cut to the region when it is finished.
  cst::TreeBuilder builder(SharedText(lexed), cst::Language::R);
  builder.reserve(region_tokens.size() + region_tokens.size() / 8 + 16,
                  region_tokens.size() / 5 * 2 + 16);
  std::vector<ParseError> errors;
  expr::Parser parser(parse_tokens, builder, errors, edit.options.roxygen_markdown);
  const std::optional<expr::ParsedExpr> parsed = parser.parse_expr(0, 0, false, false);
  if (!parsed || parsed->start != 0 || parsed->next != region_tokens.size() ||
      parser.read_indent_before_start()) {
    return std::nullopt;
  }
  for (const ParseError &error : errors) {
    if (error.span.start >= error.span.end || error.span.end > new_length ||
        error.message == expr::kTooDeepMessage) {
      return std::nullopt;
    }
  }
  // The escape errors do not take part in the separator checks: a full
  // parse finds them before it parses.
  const bool new_failed = !errors.empty();
  std::vector<ParseError> escape_errors;
  escapes::push_nul_escape_errors(region_tokens, escape_errors);
  errors.insert(errors.begin(), escape_errors.begin(), escape_errors.end());
  const cst::TreePtr built =
      builder.finish_over(SharedText(edit.new_text.substr(span.start, new_length)));
  const CstNode built_root = built->root();
  const CstNode node = built_root.first_child_node();
  if (built_root.child_count() != 1 || !node) {
    return std::nullopt;
  }
  if (statement) {
    if (kind_of(node) != kind_of(region)) {
      return std::nullopt;
    }
  } else {
    const CstElement first = node.first_child();
    const CstElement last = node.last_child();
    if (kind_of(node) != CstKind::BLOCK_EXPR || !first.is_token() || !last.is_token() ||
        kind_of(first) != CstKind::LBRACE || kind_of(last) != CstKind::RBRACE) {
      return std::nullopt;
    }
  }
  const SubtreeFacts new_facts = subtree_facts(node);
  if (ancestor_count(region) + new_facts.depth + kNestingMargin >= expr::kMaxNestingDepth) {
    return std::nullopt;
  }
  if (!statement && (old_summary.has_namespace() != new_summary.has_namespace() ||
                     subtree_facts(region).has_call != new_facts.has_call)) {
    return std::nullopt;
  }

  // The old errors inside the region, less those the enclosing list or
  // call raised at a block's `{`: they stay as they are.
  std::vector<ParseError> kept_inside;
  bool old_failed = false;
  for (const ParseError &error : edit.old_errors) {
    if (!overlaps(error, span)) {
      continue;
    }
    const bool raised_outside =
        !statement && error.span.start == span.start && error.span.end == span.start + 1 &&
        (error.message == kSeparatorMessage || error.message == kCommaMessage ||
         error.message == kSubsetCommaMessage);
    if (raised_outside) {
      kept_inside.push_back(error);
    } else if (error.message != escapes::kNulMessage) {
      old_failed = true;
    }
  }
  if (old_failed != new_failed && flip_changes_separators(region)) {
    return std::nullopt;
  }
  return splice(edit, region, node, merge_errors(edit, span, kept_inside, std::move(errors)));
}

std::optional<cst::ParseResult> reparse_block(const Edit &edit, CstElement covering) {
  for (CstNode node = covering.is_token() ? covering.as_token().parent() : covering.as_node(); node;
       node = node.parent()) {
    if (kind_of(node) != CstKind::BLOCK_EXPR) {
      continue;
    }
    const TextSpan span = node.span();
    if (span.start < edit.start && edit.end < span.end && span.length() > 1) {
      return reparse_region(edit, node, RegionKind::Block);
    }
  }
  return std::nullopt;
}

std::optional<cst::ParseResult> reparse_statement(const Edit &edit, CstElement covering) {
  CstNode node = covering.is_token() ? covering.as_token().parent() : covering.as_node();
  if (!node) {
    return std::nullopt;
  }
  while (node.parent() && node.parent() != edit.root) {
    node = node.parent();
  }
  if (node.parent() != edit.root || kind_of(node) == CstKind::ROXYGEN_BLOCK) {
    return std::nullopt;
  }
  return reparse_region(edit, node, RegionKind::Statement);
}

// A roxygen block among the top-level statements, the edit strictly inside
// it. The lexer reads a `#'` line at the start of a line as roxygen where a
// statement may start, which at top level after a line break depends on
// nothing before the line; the block runs over the `#` lines that follow
// and ends at its last `#'` line, and its markdown mode is its own. So the
// block's text, lexed and parsed as a file of its own, gives the tokens and
// node of a full parse when that file is the one block and nothing else:
// the line after the block is as it was (the edit stops before the block's
// last byte), and no `#'` line after it joined the old block, so none joins
// the new one. The statements around the block read it as trivia, whatever
// its lines hold. A text with errors is parsed in full.
std::optional<cst::ParseResult> reparse_roxygen_block(const Edit &edit, CstElement covering) {
  if (!edit.old_errors.empty()) {
    return std::nullopt;
  }
  CstNode node = covering.is_token() ? covering.as_token().parent() : covering.as_node();
  while (node && node.parent() && node.parent() != edit.root) {
    node = node.parent();
  }
  if (!node || node.parent() != edit.root || kind_of(node) != CstKind::ROXYGEN_BLOCK) {
    return std::nullopt;
  }
  const TextSpan span = node.span();
  if (!(span.start < edit.start && edit.end < span.end)) {
    return std::nullopt;
  }
  const CstToken before = node.first_token().prev_token();
  if (before && kind_of(before) != CstKind::NEWLINE) {
    return std::nullopt;
  }
  const std::uint32_t new_end = edit.new_end(span);
  const std::string_view region = edit.new_text.substr(span.start, new_end - span.start);
  const lexer::TokenList tokens = lexer::lex(region, edit.options.roxygen_markdown);
  const RegionSummary old_summary = summarize_old(node);
  const RegionSummary new_summary = summarize_new(tokens);
  if (!old_summary.neutral() || !new_summary.neutral() ||
      !old_summary.same_pre_pass_trigger(new_summary) ||
      has_unclosed_raw_opener(tokens, span.start, edit.new_text) ||
      adds_raw_closer(edit.old_text, span, edit.new_text, new_end)) {
    return std::nullopt;
  }
  cst::ParseResult parsed = core::parse(region, edit.options);
  const CstNode parsed_root = parsed.root();
  const CstNode block = parsed_root.first_child_node();
  if (!parsed.errors.empty() || parsed_root.child_count() != 1 || !block ||
      kind_of(block) != CstKind::ROXYGEN_BLOCK || block.span() != parsed_root.span()) {
    return std::nullopt;
  }
  return splice(edit, node, block, merge_errors(edit, span, {}, {}));
}

} // namespace

std::optional<cst::CstNode> NodePtr::resolve(cst::CstNode root) const {
  if (!root || root.parent()) {
    return std::nullopt;
  }
  const std::uint64_t end = std::uint64_t{start} + len;
  const TextSpan root_span = root.span();
  if (start < root_span.start || end > root_span.end) {
    return std::nullopt;
  }
  const TextSpan range{start, static_cast<std::uint32_t>(end)};
  const CstElement covering = root.covering_element(range);
  CstNode node = covering.is_token() ? covering.as_token().parent() : covering.as_node();
  const CstKind wanted = cst::kind_from_raw(cst::to_raw(kind));
  for (; node; node = node.parent()) {
    if (node.span() == range && kind_of(node) == wanted) {
      return node;
    }
  }
  return std::nullopt;
}

std::optional<cst::ParseResult> reparse(cst::CstNode old_root, std::string_view old_text,
                                        std::span<const cst::ParseError> old_errors,
                                        std::span<const TextChange> changes,
                                        std::string_view new_text,
                                        const core::ParseOptions &options) {
  if (changes.empty()) {
    return std::nullopt;
  }
  std::optional<cst::ParseResult> current;
  std::string current_text;
  for (std::size_t i = 0; i + 1 < changes.size(); ++i) {
    const CstNode root = current ? current->root() : old_root;
    const std::string_view text = current ? std::string_view(current_text) : old_text;
    const std::span<const ParseError> errors =
        current ? std::span<const ParseError>(current->errors) : old_errors;
    std::optional<cst::ParseResult> next = reparse_change(root, text, errors, changes[i], options);
    if (!next) {
      return std::nullopt;
    }
    current_text = apply_change(changes[i], text);
    current = std::move(next);
  }
  const CstNode root = current ? current->root() : old_root;
  const std::string_view text = current ? std::string_view(current_text) : old_text;
  const std::span<const ParseError> errors =
      current ? std::span<const ParseError>(current->errors) : old_errors;
  if (!change_maps_texts(changes.back(), text, new_text)) {
    return std::nullopt;
  }
  return reparse_change(root, text, errors, changes.back(), options);
}

std::optional<cst::ParseResult> reparse_change(cst::CstNode old_root, std::string_view old_text,
                                               std::span<const cst::ParseError> old_errors,
                                               const TextChange &change,
                                               const core::ParseOptions &options) {
  if (!is_valid_change(change, old_text) || !old_root || old_root.parent() ||
      old_root.tree()->language() != cst::Language::R || old_root.tree()->text() != old_text) {
    return std::nullopt;
  }
  const std::uint64_t new_size = old_text.size() + change.text.size() - (change.end - change.start);
  if (!core::fits_in_tree(new_size)) {
    return std::nullopt;
  }
  // The nesting limit's message silences every later one, and an empty
  // error at the end of the text belongs to no region that can be told.
  for (const ParseError &error : old_errors) {
    if (error.span.start >= error.span.end || error.message == expr::kTooDeepMessage) {
      return std::nullopt;
    }
  }
  const SharedText new_text = SharedText::adopt(apply_change(change, old_text));
  const Edit edit{*old_root.tree(),
                  old_root,
                  old_text,
                  new_text.view(),
                  new_text,
                  static_cast<std::uint32_t>(change.start),
                  static_cast<std::uint32_t>(change.end),
                  static_cast<std::int64_t>(change.text.size()) -
                      static_cast<std::int64_t>(change.end - change.start),
                  old_errors,
                  options};
  const CstElement covering = old_root.covering_element(
      {static_cast<std::uint32_t>(change.start), static_cast<std::uint32_t>(change.end)});
  if (!covering) {
    return std::nullopt;
  }
  // A quote left open at the end runs to the end of the text, and its
  // error is the file's, not a region's: such texts are parsed whole.
  const auto ends_open = [](CstNode root) {
    const cst::CstToken last = root.last_token();
    return last && escapes::is_unclosed_quote(last.text());
  };
  if (ends_open(old_root)) {
    return std::nullopt;
  }
  std::optional<cst::ParseResult> result = reparse_token(edit, covering);
  if (!result && edit.start == edit.end && edit.start > 0) {
    // The commonest keystroke of all, a name typed on, lies at the edge of
    // the name: the element covering it is the token after the name.
    const CstElement before = old_root.covering_element({edit.start - 1, edit.start});
    if (before.is_token() && before.span().end == edit.start) {
      result = reparse_token(edit, before, true);
    }
  }
  if (!result) {
    result = reparse_roxygen_block(edit, covering);
  }
  if (!result) {
    result = reparse_block(edit, covering);
  }
  if (!result) {
    result = reparse_statement(edit, covering);
  }
  if (result && ends_open(result->root())) {
    return std::nullopt;
  }
  return result;
}

TextChange single_change(std::string_view old_text, std::string_view new_text) {
  const std::size_t shorter = std::min(old_text.size(), new_text.size());
  // Whole blocks first, compared by `memcmp`, then byte by byte within the
  // block that differs: an edit of a long text leaves long equal ends.
  constexpr std::size_t kBlock = 64;
  std::size_t prefix = 0;
  while (prefix + kBlock <= shorter &&
         std::memcmp(old_text.data() + prefix, new_text.data() + prefix, kBlock) == 0) {
    prefix += kBlock;
  }
  while (prefix < shorter && old_text[prefix] == new_text[prefix]) {
    ++prefix;
  }
  while (prefix > 0 && !is_char_boundary(old_text, prefix)) {
    --prefix;
  }
  std::size_t suffix = 0;
  const std::size_t suffix_limit = shorter - prefix;
  while (suffix + kBlock <= suffix_limit &&
         std::memcmp(old_text.data() + old_text.size() - suffix - kBlock,
                     new_text.data() + new_text.size() - suffix - kBlock, kBlock) == 0) {
    suffix += kBlock;
  }
  while (suffix < suffix_limit &&
         old_text[old_text.size() - 1 - suffix] == new_text[new_text.size() - 1 - suffix]) {
    ++suffix;
  }
  while (suffix > 0 && !(is_char_boundary(old_text, old_text.size() - suffix) &&
                         is_char_boundary(new_text, new_text.size() - suffix))) {
    --suffix;
  }
  return {prefix, old_text.size() - suffix,
          std::string(new_text.substr(prefix, new_text.size() - suffix - prefix))};
}

std::string apply_change(const TextChange &change, std::string_view text) {
  std::string out;
  out.reserve(text.size() - (change.end - change.start) + change.text.size());
  out.append(text.substr(0, change.start));
  out.append(change.text);
  out.append(text.substr(change.end));
  return out;
}

bool change_maps_texts(const TextChange &change, std::string_view old_text,
                       std::string_view new_text) {
  if (!is_valid_change(change, old_text) ||
      new_text.size() != old_text.size() + change.text.size() + change.start - change.end) {
    return false;
  }
  return old_text.substr(0, change.start) == new_text.substr(0, change.start) &&
         new_text.substr(change.start, change.text.size()) == change.text &&
         new_text.substr(change.start + change.text.size()) == old_text.substr(change.end);
}

bool changes_reproduce_text(std::string_view old_text, std::span<const TextChange> changes,
                            std::string_view new_text) {
  if (changes.empty()) {
    return old_text == new_text;
  }
  std::string current(old_text);
  for (std::size_t i = 0; i + 1 < changes.size(); ++i) {
    if (!is_valid_change(changes[i], current)) {
      return false;
    }
    current = apply_change(changes[i], current);
  }
  return change_maps_texts(changes.back(), current, new_text);
}

} // namespace orvex::parser::reparse
