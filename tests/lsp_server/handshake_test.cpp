// The initialize handshake as the client sees it: the reply, the chosen
// position encoding, the watched-files registration, and what ends the
// server before the handshake is complete.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/lsp_server/server_support.hpp"

namespace orvex::testing {
namespace {

// The version as `orvex --version` prints it: the last word of its line.
std::string program_version() {
  const std::string command = orvex_program().string() + " --version";
  FILE *pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    // The empty string reaches the caller's check that the version is not empty, which fails the
    // test there.
    return "";
  }
  std::string output;
  char chunk[256];
  // One call reads at most 255 characters, so a longer line is put together from several chunks.
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) {
    output += chunk;
  }
  ::pclose(pipe);
  // The line end has to go before the search for the last space, or a trailing space would make
  // the last word empty.
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) {
    output.pop_back();
  }
  // Without a space rfind gives npos, and npos + 1 wraps to 0, so the whole output is returned.
  return output.substr(output.rfind(' ') + 1);
}

// The id 1 is the one the expected reply below carries.
Json initialize_request(const Json &params) { return request_message(1, "initialize", params); }

// The rows pin down the choice: "utf-8" wins at whatever place in the list it stands, but only in
// this exact spelling and only inside a list. Other input, malformed capabilities included, falls
// back to "utf-16" and does not fail the request.
TEST(ServerHandshake, ReplyNamesTheServerAndTheChosenEncoding) {
  const std::string version = program_version();
  ASSERT_FALSE(version.empty());
  // The parameter is a Json value and not a list of strings, so a row can also pass the wrong
  // type, as the one with a bare string does.
  auto encodings = [](Json list) {
    return Json{{"capabilities", {{"general", {{"positionEncodings", std::move(list)}}}}}};
  };
  const struct {
    const char *name;
    Json params;
    const char *encoding;
  } cases[] = {
      {"a plain client", LspServer::default_initialize_params(), "utf-16"},
      {"params null", nullptr, "utf-16"},
      {"params an array", Json::array(), "utf-16"},
      {"capabilities null", {{"capabilities", nullptr}}, "utf-16"},
      {"utf-8 offered", encodings({"utf-8"}), "utf-8"},
      {"utf-8 offered second", encodings({"utf-16", "utf-8"}), "utf-8"},
      {"utf-8 after other encodings", encodings({"utf-32", "utf-16", "utf-8"}), "utf-8"},
      {"UTF-8 in capitals", encodings({"UTF-8"}), "utf-16"},
      {"utf-16 only", encodings({"utf-16"}), "utf-16"},
      {"utf-32 only", encodings({"utf-32"}), "utf-16"},
      {"an empty list", encodings(Json::array()), "utf-16"},
      {"a string, not a list", encodings("utf-8"), "utf-16"},
      {"general null", {{"capabilities", {{"general", nullptr}}}}, "utf-16"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A server goes through the handshake once, so each row needs a fresh one.
    LspServer server;
    const auto reply = answer_to(server, initialize_request(c.params));
    ASSERT_TRUE(reply.has_value()) << server.standard_error();
    // The whole reply is compared, so a capability added to the server or taken from it fails
    // every row until this object is changed too. In the protocol a textDocumentSync of 2 means
    // incremental changes.
    EXPECT_EQ(
        *reply,
        result_response(
            1, {{"capabilities",
                 {{"documentFormattingProvider", true},
                  {"documentRangeFormattingProvider", true},
                  {"hoverProvider", true},
                  {"positionEncoding", c.encoding},
                  {"signatureHelpProvider",
                   {{"retriggerCharacters", {")", "="}}, {"triggerCharacters", {"(", ",", "="}}}},
                  {"textDocumentSync", 2}}},
                {"serverInfo", {{"name", "orvex"}, {"version", version}}}}));
    // So far only the request has been sent; this notification completes the handshake, and the
    // ping-like check after it shows that odd params did no lasting harm.
    server.notify("initialized");
    expect_still_answers(server);
    EXPECT_EQ(server.shutdown_and_exit(), 0) << server.exit_reason();
    EXPECT_EQ(server.standard_error(), "");
  }
}

// Only the boolean true counts as the client's consent. The string "true" and the number 1 are not
// converted, and missing capabilities mean no.
TEST(ServerHandshake, WatchedFilesAreRegisteredOnlyWhenTheClientCanRegister) {
  auto capabilities = [](Json dynamic_registration) {
    return Json{{"capabilities",
                 {{"workspace",
                   {{"didChangeWatchedFiles", {{"dynamicRegistration", dynamic_registration}}}}}}}};
  };
  const struct {
    const char *name;
    Json params;
    bool registers;
  } cases[] = {
      {"dynamicRegistration true", capabilities(true), true},
      {"dynamicRegistration \"true\"", capabilities("true"), false},
      {"dynamicRegistration false", capabilities(false), false},
      {"dynamicRegistration 1", capabilities(1), false},
      {"no workspace capabilities", LspServer::default_initialize_params(), false},
      {"params null", nullptr, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    LspServer server;
    ASSERT_TRUE(server.handshake(c.params)) << server.standard_error();
    // The registration is sent at start-up, before the server reads the
    // request after `initialized`, so it comes before that answer.
    expect_still_answers(server);
    std::vector<Json> server_requests;
    for (const Received &message : server.received()) {
      // Replies carry no "method", so this keeps just the messages the server started itself and
      // leaves out its answers to the test.
      if (message.json.contains("method")) {
        server_requests.push_back(message.json);
      }
    }
    if (!c.registers) {
      // Comparing as Json prints the unexpected messages when the check fails, where a bare count
      // would not.
      EXPECT_EQ(Json(server_requests), Json::array());
    } else {
      // This has to be fatal, since front() on an empty vector is undefined.
      ASSERT_EQ(server_requests.size(), 1U);
      const Json &registration = server_requests.front();
      EXPECT_EQ(registration["id"], 1);
      // Json compares numbers by value, so 1.0 would pass the check above; this one rules out a
      // floating-point id.
      EXPECT_TRUE(registration["id"].is_number_integer());
      EXPECT_EQ(registration["method"], "client/registerCapability");
      const Json &registrations = registration["params"]["registrations"];
      ASSERT_EQ(registrations.size(), 1U) << registration.dump();
      EXPECT_EQ(registrations[0]["method"], "workspace/didChangeWatchedFiles");
      EXPECT_EQ(registrations[0]["id"], "orvex-watched-files");
      EXPECT_FALSE(registrations[0]["registerOptions"]["watchers"].empty());
      // The client's answer to the registration is taken and dropped.
      server.send(Json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", nullptr}});
      expect_still_answers(server, "after the registration reply");
    }
    EXPECT_EQ(server.shutdown_and_exit(), 0) << server.exit_reason();
  }
}

TEST(ServerHandshake, RequestsBeforeInitializeAreRefusedAndNotificationsDropped) {
  LspServer server;
  const Json hover = request_message(1, "textDocument/hover",
                                     {{"textDocument", {{"uri", "file:///tmp/a.R"}}},
                                      {"position", {{"line", 0}, {"character", 0}}}});
  const auto answer = answer_to(server, hover);
  ASSERT_TRUE(answer.has_value());
  // The rendering is the compact JSON of the message with its keys sorted.
  EXPECT_EQ(*answer, error_response(1, -32002,
                                    "expected initialize request, got "
                                    R"({"id":1,"jsonrpc":"2.0","method":"textDocument/hover",)"
                                    R"("params":{"position":{"character":0,"line":0},)"
                                    R"("textDocument":{"uri":"file:///tmp/a.R"}}})"));
  // Even shutdown is refused at this stage, and the server keeps waiting: the handshake further
  // down still succeeds. The string id comes back as a string.
  const Json shutdown = request_message("s", "shutdown", kNoParams);
  EXPECT_EQ(answer_to(server, shutdown),
            error_response("s", -32002, "expected initialize request, got " + shutdown.dump()));
  for (const char *method : {"initialized", "textDocument/didOpen", "$/cancelRequest",
                             "workspace/didChangeConfiguration", "orvex/unknown"}) {
    // The id sits inside the params, not at the top level of the message, so these remain
    // notifications and must not be taken for requests.
    server.notify(method, {{"id", 1}});
  }
  // The two refusals above have already been received, so the count starts from them and not from
  // zero.
  const std::size_t before = server.received().size();
  ASSERT_TRUE(server.handshake()) << server.standard_error();
  EXPECT_EQ(server.received().size(), before + 1); // the initialize reply alone
  EXPECT_EQ(server.shutdown_and_exit(), 0) << server.exit_reason();
  EXPECT_EQ(server.standard_error(), "");
}

// What ends the server before the handshake is complete: exit code 2 and
// one line on standard error.
TEST(ServerHandshake, BrokenHandshakesEndTheServer) {
  // Unlike the notifications in the test above, exit is not dropped before initialize: it ends the
  // server at either stage.
  const Json exit = notification_message("exit", kNoParams);
  const Json response = {{"jsonrpc", "2.0"}, {"id", 3}, {"result", nullptr}};
  // A request is refused and survived while the server waits for initialize, as the test above
  // shows. Once initialize has been answered, the same kind of message ends the server.
  const Json request = request_message(2, "textDocument/hover", Json::object());
  // Before initialize this notification is dropped; in place of initialized it is fatal.
  const Json configuration =
      notification_message("workspace/didChangeConfiguration", {{"settings", Json::object()}});
  const std::string prefix = "error: language server exited: ";
  const struct {
    const char *name;
    // False meets the server waiting for the initialize request, true meets it waiting for the
    // initialized notification. The expected error differs accordingly, except at the end of
    // input, which reads the same in both.
    bool initialize_first;
    std::optional<Json> message; // none: the input ends
    std::string error;
  } cases[] = {
      {"exit before initialize", false, exit, "expected initialize request, got " + exit.dump()},
      {"client response before initialize", false, response,
       "expected initialize request, got " + response.dump()},
      {"end of input before initialize", false, std::nullopt, "disconnected channel"},
      {"request instead of initialized", true, request,
       "expected initialized notification, got: " + request.dump()},
      {"notification instead of initialized", true, configuration,
       "expected initialized notification, got: " + configuration.dump()},
      {"exit instead of initialized", true, exit,
       "expected initialized notification, got: " + exit.dump()},
      {"end of input before initialized", true, std::nullopt, "disconnected channel"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    LspServer server;
    if (c.initialize_first) {
      // This stops short of the initialized notification, which handshake() in the other tests
      // gets past.
      ASSERT_TRUE(server.initialize()) << server.standard_error();
    }
    if (c.message) {
      server.send(*c.message);
    } else {
      server.close_input();
    }
    // Waiting for the exit comes first, so that standard error and the received messages are
    // complete when they are compared.
    EXPECT_EQ(server.wait_for_exit(), 2) << server.exit_reason();
    // The comparison is exact, so a second line or a missing line end fails too. For the end of
    // input the full text is "error: language server exited: disconnected channel" and a line
    // feed.
    EXPECT_EQ(server.standard_error(), prefix + c.error + "\n");
    EXPECT_EQ(server.framing_errors(), "");
    // Nothing is answered after the initialize reply.
    EXPECT_EQ(server.received().size(), c.initialize_first ? 1U : 0U);
  }
}

} // namespace
} // namespace orvex::testing
