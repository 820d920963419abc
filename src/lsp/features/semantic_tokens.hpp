// What each identifier of a document is, for the editor's colouring:
// function, variable, parameter, property (columns and slots) or package
// namespace, with the occurrences that define a name marked. Read from the
// document alone, without knowledge of other files.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "orvex-parser/cst/tree.hpp"
#include "src/lsp/protocol/navigation.hpp"
#include "src/semantic/model.hpp"
#include "src/text/line_index.hpp"

namespace orvex::lsp::features {

/// True when `node` is a call whose callee name token (the callee itself,
/// or the name after `::` or `:::`) spans exactly `start` to `end`.
bool is_call_at_range(cst::CstNode node, std::uint32_t start, std::uint32_t end) noexcept;

/// A classified identifier, in byte offsets.
struct ClassifiedToken {
  cst::TextSpan span;
  protocol::SemanticTokenType type = protocol::SemanticTokenType::Variable;
  std::uint32_t modifiers = 0;
  friend bool operator==(const ClassifiedToken &, const ClassifiedToken &) = default;
};

/// Every identifier of the tree in text order with its type, except the
/// dot-and-digit names (`...`, `..2`) and the reserved constants (`TRUE`,
/// `NULL`, ...; `T` and `F` are names).
std::vector<ClassifiedToken> classify_identifiers(cst::CstNode root,
                                                  const semantic::SemanticModel &model);

/// The tokens in protocol positions, ready for `write_semantic_tokens`.
std::vector<protocol::SemanticToken> semantic_tokens(std::span<const ClassifiedToken> tokens,
                                                     const text::LineIndex &index,
                                                     text::PositionEncoding encoding);

/// A highlight of the symbol under a position, in byte offsets.
struct HighlightSpan {
  cst::TextSpan span;
  protocol::DocumentHighlightKind kind = protocol::DocumentHighlightKind::Read;
  friend bool operator==(const HighlightSpan &, const HighlightSpan &) = default;
};

/// The occurrences of the name at `offset` (limited to the text length):
/// its definitions as writes and the reads that reach them, by start (a
/// write before a read at the same start). None when no identifier with a
/// binding in this text stands there.
std::optional<std::vector<HighlightSpan>>
analyze_text(cst::CstNode root, const semantic::SemanticModel &model, std::uint32_t offset);

} // namespace orvex::lsp::features
