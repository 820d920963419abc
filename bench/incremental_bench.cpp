// Revalidation in the incremental database: a workspace of 2,000 generated
// files whose facts (top-level names, definition kinds, free reads) have
// all been asked for once; then one file is edited and every file's facts
// are asked for again, as the project-wide queries do after each edit.
//
// BM_RevalidateUnchangedFiles times only the 1,999 files the edit did not
// touch (the edited file is recomputed with the clock stopped): what one
// unchanged file costs. BM_RevalidateAfterBodyEdit times the whole round
// after an edit inside a function body that changes no fact: the edited
// file is reparsed and its model rebuilt, found equal, and nothing that
// reads the model runs again.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/corpus.hpp"
#include "src/incremental/database.hpp"
#include "src/incremental/file_queries.hpp"

namespace {

using namespace orvex::incremental;

constexpr int kFiles = 2000;
constexpr std::size_t kBytesPerFile = 2000;

struct Workspace {
  IncrementalDatabase db;
  std::vector<SourceFile> files;
  std::string edited_path;
  std::string edited_text;
};

Workspace &workspace() {
  static Workspace *instance = [] {
    auto *ws = new Workspace();
    for (int i = 0; i < kFiles; ++i) {
      std::string path = "/bench-orvex/pkg/R/file" + std::to_string(i) + ".R";
      std::string text = "helper_" + std::to_string(i) +
                         " <- function(x) {\n  y <- x + 1\n  y\n}\n" +
                         orvex::bench::generate_corpus(kBytesPerFile, 1000 + i);
      if (i == 0) {
        ws->edited_path = path;
        ws->edited_text = text;
      }
      ws->files.push_back(ws->db.upsert_source_file(orvex::Path(path), std::move(text)));
    }
    ws->db.set_workspace(ws->files, {});
    return ws;
  }();
  return *instance;
}

void ask_facts(IncrementalDb &db, SourceFile file) {
  benchmark::DoNotOptimize(file_exports(db, file).get());
  benchmark::DoNotOptimize(&file_def_sites(db, file));
  benchmark::DoNotOptimize(file_free_reads(db, file).get());
}

void BM_RevalidateUnchangedFiles(benchmark::State &state) {
  auto &ws = workspace();
  for (const SourceFile file : ws.files) {
    ask_facts(ws.db, file);
  }
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Each edit adds or removes a top-level definition, so the edited
    // file's facts change.
    std::string text = ws.edited_text;
    if (++round % 2 == 1) {
      text += "\nextra_definition <- 1\n";
    }
    ws.db.upsert_source_file(orvex::Path(ws.edited_path), std::move(text));
    ask_facts(ws.db, ws.files[0]);
    state.ResumeTiming();
    for (int i = 1; i < kFiles; ++i) {
      ask_facts(ws.db, ws.files[i]);
    }
  }
  state.SetItemsProcessed(state.iterations() * (kFiles - 1));
  // Seconds per unchanged file (shown with an SI prefix, e.g. "250n").
  state.counters["per_unchanged_file"] = benchmark::Counter(
      kFiles - 1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RevalidateUnchangedFiles)->Unit(benchmark::kMicrosecond);

void BM_RevalidateAfterBodyEdit(benchmark::State &state) {
  auto &ws = workspace();
  for (const SourceFile file : ws.files) {
    ask_facts(ws.db, file);
  }
  int round = 0;
  for (auto _ : state) {
    // `x + 1` becomes `x + 2` and back: same names, same spans, same facts.
    std::string text = ws.edited_text;
    if (++round % 2 == 1) {
      text.replace(text.find("x + 1"), 5, "x + 2");
    }
    ws.db.upsert_source_file(orvex::Path(ws.edited_path), std::move(text));
    for (const SourceFile file : ws.files) {
      ask_facts(ws.db, file);
    }
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_RevalidateAfterBodyEdit)->Unit(benchmark::kMicrosecond);

} // namespace
