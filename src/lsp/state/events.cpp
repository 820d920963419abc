#include "src/lsp/state/state.hpp"

namespace orvex::lsp::state {

namespace {

void handle_reply(ServerState &state, Reply reply) {
  if (!reply.response.id) {
    return;
  }
  const auto entry = state.in_flight.find(*reply.response.id);
  // Not in flight: cancelled, or never tracked. Another sequence number: the
  // answer to an earlier request whose id the client has used again.
  if (entry == state.in_flight.end() || entry->second.sequence != reply.sequence) {
    return;
  }
  const std::optional<TrackedDocument> document = std::move(entry->second.document);
  state.in_flight.erase(entry);
  if (document) {
    const auto open = state.documents.find(document->uri);
    if (open == state.documents.end() || open->second.version != document->version) {
      send_response(state,
                    transport::Response::error(std::move(reply.response.id),
                                               transport::kContentModified, "content modified"));
      return;
    }
  }
  send_response(state, std::move(reply.response));
}

} // namespace

void handle_server_event(ServerState &state, ServerEvent event) {
  std::visit([&](auto &&value) { handle_reply(state, std::move(value)); }, std::move(event));
}

} // namespace orvex::lsp::state
