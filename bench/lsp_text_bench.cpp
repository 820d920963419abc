// The requests answered from a document's text (folds, selection ranges,
// semantic tokens, highlights, links, colours, colour presentations)
// through `orvex lsp`, on the first 5,000 lines of a generated corpus:
//
//   warm   the same text asked again (its parse and model shared): median
//          at most P/2 for each request;
//   edit   the first request right after an edit (a fresh parse): median
//          at most 1.5 P.
//
// A request is timed from its sending to the first byte of its answer.
//
// P is the in-process parse of the same text and L the in-process lint of
// that one file from scratch with its package loaded, both measured in the
// same run; the absolute figures are printed beside the ratios. A ratio
// above its bound fails the benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/corpus.hpp"
#include "bench/timing.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/ide/single_file.hpp"
#include "src/linter/check/entries.hpp"
#include "tests/support/lsp_client.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace orvex;
using namespace bench;
using testing::Json;
using testing::LspServer;

struct Method {
  const char *name;
  const char *method;
};

constexpr Method kMethods[] = {
    {"folding", "textDocument/foldingRange"},
    {"selection", "textDocument/selectionRange"},
    {"tokens", "textDocument/semanticTokens/full"},
    {"highlight", "textDocument/documentHighlight"},
    {"links", "textDocument/documentLink"},
    {"colors", "textDocument/documentColor"},
    {"presentation", "textDocument/colorPresentation"},
};

Json params_of(const std::string &method, const std::string &uri) {
  Json params = {{"textDocument", {{"uri", uri}}}};
  const Json position = {{"line", 2500}, {"character", 4}};
  if (method == "textDocument/selectionRange") {
    params["positions"] = {position};
  } else if (method == "textDocument/documentHighlight") {
    params["position"] = position;
  } else if (method == "textDocument/colorPresentation") {
    params["color"] = {{"red", 1}, {"green", 0.5}, {"blue", 0}, {"alpha", 1}};
    params["range"] = {{"start", position}, {"end", position}};
  }
  return params;
}

void BM_TextRequestsAgainstParse(benchmark::State &state) {
  const std::string &text = five_thousand_lines();
  const testing::TempDir package;
  package.write("DESCRIPTION", "Package: pkg\nVersion: 1.0\n");
  const std::string file = package.write("R/large.R", text);
  const std::string uri = "file://" + file;

  std::vector<double> parse_us;
  std::vector<double> lint_us;
  const auto rule_set = linter::check::rule_set_for(config::LintConfig{});
  if (!rule_set) {
    state.SkipWithError("no rule set");
    return;
  }
  for (int run = 0; run < 20; ++run) {
    auto begin = Clock::now();
    auto tree = parser::core::parse(text, {});
    parse_us.push_back(microseconds_of(Clock::now() - begin));
    benchmark::DoNotOptimize(tree);
  }
  for (int run = 0; run < 5; ++run) {
    const auto begin = Clock::now();
    ide::SingleFileLint lint(*rule_set, nullptr);
    auto findings = lint.lint_member(Path("large.R"), Path(file), text);
    lint_us.push_back(microseconds_of(Clock::now() - begin));
    benchmark::DoNotOptimize(findings);
  }
  const double p = median(parse_us);
  const double l = median(lint_us);

  // Answers are read on this thread: a request's time is from its sending
  // to the first byte of its answer, which leaves out the client's own
  // reading of a large answer.
  testing::ServerOptions options;
  options.read_while_writing = false;
  LspServer server(std::move(options));
  server.send(testing::request_message(0, "initialize", LspServer::default_initialize_params()));
  if (!server.read_next()) {
    state.SkipWithError("no initialize reply");
    return;
  }
  server.notify("initialized");
  // The time to the answer of one request, or none when it has none.
  const auto timed = [&server](const char *method, const Json &params) -> std::optional<double> {
    const auto begin = Clock::now();
    server.request(method, params);
    if (!server.output_pending()) {
      return std::nullopt;
    }
    const double elapsed = microseconds_of(Clock::now() - begin);
    if (!server.read_next()) {
      return std::nullopt;
    }
    return elapsed;
  };
  server.notify(
      "textDocument/didOpen",
      {{"textDocument", {{"uri", uri}, {"languageId", "r"}, {"version", 1}, {"text", text}}}});
  std::string failure;
  int version = 1;
  for (auto _ : state) {
    for (const Method &method : kMethods) {
      const Json params = params_of(method.method, uri);
      std::vector<double> warm_us;
      std::vector<double> edit_us;
      if (!timed(method.method, params)) {
        state.SkipWithError("no answer");
        return;
      }
      for (int run = 0; run < 20; ++run) {
        const auto elapsed = timed(method.method, params);
        if (!elapsed) {
          state.SkipWithError("no answer");
          return;
        }
        warm_us.push_back(*elapsed);
      }
      for (int run = 0; run < 10; ++run) {
        Json change = {{"text", "# edit\n"}};
        // A line typed in the middle of the file.
        change["range"] = {{"start", {{"line", 2000}, {"character", 0}}},
                           {"end", {{"line", 2000}, {"character", 0}}}};
        Json edit = {{"textDocument", {{"uri", uri}, {"version", ++version}}}};
        edit["contentChanges"] = Json::array({change});
        server.notify("textDocument/didChange", edit);
        const auto elapsed = timed(method.method, params);
        if (!elapsed) {
          state.SkipWithError("no answer");
          return;
        }
        edit_us.push_back(*elapsed);
      }
      const double warm = median(warm_us);
      const double edit = median(edit_us);
      state.counters[std::string(method.name) + "_warm_us"] = warm;
      state.counters[std::string(method.name) + "_warm_ratio"] = warm / p;
      state.counters[std::string(method.name) + "_edit_us"] = edit;
      state.counters[std::string(method.name) + "_edit_ratio"] = edit / p;
      if (warm > p / 2 && failure.empty()) {
        failure = std::string(method.name) + " warm " + std::to_string(warm) + " us against P " +
                  std::to_string(p) + " us: more than P/2";
      }
      if (edit > 1.5 * p && failure.empty()) {
        failure = std::string(method.name) + " after an edit " + std::to_string(edit) +
                  " us against P " + std::to_string(p) + " us: more than 1.5 P";
      }
    }
  }
  state.counters["p_us"] = p;
  state.counters["l_us"] = l;
  state.counters["bytes"] = static_cast<double>(text.size());
  server.shutdown_and_exit();
  if (!failure.empty()) {
    state.SkipWithError(failure.c_str());
  }
}
BENCHMARK(BM_TextRequestsAgainstParse)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
