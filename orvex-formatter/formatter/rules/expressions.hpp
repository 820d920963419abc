// The single entry through which every R expression becomes layout, and the
// layouts of assignments, unary operators and parenthesised expressions.
#pragma once

#include "orvex-formatter/formatter/engine.hpp"

namespace orvex::formatter::rules::expressions {

/// One expression node's layout, dispatched on its kind; a kind without a
/// rule gives `FormatError::Unsupported`.
FormatResult<Ir> format_expr(CstNode node, std::uint64_t indent_level, const FormatContext &ctx);

/// A token standing alone as an expression (`IDENT`, `INT`, `FLOAT`,
/// `STRING`, `BANG`, `COMPLEX`) as its exact text; any other token gives
/// `FormatError::Unsupported`.
FormatResult<Ir> format_token_expr(CstToken token, IrArena &arena);

/// A `SUBSET_EXPR` or `SUBSET2_EXPR` node.
FormatResult<Ir> format_subset(CstNode node, std::uint64_t indent_level, const FormatContext &ctx);

} // namespace orvex::formatter::rules::expressions
