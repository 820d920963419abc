#include "src/lsp/server.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <thread>
#include <unistd.h>
#include <utility>

#include "orvex-base/batch.hpp"
#include "orvex-base/log.hpp"
#include "orvex-base/version.hpp"
#include "src/lsp/owner/owner.hpp"
#include "src/lsp/protocol/capabilities.hpp"
#include "src/lsp/protocol/file_uri.hpp"
#include "src/lsp/protocol/server_messages.hpp"
#include "src/lsp/runtime/task_pool.hpp"
#include "src/lsp/runtime/thread.hpp"
#include "src/lsp/state/state.hpp"

namespace orvex::lsp::server {

namespace {

// The capability each row of the request table announces, as JSON text.
struct RequestCapability {
  protocol::RequestMethod method;
  std::string_view key;
  std::string_view value;
};

constexpr RequestCapability kRequestCapabilities[] = {
#define ORVEX_LSP_REQUEST(name, method, message, params, lookup, reads, intake, handler, key,      \
                          value)                                                                   \
  {protocol::RequestMethod::name, key, value},
#include "src/lsp/protocol/request_methods.def"
#undef ORVEX_LSP_REQUEST
};

using transport::Json;
using transport::Message;
using transport::Response;

// The requests the main loop lets be in flight at once before it takes the
// next client message. Every request in flight holds an answer to come, of
// any size (a large document's symbols or tokens), so the bound on the
// answers queued for the editor holds only when their number is bounded
// too. A few per pool worker keep the workers busy. Diagnostic pulls parked
// until their document's lint are not counted: they wait for the database
// owner, not for a worker, and an editor may pull for every open document.
constexpr std::size_t kMaxRequestsInFlight = 64;
// While the intake is held for the output, how often the main loop looks at
// it again: only the writer's progress ends that hold, and no event says so.
constexpr auto kHeldIntakeCheck = std::chrono::milliseconds(5);

// The log target of the server's lifecycle: start, handshake, shutdown, stop.
constexpr std::string_view kLogTarget = "orvex::lsp::server";

// Milliseconds since `start`, for the log.
double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

std::optional<Path> path_of_uri(const Json &text) {
  if (!text.is_string()) {
    return std::nullopt;
  }
  auto uri = protocol::Uri::parse(text.get<std::string>());
  if (!uri) {
    return std::nullopt;
  }
  return protocol::file_uri_to_path(*uri);
}

std::vector<Path> read_roots(const Json &params) {
  std::vector<Path> roots;
  if (const auto folders = params.find("workspaceFolders");
      folders != params.end() && folders->is_array()) {
    for (const Json &folder : *folders) {
      if (!folder.is_object()) {
        continue;
      }
      if (const auto uri = folder.find("uri"); uri != folder.end()) {
        if (auto path = path_of_uri(*uri)) {
          roots.push_back(std::move(*path));
        }
      }
    }
  }
  if (roots.empty()) {
    if (const auto root = params.find("rootUri"); root != params.end()) {
      if (auto path = path_of_uri(*root)) {
        roots.push_back(std::move(*path));
      }
    }
  }
  return roots;
}

// The client's name and version from `initialize` params, for the log.
std::string client_name(const Json &params) {
  if (!params.is_object()) {
    return "an unnamed client";
  }
  const auto info = params.find("clientInfo");
  if (info == params.end() || !info->is_object()) {
    return "an unnamed client";
  }
  const auto name = info->find("name");
  std::string text =
      name != info->end() && name->is_string() ? name->get<std::string>() : "an unnamed client";
  if (const auto version = info->find("version"); version != info->end() && version->is_string()) {
    text += " " + version->get<std::string>();
  }
  return text;
}

void answer_malformed(const runtime::Sender<Message> &client, const transport::Malformed &input) {
  (void)client.send(transport::malformed_answer(input));
}

std::string rendering(const Message &message) { return transport::message_text(message); }

// After `shutdown`: wait for `exit`, answering requests with -32600 and
// dropping everything else. The editor cannot send `exit` before it has read
// the answer, so the wait counts from when the output has been written: a
// large message queued ahead of the answer (a whole file's diagnostics) may
// take the editor a while to read. An editor that reads nothing for as long
// as the wait is taken to be gone.
Result<Stop> wait_for_exit(const transport::Connection &connection,
                           std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kOutputCheck = std::chrono::milliseconds(20);
  const auto bytes_written = [&] {
    return connection.output ? connection.output->bytes.load() : std::uint64_t{0};
  };
  // Until the output is written, the deadline is only the next look at it.
  bool written = !connection.output_pending();
  std::uint64_t bytes = bytes_written();
  auto last_progress = Clock::now();
  auto deadline = last_progress + (written ? timeout : kOutputCheck);
  for (;;) {
    auto received = connection.receiver.recv_until(deadline);
    if (const auto *failure = std::get_if<runtime::RecvFailure>(&received)) {
      if (*failure != runtime::RecvFailure::Empty) {
        return fail("channel disconnected waiting for exit notification");
      }
      const auto now = Clock::now();
      if (!written) {
        written = !connection.output_pending();
        if (const std::uint64_t now_bytes = bytes_written(); now_bytes != bytes) {
          bytes = now_bytes;
          last_progress = now;
        }
        if (written || now - last_progress < timeout) {
          deadline = now + (written ? timeout : kOutputCheck);
          continue;
        }
      }
      return fail("timed out waiting for exit notification");
    }
    connection.took_message();
    Message &message = std::get<Message>(received);
    if (const auto *request = std::get_if<transport::Request>(&message)) {
      ORVEX_DEBUG(kLogTarget, "{} {} refused: the server is shutting down", request->method,
                  request->id.to_json().dump());
      (void)connection.sender.send(
          Response::error(request->id, transport::kInvalidRequest, "server is shutting down"));
    } else if (const auto *notification = std::get_if<transport::Notification>(&message)) {
      if (notification->method == "exit") {
        ORVEX_INFO(kLogTarget, "exit after shutdown");
        return Stop::Clean;
      }
    } else if (const auto *malformed = std::get_if<transport::Malformed>(&message)) {
      answer_malformed(connection.sender, *malformed);
    }
  }
}

// Waits while the writer writes what is queued for the editor: true once it
// has ended, false when it wrote nothing for `patience` (an editor that
// reads nothing is taken to be gone) or there is none.
bool writer_finishes(const transport::OutputProgress *output, std::chrono::milliseconds patience) {
  if (output == nullptr) {
    return false;
  }
  constexpr auto kLook = std::chrono::milliseconds(10);
  std::uint64_t bytes = output->bytes.load();
  auto last_progress = std::chrono::steady_clock::now();
  while (!output->ended.load()) {
    std::this_thread::sleep_for(kLook);
    const auto now = std::chrono::steady_clock::now();
    if (const std::uint64_t now_bytes = output->bytes.load(); now_bytes != bytes) {
      bytes = now_bytes;
      last_progress = now;
    } else if (now - last_progress >= patience) {
      return false;
    }
  }
  return true;
}

// How the editor's side of the session ended while the main loop ran.
enum class ClientEnd : unsigned char { Open, Exit, EndOfInput };

// Once the editor has sent its last message (`exit`, or the end of its
// input): takes the server events until every request received before has
// its answer, so that none is lost at the stop. Work that posts no event
// for `patience` is taken to be stuck: the requests still in flight then
// stop and are answered "request cancelled", so that each still gets one
// answer and the server does not wait for good.
void finish_requests(state::ServerState &server,
                     const runtime::Receiver<state::ServerEvent> &events,
                     std::chrono::milliseconds patience) {
  if (server.in_flight.empty()) {
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  const std::size_t waiting = server.in_flight.size();
  ORVEX_DEBUG(kLogTarget, "finishing {} request(s) in flight before the stop", waiting);
  auto deadline = start + patience;
  while (!server.in_flight.empty()) {
    auto received = events.recv_until(deadline);
    if (auto *event = std::get_if<state::ServerEvent>(&received)) {
      state::run_guarded("outbound",
                         [&] { state::handle_server_event(server, std::move(*event)); });
      deadline = std::chrono::steady_clock::now() + patience;
      continue;
    }
    if (std::get<runtime::RecvFailure>(received) == runtime::RecvFailure::Disconnected) {
      break; // cannot happen while the state holds a sender
    }
    ORVEX_ERROR(kLogTarget, "{} request(s) unanswered after {} ms without progress at the stop",
                server.in_flight.size(), patience.count());
    auto unanswered = std::move(server.in_flight);
    server.in_flight.clear();
    server.pending_pulls.clear();
    for (auto &[id, request] : unanswered) {
      request.cancel->cancel();
      state::log_answer(id, request, "cancelled");
      state::send_response(server,
                           Response::error(id, transport::kRequestCancelled, "request cancelled"));
    }
    return;
  }
  ORVEX_DEBUG(kLogTarget, "{} request(s) finished in {:.1f} ms", waiting,
              milliseconds_since(start));
}

// The workers of the "orvex-lsp-read" pool: as the options say, else one
// per logical processor.
std::size_t pool_threads(const Options &options) {
  return options.pool_threads == 0 ? std::thread::hardware_concurrency() : options.pool_threads;
}

// Keeps in the state what the handshake learnt of the client and what the
// options choose.
void take_client_facts(state::ServerState &server, ClientFacts &facts, const Options &options) {
  server.settings = facts.settings;
  server.config_choice = options.config;
  // Kept for the database owner's first workspace request.
  server.roots = std::move(facts.roots);
  server.client_flags = facts.flags;
  server.encoding = facts.encoding;
  server.markup = facts.markup;
}

// Starts the database owner's thread on the two request channels; it posts
// its results as events and runs its jobs on the pool.
runtime::NamedThread start_owner(const state::ServerState &server,
                                 const runtime::Sender<state::ServerEvent> &events,
                                 const task_pool::TaskPool &pool,
                                 runtime::Receiver<state::LintRequest> lint_requests,
                                 runtime::Receiver<state::ReadRequest> read_requests) {
  owner::StartArgs args{
      events, pool.sender(), std::move(lint_requests), std::move(read_requests), server.encoding,
      {}};
  args.gate = server.gate;
  args.completion_sources = server.completion_sources;
  // A client that registers no file watchers reports no change on disk.
  args.watch_disk = !server.client_flags.watched_files_registration;
  return owner::start(std::move(args));
}

// Asks a client that can take it to watch the workspace's files; the
// request is the server's first, and its id is counted as used.
void register_file_watchers(state::ServerState &server) {
  protocol::RequestIds ids;
  if (auto registration = protocol::watched_files_registration(server.client_flags, ids)) {
    server.next_request_id = ids.count();
    (void)server.client.send(transport::Request{transport::RequestId(ids.count()),
                                                registration->method,
                                                std::move(registration->params), true});
  }
}

// The main thread's loop: it takes, one at a time, the editor's messages
// and the events that work done elsewhere posts back, until the editor's
// side ends (`exit`, or the end of its input), the server has answered
// `shutdown` and seen `exit`, or the events' channel ends.
class MessageLoop {
public:
  MessageLoop(transport::Connection &connection,
              const runtime::Receiver<state::ServerEvent> &events, state::ServerState &server,
              const Options &options)
      : connection_(connection), events_(events), server_(server), options_(options) {}

  // Runs the loop; once the editor has ended its side, finishes what it
  // asked for before.
  Result<Stop> run() {
    // The selector's arms, in the order of its receivers.
    enum Arm : std::size_t { kClientMessage, kServerEvent };
    runtime::Selector selector(connection_.receiver, events_);
    while (running_) {
      held_by_output_ = connection_.output_backlogged(held_by_output_);
      if (held_by_output_ || requests_at_work() >= kMaxRequestsInFlight) {
        if (!take_held_event()) {
          break;
        }
        continue;
      }
      // The answers sent so far are text before the next message is taken,
      // so that the output's count sees them.
      connection_.await_rendering();
      auto selected = selector.select();
      if (selected.index() == kServerEvent) {
        auto &event = std::get<kServerEvent>(selected);
        if (!event) {
          break;
        }
        take_event(std::move(*event));
        continue;
      }
      auto &message = std::get<kClientMessage>(selected);
      if (!message) {
        // The input ended (or could not be read on).
        ORVEX_INFO(kLogTarget, "end of input{}", shutdown_ ? " with shutdown pending" : "");
        client_end_ = ClientEnd::EndOfInput;
        break;
      }
      connection_.took_message();
      if (!take_message(*message)) {
        break;
      }
    }
    finish_after_client_end();
    return outcome_;
  }

private:
  // `shutdown` is answered once every request received before it has been
  // answered (or cancelled); then the loop waits for `exit` and stops.
  void answer_shutdown_when_done() {
    if (running_ && shutdown_ && server_.in_flight.empty()) {
      ORVEX_DEBUG(kLogTarget, "shutdown answered");
      (void)server_.client.send(Response::result(*shutdown_, Json()));
      outcome_ = wait_for_exit(connection_, options_.exit_timeout);
      running_ = false;
    }
  }

  void take_event(state::ServerEvent event) {
    state::run_guarded("outbound", [&] { state::handle_server_event(server_, std::move(event)); });
    answer_shutdown_when_done();
  }

  // The requests in flight that wait for a worker: parked diagnostic pulls
  // wait for the database owner and are not counted.
  [[nodiscard]] std::size_t requests_at_work() const {
    std::size_t parked = 0;
    for (const auto &[uri, pulls] : server_.pending_pulls) {
      parked += pulls.size();
    }
    return server_.in_flight.size() - std::min(parked, server_.in_flight.size());
  }

  // While the intake is held, only server events are taken (the answers in
  // the making go on). A hold for the requests in flight ends with an
  // answer, an event; one for the output is looked at again in a moment.
  // False once the events' channel has ended.
  bool take_held_event() {
    if (!held_by_output_) {
      auto event = events_.recv();
      if (!event) {
        return false;
      }
      take_event(std::move(*event));
      return true;
    }
    auto received = events_.recv_until(std::chrono::steady_clock::now() + kHeldIntakeCheck);
    if (auto *event = std::get_if<state::ServerEvent>(&received)) {
      take_event(std::move(*event));
    } else if (std::get<runtime::RecvFailure>(received) == runtime::RecvFailure::Disconnected) {
      return false;
    }
    return true;
  }

  // Takes one message of the editor; false when it was `exit`.
  bool take_message(Message &message) {
    if (auto *request = std::get_if<transport::Request>(&message)) {
      take_request(*request);
    } else if (auto *notification = std::get_if<transport::Notification>(&message)) {
      return take_notification(*notification);
    } else if (const auto *malformed = std::get_if<transport::Malformed>(&message)) {
      answer_malformed(server_.client, *malformed);
    } else if (const auto *response = std::get_if<transport::Response>(&message)) {
      // The answer to one of the server's own requests: only a progress
      // create's is read.
      state::run_guarded("client response",
                         [&] { state::take_client_response(server_, *response); });
    }
    return true;
  }

  // A request that comes after `shutdown` is refused; any other is handed
  // to the request table, and one that is still in flight afterwards keeps
  // its method and arrival time for the log of its answer.
  void take_request(transport::Request &request) {
    if (shutdown_) {
      ORVEX_DEBUG(kLogTarget, "{} {} refused: the server is shutting down", request.method,
                  request.id.to_json().dump());
      (void)server_.client.send(
          Response::error(request.id, transport::kInvalidRequest, "server is shutting down"));
      return;
    }
    if (request.method == "shutdown") {
      ORVEX_INFO(kLogTarget, "shutdown requested, {} request(s) in flight",
                 server_.in_flight.size());
      shutdown_ = request.id;
      answer_shutdown_when_done();
      return;
    }
    const transport::RequestId id = request.id;
    const auto received = std::chrono::steady_clock::now();
    std::string method = request.method;
    const std::uint64_t sequence_before = server_.next_sequence;
    state::run_request_guarded(server_, id,
                               [&] { state::handle_request(server_, std::move(request)); });
    if (const auto entry = server_.in_flight.find(id);
        entry != server_.in_flight.end() && entry->second.sequence > sequence_before) {
      entry->second.method = std::move(method);
      entry->second.received = received;
    } else {
      ORVEX_DEBUG(state::kRequestLogTarget, "{} {} answered at intake after {:.1f} ms", method,
                  id.to_json().dump(), milliseconds_since(received));
    }
  }

  // False for `exit`, which ends the editor's side.
  bool take_notification(transport::Notification &notification) {
    if (notification.method == "exit") {
      // Also a client that sent `shutdown` and did not wait for its answer.
      ORVEX_INFO(kLogTarget, "exit{}", shutdown_ ? " with shutdown pending" : " without shutdown");
      client_end_ = ClientEnd::Exit;
      return false;
    }
    ORVEX_TRACE(kLogTarget, "notification {}", notification.method);
    state::run_guarded("notification",
                       [&] { state::handle_notification(server_, std::move(notification)); });
    answer_shutdown_when_done();
    return true;
  }

  // The editor has stopped sending: what it asked for before is finished
  // and answered, the shutdown last, before the server stops.
  void finish_after_client_end() {
    if (client_end_ == ClientEnd::Open) {
      return;
    }
    finish_requests(server_, events_, options_.exit_timeout);
    if (shutdown_) {
      (void)server_.client.send(Response::result(*shutdown_, Json()));
    }
    if (client_end_ == ClientEnd::Exit) {
      outcome_ = shutdown_ ? Result<Stop>(Stop::Clean) : Result<Stop>(Stop::ExitWithoutShutdown);
    } else if (shutdown_) {
      outcome_ = fail("channel disconnected waiting for exit notification");
    }
  }

  transport::Connection &connection_;
  const runtime::Receiver<state::ServerEvent> &events_;
  state::ServerState &server_;
  const Options &options_;
  Result<Stop> outcome_ = Stop::Clean;
  bool running_ = true;
  // Back-pressure: while the editor is behind in reading the answers, or
  // enough requests are in flight, the loop takes only server events; the
  // reader, kept `kReadAhead` messages ahead of the loop, stops reading.
  bool held_by_output_ = false;
  // The id of `shutdown` once it has come: the loop goes on taking the
  // answers of the requests before it, and refuses any request after it.
  std::optional<transport::RequestId> shutdown_;
  // How the editor's side ended, when it did so before the loop stopped.
  ClientEnd client_end_ = ClientEnd::Open;
};

} // namespace

ClientFacts read_client_facts(const Json &params) {
  ClientFacts facts;
  if (!params.is_object()) {
    return facts;
  }
  if (const auto options = params.find("initializationOptions"); options != params.end()) {
    facts.settings = state::editor_settings_from_value(*options);
  }
  facts.roots = read_roots(params);
  facts.flags = protocol::read_client_flags(params);
  facts.encoding = protocol::choose_position_encoding(params);
  facts.markup = protocol::read_markup_formats(params);
  return facts;
}

Json initialize_result(const ClientFacts &facts) {
  // Feature providers join the capabilities as their features land.
  Json capabilities = Json::object();
  capabilities["positionEncoding"] =
      facts.encoding == text::PositionEncoding::Utf16 ? "utf-16" : "utf-8";
  // Incremental changes: open documents are kept in step edit by edit.
  capabilities["textDocumentSync"] = 2;
  // R files and folders, for renames the server follows.
  const Json file_operation_filters =
      Json::array({{{"scheme", "file"}, {"pattern", {{"glob", "**/*.{R,r}"}, {"matches", "file"}}}},
                   {{"scheme", "file"}, {"pattern", {{"glob", "**"}, {"matches", "folder"}}}}});
  capabilities["workspace"] = {
      {"workspaceFolders", {{"supported", true}, {"changeNotifications", true}}},
      {"fileOperations",
       {{"didRename", {{"filters", file_operation_filters}}},
        {"willRename", {{"filters", file_operation_filters}}}}}};
  // One entry per row of the request table that names a capability; a
  // client that cannot send prepareRename must not be told it is answered.
  for (const RequestCapability &row : kRequestCapabilities) {
    if (row.key.empty() ||
        (row.method == protocol::RequestMethod::PrepareRename && !facts.flags.prepare_rename)) {
      continue;
    }
    capabilities[std::string(row.key)] = Json::parse(row.value);
  }
  return Json{{"capabilities", std::move(capabilities)},
              {"serverInfo", {{"name", "orvex"}, {"version", std::string(kVersion)}}}};
}

Result<Stop> initialize(transport::Connection connection, const Options &options) {
  const runtime::Sender<Message> &client = connection.sender;
  std::optional<transport::Request> initialize_request;
  while (!initialize_request) {
    auto message = connection.receiver.recv();
    if (!message) {
      return fail("disconnected channel");
    }
    connection.took_message();
    if (auto *request = std::get_if<transport::Request>(&*message)) {
      if (request->method == "initialize") {
        initialize_request = std::move(*request);
        continue;
      }
      (void)client.send(Response::error(request->id, transport::kServerNotInitialized,
                                        "expected initialize request, got " + rendering(*message)));
    } else if (const auto *notification = std::get_if<transport::Notification>(&*message)) {
      if (notification->method == "exit") {
        return fail("expected initialize request, got " + rendering(*message));
      }
    } else if (const auto *malformed = std::get_if<transport::Malformed>(&*message)) {
      answer_malformed(client, *malformed);
    } else {
      return fail("expected initialize request, got " + rendering(*message));
    }
  }
  ClientFacts facts = read_client_facts(initialize_request->params);
  ORVEX_INFO(kLogTarget, "initialize from {}: {} workspace root(s), {} positions, {} diagnostics",
             client_name(initialize_request->params), facts.roots.size(),
             facts.encoding == text::PositionEncoding::Utf16 ? "UTF-16" : "UTF-8",
             facts.flags.pull_diagnostics ? "pulled" : "published");
  (void)client.send(Response::result(initialize_request->id, initialize_result(facts)));

  for (;;) {
    auto message = connection.receiver.recv();
    if (!message) {
      return fail("disconnected channel");
    }
    connection.took_message();
    if (const auto *notification = std::get_if<transport::Notification>(&*message);
        notification != nullptr && notification->method == "initialized") {
      break;
    }
    if (const auto *malformed = std::get_if<transport::Malformed>(&*message)) {
      answer_malformed(client, *malformed);
      continue;
    }
    return fail("expected initialized notification, got: " + rendering(*message));
  }
  return main_loop(std::move(connection), std::move(facts), options);
}

Result<Stop> main_loop(transport::Connection connection, ClientFacts facts,
                       const Options &options) {
  auto [events_sender, events] = runtime::channel<state::ServerEvent>();
  // The read requests and the documents go to the database owner, which owns
  // the database. Once it has ended, `send_read_request` answers each read
  // request with null through its reply path, and lint requests are dropped
  // at the send.
  auto [read_sender, read_receiver] = runtime::channel<state::ReadRequest>();
  auto [lint_sender, lint_receiver] = runtime::channel<state::LintRequest>();
  task_pool::TaskPool pool("orvex-lsp-read", pool_threads(options));
  // A document's lint runs its rules side by side on the batch pool: its
  // workers get at least the stacks of the server's own threads.
  const batch::WorkerStackFloor worker_stacks(runtime::thread_stack_size());

  std::optional<state::ServerState> server(std::in_place);
  server->client = connection.sender;
  server->events = events_sender;
  server->read_requests = std::move(read_sender);
  server->lint_requests = std::move(lint_sender);
  server->pool_jobs = pool.sender();
  take_client_facts(*server, facts, options);
  runtime::NamedThread lint =
      start_owner(*server, events_sender, pool, std::move(lint_receiver), std::move(read_receiver));
  events_sender.release();
  // The workspace comes first, before any document.
  if (!server->roots.empty()) {
    state::send_to_owner(*server, state::WorkspaceRoots{server->roots});
  }
  register_file_watchers(*server);

  Result<Stop> outcome = MessageLoop(connection, events, *server, options).run();

  // The stop order: the state first (its senders close the channels of the
  // background work, so the database owner ends after the messages queued
  // before), then the database owner is joined, then the pool, which does not
  // wait for its workers, then the event channel and the connection.
  server.reset();
  lint.join();
  { task_pool::TaskPool released = std::move(pool); }
  events.release();
  return outcome;
}

Result<Stop> run_on(int input_fd, int output_fd, const Options &options) {
  auto transport = transport::open_transport(input_fd, output_fd);
  if (!transport) {
    return std::unexpected(transport.error());
  }
  ORVEX_INFO(kLogTarget, "orvex {} language server started (process {})", kVersion, ::getpid());
  const auto started = std::chrono::steady_clock::now();
  auto threads = std::move(transport->threads);
  const std::shared_ptr<transport::ReadGate> gate = transport->connection.gate;
  const std::shared_ptr<const transport::OutputProgress> output = transport->connection.output;
  Result<Stop> outcome = initialize(std::move(transport->connection), options);
  // Nothing takes client messages any more: the reader reads to the end.
  if (gate) {
    gate->open();
  }
  if (!outcome) {
    ORVEX_ERROR(kLogTarget, "stopped after {:.0f} ms: {}", milliseconds_since(started),
                outcome.error().to_string());
    // The reader may be waiting for input that never comes, so it is left
    // to itself; the answers queued (every answer, at an end of input after
    // `shutdown`) are written first while the editor reads them.
    if (options.wait_for_output || writer_finishes(output.get(), options.exit_timeout)) {
      (void)threads.join_writer();
    }
    threads.detach();
    return outcome;
  }
  if (auto io = threads.join(); !io) {
    ORVEX_ERROR(kLogTarget, "stopped after {:.0f} ms: {}", milliseconds_since(started),
                io.error().to_string());
    return std::unexpected(io.error());
  }
  ORVEX_INFO(kLogTarget, "stopped after {:.0f} ms{}", milliseconds_since(started),
             *outcome == Stop::ExitWithoutShutdown ? ", exit without shutdown" : "");
  return outcome;
}

Result<Stop> run(const Options &options) { return run_on(STDIN_FILENO, STDOUT_FILENO, options); }

} // namespace orvex::lsp::server
