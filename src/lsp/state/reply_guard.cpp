/*
 * Every answer takes one path that clears the armed flag and posts a Reply event to the main loop.
 * While the flag is set an answer is still owed; later sends do nothing, and a move passes the
 * debt to the new guard.
 */
#include <utility>

#include "src/lsp/state/state.hpp"

namespace orvex::lsp::state {

ReplyGuard::ReplyGuard(ReplyGuard &&other) noexcept
    : events_(std::move(other.events_)), id_(std::move(other.id_)), sequence_(other.sequence_),
      armed_(std::exchange(other.armed_, false)) {}

ReplyGuard &ReplyGuard::operator=(ReplyGuard &&other) noexcept {
  if (this != &other) {
    // The request held so far must be answered before its id and channel are overwritten below.
    if (armed_) {
      post(transport::Response::error(id_, transport::kInternalError, "internal error"));
    }
    events_ = std::move(other.events_);
    id_ = std::move(other.id_);
    sequence_ = other.sequence_;
    armed_ = std::exchange(other.armed_, false);
  }
  return *this;
}

ReplyGuard::~ReplyGuard() {
  if (armed_) {
    try {
      post(transport::Response::error(id_, transport::kInternalError, "internal error"));
    } catch (...) {
      // Out of memory while answering: the request stays unanswered rather
      // than the process ending here.
    }
  }
}

void ReplyGuard::send_result(Json result) {
  if (armed_) {
    post(transport::Response::result(id_, std::move(result)));
  }
}

void ReplyGuard::send_written(protocol::WrittenJson result) {
  if (armed_) {
    // The null only fills the result until the written text replaces it as the outcome.
    transport::Response response = transport::Response::result(id_, Json());
    response.outcome = std::move(result);
    post(std::move(response));
  }
}

void ReplyGuard::send_error(std::int64_t code, std::string message) {
  if (armed_) {
    post(transport::Response::error(id_, code, std::move(message)));
  }
}

void ReplyGuard::post(transport::Response response) {
  // Cleared before the send, so that if sending throws, the destructor does not post a second
  // answer.
  armed_ = false;
  // The main loop gone means nobody is left to answer.
  (void)events_.send(Reply{std::move(response), sequence_});
}

} // namespace orvex::lsp::state
