// Formatting throughput on the generated corpus, one core: the whole run
// from source text to formatted text (parse, layout by the construct rules,
// printing), and the layout step alone on trees parsed beforehand. Bytes
// are those of the input.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/corpus.hpp"
#include "orvex-formatter/formatter/format.hpp"
#include "orvex-formatter/formatter/rules/expressions.hpp"
#include "orvex-parser/parser/core.hpp"

namespace {

using namespace orvex;

// 40 files of about 100 kB, the corpus the parser benchmarks use.
const std::vector<std::string> &corpus() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
      out.push_back(bench::generate_corpus(100'000, seed));
    }
    return out;
  }();
  return files;
}

std::size_t corpus_bytes() {
  std::size_t bytes = 0;
  for (const std::string &file : corpus()) {
    bytes += file.size();
  }
  return bytes;
}

void BM_FormatSource(benchmark::State &state) {
  const formatter::FormatOptions options;
  std::size_t out_bytes = 0;
  for (auto _ : state) {
    out_bytes = 0;
    for (const std::string &text : corpus()) {
      formatter::FormatResult<std::string> result = formatter::format_source(text, options, {});
      if (!result) {
        state.SkipWithError(formatter::format_error_display(result.error()).c_str());
        return;
      }
      out_bytes += result->size();
      benchmark::DoNotOptimize(result->data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus_bytes()));
  state.counters["output_per_input"] = static_cast<double>(out_bytes) / corpus_bytes();
}
BENCHMARK(BM_FormatSource)->Unit(benchmark::kMillisecond);

// The construct rules alone: every top-level expression of every file laid
// out into one arena per file, without printing.
void BM_RulesLayout(benchmark::State &state) {
  std::vector<cst::ParseResult> trees;
  for (const std::string &text : corpus()) {
    trees.push_back(parser::core::parse(text, {}));
  }
  std::size_t n_nodes = 0;
  for (auto _ : state) {
    n_nodes = 0;
    for (const cst::ParseResult &tree : trees) {
      formatter::IrArena arena;
      const formatter::FormatContext ctx{formatter::FormatOptions{}, std::nullopt, arena};
      for (cst::CstNode node = tree.root().first_child_node(); node;
           node = node.next_sibling_node()) {
        formatter::FormatResult<formatter::Ir> ir =
            formatter::rules::expressions::format_expr(node, 0, ctx);
        benchmark::DoNotOptimize(ir);
      }
      n_nodes += arena.node_count();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus_bytes()));
  state.counters["layout_nodes_per_byte"] = static_cast<double>(n_nodes) / corpus_bytes();
}
BENCHMARK(BM_RulesLayout)->Unit(benchmark::kMillisecond);

} // namespace
