// The built server on pipes with one file of a package open and nothing
// left running behind it, for the benchmarks that time requests while the
// document is edited: the package, an index made beforehand (so that no
// index job runs R while requests are timed), the opening that waits for
// its diagnostics and jobs, and the one-character edit they type.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bench/timing.hpp"
#include "tests/support/lsp_client.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::bench {

/// A package in a fresh directory with `text` as `R/large.R`, and a cache
/// directory of its own; both are removed with the object.
class IndexedPackage {
public:
  explicit IndexedPackage(std::string_view text)
      : file_(package_.write("R/large.R", text)), uri_("file://" + file_),
        environment_(testing::quiet_environment({"ORVEX_CACHE_DIR=" + cache_.path()})) {
    package_.write("DESCRIPTION", "Package: pkg\nVersion: 1.0\n");
  }

  /// Runs `orvex index` on the file into the cache: the packages the file
  /// names are then in the index when the server starts. False when the
  /// command failed.
  [[nodiscard]] bool index() const {
    testing::ServerOptions options;
    options.arguments = {"index", "--quiet", file_};
    options.environment = environment_;
    testing::LspServer command(std::move(options));
    command.close_input();
    return command.wait_for_exit(std::chrono::milliseconds(300'000)) == 0;
  }

  /// The options of a server that uses the cache.
  [[nodiscard]] testing::ServerOptions server_options() const {
    testing::ServerOptions options;
    options.environment = environment_;
    return options;
  }

  /// Writes `text` as the package's file `relative` (such as "R/b.R").
  void write(std::string_view relative, std::string_view text) const {
    (void)package_.write(relative, text);
  }

  [[nodiscard]] const std::string &path() const { return file_; }
  [[nodiscard]] const std::string &uri() const { return uri_; }
  [[nodiscard]] std::string root_uri() const { return "file://" + package_.path(); }

private:
  testing::TempDir package_;
  testing::TempDir cache_;
  std::string file_;
  std::string uri_;
  std::vector<std::string> environment_;
};

/// Answers the server's requests to create progress tokens and waits until
/// it has sent nothing for a second and every progress begun has ended:
/// the jobs that opening a document starts are over. False after two
/// minutes.
inline bool wait_for_background_jobs(testing::LspServer &server) {
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  std::size_t answered = 0;
  std::size_t seen = 0;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::vector<testing::Received> received = server.received();
    std::size_t created = 0;
    std::size_t begun = 0;
    std::size_t ended = 0;
    for (const testing::Received &message : received) {
      const std::string method = message.json.value("method", "");
      if (method == "window/workDoneProgress/create") {
        if (++created > answered) {
          server.send({{"jsonrpc", "2.0"}, {"id", message.json["id"]}, {"result", nullptr}});
          ++answered;
        }
      } else if (method == "$/progress") {
        const std::string kind = message.json["params"]["value"].value("kind", "");
        begun += kind == "begin" ? 1 : 0;
        ended += kind == "end" ? 1 : 0;
      }
    }
    if (received.size() == seen && begun == created && ended == begun) {
      return true;
    }
    if (Clock::now() > deadline) {
      return false;
    }
    seen = received.size();
  }
}

/// The handshake (with work-done progress, so that jobs can be seen to
/// end), then `text` opened as the package's file; waits for its
/// diagnostics and for the jobs the opening started. False when one of
/// them did not come.
inline bool open_and_settle(testing::LspServer &server, const IndexedPackage &package,
                            const std::string &text) {
  testing::Json params = testing::LspServer::default_initialize_params();
  params["rootUri"] = package.root_uri();
  params["capabilities"] = {{"window", {{"workDoneProgress", true}}}};
  if (!server.handshake(params)) {
    return false;
  }
  server.notify("textDocument/didOpen",
                {{"textDocument",
                  {{"uri", package.uri()}, {"languageId", "r"}, {"version", 1}, {"text", text}}}});
  const bool published = server.wait_until(
      [&](const std::vector<testing::Received> &received) {
        return std::ranges::any_of(received, [&](const testing::Received &message) {
          return message.json.value("method", "") == "textDocument/publishDiagnostics" &&
                 message.json["params"]["uri"] == package.uri();
        });
      },
      std::chrono::milliseconds(60'000));
  return published && wait_for_background_jobs(server);
}

/// The didChange params of one character typed at `at` in `uri` at
/// `version`.
inline testing::Json typed_character(const std::string &uri, int version, TextPosition at) {
  const testing::Json position = {{"line", at.line}, {"character", at.character}};
  return {{"textDocument", {{"uri", uri}, {"version", version}}},
          {"contentChanges",
           testing::Json::array(
               {{{"range", {{"start", position}, {"end", position}}}, {"text", "x"}}})}};
}

} // namespace orvex::bench
