// How a session ends: the exit code and standard error of each way out
// after the handshake.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/lsp_server/server_support.hpp"

namespace orvex::testing {
namespace {

// Opens the standard error of both endings that give exit code 2. The tests append the reason and
// a newline and compare the whole text, so any other output fails them too.
const std::string kExited = "error: language server exited: ";

TEST(ServerShutdown, ExitCodesOfEachEnding) {
  // Two independent choices, whether `shutdown` was sent and whether `exit` or end of input
  // follows. Only end of input after `shutdown` is an error with a message; a bare `exit` gives 1
  // in silence.
  enum class Ending { ShutdownThenExit, ExitAlone, EndOfInput, ShutdownThenEndOfInput };
  const struct {
    const char *name;
    Ending ending;
    int code;
    std::string error;
  } cases[] = {
      {"shutdown then exit", Ending::ShutdownThenExit, 0, ""},
      {"exit without shutdown", Ending::ExitAlone, 1, ""},
      {"end of input without shutdown", Ending::EndOfInput, 0, ""},
      {"end of input after shutdown", Ending::ShutdownThenEndOfInput, 2,
       kExited + "channel disconnected waiting for exit notification\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server for each case, since each ending terminates the process.
    auto server = initialized_server();
    if (c.ending == Ending::ShutdownThenExit || c.ending == Ending::ShutdownThenEndOfInput) {
      const auto reply = server->call("shutdown", kNoParams);
      ASSERT_TRUE(reply.has_value());
      // `call` picks the id, so the expected response borrows it from the reply; what is really
      // compared is the null result and the absence of other fields.
      EXPECT_EQ(*reply, result_response((*reply)["id"], nullptr));
    }
    if (c.ending == Ending::ShutdownThenExit || c.ending == Ending::ExitAlone) {
      server->notify("exit", kNoParams);
    } else {
      server->close_input();
    }
    // Waiting comes first: standard error is compared once the process has ended and can write no
    // more.
    EXPECT_EQ(server->wait_for_exit(), c.code) << server->exit_reason();
    EXPECT_EQ(server->standard_error(), c.error);
    EXPECT_EQ(server->framing_errors(), "");
  }
}

TEST(ServerShutdown, RequestsSentBeforeShutdownAreAnsweredFirst) {
  auto server = initialized_server();
  const std::string uri = "file:///tmp/orvex-shutdown-test/a.R";
  std::string text;
  // 300 functions of three lines each, `f0` to `f299`, give the requests below a 900-line document
  // to work on.
  for (int i = 0; i < 300; ++i) {
    text += "f" + std::to_string(i) + " <- function(x) {\n  x+1\n}\n";
  }
  server->notify(
      "textDocument/didOpen",
      {{"textDocument", {{"uri", uri}, {"languageId", "r"}, {"version", 1}, {"text", text}}}});
  // Sent back to back, without waiting: the answers in flight when
  // `shutdown` arrives come before its own.
  const Json document = {{"uri", uri}};
  // The ids are fixed by hand, 2 to 4 here and 5 for `shutdown`, so that the answers can be
  // recognised in the received messages.
  const std::vector<Json> requests = {
      request_message(
          2, "textDocument/formatting",
          {{"textDocument", document}, {"options", {{"tabSize", 2}, {"insertSpaces", true}}}}),
      request_message(3, "textDocument/hover", at(uri, 0, 1)),
      request_message(4, "textDocument/foldingRange", {{"textDocument", document}}),
  };
  for (const Json &request : requests) {
    ASSERT_TRUE(server->send(request));
  }
  ASSERT_TRUE(server->send(request_message(5, "shutdown", kNoParams)));
  const auto shutdown = server->wait_for_response(5);
  ASSERT_TRUE(shutdown) << server->standard_error();
  EXPECT_EQ(shutdown->json, result_response(5, nullptr));
  std::vector<Json> answered;
  for (const auto &message : server->received()) {
    // A response has an id and no method. Requests from the server carry both and notifications
    // have no id, so neither counts as an answer.
    if (message.json.contains("id") && !message.json.contains("method")) {
      answered.push_back(message.json["id"]);
    }
  }
  // Must stop the test here, as `back()` on an empty vector is undefined.
  ASSERT_FALSE(answered.empty());
  EXPECT_EQ(answered.back(), Json(5));
  // Only presence is checked: the three may be answered in any order among themselves, as long as
  // 5 comes last.
  for (const Json &request : requests) {
    EXPECT_NE(std::ranges::find(answered, request["id"]), answered.end()) << request["id"];
  }
  server->notify("exit", kNoParams);
  EXPECT_EQ(server->wait_for_exit(), 0) << server->exit_reason();
}

TEST(ServerShutdown, AfterShutdownRequestsAreRefusedUntilExit) {
  auto server = initialized_server();
  // Null params here, where the other tests pass `kNoParams`; the reply has to be the same.
  const auto reply = server->call("shutdown", nullptr);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, result_response((*reply)["id"], nullptr));
  // JSON-RPC ids may be numbers or strings, and the refusal must echo either. The hover has empty
  // params, yet the expected code is that of the refusal, not of bad params.
  for (const Json &id : {Json(100), Json("after shutdown")}) {
    EXPECT_EQ(answer_to(*server, request_message(id, "textDocument/hover", Json::object())),
              error_response(id, -32600, "server is shutting down"));
  }
  EXPECT_EQ(answer_to(*server, request_message(101, "shutdown", kNoParams)),
            error_response(101, -32600, "server is shutting down"));
  // Notifications other than exit are dropped, malformed input still gets
  // its answer, and the wait goes on.
  server->notify("textDocument/didOpen", Json::object());
  // Request 100 was answered above, so this cancels nothing.
  server->notify("$/cancelRequest", {{"id", 100}});
  server->send_body("not json");
  EXPECT_EQ(answer_to(*server, request_message(102, "orvex/ping", Json::object())),
            error_response(102, -32600, "server is shutting down"));
  const auto received = server->received();
  // Keeps `size() - 2` below from wrapping round, as the size is unsigned.
  ASSERT_GE(received.size(), 2U);
  // The answer to 102 is the last message, so the one before it belongs to the malformed body. Its
  // id is null because none could be read from it.
  EXPECT_EQ(received[received.size() - 2].json, error_response(nullptr, -32700, "parse error"));
  server->notify("exit", kNoParams);
  EXPECT_EQ(server->wait_for_exit(), 0) << server->exit_reason();
  EXPECT_EQ(server->standard_error(), "");
}

// The one slow test: a client that never sends exit after shutdown.
TEST(ServerShutdown, NoExitWithinThirtySecondsEndsTheServer) {
  auto server = initialized_server();
  ASSERT_TRUE(server->call("shutdown", kNoParams).has_value());
  // The clock starts once the reply has arrived, slightly after the server may have begun its own
  // wait, so a little under thirty seconds can be measured; hence the lower bound of 29.
  const auto start = std::chrono::steady_clock::now();
  // The time-out is not a speed figure: it is the behaviour under test, so
  // the wait is bounded on both sides, generously.
  EXPECT_EQ(server->wait_for_exit(std::chrono::seconds(45)), 2) << server->exit_reason();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::seconds(29));
  // Exit code 2 is shared with end of input after `shutdown`; the message tells the two apart.
  EXPECT_EQ(server->standard_error(), kExited + "timed out waiting for exit notification\n");
}

} // namespace
} // namespace orvex::testing
