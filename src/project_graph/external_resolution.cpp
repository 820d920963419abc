#include "src/project_graph/external_resolution.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/version_number.hpp"
#include "src/incremental/file_queries.hpp"
#include "src/project_graph/project_graph.hpp"
#include "src/project_graph/project_queries.hpp"
#include "src/project_graph/workspace_project.hpp"
#include "src/rindex/default_packages.hpp"
#include "src/rindex/installed_index.hpp"
#include "src/rindex/provider.hpp"
#include "src/rindex/remote_exports.hpp"
#include "src/semantic/symbols.hpp"

namespace orvex::project_graph {

bool operator==(const ExternalResolution &a, const ExternalResolution &b) {
  const bool same_promises =
      a.promises == b.promises || (a.promises && b.promises && *a.promises == *b.promises);
  return same_promises && a.unresolved == b.unresolved &&
         a.data_sets_unknown == b.data_sets_unknown;
}

namespace {

// No names left unresolved, and no promises: one empty promise set serves
// every file (files are many, and most outside packages hold none).
ExternalResolution empty_resolution() {
  static const SharedPackagePromises none = std::make_shared<const PackagePromises>();
  return ExternalResolution{none, {}, false};
}

// Whether everything exported by `package` and by what it attaches is
// known; without that, a name the file reads could come from a package
// nothing is known of.
bool search_path_known(const rindex::InstalledPackageProvider &provider, std::string_view package) {
  if (!provider.package_exports_known(package)) {
    return false;
  }
  const std::vector<std::string> attaches = provider.package_attaches(package);
  return std::all_of(attaches.begin(), attaches.end(), [&](const std::string &attached) {
    return provider.package_exports_known(attached);
  });
}

// Whether the data sets of `package` and of what it attaches are known.
bool data_sets_known(const rindex::InstalledPackageProvider &provider, std::string_view package) {
  if (!provider.package_data_sets_known(package)) {
    return false;
  }
  const std::vector<std::string> attaches = provider.package_attaches(package);
  return std::all_of(attaches.begin(), attaches.end(), [&](const std::string &attached) {
    return provider.package_data_sets_known(attached);
  });
}

// Whether the export list held for `package` is known to be at least as
// new as `minimum`, the version the package's DESCRIPTION asks for. A list
// for an older version may lack names the code uses: `Imports: vctrs (>=
// 0.7.1)` against an index of vctrs 0.5.2 misses what 0.6 and 0.7 added.
// The default packages come with R itself, and a remote list is the one
// the endpoint publishes now, so both count as new enough; the embedded
// list records no versions, so it never is.
bool exports_new_enough(const rindex::InstalledIndex *index,
                        const semantic::PackageExportTable *remote, std::string_view package,
                        std::string_view minimum) {
  const std::optional<VersionNumber> wanted = parse_version(minimum);
  if (!wanted || rindex::is_default_attached_package(package)) {
    return true;
  }
  if (index != nullptr && rindex::lookup_package_exports(*index, package) != nullptr) {
    const std::optional<SharedText> held = rindex::installed_version(*index, package);
    const std::optional<VersionNumber> version = held ? parse_version(held->view()) : std::nullopt;
    return version && *version >= *wanted;
  }
  return remote != nullptr && remote->has_package(package);
}

// The promises of the package of the project file `record`; null for none
// or a file of no package.
SharedPackagePromises promises_of_record(IncrementalDb &db, const ProjectFile *record) {
  if (record == nullptr || !record->package_root) {
    return nullptr;
  }
  const PackagePromiseIndex &promises = project_promises(db);
  const auto found = promises.by_root.find(*record->package_root);
  return found == promises.by_root.end() ? nullptr : found->second;
}

} // namespace

auto Query<QueryKind::external_resolution>::compute(IncrementalDb &db, SourceFile file) -> Value {
  auto data = db.library_data();
  auto remote = db.library_remote();
  const rindex::InstalledPackageProvider provider(
      data ? *data : nullptr, rindex::remote_export_table(remote ? *remote : nullptr));

  const NameSet &attached = attached_names(db, file);
  bool data_sets_unknown = false;
  for (const std::string &package : attached) {
    if (!search_path_known(provider, package)) {
      return empty_resolution();
    }
    data_sets_unknown = data_sets_unknown || !data_sets_known(provider, package);
  }
  const Project &project = workspace_project(db);
  const std::optional<Path> &path = db.source_path(file);
  const ProjectFile *record = path ? find_project_file(project, *path, file) : nullptr;
  if (record != nullptr && record->package_root) {
    const std::shared_ptr<const semantic::PackageExportTable> remote_table =
        rindex::remote_export_table(remote ? *remote : nullptr);
    const auto dependencies = std::find_if(
        project.dependencies.begin(), project.dependencies.end(),
        [&](const PackageDependencies &entry) { return entry.root == *record->package_root; });
    if (dependencies != project.dependencies.end()) {
      for (const auto &[package, minimum] : dependencies->minimum_versions) {
        if (attached.contains(package) &&
            !exports_new_enough(data && *data ? data->get() : nullptr, remote_table.get(), package,
                                minimum)) {
          return empty_resolution();
        }
      }
    }
  }
  const Visibility &visibility = visible_symbols(db, file);
  if (visibility.incomplete || visibility.globals_open) {
    return empty_resolution();
  }
  const std::vector<std::string_view> attached_list(attached.begin(), attached.end());

  ExternalResolution resolution = empty_resolution();
  resolution.data_sets_unknown = data_sets_unknown;
  for (const std::string &name : *incremental::file_free_reads(db, file)) {
    if (visibility.visible_names.contains_any_spelling(name)) {
      continue;
    }
    const semantic::PackageMatch match = provider.resolve_symbol_package(name, attached_list);
    if (std::holds_alternative<semantic::PackageMatch::NotFound>(match.value)) {
      resolution.unresolved.insert(resolution.unresolved.end(), name);
    }
  }

  if (SharedPackagePromises promises = promises_of_record(db, record)) {
    resolution.promises = std::move(promises);
  }
  return resolution;
}

const PackagePromises *package_promises_of(IncrementalDb &db, SourceFile file) {
  const std::optional<Path> &path = db.source_path(file);
  if (!path) {
    return nullptr;
  }
  return promises_of_record(db, find_project_file(workspace_project(db), *path, file)).get();
}

} // namespace orvex::project_graph
