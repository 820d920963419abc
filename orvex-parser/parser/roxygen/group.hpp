// Groups a run of `#'` lines into one `ROXYGEN_BLOCK` node of the R tree.
// The run is one section for now: the tag, markdown and Rd macro structure
// inside a block is built on top of this grouping.
#pragma once

#include <cstdint>

#include "orvex-parser/cst/event.hpp"
#include "orvex-parser/parser/lexer.hpp"

namespace orvex::parser::roxygen::group {

/// Appends the events of the block whose first line's marker is token
/// `first`: `ROXYGEN_BLOCK` around one `ROXYGEN_SECTION` holding the lines.
/// Lines continue across whitespace and plain comment lines between `#'`
/// lines; a blank line or code ends the block. Reads only tokens below
/// `count`. Returns the index of the `Newline` that ends the block's last
/// line, which the caller appends, or `count` when the tokens run out.
std::uint64_t parse_roxygen_block(const lexer::TokenList &tokens, std::uint64_t count,
                                  std::uint64_t first, cst::EventList &events,
                                  bool default_markdown);

/// At the `Newline` at `index`: whether another line of the same block
/// follows, and the index of its marker (`count` when none does).
std::uint64_t next_roxygen_line(const lexer::TokenList &tokens, std::uint64_t count,
                                std::uint64_t index);

} // namespace orvex::parser::roxygen::group
