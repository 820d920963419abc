// The requests answered from a document's text (folds, selection ranges,
// semantic tokens, highlights, links, colours, colour presentations)
// through `orvex lsp`, on the first 5,000 lines of a generated corpus:
//
//   warm   the same text asked again (its parse and model shared): median
//          at most P/2 for each request;
//   edit   the first request right after an edit (a fresh parse): median
//          at most 1.5 P;
//   together after an edit
//          folds, highlights and semantic tokens sent at once right after
//          each of 20 one-character edits of a comment 30 ms apart, as an
//          editor asks for them, in the file of a package whose index was
//          made beforehand: each one's median at most 1.5 P, p95 recorded.
//
// A request is timed from its sending to the first byte of its answer;
// those sent together, from their sending to the last byte of each answer,
// read as it comes.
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
#include <string_view>
#include <thread>
#include <vector>

#include "bench/corpus.hpp"
#include "bench/lsp_session.hpp"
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

// P: the median of 20 in-process parses of `text`, in microseconds.
double parse_median_us(const std::string &text) {
  std::vector<double> parse_us;
  for (int run = 0; run < 20; ++run) {
    const auto begin = Clock::now();
    auto tree = parser::core::parse(text, {});
    parse_us.push_back(microseconds_of(Clock::now() - begin));
    benchmark::DoNotOptimize(tree);
  }
  return median(parse_us);
}

void BM_TextRequestsAgainstParse(benchmark::State &state) {
  const std::string &text = five_thousand_lines();
  const testing::TempDir package;
  package.write("DESCRIPTION", "Package: pkg\nVersion: 1.0\n");
  const std::string file = package.write("R/large.R", text);
  const std::string uri = "file://" + file;

  std::vector<double> lint_us;
  const auto rule_set = linter::check::rule_set_for(config::LintConfig{});
  if (!rule_set) {
    state.SkipWithError("no rule set");
    return;
  }
  const double p = parse_median_us(text);
  for (int run = 0; run < 5; ++run) {
    const auto begin = Clock::now();
    ide::SingleFileLint lint(*rule_set, nullptr);
    auto findings = lint.lint_member(Path("large.R"), Path(file), text);
    lint_us.push_back(microseconds_of(Clock::now() - begin));
    benchmark::DoNotOptimize(findings);
  }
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

void BM_TextRequestsTogetherAfterEdit(benchmark::State &state) {
  constexpr int kEdits = 20;
  constexpr auto kEditGap = std::chrono::milliseconds(30);
  constexpr Method kTogether[] = {
      {"folding", "textDocument/foldingRange"},
      {"highlight", "textDocument/documentHighlight"},
      {"tokens", "textDocument/semanticTokens/full"},
  };

  const std::string &text = five_thousand_lines();
  // The highlights of a local variable (assigned once, read once);
  // characters typed at the end of a comment line before it, which move no
  // line.
  const std::optional<TextPosition> variable = find_from_line(text, "result <- ", 2'400);
  const std::optional<TextPosition> comment = end_of_comment_line(text, 2'000);
  if (!variable || !comment || comment->line >= variable->line) {
    state.SkipWithError("the file has no call or comment line where they were expected");
    return;
  }
  const IndexedPackage package(text);
  if (!package.index()) {
    state.SkipWithError("orvex index failed");
    return;
  }
  const double p = parse_median_us(text);

  LspServer server(package.server_options());
  if (!open_and_settle(server, package, text)) {
    state.SkipWithError("no settled server with the file open");
    return;
  }
  const std::string &uri = package.uri();
  std::vector<Json> params;
  for (const Method &method : kTogether) {
    params.push_back({{"textDocument", {{"uri", uri}}}});
    if (std::string_view(method.method) == "textDocument/documentHighlight") {
      params.back()["position"] = {{"line", variable->line},
                                   {"character", variable->character + 2}};
    }
  }
  // Sends the three in one write and returns each one's time to its whole
  // answer, in microseconds; none when one had no result or found nothing.
  long long next_id = 1'000'000;
  const auto together = [&]() -> std::optional<std::vector<double>> {
    std::string frames;
    std::vector<Json> ids;
    for (std::size_t index = 0; index < std::size(kTogether); ++index) {
      ids.emplace_back(++next_id);
      frames += testing::frame(
          testing::request_message(ids.back(), kTogether[index].method, params[index]).dump());
    }
    const auto begin = Clock::now();
    if (!server.send_raw(frames)) {
      return std::nullopt;
    }
    std::vector<double> elapsed;
    for (const Json &id : ids) {
      const auto reply = server.wait_for_response(id);
      if (!reply || !reply->json.contains("result") || reply->json["result"].empty()) {
        return std::nullopt;
      }
      elapsed.push_back(microseconds_of(reply->arrival - begin));
    }
    return elapsed;
  };
  // The first answers make the server's parse and model of the text.
  if (!together()) {
    state.SkipWithError("no answer");
    return;
  }
  std::vector<std::vector<double>> edit_us(std::size(kTogether));
  int version = 1;
  std::size_t typed = 0;
  for (auto _ : state) {
    auto next_edit = Clock::now();
    for (int edit = 0; edit < kEdits; ++edit) {
      std::this_thread::sleep_until(next_edit);
      next_edit = Clock::now() + kEditGap;
      server.notify("textDocument/didChange",
                    typed_character(uri, ++version, {comment->line, comment->character + typed}));
      ++typed;
      const auto elapsed = together();
      if (!elapsed) {
        state.SkipWithError("no answer after an edit");
        return;
      }
      for (std::size_t index = 0; index < elapsed->size(); ++index) {
        edit_us[index].push_back((*elapsed)[index]);
      }
    }
  }
  // A failure's message carries every figure, since a failed benchmark
  // prints no counters.
  std::string figures;
  std::string above;
  for (std::size_t index = 0; index < std::size(kTogether); ++index) {
    const std::string name = kTogether[index].name;
    const double edit = median(edit_us[index]);
    const double p95 = percentile(edit_us[index], 0.95);
    state.counters[name + "_edit_us"] = edit;
    state.counters[name + "_edit_p95_us"] = p95;
    state.counters[name + "_edit_ratio"] = edit / p;
    figures += name + " " + std::to_string(edit) + " us (p95 " + std::to_string(p95) + " us, " +
               std::to_string(edit / p) + " P), ";
    if (edit > 1.5 * p) {
      above += above.empty() ? name : ", " + name;
    }
  }
  state.counters["p_us"] = p;
  state.counters["bound"] = 1.5;
  state.counters["bytes"] = static_cast<double>(text.size());
  server.shutdown_and_exit();
  if (!above.empty()) {
    const std::string why = "sent together after an edit: " + figures + "against P " +
                            std::to_string(p) + " us: " + above + " more than 1.5 P";
    state.SkipWithError(why.c_str());
  }
}
BENCHMARK(BM_TextRequestsTogetherAfterEdit)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
