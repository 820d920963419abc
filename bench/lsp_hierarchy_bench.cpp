// Call hierarchy requests through the request handlers, in process, on a
// generated 1,000-file package held by a database as the database owner leaves
// it: the 5,000-line file of the floors, which defines the function asked
// about, and 999 smaller files, 100 of which call it.
//
//   incoming calls   the function's callers across the package: median of
//                    warm requests at most 5 P, P the parse of the 5,000-line
//                    file in the same run; the first request (every file's
//                    definitions made) is recorded beside it;
//   prepare          on the function's name in the 5,000-line file, warm:
//                    at most P/5.
//
// Each prints the absolute figures beside its ratio; a ratio above its
// bound fails the benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/corpus.hpp"
#include "bench/timing.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/ide/loader.hpp"
#include "src/incremental/database.hpp"
#include "src/lsp/protocol/codec.hpp"
#include "tests/support/handler_run.hpp"

namespace {

using namespace orvex;
using namespace bench;
using lsp::protocol::RequestMethod;
using lsp::transport::Json;

constexpr int kFiles = 1000;
constexpr int kCallers = 100;
constexpr const char *kTarget = "hier_bench_target";

// The floors' 5,000 lines of generated code, carried on to the end of the
// first top-level statement that closes there: a file that does not parse is
// left out of the project, and the function must stand at its top level.
std::string whole_five_thousand_lines() {
  const std::string corpus = generate_corpus(600'000, 11);
  std::size_t end = five_thousand_lines().size();
  while (end < corpus.size()) {
    std::string text = corpus.substr(0, end);
    if (parser::core::parse(std::string_view(text), {}).ok()) {
      return text;
    }
    end = corpus.find('\n', end);
    end = end == std::string::npos ? corpus.size() : end + 1;
  }
  return corpus;
}

text::SharedTextBuffer buffer_of(std::string text) {
  return text::SharedTextBuffer(*text::TextBuffer::create(std::move(text)));
}

void write_text(const std::filesystem::path &path, const std::string &text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The package on disk (the loader reads its DESCRIPTION) and in the
// database.
struct HierarchyPackage {
  HierarchyPackage() {
    root = std::filesystem::temp_directory_path() /
           ("orvex-hierarchy-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    write_text(root / "DESCRIPTION", "Package: hierbench\nVersion: 1.0\n");
    big_text = whole_five_thousand_lines() + kTarget + " <- function(x) x + 1\n";
    big_path = Path((root / "R" / "big.R").string());
    big = buffer_of(big_text);
    std::vector<incremental::SourceFile> members;
    write_text(big_path.fs(), big_text);
    members.push_back(loader.load_text(big_path, big->text()));
    for (int i = 1; i < kFiles; ++i) {
      std::string text = "helper_" + std::to_string(i) + " <- function(y) y * 2\n";
      if (i <= kCallers) {
        text += "caller_" + std::to_string(i) + " <- function(y) {\n  z <- " + kTarget +
                "(y)\n  helper_" + std::to_string(i) + "(z)\n}\n";
      }
      text += generate_corpus(1500, static_cast<std::uint64_t>(i));
      const Path path((root / "R" / ("file_" + std::to_string(i) + ".R")).string());
      write_text(path.fs(), text);
      members.push_back(loader.load_text(path, SharedText::adopt(std::move(text))));
    }
    loader.set_workspace(std::move(members), {Path(root.string())});
  }
  ~HierarchyPackage() { std::filesystem::remove_all(root); }
  HierarchyPackage(const HierarchyPackage &) = delete;
  HierarchyPackage &operator=(const HierarchyPackage &) = delete;

  [[nodiscard]] lsp::handlers::Document document() const {
    return lsp::handlers::Document{
        "file://" + big_path.str(), big_path, lsp::handlers::DocumentKind::R, 1, big, nullptr};
  }
  // The position of the target's definition, on the last line.
  [[nodiscard]] lsp::protocol::Position target() const {
    return {static_cast<std::uint32_t>(std::count(big_text.begin(), big_text.end(), '\n') - 1), 2};
  }

  std::filesystem::path root;
  std::string big_text;
  Path big_path;
  text::SharedTextBuffer big = buffer_of("");
  incremental::IncrementalDatabase db{&ide::normalize_path};
  ide::Loader loader{db};
};

// Runs one request; its result (null for an error) and its wall time.
Json timed(const std::function<Json()> &request, double &us) {
  const auto begin = Clock::now();
  Json answer = request();
  us = microseconds_of(Clock::now() - begin);
  return answer.is_object() && answer.contains("code") ? Json() : answer;
}

Json prepare(HierarchyPackage &package, double &us) {
  return timed(
      [&] {
        return testing::prepare_hierarchy(&package.db, true, package.document(),
                                          RequestMethod::PrepareCallHierarchy, package.target());
      },
      us);
}

Json incoming(HierarchyPackage &package, const lsp::protocol::HierarchyItem &item, double &us) {
  return timed(
      [&] { return testing::follow_item(&package.db, true, RequestMethod::IncomingCalls, item); },
      us);
}

double parse_floor(const std::string &text) {
  std::vector<double> parse_us;
  for (int run = 0; run < 5; ++run) {
    const auto begin = Clock::now();
    auto tree = parser::core::parse(std::string_view(text), {});
    parse_us.push_back(microseconds_of(Clock::now() - begin));
    benchmark::DoNotOptimize(tree);
  }
  return median(parse_us);
}

void report(benchmark::State &state, const HierarchyPackage &package, const char *what, double warm,
            double p, double bound) {
  state.counters["lines"] =
      static_cast<double>(std::count(package.big_text.begin(), package.big_text.end(), '\n'));
  state.counters["p_us"] = p;
  state.counters["warm_us"] = warm;
  state.counters["ratio"] = warm / p;
  state.counters["bound"] = bound;
  if (warm / p > bound) {
    const std::string why = std::string(what) + " " + std::to_string(warm) + " us against P " +
                            std::to_string(p) + " us: more than " + std::to_string(bound) + " P";
    state.SkipWithError(why.c_str());
  }
}

void BM_IncomingCallsAgainstParse(benchmark::State &state) {
  HierarchyPackage package;
  double us = 0;
  const Json items = prepare(package, us);
  if (!items.is_array() || items.size() != 1) {
    state.SkipWithError("prepare found no function");
    return;
  }
  auto item = lsp::protocol::decode<lsp::protocol::HierarchyItem>(Json(items[0]));
  if (!item) {
    state.SkipWithError("the item does not read back");
    return;
  }
  double first_us = 0;
  const Json first = incoming(package, *item, first_us);
  if (!first.is_array() || first.size() != static_cast<std::size_t>(kCallers)) {
    const std::string why =
        "the incoming calls are not the callers: " + first.dump().substr(0, 300);
    state.SkipWithError(why.c_str());
    return;
  }
  std::vector<double> warm_us;
  double p = 0;
  for (auto _ : state) {
    p = parse_floor(package.big_text);
    for (int run = 0; run < 20; ++run) {
      const Json answer = incoming(package, *item, us);
      if (answer.size() != static_cast<std::size_t>(kCallers)) {
        state.SkipWithError("a warm request lost callers");
        return;
      }
      warm_us.push_back(us);
    }
  }
  state.counters["first_us"] = first_us;
  report(state, package, "warm incoming calls", median(warm_us), p, 5.0);
}
BENCHMARK(BM_IncomingCallsAgainstParse)->Iterations(5)->Unit(benchmark::kMicrosecond);

void BM_PrepareCallHierarchyAgainstParse(benchmark::State &state) {
  HierarchyPackage package;
  double us = 0;
  if (!prepare(package, us).is_array()) {
    state.SkipWithError("prepare found no function");
    return;
  }
  state.counters["first_us"] = us;
  std::vector<double> warm_us;
  double p = 0;
  for (auto _ : state) {
    p = parse_floor(package.big_text);
    for (int run = 0; run < 20; ++run) {
      if (prepare(package, us).size() != 1) {
        state.SkipWithError("a warm prepare found no function");
        return;
      }
      warm_us.push_back(us);
    }
  }
  report(state, package, "warm prepare", median(warm_us), p, 0.2);
}
BENCHMARK(BM_PrepareCallHierarchyAgainstParse)->Iterations(5)->Unit(benchmark::kMicrosecond);

} // namespace
