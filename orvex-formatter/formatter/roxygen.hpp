// Roxygen comment blocks inside R code, as the statement lines and the
// expression rules meet them.
#pragma once

#include <string_view>

#include "orvex-formatter/formatter/engine.hpp"
#include "orvex-parser/cst/parse_result.hpp"

namespace orvex::formatter {

/// The layout of a `ROXYGEN_BLOCK` node; never fails. With roxygen
/// formatting off it is the block exactly as written, preceded by the white
/// space in front of it on its line (`Ir::RawText`).
Ir format_roxygen_block(CstNode block, std::uint64_t indent_level, const FormatContext &ctx);

/// The block as roxygen2 reads it with markdown on. A block the parser read
/// without markdown (the package's setting unknown, or off) may still be
/// read with it by roxygen2: `Roxygen: list(markdown = TRUE)` in a
/// DESCRIPTION the formatter did not see. Under that reading an indented
/// paragraph after a blank line can belong to a list item, and moving it to
/// the margin moves it out of the list. So when the block holds no markdown
/// block node and a line of it may open one (a list marker, `#`, a fence,
/// `>`, `<`, `|`, four blanks of indentation, ...), its text is parsed again
/// with markdown on into `holder`, and that block is returned when it holds
/// lists, code, tables or the like; otherwise `block` itself. A block that
/// switches markdown off with `@noMd` reads the same either way.
CstNode roxygen_markdown_reading(CstNode block, cst::ParseResult &holder);

/// The white space before `node` on its source line: the `WHITESPACE` token
/// right before its first token when that token starts the file or follows
/// a `NEWLINE`; empty otherwise.
std::string_view leading_indent_text(CstNode node);

} // namespace orvex::formatter
