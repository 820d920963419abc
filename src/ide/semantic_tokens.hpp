// What each identifier of a document is, for the editor's colouring:
// function, variable, parameter, property (columns and slots) or package
// namespace, with the occurrences that define a name marked; and the
// occurrences of the name under the cursor. Read from the document alone,
// without knowledge of other files.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "orvex-parser/cst/tree.hpp"
#include "src/semantic/model.hpp"

namespace orvex::ide {

/// True when `node` is a call whose callee name token (the callee itself,
/// or the name after `::` or `:::`) spans exactly `start` to `end`.
bool is_call_at_range(cst::CstNode node, std::uint32_t start, std::uint32_t end) noexcept;

/// What an identifier is. The order is the server's token legend.
enum class SemanticTokenType : std::uint32_t {
  Function = 0,
  Variable = 1,
  Parameter = 2,
  Property = 3,
  Namespace = 4,
};

/// A classified identifier, in byte offsets.
struct ClassifiedToken {
  cst::TextSpan span;
  SemanticTokenType type = SemanticTokenType::Variable;
  /// The occurrence defines the name.
  bool definition = false;
  friend bool operator==(const ClassifiedToken &, const ClassifiedToken &) = default;
};

/// Every identifier of the tree in text order with its type, except the
/// dot-and-digit names (`...`, `..2`) and the reserved constants (`TRUE`,
/// `NULL`, ...; `T` and `F` are names).
std::vector<ClassifiedToken> classify_identifiers(cst::CstNode root,
                                                  const semantic::SemanticModel &model);

/// How an occurrence of a highlighted name uses it.
enum class HighlightKind : std::uint8_t { Read, Write };

/// A highlight of the symbol under an offset, in byte offsets.
struct HighlightSpan {
  cst::TextSpan span;
  HighlightKind kind = HighlightKind::Read;
  friend bool operator==(const HighlightSpan &, const HighlightSpan &) = default;
};

/// The occurrences of the name at `offset` (limited to the text length):
/// its definitions as writes and the reads that reach them, by start (a
/// write before a read at the same start). For a read that no binding of
/// this text reaches, every such read of the name. None where no
/// identifier that binds or reads a name stands.
std::optional<std::vector<HighlightSpan>>
highlights_at(cst::CstNode root, const semantic::SemanticModel &model, std::uint32_t offset);

} // namespace orvex::ide
