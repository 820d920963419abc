// The per-file project facts of the generated corpus laid out as one package
// (40 files of about 100 kB under R/, a DESCRIPTION and a NAMESPACE), one
// core: the package record read from disk, then for every file its parse,
// model, package references, class definitions, roxygen topics, source
// edges, top-level events and promise seeds.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/corpus.hpp"
#include "orvex-base/path.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/file_discovery/package_roots.hpp"
#include "src/ide/loader.hpp"
#include "src/project/class_defs.hpp"
#include "src/project/package_references.hpp"
#include "src/project/promise_seeds.hpp"
#include "src/project/roxygen_topics.hpp"
#include "src/project/source_edges.hpp"
#include "src/project/top_level_events.hpp"
#include "src/semantic/builder.hpp"

namespace {

using namespace orvex;
namespace fs = std::filesystem;

// The package is written to a temporary directory once, and removed when
// the program ends.
struct CorpusPackage {
  CorpusPackage() = default;
  CorpusPackage(CorpusPackage &&) = default;
  CorpusPackage(const CorpusPackage &) = delete;
  CorpusPackage &operator=(const CorpusPackage &) = delete;
  CorpusPackage &operator=(CorpusPackage &&) = delete;
  ~CorpusPackage() {
    if (!root.empty()) {
      std::error_code ignored;
      fs::remove_all(root, ignored);
    }
  }
  fs::path root;
  std::vector<Path> files;
  std::vector<std::string> texts;
  std::size_t bytes = 0;
};

const CorpusPackage &corpus_package() {
  static const CorpusPackage package = [] {
    CorpusPackage out;
    out.root = fs::temp_directory_path() / ("orvex-facts-bench-" + std::to_string(::getpid()));
    fs::create_directories(out.root / "R");
    std::ofstream(out.root / "DESCRIPTION") << "Package: corpuspkg\nVersion: 1.0\n";
    std::ofstream(out.root / "NAMESPACE") << "exportPattern(\"^[^.]\")\n";
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
      const fs::path file = out.root / "R" / ("file_" + std::to_string(seed) + ".R");
      std::string text = bench::generate_corpus(100'000, seed);
      std::ofstream(file, std::ios::binary) << text;
      out.bytes += text.size();
      out.files.emplace_back(file.string());
      out.texts.push_back(std::move(text));
    }
    return out;
  }();
  return package;
}

void BM_ProjectFacts(benchmark::State &state) {
  const CorpusPackage &package = corpus_package();
  std::size_t facts = 0;
  std::size_t parse_errors = 0;
  for (auto _ : state) {
    facts = 0;
    parse_errors = 0;
    // What the loader reads of the packages holding the files.
    std::vector<Path> directories;
    for (const Path &file : package.files) {
      if (std::optional<Path> parent = file.parent()) {
        directories.push_back(std::move(*parent));
      }
    }
    for (const Path &root : file_discovery::collect_package_roots(directories)) {
      facts += ide::read_package_texts(root).r_directory_files.size();
    }
    for (std::size_t i = 0; i < package.texts.size(); ++i) {
      const cst::ParseResult parsed =
          parser::core::parse(package.texts[i], parser::core::ParseOptions{});
      parse_errors += parsed.errors.size();
      const semantic::SemanticModel model = semantic::build_semantic_model(parsed.root());
      const std::optional<Path> base = package.files[i].parent();
      facts += project::deps::collect_package_references(parsed.root(), model).code_refs.size();
      facts += project::classes::collect_class_defs(parsed.root()).size();
      facts += project::roxygen::collect_roxygen_topics(parsed.root()).size();
      facts += project::source::collect_source_edges(parsed.root(), base).size();
      facts += project::source::collect_top_level_events(parsed.root(), base, model).size();
      facts += project::promises::collect_promise_seeds(parsed.root(), model).size();
    }
    benchmark::DoNotOptimize(facts);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package.bytes));
  state.counters["facts"] = static_cast<double>(facts);
  state.counters["parse_errors"] = static_cast<double>(parse_errors);
}
BENCHMARK(BM_ProjectFacts)->Unit(benchmark::kMillisecond);

} // namespace
