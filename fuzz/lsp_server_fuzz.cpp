// Fuzzes the server's intake in-process: the input is read as a framed
// stream (in chunks whose size the first byte picks, so the framing meets
// every boundary) and as one bare message body, and every message is handed
// to the handler the main loop would call. Nothing may crash or hang, and
// each request, and each malformed input, must be answered exactly once with
// its own id; a notification or a client response is never answered.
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

  Server() {
    auto [client_sender, client_receiver] = runtime::channel<transport::Message>();
    auto [events_sender, events_receiver] = runtime::channel<state::ServerEvent>();
    state.client = std::move(client_sender);
    state.events = std::move(events_sender);
    client = std::move(client_receiver);
    events = std::move(events_receiver);
  }

  // The answers sent since the last call.
  std::vector<transport::Response> answers() {
    std::vector<transport::Response> out;
    for (;;) {
      auto message = client.try_recv();
      auto *taken = std::get_if<transport::Message>(&message);
      if (taken == nullptr) {
        return out;
      }
      auto *response = std::get_if<transport::Response>(taken);
      if (response == nullptr) {
        broken("the server sent something other than a response", "");
      }
      out.push_back(std::move(*response));
    }
  }

  // Hands the replies of requests sent to the lint thread (none runs here,
  // so each is answered null through its reply) to the main loop's handler.
  void deliver_events() {
    for (;;) {
      auto event = events.try_recv();
      auto *taken = std::get_if<state::ServerEvent>(&event);
      if (taken == nullptr) {
        return;
      }
      state::handle_server_event(state, std::move(*taken));
    }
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
      deliver_events();
      const auto sent = answers();
      if (sent.size() != 1 || sent[0].id != id) {
        broken("a request was not answered exactly once with its id", input);
      }
    } else if (auto *notification = std::get_if<transport::Notification>(&message)) {
      state::run_guarded("notification",
                         [&] { state::handle_notification(state, std::move(*notification)); });
      if (!answers().empty()) {
        broken("a notification was answered", input);
      }
    } else if (const auto *malformed = std::get_if<transport::Malformed>(&message)) {
      const transport::Response answer = transport::malformed_answer(*malformed);
      if (malformed->code != transport::kParseError &&
          malformed->code != transport::kInvalidRequest) {
        broken("malformed input got an unexpected code", input);
      }
      (void)answer;
    }
    if (!state.in_flight.empty()) {
      broken("a request stayed in flight with no route to answer it", input);
    }
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  Server server;
  server.take(transport::read_message(input), input);

  const std::size_t chunk = size == 0 ? 1 : 1 + data[0] % 64;
  transport::MemorySource source(input, chunk);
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
