// Code actions and the DESCRIPTION features in process, on the generated
// file of at least 5,000 lines inside a 200-file package:
//
//   cached road  the actions at a function definition from the findings of
//                the file's current lint, with the text's shared parse in
//                hand: median at most P/5, P the parse of the same file in
//                the same run;
//   fresh road   the same request when no lint of the text is at hand (it
//                lints the text alone first): median at most L, the lint of
//                that one file from scratch with its package loaded;
//   DESCRIPTION  hover on a dependency and package-name completion in a
//                DESCRIPTION with a small index: medians at most P/5.
//
// Each prints the absolute figures beside its ratio; a ratio above its
// bound fails the benchmark.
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
#include "src/ide/code_actions.hpp"
#include "src/ide/description_features.hpp"
#include "src/ide/document_features.hpp"
#include "src/ide/lint_paths.hpp"
#include "src/ide/single_file.hpp"
#include "src/lsp/handlers/action_answers.hpp"
#include "src/lsp/handlers/description_answers.hpp"
#include "src/lsp/protocol/file_uri.hpp"
#include "src/text/buffer.hpp"
#include "tests/support/help_index.hpp"

namespace {

using namespace orvex;
using namespace bench;

constexpr int kFiles = 200;
constexpr std::size_t kLines = 5000;

void write_text(const std::filesystem::path &path, const std::string &text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A package of `kFiles` generated R files, the first of at least `kLines`
// lines (the one the requests are made on), as the lint benchmark builds
// it; removed with the object.
struct Package {
  std::filesystem::path root;
  std::string text;
  Path file;
  std::string uri;

  Package() {
    root = std::filesystem::temp_directory_path() /
           ("orvex-lsp-actions-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    write_text(root / "DESCRIPTION",
               "Package: benchpkg\nVersion: 0.1.0\nTitle: Bench\nDescription: Bench.\n"
               "License: MIT\nAuthors@R: person(\"A\", \"B\", role = c(\"aut\", \"cre\"))\n");
    std::size_t target = 200'000;
    for (;;) {
      text = generate_corpus(target, 7);
      if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= kLines) {
        break;
      }
      target += target / 4;
    }
    write_text(root / "R" / "big.R", text);
    for (int small = 1; small < kFiles; ++small) {
      write_text(root / "R" / ("file_" + std::to_string(small) + ".R"),
                 generate_corpus(2'000, 100 + static_cast<std::uint64_t>(small)));
    }
    file = Path((root / "R" / "big.R").string());
    uri = lsp::protocol::path_to_file_uri(file)->text();
  }
  ~Package() { std::filesystem::remove_all(root); }
  Package(const Package &) = delete;
  Package &operator=(const Package &) = delete;
};

double parse_floor_us(const std::string &text) {
  std::vector<double> parse_us;
  for (int run = 0; run < 5; ++run) {
    const auto begin = Clock::now();
    auto tree = parser::core::parse(std::string_view(text), {});
    parse_us.push_back(microseconds_of(Clock::now() - begin));
    benchmark::DoNotOptimize(tree);
  }
  return median(parse_us);
}

double lint_floor_us(const Package &package) {
  std::vector<double> lint_us;
  for (int run = 0; run < 5; ++run) {
    const auto begin = Clock::now();
    auto report = ide::lint_paths(std::span<const Path>(&package.file, 1), config::LintConfig{},
                                  file_discovery::DiscoverySettings{},
                                  std::make_shared<const rindex::InstalledIndex>());
    lint_us.push_back(microseconds_of(Clock::now() - begin));
    benchmark::DoNotOptimize(report);
  }
  return median(lint_us);
}

// The line of the middle function definition of the text.
std::uint32_t middle_function_line(const std::string &text) {
  std::vector<std::uint32_t> lines;
  std::uint32_t line = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    if (std::string_view(text).substr(start, end - start).find("<- function(") !=
        std::string_view::npos) {
      lines.push_back(line);
    }
    ++line;
    start = end + 1;
  }
  return lines.empty() ? 0 : lines[lines.size() / 2];
}

void report(benchmark::State &state, const char *what, double measured, const char *floor_name,
            double floor, double bound) {
  state.counters[std::string(what) + "_us"] = measured;
  state.counters[std::string(floor_name) + "_us"] = floor;
  state.counters["ratio"] = measured / floor;
  state.counters["bound"] = bound;
  if (measured / floor > bound) {
    const std::string why = std::string(what) + " " + std::to_string(measured) + " us against " +
                            floor_name + " " + std::to_string(floor) + " us: ratio above " +
                            std::to_string(bound);
    state.SkipWithError(why.c_str());
  }
}

void BM_CodeActionsCachedRoad(benchmark::State &state) {
  const Package package;
  const std::string &text = package.text;
  const text::TextBuffer buffer = *text::TextBuffer::create(text);
  const auto linted = ide::lint_source_in_memory(package.file, text, config::LintConfig{});
  if (!linted) {
    state.SkipWithError("the lint failed");
    return;
  }
  // The server's database holds the text and its parse, made when the text
  // arrived.
  incremental::IncrementalDatabase db;
  (void)db.upsert_source_file(package.file, buffer.text());
  const ide::OpenText document{package.file, buffer.text()};
  (void)ide::document_tree(db, document);
  const std::uint32_t line = middle_function_line(text);
  const lsp::protocol::Range range{{line, 0}, {line, 0}};
  bool documented = false;
  std::vector<double> request_us;
  double p = 0;
  for (auto _ : state) {
    p = parse_floor_us(text);
    for (int run = 0; run < 20; ++run) {
      const auto begin = Clock::now();
      const ide::DocumentTree tree = ide::document_tree(db, document);
      const auto actions = ide::code_actions(
          *linted, text,
          lsp::handlers::action_place(buffer.index(), range, text::PositionEncoding::Utf16),
          tree.root());
      const auto answer = lsp::handlers::write_code_actions(actions, buffer.index(), package.uri,
                                                            text::PositionEncoding::Utf16);
      request_us.push_back(microseconds_of(Clock::now() - begin));
      documented = !answer.empty() && answer.back().at("kind") == "refactor";
    }
  }
  if (!documented) {
    state.SkipWithError("no documentation action at the function");
    return;
  }
  report(state, "cached", median(request_us), "P", p, 0.2);
}
BENCHMARK(BM_CodeActionsCachedRoad)->Iterations(5)->Unit(benchmark::kMicrosecond);

void BM_CodeActionsFreshRoad(benchmark::State &state) {
  const Package package;
  const std::string &text = package.text;
  const text::TextBuffer buffer = *text::TextBuffer::create(text);
  // The server's database holds the text and its parse, made when the text
  // arrived.
  incremental::IncrementalDatabase db;
  (void)db.upsert_source_file(package.file, buffer.text());
  const ide::OpenText document{package.file, buffer.text()};
  (void)ide::document_tree(db, document);
  const std::uint32_t line = middle_function_line(text);
  const lsp::protocol::Range range{{line, 0}, {line, 0}};
  std::vector<double> request_us;
  double l = 0;
  for (auto _ : state) {
    l = lint_floor_us(package);
    const auto begin = Clock::now();
    const ide::DocumentTree tree = ide::document_tree(db, document);
    const auto actions = ide::code_actions_for_text(
        text, package.file, config::LintConfig{}, ide::LintReach::Path,
        lsp::handlers::action_place(buffer.index(), range, text::PositionEncoding::Utf16),
        tree.root());
    const auto answer = lsp::handlers::write_code_actions(actions, buffer.index(), package.uri,
                                                          text::PositionEncoding::Utf16);
    request_us.push_back(microseconds_of(Clock::now() - begin));
    benchmark::DoNotOptimize(answer);
  }
  report(state, "fresh", median(request_us), "L", l, 1.0);
}
BENCHMARK(BM_CodeActionsFreshRoad)->Iterations(5)->Unit(benchmark::kMicrosecond);

void description_request(benchmark::State &state, bool hover) {
  const std::string description =
      "Package: benchpkg\nVersion: 0.1.0\nDepends: R (>= 4.1), methods\n"
      "Imports:\n    stats (>= 1.0),\n    toy,\n    utils\nSuggests: testthat, knitr\n"
      "LinkingTo: Rcpp\n";
  const text::TextBuffer buffer = *text::TextBuffer::create(description);
  const auto index = testing::help_test_index();
  const auto offset = static_cast<std::uint32_t>(description.find("stats") + 2);
  std::vector<double> request_us;
  double p = 0;
  bool answered = false;
  for (auto _ : state) {
    p = parse_floor_us(five_thousand_lines());
    for (int run = 0; run < 20; ++run) {
      const auto begin = Clock::now();
      if (hover) {
        const auto shown = lsp::handlers::description_hover_json(
            ide::description_hover(buffer.text().view(), offset, *index), buffer.index(),
            text::PositionEncoding::Utf16);
        answered = !shown.is_null();
      } else {
        const auto list = lsp::handlers::description_completion_json(
            ide::description_completion(buffer.text().view(), offset, *index, nullptr),
            buffer.index(), text::PositionEncoding::Utf16);
        answered = !list.is_null();
      }
      request_us.push_back(microseconds_of(Clock::now() - begin));
    }
  }
  if (!answered) {
    state.SkipWithError("the request found nothing to show");
    return;
  }
  report(state, hover ? "hover" : "completion", median(request_us), "P", p, 0.2);
}

void BM_DescriptionHover(benchmark::State &state) { description_request(state, true); }
BENCHMARK(BM_DescriptionHover)->Iterations(5)->Unit(benchmark::kMicrosecond);

void BM_DescriptionCompletion(benchmark::State &state) { description_request(state, false); }
BENCHMARK(BM_DescriptionCompletion)->Iterations(5)->Unit(benchmark::kMicrosecond);

} // namespace
