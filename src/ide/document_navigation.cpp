/*
 * Turns the navigation code's answers about the name under the cursor into locations as seen from
 * the open document. Both queries clamp the offset, let `document_tree` confirm that the snapshot
 * holds the editor's text, and then ask about the file it found. Locations in that file lose their
 * file, the others keep it. References are then reordered within each file and filtered.
 */
#include "src/ide/document_navigation.hpp"

#include <algorithm>
#include <utility>

#include "orvex-parser/parser/core.hpp"
#include "src/incremental/engine/engine.hpp"
#include "src/semantic/builder.hpp"

namespace orvex::ide {

namespace {

// A location in the document itself, or in another file of the snapshot.
DocumentLocation place(SourceFile own, SourceFile file, TextSpan span, bool definition) {
  return DocumentLocation{file == own ? std::nullopt : std::optional<SourceFile>(file), span,
                          definition};
}

std::uint32_t clamp(const OpenText &document, std::uint32_t offset) {
  // The minimum is taken in `std::size_t` and is at most `offset`, so the cast back loses nothing
  // even for a very long text.
  return static_cast<std::uint32_t>(std::min<std::size_t>(offset, document.text.view().size()));
}

} // namespace

std::vector<DocumentLocation> document_definition(IncrementalDb &snapshot, const OpenText &document,
                                                  std::uint32_t offset) {
  offset = clamp(document, offset);
  const SourceFile file = document_tree(snapshot, document).file();
  std::vector<DocumentLocation> out;
  for (const Location &location : definition_of(snapshot, file, offset)) {
    out.push_back(place(file, location.file, location.span, true));
  }
  return out;
}

std::optional<std::vector<DocumentLocation>> document_references(IncrementalDb &snapshot,
                                                                 const OpenText &document,
                                                                 std::uint32_t offset,
                                                                 bool include_declaration) {
  offset = clamp(document, offset);
  const SourceFile file = document_tree(snapshot, document).file();
  std::vector<DocumentLocation> all;
  for (const Occurrence &occurrence : occurrences_of(snapshot, file, offset).list) {
    all.push_back(place(file, occurrence.file, occurrence.span, occurrence.definition));
  }
  // Within each file (the document's own first), the reads come before
  // the bindings, each in text order.
  for (auto begin = all.begin(); begin != all.end();) {
    // A run ends where `file` changes, so the occurrences of one file must arrive side by side; a
    // file split into two runs would be ordered in two parts.
    const auto end = std::find_if(begin, all.end(),
                                  [&](const DocumentLocation &l) { return l.file != begin->file; });
    // The partition must be stable to keep text order on both sides: a binding at 0, a read at 10,
    // a binding at 20 and a read at 30 become 10, 30, 0, 20.
    std::stable_partition(begin, end, [](const DocumentLocation &l) { return !l.definition; });
    begin = end;
  }
  std::vector<DocumentLocation> out;
  for (DocumentLocation &location : all) {
    if (include_declaration || !location.definition) {
      out.push_back(location);
    }
  }
  // An empty list becomes none, so a caller that gets a list can count on at least one location.
  if (out.empty()) {
    return std::nullopt;
  }
  return out;
}

} // namespace orvex::ide
