// The packages on one file's search path, and what its package imports (see
// `queries.def`).
#include "src/project_graph/project_queries.hpp"

#include <algorithm>

#include "src/incremental/file_queries.hpp"
#include "src/project/namespace_exports.hpp"
#include "src/project_graph/project_graph.hpp"
#include "src/project_graph/workspace_project.hpp"

namespace orvex::project_graph {

// The package's own view holds for a file that does not parse too: that is
// the file being typed into, whose help and completion still follow its
// package's DESCRIPTION and NAMESPACE.
auto Query<QueryKind::attached_names>::compute(IncrementalDb &db, SourceFile file) -> Value {
  NameSet names = incremental::loaded_names(db, file);
  const Visibility &visibility = visible_symbols(db, file);
  if (visibility.attached) {
    names.insert(visibility.attached->begin(), visibility.attached->end());
  }
  // What the NAMESPACE imports whole and what DESCRIPTION's `Depends`
  // attaches; a project file has the imports in its visibility already.
  const PackageImports &imports = package_imports(db, file);
  names.insert(imports.packages.begin(), imports.packages.end());
  return names;
}

auto Query<QueryKind::package_imports>::compute(IncrementalDb &db, SourceFile file) -> Value {
  PackageImports imports;
  const std::optional<FilePackage> package = file_package(db, file);
  if (!package) {
    return imports;
  }
  if (package->record != nullptr && package->record->namespace_text) {
    project::NamespaceExports directives =
        project::namespace_exports(*package->record->namespace_text, {});
    imports.names = std::move(directives.imported_from);
    imports.packages.assign(directives.imported_packages.begin(),
                            directives.imported_packages.end());
  }
  if (package->description != nullptr) {
    NameSet depends;
    for (const auto &entry : package->description->dependencies) {
      if (entry.field == project::description::DependencyField::Depends) {
        depends.insert(entry.package);
      }
    }
    for (const std::string &name : depends) {
      if (std::find(imports.packages.begin(), imports.packages.end(), name) ==
          imports.packages.end()) {
        imports.packages.push_back(name);
      }
    }
  }
  return imports;
}

} // namespace orvex::project_graph
