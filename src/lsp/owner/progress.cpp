/*
 * Posts the begin, report and end events of one job's progress to a channel: `begin_progress`
 * sends the begin itself, then hands sender and token to a handle whose `ended_` flag gates the
 * rest.
 */
#include "src/lsp/owner/progress.hpp"

#include <utility>

namespace orvex::lsp::owner {

ProgressHandle::ProgressHandle(ProgressHandle &&other) noexcept
    : sender_(std::move(other.sender_)), token_(std::move(other.token_)), ended_(other.ended_) {
  // The moved-from handle is still destroyed; without this its destructor would post a second end,
  // from a sender and token already moved away.
  other.ended_ = true;
}

ProgressHandle::~ProgressHandle() { end(std::nullopt); }

void ProgressHandle::report(std::optional<std::string> message,
                            std::optional<std::uint32_t> percentage) {
  if (ended_) {
    return;
  }
  (void)sender_.send(state::Progress{
      token_, protocol::WorkDoneProgressReport{false, std::move(message), percentage}});
}

void ProgressHandle::end(std::optional<std::string> message) {
  if (ended_) {
    return;
  }
  // Set before the send, so the destructor's own call after an explicit end returns early.
  ended_ = true;
  (void)sender_.send(state::Progress{token_, protocol::WorkDoneProgressEnd{std::move(message)}});
}

ProgressHandle begin_progress(runtime::Sender<state::ServerEvent> sender,
                              protocol::ProgressTokens &tokens, std::string title,
                              std::optional<std::string> message) {
  // Copied into the begin event, then moved into the handle, so later events carry the same token.
  std::string token = tokens.next();
  (void)sender.send(
      state::Progress{token, protocol::progress_begin(std::move(title), std::move(message))});
  return ProgressHandle(std::move(sender), std::move(token));
}

void end_progress(ProgressHandle &handle, std::optional<std::string> message) {
  handle.end(std::move(message));
}

} // namespace orvex::lsp::owner
