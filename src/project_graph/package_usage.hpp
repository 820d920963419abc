// Which other packages each package of the workspace reaches: through the
// code of its project files (loading calls, `pkg::` and `pkg:::`), their
// roxygen import tags, "methods" for S4 and reference-class definitions,
// and its NAMESPACE imports. The DESCRIPTION checks read it to tell an
// `Imports:` entry nothing uses. Because a wrong "unused" would make a
// maintainer delete a dependency the package needs, each entry also says
// whether the whole package was analysed.
#pragma once

#include <map>
#include <optional>

#include "orvex-base/path.hpp"
#include "src/incremental/database.hpp"
#include "src/incremental/file_values.hpp"

namespace orvex::project_graph {

using incremental::IncrementalDb;
using incremental::NameSet;

/// What one package reaches of other packages. Usage is folded over every
/// project file below the root, not only those of `R/`: a package reached
/// only from a test file counts when that file takes part.
struct PackageUsage {
  /// Packages the code, the roxygen import tags and the NAMESPACE imports
  /// reach, and "methods" when a file calls an S4 or reference-class
  /// definition function.
  NameSet reached;
  /// String literals of the package's files that have the form of a package
  /// name (`system.file(package = "tibble")`): mentioned, not reached.
  NameSet named_in_strings;
  /// True when every R file and `Collate` entry of the package is a project
  /// file, its NAMESPACE was read and at least one file was folded in. A
  /// finding that a dependency is unused is sound only then.
  bool analysis_complete = false;
  friend bool operator==(const PackageUsage &, const PackageUsage &) = default;
};

/// Package root (path order, component by component) to its usage. The
/// keys are exactly the roots that hold a project file; files outside
/// every package take no part.
using PackageUsageMap = std::map<Path, PackageUsage>;

/// The usage of the package whose root is the nearest ancestor of `path`
/// (its parent first) among the keys of `package_usage`, so a DESCRIPTION
/// finds its own package; null when no key encloses it. The pointer is
/// valid as long as the value `package_usage` returned.
const PackageUsage *package_usage_for_path(IncrementalDb &db, const Path &path);

} // namespace orvex::project_graph
