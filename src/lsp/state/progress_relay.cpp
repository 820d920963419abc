// The main loop's side of work-done progress. A client may refuse a token
// (it answers `window/workDoneProgress/create` with an error), and progress
// for a token it has not accepted breaks the protocol, so each token's
// values wait until the answer comes: an answer without error sends them
// and lets the later ones through at once; an error drops them all.
#include <utility>

#include "src/lsp/state/state.hpp"

namespace orvex::lsp::state {

namespace {

void send_progress(ServerState &state, const std::string &token,
                   const protocol::WorkDoneProgress &value) {
  (void)state.client.send(transport::Notification{
      "$/progress", protocol::encode(protocol::ProgressParams{token, value}), true});
}

bool is_end(const protocol::WorkDoneProgress &value) {
  return std::holds_alternative<protocol::WorkDoneProgressEnd>(value);
}

} // namespace

void relay_progress(ServerState &state, Progress progress) {
  if (!state.client_flags.work_done_progress) {
    return;
  }
  if (std::holds_alternative<protocol::WorkDoneProgressBegin>(progress.value)) {
    protocol::RequestIds ids(state.next_request_id);
    (void)ids.next();
    state.next_request_id = ids.count();
    const RequestId id(static_cast<std::int64_t>(ids.count()));
    Json params = Json::object();
    params["token"] = progress.token;
    (void)state.client.send(
        transport::Request{id, "window/workDoneProgress/create", std::move(params), true});
    state.progress_creates.insert_or_assign(id, progress.token);
    std::vector<protocol::WorkDoneProgress> held;
    held.push_back(std::move(progress.value));
    state.progress_held.insert_or_assign(std::move(progress.token), std::move(held));
    return;
  }
  if (const auto accepted = state.progress_accepted.find(progress.token);
      accepted != state.progress_accepted.end()) {
    send_progress(state, progress.token, progress.value);
    if (is_end(progress.value)) {
      state.progress_accepted.erase(accepted);
    }
    return;
  }
  if (const auto held = state.progress_held.find(progress.token);
      held != state.progress_held.end()) {
    held->second.push_back(std::move(progress.value));
  }
  // Otherwise the token was refused, or never begun: nothing is sent.
}

void take_client_response(ServerState &state, const transport::Response &response) {
  if (!response.id) {
    return;
  }
  const auto create = state.progress_creates.find(*response.id);
  if (create == state.progress_creates.end()) {
    return;
  }
  const std::string token = std::move(create->second);
  state.progress_creates.erase(create);
  const auto held = state.progress_held.find(token);
  if (held == state.progress_held.end()) {
    return;
  }
  std::vector<protocol::WorkDoneProgress> values = std::move(held->second);
  state.progress_held.erase(held);
  const bool refused =
      response.received && response.received->is_object() && response.received->contains("error");
  if (refused) {
    return;
  }
  bool ended = false;
  for (const protocol::WorkDoneProgress &value : values) {
    send_progress(state, token, value);
    ended = ended || is_end(value);
  }
  if (!ended) {
    state.progress_accepted.insert(token);
  }
}

} // namespace orvex::lsp::state
