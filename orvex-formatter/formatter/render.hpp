// The layout of braced blocks: `{`, the body's statement lines one level
// deeper, `}` on a line of its own.
#pragma once

#include <span>
#include <string_view>

#include "orvex-formatter/formatter/engine.hpp"

namespace orvex::formatter::render {

/// A `BLOCK_EXPR` node as a braced block. `lead_comments` become comment
/// lines at the top of the body, `tail_comments` comment lines at its end,
/// both inside the braces.
FormatResult<Ir> format_block(CstNode block, std::uint64_t indent_level, const FormatContext &ctx,
                              std::span<const std::string_view> lead_comments = {},
                              std::span<const std::string_view> tail_comments = {});

/// The elements strictly between a block's `{` and its matching `}`; errors
/// "missing '{' in block", "missing '}' in block", "invalid block bounds".
FormatResult<ElementVec> block_inner_elements(CstNode block);

} // namespace orvex::formatter::render
