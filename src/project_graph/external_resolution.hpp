// Which names a file reads that come from nowhere: neither from the project
// (as the file's visibility sees it) nor from a package on its search path.
// Conservative: when some package on the path has no known exports, or the
// file's visible project names are incomplete, nothing is unresolved. Also
// hands out the promise facts of the file's package.
#pragma once

#include "src/incremental/database.hpp"
#include "src/incremental/file_values.hpp"
#include "src/project_graph/project_promises.hpp"

namespace orvex::project_graph {

struct ExternalResolution {
  /// The promises of the file's package (the object the promise index
  /// holds); a fresh empty one otherwise. Never null.
  SharedPackagePromises promises;
  incremental::NameSet unresolved;
  /// Some package on the file's search path has known exports but data sets
  /// that are not known (its export list records none), so a name it leaves
  /// unresolved may still be one of its data sets.
  bool data_sets_unknown = false;
  /// `promises` by identity first, then by contents.
  friend bool operator==(const ExternalResolution &, const ExternalResolution &);
  /// Equality looks at every field, and many files (all that read nothing
  /// unknown) resolve the same: the query keeps one object for them.
  static constexpr bool kInterchangeableWhenEqual = true;
};

/// The promises of the package whose `R/` directory holds `file`, as the
/// promise index holds them; null for a file of no package.
const PackagePromises *package_promises_of(incremental::IncrementalDb &db,
                                           incremental::SourceFile file);

} // namespace orvex::project_graph
