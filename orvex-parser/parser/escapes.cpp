// The NUL-escape check over quoted strings and backquoted names.
#include "orvex-parser/parser/escapes.hpp"

#include <cstring>

namespace orvex::parser::escapes {

namespace {

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
    return (c | 0x20) - 'a' + 10;
  }
  return -1;
}

/// One escape read from its backslash: where it ends and whether its value
/// is zero. A malformed escape reads as not zero.
struct Escape {
  std::size_t end = 0;
  bool nul = false;
};

// Up to `most` hex digits from `p`, at least one; with `braced`, they must be
// followed by `}`, and more than `most` digits make the escape malformed:
// `\u{00000}` is refused by R as a whole, not read as `\u{0000}` and `0`.
Escape read_hex(std::string_view text, std::size_t p, std::size_t most, bool braced) {
  std::size_t q = p;
  bool zero = true;
  while (q < text.size() && hex_value(text[q]) >= 0 && (braced || q - p < most)) {
    zero = zero && text[q] == '0';
    ++q;
  }
  const std::size_t digits = q - p;
  if (digits == 0 || digits > most) {
    return {q, false};
  }
  if (braced) {
    if (q >= text.size() || text[q] != '}') {
      return {q, false};
    }
    ++q;
  }
  return {q, zero};
}

// The escape whose backslash is at `p` in a token opened by `quote`.
Escape read_escape(std::string_view text, std::size_t p, char quote) {
  const std::size_t n = text.size();
  if (p + 1 >= n) {
    return {n, false};
  }
  const char kind = text[p + 1];
  if (kind >= '0' && kind <= '7') {
    // `\0` to `\777`: in `"\08"` the escape is `\0` and `8` is a character.
    std::size_t q = p + 1;
    bool zero = true;
    while (q < n && q - (p + 1) < 3 && text[q] >= '0' && text[q] <= '7') {
      zero = zero && text[q] == '0';
      ++q;
    }
    return {q, zero};
  }
  if (kind == 'x') {
    return read_hex(text, p + 2, 2, false);
  }
  if ((kind == 'u' || kind == 'U') && quote != '`') {
    const std::size_t most = kind == 'u' ? 4 : 8;
    if (p + 2 < n && text[p + 2] == '{') {
      return read_hex(text, p + 3, most, true);
    }
    return read_hex(text, p + 2, most, false);
  }
  // Any other escape, as the lexer reads it, is the backslash and one byte.
  return {p + 2, false};
}

} // namespace

std::vector<cst::TextSpan> nul_escapes(std::string_view token) {
  std::vector<cst::TextSpan> out;
  if (token.empty() || (token[0] != '"' && token[0] != '\'' && token[0] != '`')) {
    return out;
  }
  const char quote = token[0];
  std::size_t p = 1;
  while (p < token.size()) {
    const void *found = std::memchr(token.data() + p, '\\', token.size() - p);
    if (found == nullptr) {
      break;
    }
    p = static_cast<std::size_t>(static_cast<const char *>(found) - token.data());
    const Escape escape = read_escape(token, p, quote);
    if (escape.nul) {
      out.push_back({static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(escape.end)});
    }
    p = escape.end;
  }
  return out;
}

void push_nul_escape_errors(const lexer::TokenList &tokens, std::vector<cst::ParseError> &errors) {
  std::vector<std::uint32_t> candidates;
  const std::size_t n = tokens.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Escapes stand in strings and backquoted names only.
    const lexer::LexKind kind = tokens.kind(i);
    if (kind != lexer::LexKind::String && kind != lexer::LexKind::Ident) {
      continue;
    }
    const lexer::LexToken token = tokens[i];
    if ((kind == lexer::LexKind::String || token.data[0] == '`') &&
        std::memchr(token.data, '\\', token.length) != nullptr) {
      candidates.push_back(static_cast<std::uint32_t>(i));
    }
  }
  push_nul_escape_errors(tokens, candidates, errors);
}

void push_nul_escape_errors(const lexer::TokenList &tokens,
                            std::span<const std::uint32_t> candidates,
                            std::vector<cst::ParseError> &errors) {
  for (const std::uint32_t index : candidates) {
    const lexer::LexToken token = tokens[index];
    for (const cst::TextSpan span : nul_escapes(token.text())) {
      errors.push_back(
          {std::string(kNulMessage), {token.start + span.start, token.start + span.end}});
    }
  }
}

bool is_unclosed_quote(std::string_view token) noexcept {
  const char quote = token.empty() ? '\0' : token.front();
  if (quote != '"' && quote != '\'' && quote != '`') {
    return false;
  }
  // The lexer's scan: the token ends just after its closing quote, if any.
  for (std::size_t i = 1; i < token.size(); ++i) {
    if (token[i] == '\\') {
      ++i;
    } else if (token[i] == quote) {
      return false;
    }
  }
  return true;
}

void push_unterminated_error(const lexer::TokenList &tokens, std::vector<cst::ParseError> &errors) {
  if (tokens.empty()) {
    return;
  }
  const lexer::LexToken last = tokens.back();
  if ((last.kind == lexer::LexKind::String || last.kind == lexer::LexKind::Ident) &&
      is_unclosed_quote(last.text())) {
    errors.push_back(cst::ParseError{std::string(kUnterminatedMessage),
                                     cst::TextSpan{last.start, last.start + 1}});
  }
}

} // namespace orvex::parser::escapes
