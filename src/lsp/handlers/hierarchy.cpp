/*
 * Turns call and class hierarchy results from the ide layer into protocol JSON. The prepare
 * functions start from an offset in an open document; the others start from an item the client
 * sent back, whose URI is turned into a local path first. Each result item is then given a
 * Placement, the URI and line index its spans are converted with, and is left out when its file
 * has none. Two kinds of empty result are kept apart: null when the request cannot be answered, an
 * array when it can.
 */
#include "src/lsp/handlers/hierarchy.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/ide/call_hierarchy.hpp"
#include "src/incremental/file_queries.hpp"
#include "src/lsp/handlers/hierarchy_items.hpp"
#include "src/lsp/protocol/codec.hpp"
#include "src/lsp/protocol/file_uri.hpp"
#include "src/lsp/protocol/positions.hpp"

namespace orvex::lsp::handlers {

namespace {

using incremental::IncrementalDb;
using incremental::SourceFile;
using transport::Json;

// Symbol kinds as the Language Server Protocol numbers them, written to the JSON as plain
// integers.
constexpr int kKindFile = 1;
constexpr int kKindClass = 5;
constexpr int kKindFunction = 12;

// Where a file's spans go: its URI and its line index.
struct Placement {
  std::string uri;
  // Borrowed from the document's buffer or from the snapshot, so a Placement must not outlive
  // either. It has to be set before range is called, which dereferences it unchecked.
  const text::LineIndex *lines = nullptr;
  text::PositionEncoding encoding = text::PositionEncoding::Utf16;
  /// The file's name, for a top-level item.
  std::string file_name;

  // Converts a span's offsets to line and character positions in the client's encoding. The span
  // must come from the same text as the line index, or the positions point to the wrong place.
  [[nodiscard]] Json range(cst::TextSpan span) const {
    return protocol::encode(protocol::range_of(*lines, span.start, span.end, encoding));
  }
};

Placement document_placement(const Document &document, text::PositionEncoding encoding) {
  return Placement{document.uri, &document.buffer->index(), encoding,
                   std::string(document.path.file_name())};
}

// A registered file's placement; none without a path that makes a URI.
std::optional<Placement> file_placement(IncrementalDb &snapshot, SourceFile file,
                                        text::PositionEncoding encoding) {
  const std::optional<Path> &path = snapshot.source_path(file);
  if (!path) {
    return std::nullopt;
  }
  std::optional<protocol::Uri> uri = protocol::path_to_file_uri(*path);
  if (!uri) {
    return std::nullopt;
  }
  return Placement{std::string(uri->text()), &incremental::line_index(snapshot, file), encoding,
                   std::string(path->file_name())};
}

// The placement of an item's file: the open document's or a registered
// file's.
std::optional<Placement> placement_of(IncrementalDb &snapshot, std::optional<SourceFile> file,
                                      const std::optional<Placement> &document,
                                      text::PositionEncoding encoding) {
  // An item without a file belongs to the open document. Callers that have no open document pass
  // none, so such an item gets no placement and they drop it.
  if (!file) {
    return document;
  }
  return file_placement(snapshot, *file, encoding);
}

// Builds one call item. The data member carries what the client must send back for the incoming
// and outgoing requests, where parse_item_data reads it together with the name.
Json call_item_json(const ide::CallItem &item, const Placement &where) {
  Json out = Json::object();
  if (item.top_level) {
    // A document path without a file name still needs a visible name for its top-level item.
    out["name"] = where.file_name.empty() ? std::string("<script>") : where.file_name;
    out["detail"] = "top level";
    out["kind"] = kKindFile;
    out["data"] = item_data_json(ItemData{{}, true});
  } else {
    // The last path element is the function itself, so the path of an item that is not top level
    // must not be empty.
    out["name"] = item.path.back();
    if (item.path.size() > 1) {
      std::string detail;
      // Joins the enclosing names and leaves out the last: a path of a, b, c gives the name "c"
      // and the detail "a/b". A path of one element gets no detail at all.
      for (std::size_t i = 0; i + 1 < item.path.size(); ++i) {
        if (i > 0) {
          detail += '/';
        }
        detail += item.path[i];
      }
      out["detail"] = std::move(detail);
    }
    out["kind"] = kKindFunction;
    out["data"] = item_data_json(ItemData{item.path, false});
  }
  out["uri"] = where.uri;
  out["range"] = where.range(item.range);
  out["selectionRange"] = where.range(item.selection);
  return out;
}

std::string_view family_label(project::classes::ClassKind kind) {
  switch (kind) {
  case project::classes::ClassKind::S4:
    return "S4 class";
  case project::classes::ClassKind::R6:
    return "R6 class";
  case project::classes::ClassKind::Reference:
    return "reference class";
  }
  // Reached only for a value outside the enumerators; it keeps every path returning a label.
  return "S4 class";
}

Json class_item_json(const ide::ClassItem &item, const Placement &where) {
  Json out = Json::object();
  out["name"] = item.name;
  out["kind"] = kKindClass;
  out["detail"] = family_label(item.kind);
  out["uri"] = where.uri;
  out["range"] = where.range(item.range);
  out["selectionRange"] = where.range(item.selection);
  return out;
}

// The array can be shorter than the items given, since one whose file has no placement is skipped.
Json class_items_json(IncrementalDb &snapshot, const std::vector<ide::ClassItem> &items,
                      const std::optional<Placement> &document, text::PositionEncoding encoding) {
  Json out = Json::array();
  for (const ide::ClassItem &item : items) {
    if (const std::optional<Placement> where =
            placement_of(snapshot, item.file, document, encoding)) {
      out.push_back(class_item_json(item, *where));
    }
  }
  return out;
}

// The local path of an item's URI: none for any URI but a `file` one.
std::optional<Path> item_path(const protocol::HierarchyItem &item) {
  return protocol::file_uri_to_path(item.uri);
}

// The entries of a call request: `item_key` names the member holding the
// other item ("from" or "to"); the ranges lie in `ranges_file` for
// outgoing calls, in the entry item's file for incoming ones.
Json call_entries_json(IncrementalDb &snapshot, const std::vector<ide::CallEntry> &entries,
                       const char *item_key, std::optional<SourceFile> ranges_file,
                       text::PositionEncoding encoding) {
  Json out = Json::array();
  std::optional<Placement> ranges_place;
  if (ranges_file) {
    ranges_place = file_placement(snapshot, *ranges_file, encoding);
    // Without a place for the call sites no entry could carry its ranges, so the whole list stays
    // empty.
    if (!ranges_place) {
      return out;
    }
  }
  for (const ide::CallEntry &entry : entries) {
    const std::optional<Placement> where =
        placement_of(snapshot, entry.item.file, std::nullopt, encoding);
    if (!where) {
      continue;
    }
    // Call sites lie in the caller's file. For outgoing calls that is the requested item's file,
    // the same for all entries; for incoming calls each entry is itself a caller, so its own file
    // is used. Mixing them up would convert spans with the wrong line index.
    const Placement &sites = ranges_place ? *ranges_place : *where;
    Json ranges = Json::array();
    for (const cst::TextSpan span : entry.ranges) {
      ranges.push_back(sites.range(span));
    }
    // Two pairs that each start with a string make the JSON library build an object here, not an
    // array of arrays.
    out.push_back(
        Json{{item_key, call_item_json(entry.item, *where)}, {"fromRanges", std::move(ranges)}});
  }
  return out;
}

} // namespace

Json prepare_call_hierarchy_json(IncrementalDb &snapshot, text::PositionEncoding encoding,
                                 const Document &document, std::uint32_t offset) {
  const std::optional<std::vector<ide::CallItem>> items = ide::prepare_call_hierarchy(
      snapshot, ide::OpenText{document.path, document.buffer->text()}, offset);
  // No list at all answers null, while an empty list goes on and answers an empty array.
  if (!items) {
    return Json();
  }
  // Serves the items that carry no file of their own, which are placed in the open document.
  const std::optional<Placement> own = document_placement(document, encoding);
  Json out = Json::array();
  for (const ide::CallItem &item : *items) {
    if (const std::optional<Placement> where = placement_of(snapshot, item.file, own, encoding)) {
      out.push_back(call_item_json(item, *where));
    }
  }
  return out;
}

Json incoming_calls_json(IncrementalDb &snapshot, text::PositionEncoding encoding,
                         const protocol::CallHierarchyItem &item) {
  const std::optional<Path> path = item_path(item);
  if (!path) {
    return Json();
  }
  const std::optional<std::vector<ide::CallEntry>> entries =
      ide::incoming_calls(snapshot, *path, parse_item_data(item.name, item.data));
  if (!entries) {
    return Json();
  }
  // No ranges file is passed, so each entry's ranges are converted with the line index of the
  // calling item's file.
  return call_entries_json(snapshot, *entries, "from", std::nullopt, encoding);
}

Json outgoing_calls_json(IncrementalDb &snapshot, text::PositionEncoding encoding,
                         const protocol::CallHierarchyItem &item) {
  const std::optional<Path> path = item_path(item);
  if (!path) {
    return Json();
  }
  const std::optional<SourceFile> file = snapshot.source_file_for_path(*path);
  // Checks the placement before the query runs. Otherwise call_entries_json would fail to place
  // the ranges and answer an empty array, which reads as "calls nothing" instead of null.
  if (!file || !file_placement(snapshot, *file, encoding)) {
    return Json();
  }
  const std::optional<std::vector<ide::CallEntry>> entries =
      ide::outgoing_calls(snapshot, *path, parse_item_data(item.name, item.data));
  if (!entries) {
    return Json();
  }
  return call_entries_json(snapshot, *entries, "to", *file, encoding);
}

Json prepare_type_hierarchy_json(IncrementalDb &snapshot, text::PositionEncoding encoding,
                                 const Document &document, std::uint32_t offset) {
  const std::vector<ide::ClassItem> items = ide::prepare_type_hierarchy(
      snapshot, ide::OpenText{document.path, document.buffer->text()}, offset);
  Json out = class_items_json(snapshot, items, document_placement(document, encoding), encoding);
  // Unlike the call hierarchy, the query gives a plain list, so an empty array stands for no class
  // at the offset and becomes null. The same happens when no item could be placed.
  if (out.empty()) {
    return Json();
  }
  return out;
}

Json type_relatives_json(IncrementalDb &snapshot, text::PositionEncoding encoding,
                         const protocol::TypeHierarchyItem &item, ide::ClassRelation relation) {
  const std::optional<Path> path = item_path(item);
  // The path only decides whether the request is answered; it is not passed to the query, which
  // goes by the class name. Once past this check, a class without relatives gives an empty array.
  if (!path || !snapshot.source_file_for_path(*path)) {
    return Json();
  }
  return class_items_json(snapshot, ide::type_hierarchy_relatives(snapshot, item.name, relation),
                          std::nullopt, encoding);
}

} // namespace orvex::lsp::handlers
