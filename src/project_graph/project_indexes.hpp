// The project-wide indexes of top-level names: where each name is defined,
// where each class is defined and how classes extend each other, which
// roxygen topics each package documents, and which files read each name
// freely. Each is built from the per-file facts of every project file in
// path order and compared when recomputed, so an edit that leaves an index
// unchanged does not reach its readers.
#pragma once

#include <compare>
#include <map>
#include <set>
#include <string>

#include "orvex-base/path.hpp"
#include "src/incremental/database.hpp"
#include "src/incremental/file_values.hpp"
#include "src/project/class_defs.hpp"
#include "src/project/roxygen_topics.hpp"

namespace orvex::project_graph {

using incremental::DefKind;
using incremental::IncrementalDb;
using incremental::NameSet;

/// A file that defines a name at top level, and whether the value is a
/// function. Ordered by path (component by component), then by kind, a
/// function first.
struct DefSite {
  Path path;
  DefKind kind = DefKind::Value;
  friend auto operator<=>(const DefSite &, const DefSite &) = default;
};

/// Defined name (byte order) to its definition sites. Every name some
/// project file defines has an entry, each file at most once per name.
using DefIndex = std::map<std::string, std::set<DefSite>, std::less<>>;

/// A file that defines a class, and the kind of its defining call. Ordered
/// by path, then by kind.
struct ClassSite {
  Path path;
  project::classes::ClassKind kind = project::classes::ClassKind::S4;
  friend auto operator<=>(const ClassSite &, const ClassSite &) = default;
};

/// The classes of the project. `parents` and `children` mirror each other:
/// P is in the parents of C exactly when C is in the children of P. A
/// class without parents has no `parents` entry; a parent need not be
/// defined in the project to have a `children` entry.
struct ClassIndex {
  std::map<std::string, std::set<ClassSite>, std::less<>> definitions;
  /// The parents named by any definition of the class.
  std::map<std::string, NameSet, std::less<>> parents;
  std::map<std::string, NameSet, std::less<>> children;
  friend bool operator==(const ClassIndex &, const ClassIndex &) = default;
};

/// Package root (path order) to the package's topics: topic name to its
/// members, in project file order and, within a file, in document order.
/// Every package with a project file has an entry, possibly empty; files
/// outside packages are not read.
using RoxygenTopicIndex = std::map<Path, project::roxygen::RoxygenTopics>;

/// Name (byte order) to the paths of the project files that read it freely
/// (no binding of the file captures the read). Every set is non-empty.
using ReadIndex = std::map<std::string, std::set<Path>, std::less<>>;

} // namespace orvex::project_graph
