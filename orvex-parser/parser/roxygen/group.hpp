// Groups a run of `#'` lines into one `ROXYGEN_BLOCK` node of the R tree:
// an untagged introduction section, then one section per tag line, each tag
// line's head in a `ROXYGEN_TAG` node, and the text lines in paragraphs.
#pragma once

#include <cstdint>
#include <optional>

#include "orvex-parser/cst/builder.hpp"
#include "orvex-parser/cst/event.hpp"
#include "orvex-parser/parser/lexer.hpp"

namespace orvex::parser::roxygen::group {

/// Appends the events of the block whose first line's marker is token
/// `first`. Lines continue across whitespace and plain comment lines between
/// `#'` lines; a blank line or code ends the block. Reads only tokens below
/// `count`. Returns the index of the `Newline` that ends the block's last
/// line, which the caller appends, or `count` when the tokens run out.
std::uint64_t parse_roxygen_block(const lexer::TokenList &tokens, std::uint64_t count,
                                  std::uint64_t first, cst::EventList &events,
                                  bool default_markdown);

/// `parse_roxygen_block` into the tree being built: the block's nodes and
/// tokens become the next children of the innermost open node of
/// `builder`. A block in markdown mode whose lines hold inline markup is
/// written to `scratch` first (its old content is dropped), for the inline
/// pass to rewrite, and replayed from there; any other goes into the tree
/// as it is built.
std::uint64_t parse_roxygen_block(const lexer::TokenList &tokens, std::uint64_t count,
                                  std::uint64_t first, cst::TreeBuilder &builder,
                                  cst::EventList &scratch, bool default_markdown);

/// The block's markdown mode: `default_markdown`, replaced by each line that
/// is exactly "@md" or "@noMd" after its marker, the last one winning.
bool block_markdown_mode(const lexer::TokenList &tokens, std::uint64_t count, std::uint64_t first,
                         bool default_markdown);

/// At the `Newline` at `index`: the index of the marker of the next line of
/// the same block (`count` when none follows). Steps over `Whitespace` and
/// over plain comment lines; a blank source line or code ends the block.
std::uint64_t next_roxygen_line(const lexer::TokenList &tokens, std::uint64_t count,
                                std::uint64_t index);

/// The piece class of a kind on a roxygen line: 0 marker, 1 `@`, 2 tag name,
/// 3 tag argument, 4 content (`RoxygenText` to `MdThematicBreakLine`);
/// none for every other kind.
std::optional<int> roxygen_piece_class(lexer::LexKind kind) noexcept;

/// The class of the line whose marker is at `marker`.
enum class RoxygenLineClass : std::uint8_t { Tag, Blank, Content };
RoxygenLineClass classify_line(const lexer::TokenList &tokens, std::uint64_t count,
                               std::uint64_t marker) noexcept;

} // namespace orvex::parser::roxygen::group
