// The quoted strings and backquoted names that R refuses while reading: an
// escape whose value is the NUL character, and a quote never closed. The
// lexer keeps such a token whole; these checks, run over the lexer's tokens,
// report each as a parse error: a NUL escape over the escape's own bytes, an
// open quote over its opening quote.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "orvex-parser/cst/parse_result.hpp"
#include "orvex-parser/parser/lexer.hpp"

namespace orvex::parser::escapes {

inline constexpr std::string_view kNulMessage = "nul character not allowed";

/// The spans, relative to the token's first byte, of the escapes in `token`
/// that decode to NUL. `token` is the text of a `String` or `Ident` token; a
/// quoted string (first byte `"` or `'`) counts `\0` to `\000` (one to three
/// octal digits), `\x0`/`\x00`, `\u` with one to four hex digits or `\u{...}`
/// with one to four, and `\U` with one to eight or `\U{...}` with one to
/// eight, all of value zero: `"a\x001"` has one at 2..6. A backquoted name
/// (first byte a backquote) counts only the octal and `\x` forms, as R reads
/// no `\u` in names. Any other text (a name, a raw string `r"(\0)"`) has none.
/// A malformed escape, such as `\u{0` without its `}`, is not counted.
std::vector<cst::TextSpan> nul_escapes(std::string_view token);

/// Appends "nul character not allowed" over each such escape of `tokens`,
/// in token order; the spans are in the offsets of the tokens. Only `String`
/// and `Ident` tokens holding a backslash are examined, so a file without
/// escapes costs one byte search per string.
void push_nul_escape_errors(const lexer::TokenList &tokens, std::vector<cst::ParseError> &errors);
/// The same over the tokens at `candidates` only, such as the lexer's notes
/// of the quoted tokens that hold a backslash.
void push_nul_escape_errors(const lexer::TokenList &tokens,
                            std::span<const std::uint32_t> candidates,
                            std::vector<cst::ParseError> &errors);

inline constexpr std::string_view kUnterminatedMessage = "unterminated string";

/// True when `token` (the text of a `String` or `Ident` token) opens with a
/// quote or backquote that it never closes: the lexer then ran it to the end
/// of the text, as in `x <- "abc`. A raw string left open lexes as the name
/// `r` and such a string, so it counts too.
bool is_unclosed_quote(std::string_view token) noexcept;

/// Appends "unterminated string" over the opening quote when the last token
/// of `tokens` (only the last can run to the end) is an unclosed quote.
void push_unterminated_error(const lexer::TokenList &tokens, std::vector<cst::ParseError> &errors);

} // namespace orvex::parser::escapes
