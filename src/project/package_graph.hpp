// The package records of a workspace: for every R package that holds at
// least one workspace file, its root, its NAMESPACE text, the names of its R
// source files (with the DESCRIPTION's Collate entries) and the R names its
// `useDynLib` directives bind. Built from texts and listings the loader read;
// nothing here looks at the disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orvex-base/path.hpp"
#include "src/project/description.hpp"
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
  /// The names of the objects `root`/R/sysdata.rda holds.
  SortedNames internal_data;
  friend bool operator==(const PackageRecord &, const PackageRecord &) = default;
};

/// Whether a file name has one of the R source extensions `R`, `r`, `S`,
/// `s`, `q` and `Q`: the text after the last `.`, when that dot is not the
/// first character (`.R` has no extension).
bool has_r_source_extension(std::string_view name);

/// The record of the package at `root` from what was read of it: its
/// NAMESPACE text, the R source names listed in `root`/R, the facts of its
/// DESCRIPTION (whose Collate entries count as R files, whether or not they
/// name a file), the routines its C sources register and the objects of
/// its `R/sysdata.rda`.
PackageRecord package_record(Path root, std::optional<std::string> namespace_text,
                             const SortedNames &r_directory_files,
                             const description::DescriptionFacts &description,
                             const SortedNames &registered_routines,
                             const SortedNames &internal_data = {});

} // namespace orvex::project
