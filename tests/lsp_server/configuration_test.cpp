// The configuration the built server lints and formats with: the file found
// from each document's directory, the one `--config` names, or none with
// `--no-config`; an unknown rule name is ignored, not fatal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/lsp/protocol/file_uri.hpp"
#include "tests/lsp_server/server_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::testing {
namespace {

// A script with an `equals-na` finding and a line longer than 20 columns.
constexpr const char *kConfigScript =
    "result <- compute(first_argument, second_argument)\nx == NA\n";

// A temporary directory with the script in `work/`, and the script's URI. Tests put a
// configuration file beside the script to have it found from there, or elsewhere to have it
// ignored unless named. The methods are const, so one fixture can serve several servers in turn.
struct ConfigFixture {
  TempDir dir;
  std::string uri;

  ConfigFixture() {
    const std::string path = dir.write("work/a.R", kConfigScript);
    uri = lsp::protocol::path_to_file_uri(Path(path))->text();
  }

  // The arguments replace those of ServerOptions as a whole, so a caller has to pass `lsp` itself.
  // The cache lies inside the fixture's directory, which keeps runs apart from the user's own
  // cache.
  std::unique_ptr<LspServer> server(std::vector<std::string> arguments) const {
    ServerOptions options;
    options.arguments = std::move(arguments);
    options.environment = quiet_environment({"ORVEX_CACHE_DIR=" + (dir / "cache")});
    return initialized_server(std::move(options));
  }

  // The codes of the first publication after opening the script.
  std::vector<std::string> published_codes(LspServer &server) const {
    server.notify("textDocument/didOpen",
                  {{"textDocument",
                    {{"uri", uri}, {"languageId", "r"}, {"version", 1}, {"text", kConfigScript}}}});
    // EXPECT and not ASSERT, since a fatal assertion cannot return from a function with a result.
    // On a timeout the test is marked failed and the check below leads to an empty list.
    EXPECT_TRUE(server.wait_until([&](const std::vector<Received> &received) {
      return !publications(received, uri).empty();
    })) << server.standard_error();
    std::vector<std::string> codes;
    const auto published = publications(server.received(), uri);
    if (!published.empty()) {
      for (const Json &diagnostic : published.front()["diagnostics"]) {
        codes.push_back(diagnostic.value("code", ""));
      }
    }
    return codes;
  }

  // Gives the whole response, or nothing if no answer came, so callers check it before they read
  // `result`. An empty `result` means the script is formatted already.
  std::optional<Json> formatting(LspServer &server) const {
    return answer_to(server,
                     request_message(7, "textDocument/formatting",
                                     {{"textDocument", {{"uri", uri}}},
                                      {"options", {{"tabSize", 2}, {"insertSpaces", true}}}}));
  }
};

bool has_finding(const std::vector<std::string> &codes, const std::string &code) {
  return std::ranges::find(codes, code) != codes.end();
}

TEST(ServerConfiguration, AnUnknownRuleNameIsIgnoredAndTheRestLint) {
  const ConfigFixture fixture;
  fixture.dir.write("work/orvex.toml", "[lint]\nignore = [\"no-such-rule\"]\n");
  auto server = fixture.server({"lsp"});
  const std::vector<std::string> codes = fixture.published_codes(*server);
  EXPECT_TRUE(has_finding(codes, "equals-na")) << ::testing::PrintToString(codes);
  bool told = false;
  // Nothing waits for the message: it is looked for among what has arrived once the codes are in,
  // so the server has to send it by then.
  for (const Received &message : server->received()) {
    if (message.json.value("method", "") == "window/showMessage") {
      told |= message.json["params"]["message"].get<std::string>().find(
                  "unknown rule `no-such-rule`") != std::string::npos;
    }
  }
  EXPECT_TRUE(told) << "the user is told the name is ignored";
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

TEST(ServerConfiguration, TheCommandLineChoosesTheConfigurationOfEveryDocument) {
  const ConfigFixture fixture;
  // The file found from the document's directory ignores the finding and
  // keeps the default width, under which the script is formatted already.
  fixture.dir.write("work/orvex.toml", "[lint]\nignore = [\"equals-na\"]\n");
  // Outside `work/`, so only `--config` leads to it. It ignores no rule, and its width of 20 is
  // too small for the script's first line of 50 columns.
  const std::string narrow =
      fixture.dir.write("elsewhere/narrow.toml", "[format]\nline-width = 20\n");
  struct Case {
    const char *name;
    std::vector<std::string> arguments;
    bool finding;
    bool reformatted;
  };
  // Each row expects a different pair, so no two sources can be confused: the found file hides the
  // finding, the named one shows it and narrows the width, and no file shows it at the default
  // width. The option is tried both before and after `lsp`.
  const Case cases[] = {
      {"found from the document", {"lsp"}, false, false},
      {"--config FILE", {"--config", narrow, "lsp"}, true, true},
      {"--no-config", {"lsp", "--no-config"}, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The choice is made on the command line, so each case needs a process of its own.
    auto server = fixture.server(c.arguments);
    const std::vector<std::string> codes = fixture.published_codes(*server);
    EXPECT_EQ(has_finding(codes, "equals-na"), c.finding) << ::testing::PrintToString(codes);
    const std::optional<Json> edits = fixture.formatting(*server);
    ASSERT_TRUE(edits) << server->standard_error();
    EXPECT_EQ(!(*edits)["result"].empty(), c.reformatted) << edits->dump();
    EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
    EXPECT_EQ(server->standard_error(), "");
  }
}

TEST(ServerConfiguration, ARewrittenFileCountsAtTheNextFormattingWithoutAnEvent) {
  const ConfigFixture fixture;
  fixture.dir.write("work/orvex.toml", "[format]\nline-width = 80\n");
  // A client that registers watchers and never reports: only the stamps of
  // the configuration file can tell it changed.
  ServerOptions options;
  options.environment = quiet_environment({"ORVEX_CACHE_DIR=" + (fixture.dir / "cache")});
  auto server = std::make_unique<LspServer>(std::move(options));
  // The capability has to be in the params before the handshake, so the server is built by hand
  // here and not through the fixture.
  Json params = LspServer::default_initialize_params();
  params["capabilities"]["workspace"]["didChangeWatchedFiles"]["dynamicRegistration"] = true;
  ASSERT_TRUE(server->handshake(params)) << server->standard_error();
  (void)fixture.published_codes(*server);
  std::optional<Json> edits = fixture.formatting(*server);
  ASSERT_TRUE(edits) << server->standard_error();
  // The baseline: the longest line has 50 columns and fits in 80, so there is nothing to edit yet.
  EXPECT_EQ((*edits)["result"], Json::array()) << edits->dump();

  // The new text is exactly as long as the old, 80 and 20 both having two digits, so the file's
  // size alone does not give the change away. No message about it is sent before the next request.
  fixture.dir.write("work/orvex.toml", "[format]\nline-width = 20\n");
  edits = fixture.formatting(*server);
  ASSERT_TRUE(edits) << server->standard_error();
  EXPECT_FALSE((*edits)["result"].empty()) << edits->dump();
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

TEST(ServerConfiguration, ANamedFileThatDoesNotLoadStopsTheServer) {
  const ConfigFixture fixture;
  ServerOptions options;
  options.arguments = {"--config", fixture.dir / "missing.toml", "lsp"};
  // There is no handshake, because the process is expected to end by itself while loading its
  // configuration; `missing.toml` is never written.
  LspServer server(std::move(options));
  EXPECT_EQ(server.wait_for_exit(), 2);
  // The error has to name the file, so that the user can tell which path did not load.
  EXPECT_NE(server.standard_error().find("missing.toml"), std::string::npos)
      << server.standard_error();
}

} // namespace
} // namespace orvex::testing
