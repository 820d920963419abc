// Notifications are never answered. "$/cancelRequest" answers the request it
// names, the document notifications keep the open documents; the workspace
// notifications come with the features that use them and are dropped until
// then, like every method the table does not name.
#include "src/lsp/state/state.hpp"

namespace orvex::lsp::state {

namespace {

// The id a "$/cancelRequest" names; none when its params do not read.
std::optional<RequestId> cancelled_id(const Json &params) {
  if (!params.is_object()) {
    return std::nullopt;
  }
  const auto id = params.find("id");
  return id == params.end() ? std::nullopt : RequestId::from_json(*id);
}

} // namespace

void handle_notification(ServerState &state, transport::Notification notification) {
  if (notification.method == "textDocument/didChange") {
    return did_change(state, std::move(notification.params));
  }
  if (notification.method == "textDocument/didOpen") {
    return did_open(state, std::move(notification.params));
  }
  if (notification.method == "textDocument/didClose") {
    return did_close(state, std::move(notification.params));
  }
  if (notification.method == "$/cancelRequest") {
    const auto id = cancelled_id(notification.params);
    if (!id) {
      return;
    }
    // Only a request in flight is answered, and only once: removing the
    // entry also drops the job's own answer when it comes.
    if (state.in_flight.erase(*id) > 0) {
      send_response(state, transport::Response::error(*id, transport::kRequestCancelled,
                                                      "request cancelled"));
    }
  }
}

} // namespace orvex::lsp::state
