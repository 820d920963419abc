// The work of indexing one package: find it in the R libraries, harvest it,
// skip it when the cache already holds that harvest, otherwise write its
// index file, and say what happened. Also the reads of a package's code
// database that the harvest makes: the names stored in a lazy-load index,
// the database itself, and one decoded binding.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "marlet/lazy_load.hpp"
#include "orvex-base/path.hpp"
#include "orvex-base/shared_text.hpp"
#include "src/rindex/cache.hpp"
#include "src/rindex/index_errors.hpp"
#include "src/rindex/rds.hpp"

namespace orvex::rindex {

/// The package was harvested and its index file written.
struct Indexed {
  SharedText name;
  SharedText version;
  /// The number of symbols in the file written.
  std::size_t symbols = 0;
  /// What the harvest could not read, one line each, e.g. "could not read
  /// the object ms.female: bad RDS header: …" (the object is indexed
  /// without formals) or "could not open the code database: …".
  std::vector<std::string> unreadable = {};
  /// The library of the package when the attach probe was asked for but
  /// not run because that library belongs to the scanned project.
  std::string probe_refused_library = {};
  friend bool operator==(const Indexed &, const Indexed &) = default;
};

/// The cache already holds this version, harvested from the same library
/// with the same help setting; nothing was written.
struct UpToDate {
  SharedText name;
  SharedText version;
  /// As for `Indexed`.
  std::string probe_refused_library = {};
  friend bool operator==(const UpToDate &, const UpToDate &) = default;
};

/// No library holds the package.
struct NotInstalled {
  SharedText name;
  friend bool operator==(const NotInstalled &, const NotInstalled &) = default;
};

/// The package could not be indexed.
struct Failed {
  SharedText name;
  /// The display text of what stopped it.
  std::string error;
  /// The harvest worked but its index file could not be written.
  bool write_failed = false;
  friend bool operator==(const Failed &, const Failed &) = default;
};

/// What indexing one requested package did.
using HarvestOutcome = std::variant<Indexed, UpToDate, NotInstalled, Failed>;

/// The requested name an outcome belongs to.
const SharedText &outcome_name(const HarvestOutcome &outcome);

/// What every job of one run shares, read-only.
struct IndexJobContext {
  /// Whether the help pages are harvested.
  bool help = true;
  /// Whether the file is written even when the cache holds the harvest.
  bool force = false;
  std::span<const Path> libraries;
  /// Seconds since the Unix epoch, taken once for the run.
  std::uint64_t harvest_time = 0;
  Path cache_root;
};

/// Indexes `name`:
/// - a name that is not a valid R package name is `Failed` and never
///   looked up in a library;
/// - no library holds it: `NotInstalled`;
/// - the harvest fails, or the DESCRIPTION found names another package:
///   `Failed` with the reason;
/// - without `force`, when the catalogue records the harvested version
///   byte for byte and the package file reads back with that library and
///   help setting (`is_package_index_current`): `UpToDate`, nothing written;
/// - otherwise the file is written: `Indexed`, or `Failed` with the cache
///   error's text and `write_failed` set.
/// The catalogue is read, never written. Never throws for bad input.
HarvestOutcome index_package_job(const IndexJobContext &context, const SharedText &name);

/// The variable names of the lazy-load index at `index_path` (`.rdx`),
/// sorted by bytes, each once. The index may hold at most 256 MiB.
std::expected<std::vector<std::string>, CodeDbError> lazy_load_names(const Path &index_path);

/// A package's opened code database and its variable names, sorted, each once.
struct CodeDb {
  marlet::LazyLoadDb database;
  std::vector<std::string> names;
};

/// Opens the code database of `index_path` (`R/<pkg>.rdx`) and `data_path`
/// (`R/<pkg>.rdb`).
std::expected<CodeDb, CodeDbError> open_code_db(const Path &index_path, const Path &data_path);

/// The decoded binding of `name`: an unknown name is `MalformedIndex`, a
/// record that does not decode `Rds`.
std::expected<RObject, CodeDbError> read_code_binding(const marlet::LazyLoadDb &database,
                                                      std::string_view name);

} // namespace orvex::rindex
