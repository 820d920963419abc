/*
 * Indexes installed packages and fetches remote export lists in pool jobs, then brings the results
 * back to the database. A spawn function copies what a job needs out of `OwnerState` and posts it;
 * the job does the slow work and sends an install message; `install_index` or `install_sidecar`
 * applies that message to the state. Names are marked as handed out before their work starts, so
 * later requests do not post them again. Names that failed are kept in retry records, which later
 * spawn calls consult to let them through once more.
 */
#include "src/lsp/owner/background_jobs.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <oneapi/tbb/task_arena.h>

#include "orvex-base/file_system.hpp"
#include "orvex-base/log.hpp"
#include "src/ide/loader.hpp"
#include "src/lsp/owner/owner.hpp"
#include "src/lsp/owner/progress.hpp"
#include "src/rindex/cache.hpp"
#include "src/rindex/default_packages.hpp"
#include "src/rindex/library_discovery.hpp"
#include "src/rindex/provider.hpp"
#include "src/semantic/package_names.hpp"

namespace orvex::lsp::owner {

namespace {

// How often, at most, the libraries of failed packages are looked at again.
constexpr std::chrono::seconds kRetryCheckInterval{2};

// What one index job is given; all of it is the job's own but the names
// handed to jobs, which the jobs of the one worker add to in turn.
struct IndexJob {
  runtime::Sender<state::ServerEvent> events;
  std::shared_ptr<protocol::ProgressTokens> tokens;
  runtime::Sender<IndexInstall> install;
  IndexHarvest harvest;
  /// Everything but the packages, which the job chooses.
  HarvestRequest request;
  /// The index installed when the job was posted.
  std::shared_ptr<const rindex::InstalledIndex> index;
  /// The names the document needs, behind R's default packages.
  std::vector<SharedText> searched;
  std::shared_ptr<HandedPackages> handed;

  void operator()();
};

// What one remote export job is given.
struct RemoteExportJob {
  runtime::Sender<state::ServerEvent> events;
  std::shared_ptr<protocol::ProgressTokens> tokens;
  runtime::Sender<SidecarInstall> install;
  // May be empty, in which case the job uses the HTTP fetcher.
  ExportFetcherFactory make_fetcher;
  // Already filtered by `spawn_sidecar_job`: valid names, no duplicates, at least one.
  std::vector<std::string> packages;
  std::string endpoint;
  Path cache_root;

  void operator()();
};

// The count is in the file clock's own ticks and serves only to be compared with another such
// count. A directory that is missing or cannot be read gives nullopt, so its appearing later shows
// as a change.
std::optional<std::int64_t> modification_time(const Path &directory) {
  std::error_code error;
  const auto time = std::filesystem::last_write_time(directory.fs(), error);
  if (error) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(time.time_since_epoch().count());
}

// `path` with its existing part resolved (links and ".." included), so
// that a path that leaves a directory through either is seen to leave it.
Path resolved_path(const Path &path) {
  std::error_code error;
  // `weakly_canonical` accepts a path whose last parts do not exist yet, such as a cache directory
  // still to be made. On any other error the path is only made absolute, with its links left as
  // they are.
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path.fs(), error);
  if (error) {
    return absolute_path(path);
  }
  return Path(resolved);
}

// True for the home directory itself and for its ancestors: with HOME at /home/u, both /home/u and
// /home hold it, while /home/u/project does not. Both sides are resolved first, so a link does not
// hide the relation.
bool holds_home(const Path &directory) {
  const std::optional<std::string> home = environment_value("HOME");
  if (!home || home->empty()) {
    return false;
  }
  return resolved_path(Path(*home)).starts_with(resolved_path(directory));
}

// The names `text` loads (sorted) followed by `extra`.
std::vector<std::string> named_packages(std::string_view text, std::span<const std::string> extra) {
  project::SortedNames loaded;
  if (!text.empty()) {
    rindex::collect_file_names(text, loaded);
  }
  // A name both loaded and listed in `extra` appears twice here; the callers' later steps drop the
  // repeat.
  std::vector<std::string> names(loaded.begin(), loaded.end());
  names.insert(names.end(), extra.begin(), extra.end());
  return names;
}

const rindex::ExportSummary *summary_of(const rindex::InstalledIndex &index,
                                        std::string_view package) {
  return rindex::lookup_package_exports(index, package);
}

// The result is never null: before any library data is set, an empty index takes its place, so
// callers can dereference it unchecked.
std::shared_ptr<const rindex::InstalledIndex> current_index(OwnerState &state) {
  std::optional<incremental::LibraryData> data = state.db.library_data();
  return data && *data ? *data : std::make_shared<const rindex::InstalledIndex>();
}

// Packages that failed are worth another try once a library they were
// looked for in, or the index, changed.
void release_index_retries(OwnerState &state) {
  IndexRetry &retry = state.index_jobs.index_retry;
  if (retry.names.empty()) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  // Building a stamp touches the file system once per library, so requests that come in quick
  // succession skip it.
  if (now - retry.last_check < kRetryCheckInterval) {
    return;
  }
  // Set before the comparison, so that a check that finds no change also starts a new interval.
  retry.last_check = now;
  std::vector<Path> libraries;
  libraries.reserve(retry.stamp.libraries.size());
  for (const auto &[library, time] : retry.stamp.libraries) {
    libraries.push_back(library);
  }
  // The stamp is rebuilt over the same libraries in the same order as the stored one, so a
  // difference comes from a directory's time or from the index.
  if (library_stamp(libraries, retry.cache_root) == retry.stamp) {
    return;
  }
  for (const std::string &name : retry.names) {
    // A job leaves out names that are in the handed set, so taking them out of it is what allows
    // the next job to try them again.
    state.index_jobs.indexed_packages->erase(name);
  }
  retry.names.clear();
}

} // namespace

// Runs the harvest and always reports the libraries it looked in, as the job needs them for its
// stamp even when nothing could be indexed.
HarvestReport harvest_in_libraries(const HarvestRequest &request) {
  HarvestReport report;
  report.libraries = rindex::r_library_paths(request.project_directory, request.library_paths);
  rindex::HarvestOptions options;
  options.help = request.help;
  options.force = false;
  options.attach_probe = request.attach_probe;
  options.probe.project_owned = request.project_owned;
  // The arena caps how many threads the harvest's parallel work uses, whatever the size of the
  // machine.
  oneapi::tbb::task_arena arena(kHarvestConcurrency);
  auto outcomes = arena.execute([&] {
    return rindex::harvest_packages(request.packages, request.cache_root, report.libraries, options,
                                    rindex::current_harvest_time());
  });
  if (outcomes) {
    report.outcomes = std::move(*outcomes);
    return report;
  }
  ORVEX_WARN(kLogTarget, "package index not written: {}", outcomes.error().to_string());
  // When the harvest fails as a whole there are no outcomes per package, so each requested package
  // is reported as failed. The job then lists them all for a retry.
  for (const SharedText &name : request.packages) {
    report.outcomes.emplace_back(rindex::Failed{name, outcomes.error().to_string(), true});
  }
  return report;
}

LibraryStamp library_stamp(std::span<const Path> libraries, const Path &cache_root) {
  LibraryStamp stamp;
  stamp.libraries.reserve(libraries.size());
  for (const Path &library : libraries) {
    stamp.libraries.emplace_back(library, modification_time(library));
  }
  stamp.index = rindex::index_meta_stamp(cache_root);
  return stamp;
}

namespace {

// The packages of `searched` to index: each widened by what it attaches
// ("tidyverse" by its core when the index does not say), without those
// `index` holds and those handed to a job before, valid names only.
std::vector<SharedText> packages_to_index(const rindex::InstalledIndex &index,
                                          const std::vector<SharedText> &searched,
                                          HandedPackages &handed) {
  std::vector<std::string> expanded;
  const auto add = [&](std::string_view name) {
    // A linear search keeps the order in which names were first added, which a set would lose.
    if (std::ranges::find(expanded, name) == expanded.end()) {
      expanded.emplace_back(name);
    }
  };
  for (const SharedText &name : searched) {
    const rindex::ExportSummary *summary = summary_of(index, name.view());
    // What a package attaches is added ahead of the package itself. If the index says that A
    // attaches B and C, searching for A gives B, C, A.
    if (summary != nullptr && !summary->attaches.empty()) {
      for (const SharedText &attached : summary->attaches) {
        add(attached.view());
      }
    } else if (name.view() == "tidyverse") {
      for (const std::string_view attached : kTidyverseFallback) {
        add(attached);
      }
    }
    add(name.view());
  }

  std::vector<SharedText> kept;
  for (const std::string &name : expanded) {
    // Only a valid package name ever reaches R or a path.
    if (!semantic::is_valid_package_name(name) || summary_of(index, name) != nullptr) {
      continue;
    }
    // Asking and claiming are one step. A name refused here was claimed by an earlier job, and
    // stays claimed until it is erased from the set, even if that job failed.
    if (handed.insert(name)) {
      kept.emplace_back(name);
    }
  }
  return kept;
}

} // namespace

bool HandedPackages::insert(const std::string &name) {
  const std::lock_guard hold(mutex_);
  // The lookup and the insertion happen under one lock, so of two callers with the same name
  // exactly one gets true.
  return names_.insert(name).second;
}

void HandedPackages::erase(const std::string &name) {
  const std::lock_guard hold(mutex_);
  names_.erase(name);
}

void HandedPackages::clear() {
  const std::lock_guard hold(mutex_);
  names_.clear();
}

void IndexJob::operator()() {
  // Worked out when the job runs, not when it is posted, so names claimed by jobs that ran in
  // between are left out. `index` is still the one from the time of posting.
  request.packages = packages_to_index(*index, searched, *handed);
  // Returns before any progress begins, so a request that needs nothing new shows nothing to the
  // user.
  if (request.packages.empty()) {
    return;
  }
  const std::size_t total = request.packages.size();
  ProgressHandle progress =
      begin_progress(events, *tokens, std::string(kIndexingTitle), protocol::package_count(total));
  HarvestReport report = harvest(request);
  std::size_t indexed = 0;
  IndexInstall result;
  result.cache_root = request.cache_root;
  for (const rindex::HarvestOutcome &outcome : report.outcomes) {
    if (std::holds_alternative<rindex::Indexed>(outcome)) {
      ++indexed;
    } else if (std::holds_alternative<rindex::NotInstalled>(outcome) ||
               std::holds_alternative<rindex::Failed>(outcome)) {
      result.retry.emplace_back(rindex::outcome_name(outcome).view());
    }
  }
  // Without a newly indexed package `index` stays null, which tells `install_index` to leave the
  // database's index alone.
  if (indexed > 0) {
    result.index = std::make_shared<const rindex::InstalledIndex>(
        rindex::load_installed_index(request.cache_root));
  }
  std::string end_message = "Indexed " + protocol::package_count(indexed);
  if (result.index || !result.retry.empty()) {
    // Taken after the harvest, so that what the harvest itself wrote to the index does not look
    // like a change worth a retry.
    result.stamp = library_stamp(report.libraries, request.cache_root);
    // The progress travels with the install, so that it ends when the result is in the database
    // and not when the harvest is done.
    result.progress = std::make_shared<ProgressHandle>(std::move(progress));
    result.end_message = std::move(end_message);
    // A thread that has ended drops the install, and the progress ends
    // without a message.
    (void)install.send(std::move(result));
    return;
  }
  end_progress(progress, std::move(end_message));
}

void RemoteExportJob::operator()() {
  const std::size_t total = packages.size();
  ProgressHandle progress =
      begin_progress(events, *tokens, std::string(kFetchingTitle), protocol::package_count(total));
  // A session of its own: a manifest that failed in an earlier job is
  // asked again here, once the database owner's back-off let the job start.
  rindex::RemoteSession session;
  rindex::SidecarClient client(endpoint, cache_root, session,
                               make_fetcher ? make_fetcher() : rindex::make_http_fetcher());
  SidecarInstall result;
  // Sent back so that the install can tell whether failures belong to the endpoint in use by then.
  result.endpoint = endpoint;
  for (std::size_t i = 0; i < total; ++i) {
    // Reported before the fetch, counting from one: the first of three packages is announced as 1
    // of 3 while it is being asked for.
    const protocol::WorkDoneProgressReport step = protocol::fetch_report(packages[i], i + 1, total);
    progress.report(step.message, step.percentage);
    rindex::PackageExportsResult exports = client.fetch_package_exports(packages[i]);
    if (exports) {
      result.lists.insert_or_assign(packages[i], std::move(*exports));
    } else {
      ORVEX_DEBUG(kLogTarget, "no export list for {}: {}", packages[i], exports.error());
      // One failure does not stop the loop; the lists fetched before and after it are still
      // installed.
      result.failed.push_back(packages[i]);
    }
  }
  if (!result.lists.empty() || !result.failed.empty()) {
    (void)install.send(std::move(result));
  }
  // Unlike the index job, this one ends its progress itself, without waiting for the install.
  end_progress(progress, std::nullopt);
}

// Empty for a file outside a package. Names keep the order of the dependencies, and one listed in
// several fields is taken once. The entry "R" states a requirement on the language and names no
// package.
std::vector<std::string> dependency_packages_for_path(OwnerState &state, const Path &path) {
  std::vector<std::string> names;
  if (!ide::enclosing_package_root(path)) {
    return names;
  }
  const auto facts = rindex::package_facts_for_file(state.description_cache, path);
  for (const project::description::DescriptionDependency &dependency : facts->dependencies) {
    if (dependency.package != "R" && semantic::is_valid_package_name(dependency.package) &&
        std::ranges::find(names, dependency.package) == names.end()) {
      names.push_back(dependency.package);
    }
  }
  return names;
}

std::vector<Path> workspace_directories(OwnerState &state, const Path &document) {
  std::vector<Path> directories;
  if (const std::vector<Path> *roots = state.db.workspace_roots()) {
    directories = *roots;
  }
  if (std::optional<Path> package = ide::enclosing_package_root(document)) {
    directories.push_back(std::move(*package));
  } else if (std::optional<Path> parent = document.parent()) {
    directories.push_back(std::move(*parent));
  }
  // Runs last, so it also covers the document's own directory. A script directly in the home
  // directory would otherwise make everything below home count as workspace.
  std::erase_if(directories,
                [](const Path &directory) { return directory.empty() || holds_home(directory); });
  return directories;
}

std::optional<Path> document_cache_root(OwnerState &state, const Path &document,
                                        const std::optional<Path> &config_file,
                                        const std::optional<Path> &configured) {
  std::optional<Path> chosen = configured;
  // The containment check needs both the value and the file it came from; a value without a file
  // is used as it is.
  if (configured && config_file) {
    const Path file = resolved_path(*config_file);
    const Path wanted = resolved_path(*configured);
    // The file belongs to the workspace when one of its directories holds
    // it; the value must then lie inside one of those that do.
    bool in_workspace = false;
    bool inside = false;
    for (const Path &directory : workspace_directories(state, document)) {
      const Path root = resolved_path(directory);
      if (file.starts_with(root)) {
        in_workspace = true;
        // Only directories that hold the file count. With roots /a and /b, a file in /a that names
        // /b/cache is refused, and so is /a/../c, which resolves to /c.
        inside = inside || wanted.starts_with(root);
      }
    }
    // A configuration file outside all of these directories keeps its value, wherever that points.
    if (in_workspace && !inside) {
      chosen.reset();
      // The insertion succeeds once per resolved file, so the warning is not repeated on each
      // request.
      if (state.index_jobs.warned_cache_dirs.insert(file).second) {
        (void)state.events.send(state::UserWarning{fmt::format(
            "{}: [index] cache-dir {} lies outside the workspace and is ignored; the package "
            "index is kept in the user's cache directory",
            file.str(), configured->str())});
      }
    }
  }
  auto root = rindex::cache_root(std::nullopt, chosen);
  if (!root) {
    return std::nullopt;
  }
  return std::move(*root);
}

void spawn_index_job(OwnerState &state, const std::optional<Path> &project_directory,
                     const std::optional<Path> &cache_root, const config::IndexConfig &settings,
                     std::string_view text, std::span<const std::string> extra,
                     std::vector<Path> owned) {
  if (!cache_root) {
    return;
  }
  // Has to come before the job is posted: a name still in the handed set when the job runs would
  // be left out.
  release_index_retries(state);
  std::vector<SharedText> collected;
  for (std::string &name : named_packages(text, extra)) {
    collected.emplace_back(std::move(name));
  }
  // Which of these the index lacks is worked out by the job: it reads the
  // export summary of each from the cache on disk, which the thread, holding
  // the gate, must not wait for.
  HarvestRequest request;
  request.cache_root = *cache_root;
  request.project_directory = project_directory;
  request.library_paths = settings.library_paths;
  request.help = settings.help;
  request.attach_probe = rindex::attach_probe_enabled();
  request.project_owned = std::move(owned);
  // Aggregate initialization: the values must follow the order in which `IndexJob` declares its
  // members. The index is shared, so the job keeps it alive even if the database is given a newer
  // one meanwhile.
  IndexJob job{state.events,
               state.progress_tokens,
               state.index_jobs.index_install_tx,
               state.index_jobs.harvest ? state.index_jobs.harvest
                                        : IndexHarvest(&harvest_in_libraries),
               std::move(request),
               current_index(state),
               rindex::default_attached_packages(std::move(collected)),
               state.index_jobs.indexed_packages};
  (void)state.index_jobs.index_pool.sender().send(task_pool::PoolJob(std::move(job)));
}

void install_cached_remote_exports(OwnerState &state, const std::optional<Path> &cache_root,
                                   const std::optional<std::string> &endpoint) {
  if (!endpoint || endpoint->empty() || !cache_root) {
    return;
  }
  // The lists of a cache root are read once; later calls with the same root return here, and a
  // change of root reads again.
  if (state.export_jobs.loaded_remote_root &&
      *state.export_jobs.loaded_remote_root == *cache_root) {
    return;
  }
  rindex::RemoteSession session;
  // This client only reads lists already in the cache, so it is given no fetcher.
  const rindex::SidecarClient client(*endpoint, *cache_root, session, nullptr);
  rindex::RemoteExports loaded = client.load_remote_exports();
  const bool first = !state.export_jobs.loaded_remote_root;
  state.export_jobs.loaded_remote_root = *cache_root;
  // With nothing loaded before, an empty result changes nothing. After a change of root even an
  // empty result is installed, so that it replaces the lists of the former root.
  if (first && loaded.empty()) {
    return;
  }
  state.db.set_library_remote(std::make_shared<const rindex::RemoteExports>(std::move(loaded)));
}

void spawn_sidecar_job(OwnerState &state, const std::optional<Path> &cache_root,
                       const std::optional<std::string> &endpoint, std::string_view text,
                       std::span<const std::string> extra) {
  if (!endpoint || endpoint->empty() || !cache_root) {
    return;
  }
  FetchRetry &retry = state.export_jobs.fetch_retry;
  const auto now = std::chrono::steady_clock::now();
  if (retry.endpoint != *endpoint) {
    // Another endpoint: what failed before may well be there.
    for (auto &[name, due] : retry.due) {
      // The test further down is `<= now` with this same `now`, so these names can be fetched in
      // this very call.
      due = now;
    }
    retry.endpoint = *endpoint;
    retry.backoff = FetchRetry::kFirstBackoff;
  }
  std::optional<incremental::RemoteData> remote = state.db.library_remote();
  const rindex::InstalledPackageProvider provider(
      current_index(state), rindex::remote_export_table(remote ? *remote : nullptr));

  std::vector<std::string> kept;
  for (std::string &name : named_packages(text, extra)) {
    if (!semantic::is_valid_package_name(name) || provider.package_exports_known(name) ||
        std::ranges::find(kept, name) != kept.end()) {
      continue;
    }
    // The first request for a name claims it. From then on it gets through only by way of a
    // failure whose waiting time has passed, so a name whose fetch is still running is not posted
    // twice.
    if (state.export_jobs.fetched_packages.insert(name).second) {
      kept.push_back(std::move(name));
      continue;
    }
    if (const auto failed = retry.due.find(name);
        failed != retry.due.end() && failed->second <= now) {
      // Removed as the name is posted again; a new failure puts it back with a new time.
      retry.due.erase(failed);
      kept.push_back(std::move(name));
    }
  }
  if (kept.empty()) {
    return;
  }
  RemoteExportJob job{state.events,
                      state.progress_tokens,
                      state.export_jobs.sidecar_install_tx,
                      state.export_jobs.make_fetcher,
                      std::move(kept),
                      *endpoint,
                      *cache_root};
  (void)state.export_jobs.fetch_pool.sender().send(task_pool::PoolJob(std::move(job)));
}

void install_index(OwnerState &state, IndexInstall install) {
  if (!install.retry.empty()) {
    IndexRetry &retry = state.index_jobs.index_retry;
    // Names add up over several installs, while the stamp and the cache root are those of the
    // latest one.
    retry.names.insert(install.retry.begin(), install.retry.end());
    retry.cache_root = install.cache_root;
    retry.stamp = std::move(install.stamp);
    // Counts as a check, so the first look at the libraries comes at least `kRetryCheckInterval`
    // later.
    retry.last_check = std::chrono::steady_clock::now();
  }
  if (install.index) {
    state.db.set_library_data(std::move(install.index));
    (void)state.events.send(state::DiagnosticRefresh{});
  }
  // Last, so that the database already has the new index when the user sees the progress end.
  if (install.progress) {
    end_progress(*install.progress, std::move(install.end_message));
  }
}

void install_sidecar(OwnerState &state, SidecarInstall install) {
  FetchRetry &retry = state.export_jobs.fetch_retry;
  if (!install.failed.empty() && install.endpoint == retry.endpoint) {
    // Uses the delay from before the doubling: with a delay of d, these names wait d, those of the
    // next failing job 2d, then 4d, up to `kLongestBackoff`. A job without failures sets it back
    // to the first value.
    const auto due = std::chrono::steady_clock::now() + retry.backoff;
    for (std::string &name : install.failed) {
      retry.due.insert_or_assign(std::move(name), due);
    }
    retry.backoff = std::min(retry.backoff * 2, FetchRetry::kLongestBackoff);
  } else if (install.failed.empty()) {
    retry.backoff = FetchRetry::kFirstBackoff;
  }
  if (install.lists.empty()) {
    return;
  }
  const std::optional<incremental::RemoteData> current = state.db.library_remote();
  rindex::RemoteExports fetched(std::move(install.lists));
  // Merged, not replaced, as a job brings only the packages it was asked for and the lists of
  // earlier jobs must stay.
  rindex::RemoteExports merged =
      current && *current ? (*current)->merged_with(fetched) : std::move(fetched);
  state.db.set_library_remote(std::make_shared<const rindex::RemoteExports>(std::move(merged)));
  (void)state.events.send(state::DiagnosticRefresh{});
}

} // namespace orvex::lsp::owner
