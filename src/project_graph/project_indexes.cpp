#include "src/project_graph/project_indexes.hpp"

#include "src/incremental/file_queries.hpp"
#include "src/incremental/query.hpp"
#include "src/project_graph/workspace_project.hpp"

namespace orvex::project_graph {

namespace {

using incremental::EmptyKey;
using incremental::QueryKind;

// The entry of `key`, made empty when missing; the key is copied only then.
template <class Map> typename Map::mapped_type &entry_of(Map &map, std::string_view key) {
  auto found = map.find(key);
  if (found == map.end()) {
    found = map.emplace(std::string(key), typename Map::mapped_type()).first;
  }
  return found->second;
}

struct ProjectDefsQuery {
  using Key = EmptyKey;
  using Value = DefIndex;
  static constexpr std::string_view kName = "orvex::project_graph::project_defs";
  static constexpr QueryKind kKind = QueryKind::project_defs;
  static constexpr bool kCompare = true;

  static Value compute(IncrementalDb &db, EmptyKey) {
    DefIndex index;
    for (const ProjectFile &file : workspace_project(db).files) {
      for (const auto &[name, kind] : incremental::file_def_sites(db, file.file)) {
        entry_of(index, name).insert(DefSite{file.path, kind});
      }
    }
    return index;
  }
};

struct ProjectClassesQuery {
  using Key = EmptyKey;
  using Value = ClassIndex;
  static constexpr std::string_view kName = "orvex::project_graph::project_classes";
  static constexpr QueryKind kKind = QueryKind::project_classes;
  static constexpr bool kCompare = true;

  static Value compute(IncrementalDb &db, EmptyKey) {
    ClassIndex index;
    for (const ProjectFile &file : workspace_project(db).files) {
      for (const auto &[name, definition] : incremental::file_class_defs(db, file.file)) {
        entry_of(index.definitions, name).insert(ClassSite{file.path, definition.kind});
        for (const std::string &parent : definition.parents) {
          entry_of(index.parents, name).insert(parent);
          entry_of(index.children, parent).insert(name);
        }
      }
    }
    return index;
  }
};

struct ProjectRoxygenTopicsQuery {
  using Key = EmptyKey;
  using Value = RoxygenTopicIndex;
  static constexpr std::string_view kName = "orvex::project_graph::project_roxygen_topics";
  static constexpr QueryKind kKind = QueryKind::project_roxygen_topics;
  static constexpr bool kCompare = true;

  static Value compute(IncrementalDb &db, EmptyKey) {
    RoxygenTopicIndex index;
    for (const ProjectFile &file : workspace_project(db).files) {
      if (!file.package_root) {
        continue;
      }
      project::roxygen::RoxygenTopics &topics = index[*file.package_root];
      for (const auto &[topic, members] : incremental::file_roxygen_topics(db, file.file)) {
        auto &merged = entry_of(topics, topic);
        merged.reserve(merged.size() + members.size());
        merged.insert(merged.end(), members.begin(), members.end());
      }
    }
    return index;
  }
};

struct ProjectReadsQuery {
  using Key = EmptyKey;
  using Value = ReadIndex;
  static constexpr std::string_view kName = "orvex::project_graph::project_reads";
  static constexpr QueryKind kKind = QueryKind::project_reads;
  static constexpr bool kCompare = true;

  static Value compute(IncrementalDb &db, EmptyKey) {
    ReadIndex index;
    for (const ProjectFile &file : workspace_project(db).files) {
      const incremental::SharedNameSet &reads = incremental::file_free_reads(db, file.file);
      if (!reads) {
        continue;
      }
      for (const std::string &name : *reads) {
        entry_of(index, name).insert(file.path);
      }
    }
    return index;
  }
};

} // namespace

const DefIndex &project_defs(IncrementalDb &db) {
  return incremental::fetch<ProjectDefsQuery>(db, EmptyKey{});
}

const ClassIndex &project_classes(IncrementalDb &db) {
  return incremental::fetch<ProjectClassesQuery>(db, EmptyKey{});
}

const RoxygenTopicIndex &project_roxygen_topics(IncrementalDb &db) {
  return incremental::fetch<ProjectRoxygenTopicsQuery>(db, EmptyKey{});
}

const ReadIndex &project_reads(IncrementalDb &db) {
  return incremental::fetch<ProjectReadsQuery>(db, EmptyKey{});
}

} // namespace orvex::project_graph
