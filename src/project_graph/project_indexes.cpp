/*
 * Turns per-file facts around into project-wide maps: from a name, class, topic or read to the
 * files or members behind it. Each query starts from an empty index, walks the workspace's files
 * once and adds what each file reports. The maps keyed by strings are filled through one shared
 * helper, while topics are first grouped by package root.
 */
#include "src/project_graph/project_indexes.hpp"

#include "src/incremental/file_queries.hpp"
#include "src/project_graph/project_queries.hpp"
#include "src/project_graph/workspace_project.hpp"

namespace orvex::project_graph {

namespace {

// The entry of `key`, made empty when missing; the key is copied only then.
template <class Map> typename Map::mapped_type &entry_of(Map &map, std::string_view key) {
  // The maps' transparent comparator lets this search by view, without building a string.
  auto found = map.find(key);
  if (found == map.end()) {
    found = map.emplace(std::string(key), typename Map::mapped_type()).first;
  }
  return found->second;
}

} // namespace

auto Query<QueryKind::project_defs>::compute(IncrementalDb &db, EmptyKey) -> Value {
  DefIndex index;
  for (const ProjectFile &file : workspace_project(db).files) {
    for (const auto &[name, kind] : incremental::file_def_sites(db, file.file)) {
      entry_of(index, name).insert(DefSite{file.path, kind});
    }
  }
  return index;
}

auto Query<QueryKind::project_classes>::compute(IncrementalDb &db, EmptyKey) -> Value {
  ClassIndex index;
  for (const ProjectFile &file : workspace_project(db).files) {
    for (const auto &[name, definition] : incremental::file_class_defs(db, file.file)) {
      entry_of(index.definitions, name).insert(ClassSite{file.path, definition.kind});
      for (const std::string &parent : definition.parents) {
        // Both directions are written together, which keeps them mirrored: B extending A puts A in
        // the parents of B and B in the children of A.
        entry_of(index.parents, name).insert(parent);
        entry_of(index.children, parent).insert(name);
      }
    }
  }
  return index;
}

auto Query<QueryKind::project_roxygen_topics>::compute(IncrementalDb &db, EmptyKey) -> Value {
  RoxygenTopicIndex index;
  for (const ProjectFile &file : workspace_project(db).files) {
    if (!file.package_root) {
      continue;
    }
    project::roxygen::RoxygenTopics &topics = index[*file.package_root];
    for (const auto &[topic, members] : incremental::file_roxygen_topics(db, file.file)) {
      auto &merged = entry_of(topics, topic);
      merged.reserve(merged.size() + members.size());
      // Members are appended, not replaced: a topic with [a] in one file and [b, a] in the next
      // becomes [a, b, a].
      merged.insert(merged.end(), members.begin(), members.end());
    }
  }
  return index;
}

auto Query<QueryKind::project_reads>::compute(IncrementalDb &db, EmptyKey) -> Value {
  ReadIndex index;
  for (const ProjectFile &file : workspace_project(db).files) {
    const incremental::SharedNameSet &reads = incremental::file_free_reads(db, file.file);
    // A null set means no reads to add, and must be skipped before the dereference below.
    if (!reads) {
      continue;
    }
    for (const std::string &name : *reads) {
      // The entry gets its first path as soon as it is made, so no name is left with an empty set.
      entry_of(index, name).insert(file.path);
    }
  }
  return index;
}

} // namespace orvex::project_graph
