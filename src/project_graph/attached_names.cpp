// The packages on one file's search path, and what its package imports (see
// `queries.def`).
#include "src/project_graph/project_queries.hpp"

#include <algorithm>

#include "src/incremental/file_queries.hpp"
#include "src/project/namespace_exports.hpp"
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

auto Query<QueryKind::package_imports>::compute(IncrementalDb &db, SourceFile file) -> Value {
  const Project &project = workspace_project(db);
  PackageImports imports;
  const auto record = std::find_if(project.files.begin(), project.files.end(),
                                   [&](const ProjectFile &entry) { return entry.file == file; });
  if (record == project.files.end() || !record->package_root) {
    return imports;
  }
  const Path &root = *record->package_root;
  const auto text = std::find_if(project.namespace_texts.begin(), project.namespace_texts.end(),
                                 [&](const auto &entry) { return entry.first == root; });
  if (text != project.namespace_texts.end()) {
    project::NamespaceExports directives = project::namespace_exports(text->second, {});
    imports.names = std::move(directives.imported_from);
    imports.packages.assign(directives.imported_packages.begin(),
                            directives.imported_packages.end());
  }
  const auto dependencies =
      std::find_if(project.dependencies.begin(), project.dependencies.end(),
                   [&](const PackageDependencies &entry) { return entry.root == root; });
  if (dependencies != project.dependencies.end()) {
    for (const std::string &package : dependencies->depends) {
      if (std::find(imports.packages.begin(), imports.packages.end(), package) ==
          imports.packages.end()) {
        imports.packages.push_back(package);
      }
    }
  }
  return imports;
}

} // namespace orvex::project_graph
