// The one entry to parsing R source: text in, lossless tree and diagnostics
// out. A parse runs five steps that hand plain values to each other: the
// lexer, the closing-bracket pre-pass, the check of string escapes (a NUL
// escape is an error), and the statement and expression parser, which
// builds the tree as it goes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/shared_text.hpp"
#include "orvex-parser/cst/parse_result.hpp"
#include "orvex-parser/parser/lexer.hpp"

namespace orvex::parser::core {

/// The options of an R parse.
struct ParseOptions {
  /// The markdown mode roxygen blocks start in; a block's own `@md` or
  /// `@noMd` line overrides it. Nothing in the parse of R code depends on it.
  bool roxygen_markdown = false;
};

/// The longest text a tree can hold: spans are 32-bit and the end of the
/// text must stay below 2^32 - 1.
inline constexpr std::uint64_t kMaxTextBytes = cst::SyntaxTree::kMaxTextBytes;

/// Parses the whole of `text`. Never fails on bad input: every problem is a
/// `ParseError` and the tree holds every byte, as plain tokens or inside
/// `ERROR` nodes. A text longer than `kMaxTextBytes` is refused: the result
/// has an empty tree and the one error returned by `too_large_message`;
/// callers that read files check `fits_in_tree` first.
cst::ParseResult parse(std::string_view text, const ParseOptions &options);
/// `parse` of a text already held as the tree will hold it, without a copy.
cst::ParseResult parse(SharedText text, const ParseOptions &options);

/// True when a text of `size` bytes can be parsed into a tree.
constexpr bool fits_in_tree(std::uint64_t size) noexcept { return size <= kMaxTextBytes; }

/// "input of N bytes is too large to parse (at most 4294967294 bytes)".
std::string too_large_message(std::uint64_t size);

/// Parses `text` with markdown off and returns the concatenated texts of the
/// tree's tokens in document order; equal to `text` for every input that
/// fits in a tree.
std::string reconstruct_text(std::string_view text);

/// True exactly for NA, Inf, NaN, NULL, TRUE, FALSE, NA_real_, NA_integer_,
/// NA_complex_ and NA_character_ (`T` and `F` are ordinary names).
bool is_reserved_constant(std::string_view text) noexcept;

/// A reserved constant, `next` or `break`: names that cannot be parameters.
bool is_reserved_word(std::string_view text) noexcept;

/// Regroups closing brackets by bracket nesting: in `x[y[1]]` the lexer's
/// `]]` closes two single brackets and becomes two `]` tokens, while in
/// `x[[y[1]]]` the `]]]` becomes `]` then `]]`. A `[[` may also be closed by
/// two `]` with blanks or comments between them (`x[[1] ]`): a run that
/// ends after one byte of it leaves it half closed, and the next `]` closes
/// it. One stack of open `[` and `[[` spans the file and ignores other
/// brackets. Returns the list itself when it lacks a `]]`, or lacks both a
/// `[` and a half-closed `[[`, which most files do.
lexer::TokenList split_closing_brackets(lexer::TokenList tokens);
/// The same, given the indices of every bracket token of `tokens` in order
/// (the lexer's notes), so that only those are read.
lexer::TokenList split_closing_brackets(lexer::TokenList tokens,
                                        std::span<const std::uint32_t> brackets);

/// Appends a diagnostic with its own copy of `message` over `span`.
void push_parse_error(std::vector<cst::ParseError> &errors, std::string_view message,
                      cst::TextSpan span);

} // namespace orvex::parser::core
