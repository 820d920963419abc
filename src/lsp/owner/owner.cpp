#include "src/lsp/owner/owner.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>

#include "orvex-base/file_system.hpp"
#include "orvex-base/log.hpp"
#include "src/ide/lint_file.hpp"
#include "src/incremental/file_queries.hpp"
#include "src/linter/check/entries.hpp"
#include "src/linter/run_rules.hpp"
#include "src/lsp/features/diagnostics.hpp"
#include "src/lsp/protocol/file_uri.hpp"
#include "src/lsp/protocol/uri.hpp"
#include "src/project_graph/package_usage.hpp"
#include "src/project_graph/project_queries.hpp"
#include "src/rindex/cache.hpp"
#include "src/rindex/provider.hpp"

namespace orvex::lsp::owner {

namespace {

using state::DocumentKind;
using state::DocumentLint;

// The normal form the database looks paths up in; the workspace reads
// find it off the gate.
constexpr incremental::PathNormalizer kPathNormalizer = &ide::normalize_path;

// The expression memos of the files linted last, one a file, so that an
// edit re-lints only the top-level expressions it changed. At most
// `kMemoFiles` are kept: the one linted longest ago goes first. Shared by
// the lint jobs, which may run on any pool thread.
class FileMemos {
public:
  std::shared_ptr<linter::ExpressionFindingsMemo> of(incremental::SourceFile file) {
    const std::lock_guard lock(mutex_);
    ++clock_;
    const auto found = std::ranges::find(entries_, file, &Entry::file);
    if (found != entries_.end()) {
      found->used = clock_;
      return found->memo;
    }
    if (entries_.size() >= kMemoFiles) {
      entries_.erase(std::ranges::min_element(entries_, {}, &Entry::used));
    }
    entries_.push_back(Entry{file, clock_, std::make_shared<linter::ExpressionFindingsMemo>()});
    return entries_.back().memo;
  }

private:
  static constexpr std::size_t kMemoFiles = 32;
  struct Entry {
    incremental::SourceFile file;
    std::uint64_t used = 0;
    std::shared_ptr<linter::ExpressionFindingsMemo> memo;
  };
  std::mutex mutex_;
  std::uint64_t clock_ = 0;
  std::vector<Entry> entries_;
};

// The findings of one text as the client gets them, beside the engine's
// list, which keeps the fixes for the code actions.
state::LintResult make_result(std::string uri, std::uint64_t revision, std::int32_t version,
                              text::SharedTextBuffer text, linter::Diagnostics findings,
                              text::PositionEncoding encoding) {
  std::vector<protocol::Diagnostic> converted =
      features::to_protocol_diagnostics(findings, text->index(), encoding);
  return state::LintResult{
      std::move(uri),
      revision,
      version,
      std::make_shared<const std::vector<protocol::Diagnostic>>(std::move(converted)),
      std::make_shared<const linter::Diagnostics>(std::move(findings)),
      std::move(text)};
}

// Sends the job's `AnalyzeDone` whichever way the job ends, so the thread
// can start the next analysis even after a failure nobody foresaw.
class AnalyzeDoneGuard {
public:
  AnalyzeDoneGuard(runtime::Sender<AnalyzeDone> done, std::string uri, std::uint64_t revision,
                   std::uint64_t job)
      : done_(std::move(done)), uri_(std::move(uri)), revision_(revision), job_(job) {}
  AnalyzeDoneGuard(const AnalyzeDoneGuard &) = delete;
  AnalyzeDoneGuard &operator=(const AnalyzeDoneGuard &) = delete;
  ~AnalyzeDoneGuard() { (void)done_.send(AnalyzeDone{std::move(uri_), revision_, job_}); }

private:
  runtime::Sender<AnalyzeDone> done_;
  std::string uri_;
  std::uint64_t revision_;
  std::uint64_t job_;
};

// The package facts the rules ask of the installed index: the index the
// snapshot holds (the empty one before any is installed).
rindex::InstalledPackageProvider provider_of(incremental::IncrementalDb &snapshot) {
  std::optional<incremental::LibraryData> library = snapshot.library_data();
  std::optional<incremental::RemoteData> remote = snapshot.library_remote();
  return rindex::InstalledPackageProvider(
      library && *library ? *library : std::make_shared<const rindex::InstalledIndex>(),
      rindex::remote_export_table(remote ? *remote : nullptr));
}

// What a lint job runs on its snapshot: the findings of its document.
using JobAnalysis = std::function<linter::Diagnostics(incremental::Snapshot &snapshot)>;

// The lint of one document on a snapshot taken when it starts.
struct LintJob {
  std::shared_ptr<SnapshotGate> gate;
  runtime::Sender<state::ServerEvent> events;
  runtime::Sender<AnalyzeDone> analyze_done;
  JobAnalysis analysis;
  std::string uri;
  std::uint64_t revision = 0;
  std::uint64_t number = 0;
  std::int32_t version = 0;
  text::SharedTextBuffer text;
  text::PositionEncoding encoding = text::PositionEncoding::Utf16;
  std::shared_ptr<std::atomic<bool>> cancelled;
  std::shared_ptr<std::atomic<bool>> reported;
  bool reaches_others = false;

  void operator()() {
    const AnalyzeDoneGuard done(analyze_done, uri, revision, number);
    std::optional<linter::Diagnostics> findings;
    std::optional<std::string> failure;
    {
      // Dropped before the result goes and before `AnalyzeDone`: the thread
      // never waits on the snapshot of a job it heard has ended.
      std::unique_ptr<incremental::Snapshot> snapshot = gate->take();
      if (!snapshot || cancelled->load(std::memory_order_relaxed)) {
        return;
      }
      try {
        findings = analysis(*snapshot);
      } catch (const incremental::Cancelled &) {
        return;
      } catch (const std::exception &error) {
        failure = error.what();
      } catch (...) {
        failure = "an exception that is not a standard one";
      }
      analysis = nullptr;
    }
    reported->store(true, std::memory_order_release);
    if (failure) {
      ORVEX_ERROR(kLogTarget, "lint of {} failed: {}", uri, *failure);
      (void)events.send(state::LintFailed{uri, revision, std::move(*failure)});
      return;
    }
    state::LintResult result =
        make_result(uri, revision, version, std::move(text), std::move(*findings), encoding);
    result.reaches_others = reaches_others;
    (void)events.send(std::move(result));
  }
};

// Starts the lint job of `request` on the pool; it is the current analysis
// until its `AnalyzeDone` arrives.
void dispatch_job(OwnerState &state, const DocumentLint &request, JobAnalysis analysis) {
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  auto reported = std::make_shared<std::atomic<bool>>(false);
  const std::uint64_t number = ++state.documents.next_job;
  auto again = std::make_unique<DocumentLint>(request);
  again->edits.clear();
  state.documents.current_analysis =
      CurrentAnalysis{request.uri,      request.revision,    number,  cancelled,
                      std::move(again), state.db.revision(), reported};
  LintJob job{state.gate,
              state.events,
              state.analyze_done_tx,
              std::move(analysis),
              request.uri,
              request.revision,
              number,
              request.version,
              request.text,
              state.encoding,
              std::move(cancelled),
              std::move(reported),
              request.reaches_others};
  (void)state.read_pool.send(task_pool::PoolJob(std::move(job)));
}

// Reads ahead, beside the lint of an R document, the package help its
// first hover, signature help and completion will ask for. The snapshot
// is held only to learn which packages those are: reading them takes none,
// so no edit waits for it.
struct PrepareHelpJob {
  std::shared_ptr<SnapshotGate> gate;
  incremental::SourceFile file;
  std::shared_ptr<ide::CompletionSourcesMemo> sources;

  void operator()() const {
    std::vector<std::string> packages;
    std::shared_ptr<const rindex::InstalledIndex> index;
    try {
      std::unique_ptr<incremental::Snapshot> snapshot = gate->take();
      if (!snapshot) {
        return;
      }
      index = ide::installed_index(snapshot.get());
      packages = ide::help_packages(*snapshot, file);
    } catch (const incremental::Cancelled &) {
      return;
    }
    try {
      ide::prepare_package_help(index, packages, sources.get());
    } catch (const std::exception &error) {
      ORVEX_WARN(kLogTarget, "reading package help ahead failed: {}", error.what());
    }
  }
};

// Whether the file belongs to the workspace whose files may be loaded: it
// lies in a package on disk, or under a workspace root.
bool in_workspace(incremental::IncrementalDb &db, const Path &path) {
  if (ide::enclosing_package_root(path)) {
    return true;
  }
  const std::vector<Path> *roots = db.workspace_roots();
  if (roots == nullptr) {
    return false;
  }
  const Path normal = db.normalize_path(path);
  return std::ranges::any_of(
      *roots, [&](const Path &root) { return normal.starts_with(db.normalize_path(root)); });
}

bool is_member(incremental::IncrementalDb &db, incremental::SourceFile file) {
  const std::vector<incremental::SourceFile> *members = db.workspace_members();
  return members != nullptr && std::ranges::binary_search(*members, file);
}

// The closed R document `path` goes back to its text on disk; one that is
// not on disk, or no longer a workspace file, leaves the members.
void close_source_document(OwnerState &state, const state::Closed &closed) {
  if (const auto untitled = state.documents.untitled_files.find(closed.uri);
      untitled != state.documents.untitled_files.end()) {
    state.documents.untitled_files.erase(untitled);
    return;
  }
  if (is_pathless(closed.uri)) {
    return;
  }
  const std::optional<incremental::SourceFile> file = state.db.source_file_for_path(closed.path);
  if (!file) {
    return;
  }
  // Read only as a workspace file: a link out of the workspace, a FIFO or
  // a device keeps the editor's last text and leaves the members.
  std::optional<FileContents> disk = read_workspace_file(state, closed.path);
  const bool workspace_file = disk && in_workspace(state.db, closed.path);
  if (disk) {
    const incremental::SourceFile loaded =
        state.loader.load_text(closed.path, std::move(disk->bytes));
    remember_disk_state(state, loaded, disk->identity);
  }
  if (!workspace_file && is_member(state.db, *file)) {
    std::vector<incremental::SourceFile> members = *state.db.workspace_members();
    std::erase(members, *file);
    const std::vector<Path> *roots = state.db.workspace_roots();
    state.db.set_workspace(std::move(members), roots ? *roots : std::vector<Path>{});
    post_refresh(state);
  }
}

// The closed DESCRIPTION goes back to the file on disk. One that is gone
// (deleted while the editor had it open) or can no longer be read takes
// its package with it: the workspace's packages are read again, as for a
// DESCRIPTION deleted while closed, so that the buffer's last text does
// not stand in for it.
void close_description(OwnerState &state, const state::DescriptionClosed &closed) {
  const std::optional<Path> root = closed.path.parent();
  if (!root || !state.db.description_file_for_root(*root)) {
    return;
  }
  std::optional<FileContents> disk = read_workspace_file(state, closed.path);
  if (!disk) {
    if (const std::vector<incremental::SourceFile> *members = state.db.workspace_members()) {
      const std::vector<Path> *roots = state.db.workspace_roots();
      state.loader.set_workspace(*members, roots ? *roots : std::vector<Path>{});
      post_refresh(state);
    }
    return;
  }
  if (state.db.register_description_file(*root, SharedText::adopt(std::move(disk->bytes))).second) {
    post_refresh(state);
  }
}

// The configuration file a document's settings came from, when one did.
std::optional<Path> config_file_of(const DocumentLint &request) {
  if (!request.config || request.config->extend_chain.empty()) {
    return std::nullopt;
  }
  return request.config->extend_chain.front();
}

std::optional<std::string> remote_url_of(const DocumentLint &request) {
  return state::config_or_defaults(request.config).remote_export_url;
}

// The index and remote export jobs the document asks for. Project
// libraries are looked for at the package root, where they are, and the
// attach probe never loads from a library of the workspace or one its
// configuration names.
//
// The names an R document loads come from its semantic model, which the
// lint job needs too: computed here once, it is memoised for the job.
void start_background_jobs(OwnerState &state, const DocumentLint &request,
                           const DocumentSettings &settings, const std::optional<Path> &cache_root,
                           std::optional<incremental::SourceFile> file) {
  std::vector<std::string> dependencies;
  if (file) {
    const semantic::SemanticModel &model = incremental::semantic_model(state.db, *file);
    project::SortedNames loaded;
    for (const semantic::AttachedPackage &package : model.attached_packages()) {
      loaded.emplace(model.name(package.name));
    }
    for (const semantic::NameId package : model.used_packages()) {
      loaded.emplace(model.name(package));
    }
    dependencies.assign(loaded.begin(), loaded.end());
  }
  for (std::string &name : dependency_packages_for_path(state, request.path)) {
    dependencies.push_back(std::move(name));
  }
  const std::string_view text;
  if (settings.index.auto_build) {
    std::optional<Path> project = ide::enclosing_package_root(request.path);
    if (!project) {
      project = request.path.parent();
    }
    std::vector<Path> owned = workspace_directories(state, request.path);
    if (config_file_of(request)) {
      for (const Path &library : settings.index.library_paths) {
        owned.push_back(library);
      }
    }
    spawn_index_job(state, project, cache_root, settings.index, text, dependencies,
                    std::move(owned));
  }
  spawn_sidecar_job(state, cache_root, remote_url_of(request), text, dependencies);
}

// A DESCRIPTION document: its text becomes its package's DESCRIPTION input
// when it is the DESCRIPTION of a package on disk, and its own findings
// come from a job. False when no job was needed.
bool sync_description(OwnerState &state, const DocumentLint &request,
                      std::shared_ptr<const linter::RuleSet> rule_set) {
  const std::optional<Path> root = request.path.parent();
  if (!is_pathless(request.uri) && root && !root->empty() &&
      ide::is_outermost_package_root(*root)) {
    if (state.db.register_description_file(*root, request.text->text()).second) {
      state.description_cache.erase(*root);
      post_refresh(state);
    }
    const DocumentSettings settings = settings_for(request);
    const std::optional<Path> cache_root =
        document_cache_root(state, request.path, config_file_of(request), settings.index.cache_dir);
    install_cached_index(state, cache_root);
    install_cached_remote_exports(state, cache_root, remote_url_of(request));
    start_background_jobs(state, request, settings, cache_root, std::nullopt);
  }
  dispatch_job(
      state, request,
      [path = request.path, text = request.text->text(),
       rule_set = std::move(rule_set)](incremental::IncrementalDb &snapshot) {
        const project_graph::PackageUsage *usage =
            project_graph::package_usage_for_path(snapshot, snapshot.normalize_path(path));
        return linter::lint_description_file(path, text.view(), *rule_set, usage).diagnostics;
      });
  return true;
}

// Records `incoming` as its document's pending request: a newer revision
// replaces the pending one and takes its edits first; the same revision (a
// re-lint with new settings) takes the new settings and keeps the edits; an
// older one is dropped.
void record_pending(OwnerState &state, std::unique_ptr<DocumentLint> incoming) {
  std::erase_if(state.documents.interrupted,
                [&](const auto &interrupted) { return interrupted->uri == incoming->uri; });
  const auto found = state.documents.pending_lints.find(incoming->uri);
  if (found == state.documents.pending_lints.end()) {
    std::string uri = incoming->uri;
    state.documents.pending_lints.emplace(std::move(uri), std::move(incoming));
    return;
  }
  std::unique_ptr<DocumentLint> &pending = found->second;
  if (incoming->revision < pending->revision) {
    return;
  }
  std::vector<state::TextChange> edits = std::move(pending->edits);
  edits.insert(edits.end(), std::make_move_iterator(incoming->edits.begin()),
               std::make_move_iterator(incoming->edits.end()));
  incoming->edits = std::move(edits);
  incoming->reaches_others = incoming->reaches_others || pending->reaches_others;
  pending = std::move(incoming);
}

// Whether `request` asks again for the lint that runs: the same document
// at the same revision with the same configuration, nothing written to the
// database since the job started, and its result not posted yet. That
// result answers it (a refresh posted before the job started asks for it,
// such as the one of a workspace root read while the document was opened).
bool repeats_running_analysis(const OwnerState &state, const DocumentLint &request) {
  const std::optional<CurrentAnalysis> &current = state.documents.current_analysis;
  return current && current->request && current->uri == request.uri &&
         current->revision == request.revision && request.edits.empty() &&
         current->request->kind == request.kind && current->request->config == request.config &&
         current->database_revision == state.db.revision() &&
         !current->reported->load(std::memory_order_acquire) &&
         !current->cancelled->load(std::memory_order_relaxed) &&
         !state.documents.pending_lints.contains(request.uri);
}

void handle_analyze_done(OwnerState &state, const AnalyzeDone &done) {
  if (state.documents.current_analysis && state.documents.current_analysis->job == done.job) {
    CurrentAnalysis current = std::move(*state.documents.current_analysis);
    state.documents.current_analysis.reset();
    if (current.reported->load(std::memory_order_acquire)) {
      start_deferred_jobs(state, done.uri, done.revision);
    } else if (current.request && !current.cancelled->load(std::memory_order_relaxed) &&
               state.documents.written_revisions.contains(current.uri)) {
      // A write stopped the job without interrupting it (a closed file
      // read back, an index installed): the open document's text is linted
      // again, unless a newer one waits.
      std::string uri = current.request->uri;
      state.documents.pending_lints.try_emplace(std::move(uri), std::move(current.request));
    }
  }
  // Files of roots being added, held while the analysis ran, go in first.
  if (!state.documents.current_analysis) {
    apply_held_root_chunks(state);
  }
  flush_pending_lints(state);
}

// Posts the read job: it takes its snapshot when it runs, not while queued.
// Every open document's current text is in the database already: the
// thread writes each text once it arrives.
void dispatch_read(OwnerState &state, state::ReadRequest request) {
  task_pool::PoolJob job([gate = state.gate, request = std::move(request)]() mutable {
    // The snapshot goes before the answer: the thread may write once the
    // main loop has it.
    handlers::Answer answer = handlers::run_on_snapshots(
        [&] { return gate->take(); },
        [&](incremental::IncrementalDb *snapshot) { return request.work(snapshot); });
    state::send_answer(request.reply, std::move(answer));
  });
  (void)state.read_pool.send(std::move(job));
}

} // namespace

void start_deferred_jobs(OwnerState &state, std::string_view uri, std::uint64_t revision) {
  // Nothing has written the file since the job took its snapshot, so its
  // semantic model is the one the job left memoised.
  if (state.documents.deferred_jobs && state.documents.deferred_jobs->request->uri == uri &&
      state.documents.deferred_jobs->request->revision == revision) {
    DeferredJobs jobs = std::move(*state.documents.deferred_jobs);
    state.documents.deferred_jobs.reset();
    // A text with parse errors starts none: its names are not to be trusted.
    if (incremental::parsed_document(state.db, jobs.file).diagnostics.empty()) {
      start_background_jobs(state, *jobs.request, jobs.settings, jobs.cache_root, jobs.file);
    }
  }
}

DocumentSettings settings_for(const DocumentLint &request) {
  const state::DocumentConfig &config = state::config_or_defaults(request.config);
  return DocumentSettings{config.lint, config.index};
}

bool is_pathless(std::string_view uri) {
  const auto parsed = protocol::Uri::parse(std::string(uri));
  return !parsed || !protocol::file_uri_to_path(*parsed);
}

OwnerState::OwnerState(StartArgs args)
    : db(kPathNormalizer), loader(db),
      gate(args.gate ? std::move(args.gate) : std::make_shared<SnapshotGate>()),
      events(std::move(args.events)), read_pool(std::move(args.read_pool)), encoding(args.encoding),
      analyze(std::move(args.analyze)), completion_sources(std::move(args.completion_sources)),
      watch_disk(args.watch_disk), before_workspace_read(std::move(args.before_workspace_read)) {
  index_jobs.harvest = std::move(args.harvest);
  export_jobs.make_fetcher = std::move(args.make_fetcher);
  gate->open(db);
  if (!analyze) {
    analyze = [memos = std::make_shared<FileMemos>()](
                  incremental::IncrementalDb &snapshot, incremental::SourceFile file,
                  const Path &path, const linter::RuleSet &rule_set,
                  const semantic::PackageProvider &provider) {
      const std::shared_ptr<linter::ExpressionFindingsMemo> memo = memos->of(file);
      return ide::lint_file(snapshot, file, path, rule_set, provider, memo.get()).diagnostics;
    };
  }
}

OwnerState::~OwnerState() {
  watcher.reset();
  gate->close();
}

std::shared_ptr<const linter::RuleSet> rule_set_for_config(OwnerState &state,
                                                           const config::LintConfig &lint) {
  if (state.documents.rule_set_cache && state.documents.rule_set_cache->first == lint) {
    return state.documents.rule_set_cache->second;
  }
  // An unknown rule name is shown to the user once, as ignored, when the
  // configuration is resolved; the document is linted with the rest.
  auto built = std::make_shared<const linter::RuleSet>(linter::RuleSet::from_config(lint));
  state.documents.rule_set_cache.emplace(lint, built);
  return built;
}

namespace {

// Whether a package of the loaded index was installed again or removed
// while the server held it, looked at once per `kInstalledCopiesInterval`:
// its packages are judged anew, and indexed again when their library holds
// another version now.
constexpr std::chrono::seconds kInstalledCopiesInterval{2};

bool installed_copies_changed(OwnerState &state) {
  const auto now = std::chrono::steady_clock::now();
  if (now - state.index_jobs.copies_checked < kInstalledCopiesInterval) {
    return false;
  }
  state.index_jobs.copies_checked = now;
  const std::optional<incremental::LibraryData> data = state.db.library_data();
  if (!data || !*data) {
    return false;
  }
  const std::vector<std::string> changed = rindex::changed_installed_copies(**data);
  for (const std::string &name : changed) {
    state.index_jobs.indexed_packages->erase(name);
  }
  return !changed.empty();
}

} // namespace

void install_cached_index(OwnerState &state, const std::optional<Path> &cache_root) {
  std::optional<rindex::IndexMetaStamp> stamp;
  if (cache_root) {
    stamp = ide::cached_index_stamp(*cache_root);
  }
  if (state.index_jobs.loaded_index) {
    const auto &[previous_root, previous_stamp] = *state.index_jobs.loaded_index;
    if (!previous_root && !cache_root) {
      return;
    }
    if (previous_root && cache_root && *previous_root == *cache_root && previous_stamp == stamp &&
        !installed_copies_changed(state)) {
      return;
    }
  }
  const bool reloaded = state.index_jobs.loaded_index && state.index_jobs.loaded_index->first &&
                        cache_root && *state.index_jobs.loaded_index->first == *cache_root;
  auto index = std::make_shared<const rindex::InstalledIndex>(
      cache_root ? ide::read_cached_index(*cache_root) : rindex::InstalledIndex());
  state.db.set_library_data(index);
  state.index_jobs.loaded_index.emplace(cache_root, stamp);
  state.documents.help_prepared.clear();
  // The inlay hints show what packages attach: worth a refresh once the
  // index knows of any. Learning that reads the summary of every package
  // indexed, so it is done on the pool: the first lint does not wait for
  // it.
  if (!index->packages.empty()) {
    (void)state.read_pool.send(task_pool::PoolJob([index, events = state.events] {
      const bool knows_attaches = std::ranges::any_of(index->packages, [&](const auto &entry) {
        const rindex::ExportSummary *summary = rindex::lookup_package_exports(*index, entry.first);
        return summary != nullptr && !summary->attaches.empty();
      });
      if (knows_attaches) {
        (void)events.send(state::InlayHintRefresh{});
      }
    }));
  }
  // The same root with a new stamp: a harvest wrote it, and what the
  // documents were linted with is out of date.
  if (reloaded) {
    post_refresh(state);
  }
}

namespace {

// Tells the gate the messages applied so far are in the database. The
// caller holds the gate.
void count_applied_messages(OwnerState &state) {
  for (; state.documents.uncounted_messages > 0; --state.documents.uncounted_messages) {
    state.gate->count_applied();
  }
}

bool text_written(const OwnerState &state, const DocumentLint &request) {
  const auto found = state.documents.written_revisions.find(request.uri);
  return found != state.documents.written_revisions.end() && found->second == request.revision;
}

// Whether an R text waits to be written.
bool texts_to_write(const OwnerState &state) {
  return std::ranges::any_of(state.documents.pending_lints, [&](const auto &entry) {
    return entry.second->kind == DocumentKind::R && !text_written(state, *entry.second);
  });
}

// Stops the running analysis, whose snapshot goes before anything is
// written. Unless a newer text of its document waits, it is linted again
// once nothing else waits.
void interrupt_analysis(OwnerState &state) {
  CurrentAnalysis &current = *state.documents.current_analysis;
  current.cancelled->store(true, std::memory_order_relaxed);
  state.db.cancel_all_snapshots();
  if (!state.documents.pending_lints.contains(current.uri) && current.request) {
    state.documents.interrupted.push_back(std::move(current.request));
  }
  state.documents.current_analysis.reset();
}

// Whether `file` is among the workspace members, in whatever order.
bool in_members(incremental::IncrementalDb &db, incremental::SourceFile file) {
  const std::vector<incremental::SourceFile> *members = db.workspace_members();
  return members != nullptr && std::ranges::find(*members, file) != members->end();
}

// Installs what was read for `file`'s first open; the editor's texts stay,
// and the identity of each file read is kept for the checks of the disk.
void install_workspace_read(OwnerState &state, incremental::SourceFile file,
                            ide::WorkspaceInputRead read) {
  for (const ide::LoadedFile &loaded :
       state.loader.install_workspace_input(file, std::move(read), state.documents.open_paths)) {
    remember_disk_state(state, loaded.file, loaded.identity);
  }
}

// Past this many edits since the last parse, the parse gets the one change
// that covers them all: replaying edits costs a pass over the tree each
// (about 1.5 ms on a 150 KB file), so a storm of keystrokes replayed one by
// one would cost seconds, where one change of the region they touched
// costs one reparse of that region.
constexpr std::size_t kMaxReplayedEdits = 8;

// The one change that turns the text before `edits` into `text`, the text
// after them: from the first byte any of them touched to the last. None
// when they do not fit `text` (the parse then compares the texts).
std::optional<state::TextChange> covering_change(const std::vector<state::TextChange> &edits,
                                                 std::string_view text) {
  if (edits.empty()) {
    return std::nullopt;
  }
  // The text after each edit is the old text's [0, low), the changed bytes
  // [low, new_high), and the old text from old_high on.
  std::uint64_t low = edits.front().start;
  std::uint64_t old_high = edits.front().start;
  std::uint64_t new_high = edits.front().start;
  for (const state::TextChange &edit : edits) {
    if (edit.end < edit.start) {
      return std::nullopt;
    }
    low = std::min(low, edit.start);
    if (edit.end > new_high) {
      old_high += edit.end - new_high;
      new_high = edit.end;
    }
    new_high = new_high - (edit.end - edit.start) + edit.text.size();
  }
  if (new_high > text.size() || low > new_high) {
    return std::nullopt;
  }
  return state::TextChange{low, old_high, std::string(text.substr(low, new_high - low))};
}

// Writes the document's text (and the edits that made it) into the
// database; the edits are consumed.
incremental::SourceFile write_document_text(OwnerState &state, DocumentLint &request,
                                            const DocumentSettings &settings,
                                            std::optional<Path> *cache_root_out = nullptr) {
  const bool pathless = is_pathless(request.uri);
  const SharedText &text = request.text->text();

  // An untitled document is a file of its own that names nothing on disk:
  // no cache, no package, no directory is read for it.
  incremental::SourceFile file;
  bool changed = false;
  if (pathless) {
    if (const auto known = state.documents.untitled_files.find(request.uri);
        known != state.documents.untitled_files.end()) {
      file = known->second;
      (void)state.db.set_source_text(file, text);
    } else {
      file = state.db.create_pathless_source_file(text);
      state.documents.untitled_files.emplace(request.uri, file);
    }
  } else {
    std::optional<Path> cache_root =
        document_cache_root(state, request.path, config_file_of(request), settings.index.cache_dir);
    install_cached_index(state, cache_root);
    install_cached_remote_exports(state, cache_root, remote_url_of(request));
    const auto before = state.db.revision();
    file = state.loader.load_text(request.path, text);
    changed = state.db.revision() != before;
    if (cache_root_out != nullptr) {
      *cache_root_out = std::move(cache_root);
    }
  }
  // A text written already keeps the edits it came with until it is
  // parsed.
  if (!text_written(state, request)) {
    if (request.edits.size() > kMaxReplayedEdits) {
      std::optional<state::TextChange> covering = covering_change(request.edits, text.view());
      request.edits.clear();
      if (covering) {
        request.edits.push_back(std::move(*covering));
      }
    }
    state.db.set_pending_edits(file, std::move(request.edits));
    state.documents.written_revisions[request.uri] = request.revision;
  }
  request.edits.clear();
  const bool member = !pathless && in_members(state.db, file);
  const bool joins = !pathless && !member && in_workspace(state.db, request.path);
  // A text the database did not hold for the path (the file's first, or
  // one other than the disk's or the last edit's) changes what the other
  // files of its workspace read of it; a loose file is linted alone and
  // reaches none.
  if (changed && (member || joins)) {
    request.reaches_others = true;
  }
  // Outside every package the document is linted alone: nothing beside it
  // is loaded.
  if (joins) {
    if (state.read_ahead) {
      // Read by the loop once the gate is let go; a request on this
      // document waits for it, one on another document does not.
      if (std::ranges::none_of(state.documents.workspace_loads, [&](const WorkspaceLoad &load) {
            return load.uri == request.uri;
          })) {
        state.documents.workspace_loads.push_back(WorkspaceLoad{request.uri, request.path, file});
        state.gate->begin_load(request.uri);
      }
    } else {
      install_workspace_read(state, file, ide::read_workspace_input(request.path, kPathNormalizer));
    }
  }
  return file;
}

} // namespace

// The texts waiting to be linted go into the database now; they stay
// pending and are linted in turn.
void write_pending_texts(OwnerState &state) {
  for (auto &[uri, pending] : state.documents.pending_lints) {
    if (pending->kind == DocumentKind::R && !text_written(state, *pending)) {
      (void)write_document_text(state, *pending, settings_for(*pending));
    }
  }
}

bool sync_and_dispatch_lint(OwnerState &state, std::unique_ptr<DocumentLint> request) {
  // The files the configuration came from are checked here, off the main
  // thread; this text is linted with what it was sent with, and the main
  // loop sends it again with the configuration as it is now.
  if (request->config && state::config_entry_is_stale(*request->config)) {
    (void)state.events.send(state::ConfigStale{request->config});
  }
  const DocumentSettings settings = settings_for(*request);
  std::shared_ptr<const linter::RuleSet> rule_set = rule_set_for_config(state, settings.lint);
  if (request->kind == DocumentKind::Description) {
    // The hover, completion and inlay hints of its dependency fields read
    // the installed index.
    if (!is_pathless(request->uri)) {
      install_cached_index(state,
                           document_cache_root(state, request->path, config_file_of(*request),
                                               settings.index.cache_dir));
    }
    return sync_description(state, *request, std::move(rule_set));
  }
  const bool pathless = is_pathless(request->uri);
  std::optional<Path> cache_root;
  const incremental::SourceFile file = write_document_text(state, *request, settings, &cache_root);
  // The first lint over a set of workspace members computes their per-file
  // queries side by side; the later ones, on the memos that left, do not
  // start the pool's threads again.
  bool prefetch = false;
  if (const std::vector<incremental::SourceFile> *members = state.db.workspace_members();
      members != nullptr && members->size() > 1 && *members != state.documents.prefetched_members) {
    state.documents.prefetched_members = *members;
    prefetch = true;
  }
  // The job parses on its snapshot (a text with parse errors gets their
  // findings alone): the thread never parses, so reads never wait for it.
  dispatch_job(state, *request,
               [analyze = state.analyze, file, path = request->path, rule_set = std::move(rule_set),
                prefetch](incremental::Snapshot &snapshot) {
                 const incremental::ParsedDocument &parsed =
                     incremental::parsed_document(snapshot, file);
                 if (!parsed.diagnostics.empty()) {
                   // No rule runs, but the model of the recovered tree is
                   // what completion reads while the text is being typed.
                   (void)incremental::semantic_model(snapshot, file);
                   return linter::syntax_error_diagnostics(parsed.diagnostics, path, parsed.root());
                 }
                 // A package's NAMESPACE holds directives, not code: read as
                 // R, every name it lists would be a finding, and none true.
                 // `orvex lint` does not lint it either.
                 if (path.file_name() == "NAMESPACE") {
                   return linter::Diagnostics{};
                 }
                 // The package's other files, analysed side by side first:
                 // the lint's project queries read every one of them.
                 if (prefetch) {
                   ide::prefetch_workspace_queries(snapshot);
                 }
                 const rindex::InstalledPackageProvider provider = provider_of(snapshot);
                 return analyze(snapshot, file, path, *rule_set, provider);
               });
  if (state.documents.help_prepared.insert(request->uri).second) {
    (void)state.read_pool.send(
        task_pool::PoolJob(PrepareHelpJob{state.gate, file, state.completion_sources}));
  }
  state.documents.deferred_jobs.reset();
  if (!pathless) {
    state.documents.deferred_jobs.emplace(
        DeferredJobs{std::move(request), settings, std::move(cache_root), file});
  }
  return true;
}

WorkspaceReads read_workspace_loads(const OwnerState &state, std::span<const WorkspaceLoad> loads) {
  WorkspaceReads reads(loads.size());
  // A document among the files an earlier load read joins the workspace
  // with that load.
  std::unordered_set<Path> covered;
  for (std::size_t index = 0; index < loads.size(); ++index) {
    const Path own = absolute_path(loads[index].path);
    if (covered.contains(own)) {
      continue;
    }
    if (state.before_workspace_read) {
      state.before_workspace_read(loads[index].path);
    }
    (void)state::run_guarded("workspace read", [&] {
      ide::WorkspaceInputRead read = ide::read_workspace_input(loads[index].path, kPathNormalizer);
      for (const ide::WorkspaceInputRead::File &file : read.files) {
        covered.insert(absolute_path(file.path));
      }
      reads[index] = std::move(read);
    });
  }
  return reads;
}

void install_workspace_loads(OwnerState &state, std::span<const WorkspaceLoad> loads,
                             WorkspaceReads reads) {
  for (std::size_t index = 0; index < loads.size(); ++index) {
    const WorkspaceLoad &load = loads[index];
    if (in_members(state.db, load.file)) {
      continue;
    }
    // Not read ahead (the read failed, or an earlier load was to bring the
    // file and did not): read now, as the write of the text would.
    install_workspace_read(state, load.file,
                           index < reads.size() && reads[index]
                               ? std::move(*reads[index])
                               : ide::read_workspace_input(load.path, kPathNormalizer));
  }
}

void flush_pending_lints(OwnerState &state) {
  DocumentSync &documents = state.documents;
  // The document analysed last goes first again: it is the one being
  // edited.
  std::string preferred;
  if (documents.current_analysis) {
    const auto pending = documents.pending_lints.find(documents.current_analysis->uri);
    const bool newer = pending != documents.pending_lints.end() &&
                       pending->second->revision > documents.current_analysis->revision;
    if (!newer && !texts_to_write(state)) {
      count_applied_messages(state);
      return;
    }
    preferred = documents.current_analysis->uri;
    interrupt_analysis(state);
  }
  if (documents.pending_lints.empty()) {
    // Nothing new waits: the interrupted lints run again.
    for (std::unique_ptr<DocumentLint> &request : documents.interrupted) {
      std::string uri = request->uri;
      documents.pending_lints.try_emplace(std::move(uri), std::move(request));
    }
    documents.interrupted.clear();
  }
  // Every text goes in before any lint takes its snapshot, so a request on
  // any open document finds its text in the database; the requests waiting
  // for these messages may take their snapshots now, during the parse.
  write_pending_texts(state);
  if (!documents.workspace_loads.empty()) {
    // The workspaces of first opens are read before any lint starts; the
    // loop reads them off the gate and flushes again.
    count_applied_messages(state);
    return;
  }
  if (!documents.pending_lints.empty()) {
    // The findings of a document depend on the closed files it reads:
    // they are brought in line with the disk first, now and then.
    const auto now = std::chrono::steady_clock::now();
    if (!state.disk.checked_for_lint ||
        now - *state.disk.checked_for_lint >= kLintDiskCheckInterval) {
      state.disk.checked_for_lint = now;
      check_closed_files(state);
    }
  }
  count_applied_messages(state);
  while (!documents.current_analysis && !documents.pending_lints.empty()) {
    auto taken = documents.pending_lints.find(preferred);
    if (taken == documents.pending_lints.end()) {
      taken = documents.pending_lints.begin();
    }
    std::unique_ptr<DocumentLint> request = std::move(taken->second);
    documents.pending_lints.erase(taken);
    if (sync_and_dispatch_lint(state, std::move(request))) {
      return;
    }
  }
}

namespace {

// A closed document is linted no more.
void forget_document(OwnerState &state, const std::string &uri) {
  state.documents.pending_lints.erase(uri);
  state.documents.written_revisions.erase(uri);
  std::erase_if(state.documents.interrupted,
                [&](const auto &interrupted) { return interrupted->uri == uri; });
  // The lint that runs on the closed text is never queued again: an
  // interruption would write that text back as the editor's and make the
  // file a member again, after the close took it back to the disk.
  if (state.documents.current_analysis && state.documents.current_analysis->uri == uri) {
    state.documents.current_analysis->request.reset();
  }
}

} // namespace

void apply_lint_message(OwnerState &state, state::LintRequest request) {
  std::visit(
      [&](auto &&message) {
        using Message = std::decay_t<decltype(message)>;
        if constexpr (std::is_same_v<Message, std::unique_ptr<DocumentLint>>) {
          // A request from the main loop takes the newest text of its
          // document and the requests merged since it was sent.
          state::take_newest(*message);
          if (!is_pathless(message->uri)) {
            state.documents.open_paths.insert(state.db.normalize_path(message->path));
            // The editor's text is the input now, whatever the disk holds.
            if (const auto file = state.db.source_file_for_path(message->path)) {
              state.disk.identities.erase(*file);
            }
          }
          if (repeats_running_analysis(state, *message)) {
            return;
          }
          record_pending(state, std::move(message));
        } else if constexpr (std::is_same_v<Message, state::DescriptionClosed>) {
          forget_document(state, message.uri);
          state.documents.open_paths.erase(state.db.normalize_path(message.path));
          close_description(state, message);
        } else if constexpr (std::is_same_v<Message, state::Closed>) {
          forget_document(state, message.uri);
          if (state.documents.deferred_jobs &&
              state.documents.deferred_jobs->request->uri == message.uri) {
            state.documents.deferred_jobs.reset();
          }
          if (!is_pathless(message.uri)) {
            state.documents.open_paths.erase(state.db.normalize_path(message.path));
          }
          close_source_document(state, message);
        } else if constexpr (std::is_same_v<Message, state::WorkspaceRoots>) {
          if (state.watch_disk) {
            if (!state.watcher) {
              state.watcher = DiskWatcher::start(state.events);
            }
            if (state.watcher) {
              state.watcher->watch(message.roots);
            }
          }
          set_workspace_roots(state, std::move(message.roots));
        } else if constexpr (std::is_same_v<Message, state::FilesRenamed>) {
          apply_renames(state, message);
        } else if constexpr (std::is_same_v<Message, state::CheckDisk>) {
          check_closed_files(state);
        } else {
          static_assert(std::is_same_v<Message, state::WatchedFilesChanged>);
          state.description_cache.clear();
          apply_file_changes(state, message);
        }
      },
      std::move(request));
}

void run(StartArgs args) {
  runtime::Receiver<state::LintRequest> lint_requests = std::move(args.lint_requests);
  runtime::Receiver<state::ReadRequest> read_requests = std::move(args.read_requests);
  auto [index_tx, index_rx] = runtime::channel<IndexInstall>();
  auto [sidecar_tx, sidecar_rx] = runtime::channel<SidecarInstall>();
  auto [done_tx, done_rx] = runtime::channel<AnalyzeDone>();
  auto [chunks_tx, chunks_rx] = runtime::channel<RootChunk>();
  {
    OwnerState state(std::move(args));
    state.read_ahead = true;
    state.index_jobs.index_install_tx = std::move(index_tx);
    state.export_jobs.sidecar_install_tx = std::move(sidecar_tx);
    state.analyze_done_tx = std::move(done_tx);
    state.roots.root_chunks_tx = std::move(chunks_tx);
    // The selector's arms, in the order of its receivers.
    enum Arm : std::size_t {
      kDocumentMessage,
      kAnalysisDone,
      kReadRequest,
      kIndexInstalled,
      kExportsFetched,
      kWorkspaceFiles,
    };
    runtime::Selector selector(lint_requests, done_rx, read_requests, index_rx, sidecar_rx,
                               chunks_rx);
    // Each message is handled alone under the gate, so no job takes a
    // snapshot while the thread writes; a failure drops that message only.
    const auto guarded = [&](std::string_view label, const std::function<void()> &handle) {
      const std::lock_guard hold(state.gate->mutex);
      (void)state::run_guarded(label, handle);
    };
    const auto apply = [&](state::LintRequest message) {
      const std::lock_guard hold(state.gate->mutex);
      (void)state::run_guarded("lint message",
                               [&] { apply_lint_message(state, std::move(message)); });
      ++state.documents.uncounted_messages;
    };
    // Applies every lint message already queued, without waiting.
    const auto drain_lint_requests = [&] {
      for (;;) {
        auto next = lint_requests.try_recv();
        auto *more = std::get_if<state::LintRequest>(&next);
        if (more == nullptr) {
          return;
        }
        apply(std::move(*more));
      }
    };
    // Reads the workspaces of first opens with the gate let go, so that
    // requests on other documents are answered meanwhile, then installs
    // them under it and starts the lints. The installs read nothing again
    // that was read ahead; the disk events that follow bring in any change
    // made since. The flush after the install reads at once whatever is
    // still missing, so the loads end here.
    const auto load_workspaces = [&] {
      if (state.documents.workspace_loads.empty()) {
        return;
      }
      std::vector<WorkspaceLoad> loads = std::move(state.documents.workspace_loads);
      state.documents.workspace_loads.clear();
      WorkspaceReads reads = read_workspace_loads(state, loads);
      {
        const std::lock_guard hold(state.gate->mutex);
        (void)state::run_guarded("workspace install",
                                 [&] { install_workspace_loads(state, loads, std::move(reads)); });
        state.gate->end_loads();
      }
      state.read_ahead = false;
      guarded("lint flush", [&] { flush_pending_lints(state); });
      state.read_ahead = true;
      const std::lock_guard hold(state.gate->mutex);
      count_applied_messages(state);
    };
    // Writes the texts applied and starts the next lint; the messages are
    // counted once their texts are written, also when that failed.
    const auto flush_and_count = [&] {
      guarded("lint flush", [&] { flush_pending_lints(state); });
      {
        const std::lock_guard hold(state.gate->mutex);
        count_applied_messages(state);
      }
      load_workspaces();
    };
    for (;;) {
      auto selected = selector.select();
      switch (static_cast<Arm>(selected.index())) {
      case kDocumentMessage: {
        auto &message = std::get<kDocumentMessage>(selected);
        if (!message) {
          return;
        }
        apply(std::move(*message));
        // The whole burst is applied before any analysis starts.
        drain_lint_requests();
        flush_and_count();
        break;
      }
      case kAnalysisDone:
        if (auto &done = std::get<kAnalysisDone>(selected)) {
          guarded("analyze done", [&] { handle_analyze_done(state, *done); });
          load_workspaces();
        }
        break;
      case kReadRequest:
        if (auto &request = std::get<kReadRequest>(selected)) {
          // The edits the main loop sent before this request count too.
          drain_lint_requests();
          flush_and_count();
          guarded("read job dispatch", [&] { dispatch_read(state, std::move(*request)); });
        }
        break;
      case kIndexInstalled:
        if (auto &index = std::get<kIndexInstalled>(selected)) {
          guarded("index install", [&] { install_index(state, std::move(*index)); });
        }
        break;
      case kExportsFetched:
        if (auto &lists = std::get<kExportsFetched>(selected)) {
          guarded("sidecar install", [&] { install_sidecar(state, std::move(*lists)); });
        }
        break;
      case kWorkspaceFiles:
        if (auto &chunk = std::get<kWorkspaceFiles>(selected)) {
          guarded("workspace files", [&] { take_root_chunk(state, std::move(*chunk)); });
          guarded("lint flush", [&] { flush_pending_lints(state); });
          load_workspaces();
        }
        break;
      }
    }
  }
}

runtime::NamedThread start(StartArgs args) {
  auto thread = runtime::NamedThread::spawn(
      "orvex-lint", runtime::UniqueFunction<void()>(
                        [args = std::move(args)]() mutable { run(std::move(args)); }));
  if (!thread) {
    std::fprintf(stderr, "spawn lint thread: %s\n", thread.error().to_string().c_str());
    std::abort();
  }
  return std::move(*thread);
}

} // namespace orvex::lsp::owner
