#include "src/lsp/protocol/edits.hpp"
#include "src/lsp/protocol/edits_traits.hpp"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

namespace orvex::lsp::protocol {

namespace {

bool position_before(const Position &a, const Position &b) {
  return std::tie(a.line, a.character) < std::tie(b.line, b.character);
}

bool range_before(const Range &a, const Range &b) {
  return std::tie(a.start.line, a.start.character, a.end.line, a.end.character) <
         std::tie(b.start.line, b.start.character, b.end.line, b.end.character);
}

std::string range_text(const Range &range) {
  return fmt::format("{}:{}-{}:{}", range.start.line, range.start.character, range.end.line,
                     range.end.character);
}

// Steps 1 to 3 on one document's edits; the conflict found first, if any.
std::optional<EditConflict> normalise(const std::string &uri, std::vector<TextEdit> &edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const TextEdit &a, const TextEdit &b) {
    return range_before(a.range, b.range);
  });
  std::vector<TextEdit> kept;
  kept.reserve(edits.size());
  for (TextEdit &edit : edits) {
    if (!kept.empty() && kept.back() == edit) {
      continue;
    }
    kept.push_back(std::move(edit));
  }
  edits = std::move(kept);
  // Sorted by start, an edit overlaps an earlier one exactly when it starts
  // before the furthest end seen so far. Insertions at one position pass:
  // each starts at, not before, the end of the one before it. An insertion
  // strictly inside a replaced range does not, since the client could not
  // say whether it goes before or after the replacement.
  std::size_t furthest = 0;
  for (std::size_t i = 1; i < edits.size(); ++i) {
    const TextEdit &earlier = edits[furthest];
    const TextEdit &edit = edits[i];
    if (position_before(edit.range.start, earlier.range.end)) {
      const bool same_range = edit.range == earlier.range;
      return EditConflict{same_range ? EditConflict::Kind::SameRange : EditConflict::Kind::Overlap,
                          uri, earlier, edit};
    }
    if (position_before(earlier.range.end, edit.range.end)) {
      furthest = i;
    }
  }
  return std::nullopt;
}

} // namespace

std::string EditConflict::message() const {
  if (kind == Kind::SameRange) {
    return fmt::format("conflicting edits in {}: two different texts replace {}", uri,
                       range_text(first.range));
  }
  return fmt::format("conflicting edits in {}: {} and {} overlap", uri, range_text(first.range),
                     range_text(second.range));
}

Json serialize_workspace_edit(const std::optional<WorkspaceEdit> &edit) {
  if (!edit) {
    return nullptr;
  }
  Json changes = Json::object();
  for (const auto &[uri, edits] : edit->changes) {
    changes[uri] = encode(edits);
  }
  Json out = Json::object();
  out["changes"] = std::move(changes);
  return out;
}

std::expected<std::optional<WorkspaceEdit>, EditConflict>
workspace_edit_from_changes(std::vector<DocumentEdits> collected) {
  WorkspaceEdit workspace_edit;
  for (DocumentEdits &document : collected) {
    auto &edits = workspace_edit.changes[document.uri.text()];
    std::move(document.edits.begin(), document.edits.end(), std::back_inserter(edits));
  }
  for (auto entry = workspace_edit.changes.begin(); entry != workspace_edit.changes.end();) {
    if (entry->second.empty()) {
      entry = workspace_edit.changes.erase(entry);
      continue;
    }
    if (auto conflict = normalise(entry->first, entry->second)) {
      return std::unexpected(std::move(*conflict));
    }
    ++entry;
  }
  if (workspace_edit.changes.empty()) {
    return std::nullopt;
  }
  return workspace_edit;
}

} // namespace orvex::lsp::protocol
