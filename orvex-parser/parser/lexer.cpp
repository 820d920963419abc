// The R lexer: one forward pass over the bytes; every rule consumes at least
// one whole character, so the tokens tile the input.
#include "orvex-parser/parser/lexer.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "orvex-base/error.hpp"
#include "orvex-base/utf8.hpp"
#include "orvex-parser/parser/unicode_classes.hpp"

namespace orvex::parser::lexer {

namespace {

using cst::CstKind;

bool is_ascii_letter(unsigned char c) noexcept { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_digit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }
bool is_hex_digit(unsigned char c) noexcept {
  return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

// The tag names whose first word is an argument: `@param x`, `@inheritParams f`.
bool takes_tag_argument(std::string_view name) noexcept {
  static constexpr std::array<std::string_view, 9> kNames = {
      "param",    "field",       "slot",          "prop",          "method",
      "template", "templateVar", "inheritParams", "inheritSection"};
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

// ASCII bytes that continue a name: letters, digits, `.` and `_`.
constexpr std::array<bool, 256> make_ident_ascii() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 128; ++c) {
    table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_';
  }
  return table;
}
constexpr std::array<bool, 256> kIdentAscii = make_ident_ascii();

// ASCII bytes that start a name: letters and `_`.
constexpr std::array<bool, 256> make_plain_name_start() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 128; ++c) {
    table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  }
  return table;
}
constexpr std::array<bool, 256> kPlainNameStart = make_plain_name_start();

class Lexer {
public:
  Lexer(std::string_view text, TokenList &out) : text_(text), out_(out) {}

  void run() {
    // R source has about one token per 3.5 bytes; reserving one per 3 keeps
    // the list from being copied while it grows in nearly every file.
    out_.reserve(text_.size() / 3 + 16);
    std::size_t p = 0;
    const std::size_t n = text_.size();
    while (p < n) {
      // Names and single spaces are most tokens; testing for them first
      // spares most tokens the jump through the full switch.
      const auto c = static_cast<unsigned char>(text_[p]);
      if (kPlainNameStart[c] &&
          !((c == 'r' || c == 'R') && p + 1 < n && (text_[p + 1] == '"' || text_[p + 1] == '\''))) {
        p = lex_identifier(p, p + 1);
      } else if (c == ' ' && (p + 1 >= n || (text_[p + 1] != ' ' && text_[p + 1] != '\t' &&
                                             text_[p + 1] != '\f'))) {
        p = emit(LexKind::Whitespace, p, p + 1);
      } else {
        p = lex_one(p);
      }
    }
  }

private:
  unsigned char at(std::size_t p) const noexcept {
    return p < text_.size() ? static_cast<unsigned char>(text_[p]) : 0;
  }
  bool has(std::size_t p) const noexcept { return p < text_.size(); }

  [[gnu::always_inline]] void push(LexKind kind, std::size_t start, std::size_t end) {
    out_.push_back(LexToken::over(text_, start, end, kind));
  }

  // Pushes the token and returns its end, so that rules read `return emit(...)`.
  [[gnu::always_inline]] std::size_t emit(LexKind kind, std::size_t start, std::size_t end) {
    push(kind, start, end);
    return end;
  }

  /// The character at `p` (none for invalid UTF-8).
  std::optional<utf8::Decoded> decode_at(std::size_t p) const noexcept {
    return utf8::decode(text_.substr(p, 4));
  }

  std::size_t lex_one(std::size_t p) {
    const unsigned char c = at(p);
    switch (c) {
    case ' ':
    case '\t':
    case '\f': {
      std::size_t q = p + 1;
      while (q < text_.size() && (text_[q] == ' ' || text_[q] == '\t' || text_[q] == '\f')) {
        ++q;
      }
      return emit(LexKind::Whitespace, p, q);
    }
    case '\n':
      return emit(LexKind::Newline, p, p + 1);
    case '\r':
      return emit(LexKind::Newline, p, at(p + 1) == '\n' ? p + 2 : p + 1);
    case '!':
      return at(p + 1) == '=' ? emit(LexKind::NotEqual, p, p + 2) : emit(LexKind::Bang, p, p + 1);
    case '&':
      return at(p + 1) == '&' ? emit(LexKind::And2, p, p + 2) : emit(LexKind::And, p, p + 1);
    case '*':
      return at(p + 1) == '*' ? emit(LexKind::Caret, p, p + 2) : emit(LexKind::Star, p, p + 1);
    case '-':
      if (at(p + 1) == '>') {
        return at(p + 2) == '>' ? emit(LexKind::SuperAssignRight, p, p + 3)
                                : emit(LexKind::AssignRight, p, p + 2);
      }
      return emit(LexKind::Minus, p, p + 1);
    case ':':
      if (at(p + 1) == ':') {
        return at(p + 2) == ':' ? emit(LexKind::Colon3, p, p + 3) : emit(LexKind::Colon2, p, p + 2);
      }
      return at(p + 1) == '=' ? emit(LexKind::Walrus, p, p + 2) : emit(LexKind::Colon, p, p + 1);
    case '<':
      if (at(p + 1) == '<' && at(p + 2) == '-') {
        return emit(LexKind::SuperAssign, p, p + 3);
      }
      if (at(p + 1) == '-') {
        return emit(LexKind::AssignLeft, p, p + 2);
      }
      return at(p + 1) == '=' ? emit(LexKind::LessThanOrEqual, p, p + 2)
                              : emit(LexKind::LessThan, p, p + 1);
    case '=':
      return at(p + 1) == '=' ? emit(LexKind::Equal2, p, p + 2) : emit(LexKind::AssignEq, p, p + 1);
    case '>':
      return at(p + 1) == '=' ? emit(LexKind::GreaterThanOrEqual, p, p + 2)
                              : emit(LexKind::GreaterThan, p, p + 1);
    case '[':
      return at(p + 1) == '[' ? emit(LexKind::LBrack2, p, p + 2) : emit(LexKind::LBrack, p, p + 1);
    case ']':
      return at(p + 1) == ']' ? emit(LexKind::RBrack2, p, p + 2) : emit(LexKind::RBrack, p, p + 1);
    case '|':
      if (at(p + 1) == '|') {
        return emit(LexKind::Or2, p, p + 2);
      }
      return at(p + 1) == '>' ? emit(LexKind::Pipe, p, p + 2) : emit(LexKind::Or, p, p + 1);
    case '(':
      return emit(LexKind::LParen, p, p + 1);
    case ')':
      return emit(LexKind::RParen, p, p + 1);
    case '{':
      return emit(LexKind::LBrace, p, p + 1);
    case '}':
      return emit(LexKind::RBrace, p, p + 1);
    case '+':
      return emit(LexKind::Plus, p, p + 1);
    case '/':
      return emit(LexKind::Slash, p, p + 1);
    case '^':
      return emit(LexKind::Caret, p, p + 1);
    case '~':
      return emit(LexKind::Tilde, p, p + 1);
    case '?':
      return emit(LexKind::Question, p, p + 1);
    case '@':
      return emit(LexKind::At, p, p + 1);
    case '$':
      return emit(LexKind::Dollar, p, p + 1);
    case ';':
      return emit(LexKind::Semicolon, p, p + 1);
    case ',':
      return emit(LexKind::Comma, p, p + 1);
    case '\\':
      return emit(LexKind::Backslash, p, p + 1);
    case '"':
    case '\'':
      return emit(LexKind::String, p, scan_quoted(p));
    case '`':
      return emit(LexKind::Ident, p, scan_quoted(p));
    case '#':
      return lex_comment(p);
    case '%':
      return lex_user_op(p);
    case '.':
      return lex_dot(p);
    default:
      break;
    }
    if (is_digit(c)) {
      return lex_number(p);
    }
    if ((c == 'r' || c == 'R') && (at(p + 1) == '"' || at(p + 1) == '\'')) {
      if (std::size_t end = scan_raw_string(p); end != 0) {
        return emit(LexKind::String, p, end);
      }
      return emit(LexKind::Ident, p, p + 1);
    }
    if (is_ascii_letter(c) || c == '_') {
      return lex_identifier(p, p + 1);
    }
    if (c >= 0x80) {
      auto decoded = decode_at(p);
      if (decoded && unicode::is_alphabetic(decoded->scalar)) {
        return lex_identifier(p, p + decoded->length);
      }
      return emit(LexKind::Error, p, p + (decoded ? decoded->length : 1));
    }
    // Control characters other than tab, line feed, form feed and carriage
    // return, including the vertical tab.
    return emit(LexKind::Error, p, p + 1);
  }

  std::size_t lex_identifier(std::size_t start, std::size_t after_first) {
    std::size_t end = after_first;
    const std::size_t n = text_.size();
    while (end < n && kIdentAscii[static_cast<unsigned char>(text_[end])]) {
      ++end;
    }
    if (end < n && static_cast<unsigned char>(text_[end]) >= 0x80) {
      end = scan_ident_rest(text_, end);
    }
    const std::string_view word = text_.substr(start, end - start);
    LexKind kind = LexKind::Ident;
    switch (word.size()) {
    case 2:
      kind = word == "if" ? LexKind::If : word == "in" ? LexKind::In : kind;
      break;
    case 3:
      kind = word == "for" ? LexKind::For : kind;
      break;
    case 4:
      kind = word == "else" ? LexKind::Else : kind;
      break;
    case 5:
      kind = word == "while" ? LexKind::While : kind;
      break;
    case 6:
      kind = word == "repeat" ? LexKind::Repeat : kind;
      break;
    case 8:
      kind = word == "function" ? LexKind::Function : kind;
      break;
    default:
      break;
    }
    return emit(kind, start, end);
  }

  // A quoted string or backquoted name from its opening character at `p`:
  // the end just after the closing character, or the end of the text. A
  // backslash escapes the byte after it; line breaks are ordinary content.
  std::size_t scan_quoted(std::size_t p) const noexcept {
    const char quote = text_[p];
    std::size_t q = p + 1;
    const std::size_t n = text_.size();
    while (q < n) {
      const char c = text_[q];
      if (c == '\\') {
        q += 2;
        continue;
      }
      ++q;
      if (c == quote) {
        return q;
      }
    }
    return n;
  }

  // A raw string `r"-(...)-"` at `p`: its end, or 0 when the opening has the
  // wrong shape or no closing delimiter exists.
  std::size_t scan_raw_string(std::size_t p) {
    const char quote = text_[p + 1];
    std::size_t q = p + 2;
    while (has(q) && text_[q] == '-') {
      ++q;
    }
    const std::size_t dashes = q - (p + 2);
    const char open = has(q) ? text_[q] : '\0';
    if ((open != '(' && open != '{' && open != '[') || q + 1 >= text_.size()) {
      return 0;
    }
    const char close = open == '(' ? ')' : open == '{' ? '}' : ']';
    const std::size_t closer = find_raw_closer(close, quote, dashes, q + 1);
    return closer == 0 ? 0 : closer + dashes + 2;
  }

  // The first position at or after `from` holding `close`, exactly `dashes`
  // dashes and `quote`; 0 when there is none. A forward search finds the
  // closer of a real raw string at once; once the searches of one call have
  // passed as many bytes as the text has (a file full of unterminated raw
  // strings), every closing delimiter of the text is indexed and looked up
  // instead, so the total stays linear.
  std::size_t find_raw_closer(char close, char quote, std::size_t dashes, std::size_t from) {
    const std::size_t n = text_.size();
    if (!closers_indexed_) {
      std::size_t i = from;
      while (i < n && raw_search_budget_ > 0) {
        const void *found = std::memchr(text_.data() + i, close, n - i);
        if (found == nullptr) {
          return 0; // no closing bracket of this kind anywhere after
        }
        const std::size_t at =
            static_cast<std::size_t>(static_cast<const char *>(found) - text_.data());
        raw_search_budget_ -= std::min(raw_search_budget_, at + 1 - i);
        std::size_t q = at + 1;
        while (q < n && q - at - 1 < dashes && text_[q] == '-') {
          ++q;
        }
        if (q - at - 1 == dashes && q < n && text_[q] == quote) {
          return at;
        }
        i = at + 1;
      }
      if (i >= n) {
        return 0;
      }
      index_raw_closers();
    }
    auto found = raw_closers_.find(closer_key(close, quote, dashes));
    if (found == raw_closers_.end()) {
      return 0;
    }
    const std::vector<std::size_t> &positions = found->second;
    auto it = std::lower_bound(positions.begin(), positions.end(), from);
    return it == positions.end() ? 0 : *it;
  }

  static std::uint64_t closer_key(char close, char quote, std::size_t dashes) noexcept {
    return (static_cast<std::uint64_t>(dashes) << 16) |
           (static_cast<std::uint64_t>(static_cast<unsigned char>(close)) << 8) |
           static_cast<unsigned char>(quote);
  }

  void index_raw_closers() {
    closers_indexed_ = true;
    const std::size_t n = text_.size();
    for (std::size_t i = 0; i < n; ++i) {
      const char c = text_[i];
      if (c != ')' && c != '}' && c != ']') {
        continue;
      }
      std::size_t q = i + 1;
      while (q < n && text_[q] == '-') {
        ++q;
      }
      if (q < n && (text_[q] == '"' || text_[q] == '\'')) {
        raw_closers_[closer_key(c, text_[q], q - i - 1)].push_back(i);
      }
    }
  }

  std::size_t lex_user_op(std::size_t p) {
    std::size_t q = p + 1;
    const std::size_t n = text_.size();
    while (q < n && text_[q] != '%' && text_[q] != '\n' && text_[q] != '\r') {
      ++q;
    }
    if (q < n && text_[q] == '%') {
      return emit(LexKind::UserOp, p, q + 1);
    }
    return emit(LexKind::Error, p, q);
  }

  // Digits, an optional exponent (`e` with at least one digit after the
  // optional sign) and a suffix.
  std::size_t lex_number(std::size_t p) {
    std::size_t q = p;
    if (text_[p] == '0' && (at(p + 1) == 'x' || at(p + 1) == 'X')) {
      q = p + 2;
      while (is_hex_digit(at(q))) {
        ++q;
      }
      if (at(q) == '.') {
        ++q;
        while (is_hex_digit(at(q))) {
          ++q;
        }
      }
      if (at(q) == 'p' || at(q) == 'P') {
        ++q;
        if (at(q) == '+' || at(q) == '-') {
          ++q;
        }
        while (is_digit(at(q))) {
          ++q;
        }
      }
      return finish_number(p, q, LexKind::Float, true);
    }
    while (is_digit(at(q))) {
      ++q;
    }
    bool decimal = false;
    if (at(q) == '.') {
      decimal = true;
      ++q;
      while (is_digit(at(q))) {
        ++q;
      }
    }
    if (std::size_t e = scan_exponent(q); e != q) {
      decimal = true;
      q = e;
    }
    return finish_number(p, q, decimal ? LexKind::Float : LexKind::Int, true);
  }

  // The end of an exponent starting at `q`, or `q` when none starts there.
  std::size_t scan_exponent(std::size_t q) const noexcept {
    if (at(q) != 'e' && at(q) != 'E') {
      return q;
    }
    std::size_t d = q + 1;
    if (at(d) == '+' || at(d) == '-') {
      ++d;
    }
    if (!is_digit(at(d))) {
      return q;
    }
    while (is_digit(at(d))) {
      ++d;
    }
    return d;
  }

  std::size_t finish_number(std::size_t p, std::size_t q, LexKind plain, bool allow_long) {
    if (allow_long && (at(q) == 'L' || at(q) == 'l')) {
      return emit(LexKind::Int, p, q + 1);
    }
    if (at(q) == 'i') {
      return emit(LexKind::Complex, p, q + 1);
    }
    return emit(plain, p, q);
  }

  std::size_t lex_dot(std::size_t p) {
    const unsigned char next = at(p + 1);
    if (is_digit(next)) {
      // `.5`: a number without integer part; no `L` suffix here.
      std::size_t q = p + 1;
      while (is_digit(at(q))) {
        ++q;
      }
      q = scan_exponent(q);
      return finish_number(p, q, LexKind::Float, false);
    }
    if (next == '.' && is_digit(at(p + 2))) {
      std::size_t q = p + 2;
      while (is_digit(at(q))) {
        ++q;
      }
      return emit(LexKind::Ident, p, scan_ident_rest(text_, q));
    }
    if (is_ascii_letter(next) || next == '_') {
      return emit(LexKind::Ident, p, scan_ident_rest(text_, p + 2));
    }
    if (next >= 0x80) {
      auto decoded = decode_at(p + 1);
      if (decoded && unicode::is_alphabetic(decoded->scalar)) {
        return emit(LexKind::Ident, p, scan_ident_rest(text_, p + 1 + decoded->length));
      }
    }
    // `...`, `..x`, `..` and a lone `.` all continue over name characters.
    return emit(LexKind::Ident, p, scan_ident_rest(text_, p + 1));
  }

  std::size_t lex_comment(std::size_t p) {
    const std::size_t n = text_.size();
    const char *newline = static_cast<const char *>(std::memchr(text_.data() + p, '\n', n - p));
    const std::size_t line_end = newline ? static_cast<std::size_t>(newline - text_.data()) : n;
    std::size_t hashes = p;
    while (hashes < line_end && text_[hashes] == '#') {
      ++hashes;
    }
    if (hashes < line_end && text_[hashes] == '\'') {
      return lex_roxygen_line(p, hashes + 1, line_end);
    }
    return emit(LexKind::Comment, p, line_end);
  }

  // Spaces and tabs from `p` as one `Whitespace` token; returns the end.
  std::size_t push_blanks(std::size_t p, std::size_t end) {
    std::size_t q = p;
    while (q < end && (text_[q] == ' ' || text_[q] == '\t')) {
      ++q;
    }
    if (q > p) {
      push(LexKind::Whitespace, p, q);
    }
    return q;
  }

  // A `#'` line: the marker, the head of a tag, and the rest of the line as
  // one text token. The carriage return of a CRLF line end stays out of the
  // line so that it joins the line feed in one `Newline`.
  std::size_t lex_roxygen_line(std::size_t p, std::size_t marker_end, std::size_t line_end) {
    std::size_t e = line_end;
    if (e > marker_end && text_[e - 1] == '\r' && e < text_.size()) {
      --e;
    }
    push(LexKind::RoxygenMarker, p, marker_end);
    std::size_t q = push_blanks(marker_end, e);
    const bool tagged = q - marker_end <= 1 && q + 1 < e && text_[q] == '@' &&
                        is_ascii_letter(static_cast<unsigned char>(text_[q + 1]));
    if (tagged) {
      push(LexKind::RoxygenAt, q, q + 1);
      std::size_t name_end = q + 2;
      while (name_end < e && (is_ascii_letter(static_cast<unsigned char>(text_[name_end])) ||
                              is_digit(static_cast<unsigned char>(text_[name_end])))) {
        ++name_end;
      }
      const std::string_view name = text_.substr(q + 1, name_end - q - 1);
      push(LexKind::RoxygenTagName, q + 1, name_end);
      q = push_blanks(name_end, e);
      if (q < e && takes_tag_argument(name)) {
        std::size_t arg_end = q;
        const std::size_t closing =
            text_[q] == '`' ? text_.substr(0, e).find('`', q + 1) : std::string_view::npos;
        if (closing != std::string_view::npos) {
          arg_end = closing + 1;
        } else {
          while (arg_end < e && text_[arg_end] != ' ' && text_[arg_end] != '\t') {
            ++arg_end;
          }
        }
        push(LexKind::RoxygenTagArg, q, arg_end);
        q = push_blanks(arg_end, e);
      }
    }
    if (q < e) {
      push(LexKind::RoxygenText, q, e);
    }
    return e;
  }

  std::string_view text_;
  TokenList &out_;
  bool closers_indexed_ = false;
  std::size_t raw_search_budget_ = text_.size() + 64;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> raw_closers_;
};

} // namespace

TokenList lex(std::string_view text, bool roxygen_markdown) {
  check_invariant(text.size() < (std::uint64_t{1} << 32), "lexer: a text of 4 GiB or more");
  // Markdown changes only how the text of `#'` lines is split, which the
  // roxygen line lexer decides; R code lexes the same either way.
  static_cast<void>(roxygen_markdown);
  TokenList tokens;
  Lexer(text, tokens).run();
  return tokens;
}

std::string_view lex_kind_name(LexKind kind) noexcept {
  switch (kind) {
#define LEX_KIND(name, number, cst)                                                                \
  case LexKind::name:                                                                              \
    return #name;
#include "orvex-parser/parser/lex_kinds.def"
  }
  return "Error";
}

std::size_t scan_ident_rest(std::string_view text, std::size_t position) noexcept {
  std::size_t q = position;
  const std::size_t n = text.size();
  while (q < n) {
    const auto c = static_cast<unsigned char>(text[q]);
    if (c < 0x80) {
      if (is_ascii_letter(c) || is_digit(c) || c == '.' || c == '_') {
        ++q;
        continue;
      }
      break;
    }
    auto decoded = utf8::decode(text.substr(q, 4));
    if (!decoded ||
        !(unicode::is_alphabetic(decoded->scalar) || unicode::is_numeric(decoded->scalar))) {
      break;
    }
    q += decoded->length;
  }
  return q;
}

void push_token_events(cst::EventList &events, std::uint64_t from, std::uint64_t to) {
  for (std::uint64_t i = from; i < to; ++i) {
    events.push_back(cst::TreeEvent::token(i));
  }
}

} // namespace orvex::parser::lexer
