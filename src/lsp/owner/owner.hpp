// The database owner, thread "orvex-lint": the one owner and the only writer of the
// server's incremental database. It applies the documents the main loop
// sends to the database, analyses them in the background one at a time
// (a burst of edits becomes one analysis of the newest text), hands the
// requests that need every open text to the worker pool, and installs
// package indexes.
//
// Jobs on the pool read the database through snapshots, which they take
// when they start running, never while queued: every write of the thread
// waits until all snapshots are gone, so a snapshot held by a queued job
// would make it wait for the whole queue. The thread holds the database's
// gate while it handles a message, and a job takes its snapshot through
// the gate, so no snapshot is made while the thread writes. The files a
// document's first open brings into the workspace are read with the gate
// let go and installed under it: a read on another document goes on
// meanwhile, one on that document waits for the install.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "orvex-base/path.hpp"
#include "src/config/config.hpp"
#include "src/config/resolution.hpp"
#include "src/ide/completion_sources.hpp"
#include "src/ide/loader.hpp"
#include "src/incremental/database.hpp"
#include "src/linter/rule_set.hpp"
#include "src/lsp/handlers/snapshot_gate.hpp"
#include "src/lsp/owner/background_jobs.hpp"
#include "src/lsp/owner/disk_watcher.hpp"
#include "src/lsp/owner/workspace_changes.hpp"
#include "src/lsp/runtime/channel.hpp"
#include "src/lsp/runtime/task_pool.hpp"
#include "src/lsp/runtime/thread.hpp"
#include "src/lsp/state/state.hpp"
#include "src/rindex/index_meta.hpp"
#include "src/rindex/index_scan.hpp"
#include "src/rindex/installed_index.hpp"
#include "src/rindex/remote_exports.hpp"
#include "src/semantic/package_provider.hpp"

namespace orvex::lsp::owner {

using handlers::SnapshotGate;

/// The log target of the database owner and its background jobs.
inline constexpr std::string_view kLogTarget = "orvex::lsp::owner";

/// A lint job has ended (finished, cancelled or failed) and dropped its
/// snapshot: the document's URI, the server revision it analysed and the
/// job's number.
struct AnalyzeDone {
  std::string uri;
  std::uint64_t revision = 0;
  std::uint64_t job = 0;
};

/// The analysis of one R file on a snapshot: `ide::lint_file` in the
/// server. Tests put their own in its place.
using AnalyzeFile = std::function<linter::Diagnostics(
    incremental::IncrementalDb &snapshot, incremental::SourceFile file, const Path &path,
    const linter::RuleSet &rule_set, const semantic::PackageProvider &provider)>;

/// What the main loop hands the thread when it starts it.
struct StartArgs {
  runtime::Sender<state::ServerEvent> events;
  /// The "orvex-lsp-read" pool: read jobs and lint jobs.
  runtime::Sender<task_pool::PoolJob> read_pool;
  runtime::Receiver<state::LintRequest> lint_requests;
  runtime::Receiver<state::ReadRequest> read_requests;
  text::PositionEncoding encoding = text::PositionEncoding::Utf16;
  /// Empty: `ide::lint_file`.
  AnalyzeFile analyze;
  /// Empty: `harvest_in_libraries`.
  IndexHarvest harvest = {};
  /// Empty: the https client of the index.
  ExportFetcherFactory make_fetcher = {};
  /// The gate the main loop's jobs take snapshots through; none: one of
  /// the thread's own.
  std::shared_ptr<SnapshotGate> gate = {};
  /// The completion candidates the server keeps; none: no candidates are
  /// prepared ahead.
  std::shared_ptr<ide::CompletionSourcesMemo> completion_sources = {};
  /// The client reports no file changes: the owner watches the workspace
  /// roots itself (`DiskWatcher`).
  bool watch_disk = false;
  /// Called on the thread, off the gate, before the files around a
  /// document opened for the first time are read; tests hold it there.
  std::function<void(const Path &)> before_workspace_read = {};
};

/// The settings a document is analysed with: those of its directory's
/// configuration entry, or the built-in ones when the configuration is
/// broken or the request carries none.
struct DocumentSettings {
  config::LintConfig lint;
  config::IndexConfig index;
};
DocumentSettings settings_for(const state::DocumentLint &request);
/// Starts the background jobs of the document whose lint job at `revision`
/// has ended; nothing when a newer text has replaced it.
void start_deferred_jobs(OwnerState &state, std::string_view uri, std::uint64_t revision);

/// The document whose lint job runs: its URI, revision, the job's number
/// (a text linted again after an interruption gets a new one), the flag
/// that tells a job not started yet that it is not wanted any more, and
/// the request (its edits written already), to lint again if the job is
/// interrupted.
struct CurrentAnalysis {
  std::string uri;
  std::uint64_t revision = 0;
  std::uint64_t job = 0;
  std::shared_ptr<std::atomic<bool>> cancelled;
  std::unique_ptr<state::DocumentLint> request;
  /// The database's revision when the job was started.
  incremental::Revision database_revision = 0;
  /// Set by the job before it posts its result or its failure: a job that
  /// ends without either was stopped by a write and is linted again.
  std::shared_ptr<std::atomic<bool>> reported;
};

/// The background jobs of the document under analysis, started once its
/// lint job ends: the names it loads come from the semantic model that job
/// builds, so the thread never builds one itself.
struct DeferredJobs {
  std::unique_ptr<state::DocumentLint> request;
  DocumentSettings settings;
  std::optional<Path> cache_root;
  incremental::SourceFile file;
};

/// A document written into the database whose package (or directory) has
/// not joined the workspace yet: its files are read off the gate, then
/// installed under it.
struct WorkspaceLoad {
  std::string uri;
  Path path;
  incremental::SourceFile file;
};

/// The open documents and their analyses: what is waiting to be linted,
/// the lint that runs, and the jobs and requests that wait for it.
struct DocumentSync {
  /// The newest request of each document not analysed yet, with every
  /// edit since its last analysis, oldest first.
  std::unordered_map<std::string, std::unique_ptr<state::DocumentLint>> pending_lints;
  std::optional<CurrentAnalysis> current_analysis;
  /// The jobs to start when `current_analysis` ends.
  std::optional<DeferredJobs> deferred_jobs;
  /// The lint settings the last rule set was built from, and that set.
  std::optional<std::pair<config::LintConfig, std::shared_ptr<const linter::RuleSet>>>
      rule_set_cache;
  /// The pathless file of each untitled document.
  std::unordered_map<std::string, incremental::SourceFile> untitled_files;
  /// The normal paths of the documents the editor has open: text from
  /// disk never replaces theirs.
  std::unordered_set<Path> open_paths;
  /// The revision of each open R document whose text is in the database:
  /// a text is written once, when it arrives, whatever waits to be linted.
  std::unordered_map<std::string, std::uint64_t> written_revisions;
  /// Lints stopped because another text had to be written, to run again
  /// once nothing else waits.
  std::vector<std::unique_ptr<state::DocumentLint>> interrupted;
  /// The R documents whose package help was read ahead for the installed
  /// index; emptied when another index is installed.
  std::unordered_set<std::string> help_prepared;
  /// The workspace members whose per-file queries a lint job last computed
  /// side by side: a later lint of the same members finds them memoised
  /// and computes only what an edit changed, on its own thread.
  std::vector<incremental::SourceFile> prefetched_members;
  std::uint64_t next_job = 0;
  /// The workspaces to read before the next lint starts, when the thread
  /// reads them off the gate (`OwnerState::read_ahead`).
  std::vector<WorkspaceLoad> workspace_loads;
  /// Document messages applied whose texts the gate has not been told are
  /// written: a job waits for the messages sent before its request.
  std::uint64_t uncounted_messages = 0;
};

/// The workspace roots being added: their discovery and reading run on a
/// worker of their own and come back in chunks.
struct RootLoading {
  /// One worker: the discovery and reading of roots being added.
  task_pool::TaskPool roots_pool{"orvex-roots", 1};
  runtime::Sender<RootChunk> root_chunks_tx;
  /// The roots being added, by the number of their load.
  std::unordered_map<Path, std::uint64_t> root_loads;
  std::uint64_t next_root_load = 0;
  /// The files each root being added has brought so far; they join the
  /// members with its last chunk.
  std::unordered_map<Path, std::vector<incremental::SourceFile>> root_files_loaded;
  /// The roots being added whose chunks so far have written the database.
  std::unordered_set<Path> root_loads_written;
  /// Chunks that came while an analysis ran.
  std::vector<RootChunk> held_root_chunks;
};

/// The package index: the jobs that build it and the index last loaded.
struct IndexJobs {
  /// One worker: package indexing, in order.
  task_pool::TaskPool index_pool{"orvex-index", 1};
  runtime::Sender<IndexInstall> index_install_tx;
  IndexHarvest harvest;
  /// Every package name handed to an index job.
  std::shared_ptr<HandedPackages> indexed_packages = std::make_shared<HandedPackages>();
  IndexRetry index_retry;
  /// The cache root and index stamp the installed index was last loaded
  /// from; none before the first load.
  std::optional<std::pair<std::optional<Path>, std::optional<rindex::IndexMetaStamp>>> loaded_index;
  /// When the installed copies of the loaded index's packages were last
  /// looked at (`rindex::changed_installed_copies`).
  std::chrono::steady_clock::time_point copies_checked;
  /// The configuration files whose ignored `cache-dir` has been reported.
  std::unordered_set<Path> warned_cache_dirs;
};

/// The remote export lists: the jobs that download them and the cache
/// root last loaded.
struct ExportJobs {
  /// One worker: remote export downloads, so that they never hold up an
  /// index job.
  task_pool::TaskPool fetch_pool{"orvex-fetch", 1};
  runtime::Sender<SidecarInstall> sidecar_install_tx;
  ExportFetcherFactory make_fetcher;
  /// Every package name handed to a remote export job.
  std::unordered_set<std::string> fetched_packages;
  FetchRetry fetch_retry;
  /// The cache root whose cached export lists were loaded last.
  std::optional<Path> loaded_remote_root;
};

/// The thread's own state; no other thread sees it. The database and its
/// gate come first, so that the workers of the jobs below have ended
/// before they go.
/// What the database owner knows of the disk: the identity of the file
/// each text read from disk came from, so that a text the disk no longer
/// holds is found before it is used (`check_closed_files`).
struct DiskState {
  std::unordered_map<incremental::SourceFile, FileIdentity> identities;
  /// The stamps of the package roots' DESCRIPTION, NAMESPACE and roxygen
  /// meta files (by normal path) as last seen, so that a change no
  /// watched-file event told of is still found.
  std::unordered_map<Path, config::ConfigFileStamp> package_files;
  /// When the closed files were last checked before a lint: the lint of
  /// an open document reads the files it depends on, and is checked at
  /// most once per `kLintDiskCheckInterval`.
  std::optional<std::chrono::steady_clock::time_point> checked_for_lint;
};

inline constexpr std::chrono::seconds kLintDiskCheckInterval{1};

struct OwnerState {
  explicit OwnerState(StartArgs args);
  ~OwnerState();
  OwnerState(const OwnerState &) = delete;
  OwnerState &operator=(const OwnerState &) = delete;

  incremental::IncrementalDatabase db;
  ide::Loader loader;
  std::shared_ptr<SnapshotGate> gate;
  IndexJobs index_jobs;
  runtime::Sender<state::ServerEvent> events;
  runtime::Sender<task_pool::PoolJob> read_pool;
  runtime::Sender<AnalyzeDone> analyze_done_tx;
  text::PositionEncoding encoding = text::PositionEncoding::Utf16;
  AnalyzeFile analyze;
  std::shared_ptr<ide::CompletionSourcesMemo> completion_sources;

  DocumentSync documents;
  DiskState disk;
  bool watch_disk = false;
  /// The workspace of a document's first open is read off the gate by the
  /// thread's loop (`read_workspace_loads`) rather than at once: set by
  /// `run`, so that a read on another document need not wait for the disk.
  bool read_ahead = false;
  std::function<void(const Path &)> before_workspace_read;
  /// Started with the first roots when `watch_disk`; dropped before the
  /// rest of the state.
  std::unique_ptr<DiskWatcher> watcher;
  RootLoading roots;
  ExportJobs export_jobs;
  /// The DESCRIPTION facts of each package root, for the dependencies.
  rindex::DescriptionCache description_cache;
  /// The tokens of the background jobs' progress.
  std::shared_ptr<protocol::ProgressTokens> progress_tokens =
      std::make_shared<protocol::ProgressTokens>();
};

/// Asks the main thread to have the client pull diagnostics again.
inline void post_refresh(const OwnerState &state) {
  (void)state.events.send(state::DiagnosticRefresh{});
}

/// Starts the thread "orvex-lint" with the pool's stack size. A thread that
/// cannot be started stops the process with "spawn lint thread".
runtime::NamedThread start(StartArgs args);

/// The thread's body: returns when the lint channel is closed.
void run(StartArgs args);

/// Applies one message: records a document, or brings a closed document's
/// file back to its disk state.
void apply_lint_message(OwnerState &state, state::LintRequest request);

/// Writes every R text that arrived into the database, then starts the
/// next analysis if none runs. A text to write stops the running analysis
/// first (a write cancels every snapshot); one of another document is
/// linted again once nothing else waits. Documents that need no job (their
/// result is posted at once) are handled on the way.
void flush_pending_lints(OwnerState &state);

/// Brings the database in line with one document and posts its lint job,
/// or its result when it needs none; true when a job was posted.
bool sync_and_dispatch_lint(OwnerState &state, std::unique_ptr<state::DocumentLint> request);

/// The shared rule set of `lint`, rebuilt only when the settings change.
/// Unknown rule names are left out.
std::shared_ptr<const linter::RuleSet> rule_set_for_config(OwnerState &state,
                                                           const config::LintConfig &lint);

/// Loads the package index cached under `cache_root` into the database
/// when it changed since it was last loaded.
void install_cached_index(OwnerState &state, const std::optional<Path> &cache_root);

/// Whether `uri` names no local file (an untitled buffer, say).
bool is_pathless(std::string_view uri);

/// The files of each load read ahead, one entry per load; none where the
/// files are those of an earlier load of the list (or the read failed).
using WorkspaceReads = std::vector<std::optional<ide::WorkspaceInputRead>>;

/// Reads the files of every load, touching no database: run off the gate.
WorkspaceReads read_workspace_loads(const OwnerState &state, std::span<const WorkspaceLoad> loads);

/// Installs the loads with what was read ahead for them; a load read for
/// none that has not joined the workspace since is read now. The caller
/// holds the gate.
void install_workspace_loads(OwnerState &state, std::span<const WorkspaceLoad> loads,
                             WorkspaceReads reads);

/// Writes the texts of the documents waiting to be linted into the
/// database, each revision once; they stay pending.
void write_pending_texts(OwnerState &state);

} // namespace orvex::lsp::owner
