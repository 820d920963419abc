// Notifications are never answered. "$/cancelRequest" answers the request it
// names, the document notifications keep the open documents, a settings
// change replaces the editor settings; the other workspace notifications
// come with the features that use them and are dropped until then, like
// every method the table does not name.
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
  if (notification.method == "textDocument/didChange") {
    return did_change(state, std::move(notification.params));
  }
  if (notification.method == "textDocument/didOpen") {
    return did_open(state, std::move(notification.params));
  }
  if (notification.method == "textDocument/didClose") {
    return did_close(state, std::move(notification.params));
  }
  if (notification.method == "workspace/didChangeConfiguration") {
    return did_change_configuration(state, std::move(notification.params));
  }
  if (notification.method == "workspace/didChangeWatchedFiles") {
    return did_change_watched_files(state, std::move(notification.params));
  }
  if (notification.method == "workspace/didRenameFiles") {
    return did_rename_files(state, std::move(notification.params));
  }
  if (notification.method == "workspace/didChangeWorkspaceFolders") {
    return did_change_workspace_folders(state, std::move(notification.params));
  }
  if (notification.method == "$/cancelRequest") {
    const auto id = cancelled_id(notification.params);
    if (!id) {
      return;
    }
    // Only a request in flight is answered, and only once: removing the
    // entry also drops the job's own answer when it comes. Its job stops.
    const auto entry = state.in_flight.find(*id);
    if (entry != state.in_flight.end()) {
      entry->second.cancel->cancel();
      log_answer(*id, entry->second, "cancelled");
      state.in_flight.erase(entry);
      send_response(state, transport::Response::error(*id, transport::kRequestCancelled,
                                                      "request cancelled"));
    }
  }
}

} // namespace orvex::lsp::state
