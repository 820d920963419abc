// Definition and references for one open document over a database
// snapshot, which holds the document's text (else `DocumentChanged`): the
// answers follow the name into the other files of the workspace, and stay
// inside the document when it is no workspace file.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "src/ide/document_features.hpp"
#include "src/ide/navigation.hpp"

namespace orvex::ide {

/// A span either of the open document itself (no `file`) or of another
/// registered file of the snapshot.
struct DocumentLocation {
  std::optional<SourceFile> file;
  TextSpan span;
  /// A binding of the name rather than a read of it.
  bool definition = false;
  friend bool operator==(const DocumentLocation &, const DocumentLocation &) = default;
};

/// The definitions of the symbol at `offset` (clamped to the text): its own
/// binding, or the project definitions of a free name in other files. Empty
/// for a qualified name or nothing found.
std::vector<DocumentLocation> document_definition(IncrementalDb &snapshot, const OpenText &document,
                                                  std::uint32_t offset);

/// Every occurrence of the symbol at `offset`, the bindings only when
/// `include_declaration` is set; none when no symbol stands there. The token
/// under the cursor is always among them. The document's own occurrences
/// come first, then each other file's; within a file the reads, then the
/// bindings, each in text order.
std::optional<std::vector<DocumentLocation>> document_references(IncrementalDb &snapshot,
                                                                 const OpenText &document,
                                                                 std::uint32_t offset,
                                                                 bool include_declaration);

} // namespace orvex::ide
