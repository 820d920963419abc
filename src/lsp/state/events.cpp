#include <type_traits>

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
  const InFlightRequest request = std::move(entry->second);
  state.in_flight.erase(entry);
  if (document) {
    const auto open = state.documents.find(document->uri);
    if (open == state.documents.end() || open->second.revision != document->revision) {
      log_answer(*reply.response.id, request, "content modified");
      send_response(state,
                    transport::Response::error(std::move(reply.response.id),
                                               transport::kContentModified, "content modified"));
      return;
    }
  }
  log_answer(*reply.response.id, request,
             std::holds_alternative<transport::ResponseError>(reply.response.outcome) ? "failed"
                                                                                      : "answered");
  send_response(state, std::move(reply.response));
}

// Lints again, with a configuration resolved anew, every open document
// of the stale entry's directory. An entry the cache no longer holds (one
// made since, or one never cached) needs nothing: it is not reused.
void handle_config_stale(ServerState &state, const ConfigStale &stale) {
  if (!stale.entry) {
    return;
  }
  const auto cached = state.config_cache.find(stale.entry->directory);
  if (cached == state.config_cache.end() || cached->second != stale.entry) {
    return;
  }
  state.config_cache.erase(cached);
  std::vector<std::string> uris;
  for (const auto &[uri, document] : state.documents) {
    const std::optional<Path> directory = document_directory(uri);
    if (directory && *directory == stale.entry->directory) {
      uris.push_back(uri);
    }
  }
  for (std::string &uri : uris) {
    schedule_lint(state, std::move(uri), {});
  }
}

} // namespace

void handle_server_event(ServerState &state, ServerEvent event) {
  std::visit(
      [&](auto &&value) {
        using Event = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Event, Reply>) {
          handle_reply(state, std::move(value));
        } else if constexpr (std::is_same_v<Event, LintResult>) {
          accept_lint_result(state, std::move(value));
        } else if constexpr (std::is_same_v<Event, ConfigStale>) {
          handle_config_stale(state, value);
        } else if constexpr (std::is_same_v<Event, UserWarning>) {
          (void)state.client.send(transport::Notification{
              "window/showMessage", Json{{"type", 2}, {"message", std::move(value.text)}}, true});
        } else if constexpr (std::is_same_v<Event, LintFailed>) {
          // The database owner has logged the failure; the document keeps its
          // last result, and the pulls waiting for this text get an error.
          fail_pending_pulls(state, value);
        } else if constexpr (std::is_same_v<Event, DiagnosticRefresh>) {
          refresh_diagnostics(state);
        } else if constexpr (std::is_same_v<Event, Progress>) {
          relay_progress(state, std::move(value));
        } else if constexpr (std::is_same_v<Event, DiskChanged>) {
          apply_file_events(state, value.changes);
        } else {
          static_assert(std::is_same_v<Event, InlayHintRefresh>);
          request_inlay_hint_refresh(state);
        }
      },
      std::move(event));
}

} // namespace orvex::lsp::state
