// Call hierarchy requests through the request executor, in process, on a
// generated 1,000-file package held by a database as the lint thread leaves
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
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/corpus.hpp"
#include "bench/timing.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/ide/loader.hpp"
#include "src/incremental/database.hpp"
#include "src/lsp/executor/executor.hpp"
#include "src/lsp/protocol/codec.hpp"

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

  [[nodiscard]] lsp::state::ReadDocument document() const {
    return lsp::state::ReadDocument{"file://" + big_path.str(), big_path,
                                    lsp::state::DocumentKind::R, 1, big};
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
Json timed(incremental::IncrementalDb &db, std::optional<lsp::state::ReadDocument> document,
           lsp::state::ReadParams params, double &us) {
  auto [sender, receiver] = lsp::runtime::channel<lsp::state::ServerEvent>();
  const auto begin = Clock::now();
  lsp::executor::execute_read_request(
      &db, true,
      lsp::state::ReadRequest{lsp::state::ReplyGuard(sender, lsp::transport::RequestId(1), 1),
                              std::move(document), std::move(params)});
  us = microseconds_of(Clock::now() - begin);
  auto event = receiver.try_recv();
  auto *reply = std::get_if<lsp::state::ServerEvent>(&event);
  if (reply == nullptr) {
    return Json();
  }
  const auto &outcome = std::get<lsp::state::Reply>(*reply).response.outcome;
  const Json *result = std::get_if<Json>(&outcome);
  return result != nullptr ? *result : Json();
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
  const Json items = timed(
      package.db, package.document(),
      lsp::state::HierarchyPrepareRead{RequestMethod::PrepareCallHierarchy, package.target()}, us);
  if (!items.is_array() || items.size() != 1) {
    state.SkipWithError("prepare found no function");
    return;
  }
  auto item = lsp::protocol::decode<lsp::protocol::HierarchyItem>(Json(items[0]));
  if (!item) {
    state.SkipWithError("the item does not read back");
    return;
  }
  const lsp::state::HierarchyItemRead read{RequestMethod::IncomingCalls, *item};
  double first_us = 0;
  const Json first = timed(package.db, std::nullopt, read, first_us);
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
      const Json answer = timed(package.db, std::nullopt, read, us);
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
  const lsp::state::HierarchyPrepareRead read{RequestMethod::PrepareCallHierarchy,
                                              package.target()};
  double us = 0;
  if (!timed(package.db, package.document(), read, us).is_array()) {
    state.SkipWithError("prepare found no function");
    return;
  }
  state.counters["first_us"] = us;
  std::vector<double> warm_us;
  double p = 0;
  for (auto _ : state) {
    p = parse_floor(package.big_text);
    for (int run = 0; run < 20; ++run) {
      if (timed(package.db, package.document(), read, us).size() != 1) {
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
