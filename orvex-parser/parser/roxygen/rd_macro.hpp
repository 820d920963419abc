// Expansion of an Rd macro's text into its subtree: the name (`\code`), an
// optional option (`[pkg]`), each argument between `{` and `}` delimiters
// with its content as verbatim text or as text and nested macros, and any
// trailing text. The tree builder expands `RoxygenRdMacro` tokens with it,
// and the multi-line macro builder appends the same shape as events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "orvex-parser/cst/builder.hpp"
#include "orvex-parser/cst/event.hpp"
#include "orvex-parser/parser/roxygen/sink.hpp"

namespace orvex::parser::roxygen::rd_macro {

/// Adds one `ROXYGEN_RD_MACRO` subtree for `text`, a macro starting with a
/// backslash whose first byte is at source offset `offset`, as the next
/// child of the innermost open node. Never fails: an unclosed option runs to
/// the end, an unclosed `{` turns the rest into trailing text.
void build_rd_macro(cst::TreeBuilder &builder, std::string_view text, std::uint64_t offset);

/// The numbers of tokens and nodes `build_rd_macro` adds for `text`, so
/// that the tree builder can reserve its arrays exactly.
struct MacroSize {
  std::size_t n_tokens = 0;
  std::size_t n_nodes = 0;
};
MacroSize count_rd_macro(std::string_view text);

/// Appends the events of roxygen text that may hold any number of Rd
/// macros: `ROXYGEN_TEXT` tokens between macros and one macro subtree for
/// each macro the scanner finds. Same shapes as `build_rd_macro`.
void push_rd_macro_events(BlockSink events, std::string_view text, std::uint64_t offset);

} // namespace orvex::parser::roxygen::rd_macro
