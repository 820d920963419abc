// The packages on one file's search path (see `queries.def`).
#include "src/project_graph/project_queries.hpp"

#include <algorithm>

#include "src/incremental/file_queries.hpp"
#include "src/project_graph/project_graph.hpp"
#include "src/project_graph/workspace_project.hpp"

namespace orvex::project_graph {

auto Query<QueryKind::attached_names>::compute(IncrementalDb &db, SourceFile file) -> Value {
  const Project &project = workspace_project(db);
  NameSet names = incremental::loaded_names(db, file);
  const Visibility &visibility = visible_symbols(db, file);
  if (visibility.attached) {
    names.insert(visibility.attached->begin(), visibility.attached->end());
  }
  const auto record = std::find_if(project.files.begin(), project.files.end(),
                                   [&](const ProjectFile &entry) { return entry.file == file; });
  if (record == project.files.end() || !record->package_root) {
    return names;
  }
  const auto dependencies = std::find_if(
      project.dependencies.begin(), project.dependencies.end(),
      [&](const PackageDependencies &entry) { return entry.root == *record->package_root; });
  if (dependencies != project.dependencies.end()) {
    names.insert(dependencies->depends.begin(), dependencies->depends.end());
  }
  return names;
}

} // namespace orvex::project_graph
