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
  state.in_flight.erase(entry);
  if (document) {
    const auto open = state.documents.find(document->uri);
    if (open == state.documents.end() || open->second.revision != document->revision) {
      send_response(state,
                    transport::Response::error(std::move(reply.response.id),
                                               transport::kContentModified, "content modified"));
      return;
    }
  }
  send_response(state, std::move(reply.response));
}

// Kept only for the text the document holds now: a result for an earlier
// revision, or for a document closed since, is dropped.
void handle_lint_result(ServerState &state, LintResult result) {
  const auto open = state.documents.find(std::string_view(result.uri));
  if (open == state.documents.end() || open->second.revision != result.revision) {
    return;
  }
  std::string uri = result.uri;
  state.lint_results.insert_or_assign(std::move(uri), std::move(result));
}

} // namespace

void handle_server_event(ServerState &state, ServerEvent event) {
  std::visit(
      [&](auto &&value) {
        using Event = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Event, Reply>) {
          handle_reply(state, std::move(value));
        } else if constexpr (std::is_same_v<Event, LintResult>) {
          handle_lint_result(state, std::move(value));
        } else {
          // The lint thread has logged the failure; the document keeps its
          // last result. Publishing lands next: until then nothing on the
          // client goes stale with a refresh.
          static_assert(std::is_same_v<Event, LintFailed> ||
                        std::is_same_v<Event, DiagnosticRefresh>);
        }
      },
      std::move(event));
}

} // namespace orvex::lsp::state
