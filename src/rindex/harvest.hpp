// The harvest of installed R packages into the package index: one package
// directory read into a `PackageIndex` (its DESCRIPTION, NAMESPACE, code
// database, data sets and help), and many packages brought up to date in
// the cache at once, in parallel.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-base/shared_text.hpp"
#include "src/rindex/attach_probe.hpp"
#include "src/rindex/cache.hpp"
#include "src/rindex/index_errors.hpp"
#include "src/rindex/index_job.hpp"
#include "src/rindex/package_index.hpp"

namespace orvex::rindex {

/// Reads the installed package in `package_directory`. Only the
/// DESCRIPTION can fail the harvest:
/// - not a regular file: `NotAPackage` naming the directory;
/// - unreadable, or not UTF-8 while it declares no Latin-1 encoding (a
///   DESCRIPTION with `Encoding: latin1` is transcoded): `Io`;
/// - a `Package` that is missing or not a valid R package name, or a
///   `Version` that is missing or not digits separated by "." or "-":
///   `MalformedDescription`.
/// Everything else degrades, with a debug log record saying why: a package
/// without a readable code database exports the names its NAMESPACE lists,
/// each as a function without formals; without a NAMESPACE every object
/// of the code database is exported; data sets not exported are added as
/// data. Base also exports the primitives its argument stubs name, with the
/// formals of their help usages (see `base_primitives.hpp`); for these its
/// help pages are read even with `help` false. Otherwise, with `help` false
/// no help file is opened; no entry has help and `help_harvested` is false.
/// `attaches` holds what the package's own `.onAttach` companion list
/// `core` names, when every one is installed in `libraries`. Symbols are
/// sorted by name. R is never run.
///
/// An exported object of the code database that cannot be read stays in
/// the index as a function without formals. When `unreadable` is given, one
/// line is appended to it per such object ("could not read the object
/// ms.female: bad RDS header: ..."), and one for a code or help database
/// that is on disk but cannot be opened at all ("could not open the code
/// database: REASON", "could not open the help database: REASON"), so
/// that the caller can warn "PKG: LINE".
std::expected<PackageIndex, HarvestError>
harvest_package(const Path &package_directory, bool help, std::uint64_t harvest_time,
                std::span<const Path> libraries, std::vector<std::string> *unreadable = nullptr);

/// The `Version` of the package installed in `package_directory`, read as
/// `harvest_package` reads it; none when its DESCRIPTION is not there or
/// fails that read.
std::optional<std::string> installed_package_version(const Path &package_directory);

/// The R version of a DESCRIPTION's `Built` value: the text before the
/// first ";", trimmed, without a leading "R "; none when that is empty.
/// "R 4.3.1; x86_64-pc-linux-gnu; ..." gives "4.3.1".
std::optional<std::string> r_version_from_built(std::string_view built);

/// A `Title` value on one line: runs of white space, line breaks included,
/// become single spaces, and none is left at either end.
std::string normalize_title(std::string_view title);

/// How `harvest_packages` runs.
struct HarvestOptions {
  /// Harvest the help pages.
  bool help = true;
  /// Write every package file, even those the cache already holds.
  bool force = false;
  /// After the harvest, run R for the packages that define `.onAttach`
  /// and have no recorded attached packages, to find which ones they attach.
  bool attach_probe = false;
  /// How R runs for the attach probe.
  AttachProbeOptions probe = {};
  /// Called once per package as its job ends, from the worker that ran it
  /// (so possibly from several threads at once); for progress displays.
  std::function<void()> on_package_done = {};
};

/// Brings the index under `cache_root` up to date for `names`: each is
/// indexed by `index_package_job`, in parallel, and gets its outcome at its
/// own position (a name given twice gets two outcomes). Then, with
/// `attach_probe`, the indexed and up-to-date packages that define
/// `.onAttach` and list no attached packages are probed one at a time and
/// their files rewritten with the probe's answer; then the `Indexed`
/// versions are merged into `meta.json` and the directories of other schema
/// versions pruned. Failures of the probe, the merge and the pruning are
/// ignored: a package not merged is simply written again by the next run.
///
/// Fails as a whole only when the cache cannot be written at all: some
/// package file could not be written, and the index directory cannot be
/// created or cannot take a new file, or no package file was written (a
/// full disk). Then nothing is merged and the error says why. Never throws
/// for a cache directory that cannot be used. An empty `names` writes nothing and still prunes.
std::expected<std::vector<HarvestOutcome>, CacheError>
harvest_packages(std::span<const SharedText> names, const Path &cache_root,
                 std::span<const Path> libraries, const HarvestOptions &options,
                 std::uint64_t harvest_time);

/// Seconds since the Unix epoch now; 0 when the clock is before it.
std::uint64_t current_harvest_time();

} // namespace orvex::rindex
