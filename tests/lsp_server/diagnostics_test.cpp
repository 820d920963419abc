// Diagnostics through the built server: a push client gets a publication
// per text with its version, a pull client gets its pulls answered (early
// ones parked, an equal previous id unchanged, a cancelled one once).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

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
  const std::string reader_text = "g()\n";
  const std::string reader_uri =
      lsp::protocol::path_to_file_uri(Path(fixture.dir.write("pkg/R/reader.R", reader_text)))
          ->text();
  ServerOptions options;
  options.environment = fixture.environment();
  auto server = initialized_server(std::move(options));
  server->notify("textDocument/didOpen", fixture.open_params(1));
  server->notify(
      "textDocument/didOpen",
      {{"textDocument",
        {{"uri", reader_uri}, {"languageId", "r"}, {"version", 1}, {"text", reader_text}}}});
  ASSERT_TRUE(server->wait_until([&](const std::vector<Received> &received) {
    return !publications(received, fixture.uri).empty() &&
           has_code(publications(received, reader_uri).back()["diagnostics"], "undefined-symbol");
  })) << server->standard_error();
  // Each change alters what one open document's lint finds, so a refresh
  // shows as a new list published for it: a lint that finds what the
  // client holds already sends nothing.
  struct Case {
    std::string file;
    std::string text;
    std::string watched;
    bool refreshes;
  };
  const Case cases[] = {
      // An R file of the workspace, not open: `g` is defined now.
      {"pkg/R/other.R", "g <- function() 1\n", reader_uri, true},
      // A configuration file, new: `equals-na` is off.
      {"pkg/orvex.toml", "[lint]\nignore = [\"equals-na\"]\n", fixture.uri, true},
      // Not an R file.
      {"pkg/vignettes/intro.Rmd", "g <- 2\n", fixture.uri, false},
  };
  for (const Case &test_case : cases) {
    const std::size_t before = publications(server->received(), test_case.watched).size();
    const std::string uri =
        lsp::protocol::path_to_file_uri(Path(fixture.dir.write(test_case.file, test_case.text)))
            ->text();
    server->notify("workspace/didChangeWatchedFiles",
                   {{"changes", Json::array({{{"uri", uri}, {"type", 2}}})}});
    const bool published = server->wait_until(
        [&](const std::vector<Received> &received) {
          return publications(received, test_case.watched).size() > before;
        },
        milliseconds(test_case.refreshes ? 10'000 : 500));
    EXPECT_EQ(published, test_case.refreshes) << test_case.file;
  }
  EXPECT_FALSE(has_code(publications(server->received(), reader_uri).back()["diagnostics"],
                        "undefined-symbol"));
  EXPECT_FALSE(
      has_code(publications(server->received(), fixture.uri).back()["diagnostics"], "equals-na"));
  expect_still_answers(*server);
}

// The UTF-16 column of byte `offset` of `line`, counted from scratch.
std::uint32_t utf16_column(std::string_view line, std::size_t offset) {
  std::uint32_t column = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if ((byte & 0xC0) == 0x80) {
      continue; // a continuation byte
    }
    column += byte >= 0xF0 ? 2 : 1;
  }
  return column;
}

TEST(ServerDiagnostics, ManyFindingsOnOneLineArePublishedOnceWithTheirColumns) {
  // 3,000 `T`s on one line, each after non-ASCII text: a two-byte, a
  // three-byte and a four-byte character (a surrogate pair) in turn.
  const char *const fillers[] = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
  std::string line = "x <- c(";
  std::vector<std::size_t> offsets;
  for (int i = 0; i < 3000; ++i) {
    line += i == 0 ? "\"" : ", \"";
    line += fillers[i % 3];
    line += "\", ";
    offsets.push_back(line.size());
    line += "T";
  }
  line += ")";
  const std::string text = "# \xc3\xa9t\xc3\xa9\n" + line + "\nprint(x)\n";
  TempDir dir;
  dir.write("pkg/DESCRIPTION", "Package: pkg\nVersion: 0.1.0\n");
  const std::string uri =
      lsp::protocol::path_to_file_uri(Path(dir.write("pkg/R/wide.R", text)))->text();
  ServerOptions options;
  options.environment = quiet_environment({"ORVEX_CACHE_DIR=" + (dir / "cache")});
  auto server = initialized_server(std::move(options));
  server->notify(
      "textDocument/didOpen",
      {{"textDocument", {{"uri", uri}, {"languageId", "r"}, {"version", 5}, {"text", text}}}});
  ASSERT_TRUE(server->wait_until([&](const std::vector<Received> &received) {
    return !publications(received, uri).empty();
  })) << server->standard_error();

  const Json published = publications(server->received(), uri).front();
  EXPECT_EQ(published["version"], 5);
  std::vector<Json> found;
  for (const Json &diagnostic : published["diagnostics"]) {
    if (diagnostic["code"] == "true-false-symbol") {
      found.push_back(diagnostic["range"]);
    }
  }
  ASSERT_EQ(found.size(), offsets.size()) << server->standard_error();
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    const std::uint32_t column = utf16_column(line, offsets[i]);
    const Json expected = {{"start", {{"line", 1}, {"character", column}}},
                           {"end", {{"line", 1}, {"character", column + 1}}}};
    ASSERT_EQ(found[i], expected) << "finding " << i;
  }

  // Linted again as the workspace and its index load, the document finds
  // the same: nothing more is published for this version.
  expect_still_answers(*server);
  EXPECT_FALSE(server->wait_until(
      [&](const std::vector<Received> &received) { return publications(received, uri).size() > 1; },
      milliseconds(3'000)))
      << publications(server->received(), uri).size() << " publications";
}

// A file whose parse has errors is linted for nothing but them: while a
// call is being typed open, the server shows the one syntax error where R
// stops (the next line, which starts the next statement), and no rule's
// finding; typing the `)` brings the findings back.
TEST(ServerDiagnostics, ACallTypedOpenShowsOneSyntaxErrorUntilItCloses) {
  const std::string text = "f <- function(x) {\n"
                           "  y = paste0(x\n"
                           "  z <- 1:length(x)\n"
                           "  z\n"
                           "}\n"
                           "\n"
                           "h <- function(b) {\n"
                           "  b == NA\n"
                           "}\n";
  TempDir dir;
  dir.write("pkg/DESCRIPTION", "Package: pkg\nVersion: 0.1.0\n");
  const std::string uri =
      lsp::protocol::path_to_file_uri(Path(dir.write("pkg/R/typing.R", text)))->text();
  ServerOptions options;
  options.environment = quiet_environment({"ORVEX_CACHE_DIR=" + (dir / "cache")});
  auto server = initialized_server(std::move(options));
  server->notify(
      "textDocument/didOpen",
      {{"textDocument", {{"uri", uri}, {"languageId", "r"}, {"version", 1}, {"text", text}}}});
  ASSERT_TRUE(server->wait_until([&](const std::vector<Received> &received) {
    return !publications(received, uri).empty();
  })) << server->standard_error();
  const Json open = publications(server->received(), uri).back()["diagnostics"];
  ASSERT_EQ(open.size(), 1U) << open.dump();
  EXPECT_EQ(open[0]["code"], "syntax-error");
  EXPECT_EQ(open[0]["range"]["start"], (Json{{"line", 2}, {"character", 2}}));

  server->notify("textDocument/didChange",
                 {{"textDocument", {{"uri", uri}, {"version", 2}}},
                  {"contentChanges", Json::array({{{"range",
                                                    {{"start", {{"line", 1}, {"character", 14}}},
                                                     {"end", {{"line", 1}, {"character", 14}}}}},
                                                   {"text", ")"}}})}});
  ASSERT_TRUE(server->wait_until([&](const std::vector<Received> &received) {
    return publications(received, uri).back()["version"] == 2;
  })) << server->standard_error();
  const Json closed = publications(server->received(), uri).back()["diagnostics"];
  EXPECT_FALSE(has_code(closed, "syntax-error")) << closed.dump();
  EXPECT_TRUE(has_code(closed, "equals-na")) << closed.dump();
  expect_still_answers(*server);
}

// A package's NAMESPACE opened in the editor is read as R (the protocol's
// rule for what is no DESCRIPTION), but it holds directives, not code: its
// lint has only the syntax errors a broken directive gives, never a finding
// on the names it lists.
TEST(ServerDiagnostics, AnOpenNamespaceGetsNoFindingsButItsSyntaxErrors) {
  TempDir dir;
  dir.write("pkg/DESCRIPTION", "Package: pkg\nVersion: 0.1.0\n");
  dir.write("pkg/R/a.R", "shown <- function(x) x\n");
  const std::string text = "# Generated by roxygen2: do not edit by hand\n\n"
                           "S3method(print, shown)\nexport(shown)\nimportFrom(stats, setNames)\n"
                           "useDynLib(pkg, .registration = TRUE)\n";
  const std::string uri =
      lsp::protocol::path_to_file_uri(Path(dir.write("pkg/NAMESPACE", text)))->text();
  ServerOptions options;
  options.environment = quiet_environment({"ORVEX_CACHE_DIR=" + (dir / "cache")});
  auto server = initialized_server(std::move(options));
  server->notify(
      "textDocument/didOpen",
      {{"textDocument", {{"uri", uri}, {"languageId", "r"}, {"version", 1}, {"text", text}}}});
  ASSERT_TRUE(server->wait_until([&](const std::vector<Received> &received) {
    return !publications(received, uri).empty();
  })) << server->standard_error();
  EXPECT_EQ(publications(server->received(), uri).back()["diagnostics"], Json::array());

  server->notify("textDocument/didChange",
                 {{"textDocument", {{"uri", uri}, {"version", 2}}},
                  {"contentChanges", Json::array({{{"range",
                                                    {{"start", {{"line", 3}, {"character", 12}}},
                                                     {"end", {{"line", 3}, {"character", 13}}}}},
                                                   {"text", ""}}})}});
  ASSERT_TRUE(server->wait_until([&](const std::vector<Received> &received) {
    return publications(received, uri).back()["version"] == 2;
  })) << server->standard_error();
  const Json broken = publications(server->received(), uri).back()["diagnostics"];
  ASSERT_FALSE(broken.empty());
  EXPECT_TRUE(std::ranges::all_of(broken, [](const Json &d) {
    return d["code"] == "syntax-error";
  })) << broken.dump();
  expect_still_answers(*server);
}

// The findings of an open document that is not edited follow the edits of
// another open document it reads: a function one file defines and the other
// calls, deleted, renamed and restored; a use taken away and put back; and
// the edited file closed, which takes it back to its text on disk. After
// each step every open document's last publication is what a server that
// opened the texts afresh would publish.
TEST(ServerDiagnostics, AnEditReachesTheFindingsOfTheOpenFilesThatReadIt) {
  TempDir dir;
  dir.write("pkg/DESCRIPTION", "Package: pkg\nVersion: 0.1.0\n");
  const std::string defined = "helper <- function() 1\n";
  const std::string used = "run <- function() helper()\nrun()\n";
  const std::string defs =
      lsp::protocol::path_to_file_uri(Path(dir.write("pkg/R/defs.R", defined)))->text();
  const std::string user =
      lsp::protocol::path_to_file_uri(Path(dir.write("pkg/R/user.R", used)))->text();
  ServerOptions options;
  options.environment = quiet_environment({"ORVEX_CACHE_DIR=" + (dir / "cache")});
  auto server = initialized_server(std::move(options));
  for (const auto &[uri, text] : {std::pair{defs, defined}, std::pair{user, used}}) {
    server->notify(
        "textDocument/didOpen",
        {{"textDocument", {{"uri", uri}, {"languageId", "r"}, {"version", 1}, {"text", text}}}});
  }
  ASSERT_TRUE(server->wait_until([&](const std::vector<Received> &received) {
    return !publications(received, defs).empty() && !publications(received, user).empty();
  })) << server->standard_error();

  // What each step does, and whether each file then holds a finding of the
  // code: `helper` not found where `user.R` calls it, `helper` never read.
  struct Step {
    std::string uri;
    std::optional<std::string> text; // none: the document is closed
    bool undefined_in_user;
    bool unused_in_defs;
  };
  const Step steps[] = {
      {defs, "", true, false},
      {defs, "helper2 <- function() 1\n", true, true},
      {defs, defined, false, false},
      {user, "run <- function() 1\nrun()\n", false, true},
      {user, used, false, false},
      {defs, "helper_x <- function() 1\n", true, true},
      // Closed: the disk's text, which defines `helper`, is read again.
      {defs, std::nullopt, false, false},
  };
  int version = 1;
  bool defs_open = true;
  for (const Step &step : steps) {
    const std::string label = step.uri + " <- " + step.text.value_or("(closed)");
    if (step.text) {
      server->notify("textDocument/didChange",
                     {{"textDocument", {{"uri", step.uri}, {"version", ++version}}},
                      {"contentChanges", Json::array({{{"text", *step.text}}})}});
    } else {
      server->notify("textDocument/didClose", {{"textDocument", {{"uri", step.uri}}}});
      defs_open = step.uri != defs;
    }
    const auto holds = [&](const std::vector<Received> &received, const std::string &uri,
                           const std::string &code) {
      const std::vector<Json> published = publications(received, uri);
      return !published.empty() && has_code(published.back()["diagnostics"], code);
    };
    EXPECT_TRUE(server->wait_until([&](const std::vector<Received> &received) {
      return holds(received, user, "undefined-symbol") == step.undefined_in_user &&
             (!defs_open || holds(received, defs, "unused-binding") == step.unused_in_defs);
    })) << label
        << "\n"
        << publications(server->received(), user).back().dump() << "\n"
        << publications(server->received(), defs).back().dump();
  }
  expect_still_answers(*server);
}

// A document opened with a text that is not the disk's (an editor's unsaved
// buffer) changes what the open documents that read it find: they are
// linted again once its own findings are out. One opened with the disk's
// text changes nothing, and they keep their publications.
TEST(ServerDiagnostics, AnOpenWithATextNotOnDiskReachesTheOtherOpenFiles) {
  TempDir dir;
  dir.write("pkg/DESCRIPTION", "Package: pkg\nVersion: 0.1.0\n");
  const std::string defined = "helper <- function() 1\n";
  const std::string used = "run <- function() helper()\nrun()\n";
  const std::string defs =
      lsp::protocol::path_to_file_uri(Path(dir.write("pkg/R/defs.R", defined)))->text();
  const std::string user =
      lsp::protocol::path_to_file_uri(Path(dir.write("pkg/R/user.R", used)))->text();
  ServerOptions options;
  options.environment = quiet_environment({"ORVEX_CACHE_DIR=" + (dir / "cache")});
  auto server = initialized_server(std::move(options));
  const auto open = [&](const std::string &uri, const std::string &text) {
    server->notify(
        "textDocument/didOpen",
        {{"textDocument", {{"uri", uri}, {"languageId", "r"}, {"version", 1}, {"text", text}}}});
  };
  const auto last = [&](const std::string &uri) {
    const std::vector<Json> published = publications(server->received(), uri);
    return published.empty() ? Json() : published.back()["diagnostics"];
  };
  open(user, used);
  ASSERT_TRUE(server->wait_until([&](const std::vector<Received> &received) {
    return !publications(received, user).empty();
  })) << server->standard_error();
  ASSERT_FALSE(has_code(last(user), "undefined-symbol")) << last(user).dump();
  // The package's files are read from the disk off the main thread: once
  // they are, nothing more comes for `user.R` on its own.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::size_t before = publications(server->received(), user).size();

  // The buffer no longer defines `helper`: `user.R` calls what nothing defines.
  open(defs, "helper_renamed <- function() 1\n");
  EXPECT_TRUE(server->wait_until([&](const std::vector<Received> &received) {
    const std::vector<Json> published = publications(received, user);
    return published.size() > before &&
           has_code(published.back()["diagnostics"], "undefined-symbol");
  })) << last(user).dump();
  expect_still_answers(*server);
}

// A pull client's pull of a document that is not edited, after an edit of
// another that it reads, gets a report of the texts as they are now, not
// the one cached before the edit.
TEST(ServerDiagnostics, APullAfterAnEditOfAnotherFileSeesTheEdit) {
  TempDir dir;
  dir.write("pkg/DESCRIPTION", "Package: pkg\nVersion: 0.1.0\n");
  const std::string defs =
      lsp::protocol::path_to_file_uri(Path(dir.write("pkg/R/defs.R", "helper <- function() 1\n")))
          ->text();
  const std::string user =
      lsp::protocol::path_to_file_uri(Path(dir.write("pkg/R/user.R", "helper()\n")))->text();
  ServerOptions options;
  options.environment = quiet_environment({"ORVEX_CACHE_DIR=" + (dir / "cache")});
  Json params = LspServer::default_initialize_params();
  params["capabilities"] = {{"textDocument", {{"diagnostic", Json::object()}}}};
  auto server = std::make_unique<LspServer>(std::move(options));
  ASSERT_TRUE(server->handshake(params)) << server->standard_error();
  for (const auto &[uri, text] :
       {std::pair{defs, "helper <- function() 1\n"}, std::pair{user, "helper()\n"}}) {
    server->notify(
        "textDocument/didOpen",
        {{"textDocument", {{"uri", uri}, {"languageId", "r"}, {"version", 1}, {"text", text}}}});
  }
  const Json pull = {{"textDocument", {{"uri", user}}}};
  int id = 0;
  const auto pulled = [&] {
    const auto answer = answer_to(*server, request_message(++id, "textDocument/diagnostic", pull));
    return answer ? (*answer)["result"]["items"] : Json();
  };
  // Pulled until the workspace is in: the first lints may see user.R alone.
  bool settled = false;
  for (int attempt = 0; attempt < 100 && !settled; ++attempt) {
    settled = !has_code(pulled(), "undefined-symbol");
    if (!settled) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ASSERT_TRUE(settled) << server->standard_error();
  server->notify("textDocument/didChange",
                 {{"textDocument", {{"uri", defs}, {"version", 2}}},
                  {"contentChanges", Json::array({{{"text", "helper2 <- function() 1\n"}}})}});
  // The edited document's pull waits for its lint: the edit is in.
  server->send(
      request_message("defs", "textDocument/diagnostic", {{"textDocument", {{"uri", defs}}}}));
  ASSERT_TRUE(server->wait_for_response("defs")) << server->standard_error();
  const Json after = pulled();
  EXPECT_TRUE(has_code(after, "undefined-symbol")) << after.dump();
  expect_still_answers(*server);
}

} // namespace
} // namespace orvex::testing
