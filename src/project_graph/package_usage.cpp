/*
 * Builds, for each package root, the set of packages its code and NAMESPACE reach, and looks that
 * entry up for a path. Three passes fill one map: project files add their references, NAMESPACE
 * texts add imports, and a last pass sets the completeness flag. That flag needs the roots both
 * earlier passes recorded, so it has to run after them.
 */
#include "src/project_graph/package_usage.hpp"

#include <set>
#include <string_view>

#include "src/incremental/file_queries.hpp"
#include "src/project/namespace_exports.hpp"
#include "src/project_graph/project_queries.hpp"
#include "src/project_graph/workspace_project.hpp"

namespace orvex::project_graph {

auto Query<QueryKind::package_usage>::compute(IncrementalDb &db, EmptyKey) -> Value {
  const Project &project = workspace_project(db);
  PackageUsageMap usage;
  // The packages at least one file was folded into, so that an entry
  // made only by a NAMESPACE is not taken for an analysed package.
  std::set<Path> folded_roots;

  for (const ProjectFile &file : project.files) {
    if (!file.package_root) {
      continue;
    }
    const project::deps::PackageReferences &references =
        incremental::package_references(db, file.file);
    // The entry is created even when the file references nothing, so a package with a project file
    // is found by the lookup.
    PackageUsage &entry = usage[*file.package_root];
    entry.reached.insert(references.code_refs.begin(), references.code_refs.end());
    entry.reached.insert(references.roxygen_imports.begin(), references.roxygen_imports.end());
    entry.named_in_strings.insert(references.string_mentions.begin(),
                                  references.string_mentions.end());
    if (references.uses_methods) {
      entry.reached.emplace("methods");
    }
    folded_roots.insert(*file.package_root);
  }

  // No candidates: only the import directives are wanted, so no export
  // pattern needs expanding.
  std::set<Path> read_namespaces;
  for (const auto &[root, text] : project.namespace_texts) {
    project::NamespaceExports directives = project::namespace_exports(text, {});
    PackageUsage &entry = usage[root];
    // Merging moves names out of the local directives; one already reached stays behind and is
    // dropped with them.
    entry.reached.merge(directives.imported_packages);
    entry.reached.merge(directives.import_from_packages);
    read_namespaces.insert(root);
  }

  std::set<Path> complete_roots;
  for (const auto &[root, complete] : project.package_roots) {
    if (complete) {
      complete_roots.insert(root);
    }
  }
  for (auto &[root, entry] : usage) {
    // A root flagged complete whose NAMESPACE was read but which had no file folded in stays
    // false.
    entry.analysis_complete = complete_roots.contains(root) && read_namespaces.contains(root) &&
                              folded_roots.contains(root);
  }
  return usage;
}

const PackageUsage *package_usage_for_path(IncrementalDb &db, const Path &path) {
  const PackageUsageMap &usage = package_usage(db);
  // The nearest directory is tried first, so a package nested inside another gets its own entry,
  // not the outer one's.
  for (std::optional<Path> directory = path.parent(); directory; directory = directory->parent()) {
    const auto found = usage.find(*directory);
    if (found != usage.end()) {
      return &found->second;
    }
  }
  return nullptr;
}

} // namespace orvex::project_graph
