// The R lexer: one forward pass over the bytes; every rule consumes at least
// one whole character, so the tokens tile the input.
#include "orvex-parser/parser/lexer.hpp"
#include "orvex-base/ascii.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <optional>
#include <unordered_map>

#include "orvex-base/discard_pages.hpp"
#include "orvex-base/error.hpp"
#include "orvex-base/utf8.hpp"
#include "orvex-parser/parser/roxygen/lex.hpp"
#include "orvex-parser/parser/roxygen/tables.hpp"
#include "orvex-parser/parser/unicode_classes.hpp"

namespace orvex::parser::lexer {

namespace {

using cst::CstKind;

bool is_ascii_letter(unsigned char c) noexcept { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
using ascii::is_digit;
bool is_hex_digit(unsigned char c) noexcept {
  return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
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

// What the first byte of a token tells the main loop: most tokens are told
// apart by it alone, in one table lookup and one jump.
enum class Lead : std::uint8_t {
  Other,    // everything else: `lex_one` decides
  Name,     // an ASCII letter other than `r` and `R`, or `_`
  MaybeRaw, // `r` or `R`: a name, or the start of a raw string
  Blank,    // space, tab, form feed
  Newline,  // line feed
  Single,   // a token of this one byte whatever follows (`kSingleKinds`)
  LParen,
  RParen,
  Less,   // `<`: an assignment or a comparison
  Equals, // `=`
  Quote,  // `"` or `'`: a string
  LBrace,
  RBrace,
};

// The one-byte tokens no following byte extends, and their kinds.
constexpr std::array<std::pair<char, LexKind>, 10> kSingles = {{{',', LexKind::Comma},
                                                                {'+', LexKind::Plus},
                                                                {'/', LexKind::Slash},
                                                                {'^', LexKind::Caret},
                                                                {'~', LexKind::Tilde},
                                                                {'?', LexKind::Question},
                                                                {'@', LexKind::At},
                                                                {'$', LexKind::Dollar},
                                                                {';', LexKind::Semicolon},
                                                                {'\\', LexKind::Backslash}}};

constexpr std::array<Lead, 256> make_leads() {
  std::array<Lead, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = kPlainNameStart[c] ? Lead::Name : Lead::Other;
  }
  table['r'] = table['R'] = Lead::MaybeRaw;
  table[' '] = table['\t'] = table['\f'] = Lead::Blank;
  table['\n'] = Lead::Newline;
  table['('] = Lead::LParen;
  table[')'] = Lead::RParen;
  table['<'] = Lead::Less;
  table['='] = Lead::Equals;
  table['"'] = table['\''] = Lead::Quote;
  table['{'] = Lead::LBrace;
  table['}'] = Lead::RBrace;
  for (const auto &[c, kind] : kSingles) {
    table[static_cast<unsigned char>(c)] = Lead::Single;
  }
  return table;
}
constexpr std::array<Lead, 256> kLeads = make_leads();

constexpr std::array<LexKind, 256> make_single_kinds() {
  std::array<LexKind, 256> table{};
  table.fill(LexKind::Error);
  for (const auto &[c, kind] : kSingles) {
    table[static_cast<unsigned char>(c)] = kind;
  }
  return table;
}
constexpr std::array<LexKind, 256> kSingleKinds = make_single_kinds();

// The reserved words by length, each as the word its bytes make in memory
// (the bytes past its length zero), with the mask that keeps a word's first
// `length` bytes. An unused entry is 0, which no name matches: a name's
// first byte is never NUL.
struct KeywordWords {
  std::uint64_t mask = 0;
  std::array<std::uint64_t, 2> words{};
  std::array<LexKind, 2> kinds{LexKind::Ident, LexKind::Ident};
};

constexpr std::array<KeywordWords, 9> make_keyword_words() {
  std::array<KeywordWords, 9> table{};
  for (std::size_t length = 0; length < table.size(); ++length) {
    std::array<unsigned char, 8> bytes{};
    for (std::size_t i = 0; i < length; ++i) {
      bytes[i] = 0xFF;
    }
    table[length].mask = std::bit_cast<std::uint64_t>(bytes);
  }
  constexpr std::array<std::pair<std::string_view, LexKind>, 7> kKeywords = {{
      {"if", LexKind::If},
      {"in", LexKind::In},
      {"for", LexKind::For},
      {"else", LexKind::Else},
      {"while", LexKind::While},
      {"repeat", LexKind::Repeat},
      {"function", LexKind::Function},
  }};
  for (const auto &[spelling, kind] : kKeywords) {
    std::array<char, 8> bytes{};
    for (std::size_t i = 0; i < spelling.size(); ++i) {
      bytes[i] = spelling[i];
    }
    KeywordWords &entry = table[spelling.size()];
    const std::size_t slot = entry.words[0] == 0 ? 0 : 1;
    entry.words[slot] = std::bit_cast<std::uint64_t>(bytes);
    entry.kinds[slot] = kind;
  }
  return table;
}
constexpr std::array<KeywordWords, 9> kKeywordWords = make_keyword_words();

constexpr std::array<bool, 256> make_blanks() {
  std::array<bool, 256> table{};
  table[' '] = table['\t'] = table['\f'] = true;
  return table;
}
constexpr std::array<bool, 256> kBlanks = make_blanks();

// A token a rule of the lexer found: where it ends and its kind.
struct Lexed {
  std::size_t end;
  LexKind kind;
};
// The kind of a `Lexed` whose tokens the rule pushed itself (a `#'` line):
// no kind of a token.
constexpr auto kPushed = static_cast<LexKind>(0xFF);

class Lexer {
public:
  Lexer(std::string_view text, TokenList &out, bool roxygen_markdown, LexNotes *notes)
      : text_(text), out_(out), notes_(notes), roxygen_markdown_(roxygen_markdown),
        block_markdown_(roxygen_markdown) {}

  void run() {
    // Every token is at least one byte long, so the text's length bounds
    // their count: the list is allocated once, never copied while it grows,
    // and the closing-bracket re-cut widens it in place. Real code has about
    // one token per 3 to 5 bytes; the pages of the rest are never written
    // and take no memory. Where so much address space is refused, the list
    // starts from an estimate and grows.
    try {
      out_.reserve(text_.size() + 1);
    } catch (const std::bad_alloc &) {
      out_.reserve(text_.size() / 3 + 16);
    }
    if (text_.empty()) {
      return;
    }
    // A text that is not empty has a first token at offset 0: with that
    // start in place, every push appends without a check.
    out_.start_tiled(text_.data());
    // Names and blanks stop at a line feed, so a scan of them that starts
    // at or before the text's last line feed needs no test for the end of
    // the text: see `bounded_end_`.
    if (const void *last = memrchr(text_.data(), '\n', text_.size()); last != nullptr) {
      bounded_end_ = static_cast<std::size_t>(static_cast<const char *>(last) - text_.data()) + 1;
    }
    std::size_t p = 0;
    const std::size_t n = text_.size();
    // A token is at least a byte long, so the list is asked to fault in
    // more storage once every `kPopulateEvery` bytes, with at most that many
    // tokens pushed in between: well within what it faults in ahead.
    constexpr std::size_t kPopulateEvery = 4096;
    while (p < n) {
      out_.populate_ahead();
      // Each token that `lex_stretch` pushes itself starts in the stretch.
      out_.reserve_more(kPopulateEvery);
      p = lex_stretch(p, std::min(n, p + kPopulateEvery));
    }
  }

private:
  // Lexes the tokens that start in [p, stretch_end) and returns where the
  // last one ends. Names, blanks, line feeds and the one-byte operators are
  // most tokens: they are lexed in this loop, which keeps the end of the
  // list in registers and returns for none of them; the tokens that the
  // first byte alone does not tell come from `lex_one`. The list's size is
  // given back before anything that reads the list or pushes to it.
  // Each rule ends in a jump on the next token's first byte (labels as
  // values, a GNU extension that GCC and Clang have) rather than in a
  // return to one dispatch: where the compiler keeps these jumps apart,
  // each is predicted from the kind of token before it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
  std::size_t lex_stretch(std::size_t p, std::size_t stretch_end) {
    // In the order of `Lead`.
    static const void *const kRules[] = {&&other,  &&name,   &&maybe_raw, &&blank, &&line,
                                         &&single, &&lparen, &&rparen,    &&less,  &&equals,
                                         &&quote,  &&lbrace, &&rbrace};
    static_assert(std::size(kRules) == static_cast<std::size_t>(Lead::RBrace) + 1);
    const char *const text = text_.data();
    const std::size_t n = text_.size();
    TokenList::TiledWriter writer = out_.tiled_writer();
    unsigned char c = 0;
#define ORVEX_NEXT_TOKEN()                                                                         \
  do {                                                                                             \
    if (p >= stretch_end) {                                                                        \
      goto done;                                                                                   \
    }                                                                                              \
    c = static_cast<unsigned char>(text[p]);                                                       \
    goto *kRules[static_cast<std::uint8_t>(kLeads[c])];                                            \
  } while (false)
    ORVEX_NEXT_TOKEN();
  maybe_raw:
    if (p + 1 < n && (text[p + 1] == '"' || text[p + 1] == '\'')) {
      goto other;
    }
  name : {
    const Lexed token = lex_identifier(p, p + 1);
    p = token.end;
    writer.push(static_cast<std::uint32_t>(p), token.kind);
    ORVEX_NEXT_TOKEN();
  }
  blank:
    p = blanks_end(p + 1);
    writer.push(static_cast<std::uint32_t>(p), LexKind::Whitespace);
    ORVEX_NEXT_TOKEN();
  line:
    ++p;
    writer.push(static_cast<std::uint32_t>(p), LexKind::Newline);
    ORVEX_NEXT_TOKEN();
  single:
    ++p;
    writer.push(static_cast<std::uint32_t>(p), kSingleKinds[c]);
    ORVEX_NEXT_TOKEN();
  lparen:
    out_.commit(writer);
    open_paren();
    ++p;
    writer.push(static_cast<std::uint32_t>(p), LexKind::LParen);
    ORVEX_NEXT_TOKEN();
  rparen:
    out_.commit(writer);
    close_paren();
    ++p;
    writer.push(static_cast<std::uint32_t>(p), LexKind::RParen);
    ORVEX_NEXT_TOKEN();
  lbrace:
    open_bracket(kOpenBrace);
    ++p;
    writer.push(static_cast<std::uint32_t>(p), LexKind::LBrace);
    ORVEX_NEXT_TOKEN();
  rbrace:
    close_brace();
    ++p;
    writer.push(static_cast<std::uint32_t>(p), LexKind::RBrace);
    ORVEX_NEXT_TOKEN();
  less : {
    const Lexed token = lex_less(p);
    p = token.end;
    writer.push(static_cast<std::uint32_t>(p), token.kind);
    ORVEX_NEXT_TOKEN();
  }
  equals : {
    const bool equal2 = at(p + 1) == '=';
    p += equal2 ? 2 : 1;
    writer.push(static_cast<std::uint32_t>(p), equal2 ? LexKind::Equal2 : LexKind::AssignEq);
    ORVEX_NEXT_TOKEN();
  }
  quote : {
    // A string with an escape is noted by its index.
    out_.commit(writer);
    const Lexed token = lex_quoted(p);
    p = token.end;
    writer.push(static_cast<std::uint32_t>(p), token.kind);
    ORVEX_NEXT_TOKEN();
  }
  other : {
    out_.commit(writer);
    const Lexed token = lex_one(p);
    p = token.end;
    if (token.kind == kPushed) {
      // A `#'` line, whose tokens went to the list itself.
      writer = out_.tiled_writer();
    } else {
      writer.push(static_cast<std::uint32_t>(p), token.kind);
    }
    ORVEX_NEXT_TOKEN();
  }
#undef ORVEX_NEXT_TOKEN
  done:
    out_.commit(writer);
    return p;
  }
#pragma GCC diagnostic pop

  unsigned char at(std::size_t p) const noexcept {
    return p < text_.size() ? static_cast<unsigned char>(text_[p]) : 0;
  }
  bool has(std::size_t p) const noexcept { return p < text_.size(); }

  // The end of the run of spaces, tabs and form feeds from `q`.
  std::size_t blanks_end(std::size_t q) const noexcept {
    if (q < bounded_end_) {
      while (kBlanks[static_cast<unsigned char>(text_[q])]) {
        ++q;
      }
      return q;
    }
    while (q < text_.size() && kBlanks[static_cast<unsigned char>(text_[q])]) {
      ++q;
    }
    return q;
  }

  // The rules tile the text from offset 0 (see `start_tiled`), so every
  // token starts where the last one ended and needs no check of that.
  [[gnu::always_inline]] void push(LexKind kind, [[maybe_unused]] std::size_t start,
                                   std::size_t end) {
#ifdef ORVEX_VERIFY_TREES
    if (start != (out_.empty() ? 0 : out_.back().end())) {
      throw InvariantError("lexer: a token does not start where the last one ended");
    }
#endif
    out_.push_tiled(static_cast<std::uint32_t>(end), kind);
  }

  // Note the index of the token about to be pushed, when notes are taken.
  void note_bracket() {
    if (notes_ != nullptr) {
      notes_->brackets.push_back(static_cast<std::uint32_t>(out_.size()));
    }
  }
  void note_escaped() {
    if (notes_ != nullptr) {
      notes_->escaped.push_back(static_cast<std::uint32_t>(out_.size()));
    }
  }

  // The token a rule found: its end and kind, for `lex_stretch` to push.
  static Lexed lexed(LexKind kind, std::size_t end) noexcept { return {end, kind}; }

  /// The character at `p` (none for invalid UTF-8).
  std::optional<utf8::Decoded> decode_at(std::size_t p) const noexcept {
    return utf8::decode(text_.substr(p, 4));
  }

  // The tokens `lex_stretch` leaves: those whose first byte alone does not
  // tell them.
  Lexed lex_one(std::size_t p) {
    const unsigned char c = at(p);
    switch (c) {
    case '\r':
      return lexed(LexKind::Newline, at(p + 1) == '\n' ? p + 2 : p + 1);
    case '!':
      return at(p + 1) == '=' ? lexed(LexKind::NotEqual, p + 2) : lexed(LexKind::Bang, p + 1);
    case '&':
      return at(p + 1) == '&' ? lexed(LexKind::And2, p + 2) : lexed(LexKind::And, p + 1);
    case '*':
      return at(p + 1) == '*' ? lexed(LexKind::Caret, p + 2) : lexed(LexKind::Star, p + 1);
    case '-':
      if (at(p + 1) == '>') {
        return at(p + 2) == '>' ? lexed(LexKind::SuperAssignRight, p + 3)
                                : lexed(LexKind::AssignRight, p + 2);
      }
      return lexed(LexKind::Minus, p + 1);
    case ':':
      if (at(p + 1) == ':') {
        return at(p + 2) == ':' ? lexed(LexKind::Colon3, p + 3) : lexed(LexKind::Colon2, p + 2);
      }
      return at(p + 1) == '=' ? lexed(LexKind::Walrus, p + 2) : lexed(LexKind::Colon, p + 1);
    case '>':
      return at(p + 1) == '=' ? lexed(LexKind::GreaterThanOrEqual, p + 2)
                              : lexed(LexKind::GreaterThan, p + 1);
    case '[':
      note_bracket();
      if (at(p + 1) == '[') {
        open_bracket(kOpenSubset);
        open_bracket(kOpenSubset);
        return lexed(LexKind::LBrack2, p + 2);
      }
      open_bracket(kOpenSubset);
      return lexed(LexKind::LBrack, p + 1);
    case ']':
      note_bracket();
      if (at(p + 1) == ']') {
        close_subset();
        close_subset();
        return lexed(LexKind::RBrack2, p + 2);
      }
      close_subset();
      return lexed(LexKind::RBrack, p + 1);
    case '|':
      if (at(p + 1) == '|') {
        return lexed(LexKind::Or2, p + 2);
      }
      return at(p + 1) == '>' ? lexed(LexKind::Pipe, p + 2) : lexed(LexKind::Or, p + 1);
    case '`':
      return lex_quoted(p);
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
        return lexed(LexKind::String, end);
      }
      return lexed(LexKind::Ident, p + 1);
    }
    if (is_ascii_letter(c) || c == '_') {
      return lex_identifier(p, p + 1);
    }
    if (c >= 0x80) {
      auto decoded = decode_at(p);
      if (decoded && unicode::is_alphabetic(decoded->scalar)) {
        return lex_identifier(p, p + decoded->length);
      }
      return lexed(LexKind::Error, p + (decoded ? decoded->length : 1));
    }
    // Control characters other than tab, line feed, form feed and carriage
    // return, including the vertical tab.
    return lexed(LexKind::Error, p + 1);
  }

  // From a `<`.
  Lexed lex_less(std::size_t p) const noexcept {
    if (at(p + 1) == '<' && at(p + 2) == '-') {
      return lexed(LexKind::SuperAssign, p + 3);
    }
    if (at(p + 1) == '-') {
      return lexed(LexKind::AssignLeft, p + 2);
    }
    return at(p + 1) == '=' ? lexed(LexKind::LessThanOrEqual, p + 2)
                            : lexed(LexKind::LessThan, p + 1);
  }

  // A string or a backquoted name; noted when it holds a backslash.
  Lexed lex_quoted(std::size_t p) {
    bool escaped = false;
    const std::size_t end = scan_quoted(p, escaped);
    if (escaped) {
      note_escaped();
    }
    return lexed(text_[p] == '`' ? LexKind::Ident : LexKind::String, end);
  }

  // Inline: names are the most common token.
  [[gnu::always_inline]] Lexed lex_identifier(std::size_t start, std::size_t after_first) {
    std::size_t end = after_first;
    const std::size_t n = text_.size();
    if (end < bounded_end_) {
      while (kIdentAscii[static_cast<unsigned char>(text_[end])]) {
        ++end;
      }
      if (static_cast<unsigned char>(text_[end]) >= 0x80) {
        end = scan_ident_rest(text_, end);
      }
    } else {
      while (end < n && kIdentAscii[static_cast<unsigned char>(text_[end])]) {
        ++end;
      }
      if (end < n && static_cast<unsigned char>(text_[end]) >= 0x80) {
        end = scan_ident_rest(text_, end);
      }
    }
    const std::size_t length = end - start;
    if (length >= kKeywordWords.size()) {
      return lexed(LexKind::Ident, end);
    }
    // The name's bytes as one word, compared with the keywords of its
    // length: no branch on the length, whose jump the processor could not
    // foretell from one name to the next.
    const KeywordWords &keywords = kKeywordWords[length];
    std::uint64_t word = 0;
    if (start + sizeof(word) <= text_.size()) [[likely]] {
      std::memcpy(&word, text_.data() + start, sizeof(word));
      word &= keywords.mask;
    } else {
      std::memcpy(&word, text_.data() + start, length);
    }
    const LexKind kind = word == keywords.words[0]   ? keywords.kinds[0]
                         : word == keywords.words[1] ? keywords.kinds[1]
                                                     : LexKind::Ident;
    return lexed(kind, end);
  }

  // A quoted string or backquoted name from its opening character at `p`:
  // the end just after the closing character, or the end of the text. A
  // backslash escapes the byte after it; line breaks are ordinary content.
  std::size_t scan_quoted(std::size_t p, bool &escaped) const noexcept {
    const char quote = text_[p];
    std::size_t q = p + 1;
    const std::size_t n = text_.size();
    // Eight bytes at a time while they hold neither the quote nor a
    // backslash; the first byte that holds one is where the scan goes on
    // (the lowest in a little-endian word: elsewhere bytes are read one by
    // one).
    constexpr std::uint64_t kOnes = 0x0101'0101'0101'0101ULL;
    constexpr std::uint64_t kHighs = 0x8080'8080'8080'8080ULL;
    const std::uint64_t quotes = kOnes * static_cast<unsigned char>(quote);
    constexpr std::uint64_t kBackslashes = kOnes * '\\';
    while (std::endian::native == std::endian::little && q + 8 <= n) {
      std::uint64_t word = 0;
      std::memcpy(&word, text_.data() + q, 8);
      // A byte equal to `c` is a zero byte of `word ^ (kOnes * c)`; the
      // lowest flagged byte is exact (only bytes above a zero byte can be
      // flagged falsely).
      const std::uint64_t a = word ^ quotes;
      const std::uint64_t b = word ^ kBackslashes;
      const std::uint64_t hits = (((a - kOnes) & ~a) | ((b - kOnes) & ~b)) & kHighs;
      if (hits == 0) {
        q += 8;
        continue;
      }
      q += static_cast<std::size_t>(std::countr_zero(hits)) / 8;
      if (text_[q] != '\\') {
        return q + 1;
      }
      escaped = true;
      q += 2;
    }
    while (q < n) {
      const char c = text_[q];
      if (c == '\\') {
        escaped = true;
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

  Lexed lex_user_op(std::size_t p) {
    std::size_t q = p + 1;
    const std::size_t n = text_.size();
    while (q < n && text_[q] != '%' && text_[q] != '\n' && text_[q] != '\r') {
      ++q;
    }
    if (q < n && text_[q] == '%') {
      return lexed(LexKind::UserOp, q + 1);
    }
    return lexed(LexKind::Error, q);
  }

  // Digits, an optional exponent (`e` with at least one digit after the
  // optional sign) and a suffix.
  Lexed lex_number(std::size_t p) {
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
      return finish_number(q, LexKind::Float, true);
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
    return finish_number(q, decimal ? LexKind::Float : LexKind::Int, true);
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

  Lexed finish_number(std::size_t q, LexKind plain, bool allow_long) {
    if (allow_long && (at(q) == 'L' || at(q) == 'l')) {
      return lexed(LexKind::Int, q + 1);
    }
    if (at(q) == 'i') {
      return lexed(LexKind::Complex, q + 1);
    }
    return lexed(plain, q);
  }

  Lexed lex_dot(std::size_t p) {
    const unsigned char next = at(p + 1);
    if (is_digit(next)) {
      // `.5`: a number without integer part; no `L` suffix here.
      std::size_t q = p + 1;
      while (is_digit(at(q))) {
        ++q;
      }
      q = scan_exponent(q);
      return finish_number(q, LexKind::Float, false);
    }
    if (next == '.' && is_digit(at(p + 2))) {
      std::size_t q = p + 2;
      while (is_digit(at(q))) {
        ++q;
      }
      return lexed(LexKind::Ident, scan_ident_rest(text_, q));
    }
    if (is_ascii_letter(next) || next == '_') {
      return lexed(LexKind::Ident, scan_ident_rest(text_, p + 2));
    }
    if (next >= 0x80) {
      auto decoded = decode_at(p + 1);
      if (decoded && unicode::is_alphabetic(decoded->scalar)) {
        return lexed(LexKind::Ident, scan_ident_rest(text_, p + 1 + decoded->length));
      }
    }
    // `...`, `..x`, `..` and a lone `.` all continue over name characters.
    return lexed(LexKind::Ident, scan_ident_rest(text_, p + 1));
  }

  // Where the line from `p` ends: at its line feed, or at a carriage return
  // that no line feed follows. R reads a lone "\r" (old Mac line ends) as a
  // line break, so in "# note\rx <- 1" the comment ends before the "\r" and
  // `x <- 1` is code. The "\r" of a "\r\n" stays on the line.
  std::size_t line_end_from(std::size_t p) {
    const std::size_t n = text_.size();
    const char *newline = static_cast<const char *>(std::memchr(text_.data() + p, '\n', n - p));
    const std::size_t line_feed = newline ? static_cast<std::size_t>(newline - text_.data()) : n;
    std::size_t at_carriage = n;
    if (p >= carriage_from_) {
      // The lines are mostly asked for in order: the next carriage return
      // is sought once, and again only once a line starts past it, so the
      // searches pass over each byte once.
      if (p > next_carriage_ || !carriage_sought_) {
        const void *carriage = std::memchr(text_.data() + p, '\r', n - p);
        next_carriage_ =
            carriage ? static_cast<std::size_t>(static_cast<const char *>(carriage) - text_.data())
                     : n;
        carriage_from_ = p;
        carriage_sought_ = true;
      }
      if (next_carriage_ >= line_feed) {
        return line_feed;
      }
      at_carriage = next_carriage_;
    } else {
      // Back before the run searched last (a roxygen block's lines, after
      // the look ahead to its end): the line alone.
      const char *carriage =
          static_cast<const char *>(std::memchr(text_.data() + p, '\r', line_feed - p));
      if (carriage == nullptr) {
        return line_feed;
      }
      at_carriage = static_cast<std::size_t>(carriage - text_.data());
    }
    return at_carriage + 1 == line_feed && line_feed < n ? line_feed : at_carriage;
  }

  Lexed lex_comment(std::size_t p) {
    const std::size_t line_end = line_end_from(p);
    std::size_t hashes = p;
    while (hashes < line_end && text_[hashes] == '#') {
      ++hashes;
    }
    if (hashes < line_end && text_[hashes] == '\'' && !continues_expression()) {
      return {lex_roxygen_line(p, hashes + 1, line_end), kPushed};
    }
    return lexed(LexKind::Comment, line_end);
  }

  // ----------------------------------------------- where a `#'` line stands
  //
  // R reads a `#'` line as a comment like any other. It documents the
  // statement after it only where a statement may start: at top level or in
  // a block, after a complete statement. Inside an expression, as in
  // `function(a = #' c` newline `1)`, `x |>` newline `#' c` newline `f()` or
  // `if (a)` newline `#' c` newline `b`, the line is one `Comment` token, so
  // the parser and the formatter treat it as every other comment. The
  // lexer keeps the brackets open so far and the last token that is not
  // trivia; that is all it needs to tell the two apart.

  static constexpr std::uint8_t kOpenParen = 0;
  // The `(` of an `if`, `for` or `while` header, or of a parameter list:
  // after its `)` a body follows.
  static constexpr std::uint8_t kOpenHeader = 1;
  static constexpr std::uint8_t kOpenSubset = 2;
  static constexpr std::uint8_t kOpenBrace = 3;
  // The `(` of a call: after a name, a string or a closing bracket.
  static constexpr std::uint8_t kOpenCall = 4;
  static constexpr std::size_t kNoToken = static_cast<std::size_t>(-1);

  void open_bracket(std::uint8_t kind) { open_brackets_.push_back(kind); }

  void open_paren() {
    const std::size_t last = last_significant();
    std::uint8_t kind = kOpenParen;
    if (last != kNoToken) {
      switch (out_.kind(last)) {
      case LexKind::If:
      case LexKind::For:
      case LexKind::While:
      case LexKind::Function:
      case LexKind::Backslash:
        kind = kOpenHeader;
        break;
      case LexKind::Ident:
      case LexKind::String:
      case LexKind::RParen:
      case LexKind::RBrack:
      case LexKind::RBrack2:
      case LexKind::RBrace:
        // At the top level or in braces a line break ends the statement:
        // `e` newline `(x)` is two statements, the second in parentheses.
        kind = at_statement_level() && line_break_after(last) ? kOpenParen : kOpenCall;
        break;
      default:
        break;
      }
    }
    open_bracket(kind);
  }

  bool at_statement_level() const {
    return open_brackets_.empty() || open_brackets_.back() == kOpenBrace;
  }

  // Whether a line break stands among the tokens pushed after `index`.
  bool line_break_after(std::size_t index) const {
    for (std::size_t i = index + 1; i < out_.size(); ++i) {
      if (out_.kind(i) == LexKind::Newline) {
        return true;
      }
    }
    return false;
  }

  // Closers that match no opener (`f(x]`, being typed) leave the stack as
  // it is; a `}` also closes what its block left open, as in `{ f(` newline
  // `}`.
  void close_paren() {
    if (!open_brackets_.empty() &&
        (open_brackets_.back() == kOpenParen || open_brackets_.back() == kOpenHeader ||
         open_brackets_.back() == kOpenCall)) {
      if (open_brackets_.back() == kOpenHeader) {
        closed_header_ = out_.size();
      }
      open_brackets_.pop_back();
    }
  }

  // `[[` opens two and `]]` closes two, so that `x[a[1]]` and `x[[1]]` both
  // leave the stack as they found it.
  void close_subset() {
    if (!open_brackets_.empty() && open_brackets_.back() == kOpenSubset) {
      open_brackets_.pop_back();
    }
  }

  void close_brace() {
    const auto brace = std::find(open_brackets_.rbegin(), open_brackets_.rend(), kOpenBrace);
    if (brace != open_brackets_.rend()) {
      open_brackets_.erase(std::next(brace).base(), open_brackets_.end());
    }
  }

  // The index of the last token pushed that is not blank, a comment or part
  // of a `#'` line, or `kNoToken`; and whether a comment token follows it
  // (`comment_after_significant_`). The tokens pushed since the previous
  // call are read backwards, up to the last significant one among them:
  // before a `(` that is mostly the token just pushed. Each token is read
  // at most once, so the cost is linear in the tokens however long a run
  // of `#'` lines is.
  std::size_t last_significant() {
    const std::size_t scanned = significant_scanned_;
    bool comment_seen = false;
    for (std::size_t i = out_.size(); i > scanned;) {
      --i;
      const LexKind kind = out_.kind(i);
      if (kind == LexKind::Comment) {
        comment_seen = true;
      } else if (kind != LexKind::Whitespace && kind != LexKind::Newline &&
                 static_cast<std::uint8_t>(kind) <
                     static_cast<std::uint8_t>(LexKind::RoxygenMarker)) {
        last_significant_ = i;
        comment_after_significant_ = comment_seen;
        significant_scanned_ = out_.size();
        return i;
      }
    }
    // Nothing significant since the last call: the one found then stands,
    // and a comment since comes after it.
    comment_after_significant_ = comment_after_significant_ || comment_seen;
    significant_scanned_ = out_.size();
    return last_significant_;
  }

  // Whether a `#'` line starting here stands inside an expression: in
  // grouping or header parentheses, in brackets, among a call argument's
  // tokens, or after a token that an operand or a body must follow. Where a
  // call argument starts (after the `(` or a `,`, at the start of a line)
  // the lines stay roxygen: they document the member after them, as in
  // `list(` newline `#' @field x A count.` newline `x = 0)`.
  bool continues_expression() {
    const std::uint8_t open = open_brackets_.empty() ? kOpenBrace : open_brackets_.back();
    if (open == kOpenHeader || open == kOpenParen || open == kOpenSubset) {
      return true;
    }
    // After code on its line (`x <- 1 #' note`, `f(a, #' note`) the line is
    // a trailing comment; roxygen reads only lines that start with `#'`.
    // After a `;` a statement starts, as on a line of its own.
    std::size_t before = out_.size();
    if (before > 0 && out_.kind(before - 1) == LexKind::Whitespace) {
      --before;
    }
    if (before > 0 && out_.kind(before - 1) != LexKind::Newline &&
        out_.kind(before - 1) != LexKind::Semicolon) {
      return true;
    }
    const std::size_t last = last_significant();
    if (open == kOpenCall) {
      // Among arguments a comment before the line makes it one too: after a
      // `#'` line read as a comment the next one is one, and so is a line
      // after `a, # note`, wherever the formatter puts the comma before them
      // (`f(a #' one` newline `#' two` newline `, b)`).
      if (last == kNoToken || comment_after_significant_) {
        return true;
      }
      const LexKind kind = out_.kind(last);
      return kind != LexKind::LParen && kind != LexKind::Comma;
    }
    if (last == kNoToken) {
      return false;
    }
    switch (out_.kind(last)) {
    case LexKind::RParen:
      return last == closed_header_;
    case LexKind::Ident:
    case LexKind::Int:
    case LexKind::Float:
    case LexKind::Complex:
    case LexKind::String:
    case LexKind::Comment:
    case LexKind::RBrack:
    case LexKind::RBrack2:
    case LexKind::LBrace:
    case LexKind::RBrace:
    case LexKind::Semicolon:
    case LexKind::Whitespace:
    case LexKind::Newline:
    case LexKind::Error:
      return false;
    default:
      // Operators, `,`, open brackets and the keywords (`else`, `repeat`,
      // `function`, `in`, ...); a roxygen kind is never the last
      // significant token.
      return true;
    }
  }

  // A `#'` line: the marker and the head of a tag; the rest of the line goes
  // to the roxygen line lexer. The carriage return of a CRLF line end stays
  // out of the line so that it joins the line feed in one `Newline`.
  std::size_t lex_roxygen_line(std::size_t p, std::size_t marker_end, std::size_t line_end) {
    std::size_t e = line_end;
    if (e > marker_end && text_[e - 1] == '\r' && e < text_.size()) {
      --e;
    }
    if (p >= block_end_) {
      scan_roxygen_block(p);
    }
    const std::string_view line = text_.substr(p, e - p);
    const std::size_t marker = marker_end - p;
    // At most one blank between the marker and `@`: `#'  @param` is text.
    std::size_t blanks_end = marker;
    while (blanks_end < line.size() && (line[blanks_end] == ' ' || line[blanks_end] == '\t')) {
      ++blanks_end;
    }
    const bool tagged = blanks_end - marker <= 1 && blanks_end + 1 < line.size() &&
                        line[blanks_end] == '@' &&
                        is_ascii_letter(static_cast<unsigned char>(line[blanks_end + 1]));
    std::size_t name_end = blanks_end + 1;
    std::string_view name;
    if (tagged) {
      name_end = blanks_end + 2;
      while (name_end < line.size() &&
             (is_ascii_letter(static_cast<unsigned char>(line[name_end])) ||
              is_digit(static_cast<unsigned char>(line[name_end])))) {
        ++name_end;
      }
      name = line.substr(blanks_end + 1, name_end - blanks_end - 1);
      // A code tag's lines, and those of `rawRd` and `usage`, stay in code
      // mode up to the next tag of the block.
      in_code_tag_ = name == "rawRd" || name == "usage" || roxygen::tables::is_code_tag(name);
    }
    const bool markdown = block_markdown_ && !in_code_tag_;

    push(LexKind::RoxygenMarker, p, marker_end);
    std::size_t q = push_line_blanks(line, p, marker);
    if (q >= line.size()) {
      return e;
    }
    if (!tagged) {
      roxygen::lex::lex_roxygen_line(out_, line, p, q, markdown, true);
      return e;
    }
    push(LexKind::RoxygenAt, p + q, p + q + 1);
    push(LexKind::RoxygenTagName, p + q + 1, p + name_end);
    q = push_line_blanks(line, p, name_end);
    if (q < line.size() && roxygen::tables::takes_tag_argument(name)) {
      std::size_t arg_end = q;
      const std::size_t closing = line[q] == '`' ? line.find('`', q + 1) : std::string_view::npos;
      if (closing != std::string_view::npos) {
        arg_end = closing + 1;
      } else {
        while (arg_end < line.size() && line[arg_end] != ' ' && line[arg_end] != '\t') {
          ++arg_end;
        }
      }
      push(LexKind::RoxygenTagArg, p + q, p + arg_end);
      q = push_line_blanks(line, p, arg_end);
    }
    if (q >= line.size()) {
      return e;
    }
    lex_tag_content(line, p, q, markdown, name);
    return e;
  }

  // Pushes one `Whitespace` token over the spaces and tabs of `line` (at
  // offset `line_offset`) from `from`, when there are any, and returns where
  // they end: `roxygen::lex::push_whitespace`, on the lexer's own path.
  std::size_t push_line_blanks(std::string_view line, std::size_t line_offset, std::size_t from) {
    std::size_t end = from;
    while (end < line.size() && (line[end] == ' ' || line[end] == '\t')) {
      ++end;
    }
    if (end != from) {
      push(LexKind::Whitespace, line_offset + from, line_offset + end);
    }
    return end;
  }

  // The text after a tag head. A tag whose text is markdown may open a
  // whole-line construct right after its head (`@description # Title`), as
  // long as the text is not indented into code (more than four blanks).
  void lex_tag_content(std::string_view line, std::size_t p, std::size_t c, bool markdown,
                       std::string_view name) {
    std::size_t blanks = c;
    while (blanks > 0 && (line[blanks - 1] == ' ' || line[blanks - 1] == '\t')) {
      --blanks;
    }
    if (!markdown || roxygen::tables::is_non_markdown_tag(name) || c - blanks > 4) {
      roxygen::lex::lex_roxygen_line(out_, line, p, c, markdown, false);
      return;
    }
    namespace rlex = roxygen::lex;
    LexKind whole_line = LexKind::Error;
    const char first = line[c];
    if (first == '`' || first == '~') {
      std::size_t run = c;
      while (run < line.size() && line[run] == first) {
        ++run;
      }
      if (run - c >= 3 && (first == '~' || line.find('`', run) == std::string_view::npos)) {
        whole_line = LexKind::MdFence;
      }
    }
    if (whole_line == LexKind::Error) {
      if (rlex::scan_html_block_start(line, c)) {
        whole_line = LexKind::MdHtmlBlockLine;
      } else if (rlex::is_atx_heading_marker(line, c)) {
        whole_line = LexKind::MdAtxHeadingLine;
      } else if (rlex::is_thematic_break(line, c)) {
        whole_line = LexKind::MdThematicBreakLine;
      } else if (first == '>') {
        whole_line = LexKind::MdBlockQuoteLine;
      }
    }
    if (whole_line != LexKind::Error) {
      push(whole_line, p + c, p + line.size());
      return;
    }
    std::size_t rest = c;
    if (rlex::is_list_marker(line, c)) {
      rest = rlex::lex_md_list_markers(out_, line, p, c);
    }
    rlex::lex_roxygen_line(out_, line, p, rest, true, false);
  }

  // At the first line of a roxygen block: finds where the block ends and its
  // markdown mode, the last "@md" or "@noMd" line winning. Plain comment
  // lines between `#'` lines belong to the block; a blank line or code ends it.
  void scan_roxygen_block(std::size_t p) {
    const std::size_t n = text_.size();
    block_markdown_ = roxygen_markdown_;
    in_code_tag_ = false;
    std::size_t line_start = p;
    std::size_t block_end = n;
    for (;;) {
      const std::size_t line_end = line_end_from(line_start);
      std::size_t content_end = line_end;
      if (content_end > line_start && text_[content_end - 1] == '\r') {
        --content_end;
      }
      std::size_t hashes = line_start;
      while (hashes < content_end && text_[hashes] == '#') {
        ++hashes;
      }
      if (hashes < content_end && text_[hashes] == '\'') {
        const auto toggle =
            roxygen::lex::markdown_toggle(text_.substr(line_start, content_end - line_start));
        if (toggle != roxygen::lex::MarkdownToggle::None) {
          block_markdown_ = toggle == roxygen::lex::MarkdownToggle::On;
        }
        block_end = line_end;
      }
      if (line_end >= n) {
        break;
      }
      // The next line continues the block when, after blanks, it starts a
      // `#` run: a `#'` line or a plain comment line.
      std::size_t next = line_end + 1;
      while (next < n && (text_[next] == ' ' || text_[next] == '\t')) {
        ++next;
      }
      if (next >= n || text_[next] != '#') {
        break;
      }
      line_start = next;
    }
    block_end_ = block_end;
  }

  std::string_view text_;
  TokenList &out_;
  LexNotes *notes_;
  bool roxygen_markdown_ = true;
  // The roxygen block the current `#'` line belongs to: where it ends, its
  // markdown mode, and whether a code tag's lines are being lexed.
  std::size_t block_end_ = 0;
  bool block_markdown_ = true;
  bool in_code_tag_ = false;
  bool closers_indexed_ = false;
  // Just after the text's last line feed (0 when it has none): a scan that
  // starts before this offset, over bytes that are never a line feed, stops
  // by itself before the end of the text.
  std::size_t bounded_end_ = 0;
  // Once a carriage return was sought: none stands in [carriage_from_,
  // next_carriage_), and one stands at `next_carriage_` unless that is the
  // text's size.
  bool carriage_sought_ = false;
  std::size_t carriage_from_ = 0;
  std::size_t next_carriage_ = 0;
  // The brackets open at the current position (`kOpenParen` ...), the last
  // significant token and how far back it was sought, and the `)` that
  // closed the latest header.
  std::vector<std::uint8_t> open_brackets_;
  std::size_t last_significant_ = kNoToken;
  std::size_t significant_scanned_ = 0;
  bool comment_after_significant_ = false;
  std::size_t closed_header_ = kNoToken;
  std::size_t raw_search_budget_ = text_.size() + 64;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> raw_closers_;
};

} // namespace

void TokenList::append(const_iterator first, const_iterator last) {
  if (first == last) {
    return;
  }
  const TokenList &from = *first.list_;
  const auto begin = static_cast<std::ptrdiff_t>(first.index_);
  const auto end = static_cast<std::ptrdiff_t>(last.index_);
  const auto count = static_cast<std::size_t>(end - begin);
  if (&from != this && from.lengths_.empty() && (empty() || from.base_ == base_)) {
    // Tokens of the same text that tile are copied as they are stored: the
    // starts from the first one's (in place of the end of the last token
    // here) to the end of the last one.
    if (empty()) {
      base_ = from.base_;
    } else if (starts_[size_] != from.starts_[first.index_]) {
      keep_last_length();
    }
    grow_to(size_ + count);
    std::memcpy(starts_.get() + size_, from.starts_.get() + begin,
                (count + 1) * sizeof(starts_[0]));
    std::memcpy(kinds_.get() + size_, from.kinds_.get() + begin, count * sizeof(kinds_[0]));
    size_ += count;
    return;
  }
  reserve(size() + count);
  for (; first != last; ++first) {
    push_back(*first);
  }
}

void TokenList::widen(std::span<const Splice> splices, const TokenList &replacements) {
  std::size_t growth = 0;
  std::size_t previous_end = 0;
  bool recut = !empty() && lengths_.empty();
  for (const Splice &splice : splices) {
    check_invariant(splice.count_out >= splice.count_in && splice.first >= previous_end &&
                        splice.first + splice.count_in <= size() &&
                        splice.out_begin + splice.count_out <= replacements.size(),
                    "token list: a splice that shrinks, overlaps or lies outside the lists");
    check_invariant(splice.count_out == 0 || replacements.base_ == base_,
                    "token list: a token of another text");
    growth += splice.count_out - splice.count_in;
    previous_end = splice.first + splice.count_in;
    // A re-cut: the replacement tiles exactly the bytes of the run.
    std::uint32_t position = recut ? starts_[splice.first] : 0;
    for (std::size_t k = 0; recut && k < splice.count_out; ++k) {
      const LexToken token = replacements[splice.out_begin + k];
      recut = token.start == position;
      position = token.end();
    }
    recut = recut && position == starts_[splice.first + splice.count_in];
  }
  if (!recut) {
    widen_by_copy(splices, replacements);
    return;
  }
  std::size_t read_end = size();
  std::size_t write_end = read_end + growth;
  const std::uint32_t end_of_last = starts_[read_end];
  grow_to(write_end);
  size_ = write_end;
  starts_[write_end] = end_of_last;
  for (auto splice = splices.rbegin(); splice != splices.rend(); ++splice) {
    const std::size_t tail_begin = splice->first + splice->count_in;
    const std::size_t tail = read_end - tail_begin;
    write_end -= tail;
    if (write_end != tail_begin && tail != 0) {
      std::memmove(&starts_[write_end], &starts_[tail_begin], tail * sizeof(starts_[0]));
      std::memmove(&kinds_[write_end], &kinds_[tail_begin], tail * sizeof(kinds_[0]));
    }
    write_end -= splice->count_out;
    for (std::size_t k = 0; k < splice->count_out; ++k) {
      const LexToken token = replacements[splice->out_begin + k];
      starts_[write_end + k] = token.start;
      kinds_[write_end + k] = token.kind;
    }
    read_end = splice->first;
  }
}

void TokenList::widen_by_copy(std::span<const Splice> splices, const TokenList &replacements) {
  TokenList out;
  std::size_t growth = 0;
  for (const Splice &splice : splices) {
    growth += splice.count_out - splice.count_in;
  }
  out.reserve(size() + growth);
  std::size_t next = 0;
  for (const Splice &splice : splices) {
    out.append(begin() + static_cast<std::ptrdiff_t>(next),
               begin() + static_cast<std::ptrdiff_t>(splice.first));
    out.append(replacements.begin() + static_cast<std::ptrdiff_t>(splice.out_begin),
               replacements.begin() +
                   static_cast<std::ptrdiff_t>(splice.out_begin + splice.count_out));
    next = splice.first + splice.count_in;
  }
  out.append(begin() + static_cast<std::ptrdiff_t>(next), end());
  *this = std::move(out);
}

TokenList::TokenList(const TokenList &other)
    : lengths_(other.lengths_), has_kept_lengths_(other.has_kept_lengths_), base_(other.base_),
      released_(other.released_), discarded_(other.discarded_), populate_at_(other.populate_at_),
      populated_starts_(other.populated_starts_), populated_kinds_(other.populated_kinds_) {
  if (other.size_ != 0) {
    reallocate(other.size_);
    std::memcpy(starts_.get(), other.starts_.get(), (other.size_ + 1) * sizeof(starts_[0]));
    std::memcpy(kinds_.get(), other.kinds_.get(), other.size_ * sizeof(kinds_[0]));
    size_ = other.size_;
  }
}

TokenList &TokenList::operator=(const TokenList &other) {
  if (this != &other) {
    *this = TokenList(other);
  }
  return *this;
}

TokenList &TokenList::operator=(TokenList &&other) noexcept {
  if (this != &other) {
    starts_ = std::move(other.starts_);
    kinds_ = std::move(other.kinds_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    lengths_ = std::move(other.lengths_);
    has_kept_lengths_ = other.has_kept_lengths_;
    base_ = other.base_;
    released_ = other.released_;
    discarded_ = other.discarded_;
    populate_at_ = other.populate_at_;
    populated_starts_ = other.populated_starts_;
    populated_kinds_ = other.populated_kinds_;
  }
  return *this;
}

void TokenList::reallocate(std::size_t capacity) {
  auto starts = std::make_unique_for_overwrite<std::uint32_t[]>(capacity + 1);
  auto kinds = std::make_unique_for_overwrite<LexKind[]>(capacity);
  if (starts_) {
    std::memcpy(starts.get(), starts_.get(), (size_ + 1) * sizeof(starts_[0]));
    if (size_ != 0) {
      std::memcpy(kinds.get(), kinds_.get(), size_ * sizeof(kinds_[0]));
    }
  }
  starts_ = std::move(starts);
  kinds_ = std::move(kinds);
  capacity_ = capacity;
}

void TokenList::grow_to(std::size_t count) {
  if (!starts_ || count > capacity_) {
    reallocate(std::max(count, 2 * capacity_));
  }
}

void TokenList::populate_more() noexcept {
  // Half a stretch of starts: the next check comes before what was faulted
  // in ahead runs out.
  constexpr std::size_t kCheckEvery = std::size_t{16} << 10;
  if (!starts_) {
    return;
  }
  populate_ahead_of_writes(starts_.get(), (capacity_ + 1) * sizeof(starts_[0]),
                           (size_ + 1) * sizeof(starts_[0]), populated_starts_);
  populate_ahead_of_writes(kinds_.get(), capacity_ * sizeof(kinds_[0]), size_ * sizeof(kinds_[0]),
                           populated_kinds_);
  populate_at_ = size_ + kCheckEvery;
}

void TokenList::release_before(std::size_t index) noexcept {
  index = std::min(index, size());
  released_ = std::max(released_, index);
  if (index == size() && index > discarded_ && size() >= kReleaseStep) {
    // Nothing is read on: every page goes, with what was faulted in ahead
    // (the page that holds the end of the last token stays). A list
    // shorter than a step is not worth the calls.
    discard_pages(starts_.get() + discarded_, (index - discarded_) * sizeof(starts_[0]));
    discard_pages(kinds_.get() + discarded_, (index - discarded_) * sizeof(kinds_[0]));
    discard_ahead_of_writes(starts_.get(), (size_ + 1) * sizeof(starts_[0]), populated_starts_);
    discard_ahead_of_writes(kinds_.get(), size_ * sizeof(kinds_[0]), populated_kinds_);
    discarded_ = index;
  } else if (index >= discarded_ + kReleaseStep) {
    // The page that straddles `index` stays: the tokens after it are read on.
    discard_pages(starts_.get() + discarded_, (index - discarded_) * sizeof(starts_[0]));
    discard_pages(kinds_.get() + discarded_, (index - discarded_) * sizeof(kinds_[0]));
    discarded_ = index;
  }
}

void TokenList::throw_released(std::size_t index) const {
  throw InvariantError("token list: token " + std::to_string(index) +
                       " is read after it was released");
}

bool operator==(const TokenList &a, const TokenList &b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

void TokenList::keep_last_length() {
  const std::size_t last = size() - 1;
  lengths_.emplace_back(static_cast<std::uint32_t>(last), starts_[last + 1] - starts_[last]);
  has_kept_lengths_ = true;
}

std::uint32_t TokenList::kept_length(std::size_t index, std::uint32_t tiled) const noexcept {
  const auto found = std::lower_bound(lengths_.begin(), lengths_.end(), index,
                                      [](const std::pair<std::uint32_t, std::uint32_t> &kept,
                                         std::size_t i) { return kept.first < i; });
  return found != lengths_.end() && found->first == index ? found->second : tiled;
}

void TokenList::throw_other_text() { throw InvariantError("token list: a token of another text"); }

TokenList lex(std::string_view text, bool roxygen_markdown, LexNotes *notes) {
  check_invariant(text.size() < (std::uint64_t{1} << 32), "lexer: a text of 4 GiB or more");
  TokenList tokens;
  Lexer(text, tokens, roxygen_markdown, notes).run();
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
