// The roxygen line lexer: splits what follows the head of one `#'` line into
// roxygen tokens (text, Rd macros, code spans and, where markdown applies,
// links, images, emphasis delimiters, inline HTML and the whole-line markdown
// constructs). It only classifies bytes of one line; pairing delimiters and
// building nodes is left to the block builders and the inline pass. Also
// holds the small scanners those later steps and the formatter reuse.
//
// Positions are byte positions within the line; every recorded token start
// is the line's absolute offset plus the position. All constructs are found
// by ASCII bytes, and other characters are stepped over whole, so every
// token boundary falls on a UTF-8 character boundary.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "orvex-parser/parser/lexer.hpp"

namespace orvex::parser::roxygen::lex {

enum class MarkdownToggle : std::uint8_t { None, On, Off };

/// Appends the tokens covering `line[start, line.size())`. `line` is one
/// roxygen line from its first `#` up to, not including, its line break (a
/// carriage return before the line feed is not part of it); `line_offset` is
/// its absolute offset. `allow_block_start` lets a whole-line markdown
/// construct (fence, heading, list marker, …) begin at `start`; it only
/// matters when `markdown` is on. Appends nothing when `start` is the end.
void lex_roxygen_line(lexer::TokenList &tokens, std::string_view line, std::uint64_t line_offset,
                      std::size_t start, bool markdown, bool allow_block_start);

/// Appends one token of `kind` over `length` bytes from `from`; nothing when
/// `length` is 0.
void push_token(lexer::TokenList &tokens, lexer::LexKind kind, std::string_view line,
                std::uint64_t line_offset, std::size_t from, std::size_t length);

/// Appends one `Whitespace` token over the spaces and tabs at `from` (nothing
/// when there are none) and returns the position after them.
std::size_t push_whitespace(lexer::TokenList &tokens, std::string_view line,
                            std::uint64_t line_offset, std::size_t from);

/// The "@md" / "@noMd" switch of one roxygen line: after the `#` run and the
/// `'` at most one space or tab, then exactly "@md" or "@noMd" up to trailing
/// white space. `#'  @md`, `#' @md x` and `#' @MD` answer `None`.
MarkdownToggle markdown_toggle(std::string_view line) noexcept;

/// The end of the Rd macro at the backslash at `position`, or none when no
/// ASCII letter follows it or a known macro's argument does not close on the
/// line. Unknown and argument-less macros are the backslash and name alone.
std::optional<std::size_t> scan_rd_macro(std::string_view line, std::size_t position) noexcept;

/// The position just after the `close` that balances the `open` at
/// `position`; a backslash skips the byte after it. None at the line end.
std::optional<std::size_t> scan_balanced(std::string_view line, std::size_t position, char open,
                                         char close) noexcept;

/// The end of an inline-link tail `(destination "title")` at the `(` at
/// `position`, or none.
std::optional<std::size_t> scan_link_tail(std::string_view line, std::size_t position) noexcept;

/// Non-empty, not starting with a bracket, and every later bracket escaped.
bool is_simple_link_text(std::string_view text) noexcept;

/// The end of an image whose `]` is followed by `(`: the tail's end when the
/// tail is valid, else the position after the bracket when the alt text is
/// simple, else none.
std::optional<std::size_t> resolve_image_end(std::optional<std::size_t> tail_result,
                                             std::string_view alt_text,
                                             std::size_t after_bracket) noexcept;

/// Inline HTML at the `<` at `position`: comment, CDATA, declaration,
/// processing instruction or tag. Returns its end or none.
std::optional<std::size_t> scan_inline_html(std::string_view line, std::size_t position) noexcept;

/// An open or closing HTML tag at the `<` at `position`; returns its end.
std::optional<std::size_t> scan_html_tag(std::string_view line, std::size_t position) noexcept;

/// A URI autolink `<scheme:rest>` at the `<` at `position` (a scheme of 2
/// to 32 letters, digits, `+`, `.`, `-` after a letter); returns its end.
std::optional<std::size_t> scan_uri_autolink(std::string_view line, std::size_t position) noexcept;

/// An e-mail autolink `<local@domain>` at `position`; returns its end.
std::optional<std::size_t> scan_email_autolink(std::string_view line,
                                               std::size_t position) noexcept;

/// Whether an HTML block opens at the `<` at `position` (it then runs to the
/// line end): comments, CDATA, processing instructions, declarations, the
/// raw-text tags and the block-level tag names.
bool scan_html_block_start(std::string_view line, std::size_t position) noexcept;

/// 1 to 6 `#` at `position` followed by a space, a tab or the line end.
bool is_atx_heading_marker(std::string_view line, std::size_t position) noexcept;

/// Up to three spaces, then three or more of one of `*`, `-`, `_`, with only
/// spaces and tabs between them to the line end.
bool is_thematic_break(std::string_view line, std::size_t position) noexcept;

/// `-`, `+`, `*` or 1 to 9 digits and `.` or `)`, then a space, a tab or the
/// line end.
bool is_list_marker(std::string_view line, std::size_t position) noexcept;

/// Appends the list marker at `position` (where `is_list_marker` must hold;
/// `InvariantError` otherwise), nested markers and a whole-line construct
/// after them; returns where inline lexing continues.
std::size_t lex_md_list_markers(lexer::TokenList &tokens, std::string_view line,
                                std::uint64_t line_offset, std::size_t position);

/// Whether `text` is a table delimiter row such as `|---|:-:|` or `---|---`.
bool is_table_delimiter_row(std::string_view text) noexcept;

/// The cells of a table row, split at unescaped `|`; one leading and one
/// unescaped trailing `|` are dropped. Empty text or a lone `|` gives one
/// empty cell. The views point into `text`.
std::vector<std::string_view> split_table_row(std::string_view text);

/// Whether a fence opens at `i` of `line`: a run of three or more backticks
/// or tildes; after backticks, no backtick on the rest of the line.
bool is_fence_at(std::string_view line, std::size_t i) noexcept;

/// Whether `line_content` closes the fence opened by `opening_fence`: a run
/// of the same character at least as long, then only white space.
bool is_closing_fence(std::string_view opening_fence, std::string_view line_content) noexcept;

} // namespace orvex::parser::roxygen::lex
