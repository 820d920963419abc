// The cost of reading the two notifications an editor sends most, against
// the parse of the same R file in the same run (P, `parser::core::parse`):
// a didOpen that holds a file of 5,000 lines (about 200 kB) must decode in
// at most a third of P, a one-character didChange in at most 1/200 of P.
// Decoding is the reader on the parsed JSON value, as the server calls it;
// the JSON text parse before it is timed beside it for reference.
//
// Each benchmark times its pieces with a steady clock inside one loop, so
// the floor and the measured step share the machine's state, and reports
// the absolute figures (`p_us`, `decode_us`, `json_us`) beside the ratio
// and its bound. A ratio above its bound fails the benchmark.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/corpus.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/lsp/protocol/sync.hpp"

namespace {

using namespace orvex;
using lsp::protocol::Json;
using Clock = std::chrono::steady_clock;

// The first 5,000 lines of a generated corpus.
const std::string &five_thousand_lines() {
  static const std::string text = [] {
    const std::string corpus = bench::generate_corpus(400'000, 11);
    std::size_t end = 0;
    for (int lines = 0; lines < 5'000; ++lines) {
      end = corpus.find('\n', end) + 1;
    }
    return corpus.substr(0, end);
  }();
  return text;
}

std::string did_open_text() {
  Json message = Json::object();
  message["textDocument"] = {{"uri", "file:///home/user/pkg/R/large.R"},
                             {"languageId", "r"},
                             {"version", 1},
                             {"text", five_thousand_lines()}};
  return message.dump();
}

std::string did_change_text() {
  return R"({"textDocument": {"uri": "file:///home/user/pkg/R/large.R", "version": 2},)"
         R"( "contentChanges": [{"range": {"start": {"line": 2500, "character": 7},)"
         R"( "end": {"line": 2500, "character": 7}}, "rangeLength": 0, "text": "x"}]})";
}

double microseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::micro>(duration).count();
}

template <typename Params>
void against_parse(benchmark::State &state, const std::string &message, double bound) {
  const std::string &source = five_thousand_lines();
  Clock::duration parse_time{};
  Clock::duration json_time{};
  Clock::duration decode_time{};
  for (auto _ : state) {
    auto start = Clock::now();
    auto tree = parser::core::parse(source, {});
    parse_time += Clock::now() - start;
    benchmark::DoNotOptimize(tree);

    start = Clock::now();
    Json value = Json::parse(message);
    json_time += Clock::now() - start;

    start = Clock::now();
    auto params = lsp::protocol::decode<Params>(std::move(value));
    decode_time += Clock::now() - start;
    if (!params) {
      state.SkipWithError("the message does not decode");
      return;
    }
    benchmark::DoNotOptimize(params);
  }
  const double n = static_cast<double>(state.iterations());
  const double p = microseconds(parse_time) / n;
  const double decode = microseconds(decode_time) / n;
  state.counters["p_us"] = p;
  state.counters["json_us"] = microseconds(json_time) / n;
  state.counters["decode_us"] = decode;
  state.counters["ratio"] = decode / p;
  state.counters["bound"] = bound;
  state.counters["bytes"] = static_cast<double>(source.size());
  if (decode / p > bound) {
    state.SkipWithError("decoding takes more than its share of the parse");
  }
}

void BM_DidOpenAgainstParse(benchmark::State &state) {
  static const std::string message = did_open_text();
  against_parse<lsp::protocol::DidOpenTextDocumentParams>(state, message, 1.0 / 3.0);
}
BENCHMARK(BM_DidOpenAgainstParse)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_DidChangeAgainstParse(benchmark::State &state) {
  static const std::string message = did_change_text();
  against_parse<lsp::protocol::DidChangeTextDocumentParams>(state, message, 1.0 / 200.0);
}
BENCHMARK(BM_DidChangeAgainstParse)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace
