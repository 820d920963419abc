// The packages on one file's search path, and what its package imports (see
// `queries.def`).
#include "src/project_graph/project_queries.hpp"

#include <algorithm>
#include <functional>

#include "src/incremental/engine/query.hpp"
#include "src/incremental/file_queries.hpp"
#include "src/project/namespace_exports.hpp"
#include "src/project_graph/project_graph.hpp"
#include "src/project_graph/workspace_project.hpp"

namespace orvex::project_graph {

namespace {

using incremental::DescriptionFile;

// The interned package roots, one id per root path.
struct PackageRootTag {
  using Value = Path;
  using Hash = std::hash<Path>;
  static constexpr std::string_view kName = "orvex::project_graph::package_root";
};

// The value of every file outside a package, shared so that such files
// compare equal by identity.
const SharedPackageImports &no_imports() {
  static const SharedPackageImports empty = std::make_shared<const PackageImports>();
  return empty;
}

} // namespace

PackageRoot package_root_key(IncrementalDb &db, const Path &root) {
  return PackageRoot{incremental::interner<PackageRootTag>(db).intern(root)};
}

const Path &package_root_path(IncrementalDb &db, PackageRoot root) {
  return incremental::interner<PackageRootTag>(db).lookup(root.id);
}

const PackageImports &package_imports(IncrementalDb &db, SourceFile file) {
  return *file_package_imports(db, file);
}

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

// A file reads its package's value, so every file of a package shares one
// object and the NAMESPACE is read once per package, not once per file.
auto Query<QueryKind::file_package_imports>::compute(IncrementalDb &db, SourceFile file) -> Value {
  const std::optional<Path> root = file_package_root(db, file);
  if (!root) {
    return no_imports();
  }
  return package_root_imports(db, package_root_key(db, *root));
}

auto Query<QueryKind::package_root_imports>::compute(IncrementalDb &db, PackageRoot key) -> Value {
  const Path &root = package_root_path(db, key);
  // A later record with an equal root replaces an earlier one, as in the
  // project.
  const project::PackageRecord *record = nullptr;
  if (const auto *packages = db.package_graph_packages()) {
    for (const project::PackageRecord &candidate : *packages) {
      if (candidate.root == root) {
        record = &candidate;
      }
    }
  }
  const project::description::DescriptionFacts *description = nullptr;
  if (const auto *descriptions = db.descriptions_files()) {
    for (const DescriptionFile file : *descriptions) {
      if (db.description_root(file) == root) {
        description = &incremental::description_facts(db, file);
      }
    }
  }

  PackageImports imports;
  if (record != nullptr && record->namespace_text) {
    project::NamespaceExports directives = project::namespace_exports(*record->namespace_text, {});
    imports.names = std::move(directives.imported_from);
    imports.packages.assign(directives.imported_packages.begin(),
                            directives.imported_packages.end());
  }
  if (description != nullptr) {
    NameSet depends;
    for (const auto &entry : description->dependencies) {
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
  return std::make_shared<const PackageImports>(std::move(imports));
}

} // namespace orvex::project_graph
