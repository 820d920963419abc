// Completion and completion resolve through the request handlers in
// process, on the 5,000-line generated file held by a database, with every
// name of R's default packages and three packages the file attaches in the
// installed index:
//
//   completion  in the general context with "a" typed (the longest answer:
//               the 1,200 names of the attached packages and the default
//               names that start with it), the whole round trip from the
//               request to the message text: median at most P, the parse
//               of the same file in the same run; the answer's size in
//               bytes, the first request (which parses and prepares the
//               index's names) and the size of the answer with nothing
//               typed (cut to its best items) are recorded beside;
//   resolve     of an item exactly as the completion answer wrote it:
//               median at most P/10.
//
// Each prints the absolute figures beside its ratio; a ratio above its
// bound fails the benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/timing.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/incremental/database.hpp"
#include "src/incremental/file_queries.hpp"
#include "src/lsp/protocol/codec.hpp"
#include "src/lsp/transport/message.hpp"
#include "src/semantic/builtin_symbols.hpp"
#include "tests/support/handler_run.hpp"

namespace {

using namespace orvex;
using namespace bench;

constexpr int kAttachedPackages = 3;
constexpr int kSymbolsPerAttachedPackage = 400;

rindex::SymbolEntry function_symbol(std::string_view name) {
  std::vector<rindex::Formal> formals{rindex::Formal{SharedText("x"), std::nullopt},
                                      rindex::Formal{SharedText("na.rm"), "FALSE"},
                                      rindex::Formal{SharedText("..."), std::nullopt}};
  return rindex::SymbolEntry{SharedText(name), rindex::SymbolKind::Function, true,
                             std::move(formals), std::nullopt};
}

// Every default-package name in the package the built-in lists give first
// for it (data sets as data), and the attached packages `attachedN`, all
// loaded.
std::shared_ptr<const rindex::InstalledIndex> completion_index() {
  std::map<std::string, rindex::PackageIndex, std::less<>> packages;
  const auto package = [&](std::string_view name) -> rindex::PackageIndex & {
    auto [slot, inserted] = packages.try_emplace(std::string(name));
    if (inserted) {
      slot->second.package = SharedText(name);
      slot->second.version = SharedText("4.3.1");
    }
    return slot->second;
  };
  const semantic::DefaultPackageExports &defaults = semantic::default_package_exports();
  for (const std::string_view name : defaults.names.items()) {
    const auto providers = defaults.by_name.packages_of(name);
    if (providers.empty()) {
      continue;
    }
    rindex::PackageIndex &provider = package(providers.front());
    if (providers.front() == "datasets") {
      provider.symbols.push_back(rindex::SymbolEntry{SharedText(name), rindex::SymbolKind::Data,
                                                     true, std::nullopt, std::nullopt});
    } else {
      provider.symbols.push_back(function_symbol(name));
    }
  }
  for (int n = 1; n <= kAttachedPackages; ++n) {
    const std::string name = "attached" + std::to_string(n);
    rindex::PackageIndex &attached = package(name);
    for (int i = 0; i < kSymbolsPerAttachedPackage; ++i) {
      attached.symbols.push_back(function_symbol(name + "_fn" + std::to_string(i)));
    }
  }
  auto index = std::make_shared<rindex::InstalledIndex>();
  for (auto &[name, full] : packages) {
    auto [slot, inserted] = index->packages.try_emplace(name, full.version);
    slot->second.full_index.get_or_init([&] { return std::optional(std::move(full)); });
  }
  return index;
}

std::string completion_text() {
  std::string text;
  for (int n = 1; n <= kAttachedPackages; ++n) {
    text += "library(attached" + std::to_string(n) + ")\n";
  }
  text += five_thousand_lines();
  return text;
}

// Runs one request; its wall time until the reply is message text, and
// that text.
template <typename Input>
double round_trip(incremental::IncrementalDb &db, std::optional<lsp::handlers::Document> document,
                  lsp::protocol::RequestMethod method,
                  lsp::handlers::Answer (*handler)(const lsp::handlers::Context &, Input &),
                  Input input, std::string &message, ide::CompletionSourcesMemo *memo = nullptr) {
  const auto begin = Clock::now();
  message = lsp::transport::message_text(lsp::transport::Message(testing::answer_response(
      testing::run_answer(&db, true, document, method, handler, std::move(input), memo))));
  return microseconds_of(Clock::now() - begin);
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

// A file in a database, with the completion candidates the server keeps
// between requests.
struct Session {
  incremental::IncrementalDatabase db;
  ide::CompletionSourcesMemo memo;
  text::SharedTextBuffer buffer;
  std::string text;
  std::uint32_t last_line = 0;
  std::uint32_t typed_length = 0;

  /// The file with `typed` on its last line, where completion is asked.
  explicit Session(std::string_view typed)
      : buffer(*text::TextBuffer::create(completion_text() + std::string(typed))),
        typed_length(static_cast<std::uint32_t>(typed.size())) {
    text = std::string(buffer->text().view());
    last_line = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
    db.set_library_data(completion_index());
    (void)db.upsert_source_file(Path("/bench/a.R"), buffer->text());
  }

  /// Types `more` at the end of the last line, or takes back the last
  /// character typed when `more` is empty, written into the database as
  /// the server writes an editor's change: the new text with the edit that
  /// made it.
  void type(std::string_view more) {
    const auto end = static_cast<std::uint64_t>(text.size());
    parser::reparse::TextChange change{end, end, std::string(more)};
    if (more.empty()) {
      change.start = end - 1;
      text.pop_back();
      --typed_length;
    } else {
      text += more;
      typed_length += static_cast<std::uint32_t>(more.size());
    }
    buffer = text::SharedTextBuffer(*text::TextBuffer::create(text));
    const incremental::SourceFile file = db.upsert_source_file(Path("/bench/a.R"), buffer->text());
    db.set_pending_edits(file, {std::move(change)});
  }

  lsp::handlers::Document document() const {
    return lsp::handlers::Document{"file:///bench/a.R",
                                   Path("/bench/a.R"),
                                   lsp::handlers::DocumentKind::R,
                                   1,
                                   buffer,
                                   nullptr};
  }

  // The general context after what is typed on the last line.
  double complete(std::string &message) {
    return round_trip(
        db, document(), lsp::protocol::RequestMethod::Completion, &lsp::handlers::completion,
        testing::at_position<lsp::protocol::CompletionParams>({last_line, typed_length}), message,
        &memo);
  }
};

void BM_CompletionAgainstParse(benchmark::State &state) {
  Session session("a");
  std::string message;
  // The first request also parses the file into the database and prepares
  // the index's names.
  const double first = session.complete(message);
  if (message.find("\"attached2_fn7\"") == std::string::npos ||
      message.find("\"abs\"") == std::string::npos) {
    state.SkipWithError("the answer lacks the attached or the default names");
    return;
  }
  Session nothing_typed("");
  std::string empty_prefix_message;
  (void)nothing_typed.complete(empty_prefix_message);
  std::vector<double> warm_us;
  double p = 0;
  for (auto _ : state) {
    p = parse_floor(session.text);
    for (int run = 0; run < 20; ++run) {
      warm_us.push_back(session.complete(message));
    }
  }
  const double warm = median(warm_us);
  state.counters["p_us"] = p;
  state.counters["completion_us"] = warm;
  state.counters["first_us"] = first;
  state.counters["answer_bytes"] = static_cast<double>(message.size());
  state.counters["empty_prefix_bytes"] = static_cast<double>(empty_prefix_message.size());
  state.counters["ratio"] = warm / p;
  state.counters["bound"] = 1.0;
  if (warm / p > 1.0) {
    const std::string why = "completion " + std::to_string(warm) + " us against P " +
                            std::to_string(p) + " us: more than P";
    state.SkipWithError(why.c_str());
  }
}
BENCHMARK(BM_CompletionAgainstParse)->Iterations(5)->Unit(benchmark::kMicrosecond);

// A keystroke, then completion at once, as the server meets them: the edit
// is written into the database as the server writes it, the lint of the
// new text starts on a snapshot of its own, and the completion reads the
// new text beside it. The 95th percentile at most P.
void BM_CompletionAfterAnEditAgainstParse(benchmark::State &state) {
  Session session("a");
  std::string message;
  (void)session.complete(message);
  std::vector<double> after_edit_us;
  std::vector<double> p_us;
  for (auto _ : state) {
    p_us.push_back(parse_floor(session.text));
    for (int run = 0; run < 20; ++run) {
      // "ab" and "a" by turns.
      session.type(run % 2 == 0 ? "b" : "");
      std::thread lint([snapshot = session.db.snapshot(),
                        file = *session.db.source_file_for_path(Path("/bench/a.R"))] {
        try {
          (void)incremental::semantic_model(*snapshot, file);
        } catch (const incremental::Cancelled &) {
        }
      });
      after_edit_us.push_back(session.complete(message));
      lint.join();
      if (run % 2 == 0 && message.find("\"attached1_fn1\"") != std::string::npos) {
        state.SkipWithError("the answer does not follow what was typed");
        return;
      }
    }
  }
  const double p = median(p_us);
  const double p95 = percentile(after_edit_us, 0.95);
  state.counters["p_us"] = p;
  state.counters["after_edit_p95_us"] = p95;
  state.counters["after_edit_median_us"] = median(after_edit_us);
  state.counters["ratio"] = p95 / p;
  state.counters["bound"] = 1.0;
  if (p95 / p > 1.0) {
    const std::string why = "completion after an edit " + std::to_string(p95) +
                            " us (p95; median " + std::to_string(median(after_edit_us)) +
                            " us) against P " + std::to_string(p) + " us: more than P";
    state.SkipWithError(why.c_str());
  }
}
BENCHMARK(BM_CompletionAfterAnEditAgainstParse)->Iterations(5)->Unit(benchmark::kMicrosecond);

void BM_CompletionResolveAgainstParse(benchmark::State &state) {
  Session session("a");
  std::string message;
  (void)session.complete(message);
  // The item of attached1_fn1 exactly as the answer wrote it.
  const auto answer = lsp::transport::Json::parse(message);
  lsp::transport::Json sent;
  for (const lsp::transport::Json &item : answer["result"]["items"]) {
    if (item["label"] == "attached1_fn1") {
      sent = item;
    }
  }
  auto item = lsp::protocol::decode<lsp::protocol::CompletionItem>(std::move(sent));
  if (!item) {
    state.SkipWithError("no item of attached1_fn1 to resolve");
    return;
  }
  std::vector<double> resolve_us;
  double p = 0;
  for (auto _ : state) {
    p = parse_floor(session.text);
    for (int run = 0; run < 20; ++run) {
      resolve_us.push_back(round_trip(session.db, std::nullopt,
                                      lsp::protocol::RequestMethod::CompletionResolve,
                                      &lsp::handlers::completion_resolve, *item, message));
      if (message.find("documentation") == std::string::npos) {
        state.SkipWithError("resolve found no help");
        return;
      }
    }
  }
  const double resolve = median(resolve_us);
  state.counters["p_us"] = p;
  state.counters["resolve_us"] = resolve;
  state.counters["ratio"] = resolve / p;
  state.counters["bound"] = 0.1;
  if (resolve / p > 0.1) {
    const std::string why = "resolve " + std::to_string(resolve) + " us against P " +
                            std::to_string(p) + " us: more than P/10";
    state.SkipWithError(why.c_str());
  }
}
BENCHMARK(BM_CompletionResolveAgainstParse)->Iterations(5)->Unit(benchmark::kMicrosecond);

} // namespace
