// The end of a session that does not wait for its answers: `exit` right
// after `shutdown`, `exit` alone, or the end of the input, with slow
// requests still being worked on. Every request gets its answer (the
// shutdown's last), over a pipe written in one go and with a whole session
// file as standard input; and the log that `ORVEX_LOG` turns on.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/lsp_server/server_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::testing {
namespace {

// Generous: the slow requests run on a loaded machine, and a server that
// drops them exits early rather than late.
constexpr milliseconds kSessionTimeout{120'000};
constexpr int kLastRequestId = 9;
constexpr int kShutdownId = 99;

// A package whose workspace requests take a while: many files of functions
// that call a shared helper and each other.
struct SlowPackage {
  TempDir root;
  std::string opened_uri;
  std::string opened_text;

  SlowPackage() {
    root.write("DESCRIPTION", "Package: slowpkg\nVersion: 0.1\n");
    root.write("R/shared.R", "shared <- function(v) v * 2\n");
    for (int file = 0; file < 30; ++file) {
      std::string text;
      for (int function = 0; function < 60; ++function) {
        const std::string name = "f" + std::to_string(file) + "_";
        text += name + std::to_string(function) + " <- function(x, y = 2) {\n  z <- shared(x)+y\n" +
                "  if (z > 1) {\n    z\n  } else {\n    " + name +
                std::to_string((function + 1) % 60) + "(z)\n  }\n}\n";
      }
      const std::string relative = "R/f" + std::to_string(file) + ".R";
      root.write(relative, text);
      if (file == 0) {
        opened_uri = "file://" + root / relative;
        opened_text = text;
      }
    }
  }

  // The messages of a session up to its last request, ids 1 to
  // `kLastRequestId`.
  [[nodiscard]] std::vector<Json> session() const {
    Json initialize = LspServer::default_initialize_params();
    initialize["rootUri"] = "file://" + root.path();
    const Json document = {{"uri", opened_uri}};
    Json references = at(opened_uri, 1, 8);
    references["context"] = {{"includeDeclaration", true}};
    return {
        request_message(1, "initialize", initialize),
        notification_message("initialized", Json::object()),
        notification_message(
            "textDocument/didOpen",
            {{"textDocument",
              {{"uri", opened_uri}, {"languageId", "r"}, {"version", 1}, {"text", opened_text}}}}),
        request_message(2, "workspace/symbol", {{"query", ""}}),
        request_message(
            3, "textDocument/formatting",
            {{"textDocument", document}, {"options", {{"tabSize", 2}, {"insertSpaces", true}}}}),
        request_message(4, "textDocument/references", references),
        request_message(5, "textDocument/documentSymbol", {{"textDocument", document}}),
        request_message(6, "textDocument/foldingRange", {{"textDocument", document}}),
        request_message(7, "textDocument/definition", at(opened_uri, 5, 6)),
        request_message(8, "workspace/symbol", {{"query", "f2"}}),
        // Parked until the document's lint, which is still to come.
        request_message(kLastRequestId, "textDocument/diagnostic", {{"textDocument", document}}),
    };
  }
};

std::string framed(const std::vector<Json> &messages) {
  std::string bytes;
  for (const Json &message : messages) {
    bytes += frame(message.dump());
  }
  return bytes;
}

// Each request of the session answered once (a result, or "content
// modified" while the workspace loads under it), the handshake's first and
// the shutdown's, when sent, last.
void expect_every_answer(const LspServer &server, bool shutdown) {
  std::vector<Json> ids;
  for (const Received &message : server.received()) {
    if (message.json.contains("id") && !message.json.contains("method")) {
      ids.push_back(message.json["id"]);
      EXPECT_TRUE(message.json.contains("result") || is_content_modified(message.json))
          << message.body.substr(0, 300);
      if (message.json["id"] == kShutdownId) {
        EXPECT_EQ(message.json, result_response(kShutdownId, nullptr));
      }
    }
  }
  ASSERT_FALSE(ids.empty()) << server.standard_error();
  EXPECT_EQ(ids.front(), Json(1));
  const int last = shutdown ? kShutdownId : kLastRequestId;
  if (shutdown) {
    EXPECT_EQ(ids.back(), Json(kShutdownId));
  }
  const auto counts = server.responses_per_id();
  for (int id = 1; id <= last; id = id == kLastRequestId ? kShutdownId : id + 1) {
    const auto found = counts.find(Json(id).dump());
    EXPECT_TRUE(found != counts.end() && found->second == 1) << "request " << id;
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(shutdown ? kLastRequestId + 1 : kLastRequestId));
}

TEST(SessionEnd, EveryRequestIsAnsweredBeforeTheServerStops) {
  const SlowPackage package;
  const std::string exited = "error: language server exited: ";
  const struct {
    const char *name;
    bool shutdown;
    bool exit;
    int code;
    std::string error;
  } endings[] = {
      {"exit right after shutdown", true, true, 0, ""},
      {"exit without shutdown", false, true, 1, ""},
      {"end of input without shutdown", false, false, 0, ""},
      {"end of input after shutdown", true, false, 2,
       exited + "channel disconnected waiting for exit notification\n"},
  };
  enum class Input { PipeWrittenAtOnce, SessionFile };
  const TempDir sessions;
  for (const Input input : {Input::PipeWrittenAtOnce, Input::SessionFile}) {
    for (const auto &ending : endings) {
      SCOPED_TRACE(std::string(ending.name) +
                   (input == Input::SessionFile ? ", session file" : ", pipe"));
      std::vector<Json> messages = package.session();
      if (ending.shutdown) {
        messages.push_back(request_message(kShutdownId, "shutdown", kNoParams));
      }
      if (ending.exit) {
        messages.push_back(notification_message("exit", kNoParams));
      }
      const std::string bytes = framed(messages);
      std::unique_ptr<LspServer> server;
      if (input == Input::PipeWrittenAtOnce) {
        server = std::make_unique<LspServer>();
        ASSERT_TRUE(server->send_raw(bytes, kSessionTimeout));
        if (!ending.exit) {
          server->close_input();
        }
      } else {
        // `orvex lsp < session`: the whole input is there from the start.
        const std::string session = sessions.write("session", bytes);
        ServerOptions options;
        options.program = "/bin/sh";
        options.arguments = {"-c", "exec \"$0\" lsp < \"$1\"", orvex_program().string(), session};
        server = std::make_unique<LspServer>(std::move(options));
      }
      EXPECT_EQ(server->wait_for_exit(kSessionTimeout), ending.code) << server->exit_reason();
      EXPECT_EQ(server->standard_error(), ending.error);
      EXPECT_EQ(server->framing_errors(), "");
      expect_every_answer(*server, ending.shutdown);
    }
  }
}

TEST(SessionEnd, OrvexLogWritesTheServersLogToStandardError) {
  const std::string uri = "file:///tmp/orvex-session-end/a.R";
  const std::vector<Json> messages = {
      request_message(1, "initialize", LspServer::default_initialize_params()),
      notification_message("initialized", Json::object()),
      notification_message("textDocument/didOpen", {{"textDocument",
                                                     {{"uri", uri},
                                                      {"languageId", "r"},
                                                      {"version", 1},
                                                      {"text", "f <- function(x) x+1\n"}}}}),
      request_message(2, "textDocument/formatting",
                      {{"textDocument", {{"uri", uri}}},
                       {"options", {{"tabSize", 2}, {"insertSpaces", true}}}}),
      request_message(kShutdownId, "shutdown", kNoParams),
      notification_message("exit", kNoParams),
  };
  const std::vector<std::string> lifecycle = {
      " INFO  orvex::lsp::server: orvex ", " INFO  orvex::lsp::server: initialize from ",
      " INFO  orvex::lsp::server: shutdown requested", " INFO  orvex::lsp::server: stopped after "};
  const std::string request_line = " DEBUG orvex::lsp::requests: textDocument/formatting 2 ";
  const struct {
    std::string filter;
    std::string style;
    bool lifecycle;
    bool requests;
  } cases[] = {
      {"debug", "never", true, true},
      {"trace", "never", true, true},
      {"orvex::lsp=debug,info", "never", true, true},
      {"orvex::lsp::server=info", "never", true, false},
      {"info,orvex::lsp::requests=debug", "never", true, true},
      {"warn", "never", false, false},
      {"debug", "always", true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("ORVEX_LOG=" + c.filter + " ORVEX_LOG_STYLE=" + c.style);
    ServerOptions options;
    options.environment =
        quiet_environment({"ORVEX_LOG=" + c.filter, "ORVEX_LOG_STYLE=" + c.style});
    LspServer server(std::move(options));
    ASSERT_TRUE(server.send_raw(framed(messages)));
    EXPECT_EQ(server.wait_for_exit(kSessionTimeout), 0) << server.exit_reason();
    // Standard output carries the protocol alone.
    EXPECT_EQ(server.framing_errors(), "");
    EXPECT_EQ(server.responses_per_id().size(), 3U);
    const std::string log = server.standard_error();
    const bool colour = c.style == "always";
    EXPECT_EQ(log.find("\x1b[") != std::string::npos, colour && c.lifecycle) << log;
    if (colour) {
      continue; // the colour codes stand between the fields the lines below match
    }
    for (const std::string &line : lifecycle) {
      EXPECT_EQ(log.find(line) != std::string::npos, c.lifecycle) << line << "\n" << log;
    }
    EXPECT_EQ(log.find(request_line) != std::string::npos, c.requests) << log;
    if (!c.lifecycle) {
      EXPECT_EQ(log, "");
    }
  }
}

} // namespace
} // namespace orvex::testing
