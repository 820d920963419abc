// Cancellation through the real process: a request the client cancels
// right after sending it gets the one answer "request cancelled" (unless
// the server was done with it first), the others their real answers, each
// exactly once, and the server goes on.
#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "tests/lsp_server/server_support.hpp"

namespace orvex::testing {
namespace {

constexpr milliseconds kBurstTimeout{60'000};

// An R file of `functions` definitions, with a name to complete at its
// end: completion there weighs every definition of the file, and few match
// (a small answer, so that the client's reading never holds the server
// back between a request and its cancellation).
std::string sizeable_document(int functions) {
  std::string text;
  for (int n = 0; n < functions; ++n) {
    const std::string suffix = std::to_string(n);
    text += "measure_" + suffix + " <- function(values, scale = " + suffix + ") {\n";
    text += "  centred_" + suffix + " <- values - mean(values)\n";
    text += "  centred_" + suffix + " * scale\n";
    text += "}\n";
  }
  text += "result <- measure_199";
  return text;
}

TEST(ServerCancellation, EverySecondRequestOfABurstCancelledRightAfterIt) {
  auto server = initialized_server();
  const std::string uri = "file:///tmp/cancel-burst.R";
  constexpr int kFunctions = 2000;
  open(*server, uri, sizeable_document(kFunctions));
  const Json params = at(uri, kFunctions * 4, 21);
  // The answer each request that is not cancelled gets.
  const Json completion = result_of(*server, "textDocument/completion", params);
  ASSERT_TRUE(completion.is_object()) << completion.dump();
  ASSERT_FALSE(completion["items"].empty()) << completion.dump();

  constexpr int kRequests = 2000;
  for (int n = 0; n < kRequests; ++n) {
    const Json id = "burst-" + std::to_string(n);
    std::string sent = frame(request_message(id, "textDocument/completion", params).dump());
    if (n % 2 == 1) {
      sent += frame(notification_message("$/cancelRequest", {{"id", id}}).dump());
    }
    // A request and its cancellation in one write of less than a pipe
    // buffer: they reach the server together, as an editor's do, and the
    // server never sees a cancellation come later than the answer.
    ASSERT_LT(sent.size(), 4096U);
    ASSERT_TRUE(server->send_raw(sent, kBurstTimeout)) << "the server stopped reading";
  }
  const auto all_answered = [&](const std::vector<Received> &received) {
    int answers = 0;
    for (const Received &message : received) {
      const Json &id = message.json.value("id", Json());
      answers += id.is_string() && id.get<std::string>().starts_with("burst-") ? 1 : 0;
    }
    return answers >= kRequests;
  };
  ASSERT_TRUE(server->wait_until(all_answered, kBurstTimeout)) << server->standard_error();
  expect_still_answers(*server);

  std::unordered_map<std::string, std::vector<Json>> answers;
  for (const Received &message : server->received()) {
    const Json &id = message.json.value("id", Json());
    if (id.is_string() && id.get<std::string>().starts_with("burst-")) {
      answers[id.get<std::string>()].push_back(message.json);
    }
  }
  // A job may finish before the main loop has read its cancellation (a
  // thread of the server held off the processor for a moment on a busy
  // machine): its real answer then stands, and the cancellation finds
  // nothing to cancel. Either way there is exactly one answer; a server that
  // did not stop cancelled work would answer none of them "cancelled".
  int wrong = 0;
  int cancelled = 0;
  for (int n = 0; n < kRequests; ++n) {
    const std::string id = "burst-" + std::to_string(n);
    const Json real = result_response(id, completion);
    const Json refused = error_response(id, -32800, "request cancelled");
    const std::vector<Json> &got = answers[id];
    const bool cancelled_here = n % 2 == 1 && got.size() == 1 && got.front() == refused;
    cancelled += cancelled_here ? 1 : 0;
    if ((got.size() != 1 || (!cancelled_here && got.front() != real)) && ++wrong <= 3) {
      ADD_FAILURE() << id << ": " << got.size() << " answers, first "
                    << (got.empty() ? "none" : got.front().dump().substr(0, 300));
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GE(cancelled, kRequests / 2 * 9 / 10) << "of " << kRequests / 2 << " cancelled";
  EXPECT_EQ(answers.size(), static_cast<std::size_t>(kRequests));
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
  EXPECT_EQ(server->standard_error(), "");
  EXPECT_EQ(server->framing_errors(), "");
}

} // namespace
} // namespace orvex::testing
