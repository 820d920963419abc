#include <exception>

#include "orvex-base/log.hpp"
#include "src/lsp/state/state.hpp"

namespace orvex::lsp::state {

namespace {

// The target and wording editors' log readers and existing log filters
// know, for the main loop's handlers and the database owner's alike.
constexpr std::string_view kGuardTarget = "orvex::lsp::lint_thread";

} // namespace

bool run_guarded(std::string_view kind, const std::function<void()> &handler) {
  try {
    handler();
    return true;
  } catch (const std::exception &failure) {
    ORVEX_ERROR(kGuardTarget, "lint thread caught panic in {}: {}", kind, failure.what());
  } catch (...) {
    ORVEX_ERROR(kGuardTarget, "lint thread caught panic in {}: <non-string panic payload>", kind);
  }
  return false;
}

void run_request_guarded(ServerState &state, const RequestId &id,
                         const std::function<void()> &handler) {
  const std::uint64_t answers_before = state.answers_sent;
  const std::uint64_t sequence_before = state.next_sequence;
  if (run_guarded("request", handler) || state.answers_sent != answers_before) {
    return;
  }
  if (const auto entry = state.in_flight.find(id);
      entry != state.in_flight.end() && entry->second.sequence > sequence_before) {
    state.in_flight.erase(entry);
  }
  send_response(state, transport::Response::error(id, transport::kInternalError, "internal error"));
}

} // namespace orvex::lsp::state
