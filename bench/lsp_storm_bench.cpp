// An edit storm on the language server, as a process through the test
// client on pipes: 2,000 `didChange` notifications of one typed character
// each, at the end of a comment line in the middle of an open R file of a
// package, on files of 10 KB, 150 KB and 600 KB (prefixes of one generated
// corpus, so the lines and the edits are alike).
//
//   per edit   from the first edit sent to the answer of a request the main
//              thread answers (an unknown method) sent after the last one,
//              divided by the edits: the main thread's cost of an edit,
//              median of 3 storms;
//   ratio      per-edit cost on the 150 KB file over that on the 10 KB one,
//              in the same run: at most 1.3, since an edit of the same size
//              must cost the same whatever the document around it (600 KB
//              over 10 KB recorded beside);
//   memory     resident memory before the storm, its peak (sampled every
//              5 ms) and after the diagnostics of the last version came.
//
// The index of the package is made beforehand, so no index job runs R while
// the storms are timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/corpus.hpp"
#include "bench/lsp_session.hpp"
#include "bench/timing.hpp"
#include "tests/support/lsp_client.hpp"

namespace {

using namespace orvex;
using namespace bench;
using testing::Json;
using testing::LspServer;

constexpr int kEdits = 2'000;
constexpr int kStorms = 3;

// The first `bytes` of the generated corpus, cut at a line end.
std::string corpus_prefix(std::size_t bytes) {
  static const std::string corpus = generate_corpus(700'000, 11);
  const std::size_t end = corpus.rfind('\n', std::min(bytes, corpus.size() - 1));
  return corpus.substr(0, end + 1);
}

struct StormFigures {
  double per_edit_us = 0;
  double settle_ms = 0;
  double rss_before_kib = 0;
  double rss_peak_kib = 0;
  double rss_after_kib = 0;
};

// Whether the diagnostics of `version` of `uri` are among `received`.
bool published_version(const std::vector<testing::Received> &received, const std::string &uri,
                       int version) {
  return std::ranges::any_of(received, [&](const testing::Received &message) {
    return message.json.value("method", "") == "textDocument/publishDiagnostics" &&
           message.json["params"]["uri"] == uri &&
           message.json["params"].value("version", -1) == version;
  });
}

// Runs `kStorms` storms on `text` opened in a fresh server; the figures of
// the median storm, or none (with `error` set) when the server failed.
std::optional<StormFigures> measure_storms(const std::string &text, std::string &error) {
  const IndexedPackage package(text);
  if (!package.index()) {
    error = "orvex index failed";
    return std::nullopt;
  }
  LspServer server(package.server_options());
  if (!open_and_settle(server, package, text)) {
    error = "no settled server with the file open";
    return std::nullopt;
  }
  const std::optional<TextPosition> comment = end_of_comment_line(text, text.size() / 80);
  if (!comment) {
    error = "no comment line in the file";
    return std::nullopt;
  }
  const std::string &uri = package.uri();
  std::vector<double> per_edit;
  std::vector<StormFigures> storms;
  int version = 1;
  std::size_t typed = 0;
  for (int storm = 0; storm < kStorms; ++storm) {
    StormFigures figures;
    figures.rss_before_kib = static_cast<double>(server.resident_kib().value_or(0));
    std::atomic<bool> sampling = true;
    std::atomic<long> peak = 0;
    std::thread sampler([&] {
      while (sampling.load()) {
        peak = std::max(peak.load(), server.resident_kib().value_or(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    const auto begin = Clock::now();
    for (int edit = 0; edit < kEdits; ++edit) {
      server.notify("textDocument/didChange",
                    typed_character(uri, ++version, {comment->line, comment->character + typed}));
      ++typed;
    }
    const Json id = server.request("orvex/stormEnd");
    const auto reply = server.wait_for_response(id, std::chrono::milliseconds(300'000));
    const auto answered = Clock::now();
    const int last = version;
    const bool settled = server.wait_until(
        [&](const std::vector<testing::Received> &received) {
          return published_version(received, uri, last);
        },
        std::chrono::milliseconds(300'000));
    figures.settle_ms = milliseconds_of(Clock::now() - begin);
    sampling = false;
    sampler.join();
    if (!reply || !settled) {
      error = !reply ? "no answer after the storm" : "no diagnostics for the last version";
      return std::nullopt;
    }
    figures.per_edit_us = microseconds_of(answered - begin) / kEdits;
    // The memory the storm took has had time to go back.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    figures.rss_peak_kib = static_cast<double>(peak.load());
    figures.rss_after_kib = static_cast<double>(server.resident_kib().value_or(0));
    storms.push_back(figures);
  }
  server.shutdown_and_exit();
  std::ranges::sort(storms, {}, &StormFigures::per_edit_us);
  return storms[storms.size() / 2];
}

void BM_EditStormPerEditAgainstSize(benchmark::State &state) {
  struct Size {
    const char *name;
    std::size_t bytes;
  };
  constexpr Size kSizes[] = {{"10k", 10'000}, {"150k", 150'000}, {"600k", 600'000}};
  std::vector<StormFigures> figures;
  for (auto _ : state) {
    for (const Size &size : kSizes) {
      std::string error;
      const std::optional<StormFigures> measured = measure_storms(corpus_prefix(size.bytes), error);
      if (!measured) {
        state.SkipWithError(error.c_str());
        return;
      }
      figures.push_back(*measured);
    }
  }
  for (std::size_t i = 0; i < figures.size(); ++i) {
    const std::string name = kSizes[i].name;
    state.counters[name + "_edit_us"] = figures[i].per_edit_us;
    state.counters[name + "_settle_ms"] = figures[i].settle_ms;
    state.counters[name + "_rss_before_kib"] = figures[i].rss_before_kib;
    state.counters[name + "_rss_peak_kib"] = figures[i].rss_peak_kib;
    state.counters[name + "_rss_after_kib"] = figures[i].rss_after_kib;
  }
  const double ratio = figures[1].per_edit_us / figures[0].per_edit_us;
  state.counters["ratio"] = ratio;
  state.counters["ratio_600k"] = figures[2].per_edit_us / figures[0].per_edit_us;
  state.counters["bound"] = 1.3;
  if (ratio > 1.3) {
    std::string why = "an edit of a 150 KB file costs " + std::to_string(figures[1].per_edit_us) +
                      " us against " + std::to_string(figures[0].per_edit_us) +
                      " us on a 10 KB one: more than 1.3x;";
    for (std::size_t i = 0; i < figures.size(); ++i) {
      why += std::string(" ") + kSizes[i].name + ": " + std::to_string(figures[i].per_edit_us) +
             " us per edit, " + std::to_string(figures[i].settle_ms) +
             " ms to the last diagnostics, " + std::to_string(figures[i].rss_before_kib) + " / " +
             std::to_string(figures[i].rss_peak_kib) + " / " +
             std::to_string(figures[i].rss_after_kib) + " KiB before / peak / after;";
    }
    state.SkipWithError(why.c_str());
  }
}
BENCHMARK(BM_EditStormPerEditAgainstSize)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
