// Building the name model of parsed files, one core, parsing excluded: the
// generated corpus (40 files of about 100 kB) and, when it has been fetched,
// the real-world corpus file by file. The counter gives the model's bytes
// per source byte.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/corpus.hpp"
#include "bench/realworld_corpus.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/semantic/builder.hpp"

namespace {

using namespace orvex;

// Parse results kept for timing, with the summed size of their sources. The sum is both the
// throughput unit and the memory counter's denominator, so it must cover exactly the texts in
// `parsed`.
struct ParsedCorpus {
  std::vector<cst::ParseResult> parsed;
  std::size_t bytes = 0;
};

// Callers drop their strings once this returns, so the results must stay usable without them.
ParsedCorpus parse_all(const std::vector<std::string> &texts) {
  ParsedCorpus out;
  for (const std::string &text : texts) {
    out.parsed.push_back(parser::core::parse(text, parser::core::ParseOptions{}));
    out.bytes += text.size();
  }
  return out;
}

void build_models(benchmark::State &state, const ParsedCorpus &corpus) {
  std::size_t model_bytes = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counter describes one build of the corpus however many iterations
    // run.
    model_bytes = 0;
    for (const cst::ParseResult &result : corpus.parsed) {
      const semantic::SemanticModel model = semantic::build_semantic_model(result.root());
      model_bytes += model.memory_bytes();
      benchmark::DoNotOptimize(model.reads().data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.bytes));
  state.counters["model_bytes_per_byte"] = static_cast<double>(model_bytes) / corpus.bytes;
}

void BM_SemanticModel(benchmark::State &state) {
  // Static because the library may call this function several times while it settles the iteration
  // count; generating and parsing happen on the first call only.
  static const ParsedCorpus corpus = [] {
    std::vector<std::string> texts;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
      texts.push_back(bench::generate_corpus(100'000, seed));
    }
    return parse_all(texts);
  }();
  build_models(state, corpus);
}
BENCHMARK(BM_SemanticModel)->Unit(benchmark::kMillisecond);

void BM_SemanticModelRealworld(benchmark::State &state) {
  // A failure is cached like a success, so later calls report the same error without searching for
  // the files again.
  static const Result<ParsedCorpus> corpus = []() -> Result<ParsedCorpus> {
    Result<std::vector<Path>> paths = bench::find_realworld_files();
    if (!paths) {
      return std::unexpected(paths.error());
    }
    Result<bench::RealworldCorpus> read = bench::read_realworld_corpus(*paths);
    if (!read) {
      return std::unexpected(read.error());
    }
    return parse_all(read->texts);
  }();
  if (!corpus) {
    // Return before the timed loop, since there is no corpus to dereference.
    state.SkipWithError(corpus.error().to_string().c_str());
    return;
  }
  build_models(state, *corpus);
}
BENCHMARK(BM_SemanticModelRealworld)
    ->Name("BM_SemanticModel/realworld_files")
    ->Unit(benchmark::kMillisecond);

} // namespace
