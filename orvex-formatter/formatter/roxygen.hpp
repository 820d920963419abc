// Roxygen comment blocks inside R code, as the statement lines and the
// expression rules meet them.
#pragma once

#include <string_view>

#include "orvex-formatter/formatter/engine.hpp"

namespace orvex::formatter {

/// The layout of a `ROXYGEN_BLOCK` node; never fails. With roxygen
/// formatting off it is the block exactly as written, preceded by the white
/// space in front of it on its line (`Ir::RawText`).
Ir format_roxygen_block(CstNode block, std::uint64_t indent_level, const FormatContext &ctx);

/// The white space before `node` on its source line: the `WHITESPACE` token
/// right before its first token when that token starts the file or follows
/// a `NEWLINE`; empty otherwise.
std::string_view leading_indent_text(CstNode node);

} // namespace orvex::formatter
