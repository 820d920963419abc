// The project graph of the generated corpus laid out as one package of
// 1,000 files of about 4 kB under R/, with a DESCRIPTION and a NAMESPACE,
// written to a temporary directory once (the package records are read from
// disk when the workspace is set). One round asks every project-wide query:
// the project, the scope, the definition, class, roxygen topic and free-read
// indexes, the reverse source edges, the package usage, the package
// promises, and the visibility of every file.
//
// BM_ProjectGraphColdBuild times a fresh database from registering the
// files to the last visibility. BM_ProjectGraphRevalidateAfterBodyEdit
// times one round after a one-character edit inside a function body of one
// file: that file is reparsed, its facts are found equal, and every query
// is revalidated without running again.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/corpus.hpp"
#include "orvex-base/path.hpp"
#include "orvex-base/shared_text.hpp"
#include "src/ide/loader.hpp"
#include "src/incremental/database.hpp"
#include "src/project_graph/project_queries.hpp"

namespace {

using namespace orvex;
using incremental::IncrementalDatabase;
using incremental::SourceFile;
namespace graph = project_graph;
namespace fs = std::filesystem;

constexpr int kFiles = 1000;
constexpr std::size_t kBytesPerFile = 4000;

// The package on disk and the texts of its files; the directory is removed
// when the program ends.
struct CorpusPackage {
  CorpusPackage() = default;
  CorpusPackage(const CorpusPackage &) = delete;
  CorpusPackage &operator=(const CorpusPackage &) = delete;
  ~CorpusPackage() {
    if (!root.empty()) {
      std::error_code ignored;
      fs::remove_all(root, ignored);
    }
  }
  fs::path root;
  std::vector<Path> paths;
  std::vector<SharedText> texts;
  std::size_t bytes = 0;
};

const CorpusPackage &corpus_package() {
  static const CorpusPackage *const package = [] {
    auto *out = new CorpusPackage();
    out->root = fs::temp_directory_path() / ("orvex-graph-bench-" + std::to_string(::getpid()));
    fs::create_directories(out->root / "R");
    out->root = fs::canonical(out->root);
    std::ofstream(out->root / "DESCRIPTION")
        << "Package: corpuspkg\nVersion: 1.0\nImports: cli, dplyr, glue, purrr, rlang, tidyr, "
           "vctrs\nSuggests: testthat\n";
    std::ofstream(out->root / "NAMESPACE")
        << "exportPattern(\"^[^.]\")\nimport(rlang)\nimportFrom(dplyr, filter, mutate)\n"
           "importFrom(glue, glue)\n";
    for (int i = 0; i < kFiles; ++i) {
      const fs::path file = out->root / "R" / ("file_" + std::to_string(i) + ".R");
      // Every file opens with the same small function, whose body the
      // revalidation benchmark edits.
      std::string text = "helper_" + std::to_string(i) +
                         " <- function(x) {\n  y <- x + 1\n  y\n}\n" +
                         bench::generate_corpus(kBytesPerFile, 5000 + i);
      std::ofstream(file, std::ios::binary) << text;
      out->bytes += text.size();
      out->paths.emplace_back(file);
      out->texts.push_back(SharedText::adopt(std::move(text)));
    }
    return out;
  }();
  return *package;
}

std::vector<SourceFile> register_files(IncrementalDatabase &db, const CorpusPackage &package) {
  orvex::ide::Loader loader(db);
  std::vector<SourceFile> files;
  files.reserve(package.paths.size());
  for (std::size_t i = 0; i < package.paths.size(); ++i) {
    files.push_back(loader.load_text(package.paths[i], package.texts[i]));
  }
  loader.set_workspace(files, {Path(package.root)});
  return files;
}

void ask_project_graph(IncrementalDatabase &db, const std::vector<SourceFile> &files) {
  benchmark::DoNotOptimize(&graph::workspace_project(db));
  benchmark::DoNotOptimize(&graph::project_graph(db));
  benchmark::DoNotOptimize(&graph::project_defs(db));
  benchmark::DoNotOptimize(&graph::project_classes(db));
  benchmark::DoNotOptimize(&graph::project_roxygen_topics(db));
  benchmark::DoNotOptimize(&graph::project_reads(db));
  benchmark::DoNotOptimize(&graph::reverse_source_edges(db));
  benchmark::DoNotOptimize(&graph::package_usage(db));
  benchmark::DoNotOptimize(&graph::project_promises(db));
  for (const SourceFile file : files) {
    benchmark::DoNotOptimize(&graph::visible_symbols(db, file));
  }
}

void BM_ProjectGraphColdBuild(benchmark::State &state) {
  const CorpusPackage &package = corpus_package();
  std::size_t project_files = 0;
  for (auto _ : state) {
    auto db = std::make_unique<IncrementalDatabase>(&orvex::ide::normalize_path);
    const std::vector<SourceFile> files = register_files(*db, package);
    ask_project_graph(*db, files);
    project_files = graph::workspace_project(*db).files.size();
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package.bytes));
  // Every file parses cleanly, so all of them take part.
  state.counters["project_files"] = static_cast<double>(project_files);
}
BENCHMARK(BM_ProjectGraphColdBuild)->Unit(benchmark::kMillisecond);

void BM_ProjectGraphRevalidateAfterBodyEdit(benchmark::State &state) {
  const CorpusPackage &package = corpus_package();
  IncrementalDatabase db(&orvex::ide::normalize_path);
  const std::vector<SourceFile> files = register_files(db, package);
  ask_project_graph(db, files);
  const std::string original(package.texts[0].view());
  const std::size_t edit_at = original.find("x + 1") + 4;
  int round = 0;
  for (auto _ : state) {
    // `x + 1` becomes `x + 2` and back: the same names and spans, so the
    // edited file's facts are equal to what they were.
    std::string text = original;
    if (++round % 2 == 1) {
      text[edit_at] = '2';
    }
    db.upsert_source_file(package.paths[0], std::move(text));
    ask_project_graph(db, files);
  }
  state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_ProjectGraphRevalidateAfterBodyEdit)->Unit(benchmark::kMicrosecond);

} // namespace
