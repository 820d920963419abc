// The formatter engine: the statement-line machinery that the entry points
// (`format.hpp`) and the construct rules share.
//
// The rules under `rules/` lay out single constructs and reach back here for
// statement lines, slots that must hold exactly one element, and trailing
// comments. Only the formatter's own files include this header. Every
// function is a pure function of its arguments and returns its result or the
// first `FormatError`; no partial output is returned.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvex-formatter/formatter/ir.hpp"
#include "orvex-formatter/formatter/options.hpp"
#include "orvex-parser/cst/tree.hpp"

namespace orvex::formatter {

using cst::CstElement;
using cst::CstNode;
using cst::CstToken;

/// A run of sibling elements, trivia included unless said otherwise.
using Elements = std::span<const CstElement>;
using ElementVec = std::vector<CstElement>;

/// One statement line: a content element with an optional trailing comment,
/// a lone comment or roxygen block, or nothing (a blank-line entry). Never
/// holds `WHITESPACE`, `NEWLINE` or `SEMICOLON` tokens.
using StatementLine = ElementVec;

/// What `format_statement_list` and `format_block_lines` laid out: the
/// indices of the first line laid out and of the last line consumed (both
/// absent when no line was laid out) and the layout.
struct StatementListOutput {
  std::optional<std::size_t> first_line;
  std::optional<std::size_t> last_line;
  Ir ir;
};

// ---- Statement lines ----------------------------------------------------

/// The statement lines of a container's children, split at `NEWLINE` and
/// `SEMICOLON` tokens, white space dropped, runs of two or more line breaks
/// giving one blank-line entry; `label` names the container in errors.
FormatResult<std::vector<StatementLine>> split_lines(Elements elements, std::string_view label);

/// One statement line's layout: `Empty` for a blank line, a roxygen block,
/// a lone comment, an expression with an optional trailing comment.
FormatResult<Ir> format_line(Elements line, std::uint64_t indent_level, const FormatContext &ctx);

/// The lines `[first, end)` of a statement list, with directive regions,
/// detached loop bodies and comments between control-flow parts handled.
FormatResult<StatementListOutput> format_statement_list(std::span<const StatementLine> lines,
                                                        std::size_t first, std::size_t end,
                                                        std::uint64_t indent_level,
                                                        const FormatContext &ctx);

struct VerbatimRegion;

/// Part of a long statement list: `format_statement_list` over `regions`
/// (the directive regions of all of `lines`), which stops once the arena
/// holds `stop_after_nodes` nodes (0: never), before the next blank-line
/// entry after a whole statement. `next_line` is where it stopped, `end`
/// when it laid out everything. Laying out and printing a file piece by
/// piece, joined by line breaks, prints what one layout of the whole file
/// prints: no layout decision looks past a line break, and trailing
/// comments are aligned only on lines that follow each other, which a blank
/// line ends.
struct StatementListPiece {
  StatementListOutput output;
  std::size_t next_line = 0;
};
FormatResult<StatementListPiece>
format_statement_list_piece(std::span<const StatementLine> lines, std::size_t first,
                            std::size_t end, std::uint64_t indent_level,
                            std::span<const VerbatimRegion> regions, std::size_t stop_after_nodes,
                            const FormatContext &ctx);

/// The lines `[first, end)` of a block body laid out one by one at
/// `indent_level`, each a directive region or `format_line`, joined by line
/// breaks; no detached bodies.
FormatResult<StatementListOutput> format_block_lines(std::span<const StatementLine> lines,
                                                     std::size_t first, std::size_t end,
                                                     std::uint64_t indent_level,
                                                     const FormatContext &ctx);

// ---- Slots and elements -------------------------------------------------

/// A token through `rules::expressions::format_token_expr`, a node through
/// `rules::expressions::format_expr`.
FormatResult<Ir> format_element(CstElement element, std::uint64_t indent_level,
                                const FormatContext &ctx);

/// The one significant element of `elements` (comments count), formatted;
/// zero or several give `FormatError::Ambiguous` with `label` and the
/// concatenated text of all the elements.
FormatResult<Ir> format_single_slot(Elements elements, std::string_view label,
                                    std::uint64_t indent_level, const FormatContext &ctx);

/// The elements other than `WHITESPACE` and `NEWLINE` tokens.
ElementVec significant_elements(Elements elements);
/// The elements' source texts concatenated.
std::string elements_text(Elements elements);
/// How many of the elements are not `COMMENT` tokens.
std::size_t count_non_comment_elements(Elements elements);
/// The text of the first `COMMENT` token at or after `*position`, which is
/// moved past it; none when no comment is left.
std::optional<std::string_view> next_comment_text(Elements elements, std::size_t *position);
/// The text of a lone `COMMENT` token, or of a `ROXYGEN_BLOCK` whose text
/// holds no line break; none for anything else.
std::optional<std::string_view> single_line_comment_text(CstElement element);
/// The texts of the `COMMENT` tokens among `elements`, in order.
std::vector<std::string_view> comment_texts(Elements elements);

/// True for a code annotation: the text, trimmed of white space at both
/// ends, is "#", one space, "<", one or more ASCII digits and ">".
bool is_code_annotation(std::string_view comment_text);

/// One space and the comment, after the line's content; flagged as a code
/// annotation when the text is "# <digits>" after leading white space.
Ir trailing_comment_ir(IrArena &arena, std::string_view comment_text);

/// The single significant element of the `{{ }}` embrace's inner body,
/// printed at the configured widths from `indent_level` times the indent
/// width; "curly-curly inner body" labels the error.
FormatResult<std::string> format_curly_curly_body(Elements elements, std::uint64_t indent_level,
                                                  const FormatContext &ctx);

} // namespace orvex::formatter
