// The cost of reading the two notifications an editor sends most, against
// the parse of the same R file in the same run (P, `parser::core::parse`):
// a didOpen that holds a file of 5,000 lines (about 200 kB) must decode in
// at most a third of P, a one-character didChange in at most 1/200 of P.
// Decoding is the reader on the parsed JSON value, as the server calls it;
// the JSON text parse before it is timed beside it for reference.
//
// Two results are written straight into JSON text and measured against the
// same P: the semantic tokens of that file (about 30,000)
// in at most a third of P, and a selection-range chain 10,000 links deep,
// written on a thread with the workers' 2 MiB stack, timed for reference
// (`write_us`, `bytes`).
//
// Each benchmark times its pieces with a steady clock inside one loop, so
// the floor and the measured step share the machine's state, and reports
// the absolute figures (`p_us`, `decode_us`, `json_us`) beside the ratio
// and its bound. A ratio above its bound fails the benchmark.
#include <benchmark/benchmark.h>

#include <pthread.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/corpus.hpp"
#include "bench/timing.hpp"
#include "orvex-parser/cst/kind.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/lsp/protocol/navigation.hpp"
#include "src/lsp/protocol/sync.hpp"

namespace {

using namespace orvex;
using namespace bench;
using lsp::protocol::Json;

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

// One token per token of the file that is not trivia (identifiers, literals
// and operators alike), at its line and byte column: about 30,000 for the
// 5,000 lines, where a real request, which marks names only, gives about
// 7,000. Identifiers are variables; everything else is written as a
// property, so the type column is not constant.
std::vector<lsp::protocol::SemanticToken> identifier_tokens(const cst::SyntaxTree &tree) {
  std::vector<lsp::protocol::SemanticToken> tokens;
  std::uint32_t line = 0;
  std::uint32_t line_start = 0;
  std::uint32_t scanned = 0;
  const std::string_view text = tree.text();
  for (std::uint32_t id = 0; id < tree.token_count(); ++id) {
    const cst::CstToken token = tree.token(cst::TokenId(id));
    if (cst::is_trivia(token.kind())) {
      continue;
    }
    const cst::TextSpan span = token.span();
    for (; scanned < span.start; ++scanned) {
      if (text[scanned] == '\n') {
        ++line;
        line_start = scanned + 1;
      }
    }
    tokens.push_back({{{line, span.start - line_start}, {line, span.end - line_start}},
                      token.kind() == cst::CstKind::IDENT
                          ? lsp::protocol::SemanticTokenType::Variable
                          : lsp::protocol::SemanticTokenType::Property,
                      0});
  }
  return tokens;
}

void BM_SemanticTokensAgainstParse(benchmark::State &state) {
  const std::string &source = five_thousand_lines();
  const auto tokens = identifier_tokens(*parser::core::parse(source, {}).tree);
  Clock::duration parse_time{};
  Clock::duration write_time{};
  std::size_t written_bytes = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    auto tree = parser::core::parse(source, {});
    parse_time += Clock::now() - start;
    benchmark::DoNotOptimize(tree);

    start = Clock::now();
    auto written = lsp::protocol::write_semantic_tokens(tokens);
    write_time += Clock::now() - start;
    written_bytes = written.text.size();
    benchmark::DoNotOptimize(written);
  }
  const double n = static_cast<double>(state.iterations());
  const double p = microseconds(parse_time) / n;
  const double write = microseconds(write_time) / n;
  const double bound = 1.0 / 3.0;
  state.counters["p_us"] = p;
  state.counters["write_us"] = write;
  state.counters["ratio"] = write / p;
  state.counters["bound"] = bound;
  state.counters["tokens"] = static_cast<double>(tokens.size());
  state.counters["bytes"] = static_cast<double>(written_bytes);
  if (write / p > bound) {
    static std::string message;
    message =
        "writing the tokens takes more than its share of the parse: " + std::to_string(write) +
        " us against P = " + std::to_string(p) + " us";
    state.SkipWithError(message.c_str());
  }
}
BENCHMARK(BM_SemanticTokensAgainstParse)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// Runs `work` on a thread with the workers' 2 MiB stack; false when the
// thread cannot be made.
template <typename Work> bool on_worker_stack(Work &work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0 ||
      pthread_attr_setstacksize(&attributes, std::size_t{2} * 1024 * 1024) != 0) {
    return false;
  }
  pthread_t thread;
  const bool started = pthread_create(
                           &thread, &attributes,
                           [](void *argument) -> void * {
                             (*static_cast<Work *>(argument))();
                             return nullptr;
                           },
                           &work) == 0;
  if (started) {
    pthread_join(thread, nullptr);
  }
  pthread_attr_destroy(&attributes);
  return started;
}

void BM_DeepSelectionRangeChain(benchmark::State &state) {
  constexpr std::uint32_t kDepth = 10'000;
  lsp::protocol::SelectionRange chain;
  for (std::uint32_t i = 0; i < kDepth; ++i) {
    chain.chain.push_back({{kDepth - i, 0}, {kDepth + i, 0}});
  }
  const std::vector<lsp::protocol::SelectionRange> ranges{chain};
  Clock::duration write_time{};
  std::size_t written_bytes = 0;
  for (auto _ : state) {
    auto work = [&] {
      const auto start = Clock::now();
      auto written = lsp::protocol::write_selection_ranges(ranges);
      write_time += Clock::now() - start;
      written_bytes = written.text.size();
      benchmark::DoNotOptimize(written);
    };
    if (!on_worker_stack(work)) {
      state.SkipWithError("no thread with a 2 MiB stack");
      return;
    }
  }
  state.counters["depth"] = kDepth;
  state.counters["write_us"] = microseconds(write_time) / static_cast<double>(state.iterations());
  state.counters["bytes"] = static_cast<double>(written_bytes);
}
BENCHMARK(BM_DeepSelectionRangeChain)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

} // namespace
