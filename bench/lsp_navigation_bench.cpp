// Navigation over a 200-file generated package, in process, on the
// database the database owner would hold, from the 5,000-line file:
//
//   definition       a call of a function another file defines, warm:
//                    median at most P / 5;
//   references       of that function across the package: at most P;
//   rename           of that function across the package: at most P;
//   prepare rename   the main thread's answer when the text's shared parse
//                    is made (the editor asked for tokens after the edit):
//                    at most P; a cold one (a new text) is recorded beside;
//   workspace symbol a query over a 1,000-file workspace: at most 3 P.
//
// P is the in-process parse of the 5,000-line file, measured in the same
// run. A ratio above its bound fails the benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/corpus.hpp"
#include "bench/timing.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/ide/document_navigation.hpp"
#include "src/ide/loader.hpp"
#include "src/ide/rename.hpp"
#include "src/ide/workspace_symbols.hpp"
#include "src/incremental/database.hpp"
#include "src/semantic/queries.hpp"

namespace {

using namespace orvex;
using namespace bench;

constexpr std::size_t kLines = 5000;
constexpr int kRuns = 20;
constexpr std::string_view kTarget = "navigation_target_fn";

std::size_t line_count(const std::string &text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

void write_text(const std::filesystem::path &path, const std::string &text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A package of `files` generated R files under a fresh directory, loaded
// into a database as its workspace; the first file has about `kLines`
// lines and calls a function the second defines.
struct LoadedPackage {
  std::filesystem::path root;
  Path big_path;
  std::string big_text;
  std::uint32_t call_offset = 0;
  incremental::IncrementalDatabase db{&ide::normalize_path};
  ide::Loader loader{db};

  LoadedPackage(int files, const std::string &tag) {
    root = std::filesystem::temp_directory_path() /
           ("orvex-navigation-bench-" + tag + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    write_text(root / "DESCRIPTION", "Package: navbench\nVersion: 0.1.0\n");
    std::size_t target = 200'000;
    for (;;) {
      big_text = bench::generate_corpus(target, 7);
      if (line_count(big_text) >= kLines) {
        break;
      }
      target += target / 4;
    }
    const std::size_t middle = big_text.find('\n', big_text.size() / 2) + 1;
    const std::string call = "result_value <- " + std::string(kTarget) + "(1)\n";
    big_text.insert(middle, call);
    call_offset = static_cast<std::uint32_t>(middle + call.find(kTarget) + 2);
    std::vector<incremental::SourceFile> members;
    const std::filesystem::path big = root / "R" / "big.R";
    write_text(big, big_text);
    big_path = Path(big.string());
    members.push_back(loader.load_text(big_path, big_text));
    for (int file = 1; file < files; ++file) {
      std::string text = bench::generate_corpus(2'000, 100 + static_cast<std::uint64_t>(file));
      if (file == 1) {
        text += "\n" + std::string(kTarget) + " <- function(a) a + 1\n";
      }
      const std::filesystem::path path = root / "R" / ("file_" + std::to_string(file) + ".R");
      write_text(path, text);
      members.push_back(loader.load_text(Path(path.string()), text));
    }
    loader.set_workspace(std::move(members), {Path(root.string())});
  }
  ~LoadedPackage() { std::filesystem::remove_all(root); }
  LoadedPackage(const LoadedPackage &) = delete;
  LoadedPackage &operator=(const LoadedPackage &) = delete;

  [[nodiscard]] ide::OpenText document() {
    return ide::OpenText{big_path, db.source_text(*db.source_file_for_path(big_path))};
  }
};

// P: the parse of the big file, in milliseconds (median of 5).
double parse_floor(const std::string &text) {
  std::vector<double> parse_ms;
  for (int run = 0; run < 5; ++run) {
    const auto begin = Clock::now();
    auto tree = parser::core::parse(text, {});
    parse_ms.push_back(milliseconds_of(Clock::now() - begin));
    benchmark::DoNotOptimize(tree);
  }
  return median(parse_ms);
}

template <typename Work> double median_ms(Work work) {
  work(); // warm
  std::vector<double> runs;
  for (int run = 0; run < kRuns; ++run) {
    const auto begin = Clock::now();
    work();
    runs.push_back(milliseconds_of(Clock::now() - begin));
  }
  return median(runs);
}

// prepareRename on a snapshot: the database's parse and model of the text,
// then the identifier and its parent node.
void time_prepare_rename(incremental::IncrementalDb &db, const ide::OpenText &document,
                         std::uint32_t offset) {
  auto prepared = ide::prepare_rename(db, document, offset);
  benchmark::DoNotOptimize(prepared);
}

void BM_NavigationAgainstParse(benchmark::State &state) {
  LoadedPackage package(200, "package");
  const double p = parse_floor(package.big_text);
  incremental::IncrementalDb &db = package.db;
  const ide::OpenText document = package.document();
  double definition = 0;
  double references = 0;
  double rename = 0;
  double prepare_warm = 0;
  double prepare_cold = 0;
  for (auto _ : state) {
    definition = median_ms([&] {
      auto found = ide::document_definition(db, document, package.call_offset);
      if (found.empty() || !found.front().file) {
        state.SkipWithError("the definition is not in the other file");
      }
      benchmark::DoNotOptimize(found);
    });
    references = median_ms([&] {
      auto found = ide::document_references(db, document, package.call_offset, true);
      benchmark::DoNotOptimize(found);
    });
    rename = median_ms([&] {
      auto answer = ide::document_rename(db, document, package.call_offset, "renamed_target");
      if (!std::holds_alternative<ide::RenameEdits>(answer)) {
        state.SkipWithError("the rename made no edits");
      }
      benchmark::DoNotOptimize(answer);
    });
    prepare_warm = median_ms([&] { time_prepare_rename(db, document, package.call_offset); });
    // Right after an edit: the database parses the new text (from the last
    // one) and builds its model first. The edit is at the end, after the
    // identifier.
    bool spaced = false;
    prepare_cold = median_ms([&] {
      spaced = !spaced;
      const ide::OpenText edited{document.path, SharedText(package.big_text + (spaced ? " " : ""))};
      (void)package.loader.load_text(edited.path, edited.text);
      time_prepare_rename(db, edited, package.call_offset);
    });
    (void)package.loader.load_text(document.path, document.text);
  }
  state.counters["p_ms"] = p;
  state.counters["definition_ms"] = definition;
  state.counters["definition_ratio"] = definition / p;
  state.counters["references_ms"] = references;
  state.counters["references_ratio"] = references / p;
  state.counters["rename_ms"] = rename;
  state.counters["rename_ratio"] = rename / p;
  state.counters["prepare_warm_ms"] = prepare_warm;
  state.counters["prepare_warm_ratio"] = prepare_warm / p;
  state.counters["prepare_cold_ms"] = prepare_cold;
  state.counters["prepare_cold_ratio"] = prepare_cold / p;
  if (definition > p / 5) {
    state.SkipWithError("cross-file definition took more than P / 5");
  } else if (references > p || rename > p || prepare_warm > p) {
    state.SkipWithError("references, rename or prepareRename took more than P");
  }
}
BENCHMARK(BM_NavigationAgainstParse)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WorkspaceSymbolOverAThousandFiles(benchmark::State &state) {
  LoadedPackage workspace(1000, "workspace");
  const double p = parse_floor(workspace.big_text);
  double query = 0;
  for (auto _ : state) {
    query = median_ms([&] {
      auto found = ide::workspace_symbols(workspace.db, "navtarg");
      if (found.empty()) {
        state.SkipWithError("the query found nothing");
      }
      benchmark::DoNotOptimize(found);
    });
  }
  state.counters["p_ms"] = p;
  state.counters["query_ms"] = query;
  state.counters["ratio_to_p"] = query / p;
  state.counters["bound"] = 3.0;
  if (query > 3 * p) {
    state.SkipWithError("a workspace-symbol query took more than 3 P");
  }
}
BENCHMARK(BM_WorkspaceSymbolOverAThousandFiles)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
