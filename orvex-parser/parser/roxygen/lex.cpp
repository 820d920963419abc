// The roxygen line lexer and its scanners.
#include "orvex-parser/parser/roxygen/lex.hpp"
#include "orvex-base/ascii.hpp"

#include <array>
#include <cstring>

#include "orvex-base/error.hpp"
#include "orvex-parser/parser/roxygen/tables.hpp"

namespace orvex::parser::roxygen::lex {

using lexer::LexKind;

namespace {

// Returns 0 past the end, so the scanners can look ahead without a bounds check: 0 is no letter,
// blank or delimiter, and loops such as `while (is_alnum(at(line, j)))` stop there. The cast keeps
// bytes above 0x7F from turning negative in comparisons like `c < 0x20`.
unsigned char at(std::string_view line, std::size_t i) noexcept {
  return i < line.size() ? static_cast<unsigned char>(line[i]) : 0;
}

using ascii::is_alnum;
using ascii::is_digit;
using ascii::is_letter;
bool is_blank(unsigned char c) noexcept { return c == ' ' || c == '\t'; }
// Markdown's white space inside a link tail or an HTML tag.
bool is_md_space(unsigned char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
// Narrower than `is_md_space`: a form feed or carriage return does not separate the parts of an
// HTML tag.
bool is_tag_space(unsigned char c) noexcept { return c == ' ' || c == '\t' || c == '\n'; }

std::size_t skip_blanks(std::string_view line, std::size_t i) noexcept {
  while (i < line.size() && is_blank(at(line, i))) {
    ++i;
  }
  return i;
}

// Reads `line[i]` without a check, so `i` must lie inside the line. The result is one past the
// run: for "a``b" and `i` = 1 it is 3.
std::size_t run_end(std::string_view line, std::size_t i) noexcept {
  const char c = line[i];
  while (i < line.size() && line[i] == c) {
    ++i;
  }
  return i;
}

// Counts the backslashes directly before `i`; pairs of them cancel out, so only an odd count
// escapes the byte. After two backslashes a `{` is plain, after three it is escaped.
bool is_escaped(std::string_view line, std::size_t i) noexcept {
  std::size_t n_backslashes = 0;
  while (n_backslashes < i && line[i - 1 - n_backslashes] == '\\') {
    ++n_backslashes;
  }
  return n_backslashes % 2 == 1;
}

// `lower` must already be in lower case, since only `text` is folded.
bool equals_ignoring_case(std::string_view text, std::string_view lower) noexcept {
  if (text.size() != lower.size()) {
    return false;
  }
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto c = static_cast<unsigned char>(text[k]);
    // The range check matters: `| 0x20` on its own would also turn `[` into `{`, and "<![cdata["
    // would no longer match itself.
    const unsigned char folded = c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c;
    if (folded != static_cast<unsigned char>(lower[k])) {
      return false;
    }
  }
  return true;
}

// The first run of exactly `length` backquotes at or after `from`, as its
// start; runs of other lengths are stepped over whole.
std::optional<std::size_t> find_backquote_run(std::string_view line, std::size_t from,
                                              std::size_t length) noexcept {
  std::size_t j = from;
  while (j < line.size()) {
    const void *hit = std::memchr(line.data() + j, '`', line.size() - j);
    if (hit == nullptr) {
      return std::nullopt;
    }
    const auto run_start = static_cast<std::size_t>(static_cast<const char *>(hit) - line.data());
    const std::size_t end = run_end(line, run_start);
    if (end - run_start == length) {
      return run_start;
    }
    // Going on after the whole run keeps the tail of a longer run from matching: a search for one
    // backquote in "``a`" finds index 3, not 1.
    j = end;
  }
  return std::nullopt;
}

// Whether `text` holds a `[` or `]`. A plain loop: `find_first_of` with a
// set searches the set once per byte of the text.
bool has_bracket(std::string_view text) noexcept {
  for (char c : text) {
    if (c == '[' || c == ']') {
      return true;
    }
  }
  return false;
}

// Up to three spaces, a run of one character, then only blanks. The line is judged alone; whether
// a paragraph stands before it is not known here.
bool is_setext_underline(std::string_view line, std::size_t i) noexcept {
  std::size_t n_spaces = 0;
  while (n_spaces < 3 && at(line, i) == ' ') {
    ++i;
    ++n_spaces;
  }
  const unsigned char c = at(line, i);
  if (c != '=' && c != '-') {
    return false;
  }
  const std::size_t end = run_end(line, i);
  // A single `-` is left to the list marker test, while a single `=` is enough for an underline.
  if (c == '-' && end - i < 2) {
    return false;
  }
  return skip_blanks(line, end) == line.size();
}

// A fourth space is not skipped, so it is compared with `>` itself and the answer is false.
bool is_block_quote_start(std::string_view line, std::size_t i) noexcept {
  std::size_t n_spaces = 0;
  while (n_spaces < 3 && at(line, i) == ' ') {
    ++i;
    ++n_spaces;
  }
  return at(line, i) == '>';
}

// At a backslash followed by a name and `{`: whether that group stays open on
// the line, so that the macro continues on the following lines.
bool opens_unclosed_macro(std::string_view line, std::size_t i) noexcept {
  // The letter after the backslash must not be the line's last byte.
  if (!is_letter(at(line, i + 1)) || i + 2 >= line.size()) {
    return false;
  }
  std::size_t name_end = i + 2;
  while (is_alnum(at(line, name_end))) {
    ++name_end;
  }
  // The brace must touch the name: `\foo{a` is open, while `\foo{a}` and `\foo a{` are not.
  return at(line, name_end) == '{' && !scan_balanced(line, name_end, '{', '}');
}

// `i` is at the `!` and the caller has seen the `[` after it. Returns the end of the longest image
// form that fits: with an inline tail, with a reference, or the bracket alone.
std::optional<std::size_t> scan_image(std::string_view line, std::size_t i) noexcept {
  const auto q = scan_balanced(line, i + 1, '[', ']');
  if (!q) {
    return std::nullopt;
  }
  // `q` is one past the `]`, so the slice leaves both brackets out: in `![ab](u)`, `q` is 5 and
  // the text is the 2 bytes from index 2.
  const std::string_view alt = line.substr(i + 2, *q - 1 - (i + 2));
  const bool simple = is_simple_link_text(alt);
  switch (at(line, *q)) {
  case '(':
    return resolve_image_end(scan_link_tail(line, *q), alt, *q);
  case '[': {
    if (!simple) {
      return std::nullopt;
    }
    const auto r = scan_balanced(line, *q, '[', ']');
    if (!r) {
      return std::nullopt;
    }
    const std::string_view reference = line.substr(*q + 1, *r - 1 - (*q + 1));
    // An empty second bracket, as in `![a][]`, is accepted; otherwise the reference must be free
    // of unescaped brackets.
    if (reference.empty() || is_simple_link_text(reference)) {
      return r;
    }
    return std::nullopt;
  }
  case '{':
    return std::nullopt;
  default:
    return simple ? q : std::nullopt;
  }
}

// One pass of the inline scan over `line[begin, line.size())`; the caller
// cuts `line` where the scan must stop.
class InlineScan {
public:
  // `begin` is where scanning and the first pending text start, after any list markers.
  // `code_floor` is the lowest position at which a code span may open outside markdown;
  // `plain_code_span` raises it later.
  InlineScan(lexer::TokenList &tokens, std::string_view line, std::uint64_t line_offset,
             std::size_t begin, std::size_t code_floor, bool markdown)
      : tokens_(tokens), line_(line), offset_(line_offset), i_(begin), text_start_(begin),
        code_floor_(code_floor), markdown_(markdown) {}

  // Keeps one invariant: everything before `text_start_` is already in the token list, and
  // `[text_start_, i_)` is plain text waiting to be pushed. Each construct flushes that text
  // first, so the tokens come out in order and without gaps.
  void run() {
    const std::size_t n = line_.size();
    const std::array<bool, 256> &starts = construct_starts(markdown_);
    while (i_ < n) {
      // Most bytes start no construct: step over them in one tight loop.
      // Only ASCII bytes start constructs, so the scan never stops inside a
      // UTF-8 character. Outside markdown only two bytes start one, and
      // eight bytes at a time are tested for them first.
      if (!markdown_) {
        i_ = skip_plain_words(line_, i_);
      }
      while (i_ < n && !starts[static_cast<unsigned char>(line_[i_])]) {
        ++i_;
      }
      if (i_ >= n) {
        break;
      }
      if (!try_construct()) {
        // A backquote run that opened nothing is stepped over whole. Moving by one byte would try
        // its tail as a shorter run, and "``a`" would wrongly give a span from index 1.
        i_ += line_[i_] == '`' ? run_end(line_, i_) - i_ : 1;
      }
    }
    // Pushes the text after the last construct; without it the end of the line would be missing
    // from the tokens.
    flush();
  }

  // The first position from `i` on where the eight bytes that start there
  // may hold a backquote or a backslash, or past the last whole word.
  static std::size_t skip_plain_words(std::string_view line, std::size_t i) noexcept {
    constexpr std::uint64_t kOnes = 0x0101'0101'0101'0101ULL;
    constexpr std::uint64_t kHighs = 0x8080'8080'8080'8080ULL;
    constexpr std::uint64_t kBackquotes = kOnes * '`';
    constexpr std::uint64_t kBackslashes = kOnes * '\\';
    // Fewer than eight bytes at the end are left to the byte loop in `run`. For 20 plain bytes
    // from 0 this returns 16.
    while (i + 8 <= line.size()) {
      std::uint64_t word = 0;
      // `memcpy` reads the word at any alignment. Byte order does not matter, because the test
      // asks only whether a match exists, not where.
      std::memcpy(&word, line.data() + i, 8);
      // A byte equal to `c` is a zero byte of `word ^ (kOnes * c)`.
      const std::uint64_t a = word ^ kBackquotes;
      const std::uint64_t b = word ^ kBackslashes;
      // The high bit test is nonzero exactly when one of the two words has a zero byte. A borrow
      // can also flag a neighbour of that byte, so the position is not read from the bits: `i`
      // stays at the start of the word and the caller's loop finds the byte.
      if ((((a - kOnes) & ~a) | ((b - kOnes) & ~b)) & kHighs) {
        break;
      }
      i += 8;
    }
    return i;
  }

  // The bytes at which the inline scan tries a rule.
  static const std::array<bool, 256> &construct_starts(bool markdown) noexcept {
    // Must agree with the cases of `try_construct`: a case whose byte is not in this table is not
    // reached from `run`, and a byte without a case just becomes text.
    static constexpr std::array<bool, 256> kMarkdown = [] {
      std::array<bool, 256> table{};
      for (unsigned char c : std::string_view("!*_<[]`\\")) {
        table[c] = true;
      }
      return table;
    }();
    // A byte added here must be tested in `skip_plain_words` too, or the word loop would jump over
    // it.
    static constexpr std::array<bool, 256> kPlain = [] {
      std::array<bool, 256> table{};
      table['`'] = true;
      table['\\'] = true;
      return table;
    }();
    return markdown ? kMarkdown : kPlain;
  }

private:
  // Safe to call with nothing pending, since `push_token` drops empty pieces.
  void flush() {
    push_token(tokens_, LexKind::RoxygenText, line_, offset_, text_start_, i_ - text_start_);
    text_start_ = i_;
  }
  // Appends the pending text and one token up to `end`, and moves on to it.
  bool emit(LexKind kind, std::size_t end) {
    // The pending text lies before the new token, so it has to be pushed first. The constant true
    // lets callers write `return emit(...)` or `simple && emit(...)`.
    flush();
    push_token(tokens_, kind, line_, offset_, i_, end - i_);
    i_ = text_start_ = end;
    return true;
  }

  // True means that `i_` has moved past something. False means that nothing was pushed and `i_` is
  // unchanged, so `run` takes the byte as text; a rule that pushed a token and then returned false
  // would break this.
  bool try_construct() {
    const unsigned char c = at(line_, i_);
    // Tried before the mode is looked at, since Rd macros count both in markdown and outside it.
    if (c == '\\') {
      return rd_macro();
    }
    if (!markdown_) {
      return c == '`' && i_ >= code_floor_ && plain_code_span();
    }
    switch (c) {
    case '!':
      // When no image fits, only the `!` becomes text and the `[` gets its own turn as a link.
      if (at(line_, i_ + 1) == '[') {
        if (auto end = scan_image(line_, i_)) {
          return emit(LexKind::MdImage, *end);
        }
      }
      return false;
    case '*':
    case '_':
      // A whole run such as `***` is one token; how it opens or closes emphasis is settled by the
      // inline pass, not here.
      return emit(LexKind::MdEmphasisDelim, run_end(line_, i_));
    case '<':
      if (auto end = scan_uri_autolink(line_, i_)) {
        return emit(LexKind::MdLink, *end);
      }
      if (auto end = scan_email_autolink(line_, i_)) {
        return emit(LexKind::MdLink, *end);
      }
      if (auto end = scan_inline_html(line_, i_)) {
        return emit(LexKind::MdHtml, *end);
      }
      return false;
    case '[':
      return open_bracket();
    case ']':
      return close_bracket();
    case '`': {
      const std::size_t open_end = run_end(line_, i_);
      // The span closes at the next run of equal length, and whatever lies between is taken as it
      // is, macros included. In "``a`b``" the opening run has length 2, the single backquote is
      // passed over, the closing run starts at 5 and the token ends at 7.
      if (auto close = find_backquote_run(line_, open_end, open_end - i_)) {
        return emit(LexKind::MdCode, *close + (open_end - i_));
      }
      return false;
    }
    default:
      return false;
    }
  }

  bool rd_macro() {
    // Keeps the second backslash of `\\link` from starting a macro.
    if (is_escaped(line_, i_)) {
      return false;
    }
    if (auto end = scan_rd_macro(line_, i_)) {
      return emit(LexKind::RoxygenRdMacro, *end);
    }
    if (opens_unclosed_macro(line_, i_)) {
      // The argument stays open: the block builders join this text with the
      // following lines.
      return emit(LexKind::RoxygenText, line_.size());
    }
    return false;
  }

  // Code spans outside markdown. Unlike the markdown case, a macro found between the two runs
  // cancels the span.
  bool plain_code_span() {
    const std::size_t open_end = run_end(line_, i_);
    const std::size_t length = open_end - i_;
    const auto close = find_backquote_run(line_, open_end, length);
    if (!close) {
      return false;
    }
    for (std::size_t k = open_end; k < *close; ++k) {
      if (line_[k] == '\\' && !is_escaped(line_, k) &&
          (scan_rd_macro(line_, k) || opens_unclosed_macro(line_, k))) {
        // A macro inside backquotes is a macro: the backquotes stay text and
        // the closing run must not open a span of its own.
        code_floor_ = *close + length;
        // `text_start_` stays where it was, so the opening backquotes join the pending text. In
        // "`\code{x}`" the floor becomes 10 and `i_` 1; the closing backquote at 9 is below the
        // floor and stays text.
        i_ = open_end;
        return true;
      }
    }
    return emit(LexKind::RoxygenCode, *close + length);
  }

  // Decides between three results for a `[`: a delimiter that the inline pass can pair later, one
  // finished `MdLink` token, or plain text. The order of the tests matters, since later ones rely
  // on what earlier ones have ruled out.
  bool open_bracket() {
    const std::size_t p = i_;
    if (p > 0 && line_[p - 1] == '\\') {
      return false;
    }
    const auto q = scan_balanced(line_, p, '[', ']');
    if (!q) {
      // With no closing bracket, the `[` becomes a delimiter only if no other bracket follows on
      // the line; otherwise it stays text.
      if (!has_bracket(line_.substr(p + 1))) {
        return emit(LexKind::MdLinkDelim, p + 1);
      }
      return false;
    }
    // The text between the brackets, without them; `q` is one past the closing one.
    const std::string_view text = line_.substr(p + 1, *q - 1 - (p + 1));
    const bool has_brackets = has_bracket(text);
    const unsigned char after = at(line_, *q);
    // 0 when no valid inline-link tail follows the bracket.
    const std::size_t tail = after == '(' ? scan_link_tail(line_, *q).value_or(0) : 0;
    // An inline link whose text has no brackets is pushed completely here. `[a](u)` has `p` = 0,
    // `q` = 3 and `tail` = 6, giving a delimiter for [0, 1), text for [1, 2) and a delimiter for
    // [2, 6).
    if (!has_brackets && tail != 0) {
      emit(LexKind::MdLinkDelim, p + 1);
      // The line is cut before the `]`, so no construct in the link text can run past it. It is
      // still a prefix of the same line, so `offset_` stays right. The text holds no `[`, so this
      // call cannot recurse further.
      lex_roxygen_line(tokens_, line_.substr(0, *q - 1), offset_, p + 1, true, false);
      // The nested scan has pushed everything up to the `]`; both positions must jump there, or
      // the link text would be pushed twice.
      i_ = text_start_ = *q - 1;
      return emit(LexKind::MdLinkDelim, tail);
    }
    if (!has_bracket(line_.substr(p + 1))) {
      return emit(LexKind::MdLinkDelim, p + 1);
    }
    const bool simple = is_simple_link_text(text);
    // `[a]`, `[a][b]` and a link with a broken tail such as `[a](b c)` end here: only the `[` is
    // pushed, and the scan goes on with the text inside.
    if (simple && text.find('!') == std::string_view::npos && after != '{' && tail == 0) {
      return emit(LexKind::MdLinkDelim, p + 1);
    }
    if (has_brackets) {
      return emit(LexKind::MdLinkDelim, p + 1);
    }
    // What gets here has no inner bracket and no valid inline tail, and is empty, holds a `!` or
    // is followed by `{`. So `[a!]` becomes one `MdLink`, while the `[` of `[]` stays text because
    // empty text is not simple.
    switch (after) {
    case '(':
      if (tail != 0) {
        return emit(LexKind::MdLink, tail);
      }
      return simple && emit(LexKind::MdLink, *q);
    case '{':
      return false;
    case '[':
      // The reference is taken into the same token: `[a!][r]` is one `MdLink` of 7 bytes.
      if (auto r = scan_balanced(line_, *q, '[', ']')) {
        return emit(LexKind::MdLink, *r);
      }
      return false;
    default:
      return simple && emit(LexKind::MdLink, *q);
    }
  }

  // Meets the `]` of brackets whose `[` was pushed alone or left as text. The delimiter takes in
  // what belongs to the link after it, so that the destination is not scanned as text.
  bool close_bracket() {
    const std::size_t p = i_;
    if (p > 0 && line_[p - 1] == '\\') {
      return false;
    }
    switch (at(line_, p + 1)) {
    case '(':
      // A valid tail goes into the token with the `]`; with a broken one only the `]` is pushed
      // and the `(` goes on as text.
      if (auto tail = scan_link_tail(line_, p + 1)) {
        return emit(LexKind::MdLinkDelim, *tail);
      }
      return emit(LexKind::MdLinkDelim, p + 1);
    case '[': {
      if (auto r = scan_balanced(line_, p + 1, '[', ']')) {
        const std::string_view reference = line_.substr(p + 2, *r - 1 - (p + 2));
        const unsigned char next = at(line_, *r);
        // Only the `]` is pushed, so that the scan meets the `[` of the reference next and gives
        // it tokens of its own.
        if (is_simple_link_text(reference) && next != '(' && next != '{') {
          return emit(LexKind::MdLinkDelim, p + 1);
        }
      }
      // The empty reference is one token: in `[a][]` the delimiter covers [2, 5).
      if (at(line_, p + 2) == ']') {
        return emit(LexKind::MdLinkDelim, p + 3);
      }
      return false;
    }
    case '{':
      return false;
    default:
      return emit(LexKind::MdLinkDelim, p + 1);
    }
  }

  lexer::TokenList &tokens_;
  // Must be a view into the source text itself, not a copy, because `push_token` works out the
  // start of that text from its address.
  std::string_view line_;
  // Offset of the line's first byte in the source; the other positions here count from the start
  // of the line.
  std::uint64_t offset_;
  std::size_t i_;
  // Start of the text not yet pushed; it does not pass `i_`.
  std::size_t text_start_;
  // Backquotes before this position open no span outside markdown.
  std::size_t code_floor_;
  bool markdown_;
};

} // namespace

bool is_fence_at(std::string_view line, std::size_t i) noexcept {
  const unsigned char c = at(line, i);
  if (c != '`' && c != '~') {
    return false;
  }
  const std::size_t end = run_end(line, i);
  if (end - i < 3) {
    return false;
  }
  // A backquote later in the line means inline code, as in "```a```", not a fence. A fence of
  // tildes has no such limit.
  return c == '~' || line.find('`', end) == std::string_view::npos;
}

// `i` is at the `<`. Accepts a scheme, a colon and then anything but spaces, control bytes and `<`
// up to the `>`. For `<ab:x>` the scheme length is 2 and the result is 6.
std::optional<std::size_t> scan_uri_autolink(std::string_view line, std::size_t i) noexcept {
  if (!is_letter(at(line, i + 1)) || i + 2 >= line.size()) {
    return std::nullopt;
  }
  std::size_t j = i + 2;
  while (j < line.size()) {
    const unsigned char c = at(line, j);
    if (!(is_alnum(c) || c == '+' || c == '.' || c == '-')) {
      break;
    }
    ++j;
  }
  const std::size_t scheme_length = j - i - 1;
  if (scheme_length < 2 || scheme_length > 32 || at(line, j) != ':') {
    return std::nullopt;
  }
  // The first `++j` steps over the colon. The rest may be empty, so `<ab:>` is accepted too.
  for (++j; j < line.size(); ++j) {
    const unsigned char c = at(line, j);
    if (c == '>') {
      return j + 1;
    }
    if (c == ' ' || c == '<' || c < 0x20 || c == 0x7F) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Tokens must arrive in source order, each starting where the last one ended. `from` counts from
// the start of the line and is shifted by `line_offset`. Offsets are stored in 32 bits, so the
// text must be shorter than 4 GiB.
void push_token(lexer::TokenList &tokens, LexKind kind, std::string_view line,
                std::uint64_t line_offset, std::size_t from, std::size_t length) {
  // Lets callers push a possibly empty piece without testing it, as `flush` and `push_whitespace`
  // do.
  if (length == 0) {
    return;
  }
  // Where offset 0 of the text is: the line's tokens tile the text, so the
  // list appends them without a check of their own.
  const auto base =
      reinterpret_cast<const char *>(reinterpret_cast<std::uintptr_t>(line.data()) - line_offset);
  tokens.push_next(base, static_cast<std::uint32_t>(line_offset + from),
                   static_cast<std::uint32_t>(line_offset + from + length), kind);
}

// Returns the first position that is not a blank, which equals `from` when no token was pushed.
std::size_t push_whitespace(lexer::TokenList &tokens, std::string_view line,
                            std::uint64_t line_offset, std::size_t from) {
  const std::size_t end = skip_blanks(line, from);
  push_token(tokens, LexKind::Whitespace, line, line_offset, from, end - from);
  return end;
}

// Lexes `line[start, line.size())` in two steps: first the block forms that claim the whole rest
// of the line as one token, then list markers and the inline scan for what remains. Bytes before
// `start` get no token but can still be looked at, for instance for a backslash before a bracket.
void lex_roxygen_line(lexer::TokenList &tokens, std::string_view line, std::uint64_t line_offset,
                      std::size_t start, bool markdown, bool allow_block_start) {
  if (start >= line.size()) {
    return;
  }
  std::size_t position = start;
  if (markdown && allow_block_start) {
    const std::string_view rest = line.substr(start);
    // `Error` stands for "no block form found"; it is not pushed as a token.
    LexKind whole_line = LexKind::Error;
    if (is_fence_at(line, start)) {
      whole_line = LexKind::MdFence;
    } else if (scan_html_block_start(line, start)) {
      whole_line = LexKind::MdHtmlBlockLine;
    } else if (is_table_delimiter_row(rest)) {
      whole_line = LexKind::MdTableDelimiterRow;
    } else if (is_atx_heading_marker(line, start)) {
      // The order settles lines that fit several forms: `---` is an underline before it can be a
      // thematic break, and `* * *` is a break before it can be read as three list markers.
      whole_line = LexKind::MdAtxHeadingLine;
    } else if (is_setext_underline(line, start)) {
      whole_line = LexKind::MdSetextUnderline;
    } else if (is_thematic_break(line, start)) {
      whole_line = LexKind::MdThematicBreakLine;
    } else if (is_block_quote_start(line, start)) {
      whole_line = LexKind::MdBlockQuoteLine;
    }
    if (whole_line != LexKind::Error) {
      push_token(tokens, whole_line, line, line_offset, start, line.size() - start);
      return;
    }
    if (is_list_marker(line, start)) {
      position = lex_md_list_markers(tokens, line, line_offset, start);
    }
  }
  // `position` may already be the end of the line when the list markers took all of it; the scan
  // then pushes nothing.
  InlineScan(tokens, line, line_offset, position, start, markdown).run();
}

// Recognizes a roxygen comment line that holds only the switch: the hashes, a quote, at most one
// blank, the tag and trailing white space.
MarkdownToggle markdown_toggle(std::string_view line) noexcept {
  std::size_t i = 0;
  while (i < line.size() && line[i] == '#') {
    ++i;
  }
  if (at(line, i) != '\'') {
    return MarkdownToggle::None;
  }
  ++i;
  if (is_blank(at(line, i))) {
    ++i;
  }
  // Most lines are no switch: they do not go on with "@m" or "@n".
  if (at(line, i) != '@' || (at(line, i + 1) != 'm' && at(line, i + 1) != 'n')) {
    return MarkdownToggle::None;
  }
  std::string_view rest = line.substr(std::min(i, line.size()));
  // Also drops a carriage return, so lines ending in CR LF match as well.
  while (!rest.empty() && is_md_space(static_cast<unsigned char>(rest.back()))) {
    rest.remove_suffix(1);
  }
  // The whole rest must match, with its case: `@md x` and `@nomd` are no switches.
  if (rest == "@md") {
    return MarkdownToggle::On;
  }
  if (rest == "@noMd") {
    return MarkdownToggle::Off;
  }
  return MarkdownToggle::None;
}

// `position` is at the backslash; the caller checks whether that backslash is itself escaped.
// Returns one past the macro, or nothing when the macro needs a group that is absent or stays
// open.
std::optional<std::size_t> scan_rd_macro(std::string_view line, std::size_t position) noexcept {
  if (!is_letter(at(line, position + 1))) {
    return std::nullopt;
  }
  std::size_t j = position + 2;
  while (is_alnum(at(line, j))) {
    ++j;
  }
  const std::string_view name = line.substr(position + 1, j - position - 1);
  const int n_args = tables::rd_macro_arg_count(name);
  // A macro that is unknown or takes no arguments ends with its name, and a brace after it is left
  // to the caller's scan.
  if (n_args == 0 || !tables::is_known_rd_macro(name)) {
    return j;
  }
  // An option in brackets may stand between the name and the first group, as in `\link[pkg]{x}`.
  // If it does not close, there is no macro.
  if (at(line, j) == '[') {
    const auto option_end = scan_balanced(line, j, '[', ']');
    if (!option_end) {
      return std::nullopt;
    }
    j = *option_end;
  }
  if (at(line, j) != '{') {
    return std::nullopt;
  }
  const auto first_end = scan_balanced(line, j, '{', '}');
  if (!first_end) {
    return std::nullopt;
  }
  j = *first_end;
  // Only the first group is required. Further ones must follow without a gap, up to `n_args`: with
  // two arguments, `\m{a}{b}{c}` ends after `{b}`. A later group that stays open ends the macro
  // before it.
  for (int n_taken = 1; n_taken < n_args && at(line, j) == '{'; ++n_taken) {
    const auto group_end = scan_balanced(line, j, '{', '}');
    if (!group_end) {
      break;
    }
    j = *group_end;
  }
  return j;
}

// `position` is expected at the opening byte, which raises the depth to 1. The result is one past
// its partner: for "{a{b}c}" it is 7. Nothing is returned when the line ends first.
std::optional<std::size_t> scan_balanced(std::string_view line, std::size_t position, char open,
                                         char close) noexcept {
  std::size_t depth = 0;
  for (std::size_t j = position; j < line.size(); ++j) {
    const char c = line[j];
    if (c == '\\') {
      // Skips the escaped byte, so an escaped bracket changes no depth. At the end of the line `j`
      // may step past it, which the loop condition catches.
      ++j;
    } else if (c == open) {
      ++depth;
    } else if (c == close) {
      // `<= 1` rather than `== 1` keeps the unsigned depth from wrapping when a closing byte comes
      // with no opener before it.
      if (depth <= 1) {
        return j + 1;
      }
      --depth;
    }
  }
  return std::nullopt;
}

// `position` is at the `(`. Reads a destination, an optional title and the `)`, with white space
// allowed around them, and returns one past the `)`. `()` with an empty destination is valid and
// gives 2.
std::optional<std::size_t> scan_link_tail(std::string_view line, std::size_t position) noexcept {
  const std::size_t n = line.size();
  std::size_t j = position + 1;
  while (j < n && is_md_space(at(line, j))) {
    ++j;
  }
  // In angle brackets the destination may hold spaces and parentheses, but no newline and no
  // second `<`.
  if (at(line, j) == '<') {
    ++j;
    while (j < n && line[j] != '>') {
      if (line[j] == '\n' || line[j] == '<') {
        return std::nullopt;
      }
      ++j;
    }
    if (j >= n) {
      return std::nullopt;
    }
    ++j;
  } else {
    // A bare destination may hold balanced parentheses: in `(a(b)c)` the first `)` only lowers the
    // depth, and the last one ends the destination. White space ends it at any depth.
    std::size_t depth = 0;
    for (;; ++j) {
      if (j >= n) {
        return std::nullopt;
      }
      const unsigned char c = at(line, j);
      if (is_md_space(c)) {
        break;
      }
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (depth == 0) {
          break;
        }
        --depth;
      }
    }
  }
  const std::size_t destination_end = j;
  while (j < n && is_md_space(at(line, j))) {
    ++j;
  }
  if (at(line, j) == ')') {
    return j + 1;
  }
  // A title needs white space before it, so `(<u>"t")` is rejected.
  if (j == destination_end || j >= n) {
    return std::nullopt;
  }
  const char quote = line[j];
  std::size_t title_end = 0;
  if (quote == '"' || quote == '\'') {
    // Remembers the last quote that follows a backslash, as a fallback when no plain one closes
    // the title. In `(u "a\")` the quote at 6 is the only candidate, so the title ends at 7 and
    // the tail at 8.
    std::size_t last_escaped = 0;
    for (std::size_t k = j + 1; k < n; ++k) {
      if (line[k] == quote) {
        if (line[k - 1] != '\\') {
          title_end = k + 1;
          break;
        }
        last_escaped = k + 1;
      }
    }
    if (title_end == 0) {
      title_end = last_escaped;
    }
  } else if (quote == '(') {
    // A title in parentheses must not contain an unescaped `(`.
    for (std::size_t k = j + 1; k < n; ++k) {
      if (line[k - 1] == '\\') {
        continue;
      }
      if (line[k] == '(') {
        return std::nullopt;
      }
      if (line[k] == ')') {
        title_end = k + 1;
        break;
      }
    }
  }
  // 0 means that no title was found, which includes a stray word: `(a b)` is no link tail.
  if (title_end == 0) {
    return std::nullopt;
  }
  j = title_end;
  while (j < n && is_md_space(at(line, j))) {
    ++j;
  }
  return at(line, j) == ')' ? std::optional<std::size_t>(j + 1) : std::nullopt;
}

// True for text that is not empty and has no bracket without a backslash before it. The first byte
// is tested separately because nothing comes before it.
bool is_simple_link_text(std::string_view text) noexcept {
  if (text.empty() || text[0] == '[' || text[0] == ']') {
    return false;
  }
  for (std::size_t k = 1; k < text.size(); ++k) {
    if ((text[k] == '[' || text[k] == ']') && text[k - 1] != '\\') {
      return false;
    }
  }
  return true;
}

// Falls back to the bracket alone when the tail is broken: `![a](b c)` ends at 4 and the
// parentheses stay text. Alternative text with inner brackets gets no such fallback.
std::optional<std::size_t> resolve_image_end(std::optional<std::size_t> tail_result,
                                             std::string_view alt_text,
                                             std::size_t after_bracket) noexcept {
  if (tail_result) {
    return tail_result;
  }
  if (is_simple_link_text(alt_text)) {
    return after_bracket;
  }
  return std::nullopt;
}

// `position` is at the `<`. The special forms are tested from the most specific prefix to the
// least: "<!-->" and "<!--->" also start with "<!--", and CDATA also starts with "<!".
std::optional<std::size_t> scan_inline_html(std::string_view line, std::size_t position) noexcept {
  const std::string_view rest = line.substr(position);
  if (rest.starts_with("<!-->")) {
    return position + 5;
  }
  if (rest.starts_with("<!--->")) {
    return position + 6;
  }
  if (rest.starts_with("<!--")) {
    for (std::size_t k = 4; k + 3 <= rest.size(); ++k) {
      // A dash right before "-->" rejects that end, so `<!--a--->` does not close there. At `k` =
      // 4 the byte before is the opener's own dash, which must not count; this is what lets
      // `<!---->` end at 7.
      if (rest.compare(k, 3, "-->") == 0 && (k == 4 || rest[k - 1] != '-')) {
        return position + k + 3;
      }
    }
    return std::nullopt;
  }
  if (rest.size() >= 9 && equals_ignoring_case(rest.substr(0, 9), "<![cdata[")) {
    const std::size_t close = rest.find("]]>", 9);
    return close == std::string_view::npos ? std::nullopt
                                           : std::optional<std::size_t>(position + close + 3);
  }
  // A declaration: capital letters, white space, then anything up to the first `>`.
  if (rest.starts_with("<!")) {
    std::size_t k = 2;
    while (k < rest.size() && rest[k] >= 'A' && rest[k] <= 'Z') {
      ++k;
    }
    if (k == 2 || k >= rest.size() || !is_tag_space(static_cast<unsigned char>(rest[k]))) {
      return std::nullopt;
    }
    const std::size_t close = rest.find('>', k);
    return close == std::string_view::npos ? std::nullopt
                                           : std::optional<std::size_t>(position + close + 1);
  }
  if (rest.starts_with("<?")) {
    // Searching from 2 keeps the opening `?` from serving as the closing one in `<?>`.
    const std::size_t close = rest.find("?>", 2);
    return close == std::string_view::npos ? std::nullopt
                                           : std::optional<std::size_t>(position + close + 2);
  }
  return scan_html_tag(line, position);
}

// Accepts one complete opening or closing tag and returns one past its `>`. Any tag name is taken;
// only the shape is checked.
std::optional<std::size_t> scan_html_tag(std::string_view line, std::size_t position) noexcept {
  const std::size_t n = line.size();
  std::size_t j = position + 1;
  const bool closing = at(line, j) == '/';
  if (closing) {
    ++j;
  }
  if (!is_letter(at(line, j))) {
    return std::nullopt;
  }
  while (j < n && (is_alnum(at(line, j)) || at(line, j) == '-')) {
    ++j;
  }
  auto skip_space = [&](std::size_t k) {
    while (k < n && is_tag_space(at(line, k))) {
      ++k;
    }
    return k;
  };
  // A closing tag takes no attributes, only white space before the `>`.
  if (closing) {
    j = skip_space(j);
    return at(line, j) == '>' ? std::optional<std::size_t>(j + 1) : std::nullopt;
  }
  for (;;) {
    const std::size_t space_end = skip_space(j);
    const unsigned char c = at(line, space_end);
    // An attribute must be separated by white space and start with a letter, `_` or `:`. Otherwise
    // the attributes are over, and `j` moves past the white space to where `/` or `>` may stand.
    if (space_end == j || !(is_letter(c) || c == '_' || c == ':')) {
      j = space_end;
      break;
    }
    j = space_end + 1;
    while (j < n) {
      const unsigned char d = at(line, j);
      if (!(is_alnum(d) || d == '_' || d == '.' || d == ':' || d == '-')) {
        break;
      }
      ++j;
    }
    const std::size_t equals = skip_space(j);
    // For an attribute without a value `j` stays right after its name, before the white space. The
    // next round needs that white space to accept another attribute, as in `<a b c>`.
    if (at(line, equals) != '=') {
      continue;
    }
    std::size_t value = skip_space(equals + 1);
    const unsigned char quote = at(line, value);
    if (quote == '"' || quote == '\'') {
      // A quoted value runs to the next quote of the same kind and may contain `>`; backslashes
      // have no effect.
      const std::size_t close = line.find(static_cast<char>(quote), value + 1);
      if (close == std::string_view::npos) {
        return std::nullopt;
      }
      j = close + 1;
    } else {
      std::size_t k = value;
      while (k < n) {
        const unsigned char d = at(line, k);
        if (is_tag_space(d) || d == '"' || d == '\'' || d == '=' || d == '<' || d == '>' ||
            d == '`') {
          break;
        }
        ++k;
      }
      // An equals sign with no value, as in `<a b=>`, makes the whole text no tag.
      if (k == value) {
        return std::nullopt;
      }
      j = k;
    }
  }
  if (at(line, j) == '/') {
    ++j;
  }
  return at(line, j) == '>' ? std::optional<std::size_t>(j + 1) : std::nullopt;
}

// `position` is at the `<`. Needs a local part that is not empty, an `@`, and labels separated by
// dots up to the `>`. One label is enough: `<a@b>` gives 5.
std::optional<std::size_t> scan_email_autolink(std::string_view line,
                                               std::size_t position) noexcept {
  constexpr std::string_view kLocalPunctuation = ".!#$%&'*+/=?^_{|}~-`";
  const std::size_t n = line.size();
  std::size_t j = position + 1;
  while (j < n &&
         (is_alnum(at(line, j)) || kLocalPunctuation.find(line[j]) != std::string_view::npos)) {
    ++j;
  }
  if (j == position + 1 || at(line, j) != '@') {
    return std::nullopt;
  }
  ++j;
  for (;;) {
    const std::size_t label_start = j;
    while (j < n && (is_alnum(at(line, j)) || at(line, j) == '-')) {
      ++j;
    }
    const std::size_t length = j - label_start;
    // The zero length test must come first, since it keeps `j - 1` inside the label. A label has 1
    // to 63 bytes and neither starts nor ends with a dash.
    if (length == 0 || length > 63 || !is_alnum(at(line, label_start)) ||
        !is_alnum(at(line, j - 1))) {
      return std::nullopt;
    }
    if (at(line, j) == '.') {
      ++j;
      continue;
    }
    return at(line, j) == '>' ? std::optional<std::size_t>(j + 1) : std::nullopt;
  }
}

// Looks only at how the line begins; the construct need not close on it. `position` must be at the
// `<`, as leading spaces are not skipped.
bool scan_html_block_start(std::string_view line, std::size_t position) noexcept {
  static constexpr std::string_view kBlockTags[] = {
      "address", "article",  "aside",   "base",     "basefont", "blockquote", "body",
      "caption", "center",   "col",     "colgroup", "dd",       "details",    "dialog",
      "dir",     "div",      "dl",      "dt",       "fieldset", "figcaption", "figure",
      "footer",  "form",     "frame",   "frameset", "h1",       "h2",         "h3",
      "h4",      "h5",       "h6",      "head",     "header",   "hr",         "html",
      "iframe",  "legend",   "li",      "link",     "main",     "menu",       "menuitem",
      "nav",     "noframes", "ol",      "optgroup", "option",   "p",          "param",
      "search",  "section",  "summary", "table",    "tbody",    "td",         "tfoot",
      "th",      "thead",    "title",   "tr",       "track",    "ul"};
  // For these names only the opening tag starts a block; `</pre>` does not.
  static constexpr std::string_view kRawTextTags[] = {"pre", "script", "style", "textarea"};
  const std::string_view rest = line.substr(position);
  if (!rest.starts_with('<')) {
    return false;
  }
  if (rest.starts_with("<!--") || rest.starts_with("<?") ||
      (rest.size() >= 9 && equals_ignoring_case(rest.substr(0, 9), "<![cdata["))) {
    return true;
  }
  if (rest.starts_with("<!")) {
    return rest.size() > 2 && rest[2] >= 'A' && rest[2] <= 'Z';
  }
  std::size_t k = 1;
  const bool closing = at(rest, k) == '/';
  if (closing) {
    ++k;
  }
  const std::size_t name_start = k;
  while (k < rest.size() && is_alnum(at(rest, k))) {
    ++k;
  }
  // Tag names are at most 10 bytes; a longer name matches none.
  const std::size_t name_length = k - name_start;
  // This limit is also what keeps the copy below inside `lowered`. A longer name in the tables
  // needs both numbers raised.
  if (name_length == 0 || name_length > 10) {
    return false;
  }
  char lowered[10];
  for (std::size_t m = 0; m < name_length; ++m) {
    const auto c = static_cast<unsigned char>(rest[name_start + m]);
    lowered[m] = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
  }
  const std::string_view name(lowered, name_length);
  const unsigned char next = at(rest, k);
  // The name has to end here, so that `<pre-x>` is not taken for `<pre>`.
  const bool ends_name = k == rest.size() || next == ' ' || next == '\t' || next == '>';
  for (std::string_view raw : kRawTextTags) {
    if (!closing && name == raw) {
      return ends_name;
    }
  }
  for (std::string_view block : kBlockTags) {
    if (name == block) {
      return ends_name || rest.substr(k).starts_with("/>");
    }
  }
  // Any other tag, such as `<span>`, starts no block and is left to the inline scan.
  return false;
}

// One to six hashes, then a blank or the end of the line: `#` alone counts, `#a` and seven hashes
// do not.
bool is_atx_heading_marker(std::string_view line, std::size_t position) noexcept {
  std::size_t j = position;
  while (j < line.size() && line[j] == '#') {
    ++j;
  }
  const std::size_t n_hashes = j - position;
  return n_hashes >= 1 && n_hashes <= 6 && (j == line.size() || is_blank(at(line, j)));
}

// After up to three spaces, the rest must consist of one marker character and blanks, with at
// least three markers: `* * *` counts, `**` and `*-*` do not.
bool is_thematic_break(std::string_view line, std::size_t position) noexcept {
  std::size_t j = position;
  std::size_t n_spaces = 0;
  while (n_spaces < 3 && at(line, j) == ' ') {
    ++j;
    ++n_spaces;
  }
  const unsigned char c = at(line, j);
  if (c != '*' && c != '-' && c != '_') {
    return false;
  }
  std::size_t count = 0;
  for (; j < line.size(); ++j) {
    const unsigned char d = at(line, j);
    if (d == c) {
      ++count;
    } else if (!is_blank(d)) {
      return false;
    }
  }
  return count >= 3;
}

namespace {

// The end of the list marker at `position`, or 0 when none starts there.
std::size_t list_marker_end(std::string_view line, std::size_t position) noexcept {
  const unsigned char c = at(line, position);
  std::size_t end = 0;
  if (c == '-' || c == '+' || c == '*') {
    end = position + 1;
  } else {
    std::size_t j = position;
    // Reads up to ten digits so that a number with more than nine is noticed and rejected below.
    while (is_digit(at(line, j)) && j - position < 10) {
      ++j;
    }
    const std::size_t n_digits = j - position;
    if (n_digits == 0 || n_digits > 9 || (at(line, j) != '.' && at(line, j) != ')')) {
      return 0;
    }
    end = j + 1;
  }
  // The marker must be followed by a blank or the end of the line; otherwise `*a*` would start a
  // list. For `12. x` the result is 3. As a marker has at least one byte, 0 is free to mean none.
  return end == line.size() || is_blank(at(line, end)) ? end : 0;
}

} // namespace

bool is_list_marker(std::string_view line, std::size_t position) noexcept {
  return list_marker_end(line, position) != 0;
}

// Pushes the marker at `position` and those nested directly after it, and returns where the inline
// scan goes on. `- 1. a` gives a marker for [0, 1), text for [1, 2), a marker for [2, 4) and the
// result 4.
std::size_t lex_md_list_markers(lexer::TokenList &tokens, std::string_view line,
                                std::uint64_t line_offset, std::size_t position) {
  std::size_t marker = position;
  for (;;) {
    const std::size_t end = list_marker_end(line, marker);
    // In the first round this is the caller's duty; in later ones `is_list_marker` has checked
    // `content` before the loop repeats.
    check_invariant(end != 0, "caller checked scan_md_list_marker");
    push_token(tokens, LexKind::MdListMarker, line, line_offset, marker, end - marker);
    const std::size_t content = skip_blanks(line, end);
    // An empty item, or one with more than four blanks after the marker, ends the search; the
    // blanks are left for the inline scan to push.
    if (content == end || content == line.size() || content - end > 4) {
      return end;
    }
    LexKind whole_line = LexKind::Error;
    // Tested before another marker is tried, so that `- * * *` is an item holding a thematic
    // break, not four markers.
    if (is_thematic_break(line, content)) {
      whole_line = LexKind::MdThematicBreakLine;
    } else if (line[content] == '>') {
      whole_line = LexKind::MdBlockQuoteLine;
    } else if (is_atx_heading_marker(line, content)) {
      whole_line = LexKind::MdAtxHeadingLine;
    } else if (is_fence_at(line, content)) {
      whole_line = LexKind::MdFence;
    } else if (scan_html_block_start(line, content)) {
      whole_line = LexKind::MdHtmlBlockLine;
    }
    if (whole_line != LexKind::Error) {
      push_token(tokens, LexKind::RoxygenText, line, line_offset, end, content - end);
      push_token(tokens, whole_line, line, line_offset, content, line.size() - content);
      // The whole line has been pushed, and this result leaves the inline scan nothing to do.
      return line.size();
    }
    if (!is_list_marker(line, content)) {
      return end;
    }
    push_token(tokens, LexKind::RoxygenText, line, line_offset, end, content - end);
    marker = content;
  }
}

bool is_table_delimiter_row(std::string_view text) noexcept {
  // Every line of a block is tested; most hold no pipe at all.
  if (std::memchr(text.data(), '|', text.size()) == nullptr) {
    return false;
  }
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && is_md_space(static_cast<unsigned char>(text[first]))) {
    ++first;
  }
  while (last > first && is_md_space(static_cast<unsigned char>(text[last - 1]))) {
    --last;
  }
  const std::string_view trimmed = text.substr(first, last - first);
  bool has_pipe = false;
  // The quick search above also finds escaped pipes; at least one pipe must be unescaped.
  for (std::size_t k = 0; k < trimmed.size(); ++k) {
    if (trimmed[k] == '\\') {
      ++k;
    } else if (trimmed[k] == '|') {
      has_pipe = true;
      break;
    }
  }
  if (!has_pipe) {
    return false;
  }
  // Each cell must be dashes with an optional colon at either end, as in `|:--|--:|`. One other
  // cell makes the line ordinary text.
  for (std::string_view cell : split_table_row(trimmed)) {
    std::size_t a = 0;
    std::size_t b = cell.size();
    while (a < b && is_md_space(static_cast<unsigned char>(cell[a]))) {
      ++a;
    }
    while (b > a && is_md_space(static_cast<unsigned char>(cell[b - 1]))) {
      --b;
    }
    if (a < b && cell[a] == ':') {
      ++a;
    }
    // `b > a` keeps a lone `:` from being counted at both ends, which would move `b` below `a`.
    if (b > a && cell[b - 1] == ':') {
      --b;
    }
    if (a >= b) {
      return false;
    }
    for (std::size_t k = a; k < b; ++k) {
      if (cell[k] != '-') {
        return false;
      }
    }
  }
  return true;
}

// The cells are views into `text`, so they are valid only as long as it is. They keep their inner
// blanks and backslashes. `|a|b|` gives two cells, "a" and "b".
std::vector<std::string_view> split_table_row(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && is_md_space(static_cast<unsigned char>(text[first]))) {
    ++first;
  }
  while (last > first && is_md_space(static_cast<unsigned char>(text[last - 1]))) {
    --last;
  }
  std::string_view row = text.substr(first, last - first);
  if (row.starts_with('|')) {
    row.remove_prefix(1);
  }
  // An escaped pipe at the end is content of the last cell and must stay.
  if (row.ends_with('|') && !is_escaped(row, row.size() - 1)) {
    row.remove_suffix(1);
  }
  std::vector<std::string_view> cells;
  std::size_t cell_start = 0;
  for (std::size_t k = 0; k < row.size(); ++k) {
    if (row[k] == '\\') {
      ++k;
    } else if (row[k] == '|') {
      cells.push_back(row.substr(cell_start, k - cell_start));
      cell_start = k + 1;
    }
  }
  // Pushed even when empty, so the result holds at least one cell, also for empty text.
  cells.push_back(row.substr(std::min(cell_start, row.size())));
  return cells;
}

// Both arguments must begin at the fence character itself. The closing run needs the same
// character, at least the opening length, and only white space after it: "```r" is closed by
// "````", but not by "``", "~~~" or "```r".
bool is_closing_fence(std::string_view opening_fence, std::string_view line_content) noexcept {
  if (opening_fence.empty() || (opening_fence[0] != '`' && opening_fence[0] != '~')) {
    return false;
  }
  const std::size_t opening_length = run_end(opening_fence, 0);
  if (line_content.empty() || line_content[0] != opening_fence[0]) {
    return false;
  }
  const std::size_t closing_length = run_end(line_content, 0);
  if (closing_length < opening_length) {
    return false;
  }
  for (std::size_t k = closing_length; k < line_content.size(); ++k) {
    if (!is_md_space(static_cast<unsigned char>(line_content[k]))) {
      return false;
    }
  }
  return true;
}

} // namespace orvex::parser::roxygen::lex
