// The workspace as the project-wide queries see it: which R files take part
// in project analysis, the package each belongs to, and per package its
// NAMESPACE text, whether all of its R files are present, its declared
// dependencies and its native routines. Every other project-wide query
// starts from this value; it is compared when recomputed, so an edit that
// leaves it unchanged stops here.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvex-base/path.hpp"
#include "src/incremental/database.hpp"
#include "src/incremental/file_values.hpp"
#include "src/project/description.hpp"
#include "src/project/package_graph.hpp"

namespace orvex::project_graph {

using incremental::IncrementalDb;
using incremental::NameSet;
using incremental::SourceFile;

/// A workspace member that takes part in project analysis: it has a path
/// and parses without diagnostics.
struct ProjectFile {
  /// The member's path as its `SourceFile` holds it.
  Path path;
  /// The nearest enclosing package root; none outside every package.
  std::optional<Path> package_root;
  SourceFile file;
  friend bool operator==(const ProjectFile &, const ProjectFile &) = default;
};

/// What a package's DESCRIPTION says it depends on.
struct PackageDependencies {
  Path root;
  /// The packages of the `Depends` field.
  NameSet depends;
  /// The packages of every dependency field.
  NameSet all_dependencies;
  /// The lowest version each dependency asks for (`Imports: vctrs (>= 0.6.0)`
  /// gives vctrs "0.6.0"), by package; the first entry that states one wins.
  std::map<std::string, std::string, std::less<>> minimum_versions;
  friend bool operator==(const PackageDependencies &, const PackageDependencies &) = default;
};

/// The project model. Every per-package sequence holds only the roots that
/// have at least one project file with a UTF-8 file name, in path order
/// (component by component), each root once.
struct Project {
  /// The project files, sorted by path.
  std::vector<ProjectFile> files;
  /// (root, NAMESPACE text) for the packages whose NAMESPACE could be read.
  std::vector<std::pair<Path, std::string>> namespace_texts;
  /// (root, complete): complete when every file of the package's `R`
  /// directory and every `Collate` entry of its DESCRIPTION is the file
  /// name of one of its project files.
  std::vector<std::pair<Path, bool>> package_roots;
  /// One per package root with a registered DESCRIPTION.
  std::vector<PackageDependencies> dependencies;
  /// (root, routine names) for the packages that declare at least one.
  std::vector<std::pair<Path, NameSet>> native_routines;
  /// (root, names) for the packages whose non-R files (compiled code,
  /// RStudio addins) refer to at least one name.
  std::vector<std::pair<Path, NameSet>> external_reads;
  /// (root, object names) for the packages whose `R/sysdata.rda` holds at
  /// least one object.
  std::vector<std::pair<Path, NameSet>> internal_data;
  friend bool operator==(const Project &, const Project &) = default;
};

/// The entry of `file`, registered under `path`, among the project's files,
/// by bisection (they are sorted by path); null when it is not one of them.
const ProjectFile *find_project_file(const Project &project, const Path &path, SourceFile file);

/// The package a registered file belongs to, whether or not the file
/// parses: a file being typed into (an unfinished `pkg::`, say) still reads
/// its package's NAMESPACE and DESCRIPTION. `root` is the nearest enclosing
/// package root; `record` and `description` are null where it has none.
struct FilePackage {
  Path root;
  const project::PackageRecord *record = nullptr;
  const project::description::DescriptionFacts *description = nullptr;
};
std::optional<FilePackage> file_package(IncrementalDb &db, SourceFile file);
/// The `root` of `file_package`, found from the file's normal path.
std::optional<Path> file_package_root(IncrementalDb &db, SourceFile file);

} // namespace orvex::project_graph
