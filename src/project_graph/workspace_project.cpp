#include "src/project_graph/workspace_project.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "orvex-base/utf8.hpp"
#include "src/incremental/file_queries.hpp"
#include "src/project_graph/project_queries.hpp"

namespace orvex::project_graph {

namespace {

using incremental::DescriptionFile;

// The innermost package root among the ancestors of `path` (its parent
// first), so that with the roots /w/pkg and /w/pkg/inst/sub the file
// /w/pkg/inst/sub/R/a.R belongs to the inner package.
std::optional<Path> enclosing_root(const std::set<Path> &roots, const Path &path) {
  for (std::optional<Path> directory = path.parent(); directory; directory = directory->parent()) {
    if (roots.contains(*directory)) {
      return directory;
    }
  }
  return std::nullopt;
}

bool contains_all(const NameSet &names, const auto &wanted) {
  return std::all_of(wanted.begin(), wanted.end(),
                     [&](const std::string &name) { return names.contains(name); });
}

} // namespace

const ProjectFile *find_project_file(const Project &project, const Path &path, SourceFile file) {
  auto entry = std::lower_bound(
      project.files.begin(), project.files.end(), path,
      [](const ProjectFile &candidate, const Path &wanted) { return candidate.path < wanted; });
  for (; entry != project.files.end() && entry->path == path; ++entry) {
    if (entry->file == file) {
      return &*entry;
    }
  }
  return nullptr;
}

std::optional<Path> file_package_root(IncrementalDb &db, SourceFile file) {
  const std::optional<Path> &path = db.source_normal_path(file);
  const auto *packages = db.package_graph_packages();
  if (!path || packages == nullptr) {
    return std::nullopt;
  }
  std::set<Path> roots;
  for (const project::PackageRecord &record : *packages) {
    roots.insert(record.root);
  }
  return enclosing_root(roots, *path);
}

std::optional<FilePackage> file_package(IncrementalDb &db, SourceFile file) {
  std::optional<Path> root = file_package_root(db, file);
  if (!root) {
    return std::nullopt;
  }
  const auto *packages = db.package_graph_packages();
  FilePackage package{*root};
  // A later record with an equal root replaces an earlier one, as in the
  // project.
  for (const project::PackageRecord &record : *packages) {
    if (record.root == *root) {
      package.record = &record;
    }
  }
  if (const auto *descriptions = db.descriptions_files()) {
    for (const DescriptionFile description : *descriptions) {
      if (db.description_root(description) == *root) {
        package.description = &incremental::description_facts(db, description);
      }
    }
  }
  return package;
}

auto Query<QueryKind::workspace_project>::compute(IncrementalDb &db, EmptyKey) -> Value {
  Project project;

  // The package records by root; a later record with an equal root
  // replaces an earlier one. The input outlives the body.
  std::set<Path> roots;
  std::unordered_map<Path, const project::PackageRecord *> records;
  if (const auto *packages = db.package_graph_packages()) {
    for (const project::PackageRecord &record : *packages) {
      roots.insert(record.root);
      records.insert_or_assign(record.root, &record);
    }
  }

  // A member that does not parse cleanly takes no part.
  if (const auto *members = db.workspace_members()) {
    project.files.reserve(members->size());
    for (const SourceFile file : *members) {
      const std::optional<Path> &path = db.source_path(file);
      if (!path || !incremental::parses_cleanly(db, file)) {
        continue;
      }
      // A file registered under a relative path finds its package
      // through its normal form, found when it was registered.
      project.files.push_back(
          ProjectFile{*path, enclosing_root(roots, *db.source_normal_path(file)), file});
    }
  }
  // Members registered in path order (as discovery lists them) are sorted
  // already; the stable sort, which takes a buffer of half the files, runs
  // only when not.
  const auto by_path = [](const ProjectFile &a, const ProjectFile &b) { return a.path < b.path; };
  if (!std::ranges::is_sorted(project.files, by_path)) {
    std::ranges::stable_sort(project.files, by_path);
  }

  // The file names of each package's project files. Completeness asks
  // for the files of `R/` themselves: a file of the same name elsewhere
  // (under `tests/`, say) never stands in for one that did not parse.
  std::map<Path, NameSet> names_by_root;
  std::map<Path, NameSet> r_names_by_root;
  for (const ProjectFile &file : project.files) {
    if (!file.package_root) {
      continue;
    }
    const std::string_view name = file.path.file_name();
    if (!utf8::is_valid(name)) {
      continue;
    }
    names_by_root[*file.package_root].emplace(name);
    if (db.source_normal_path(file.file)->parent() == file.package_root->join(Path("R"))) {
      r_names_by_root[*file.package_root].emplace(name);
    }
  }

  std::unordered_map<Path, const project::SortedNames *> external_by_root;
  if (const auto *external = db.package_external_reads()) {
    for (const auto &[root, names] : *external) {
      external_by_root.insert_or_assign(root, &names);
    }
  }

  std::unordered_map<Path, const project::description::DescriptionFacts *> facts_by_root;
  if (const auto *descriptions = db.descriptions_files()) {
    for (const DescriptionFile description : *descriptions) {
      const Path &root = db.description_root(description);
      facts_by_root.insert_or_assign(root, &incremental::description_facts(db, description));
    }
  }

  for (const auto &[root, names] : names_by_root) {
    const auto record = records.find(root);
    const project::PackageRecord *package = record == records.end() ? nullptr : record->second;
    const auto facts = facts_by_root.find(root);
    const project::description::DescriptionFacts *description =
        facts == facts_by_root.end() ? nullptr : facts->second;

    if (package != nullptr && package->namespace_text) {
      project.namespace_texts.emplace_back(root, *package->namespace_text);
    }
    const NameSet &r_names = r_names_by_root[root];
    const bool complete = package != nullptr && contains_all(r_names, package->r_files) &&
                          (description == nullptr || contains_all(r_names, description->collate));
    project.package_roots.emplace_back(root, complete);
    if (description != nullptr) {
      PackageDependencies dependencies{root, {}, {}, {}};
      for (const project::description::DescriptionDependency &entry : description->dependencies) {
        if (entry.field == project::description::DependencyField::Depends) {
          dependencies.depends.insert(entry.package);
        }
        dependencies.all_dependencies.insert(entry.package);
        if (entry.minimum_version) {
          dependencies.minimum_versions.try_emplace(entry.package, *entry.minimum_version);
        }
      }
      project.dependencies.push_back(std::move(dependencies));
    }
    if (package != nullptr && !package->native_symbols.empty()) {
      project.native_routines.emplace_back(root, package->native_symbols);
    }
    if (package != nullptr && !package->internal_data.empty()) {
      project.internal_data.emplace_back(root, package->internal_data);
    }
    if (const auto external = external_by_root.find(root);
        external != external_by_root.end() && !external->second->empty()) {
      project.external_reads.emplace_back(root, *external->second);
    }
  }
  return project;
}

} // namespace orvex::project_graph
