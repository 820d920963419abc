// The inline pass over one roxygen block: rewrites the runs of text tokens
// that the block builders left into emphasis, strong emphasis and bracket
// links (a delimiter stack as in CommonMark), and into code spans, autolinks
// and inline HTML that cross token or line boundaries. The text never
// changes: tokens cut by a construct become synthesized pieces, each a slice
// of the source, and every other token keeps its event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "orvex-parser/cst/event.hpp"
#include "orvex-parser/parser/lexer.hpp"
#include "orvex-parser/parser/roxygen/sink.hpp"

namespace orvex::parser::roxygen::inlines {

/// Rewrites the events of one block, `events[block_start, events.size())`,
/// in place. Nothing changes when `markdown` is off, or when the block has
/// no delimiter token and no `<` or backquote in its text (the common case,
/// which costs one scan of the block's events). The lines of code sections
/// (`examples`, `usage`, …) are never rewritten.
void rewrite_block_inlines(const lexer::TokenList &tokens, std::uint64_t count,
                           cst::EventList &events, std::size_t block_start, bool markdown);

/// Pushes the events of one block, `block`, to `out` as
/// `rewrite_block_inlines` would leave them: the list is read once and
/// nothing is copied.
void push_block_inlines(const lexer::TokenList &tokens, std::uint64_t count,
                        std::span<const cst::TreeEvent> block, bool markdown, BlockSink out);

/// Whether tokens `[from, to)` hold anything the inline pass could rewrite:
/// a delimiter token, or a text token with `<` or a backquote. The pass
/// leaves a block whose tokens hold none as it was built.
bool tokens_have_markup(const lexer::TokenList &tokens, std::uint64_t from,
                        std::uint64_t to) noexcept;

} // namespace orvex::parser::roxygen::inlines
