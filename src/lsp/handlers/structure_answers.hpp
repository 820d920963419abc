// The structure and identifier analyses of a text in protocol terms:
// folds written as JSON text, selection chains, semantic tokens and
// highlights in the client's positions.
#pragma once

#include <span>
#include <vector>

#include "src/ide/semantic_tokens.hpp"
#include "src/ide/structure.hpp"
#include "src/lsp/protocol/json_text.hpp"
#include "src/lsp/protocol/navigation.hpp"
#include "src/text/line_index.hpp"

namespace orvex::lsp::handlers {

/// The folds as a JSON array, written straight into text: a large file has
/// hundreds of them. A bracket fold has no kind.
protocol::WrittenJson write_folding_ranges(std::span<const ide::Fold> folds);

/// Each chain of byte spans as protocol ranges, in the order given.
std::vector<protocol::SelectionRange>
protocol_selection_ranges(std::span<const std::vector<cst::TextSpan>> chains,
                          const text::LineIndex &lines, text::PositionEncoding encoding);

/// The tokens in protocol positions, ready for `write_semantic_tokens`; a
/// definition carries the definition modifier.
std::vector<protocol::SemanticToken> protocol_tokens(std::span<const ide::ClassifiedToken> tokens,
                                                     const text::LineIndex &lines,
                                                     text::PositionEncoding encoding);

/// The highlights in protocol ranges.
std::vector<protocol::DocumentHighlight>
protocol_highlights(std::span<const ide::HighlightSpan> spans, const text::LineIndex &lines,
                    text::PositionEncoding encoding);

} // namespace orvex::lsp::handlers
