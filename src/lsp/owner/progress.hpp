// Work-done progress of the background jobs. A job begins one progress,
// may report steps and ends it exactly once; the events go to the main
// loop, which relays them to a client that takes them. Tokens are
// "orvex/progress/N", numbered from 0 by the database owner's counter.
#pragma once

#include <optional>
#include <string>

#include "src/lsp/runtime/channel.hpp"
#include "src/lsp/state/state.hpp"

namespace orvex::lsp::owner {

/// One progress, begun when made and ended once: by `end_progress`, or,
/// when the job stops before (a failure unwinding it), by the destructor
/// with no message.
class ProgressHandle {
public:
  ProgressHandle(runtime::Sender<state::ServerEvent> sender, std::string token)
      : sender_(std::move(sender)), token_(std::move(token)) {}
  ProgressHandle(ProgressHandle &&other) noexcept;
  ProgressHandle &operator=(ProgressHandle &&) = delete;
  ProgressHandle(const ProgressHandle &) = delete;
  ProgressHandle &operator=(const ProgressHandle &) = delete;
  ~ProgressHandle();

  /// Posts a report: `message` and `percentage`, not cancellable. Nothing
  /// once ended.
  void report(std::optional<std::string> message, std::optional<std::uint32_t> percentage);
  /// Posts the end with `message` the first time; later calls do nothing.
  void end(std::optional<std::string> message);

private:
  runtime::Sender<state::ServerEvent> sender_;
  std::string token_;
  bool ended_ = false;
};

/// Takes the next token and posts the begin: `title`, `message`, not
/// cancellable, no percentage. A closed channel drops the events silently.
ProgressHandle begin_progress(runtime::Sender<state::ServerEvent> sender,
                              protocol::ProgressTokens &tokens, std::string title,
                              std::optional<std::string> message);

/// `handle.end(message)`.
void end_progress(ProgressHandle &handle, std::optional<std::string> message);

} // namespace orvex::lsp::owner
