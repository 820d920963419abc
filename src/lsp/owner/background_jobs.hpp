// The database owner's background jobs: indexing the installed R packages a
// document needs, and fetching the export lists of packages that are not
// installed from a remote endpoint. The starters run on the database owner and
// decide what a job gets; the jobs run on pools of their own ("orvex-index"
// for harvests, "orvex-fetch" for downloads, one worker each, so a fetch
// never waits behind a harvest nor a harvest behind a fetch), hold no
// snapshot, report work-done progress, and send their results back to the
// database owner, which installs them.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-base/shared_text.hpp"
#include "src/config/config.hpp"
#include "src/lsp/owner/progress.hpp"
#include "src/rindex/harvest.hpp"
#include "src/rindex/http_fetch.hpp"
#include "src/rindex/index_meta.hpp"
#include "src/rindex/installed_index.hpp"
#include "src/rindex/remote_exports.hpp"

namespace orvex::lsp::owner {

struct OwnerState;

/// The title of an index job's progress.
inline constexpr std::string_view kIndexingTitle = "Indexing R packages";
/// The title of a remote export job's progress.
inline constexpr std::string_view kFetchingTitle = "Fetching R package exports";
/// The packages that attaching "tidyverse" attaches, when the index does
/// not say.
inline constexpr std::array<std::string_view, 9> kTidyverseFallback = {
    "dplyr", "forcats", "ggplot2", "lubridate", "purrr", "readr", "stringr", "tibble", "tidyr"};

/// What one harvest is asked: the packages, where the cache is, where
/// project libraries are looked for, and how.
struct HarvestRequest {
  std::vector<SharedText> packages;
  Path cache_root;
  /// The package root of the document (the document's directory outside
  /// every package): "renv/library" and "packrat/lib" are looked for there.
  std::optional<Path> project_directory;
  /// `[index] library-paths`.
  std::vector<Path> library_paths;
  bool help = true;
  bool attach_probe = false;
  /// Libraries the attach probe never loads from: the workspace's own.
  std::vector<Path> project_owned;
};

/// What a harvest did: one outcome per requested package, and the library
/// directories it looked in (a change to one of them makes a package that
/// was missing worth another try).
struct HarvestReport {
  std::vector<rindex::HarvestOutcome> outcomes;
  std::vector<Path> libraries;
};

/// The harvest an index job runs. Tests put a fake in its place.
using IndexHarvest = std::function<HarvestReport(const HarvestRequest &)>;

/// The real harvest: the libraries of `r_library_paths`, then
/// `harvest_packages` on an arena of its own with at most
/// `kHarvestConcurrency` threads, so that a harvest never takes the whole
/// shared pool from the lints. A cache that cannot be written at all counts
/// as a failure of every package.
HarvestReport harvest_in_libraries(const HarvestRequest &request);
inline constexpr int kHarvestConcurrency = 2;

/// Makes the HTTP client of one remote export job. Tests put a fake in its
/// place; the real one only speaks https.
using ExportFetcherFactory = std::function<std::unique_ptr<rindex::HttpFetcher>()>;

/// The modification time of each library directory a harvest looked in
/// (none for one that is missing), and the index's stamp after it.
struct LibraryStamp {
  std::vector<std::pair<Path, std::optional<std::int64_t>>> libraries;
  std::optional<rindex::IndexMetaStamp> index;
  friend bool operator==(const LibraryStamp &, const LibraryStamp &) = default;
};

/// `LibraryStamp` of `libraries` and the index under `cache_root`, now.
LibraryStamp library_stamp(std::span<const Path> libraries, const Path &cache_root);

/// What an index job sends back: the whole index, reloaded, when it
/// indexed at least one package; and the packages that were not installed
/// or failed, to be tried again once the libraries change.
struct IndexInstall {
  std::shared_ptr<const rindex::InstalledIndex> index;
  std::vector<std::string> retry;
  Path cache_root;
  LibraryStamp stamp;
  /// The job's progress, ended with `end_message` once the index is in the
  /// database: a client told the indexing ended finds it in every answer
  /// it asks for next.
  std::shared_ptr<ProgressHandle> progress;
  std::string end_message;
};

/// What a remote export job sends back: the lists obtained, and the
/// packages whose list could not be had from `endpoint`.
struct SidecarInstall {
  rindex::RemoteExports::Lists lists;
  std::vector<std::string> failed;
  std::string endpoint;
};

/// Every package name handed to an index job. The index jobs add the names
/// they take, in turn on their one worker; the database owner forgets those
/// worth another try.
class HandedPackages {
public:
  /// Adds `name`; false when it was handed before.
  bool insert(const std::string &name);
  void erase(const std::string &name);
  void clear();

private:
  std::mutex mutex_;
  std::unordered_set<std::string> names_;
};

/// The packages whose index job failed to index them, and when that might
/// change.
struct IndexRetry {
  std::set<std::string> names;
  Path cache_root;
  LibraryStamp stamp;
  std::chrono::steady_clock::time_point last_check;
};

/// The packages whose export list could not be fetched: each is asked
/// again after a back-off that doubles with every failing job, or at once
/// when the endpoint changes.
struct FetchRetry {
  std::map<std::string, std::chrono::steady_clock::time_point> due;
  std::string endpoint;
  std::chrono::seconds backoff = kFirstBackoff;
  static constexpr std::chrono::seconds kFirstBackoff{30};
  static constexpr std::chrono::seconds kLongestBackoff{1800};
};

/// The packages the document at `path` depends on through the DESCRIPTION
/// of its package, in the order it declares them; none outside packages.
std::vector<std::string> dependency_packages_for_path(OwnerState &state, const Path &path);

/// The cache root of a document: `[index] cache-dir`, else ORVEX_CACHE_DIR,
/// else the user's cache directory. A `cache-dir` set by a configuration
/// file inside the workspace counts only when it lies inside that part of
/// the workspace; otherwise it is ignored, and one warning per file names
/// it. `config_file` is the configuration file the settings came from.
std::optional<Path> document_cache_root(OwnerState &state, const Path &document,
                                        const std::optional<Path> &config_file,
                                        const std::optional<Path> &configured);

/// The directories of the workspace that the document at `document`
/// belongs to: the workspace roots and the document's package root (its
/// directory outside packages), without those that hold the home
/// directory (the user's own libraries live there).
std::vector<Path> workspace_directories(OwnerState &state, const Path &document);

/// Posts one index job for the packages the document needs that the index
/// lacks: the names `text` loads and `extra`, behind R's default packages,
/// widened by what each attaches ("tidyverse" attaches its core when the
/// index does not say), without those the index holds and those handed to a
/// job before. The job works them out first, since that reads each one's
/// export summary from the cache, and harvests only when any remain.
/// `owned` are the libraries the attach probe must not load from.
void spawn_index_job(OwnerState &state, const std::optional<Path> &project_directory,
                     const std::optional<Path> &cache_root, const config::IndexConfig &settings,
                     std::string_view text, std::span<const std::string> extra,
                     std::vector<Path> owned);

/// Loads the export lists cached under `cache_root` for `endpoint`, without
/// the network, once per cache root.
void install_cached_remote_exports(OwnerState &state, const std::optional<Path> &cache_root,
                                   const std::optional<std::string> &endpoint);

/// Works out which packages `text` and `extra` name whose exports nothing
/// knows, and posts one remote export job for those not asked for before
/// (or whose back-off has passed).
void spawn_sidecar_job(OwnerState &state, const std::optional<Path> &cache_root,
                       const std::optional<std::string> &endpoint, std::string_view text,
                       std::span<const std::string> extra);

/// The database owner's arm for an index job's result.
void install_index(OwnerState &state, IndexInstall install);

/// The database owner's arm for a remote export job's result: the lists join
/// the remote exports (a package fetched again takes its new list whole).
void install_sidecar(OwnerState &state, SidecarInstall install);

} // namespace orvex::lsp::owner
