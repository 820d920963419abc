// Background lint in the language server, in process: a one-character edit
// of a 5,000-line file in a 200-file generated package, from the moment
// the didChange reaches the main loop to the lint result it posts back.
//
//   edit to result   median over the edits, at most L, the lint of that one
//                    file from scratch with its package loaded, measured in
//                    the same run; p95 is recorded beside it, as is P, the
//                    parse of the same file.
//
// A ratio above its bound fails the benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/corpus.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/ide/lint_paths.hpp"
#include "src/lsp/lint_thread/lint_thread.hpp"
#include "src/lsp/protocol/file_uri.hpp"
#include "src/lsp/state/state.hpp"

namespace {

using namespace orvex;
using Clock = std::chrono::steady_clock;
using lsp::state::Json;

constexpr int kFiles = 200;
constexpr std::size_t kLines = 5000;

double milliseconds_of(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  if (values.empty()) {
    return 0.0;
  }
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  return values[at];
}

std::size_t line_count(const std::string &text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

void write_text(const std::filesystem::path &path, const std::string &text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A package of `kFiles` R files under a fresh directory, the first of
// about `kLines` lines; removed with the object.
struct Package {
  std::filesystem::path root;
  std::filesystem::path big_file;
  std::string big_text;

  Package() {
    root = std::filesystem::temp_directory_path() /
           ("orvex-lsp-lint-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    write_text(root / "DESCRIPTION",
               "Package: benchpkg\nVersion: 0.1.0\nTitle: Bench\nDescription: Bench.\n"
               "License: MIT\nAuthors@R: person(\"A\", \"B\", role = c(\"aut\", \"cre\"))\n");
    std::size_t bytes = 200'000;
    for (;;) {
      big_text = bench::generate_corpus(bytes, 7);
      if (line_count(big_text) >= kLines) {
        break;
      }
      bytes += bytes / 4;
    }
    big_file = root / "R" / "big.R";
    write_text(big_file, big_text);
    for (int file = 1; file < kFiles; ++file) {
      write_text(root / "R" / ("file_" + std::to_string(file) + ".R"),
                 bench::generate_corpus(2'000, 100 + static_cast<std::uint64_t>(file)));
    }
  }
  ~Package() { std::filesystem::remove_all(root); }
  Package(const Package &) = delete;
  Package &operator=(const Package &) = delete;
};

// The main loop's state with a running lint thread and read pool, as the
// server wires them, minus the transport.
struct Server {
  lsp::state::ServerState state;
  lsp::runtime::Receiver<lsp::state::ServerEvent> events;
  lsp::runtime::Receiver<lsp::transport::Message> client;
  std::optional<lsp::task_pool::TaskPool> pool;
  lsp::runtime::NamedThread lint;

  explicit Server(const Path &root) {
    auto [client_tx, client_rx] = lsp::runtime::channel<lsp::transport::Message>();
    auto [events_tx, events_rx] = lsp::runtime::channel<lsp::state::ServerEvent>();
    auto [lint_tx, lint_rx] = lsp::runtime::channel<lsp::state::LintRequest>();
    auto [read_tx, read_rx] = lsp::runtime::channel<lsp::state::ReadRequest>();
    client = std::move(client_rx);
    events = std::move(events_rx);
    state.client = std::move(client_tx);
    state.events = events_tx;
    state.lint_requests = std::move(lint_tx);
    state.read_requests = std::move(read_tx);
    pool.emplace("orvex-lsp-read", 4);
    lint = lsp::lint_thread::start(lsp::lint_thread::StartArgs{
        std::move(events_tx), pool->sender(), std::move(lint_rx), std::move(read_rx), true, {}});
    state.roots = {root};
    (void)state.lint_requests.send(lsp::state::WorkspaceRoots{state.roots});
  }
  ~Server() {
    state.lint_requests.release();
    lint.join();
    pool->join();
  }
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  // Waits for the lint result of `uri` at its current revision; false at
  // the deadline.
  bool wait_for_result(const std::string &uri) {
    const std::uint64_t revision = state.documents.at(uri).revision;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    for (;;) {
      auto received = events.recv_until(deadline);
      auto *event = std::get_if<lsp::state::ServerEvent>(&received);
      if (event == nullptr) {
        return false;
      }
      if (const auto *result = std::get_if<lsp::state::LintResult>(event)) {
        if (result->uri == uri && result->revision == revision) {
          return true;
        }
      }
    }
  }
};

Json position(std::size_t line, std::size_t character) {
  return Json{{"line", line}, {"character", character}};
}

void BM_EditToLintResult(benchmark::State &state) {
  ::setenv("ORVEX_CACHE_DIR",
           (std::filesystem::temp_directory_path() / "orvex-bench-no-cache").c_str(), 1);
  const Package package;
  const Path big_path(package.big_file.string());

  // P: the parse of the file; L: its lint from scratch with its package.
  std::vector<double> parse_ms;
  std::vector<double> lint_ms;
  for (int run = 0; run < 5; ++run) {
    auto begin = Clock::now();
    auto tree = parser::core::parse(package.big_text, {});
    parse_ms.push_back(milliseconds_of(Clock::now() - begin));
    benchmark::DoNotOptimize(tree);
    begin = Clock::now();
    auto report = ide::lint_paths(std::span<const Path>(&big_path, 1), config::LintConfig{},
                                  file_discovery::DiscoverySettings{},
                                  std::make_shared<const rindex::InstalledIndex>());
    lint_ms.push_back(milliseconds_of(Clock::now() - begin));
    if (!report) {
      state.SkipWithError("the in-process lint failed");
      return;
    }
  }

  Server server(Path(package.root.string()));
  const std::string uri = lsp::protocol::path_to_file_uri(big_path)->text();
  lsp::state::did_open(
      server.state,
      Json{{"textDocument",
            {{"uri", uri}, {"languageId", "r"}, {"version", 1}, {"text", package.big_text}}}});
  if (!server.wait_for_result(uri)) {
    state.SkipWithError("no lint result for the opened file");
    return;
  }
  // The edit: a character typed at the start of a line in the middle of
  // the file, then taken away again.
  const std::size_t line = line_count(package.big_text) / 2;
  std::vector<double> edit_ms;
  int version = 1;
  for (auto _ : state) {
    const bool insert = version % 2 == 1;
    Json change{{"range", {{"start", position(line, 0)}, {"end", position(line, insert ? 0 : 1)}}},
                {"text", insert ? " " : ""}};
    Json params{{"textDocument", {{"uri", uri}, {"version", ++version}}},
                {"contentChanges", Json::array({std::move(change)})}};
    const auto begin = Clock::now();
    lsp::state::did_change(server.state, std::move(params));
    if (!server.wait_for_result(uri)) {
      state.SkipWithError("no lint result for an edit");
      return;
    }
    edit_ms.push_back(milliseconds_of(Clock::now() - begin));
  }
  const double p = percentile(parse_ms, 0.5);
  const double l = percentile(lint_ms, 0.5);
  const double edit = percentile(edit_ms, 0.5);
  state.counters["p_ms"] = p;
  state.counters["l_ms"] = l;
  state.counters["edit_median_ms"] = edit;
  state.counters["edit_p95_ms"] = percentile(edit_ms, 0.95);
  state.counters["ratio_to_l"] = edit / l;
  state.counters["bound"] = 1.0;
  state.counters["lines"] = static_cast<double>(line_count(package.big_text));
  if (edit > l) {
    const std::string why = "edit to result " + std::to_string(edit) + " ms against L " +
                            std::to_string(l) + " ms: more than L";
    state.SkipWithError(why.c_str());
  }
}
BENCHMARK(BM_EditToLintResult)->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace
