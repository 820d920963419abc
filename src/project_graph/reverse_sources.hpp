// The `source()` edges of the project turned around: for every file some
// project file sources, the project files that source it, and the project
// files with a `source()` call whose target could not be resolved.
#pragma once

#include <map>
#include <set>

#include "orvex-base/path.hpp"
#include "src/incremental/database.hpp"

namespace orvex::project_graph {

using incremental::IncrementalDb;

/// Keys and members are ordered by path component.
struct ReverseSources {
  /// A resolved target to the paths of the project files with an edge to
  /// it. The target need not be a project file; every resolved edge counts,
  /// `local = TRUE` or not, and a file that sources a target twice is
  /// listed once.
  std::map<Path, std::set<Path>> sourced_by;
  /// The project files with at least one edge without a resolved target.
  std::set<Path> unresolved_sourcers;
  friend bool operator==(const ReverseSources &, const ReverseSources &) = default;
};

} // namespace orvex::project_graph
