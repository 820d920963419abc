// The request dispatcher, made from the one table of requests: exact
// matching of the method, decoding of its params, the document lookup, the
// main loop's intake, then the handler, posted where the table says. Every
// request leaves with exactly one answer: an error, null for a document
// that is not open, or the answer of its handler.
#include <algorithm>
#include <chrono>
#include <utility>

#include "orvex-base/log.hpp"
#include "src/lsp/handlers/handlers.hpp"
#include "src/lsp/protocol/file_uri.hpp"
#include "src/lsp/state/intake.hpp"
#include "src/lsp/state/state.hpp"

namespace orvex::lsp::state {

namespace protocol = lsp::protocol;
using handlers::Lookup;
using handlers::Reads;
using protocol::RequestMethod;
using transport::Response;

void send_response(ServerState &state, Response response) {
  ++state.answers_sent;
  // A closed connection drops the answer: nobody is left to read it.
  (void)state.client.send(std::move(response));
}

void log_answer(const RequestId &id, const InFlightRequest &request, std::string_view outcome) {
  ORVEX_DEBUG(
      kRequestLogTarget, "{} {} {} after {:.1f} ms",
      request.method.empty() ? std::string_view("request") : request.method, id.to_json().dump(),
      outcome,
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - request.received)
          .count());
}

void send_to_owner(ServerState &state, LintRequest message) {
  if (!state.lint_requests.send(std::move(message))) {
    ++state.lint_messages_sent;
  }
}

void send_answer(ReplyGuard &reply, handlers::Answer answer) {
  if (auto *result = std::get_if<Json>(&answer)) {
    reply.send_result(std::move(*result));
  } else if (auto *written = std::get_if<protocol::WrittenJson>(&answer)) {
    reply.send_written(std::move(*written));
  } else {
    auto &error = std::get<handlers::ErrorAnswer>(answer);
    reply.send_error(error.code, std::move(error.message));
  }
}

std::optional<DocumentSnapshot> document_snapshot(const ServerState &state, std::string_view uri) {
  if (state.documents.empty()) {
    return std::nullopt;
  }
  const auto found = state.documents.find(uri);
  if (found == state.documents.end()) {
    return std::nullopt;
  }
  const OpenDocument &document = found->second;
  return DocumentSnapshot{document.text.shared(), document.version, document.kind,
                          document.revision};
}

std::optional<DocumentSnapshot> r_document_snapshot(const ServerState &state,
                                                    std::string_view uri) {
  auto snapshot = document_snapshot(state, uri);
  if (snapshot && snapshot->kind != DocumentKind::R) {
    return std::nullopt;
  }
  return snapshot;
}

std::optional<std::uint64_t> track_request(ServerState &state, const RequestId &id,
                                           std::optional<TrackedDocument> document) {
  const std::uint64_t sequence = ++state.next_sequence;
  const auto [entry, inserted] = state.in_flight.try_emplace(
      id, InFlightRequest{.sequence = sequence, .document = std::move(document)});
  if (!inserted) {
    send_response(state, Response::error(id, transport::kInvalidRequest, "duplicate request id"));
    return std::nullopt;
  }
  return sequence;
}

void respond_invalid_params(const runtime::Sender<transport::Message> &client, const RequestId &id,
                            std::string_view message) {
  (void)client.send(Response::error(id, transport::kInvalidParams, std::string(message)));
}

namespace {

void respond_unhandled(ServerState &state, const RequestId &id, std::string_view method) {
  send_response(state, Response::error(id, transport::kMethodNotFound,
                                       "unhandled method: " + std::string(method)));
}

const protocol::Uri &uri_of(const protocol::TextDocumentPositionParams &params) {
  return params.text_document.uri;
}
template <typename P>
requires requires(const P &p) { p.text_document_position; }
const protocol::Uri &uri_of(const P &params) {
  return params.text_document_position.text_document.uri;
}
template <typename P>
requires requires(const P &p) { p.text_document; }
const protocol::Uri &uri_of(const P &params) { return params.text_document.uri; }

// The open document `uri` names, when it is of a kind the request serves.
std::optional<handlers::Document> find_document(const ServerState &state, const protocol::Uri &uri,
                                                Lookup lookup) {
  const auto found = state.documents.find(std::string_view(uri.text()));
  if (found == state.documents.end() || !handlers::serves(lookup, found->second.kind)) {
    return std::nullopt;
  }
  const OpenDocument &open = found->second;
  return handlers::Document{uri.text(),    lint_path(uri, open.kind), open.kind,
                            open.revision, open.text.shared(),        open.outline};
}

// What a posted handler takes with it: its input, the document, and how it
// reaches the database.
template <typename Input> struct Job {
  RequestMethod method;
  Reads reads;
  handlers::Answer (*handler)(const handlers::Context &, Input &);
  Input input;
  std::optional<handlers::Document> document;
  text::PositionEncoding encoding;
  protocol::MarkupFormats markup;
  std::shared_ptr<ide::CompletionSourcesMemo> completion_sources;
  std::shared_ptr<handlers::RequestCancel> cancel;

  handlers::Answer run(incremental::IncrementalDb *snapshot) {
    const handlers::Context context{snapshot, document ? &*document : nullptr, encoding, markup,
                                    completion_sources.get()};
    return handlers::run(method, reads, context, handler, input);
  }
};

// Whether the answer reads the texts of files the editor may not have open
// (what other files define, call or refer to, and the edits of a rename):
// the texts of closed files are first checked against the disk.
bool reads_closed_files(RequestMethod method) {
  switch (method) {
  case RequestMethod::Definition:
  case RequestMethod::References:
  case RequestMethod::WorkspaceSymbol:
  case RequestMethod::Rename:
  case RequestMethod::WillRenameFiles:
  case RequestMethod::PrepareCallHierarchy:
  case RequestMethod::IncomingCalls:
  case RequestMethod::OutgoingCalls:
  case RequestMethod::PrepareTypeHierarchy:
  case RequestMethod::Supertypes:
  case RequestMethod::Subtypes:
    return true;
  default:
    return false;
  }
}

// Posts the job where its table row says: on the pool, with a snapshot that
// has seen every document message sent before it when it reads the
// database, or through the database's owner when it needs every open text
// written first.
template <typename Input>
void post(ServerState &state, const RequestId &id, std::uint64_t sequence, Job<Input> job) {
  ReplyGuard reply(state.events, id, sequence);
  if (reads_closed_files(job.method)) {
    // Sent first, so that the snapshot taken after it (or the owner's run
    // of the request) sees the disk's texts.
    send_to_owner(state, CheckDisk{});
  }
  task_pool::PoolJob pool_job;
  switch (job.reads) {
  case Reads::Main:
    // The intake of a main-thread row answers; nothing reaches here.
    reply.send_result(Json());
    return;
  case Reads::Text:
    pool_job = task_pool::PoolJob([reply = std::move(reply), job = std::move(job)]() mutable {
      // A request cancelled while it waited for the pool is not run: its
      // answer has gone out.
      if (job.cancel->cancelled()) {
        return;
      }
      send_answer(reply, job.run(nullptr));
    });
    break;
  case Reads::Database: {
    // A request on one document does not wait for the files of another
    // document being read for its first open; one that reads the whole
    // workspace waits for every such read.
    std::string loaded;
    if (job.document && !reads_closed_files(job.method)) {
      loaded = job.document->uri;
    }
    pool_job = task_pool::PoolJob([reply = std::move(reply), job = std::move(job),
                                   gate = state.gate, messages = state.lint_messages_sent,
                                   loaded = std::move(loaded)]() mutable {
      send_answer(reply,
                  handlers::run_on_snapshots(
                      [&] { return gate->take_after(messages, loaded); },
                      [&](incremental::IncrementalDb *snapshot) { return job.run(snapshot); },
                      job.cancel.get()));
    });
    break;
  }
  case Reads::CurrentTexts: {
    ReadRequest request{
        std::move(reply), [job = std::move(job)](incremental::IncrementalDb *snapshot) mutable {
          if (job.cancel->cancelled()) {
            return handlers::Answer(
                handlers::ErrorAnswer{transport::kRequestCancelled, "request cancelled"});
          }
          return job.run(snapshot);
        }};
    if (auto returned = state.read_requests.send(std::move(request))) {
      // The owner has ended: the request still gets its answer.
      send_answer(returned->reply, returned->work(nullptr));
    }
    return;
  }
  }
  if (auto refused = state.pool_jobs.send(std::move(pool_job))) {
    // The pool takes no more jobs (the server is stopping): the request is
    // answered null here, and the refused job's guard finds no entry.
    state.in_flight.erase(id);
    send_response(state, Response::result(id, Json()));
  }
}

// The steps every request shares: decode (-32602 with the method's message
// on failure), look the document up (null when it is not open or of a kind
// the request does not serve), the intake (which may answer), then the
// handler, tracked against the document's revision.
template <typename Params, typename IntakeStep, typename Input>
void take_in(ServerState &state, transport::Request &request, RequestMethod method, Lookup lookup,
             Reads reads, IntakeStep intake,
             handlers::Answer (*handler)(const handlers::Context &, Input &)) {
  auto params = protocol::decode<Params>(std::move(request.params));
  if (!params) {
    respond_invalid_params(state.client, request.id, protocol::invalid_params_message(method));
    ++state.answers_sent;
    return;
  }
  std::optional<handlers::Document> document;
  if constexpr (requires { uri_of(*params); }) {
    if (lookup != Lookup::None) {
      document = find_document(state, uri_of(*params), lookup);
      if (!document) {
        send_response(state, Response::result(request.id, Json()));
        return;
      }
    }
  }
  IntakeContext context{state, request.id, document ? &*document : nullptr};
  std::optional<Input> input = intake(context, *params);
  if (!input) {
    return;
  }
  std::optional<TrackedDocument> tracked;
  if (document) {
    tracked = TrackedDocument{document->uri, document->revision};
  }
  const std::optional<std::uint64_t> sequence = track_request(state, request.id, tracked);
  if (!sequence) {
    return;
  }
  post(state, request.id, *sequence,
       Job<Input>{method, reads, handler, std::move(*input), std::move(document), state.encoding,
                  state.markup, state.completion_sources, state.in_flight.at(request.id).cancel});
}

} // namespace

void handle_request(ServerState &state, transport::Request request) {
  const auto method = protocol::find_request_method(request.method);
  if (!method) {
    respond_unhandled(state, request.id, request.method);
    return;
  }
  switch (*method) {
#define ORVEX_LSP_REQUEST(name, method_text, message, params, lookup, reads, intake, handler, ...) \
  case RequestMethod::name:                                                                        \
    return take_in<protocol::params>(state, request, RequestMethod::name, Lookup::lookup,          \
                                     Reads::reads, intake, &handlers::handler);
#include "src/lsp/protocol/request_methods.def"
#undef ORVEX_LSP_REQUEST
  }
  respond_unhandled(state, request.id, request.method);
}

} // namespace orvex::lsp::state
