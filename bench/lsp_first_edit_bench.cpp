// The first edit of a package file opened in the language server, as a
// process through the test client on pipes: a package of a 5,000-line file
// (a prefix of the generated corpus that parses) and 40 small files, its
// index made beforehand, so that no index job runs R while edits are timed.
//
//   first edit   the file opened, its diagnostics waited for, then at once
//                one character typed at the end of a comment line in its
//                middle: the time until the client holds the diagnostics of
//                that version, median over 5 servers started afresh. What
//                the opening leaves to do (the workspace's files coming in,
//                the index and help read ahead) runs while it is typed, as
//                in an editor;
//   later edits  once those jobs have ended, the same for 20 more characters
//                typed one at a time, median;
//   L            `orvex lint` of the same file as a process with the same
//                cache, wall time, median of 5.
//
// The first edit must cost at most L (`ratio_to_l`, bound 1): what the
// opening leaves behind is done beside the edit, not in its way. Its ratio to
// the later edits is recorded beside.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "bench/corpus.hpp"
#include "bench/lsp_session.hpp"
#include "bench/timing.hpp"
#include "orvex-parser/parser/core.hpp"
#include "tests/support/lsp_client.hpp"

namespace {

using namespace orvex;
using namespace bench;
using testing::Json;
using testing::LspServer;

constexpr int kServers = 5;
constexpr int kLaterEdits = 20;
constexpr int kSmallFiles = 40;

// The first 5,000 lines of the generated corpus or the shortest longer
// prefix that parses: a file with parse errors would get their findings
// alone, and its edits would run no rule.
std::string parsing_prefix() {
  const std::string corpus = generate_corpus(600'000, 11);
  std::size_t end = five_thousand_lines().size();
  while (end < corpus.size()) {
    std::string text = corpus.substr(0, end);
    if (parser::core::parse(std::string_view(text), {}).ok()) {
      return text;
    }
    end = corpus.find('\n', end);
    end = end == std::string::npos ? corpus.size() : end + 1;
  }
  return corpus;
}

bool published(const std::vector<testing::Received> &received, const std::string &uri,
               int version) {
  return std::ranges::any_of(received, [&](const testing::Received &message) {
    return message.json.value("method", "") == "textDocument/publishDiagnostics" &&
           message.json["params"]["uri"] == uri &&
           message.json["params"].value("version", -1) == version;
  });
}

// Sends one typed character and waits for the diagnostics of its version;
// the milliseconds between, or none after a minute.
std::optional<double> timed_edit(LspServer &server, const std::string &uri, int version,
                                 TextPosition at) {
  const auto begin = Clock::now();
  server.notify("textDocument/didChange", typed_character(uri, version, at));
  if (!server.wait_until(
          [&](const std::vector<testing::Received> &received) {
            return published(received, uri, version);
          },
          std::chrono::milliseconds(60'000))) {
    return std::nullopt;
  }
  return milliseconds_of(Clock::now() - begin);
}

// The wall time of `orvex lint` on the package's file, in milliseconds;
// none when the command failed (1, for findings, is no failure).
std::optional<double> command_line_lint_ms(const IndexedPackage &package) {
  testing::ServerOptions options = package.server_options();
  options.arguments = {"lint", "--output", "concise", package.path()};
  const auto begin = Clock::now();
  LspServer command(std::move(options));
  command.close_input();
  const std::optional<int> status = command.wait_for_exit(std::chrono::milliseconds(120'000));
  if (!status || *status > 1) {
    return std::nullopt;
  }
  return milliseconds_of(Clock::now() - begin);
}

void BM_FirstEditAfterOpen(benchmark::State &state) {
  const std::string text = parsing_prefix();
  const std::optional<TextPosition> comment = end_of_comment_line(text, 2'500);
  if (!comment) {
    state.SkipWithError("the file has no comment line where one was expected");
    return;
  }
  const IndexedPackage package(text);
  for (int file = 0; file < kSmallFiles; ++file) {
    package.write("R/small_" + std::to_string(file) + ".R",
                  generate_corpus(2'000, 100 + static_cast<std::uint64_t>(file)));
  }
  if (!package.index()) {
    state.SkipWithError("orvex index failed");
    return;
  }
  std::vector<double> lint_ms;
  for (int run = 0; run < 5; ++run) {
    const std::optional<double> ms = command_line_lint_ms(package);
    if (!ms) {
      state.SkipWithError("orvex lint failed");
      return;
    }
    lint_ms.push_back(*ms);
  }

  const std::string &uri = package.uri();
  std::vector<double> first_ms;
  std::vector<double> later_ms;
  for (auto _ : state) {
    for (int server_run = 0; server_run < kServers; ++server_run) {
      LspServer server(package.server_options());
      Json params = LspServer::default_initialize_params();
      params["rootUri"] = package.root_uri();
      params["capabilities"] = {{"window", {{"workDoneProgress", true}}}};
      if (!server.handshake(params)) {
        state.SkipWithError("no handshake");
        return;
      }
      server.notify(
          "textDocument/didOpen",
          {{"textDocument", {{"uri", uri}, {"languageId", "r"}, {"version", 1}, {"text", text}}}});
      if (!server.wait_until(
              [&](const std::vector<testing::Received> &received) {
                return published(received, uri, 1);
              },
              std::chrono::milliseconds(60'000))) {
        state.SkipWithError("no diagnostics for the opened file");
        return;
      }
      int version = 1;
      std::size_t typed = 0;
      const std::optional<double> first =
          timed_edit(server, uri, ++version, {comment->line, comment->character + typed++});
      if (!first) {
        state.SkipWithError("no diagnostics for the first edit");
        return;
      }
      first_ms.push_back(*first);
      if (!wait_for_background_jobs(server)) {
        state.SkipWithError("the jobs of the opening did not end");
        return;
      }
      // The later edits of the first server only: every server's are alike.
      for (int edit = 0; server_run == 0 && edit < kLaterEdits; ++edit) {
        const std::optional<double> later =
            timed_edit(server, uri, ++version, {comment->line, comment->character + typed++});
        if (!later) {
          state.SkipWithError("no diagnostics for a later edit");
          return;
        }
        later_ms.push_back(*later);
      }
      (void)server.shutdown_and_exit();
    }
  }
  const double l = median(lint_ms);
  const double first = median(first_ms);
  const double later = median(later_ms);
  state.counters["l_ms"] = l;
  state.counters["first_edit_ms"] = first;
  state.counters["first_edit_max_ms"] = *std::ranges::max_element(first_ms);
  state.counters["later_edit_ms"] = later;
  state.counters["first_to_later"] = later > 0 ? first / later : 0;
  state.counters["ratio_to_l"] = first / l;
  state.counters["bound"] = 1.0;
  if (first > l) {
    const std::string why = "first edit to diagnostics " + std::to_string(first) +
                            " ms against orvex lint " + std::to_string(l) + " ms: more than L";
    state.SkipWithError(why.c_str());
  }
}
BENCHMARK(BM_FirstEditAfterOpen)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
