// Text edits and workspace edits: the changes the server proposes to
// documents. A `TextEdit` replaces one range by new text (an empty range
// inserts); a `WorkspaceEdit` holds the edits of one or more documents under
// `changes`, keyed by URI. The server reads text edits only inside a
// completion item sent back for resolving, and never reads a workspace edit.
//
// Every workspace edit the rename and file-rename requests answer with is
// built by `workspace_edit_from_changes`, which sorts and de-duplicates each
// document's edits and refuses edits that overlap: a client given
// `[[1:0-1:3]] -> "a"` and `[[1:0-1:3]] -> "b"` either rejects the whole
// edit or applies both one after the other and garbles the line.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/lsp/protocol/basic.hpp"

namespace orvex::lsp::protocol {

struct TextEdit {
  /// A range whose start equals its end inserts at that position.
  Range range;
  /// The empty text deletes the range.
  std::string new_text;
  friend bool operator==(const TextEdit &, const TextEdit &) = default;
};

/// The workspace edit as the server writes it: `changes` only, with at least
/// one document and at least one edit for each. Keys are URI texts; the map
/// keeps them in byte order, which is the order they are written in.
struct WorkspaceEdit {
  std::map<std::string, std::vector<TextEdit>> changes;
  friend bool operator==(const WorkspaceEdit &, const WorkspaceEdit &) = default;
};

/// The edits collected for one document, in the order they were collected.
struct DocumentEdits {
  Uri uri;
  std::vector<TextEdit> edits;
};

/// Why a document's edits cannot be sent: two edits that overlap after
/// normalisation. `first` precedes `second` in the sorted list.
struct EditConflict {
  enum class Kind : std::uint8_t {
    SameRange, // one range, two different replacement texts
    Overlap,   // one range starts inside the other (nested or partly overlapping)
  };
  Kind kind = Kind::Overlap;
  std::string uri;
  TextEdit first;
  TextEdit second;

  /// "conflicting edits in file:///a.R: 1:0-1:3 and 1:2-1:5 overlap", with
  /// zero-based lines and characters.
  [[nodiscard]] std::string message() const;
};

/// Null for none, else `{"changes": {uri: [edits…], …}}`.
Json serialize_workspace_edit(const std::optional<WorkspaceEdit> &edit);

/// Normalises the collected edits into the workspace edit of a rename or a
/// file rename. Edits of one URI collected in several groups are joined in
/// collection order. Then, per URI:
///   1. the edits are sorted stably by range start, then range end (line
///      before character), so equal ranges keep the order collected;
///   2. an edit whose range and text equal those of the last edit kept is
///      dropped (the same rename reached twice);
///   3. the list is checked: two edits at one non-empty range with different
///      texts, or a range that starts inside an earlier one (nested or
///      partly overlapping), give an `EditConflict`. Ranges that only touch
///      (one ends where the next starts) are fine, and so are several
///      insertions at one position, which stay in the order collected.
/// URIs left without edits are removed; when none remains the result is no
/// workspace edit (the reply's result is null, never an empty `changes`).
std::expected<std::optional<WorkspaceEdit>, EditConflict>
workspace_edit_from_changes(std::vector<DocumentEdits> collected);

// The records above (and the lists of them that are read or written
// whole) are read and written by the protocol library alone: their field
// tables are in edits_traits.hpp, so that users compile none of the codec.
#define ORVEX_PROTOCOL_EDITS_CODECS(X)                                                             \
  X(TextEdit)                                                                                      \
  X(std::vector<TextEdit>)
ORVEX_PROTOCOL_EDITS_CODECS(ORVEX_PROTOCOL_EXTERN_CODEC)

} // namespace orvex::lsp::protocol
