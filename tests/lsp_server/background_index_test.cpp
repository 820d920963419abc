// The server indexes the packages an open document loads while it runs,
// with R itself: a package installed in the workspace's project library,
// newer than the export lists built into the program, is harvested into an
// empty cache, and the names only it exports stop being undefined without
// an edit. Its load hook would write a file; the attach probe must never
// run it, because the library belongs to the workspace.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/lsp/protocol/file_uri.hpp"
#include "tests/lsp_server/server_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::testing {
namespace {

// Installs small "abind" packages with the real R into a project library under a temporary
// directory, starts the server on that workspace, and reads the diagnostics it publishes to see
// which export list it used. The helpers build the package sources and search the received
// messages for diagnostics and progress. The order of steps carries the meaning: a package version
// is installed, the server judges a document by it, and the test waits until the latest
// publication agrees with the exports of that version. Where R cannot be started from the shell,
// the tests are skipped.
bool r_available() { return std::system("R --version > /dev/null 2>&1") == 0; }

// The stream is a temporary, so the file is flushed and closed when the statement ends, before R
// or the server reads it. Missing parent directories are created and an existing file is replaced.
void write(const std::filesystem::path &path, const std::string &text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// The name is looked for as a substring of the message, so the function names in a test must not
// contain one another. A publication without diagnostics flags nothing.
bool flags_name(const Json &publication, const std::string &name) {
  return std::ranges::any_of(publication["diagnostics"], [&](const Json &diagnostic) {
    return diagnostic.value("code", "") == "undefined-symbol" &&
           diagnostic.value("message", "").find(name) != std::string::npos;
  });
}

// Returns the params of the progress notifications in the order received, whatever their token.
// The begin or end report sits one level down, under "value".
std::vector<Json> progress_values(const std::vector<Received> &received) {
  std::vector<Json> out;
  for (const Received &message : received) {
    // Responses carry no method, so a missing one reads as empty and is passed over.
    if (message.json.value("method", "") == "$/progress") {
      out.push_back(message.json["params"]);
    }
  }
  return out;
}

// The pointer refers into the given vector and is valid only as long as that vector is; nullptr
// means the request has not arrived.
const Received *create_request(const std::vector<Received> &received) {
  for (const Received &message : received) {
    if (message.json.value("method", "") == "window/workDoneProgress/create") {
      return &message;
    }
  }
  return nullptr;
}

TEST(BackgroundIndex, AnInstalledPackageIsIndexedAndItsNamesStopBeingUndefined) {
  if (!r_available()) {
    GTEST_SKIP() << "R is not installed";
  }
  const TempDir dir;
  const std::filesystem::path work = std::filesystem::path(dir.path()) / "work";
  const std::filesystem::path marker = std::filesystem::path(dir.path()) / "hook-ran";
  // "abind" is in the built-in export lists, which do not know this version's
  // `brand_new_fn`.
  const std::filesystem::path source = std::filesystem::path(dir.path()) / "src" / "abind";
  write(source / "DESCRIPTION", "Package: abind\nVersion: 99.0\nTitle: A Test Package\n"
                                "Description: Exports one new function.\nLicense: MIT\n"
                                "Authors@R: person('A', 'B', role = c('aut', 'cre'), "
                                "email = 'a@b.example')\n");
  write(source / "NAMESPACE", "export(abind)\nexport(brand_new_fn)\n");
  // The hook leaves a file behind when the package is attached, which is how the test can tell
  // afterwards whether it ran.
  write(source / "R" / "code.R", "abind <- function(...) list(...)\n"
                                 "brand_new_fn <- function(x) x + 1\n"
                                 ".onAttach <- function(lib, pkg) writeLines('ran', '" +
                                     marker.string() + "')\n");
  const std::filesystem::path library = work / "renv" / "library";
  std::filesystem::create_directories(library);
  // --no-test-load skips R's own trial load of the installed package, so a marker found later does
  // not come from the installation. The quotes keep paths with spaces whole in the shell.
  const std::string install = "R CMD INSTALL --no-test-load --no-docs -l '" + library.string() +
                              "' '" + source.string() + "' > /dev/null 2>&1 < /dev/null";
  ASSERT_EQ(std::system(install.c_str()), 0) << "R CMD INSTALL failed";

  const std::filesystem::path file = work / "a.R";
  const std::string text = "library(abind)\nx <- brand_new_fn(1)\nprint(x)\n";
  write(file, text);
  const std::string uri = lsp::protocol::path_to_file_uri(Path(file.string()))->text();

  ServerOptions options;
  options.environment = quiet_environment(
      {"ORVEX_CACHE_DIR=" + std::string(dir.path()) + "/cache", "ORVEX_ATTACH_PROBE=1"});
  auto server = std::make_unique<LspServer>(std::move(options));
  Json params = LspServer::default_initialize_params();
  params["rootUri"] = lsp::protocol::path_to_file_uri(Path(work.string()))->text();
  // Replaces the default capabilities altogether. A server may ask for a progress token only if
  // the client announces workDoneProgress.
  params["capabilities"] = {{"window", {{"workDoneProgress", true}}}};
  ASSERT_TRUE(server->handshake(params)) << server->standard_error();
  server->notify(
      "textDocument/didOpen",
      {{"textDocument", {{"uri", uri}, {"languageId", "r"}, {"version", 1}, {"text", text}}}});

  // The first analysis runs before the harvest ends: the new name is unknown.
  ASSERT_TRUE(server->wait_until([&](const std::vector<Received> &received) {
    const std::vector<Json> published = publications(received, uri);
    return !published.empty();
  })) << server->standard_error();
  // Looks at the first publication, not the latest: a quick harvest may already have led to a
  // second one without the flag.
  EXPECT_TRUE(flags_name(publications(server->received(), uri).front(), "brand_new_fn"))
      << publications(server->received(), uri).front().dump();

  // The progress waits for the token to be accepted.
  ASSERT_TRUE(server->wait_until([&](const std::vector<Received> &received) {
    return create_request(received) != nullptr;
  })) << server->standard_error();
  // Copies the message, since the pointer is good only for the vector it was found in.
  const Json create = create_request(server->received())->json;
  EXPECT_EQ(create["params"]["token"], "orvex/progress/0");
  // The response must carry the id of the request; a null result accepts the token.
  server->send({{"jsonrpc", "2.0"}, {"id", create["id"]}, {"result", nullptr}});

  const auto ended = [](const std::vector<Received> &received) {
    const std::vector<Json> values = progress_values(received);
    return std::ranges::any_of(values,
                               [](const Json &value) { return value["value"]["kind"] == "end"; });
  };
  ASSERT_TRUE(server->wait_until(ended, std::chrono::seconds(120))) << server->standard_error();
  const std::vector<Json> values = progress_values(server->received());
  // One report to begin and one to end are the least that the checks on front and back need.
  ASSERT_GE(values.size(), 2U);
  EXPECT_EQ(values.front()["value"]["kind"], "begin");
  EXPECT_EQ(values.front()["value"]["title"], "Indexing R packages");
  EXPECT_EQ(values.front()["value"]["message"], "8 packages");
  EXPECT_EQ(values.back()["value"]["message"], "Indexed 8 packages");

  // Without an edit, the document is linted again with the new index.
  ASSERT_TRUE(server->wait_until(
      [&](const std::vector<Received> &received) {
        const std::vector<Json> published = publications(received, uri);
        // The first publication flagged the name, so this holds only once a newer one has arrived.
        return published.size() >= 2 && !flags_name(published.back(), "brand_new_fn");
      },
      std::chrono::seconds(60)))
      << server->standard_error();
  // The package's load hook never ran.
  EXPECT_FALSE(std::filesystem::exists(marker));
  expect_still_answers(*server);
}

// A package upgraded in the project library after it was indexed, before
// the server starts and while it runs: its old export list would flag the
// names only the new version has and pass the ones it dropped. The server
// indexes it again and judges by the new list.
TEST(BackgroundIndex, APackageUpgradedSinceItsHarvestIsIndexedAgain) {
  if (!r_available()) {
    GTEST_SKIP() << "R is not installed";
  }
  const TempDir dir;
  const std::filesystem::path work = std::filesystem::path(dir.path()) / "work";
  const std::filesystem::path library = work / "renv" / "library";
  std::filesystem::create_directories(library);
  // Each version gets its own source directory, such as src99.0/abind, so no files of another
  // version are mixed in. All go to the same library, where the new version replaces the one
  // before.
  const auto install = [&](const std::string &version, const std::string &exported) {
    const std::filesystem::path source =
        std::filesystem::path(dir.path()) / ("src" + version) / "abind";
    write(source / "DESCRIPTION", "Package: abind\nVersion: " + version +
                                      "\nTitle: A Test Package\nDescription: One function.\n"
                                      "License: MIT\nAuthors@R: person('A', 'B', role = "
                                      "c('aut', 'cre'), email = 'a@b.example')\n");
    write(source / "NAMESPACE", "export(abind)\nexport(" + exported + ")\n");
    write(source / "R" / "code.R",
          "abind <- function(...) list(...)\n" + exported + " <- function(x) x + 1\n");
    const std::string command = "R CMD INSTALL --no-test-load --no-docs -l '" + library.string() +
                                "' '" + source.string() + "' > /dev/null 2>&1 < /dev/null";
    return std::system(command.c_str()) == 0;
  };
  ASSERT_TRUE(install("99.0", "old_only_fn")) << "R CMD INSTALL failed";
  const std::filesystem::path file = work / "a.R";
  // Uses a name from each version, so the two export lists give opposite verdicts: 99.0 flags
  // new_only_fn, 100.0 flags old_only_fn.
  const std::string text =
      "library(abind)\nx <- new_only_fn(1)\ny <- old_only_fn(2)\nprint(x + y)\n";
  write(file, text);
  const std::string cache = std::string(dir.path()) + "/cache";
  // Runs in the workspace and fills the same cache that the server is given later.
  const std::string index = "cd '" + work.string() + "' && ORVEX_CACHE_DIR='" + cache + "' '" +
                            orvex_program().string() + "' index --no-help --quiet > /dev/null 2>&1";
  ASSERT_EQ(std::system(index.c_str()), 0);
  std::ifstream catalogue(cache + "/index/v4/meta.json");
  const std::string indexed((std::istreambuf_iterator<char>(catalogue)), {});
  // Makes sure that 99.0 was really recorded; otherwise the server would have no outdated entry to
  // replace. A missing file reads as empty text and fails here too.
  ASSERT_NE(indexed.find("\"abind\": \"99.0\""), std::string::npos) << indexed;
  ASSERT_TRUE(install("100.0", "new_only_fn")) << "R CMD INSTALL failed";

  const std::string uri = lsp::protocol::path_to_file_uri(Path(file.string()))->text();
  ServerOptions options;
  options.environment = quiet_environment({"ORVEX_CACHE_DIR=" + cache});
  auto server = std::make_unique<LspServer>(std::move(options));
  Json params = LspServer::default_initialize_params();
  params["rootUri"] = lsp::protocol::path_to_file_uri(Path(work.string()))->text();
  ASSERT_TRUE(server->handshake(params)) << server->standard_error();
  open(*server, uri, text);
  ASSERT_TRUE(server->wait_until(
      [&](const std::vector<Received> &received) {
        const std::vector<Json> published = publications(received, uri);
        // Only the latest publication counts, so earlier ones may still follow the old list.
        return !published.empty() && flags_name(published.back(), "old_only_fn") &&
               !flags_name(published.back(), "new_only_fn");
      },
      std::chrono::seconds(60)))
      << (publications(server->received(), uri).empty()
              ? std::string("nothing published")
              : publications(server->received(), uri).back().dump())
      << server->standard_error();

  // Upgraded again while the server runs: the edits that follow are judged
  // by the version installed now.
  ASSERT_TRUE(install("101.0", "newest_fn")) << "R CMD INSTALL failed";
  // Again the lists disagree: 100.0 passes new_only_fn and flags newest_fn, 101.0 does the
  // reverse.
  const std::string edited =
      "library(abind)\nx <- new_only_fn(1)\nz <- newest_fn(3)\nprint(x + z)\n";
  bool judged_anew = false;
  // The same text is sent again under a rising version until the verdict changes, as the new
  // installation need not be noticed at the first edit. Versions 2 to 119 with waits of up to 500
  // ms give it about 59 seconds.
  for (int version = 2; version < 120 && !judged_anew; ++version) {
    // A change without a range replaces the whole document.
    server->notify("textDocument/didChange",
                   {{"textDocument", {{"uri", uri}, {"version", version}}},
                    {"contentChanges", Json::array({{{"text", edited}}})}});
    judged_anew = server->wait_until(
        [&](const std::vector<Received> &received) {
          const std::vector<Json> published = publications(received, uri);
          return !published.empty() && flags_name(published.back(), "new_only_fn") &&
                 !flags_name(published.back(), "newest_fn");
        },
        std::chrono::milliseconds(500));
  }
  EXPECT_TRUE(judged_anew) << publications(server->received(), uri).back().dump()
                           << server->standard_error();
  expect_still_answers(*server);
}

} // namespace
} // namespace orvex::testing
