// The main loop's state and the handlers it calls with it: requests,
// notifications and the events that work done elsewhere posts back. Only
// the main thread touches `ServerState`; what crosses to other threads is a
// channel handle, a copied id, or shared immutable text.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-base/shared_text.hpp"
#include "src/incremental/database.hpp"
#include "src/linter/diagnostic.hpp"
#include "src/lsp/handlers/handler.hpp"
#include "src/lsp/handlers/handlers.hpp"
#include "src/lsp/handlers/snapshot_gate.hpp"
#include "src/lsp/protocol/basic.hpp"
#include "src/lsp/protocol/diagnostics.hpp"
#include "src/lsp/protocol/hierarchy.hpp"
#include "src/lsp/protocol/params.hpp"
#include "src/lsp/protocol/server_messages.hpp"
#include "src/lsp/protocol/workspace.hpp"
#include "src/lsp/runtime/channel.hpp"
#include "src/lsp/runtime/task_pool.hpp"
#include "src/lsp/runtime/unique_function.hpp"
#include "src/lsp/state/document_config.hpp"
#include "src/lsp/state/documents.hpp"
#include "src/lsp/state/settings.hpp"
#include "src/lsp/transport/message.hpp"

namespace orvex::lsp::state {

using transport::Json;
using transport::RequestId;

/// The answer to a request computed away from the main thread, with the
/// sequence number of the in-flight entry it was made for.
struct Reply {
  transport::Response response;
  std::uint64_t sequence = 0;
};

/// The findings of one document text, from the database owner. Matched by
/// the server's revision: the main loop keeps it only while the document is
/// still open at that revision.
struct LintResult {
  std::string uri;
  std::uint64_t revision = 0;
  /// The client's version of the linted text, for the protocol messages.
  std::int32_t version = 0;
  /// The findings as the client gets them, in the negotiated encoding, in
  /// the order of `lint_diagnostics`.
  std::shared_ptr<const std::vector<protocol::Diagnostic>> diagnostics;
  /// The engine's findings, with their fixes, for the code actions.
  std::shared_ptr<const linter::Diagnostics> lint_diagnostics;
  /// The linted text with its line index, where the findings' byte spans
  /// became protocol ranges.
  text::SharedTextBuffer text;
  /// The linted text is one the other open documents may read and were
  /// not linted against: they are linted again once this result is kept.
  bool reaches_others = false;
};

/// The lint of one document text failed (a rule threw); the message says
/// why. Nothing about the document's earlier findings changes.
struct LintFailed {
  std::string uri;
  std::uint64_t revision = 0;
  std::string message;
};

/// What the analysis sees changed for every document (an installed index,
/// a package's declarations): the open documents' diagnostics are stale.
struct DiagnosticRefresh {};

/// The database owner found that the files a configuration entry was
/// resolved from have changed: the main loop forgets the entry and lints
/// the documents of its directory again with what the files say now.
struct ConfigStale {
  SharedConfigEntry entry;
};

/// Something the user should know of the workspace, shown as a warning
/// with `window/showMessage`.
struct UserWarning {
  std::string text;
};

/// One step of a background job's work-done progress: the main loop
/// relays it to a client that declared `window.workDoneProgress`.
struct Progress {
  std::string token;
  protocol::WorkDoneProgress value;
};

/// The inlay hints may show what they did not know before (a package's
/// attaches): the client is asked to refresh them, when it can be.
struct InlayHintRefresh {};

/// Files the server's own watch on the workspace saw change, for a client
/// that reports none: taken as the client's watched-file events would be.
struct DiskChanged {
  std::vector<protocol::FileEvent> changes;
};

/// What background work posts back to the main loop.
using ServerEvent = std::variant<Reply, LintResult, LintFailed, DiagnosticRefresh, ConfigStale,
                                 UserWarning, Progress, InlayHintRefresh, DiskChanged>;

/// The one way a job answers its request. Exactly one answer leaves a guard:
/// the one given to `send`, or, when the guard is dropped without one (the
/// job returned early or threw), -32603 "internal error".
class ReplyGuard {
public:
  ReplyGuard(runtime::Sender<ServerEvent> events, RequestId id, std::uint64_t sequence)
      : events_(std::move(events)), id_(std::move(id)), sequence_(sequence), armed_(true) {}
  ReplyGuard(ReplyGuard &&other) noexcept;
  ReplyGuard &operator=(ReplyGuard &&other) noexcept;
  ReplyGuard(const ReplyGuard &) = delete;
  ReplyGuard &operator=(const ReplyGuard &) = delete;
  ~ReplyGuard();

  void send_result(Json result);
  /// A result already written as JSON text (the large ones).
  void send_written(protocol::WrittenJson result);
  void send_error(std::int64_t code, std::string message);

private:
  void post(transport::Response response);

  runtime::Sender<ServerEvent> events_;
  RequestId id_;
  std::uint64_t sequence_;
  bool armed_;
};

/// Posts a handler's answer through its guard.
void send_answer(ReplyGuard &reply, handlers::Answer answer);

/// A request whose answer edits other files, handed to the database's
/// owner: it posts `work` on the pool once every open document's current
/// text is in the database, and `work` runs on a snapshot of it (none once
/// the database is gone).
struct ReadRequest {
  ReplyGuard reply;
  runtime::UniqueFunction<handlers::Answer(incremental::IncrementalDb *snapshot)> work;
};

/// The document a tracked request was made against.
struct TrackedDocument {
  std::string uri;
  /// The server's revision of the text the request was made against: an
  /// answer for another revision is stale, whatever versions the client
  /// sent.
  std::uint64_t revision = 0;
};

/// A request answered off the main thread and not yet answered.
struct InFlightRequest {
  /// Numbers every entry the server makes, so a late answer made for an
  /// earlier request that used the same id is told apart.
  std::uint64_t sequence = 0;
  std::optional<TrackedDocument> document;
  /// Cancelled by "$/cancelRequest": the request's job stops.
  std::shared_ptr<handlers::RequestCancel> cancel = std::make_shared<handlers::RequestCancel>();
  /// The request's method and when the main loop took it, for the log line
  /// of its answer; set by the main loop once the request's intake is done.
  std::string method{};
  std::chrono::steady_clock::time_point received{};
};

/// A `textDocument/diagnostic` request waiting for a lint result.
struct PendingPull {
  RequestId id;
  /// The sequence number of its in-flight entry.
  std::uint64_t sequence = 0;
  std::optional<std::string> previous_result_id;
};

/// The diagnostics last published to a push client for one document, with
/// the version they were published for.
struct PublishedDiagnostics {
  std::int32_t version = 0;
  std::shared_ptr<const std::vector<protocol::Diagnostic>> diagnostics;
};

/// Hashes URI texts so that a lookup by `std::string_view` copies nothing.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

struct ServerState {
  runtime::Sender<transport::Message> client;
  runtime::Sender<ServerEvent> events;
  runtime::Sender<ReadRequest> read_requests;
  /// To the database owner. Until it runs nobody receives, and a failed send
  /// is ignored.
  runtime::Sender<LintRequest> lint_requests;
  runtime::Sender<task_pool::PoolJob> pool_jobs;
  /// The door to the owner's database, through which jobs take snapshots.
  std::shared_ptr<handlers::SnapshotGate> gate = std::make_shared<handlers::SnapshotGate>();
  /// The document messages sent to the owner so far: a job takes a
  /// snapshot once the owner has applied as many.
  std::uint64_t lint_messages_sent = 0;
  /// The completion candidates of the installed index, shared by every
  /// completion job.
  std::shared_ptr<ide::CompletionSourcesMemo> completion_sources =
      std::make_shared<ide::CompletionSourcesMemo>();

  /// Open documents by URI text, compared byte for byte.
  std::unordered_map<std::string, OpenDocument, TextHash, std::equal_to<>> documents;
  /// The last lint result accepted for each open document, at its current
  /// revision.
  std::unordered_map<std::string, LintResult, TextHash, std::equal_to<>> lint_results;
  /// The result id of each entry of `lint_results`: the hash of its
  /// diagnostics as written to the client.
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> result_ids;
  /// What a push client was last sent for each open document: a result
  /// equal to it for the same version is not sent again.
  std::unordered_map<std::string, PublishedDiagnostics, TextHash, std::equal_to<>> published;
  /// The diagnostic pulls waiting for a document's next lint result, in
  /// arrival order. Each is in flight too, so it can be cancelled; one
  /// whose in-flight entry went is skipped when the result comes.
  std::unordered_map<std::string, std::vector<PendingPull>, TextHash, std::equal_to<>>
      pending_pulls;
  /// What prepareRename remembered, by document URI.
  std::unordered_map<std::string, RenameTarget, TextHash, std::equal_to<>> rename_targets;
  /// What prepareRename jobs found and the main loop has not taken in yet
  /// (`take_prepared_renames`).
  std::shared_ptr<handlers::PreparedRenames> prepared_renames =
      std::make_shared<handlers::PreparedRenames>();
  /// The last revision given to a document text.
  std::uint64_t last_revision = 0;
  std::unordered_map<RequestId, InFlightRequest> in_flight;
  std::uint64_t next_sequence = 0;
  /// The last id the server gave one of its own requests.
  std::int32_t next_request_id = 0;
  /// Messages sent straight to the client: the main loop's handler guard
  /// uses it to know whether a failing handler had answered already.
  std::uint64_t answers_sent = 0;

  /// The editor's settings, from the handshake and every configuration
  /// change.
  EditorSettings settings;
  /// The configuration file named on the command line, or none at all.
  ConfigChoice config_choice;
  /// The configuration of each document directory seen (document_config).
  ConfigCache config_cache;
  /// The configuration problems shown to the user already, each keyed by
  /// the fingerprint of the files it came from and its text, so that one
  /// problem is shown once per change of those files. Not cleared with the
  /// cache: clearing it re-reads the same files.
  std::unordered_set<std::string> shown_config_problems;
  /// The workspace roots; the database owner is sent the whole list whenever
  /// it changes.
  std::vector<Path> roots;
  /// What the client declared it takes, as the handshake read it.
  protocol::ClientFlags client_flags;
  text::PositionEncoding encoding = text::PositionEncoding::Utf16;
  /// The documentation formats the client prefers.
  protocol::MarkupFormats markup{};
  /// Work-done progress (progress_relay): the token of each
  /// `window/workDoneProgress/create` not answered yet, by its request id;
  /// the values of those tokens held until the client accepts them; and
  /// the accepted tokens that have not ended.
  std::unordered_map<RequestId, std::string> progress_creates;
  std::unordered_map<std::string, std::vector<protocol::WorkDoneProgress>> progress_held;
  std::unordered_set<std::string> progress_accepted;
};

/// Sends a document message to the database's owner, counting it.
void send_to_owner(ServerState &state, LintRequest message);

/// Sends `response` to the client (a closed connection is ignored).
void send_response(ServerState &state, transport::Response response);

/// The log target of each request's line: its method, id, outcome and time.
inline constexpr std::string_view kRequestLogTarget = "orvex::lsp::requests";

/// Logs at debug that the request `id` of the in-flight entry `request`
/// leaves with `outcome` ("answered", "content modified", "cancelled"), and
/// how long after the main loop took it.
void log_answer(const RequestId &id, const InFlightRequest &request, std::string_view outcome);

/// The open R document with this URI: its text and version. None when it
/// is not open or is a DESCRIPTION file.
struct DocumentSnapshot {
  /// The text with its line index, shared with the open document.
  text::SharedTextBuffer buffer;
  std::int32_t version = 0;
  DocumentKind kind = DocumentKind::R;
  std::uint64_t revision = 0;

  [[nodiscard]] const SharedText &text() const { return buffer->text(); }
};
std::optional<DocumentSnapshot> r_document_snapshot(const ServerState &state, std::string_view uri);
/// The open document of either kind with this URI.
std::optional<DocumentSnapshot> document_snapshot(const ServerState &state, std::string_view uri);

/// Registers `id` as in flight and returns its sequence number. When an
/// entry with an equal id is in flight already, answers this request with
/// -32600 "duplicate request id" and returns none; the first keeps its
/// entry.
std::optional<std::uint64_t> track_request(ServerState &state, const RequestId &id,
                                           std::optional<TrackedDocument> document);

/// Answers `id` with -32602 and `message`.
void respond_invalid_params(const runtime::Sender<transport::Message> &client, const RequestId &id,
                            std::string_view message);

/// Dispatches one request (never "shutdown", which the main loop handles).
void handle_request(ServerState &state, transport::Request request);

/// Handles one notification; none is ever answered.
void handle_notification(ServerState &state, transport::Notification notification);

/// The document notifications, each with its decoded params already
/// checked: params that do not decode drop the notification unseen.
void did_open(ServerState &state, Json params);
void did_change(ServerState &state, Json params);
void did_close(ServerState &state, Json params);
/// Takes in what prepareRename jobs found: the target of a document whose
/// revision is still the one the job read is kept for its rename; any other
/// finding drops the document's target (the rename then starts from its
/// position).
void take_prepared_renames(ServerState &state);

/// "workspace/didChangeConfiguration": new settings replace the old ones and,
/// when they differ, clear the configuration cache. Params without
/// `settings` drop the notification.
void did_change_configuration(ServerState &state, Json params);

/// "workspace/didChangeWatchedFiles": each event classified by its file
/// (a package DESCRIPTION, NAMESPACE or roxygen meta file, a configuration
/// file, an R file); a configuration change clears the cache and refreshes
/// the diagnostics; the rest goes to the database owner. An open document's
/// own changes are the editor's and ignored.
void did_change_watched_files(ServerState &state, Json params);
/// The classification of `did_change_watched_files`, for events of the
/// client or of the server's own watch.
void apply_file_events(ServerState &state, const std::vector<protocol::FileEvent> &events);
/// "workspace/didRenameFiles": the renames between local paths go to the
/// database owner.
void did_rename_files(ServerState &state, Json params);
/// "workspace/didChangeWorkspaceFolders": the roots are a set; added
/// folders join it, removed ones leave, and the database owner is sent the
/// whole list when it changed.
void did_change_workspace_folders(ServerState &state, Json params);
/// The (old path, new path) pairs of the renames whose two URIs are local
/// file URIs, in order.
std::vector<std::pair<Path, Path>>
collect_renamed_paths(const std::vector<protocol::FileRename> &files);
/// Makes `directory` (a package opened through its DESCRIPTION) a root when
/// no root holds it, and sends the list.
void add_package_root(ServerState &state, const Path &directory);

/// Sends a `DocumentLint` of the open document `uri` with `edits` on the
/// lint channel; nothing when it is not open or nobody receives.
void schedule_lint(ServerState &state, std::string uri, std::vector<TextChange> edits);

/// The result id of a list of diagnostics: SipHash-1-3 under the zero key
/// of the list's length-prefixed compact JSON text as the client receives
/// it (invalid UTF-8 written as U+FFFD), as 16 lower-case hexadecimal
/// digits. The empty list gives "68905a04a683c9ec".
std::string diagnostics_result_id(const Json &written);
/// The same of the list's compact JSON text itself.
std::string diagnostics_text_result_id(std::string_view text);

/// Answers "textDocument/diagnostic": from the document's lint result at
/// its current revision, or, when there is none yet, by parking the pull
/// until the next one and asking for a lint.
void pull_document_diagnostics(ServerState &state, const RequestId &id,
                               const protocol::DocumentDiagnosticParams &params);

/// Sends `textDocument/publishDiagnostics` for `uri` with `written` (the
/// text of a JSON array of diagnostics) and the version when given.
void publish_diagnostics(ServerState &state, std::string_view uri, std::string_view written,
                         std::optional<std::int32_t> version);

/// Something outside the documents changed their diagnostics: asks for an
/// inlay-hint refresh; a pull client loses its cached results and is asked
/// to pull again (or, without that request, has its documents linted
/// again); a push client has every open document linted again.
void refresh_diagnostics(ServerState &state);

/// Keeps a lint result for the text its document holds now (a result for
/// an earlier revision, or a closed document, is dropped): caches it with
/// its result id, answers the document's parked pulls, and publishes it to
/// a push client with the linted version. A result whose text reaches the
/// other open documents (`reaches_others`, or an earlier revision's that
/// did) then has them linted again.
void accept_lint_result(ServerState &state, LintResult result);

/// The R text of `uri` changed, or went back to the disk's: every other
/// open document may read what it defines. A pull client's cached results
/// of them go, so that their next pulls wait for new lints; when `uri` is
/// closed they are linted again at once (after a change, once its result
/// says the text reaches them).
void others_read_changed_text(ServerState &state, const std::string &uri, bool closed);

/// The lint of the document's current text failed: its parked pulls are
/// answered with an internal error rather than left waiting.
void fail_pending_pulls(ServerState &state, const LintFailed &failed);

/// Sends `workspace/inlayHint/refresh` to a client that takes it.
void request_inlay_hint_refresh(ServerState &state);

/// The document `uri` was closed: its cached result goes, its parked pulls
/// are answered with an empty report, and a push client is sent an empty
/// list without a version.
void clear_document_diagnostics(ServerState &state, const std::string &uri);

/// Handles one event posted by background work.
void handle_server_event(ServerState &state, ServerEvent event);

/// Relays one progress step. A begin sends `window/workDoneProgress/create`
/// and holds the value; the values of a token go out as `$/progress` only
/// once the client has answered the create without an error, so a refused
/// token gets none. Nothing at all for a client without work-done progress.
void relay_progress(ServerState &state, Progress progress);

/// Takes the client's answer to one of the server's own requests: the
/// answer to a progress create releases or drops that token's values;
/// every other answer is not read.
void take_client_response(ServerState &state, const transport::Response &response);

/// Runs one handler of the main loop. When it throws, logs "lint thread
/// caught panic in KIND: MESSAGE" at level error (target
/// `orvex::lsp::lint_thread`, where the database owner's own handlers log
/// the same way) and returns false; the state stays as the handler left it.
bool run_guarded(std::string_view kind, const std::function<void()> &handler);

/// `run_guarded` with the kind "request" for the handler of request `id`.
/// When it throws before answering, the request is answered -32603
/// "internal error"; an in-flight entry it had made goes, so the answer of
/// a job it had started is dropped and the request is answered once.
void run_request_guarded(ServerState &state, const RequestId &id,
                         const std::function<void()> &handler);

} // namespace orvex::lsp::state
