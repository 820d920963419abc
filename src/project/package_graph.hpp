// The package records of a workspace: for every R package that holds at
// least one workspace file, its root, its NAMESPACE text, the names of its R
// source files (with the DESCRIPTION's Collate entries) and the R names its
// `useDynLib` directives bind. Everything is read from disk when asked, best
// effort: what cannot be read counts as absent and nothing is reported.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orvex-base/path.hpp"
#include "src/project/native_routines.hpp"

namespace orvex::project {

/// The most a NAMESPACE file may hold to be read: 16 MiB, far above any
/// real one.
inline constexpr std::uint64_t kMaxNamespaceBytes = std::uint64_t{16} << 20;

/// What the project-wide analysis knows of one package.
struct PackageRecord {
  /// The package root directory (absolute).
  Path root;
  /// The full text of `root`/NAMESPACE; none when it is not a regular
  /// UTF-8 file of at most `kMaxNamespaceBytes` bytes that can be read.
  std::optional<std::string> namespace_text;
  /// The R source file names directly inside `root`/R, and every Collate
  /// entry of the DESCRIPTION as written.
  SortedNames r_files;
  /// The R names bound to native routines (`package_native_symbols`);
  /// empty without a NAMESPACE text.
  SortedNames native_symbols;
  friend bool operator==(const PackageRecord &, const PackageRecord &) = default;
};

/// One record per package root holding a parent directory of one of
/// `source_files` (paths without a parent are skipped), ordered by root,
/// each root once.
std::vector<PackageRecord> read_package_graph(std::span<const Path> source_files);

/// The file names in `root`/R whose extension is one of `R`, `r`, `S`, `s`,
/// `q` and `Q` and that are not directories (links followed), plus every
/// Collate entry of `root`/DESCRIPTION, whether or not it names a file.
/// A name such as `.R` has no extension.
SortedNames package_r_files(const Path &root);

} // namespace orvex::project
