// Malformed input on the server's standard input: each is answered as a bad
// message and the server goes on reading, before the handshake and after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/lsp_server/server_support.hpp"

namespace orvex::testing {
namespace {

std::string nested_arrays(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

// A request to an unknown method whose params nest so that the whole
// message is `depth` levels deep (the message object is the first).
std::string deep_request(int depth) {
  return R"({"jsonrpc":"2.0","id":"deep","method":"orvex/deep","params":)" +
         nested_arrays(depth - 1) + "}";
}

struct Malformed {
  const char *name;
  std::string bytes;
  // The one answer, or none when the input is dropped without one.
  std::optional<Json> answer;
  // A second answer: the rest of a body longer than its length is input of
  // its own.
  std::optional<Json> rest_answer = std::nullopt;
};

std::vector<Malformed> malformed_inputs() {
  const Json null_id = nullptr;
  const Json parse_error = error_response(null_id, -32700, "parse error");
  const Json invalid = error_response(null_id, -32600, "invalid request");
  return {
      {"body not JSON", frame("{\"jsonrpc\":\"2.0\",\"id\":1,"), parse_error},
      {"body of bare words", frame("hello"), parse_error},
      {"empty body", frame(""), parse_error},
      // The id of a message too deep to read is read all the same.
      {"nested one level too deep", frame(deep_request(513)),
       error_response("deep", -32700, "parse error")},
      {"nested arrays too deep", frame(nested_arrays(513)), parse_error},
      {"nested as deep as allowed", frame(deep_request(512)),
       error_response("deep", -32601, "unhandled method: orvex/deep")},
      {"array", frame("[1,2]"), invalid},
      {"number", frame("42"), invalid},
      {"string", frame("\"request\""), invalid},
      {"null", frame("null"), invalid},
      {"empty object", frame("{}"), invalid},
      {"jsonrpc 1.0", frame(R"({"jsonrpc":"1.0","id":5,"method":"orvex/x"})"),
       error_response(5, -32600, "invalid request")},
      {"jsonrpc missing", frame(R"({"id":"five","method":"orvex/x"})"),
       error_response("five", -32600, "invalid request")},
      {"jsonrpc a number", frame(R"({"jsonrpc":2.0,"id":5,"method":"orvex/x"})"),
       error_response(5, -32600, "invalid request")},
      {"method a number", frame(R"({"jsonrpc":"2.0","id":6,"method":3})"),
       error_response(6, -32600, "invalid request")},
      {"method null", frame(R"({"jsonrpc":"2.0","id":6,"method":null})"),
       error_response(6, -32600, "invalid request")},
      {"id a fraction", frame(R"({"jsonrpc":"2.0","id":1.5,"method":"orvex/x"})"), invalid},
      {"header without Content-Length",
       "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n{}\r\n", invalid},
      {"Content-Length not digits", "Content-Length: abc\r\n\r\n", invalid},
      {"Content-Length negative", "Content-Length: -2\r\n\r\n{}\r\n", invalid},
      {"Content-Length with a suffix", "Content-Length: 2x\r\n\r\n{}\r\n", invalid},
      {"Content-Length given twice with two values",
       "Content-Length: 2\r\nContent-Length: 3\r\n\r\n", invalid},
      {"garbage lines", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", invalid},
      {"header block over 8 KiB",
       "Content-Length: 2\r\nX-Padding: " + std::string(9000, 'a') + "\r\n\r\n{}\r\n", invalid},
      {"header line without an end over 8 KiB", std::string(20000, 'x') + "\r\n", invalid},
      // A compact body ends without a line feed: the next header follows it
      // directly, and is found there.
      {"no Content-Length, a compact body", "Content-Type: x\r\n\r\n{}", invalid},
      {"Content-Length negative, a compact body", "Content-Length: -5\r\n\r\n{}", invalid},
      {"Content-Length not digits, a compact body", "Content-Length: Nabc\r\n\r\n{}", invalid},
      {"a NUL in a header name", std::string("Cont\0ent-Length: 2\r\n\r\n{}", 24), invalid},
      // The message whose header block is too long gets one answer: its
      // body is dropped with it.
      {"header block over 8 KiB, then its length",
       "X-Padding: " + std::string(9000, 'a') + "\r\nContent-Length: 48\r\n\r\n" +
           R"({"jsonrpc":"2.0","id":"long","method":"orvex/x"})",
       invalid},
      // A length past the end of the body would take the next message in.
      {"Content-Length too large", "Content-Length: 90\r\n\r\n{}", invalid},
      // The rest of a body longer than its length is not a header: the next
      // header is looked for past it.
      {"Content-Length too small", "Content-Length: 1\r\n\r\n{}", parse_error, invalid},
  };
}

void expect_answered_then_goes_on(LspServer &server, const Malformed &input, bool initialized) {
  SCOPED_TRACE(input.name);
  const std::size_t before = server.received().size();
  ASSERT_TRUE(server.send_raw(input.bytes));
  // The request after the bad input: the answer it gets shows that the
  // server still reads, and that it came after the bad input's answer.
  const Json ping =
      request_message(std::string("after ") + input.name, "orvex/ping", Json::object());
  ASSERT_TRUE(server.send(ping));
  ASSERT_TRUE(server.wait_for_response(ping["id"])) << server.standard_error();
  const auto received = server.received();
  std::vector<Json> answers;
  for (std::size_t i = before; i < received.size(); ++i) {
    answers.push_back(received[i].json);
  }
  const Json ping_answer =
      initialized
          ? error_response(ping["id"], -32601, "unhandled method: orvex/ping")
          : error_response(ping["id"], -32002, "expected initialize request, got " + ping.dump());
  std::vector<Json> expected;
  if (input.answer && !initialized && (*input.answer)["error"]["code"] == -32601) {
    // A well-formed request: before the handshake it gets the error that
    // asks for `initialize`, with the request rendered.
    const Json request = Json::parse(input.bytes.substr(input.bytes.find("\r\n\r\n") + 4));
    expected.push_back(error_response(request["id"], -32002,
                                      "expected initialize request, got " + request.dump()));
  } else if (input.answer) {
    expected.push_back(*input.answer);
  }
  if (input.rest_answer) {
    expected.push_back(*input.rest_answer);
  }
  expected.push_back(ping_answer);
  EXPECT_EQ(Json(answers), Json(expected));
}

TEST(ServerFraming, MalformedInputIsAnsweredAndTheServerGoesOn) {
  auto server = initialized_server();
  for (const Malformed &input : malformed_inputs()) {
    expect_answered_then_goes_on(*server, input, true);
  }
  // After the handshake a response from the client answers a request of the
  // server's own; it gets no answer of its own.
  expect_answered_then_goes_on(
      *server,
      {"client response", frame(R"({"jsonrpc":"2.0","id":9,"result":null})"), std::nullopt}, true);
  expect_answered_then_goes_on(
      *server,
      {"client error response",
       frame(R"({"jsonrpc":"2.0","id":9,"error":{"code":-1,"message":"no"}})"), std::nullopt},
      true);
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
  EXPECT_EQ(server->standard_error(), "");
  EXPECT_EQ(server->framing_errors(), "");
}

TEST(ServerFraming, MalformedInputBeforeInitializeKeepsTheHandshakeWaiting) {
  LspServer server;
  for (const Malformed &input : malformed_inputs()) {
    expect_answered_then_goes_on(server, input, false);
  }
  ASSERT_TRUE(server.handshake()) << server.standard_error();
  expect_still_answers(server);
  EXPECT_EQ(server.shutdown_and_exit(), 0) << server.exit_reason();
  EXPECT_EQ(server.standard_error(), "");
}

TEST(ServerFraming, HeaderNamesAnyCaseAndOtherHeadersAreAccepted) {
  auto server = initialized_server();
  const struct {
    const char *header;
  } cases[] = {
      {"content-length: %\r\n\r\n"},
      {"CONTENT-LENGTH: %\r\n\r\n"},
      {"Content-Length:%\r\n\r\n"},
      {"Content-Length: %\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n"},
      {"Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length: %\r\n\r\n"},
      {"Content-Length: %\r\ncontent-type: application/json\r\n\r\n"},
      {"Content-Length: %\r\nContent-Length: %\r\n\r\n"},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.header);
    const Json id = ++n;
    const std::string body = request_message(id, "orvex/ping", Json::object()).dump();
    std::string header = c.header;
    for (std::size_t at = header.find('%'); at != std::string::npos; at = header.find('%')) {
      header.replace(at, 1, std::to_string(body.size()));
    }
    ASSERT_TRUE(server->send_raw(header + body));
    const auto answer = server->wait_for_response(id);
    ASSERT_TRUE(answer) << server->standard_error();
    EXPECT_EQ(answer->json, error_response(id, -32601, "unhandled method: orvex/ping"));
  }
  EXPECT_EQ(server->received().size(), std::size(cases) + 1); // and the initialize reply
}

// The body of an oversized message is read and thrown away, so a message
// right after it is read from its own header.
TEST(ServerFraming, BodyOverTheLimitIsSkipped) {
  auto server = initialized_server();
  constexpr std::size_t kLimit = 64 * 1024 * 1024;
  // Reading and parsing 64 MiB takes seconds in a sanitized build on a loaded
  // machine; the point here is what is answered, not how fast.
  constexpr milliseconds kHugeMessage{180'000};
  // At the limit the message is read as usual (padding is JSON white space).
  const std::string at_limit = request_message("at limit", "orvex/ping", Json::object()).dump();
  ASSERT_TRUE(server->send_raw("Content-Length: " + std::to_string(kLimit) + "\r\n\r\n" + at_limit +
                                   std::string(kLimit - at_limit.size(), ' '),
                               kHugeMessage));
  const auto first = server->wait_for_response("at limit", kHugeMessage);
  ASSERT_TRUE(first) << server->standard_error();
  EXPECT_EQ(first->json, error_response("at limit", -32601, "unhandled method: orvex/ping"));

  const std::size_t before = server->received().size();
  const std::string over = request_message("over limit", "orvex/ping", Json::object()).dump();
  ASSERT_TRUE(server->send_raw("Content-Length: " + std::to_string(kLimit + 1) + "\r\n\r\n" + over +
                                   std::string(kLimit + 1 - over.size(), ' '),
                               kHugeMessage));
  expect_still_answers(*server, "still-there", kHugeMessage);
  const auto received = server->received();
  ASSERT_EQ(received.size(), before + 2);
  EXPECT_EQ(received[before].json, error_response(nullptr, -32600, "invalid request"));
  EXPECT_FALSE(server->wait_for_response("over limit", milliseconds(0)));
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

TEST(ServerFraming, EachSkippedInputLogsOneWarning) {
  const struct {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"header block over 8 KiB",
       "Content-Length: 2\r\nX-Padding: " + std::string(9000, 'a') + "\r\n\r\n{}\r\n"},
      {"no Content-Length", "Content-Type: text/plain\r\n\r\n"},
      {"body over the limit",
       "Content-Length: 67108865\r\n\r\n" + std::string(64 * 1024 * 1024 + 1, ' ')},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ServerOptions options;
    options.environment = quiet_environment({"ORVEX_LOG=orvex::lsp=warn", "ORVEX_LOG_STYLE=never"});
    auto server = initialized_server(std::move(options));
    ASSERT_TRUE(server->send_raw(c.bytes));
    expect_still_answers(*server);
    EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
    const std::string errors = server->standard_error();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
}

// The end of input in the middle of a message is the end of input: after
// the handshake the server ends as a client that went away (exit 0), before
// it as a channel that closed too early.
TEST(ServerFraming, EndOfInputInsideAMessageEndsTheServer) {
  const std::string body = request_message(1, "orvex/ping", Json::object()).dump();
  const struct {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"inside the header name", "Content-Len"},
      {"inside the header", "Content-Length: 40\r\n"},
      {"before the body", "Content-Length: 40\r\n\r\n"},
      {"inside the body", "Content-Length: 400\r\n\r\n" + body},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto server = initialized_server();
      ASSERT_TRUE(server->send_raw(c.bytes));
      server->close_input();
      EXPECT_EQ(server->wait_for_exit(), 0) << server->exit_reason();
      EXPECT_EQ(server->standard_error(), "");
    }
    {
      LspServer server;
      ASSERT_TRUE(server.send_raw(c.bytes));
      server.close_input();
      EXPECT_EQ(server.wait_for_exit(), 2) << server.exit_reason();
      EXPECT_EQ(server.standard_error(), "error: language server exited: disconnected channel\n");
    }
  }
}

} // namespace
} // namespace orvex::testing
