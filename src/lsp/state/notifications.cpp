// Notifications are never answered; the rows of `notification_methods.def`
// name the handler of each method the server acts on, and every other
// method is dropped. "$/cancelRequest" answers the request it names, the
// document notifications keep the open documents, a settings change
// replaces the editor settings, and the workspace notifications follow the
// files and folders on disk.
#include "src/lsp/protocol/sync.hpp"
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

// Only a request in flight is answered, and only once: removing the entry
// also drops the job's own answer when it comes. Its job stops.
void cancel_request(ServerState &state, Json params) {
  const auto id = cancelled_id(params);
  if (!id) {
    return;
  }
  const auto entry = state.in_flight.find(*id);
  if (entry == state.in_flight.end()) {
    return;
  }
  entry->second.cancel->cancel();
  log_answer(*id, entry->second, "cancelled");
  state.in_flight.erase(entry);
  send_response(state,
                transport::Response::error(*id, transport::kRequestCancelled, "request cancelled"));
}

} // namespace

void did_change_configuration(ServerState &state, Json params) {
  const auto read = protocol::decode<protocol::DidChangeConfigurationParams>(std::move(params));
  if (!read) {
    return;
  }
  EditorSettings decoded = editor_settings_from_value(read->settings);
  if (decoded == state.settings) {
    return;
  }
  // The widths stand in for documents without a configuration file, so the
  // cached configurations may hold the old ones. Documents pick the new
  // settings up at their next lookup; nothing is linted or sent now.
  state.settings = decoded;
  clear_config_cache(state);
}

void handle_notification(ServerState &state, transport::Notification notification) {
  const auto method = protocol::find_notification_method(notification.method);
  if (!method) {
    return;
  }
  switch (*method) {
#define ORVEX_LSP_NOTIFICATION(name, method_text, handler)                                         \
  case protocol::NotificationMethod::name:                                                         \
    return handler(state, std::move(notification.params));
#include "src/lsp/protocol/notification_methods.def"
#undef ORVEX_LSP_NOTIFICATION
  }
}

} // namespace orvex::lsp::state
