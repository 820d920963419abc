/*
 * Combines the project's class index, which says where a name is defined, with the parse of the
 * file itself, which confirms the definition and supplies its spans. Indexed sites become items
 * through `class_item_for_path`, and a site it cannot confirm is skipped. The open document is
 * instead searched directly in its own tree.
 */
#include "src/ide/type_hierarchy.hpp"

#include <algorithm>
#include <utility>

#include "orvex-parser/parser/core.hpp"
#include "src/incremental/file_queries.hpp"
#include "src/project_graph/lookups.hpp"
#include "src/project_graph/project_queries.hpp"

namespace orvex::ide {

namespace {

ClassItem item_of(std::string_view name, const project::classes::ClassSite &site,
                  std::optional<SourceFile> file) {
  return ClassItem{std::string(name), site.kind, file, site.statement_span, site.name_span};
}

} // namespace

std::optional<ClassItem> class_item_for_path(IncrementalDb &snapshot, const Path &file,
                                             std::string_view name) {
  const std::optional<SourceFile> source = snapshot.source_file_for_path(file);
  if (!source) {
    return std::nullopt;
  }
  const incremental::ParsedDocument &parsed = incremental::parsed_document(snapshot, *source);
  const std::optional<project::classes::ClassSite> site =
      project::classes::class_def_at(parsed.root(), name);
  // A registered file that no longer defines the class gives none, so callers move on to the next
  // site.
  if (!site) {
    return std::nullopt;
  }
  return item_of(name, *site, *source);
}

std::vector<ClassItem> prepare_type_hierarchy(IncrementalDb &snapshot, const OpenText &document,
                                              std::uint32_t offset) {
  // The minimum is taken in `std::size_t`, before narrowing, so a long text's size is not cut
  // first. The result cannot exceed the incoming offset, so the cast loses nothing.
  offset = static_cast<std::uint32_t>(std::min<std::size_t>(offset, document.text.view().size()));
  const DocumentTree parsed = document_tree(snapshot, document);
  const std::optional<std::string> name =
      project::classes::class_call_at_offset(parsed.root(), offset);
  if (!name) {
    return {};
  }
  std::vector<ClassItem> items;
  if (const std::optional<project::classes::ClassSite> site =
          project::classes::class_def_at(parsed.root(), *name)) {
    items.push_back(item_of(*name, *site, std::nullopt));
  }
  for (const project_graph::ClassSite &site :
       project_graph::project_classes_named(snapshot, *name)) {
    // The document's own definition was taken from its tree above; without this skip it could be
    // listed twice.
    if (site.path == document.path) {
      continue;
    }
    if (std::optional<ClassItem> item = class_item_for_path(snapshot, site.path, *name)) {
      items.push_back(std::move(*item));
    }
  }
  return items;
}

std::vector<ClassItem> type_hierarchy_relatives(IncrementalDb &snapshot, std::string_view name,
                                                ClassRelation relation) {
  // Without a loaded workspace the answer is empty and the class index is not asked for.
  if (snapshot.workspace_members() == nullptr) {
    return {};
  }
  const project_graph::ClassIndex &classes = project_graph::project_classes(snapshot);
  // Both maps are keyed by the class asked about. If B has the parent A, `Supertypes` finds A
  // under B in `parents`, and `Subtypes` finds B under A in `children`.
  const auto &map = relation == ClassRelation::Supertypes ? classes.parents : classes.children;
  const auto found = map.find(name);
  if (found == map.end()) {
    return {};
  }
  std::vector<ClassItem> items;
  for (const std::string &relative : found->second) {
    for (const project_graph::ClassSite &site :
         project_graph::project_classes_named(snapshot, relative)) {
      if (std::optional<ClassItem> item = class_item_for_path(snapshot, site.path, relative)) {
        items.push_back(std::move(*item));
        // One item per relative is enough, so its later sites are passed over. A relative whose
        // sites all fail adds nothing.
        break;
      }
    }
  }
  return items;
}

} // namespace orvex::ide
