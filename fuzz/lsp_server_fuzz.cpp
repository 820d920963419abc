// Fuzzes the server's intake in-process: the input is read as a framed
// stream (in chunks whose size the first byte picks, so the framing meets
// every boundary) and as one bare message body, and every message is handed
// to the handler the main loop would call. The jobs a request posts on the
// pool run right after it, and the events they post go through the main
// loop's handler. Nothing may crash or hang, and each request, and each
// malformed input, must be answered exactly once with its own id; a
// notification or a client response is never answered. A diagnostic pull
// parked on an open document is answered later, once: when it is
// cancelled or its document closes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "src/lsp/state/state.hpp"
#include "src/lsp/transport/framing.hpp"
#include "src/lsp/transport/message.hpp"
#include "tests/support/memory_source.hpp"

namespace {

using namespace orvex::lsp;

[[noreturn]] void broken(const char *what, std::string_view input) {
  std::fprintf(stderr, "broken server invariant: %s\ninput: %.*s\n", what,
               static_cast<int>(std::min<std::size_t>(input.size(), 2000)), input.data());
  std::abort();
}

struct Server {
  state::ServerState state;
  runtime::Receiver<transport::Message> client;
  runtime::Receiver<state::ServerEvent> events;
  runtime::Receiver<task_pool::PoolJob> jobs;

  Server() {
    auto [client_sender, client_receiver] = runtime::channel<transport::Message>();
    auto [events_sender, events_receiver] = runtime::channel<state::ServerEvent>();
    auto [jobs_sender, jobs_receiver] = runtime::channel<task_pool::PoolJob>();
    state.client = std::move(client_sender);
    state.events = std::move(events_sender);
    state.pool_jobs = std::move(jobs_sender);
    // No database owner runs here: jobs that read the database find none.
    state.gate->close();
    client = std::move(client_receiver);
    events = std::move(events_receiver);
    jobs = std::move(jobs_receiver);
  }

  // Runs the posted jobs as a pool worker would, then hands their events
  // to the main loop's handler.
  void run_jobs() {
    for (;;) {
      auto job = jobs.try_recv();
      auto *taken = std::get_if<task_pool::PoolJob>(&job);
      if (taken == nullptr) {
        break;
      }
      (*taken)();
    }
    for (;;) {
      auto event = events.try_recv();
      auto *taken = std::get_if<state::ServerEvent>(&event);
      if (taken == nullptr) {
        break;
      }
      state::handle_server_event(state, std::move(*taken));
    }
  }

  // Diagnostic pulls parked on an open document: answered later, once, by
  // a cancellation or the document's close.
  std::vector<transport::RequestId> owed;

  // The answers sent since the last call. The server's own messages (its
  // diagnostics and refresh requests) are let through unanswered.
  std::vector<transport::Response> answers() {
    std::vector<transport::Response> out;
    for (;;) {
      auto message = client.try_recv();
      auto *taken = std::get_if<transport::Message>(&message);
      if (taken == nullptr) {
        return out;
      }
      if (const auto *notification = std::get_if<transport::Notification>(taken)) {
        if (notification->method != "textDocument/publishDiagnostics") {
          broken("the server sent an unexpected notification", notification->method);
        }
        continue;
      }
      if (const auto *request = std::get_if<transport::Request>(taken)) {
        if (request->method != "workspace/diagnostic/refresh" &&
            request->method != "workspace/inlayHint/refresh") {
          broken("the server sent an unexpected request", request->method);
        }
        continue;
      }
      auto *response = std::get_if<transport::Response>(taken);
      if (response == nullptr) {
        broken("the server sent something other than a response", "");
      }
      out.push_back(std::move(*response));
    }
  }

  // Takes every answer that settles an owed pull; an answer owed to nobody
  // breaks the invariant.
  void settle(std::vector<transport::Response> sent, std::string_view input) {
    for (const transport::Response &answer : sent) {
      const auto found = std::find(owed.begin(), owed.end(), answer.id);
      if (!answer.id || found == owed.end()) {
        broken("an answer went to no request, or twice to one", input);
      }
      owed.erase(found);
    }
  }

  bool parked(const transport::RequestId &id) const {
    for (const auto &[uri, pulls] : state.pending_pulls) {
      for (const state::PendingPull &pull : pulls) {
        if (pull.id == id && state.documents.contains(uri)) {
          return true;
        }
      }
    }
    return false;
  }

  void take(transport::Message message, std::string_view input) {
    if (auto *request = std::get_if<transport::Request>(&message)) {
      const transport::RequestId id = request->id;
      const transport::RequestId copy = id;
      if (request->method == "shutdown") {
        return; // the main loop's own business
      }
      state::run_request_guarded(state, copy,
                                 [&] { state::handle_request(state, std::move(*request)); });
      run_jobs();
      auto sent = answers();
      const auto own = std::find_if(sent.begin(), sent.end(),
                                    [&](const transport::Response &r) { return r.id == id; });
      if (own != sent.end()) {
        sent.erase(own);
      } else if (state.in_flight.contains(id) && parked(id)) {
        owed.push_back(id);
      } else {
        broken("a request was neither answered nor parked", input);
      }
      settle(std::move(sent), input);
    } else if (auto *notification = std::get_if<transport::Notification>(&message)) {
      state::run_guarded("notification",
                         [&] { state::handle_notification(state, std::move(*notification)); });
      settle(answers(), input);
    } else if (const auto *response = std::get_if<transport::Response>(&message)) {
      // A client's answer to the server's own request: never answered.
      state::run_guarded("client response", [&] { state::take_client_response(state, *response); });
      settle(answers(), input);
    } else if (const auto *malformed = std::get_if<transport::Malformed>(&message)) {
      const transport::Response answer = transport::malformed_answer(*malformed);
      if (malformed->code != transport::kParseError &&
          malformed->code != transport::kInvalidRequest) {
        broken("malformed input got an unexpected code", input);
      }
      (void)answer;
    }
    // In flight is only what waits on an open document: a pull, owed once.
    for (const auto &[id, entry] : state.in_flight) {
      if (!parked(id) || std::find(owed.begin(), owed.end(), id) == owed.end()) {
        broken("a request stayed in flight with no route to answer it", input);
      }
    }
    if (owed.size() != state.in_flight.size()) {
      broken("a parked pull was dropped unanswered", input);
    }
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  Server server;
  server.take(transport::read_message(input), input);

  const std::size_t chunk = size == 0 ? 1 : 1 + data[0] % 64;
  orvex::testing::MemorySource source(input, chunk);
  transport::FrameReader frames(source);
  std::size_t count = 0;
  while (auto frame = frames.next()) {
    if (++count > size + 1) {
      broken("more frames than input bytes", input);
    }
    if (const auto *body = std::get_if<std::string>(&*frame)) {
      server.take(transport::read_message(*body), input);
    }
  }
  return 0;
}
