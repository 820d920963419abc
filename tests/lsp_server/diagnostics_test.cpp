// Diagnostics through the built server: a push client gets a publication
// per text with its version, a pull client gets its pulls answered (early
// ones parked, an equal previous id unchanged, a cancelled one once).
#include <gtest/gtest.h>

#include <string>

#include "src/lsp/protocol/file_uri.hpp"
#include "tests/lsp_server/server_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::testing {
namespace {

// A package with one R file whose findings sit below a non-ASCII line.
struct Fixture {
  TempDir dir;
  std::string uri;
  const std::string text =
      "# \xc3\xa9t\xc3\xa9\nf <- function(x) { \"\xc3\xa9\xf0\x9f\x98\x80\"; x == NA }\n";

  Fixture() {
    dir.write("pkg/DESCRIPTION", "Package: pkg\nVersion: 0.1.0\n");
    const std::string path = dir.write("pkg/R/a.R", text);
    uri = lsp::protocol::path_to_file_uri(Path(path))->text();
  }

  std::vector<std::string> environment() const {
    return quiet_environment({"ORVEX_CACHE_DIR=" + (dir / "cache")});
  }

  Json open_params(int version) const {
    return {{"textDocument",
             {{"uri", uri}, {"languageId", "r"}, {"version", version}, {"text", text}}}};
  }
};

bool has_code(const Json &diagnostics, const std::string &code) {
  return std::ranges::any_of(diagnostics,
                             [&](const Json &d) { return d.value("code", "") == code; });
}

TEST(ServerDiagnostics, APushClientGetsEachTextsFindingsWithItsVersion) {
  const Fixture fixture;
  ServerOptions options;
  options.environment = fixture.environment();
  auto server = initialized_server(std::move(options));
  server->notify("textDocument/didOpen", fixture.open_params(3));
  ASSERT_TRUE(server->wait_until([&](const std::vector<Received> &received) {
    return !publications(received, fixture.uri).empty();
  })) << server->standard_error();
  const Json first = publications(server->received(), fixture.uri).front();
  EXPECT_EQ(first["version"], 3);
  ASSERT_TRUE(has_code(first["diagnostics"], "equals-na")) << first.dump();
  for (const Json &diagnostic : first["diagnostics"]) {
    if (diagnostic["code"] == "equals-na") {
      // Line 1, after `f <- function(x) { "é😀"; `: 26 UTF-16 units in
      // (29 bytes).
      EXPECT_EQ(diagnostic["range"]["start"], (Json{{"line", 1}, {"character", 26}}));
      EXPECT_EQ(diagnostic["severity"], 2);
      EXPECT_EQ(diagnostic["source"], "orvex");
    }
  }

  // The finding goes with an edit, and the newest version is what stays.
  server->notify("textDocument/didChange",
                 {{"textDocument", {{"uri", fixture.uri}, {"version", 4}}},
                  {"contentChanges", Json::array({{{"range",
                                                    {{"start", {{"line", 1}, {"character", 26}}},
                                                     {"end", {{"line", 1}, {"character", 33}}}}},
                                                   {"text", "is.na(x)"}}})}});
  ASSERT_TRUE(server->wait_until([&](const std::vector<Received> &received) {
    return publications(received, fixture.uri).back()["version"] == 4;
  })) << server->standard_error();
  EXPECT_FALSE(
      has_code(publications(server->received(), fixture.uri).back()["diagnostics"], "equals-na"));

  // Closing clears them: an empty list without a version.
  server->notify("textDocument/didClose", {{"textDocument", {{"uri", fixture.uri}}}});
  ASSERT_TRUE(server->wait_until([&](const std::vector<Received> &received) {
    const Json last = publications(received, fixture.uri).back();
    return !last.contains("version") && last["diagnostics"].empty();
  }));
  expect_still_answers(*server);
}

TEST(ServerDiagnostics, APullClientsPullsAreParkedAnsweredAndCancelledOnce) {
  const Fixture fixture;
  ServerOptions options;
  options.environment = fixture.environment();
  Json params = LspServer::default_initialize_params();
  params["capabilities"] = {{"textDocument", {{"diagnostic", Json::object()}}}};
  auto server = std::make_unique<LspServer>(std::move(options));
  ASSERT_TRUE(server->handshake(params)) << server->standard_error();

  // Sent right behind the open: parked until the lint result comes.
  server->notify("textDocument/didOpen", fixture.open_params(1));
  const Json pull = {{"textDocument", {{"uri", fixture.uri}}}};
  server->send(request_message("early", "textDocument/diagnostic", pull));
  const auto early = server->wait_for_response("early");
  ASSERT_TRUE(early) << server->standard_error();
  const Json report = early->json["result"];
  EXPECT_EQ(report["kind"], "full");
  EXPECT_TRUE(has_code(report["items"], "equals-na")) << report.dump();
  const std::string result_id = report["resultId"];
  EXPECT_EQ(result_id.size(), 16U);

  // From the cache: an equal previous id is unchanged.
  Json again = pull;
  again["previousResultId"] = result_id;
  const auto unchanged = answer_to(*server, request_message(2, "textDocument/diagnostic", again));
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(*unchanged, result_response(2, {{"kind", "unchanged"}, {"resultId", result_id}}));

  // A pull parked behind an edit, cancelled: -32800 once, nothing after.
  server->notify("textDocument/didChange",
                 {{"textDocument", {{"uri", fixture.uri}, {"version", 2}}},
                  {"contentChanges", Json::array({{{"text", "y <- 1\n"}}})}});
  server->send(request_message(3, "textDocument/diagnostic", pull));
  server->notify("$/cancelRequest", {{"id", 3}});
  server->notify("$/cancelRequest", {{"id", 3}});
  const auto cancelled = server->wait_for_response(3);
  ASSERT_TRUE(cancelled);
  // The pull may have been answered before the cancel came; then the cancel
  // finds nothing in flight.
  if (cancelled->json.contains("error")) {
    EXPECT_EQ(cancelled->json, error_response(3, -32800, "request cancelled"));
  }
  const auto fresh = answer_to(*server, request_message(4, "textDocument/diagnostic", pull));
  ASSERT_TRUE(fresh);
  EXPECT_EQ((*fresh)["result"]["kind"], "full");
  EXPECT_NE((*fresh)["result"]["resultId"], result_id);
  expect_still_answers(*server);
  EXPECT_EQ(server->responses_per_id().at("3"), 1U);
  // A pull client is never published to.
  EXPECT_TRUE(publications(server->received(), fixture.uri).empty());
}

TEST(ServerDiagnostics, WatchedFileChangesRefreshWhatTheyConcern) {
  const Fixture fixture;
  fixture.dir.write("pkg/R/other.R", "other <- 1\n");
  fixture.dir.write("pkg/vignettes/intro.Rmd", "text\n");
  ServerOptions options;
  options.environment = fixture.environment();
  auto server = initialized_server(std::move(options));
  server->notify("textDocument/didOpen", fixture.open_params(1));
  ASSERT_TRUE(server->wait_until([&](const std::vector<Received> &received) {
    return !publications(received, fixture.uri).empty();
  }));
  struct Case {
    std::string file;
    bool refreshes;
  };
  const Case cases[] = {
      {"pkg/orvex.toml", true},           // a configuration file, even one not there
      {"pkg/R/other.R", true},            // an R file of the workspace, not open
      {"pkg/vignettes/intro.Rmd", false}, // not an R file
  };
  for (const Case &test_case : cases) {
    const std::size_t before = publications(server->received(), fixture.uri).size();
    const std::string uri =
        lsp::protocol::path_to_file_uri(Path(fixture.dir / test_case.file))->text();
    server->notify("workspace/didChangeWatchedFiles",
                   {{"changes", Json::array({{{"uri", uri}, {"type", 2}}})}});
    const bool published = server->wait_until(
        [&](const std::vector<Received> &received) {
          return publications(received, fixture.uri).size() > before;
        },
        milliseconds(test_case.refreshes ? 10'000 : 500));
    EXPECT_EQ(published, test_case.refreshes) << test_case.file;
  }
  expect_still_answers(*server);
}

} // namespace
} // namespace orvex::testing
