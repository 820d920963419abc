// The language server as a process, through the test client on pipes:
//
//   start      process start to the initialize reply, median of 20 runs,
//              against `orvex --version` (start to exit) in the same run:
//              at most 2x;
//   round trip a request answered on the main thread (an unknown method),
//              median over many, against P, the in-process parse of one
//              realistic R file in the same run: at most P/50;
//   idle       resident memory of the server after the handshake;
//   storm      wall time of 10,000 `$/cancelRequest` interleaved with 1,000
//              requests, until the last answer, for a client that reads
//              while it writes and one that writes everything first;
//   hover while editing
//              a hover at a call of `sprintf` in the 5,000-line file of a
//              package whose index was made beforehand, sent between
//              one-character edits of a comment that come every 30 ms for
//              5 s, from its sending to the last byte of its answer (asked
//              again at once when the answer is "content modified", and
//              timed from the first sending): p95 at most 2x the p95 of
//              300 of the same hover on the idle server in the same run;
//              p50 of both, the hovers and the times asked again recorded
//              beside.
//   first hover
//              the first hover of a fresh server (at a call of `sprintf` in
//              a package file whose index was made beforehand, sent once
//              the opening's diagnostics and jobs are done), against the
//              median of 30 more of the same hover: at most 3x; the first
//              `stats::` completion against later ones recorded beside.
//   first diagnostics
//              process start of a server to the first diagnostics of a file
//              it opens in a package of 40 more files (index made
//              beforehand), against `orvex lint FILE` of the same file,
//              start to exit, which reads the same package: medians of 7
//              alternating runs, at most 1.2x; the time from the opening
//              to the diagnostics recorded beside.
//   hover during a first open
//              the same hover, sent at once after the first open of a file
//              in a package of 2,000 files outside the workspace, which
//              the server reads then, from its sending to its answer:
//              median of 5 opens at most a quarter of the median time from
//              those opens to their diagnostics (the hover does not wait
//              for the package's files to be read); the p50 and p95 of 30
//              hovers on the idle server recorded beside.
//
// Each prints the absolute figures beside its ratio; a ratio above its
// bound fails the benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/corpus.hpp"
#include "bench/lsp_session.hpp"
#include "bench/timing.hpp"
#include "orvex-parser/parser/core.hpp"
#include "tests/support/lsp_client.hpp"

namespace {

using namespace orvex;
using namespace bench;
using testing::Json;
using testing::LspServer;

void BM_ServerStartToInitializeReply(benchmark::State &state) {
  constexpr int kRuns = 20;
  std::vector<double> start_ms;
  std::vector<double> version_ms;
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) {
      auto begin = Clock::now();
      {
        testing::ServerOptions options;
        options.arguments = {"--version"};
        LspServer version(std::move(options));
        if (version.wait_for_exit() != 0) {
          state.SkipWithError("orvex --version failed");
          return;
        }
      }
      version_ms.push_back(milliseconds_of(Clock::now() - begin));

      begin = Clock::now();
      LspServer server;
      if (!server.initialize()) {
        state.SkipWithError("no initialize reply");
        return;
      }
      start_ms.push_back(milliseconds_of(Clock::now() - begin));
      server.close_input();
      server.wait_for_exit();
    }
  }
  const double start = median(start_ms);
  const double version = median(version_ms);
  state.counters["start_ms"] = start;
  state.counters["version_ms"] = version;
  state.counters["ratio"] = start / version;
  state.counters["bound"] = 2.0;
  if (start / version > 2.0) {
    const std::string why = "start " + std::to_string(start) + " ms against --version " +
                            std::to_string(version) + " ms: more than 2x";
    state.SkipWithError(why.c_str());
  }
}
BENCHMARK(BM_ServerStartToInitializeReply)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RoundTripAgainstParse(benchmark::State &state) {
  // One package-sized file of the generated corpus.
  static const std::string source = bench::generate_corpus(30'000, 5);
  // The answers are read on this thread, so the figure holds no hand-over
  // between threads of the client.
  testing::ServerOptions options;
  options.read_while_writing = false;
  LspServer server(std::move(options));
  server.send(testing::request_message(0, "initialize", LspServer::default_initialize_params()));
  if (!server.read_next()) {
    state.SkipWithError("no initialize reply");
    return;
  }
  server.notify("initialized");
  std::vector<double> trip_us;
  std::vector<double> parse_us;
  for (auto _ : state) {
    auto begin = Clock::now();
    auto tree = parser::core::parse(source, {});
    parse_us.push_back(1000.0 * milliseconds_of(Clock::now() - begin));
    benchmark::DoNotOptimize(tree);
    for (int trip = 0; trip < 20; ++trip) {
      begin = Clock::now();
      server.request("orvex/roundTrip");
      if (!server.read_next()) {
        state.SkipWithError("no answer");
        return;
      }
      trip_us.push_back(1000.0 * milliseconds_of(Clock::now() - begin));
    }
  }
  const double p = median(parse_us);
  const double trip = median(trip_us);
  state.counters["p_us"] = p;
  state.counters["trip_us"] = trip;
  state.counters["ratio"] = trip / p;
  state.counters["bound"] = 1.0 / 50.0;
  state.counters["bytes"] = static_cast<double>(source.size());
  server.close_input();
  server.wait_for_exit();
  if (trip / p > 1.0 / 50.0) {
    const std::string why = "round trip " + std::to_string(trip) + " us against P " +
                            std::to_string(p) + " us: more than P/50";
    state.SkipWithError(why.c_str());
  }
}
BENCHMARK(BM_RoundTripAgainstParse)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_IdleResidentMemory(benchmark::State &state) {
  for (auto _ : state) {
    LspServer server;
    if (!server.handshake() || !server.call("orvex/ping")) {
      state.SkipWithError("no initialize reply");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto rss = server.resident_kib();
    state.counters["rss_kib"] = rss ? static_cast<double>(*rss) : 0.0;
    server.shutdown_and_exit();
  }
}
BENCHMARK(BM_IdleResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// The storm of the end-to-end test, timed: argument 1 reads while writing,
// 0 writes everything first.
void BM_CancellationStorm(benchmark::State &state) {
  const bool read_while_writing = state.range(0) == 1;
  std::vector<double> wall_ms;
  for (auto _ : state) {
    testing::ServerOptions options;
    options.read_while_writing = read_while_writing;
    LspServer server(std::move(options));
    server.send(testing::request_message(0, "initialize", LspServer::default_initialize_params()));
    server.notify("initialized");
    std::vector<std::string> chunks(1);
    int requests = 0;
    for (int n = 0; n < 10'000; ++n) {
      const Json cancelled = n % 3 == 0   ? Json(1'000'000 + n)
                             : n % 3 == 1 ? Json(std::max(requests, 1))
                                          : Json("repeated");
      chunks.back() += testing::frame(
          testing::notification_message("$/cancelRequest", {{"id", cancelled}}).dump());
      if (n % 10 == 0) {
        chunks.back() += testing::frame(
            testing::request_message(++requests, "orvex/storm", Json::object()).dump());
      }
      if (read_while_writing && chunks.back().size() > 16384) {
        chunks.emplace_back();
      }
    }
    const auto begin = Clock::now();
    for (const std::string &chunk : chunks) {
      if (!server.send_raw(chunk, std::chrono::milliseconds(60'000))) {
        state.SkipWithError("the server stopped reading");
        return;
      }
    }
    server.start_reading();
    if (!server.wait_for_messages(static_cast<std::size_t>(requests) + 1,
                                  std::chrono::milliseconds(60'000))) {
      state.SkipWithError("answers are missing");
      return;
    }
    wall_ms.push_back(milliseconds_of(Clock::now() - begin));
    server.shutdown_and_exit();
  }
  state.counters["storm_ms"] = median(wall_ms);
}
BENCHMARK(BM_CancellationStorm)
    ->ArgName("read_while_writing")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void BM_HoverWhileEditing(benchmark::State &state) {
  constexpr int kIdleHovers = 300;
  constexpr auto kEditGap = std::chrono::milliseconds(30);
  constexpr int kEdits = 5000 / 30; // 5 s of edits
  // Where, after an edit, a hover goes out, in turn: the percentiles cover
  // the whole gap between two edits.
  constexpr int kPhases[] = {0, 5, 10, 15, 20, 25};

  const std::string &text = five_thousand_lines();
  const std::optional<TextPosition> call = find_from_line(text, "sprintf(", 2'400);
  const std::optional<TextPosition> comment = end_of_comment_line(text, 2'000);
  if (!call || !comment || comment->line >= call->line) {
    state.SkipWithError("the file has no call or comment line where they were expected");
    return;
  }
  const IndexedPackage package(text);
  if (!package.index()) {
    state.SkipWithError("orvex index failed");
    return;
  }
  LspServer server(package.server_options());
  if (!open_and_settle(server, package, text)) {
    state.SkipWithError("no settled server with the file open");
    return;
  }
  const std::string &uri = package.uri();
  const Json hover = {{"textDocument", {{"uri", uri}}},
                      {"position", {{"line", call->line}, {"character", call->character + 2}}}};

  std::vector<double> idle_ms;
  std::vector<double> edited_ms;
  int retries = 0;
  std::string failure;
  for (auto _ : state) {
    for (int run = 0; run < kIdleHovers; ++run) {
      const auto begin = Clock::now();
      const Json id = server.request("textDocument/hover", hover);
      const auto reply = server.wait_for_response(id);
      if (!reply || !reply->json.contains("result") || reply->json["result"].is_null()) {
        state.SkipWithError("the idle hover found nothing to show");
        return;
      }
      idle_ms.push_back(milliseconds_of(reply->arrival - begin));
    }

    // One character typed at the end of the comment line every 30 ms. One
    // hover is in flight at a time; each goes out at the next phase in turn
    // after an edit, in the first gap whose point has not passed when the
    // one before is answered.
    int version = 1;
    std::size_t typed = 0;
    const auto start = Clock::now();
    auto next_edit = start;
    int edits = 0;
    std::size_t phase = 0;
    std::optional<Clock::time_point> next_hover = start + std::chrono::milliseconds(kPhases[0]);
    std::optional<Json> in_flight;
    Clock::time_point first_sent;
    const auto send_hover = [&] { in_flight = server.request("textDocument/hover", hover); };
    while (edits < kEdits || in_flight) {
      const auto now = Clock::now();
      if (edits < kEdits && now >= next_edit) {
        server.notify("textDocument/didChange",
                      typed_character(uri, ++version, {comment->line, comment->character + typed}));
        ++typed;
        ++edits;
        next_edit += kEditGap;
        continue;
      }
      if (!in_flight && next_hover && now >= *next_hover) {
        first_sent = Clock::now();
        send_hover();
        next_hover.reset();
        continue;
      }
      if (!in_flight) {
        std::this_thread::sleep_until(next_hover ? std::min(*next_hover, next_edit) : next_edit);
        continue;
      }
      // Wait for the answer until the next edit is due.
      const auto wait = edits < kEdits ? std::chrono::ceil<std::chrono::milliseconds>(
                                             std::max(next_edit - now, Clock::duration::zero()))
                                       : testing::kAnswerTimeout;
      const auto reply = server.wait_for_response(*in_flight, wait);
      if (!reply) {
        if (edits >= kEdits) {
          state.SkipWithError("no answer to a hover");
          return;
        }
        continue;
      }
      if (reply->json.contains("error")) {
        if (reply->json["error"].value("code", 0) != -32801) {
          state.SkipWithError("a hover failed");
          return;
        }
        ++retries;
        send_hover();
        continue;
      }
      if (reply->json["result"].is_null()) {
        failure = "a hover while editing found nothing to show";
      }
      edited_ms.push_back(milliseconds_of(reply->arrival - first_sent));
      in_flight.reset();
      phase = (phase + 1) % std::size(kPhases);
      const auto gap_start = next_edit - kEditGap;
      next_hover = gap_start + std::chrono::milliseconds(kPhases[phase]);
      if (*next_hover < reply->arrival) {
        *next_hover += kEditGap;
      }
      if (edits >= kEdits) {
        next_hover.reset();
      }
    }
  }
  const double idle_p95 = percentile(idle_ms, 0.95);
  const double edited_p95 = percentile(edited_ms, 0.95);
  state.counters["idle_p50_ms"] = percentile(idle_ms, 0.5);
  state.counters["idle_p95_ms"] = idle_p95;
  state.counters["edit_p50_ms"] = percentile(edited_ms, 0.5);
  state.counters["edit_p95_ms"] = edited_p95;
  state.counters["hovers"] = static_cast<double>(edited_ms.size());
  state.counters["retries"] = retries;
  state.counters["ratio"] = edited_p95 / idle_p95;
  state.counters["bound"] = 2.0;
  server.shutdown_and_exit();
  if (!failure.empty()) {
    state.SkipWithError(failure.c_str());
  } else if (edited_p95 > 2 * idle_p95) {
    const std::string why = "hover p95 while editing " + std::to_string(edited_p95) + " ms (p50 " +
                            std::to_string(percentile(edited_ms, 0.5)) + " ms, " +
                            std::to_string(edited_ms.size()) + " hovers, " +
                            std::to_string(retries) + " asked again) against idle p95 " +
                            std::to_string(idle_p95) + " ms (p50 " +
                            std::to_string(percentile(idle_ms, 0.5)) + " ms): more than 2x";
    state.SkipWithError(why.c_str());
  }
}
BENCHMARK(BM_HoverWhileEditing)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HoverDuringFirstOpen(benchmark::State &state) {
  constexpr int kOpens = 5;
  constexpr int kOtherFiles = 2'000;
  constexpr int kIdleHovers = 30;

  const std::string &text = five_thousand_lines();
  const std::optional<TextPosition> call = find_from_line(text, "sprintf(", 2'400);
  if (!call) {
    state.SkipWithError("the file has no call where one was expected");
    return;
  }
  const IndexedPackage package(text);
  if (!package.index()) {
    state.SkipWithError("orvex index failed");
    return;
  }
  // Packages outside the workspace root, none opened before: each first
  // open reads all of its files.
  std::vector<testing::TempDir> others(kOpens);
  for (testing::TempDir &other : others) {
    other.write("DESCRIPTION", "Package: other\nVersion: 1.0\n");
    for (int index = 0; index < kOtherFiles; ++index) {
      const std::string name = "f" + std::to_string(index);
      other.write("R/" + name + ".R", name + " <- function(x) {\n  y <- x + 1\n  y * 2\n}\n");
    }
  }
  LspServer server(package.server_options());
  if (!open_and_settle(server, package, text)) {
    state.SkipWithError("no settled server with the file open");
    return;
  }
  const Json hover = {{"textDocument", {{"uri", package.uri()}}},
                      {"position", {{"line", call->line}, {"character", call->character + 2}}}};
  const auto hover_ms = [&]() -> std::optional<double> {
    const auto begin = Clock::now();
    const auto reply = server.wait_for_response(server.request("textDocument/hover", hover));
    if (!reply || !reply->json.contains("result") || reply->json["result"].is_null()) {
      return std::nullopt;
    }
    return milliseconds_of(reply->arrival - begin);
  };

  std::vector<double> idle_ms;
  std::vector<double> during_ms;
  std::vector<double> open_ms;
  for (auto _ : state) {
    for (int run = 0; run < kIdleHovers; ++run) {
      const std::optional<double> taken = hover_ms();
      if (!taken) {
        state.SkipWithError("the idle hover found nothing to show");
        return;
      }
      idle_ms.push_back(*taken);
    }
    for (const testing::TempDir &other : others) {
      const std::string uri = "file://" + other.path() + "/R/f0.R";
      const auto opened = Clock::now();
      server.notify("textDocument/didOpen",
                    {{"textDocument",
                      {{"uri", uri},
                       {"languageId", "r"},
                       {"version", 1},
                       {"text", "f0 <- function(x) {\n  y <- x + 1\n  y * 2\n}\n"}}}});
      const std::optional<double> taken = hover_ms();
      if (!taken) {
        state.SkipWithError("the hover during an open found nothing to show");
        return;
      }
      during_ms.push_back(*taken);
      const bool published = server.wait_until(
          [&](const std::vector<testing::Received> &received) {
            return std::ranges::any_of(received, [&](const testing::Received &message) {
              return message.json.value("method", "") == "textDocument/publishDiagnostics" &&
                     message.json["params"]["uri"] == uri;
            });
          },
          std::chrono::milliseconds(60'000));
      if (!published) {
        state.SkipWithError("the opened file got no diagnostics");
        return;
      }
      open_ms.push_back(milliseconds_of(Clock::now() - opened));
      if (!wait_for_background_jobs(server)) {
        state.SkipWithError("the jobs of an open did not end");
        return;
      }
    }
  }
  const double idle_p95 = percentile(idle_ms, 0.95);
  const double during = median(during_ms);
  state.counters["idle_p50_ms"] = percentile(idle_ms, 0.5);
  state.counters["idle_p95_ms"] = idle_p95;
  state.counters["during_open_ms"] = during;
  state.counters["open_ms"] = median(open_ms);
  const double open = median(open_ms);
  state.counters["ratio"] = during / open;
  state.counters["bound"] = 0.25;
  server.shutdown_and_exit();
  if (during > 0.25 * open) {
    const std::string why = "hover during a first open " + std::to_string(during) +
                            " ms against the open to its diagnostics " + std::to_string(open) +
                            " ms (idle p95 " + std::to_string(idle_p95) +
                            " ms): more than a quarter; it waits for the package's files";
    state.SkipWithError(why.c_str());
  }
}
BENCHMARK(BM_HoverDuringFirstOpen)->Iterations(1)->Unit(benchmark::kMillisecond);

// The time from sending `method` with `params` to its answer, which must be
// a result other than null; none otherwise.
std::optional<double> answered_ms(LspServer &server, const std::string &method,
                                  const Json &params) {
  const auto begin = Clock::now();
  const Json id = server.request(method, params);
  const auto reply = server.wait_for_response(id);
  if (!reply || !reply->json.contains("result") || reply->json["result"].is_null()) {
    return std::nullopt;
  }
  return milliseconds_of(reply->arrival - begin);
}

void BM_FirstHoverAgainstLater(benchmark::State &state) {
  constexpr int kLater = 30;
  const std::string text =
      "describe <- function(x) {\n  label <- sprintf(\"%d items\", length(x))\n"
      "  stats::median(x)\n}\n";
  const IndexedPackage package(text);
  if (!package.index()) {
    state.SkipWithError("orvex index failed");
    return;
  }
  const Json hover = {{"textDocument", {{"uri", package.uri()}}},
                      {"position", {{"line", 1}, {"character", 12}}}};
  const Json completion = {{"textDocument", {{"uri", package.uri()}}},
                           {"position", {{"line", 2}, {"character", 9}}}};
  std::vector<double> first_hover;
  std::vector<double> later_hover;
  std::vector<double> first_completion;
  std::vector<double> later_completion;
  for (auto _ : state) {
    LspServer server(package.server_options());
    if (!open_and_settle(server, package, text)) {
      state.SkipWithError("no settled server with the file open");
      return;
    }
    // The first of each, then `kLater` more.
    for (int run = 0; run <= kLater; ++run) {
      const auto hovered = answered_ms(server, "textDocument/hover", hover);
      const auto listed = answered_ms(server, "textDocument/completion", completion);
      if (!hovered || !listed) {
        state.SkipWithError("a hover or completion found nothing to show");
        return;
      }
      (run == 0 ? first_hover : later_hover).push_back(*hovered);
      (run == 0 ? first_completion : later_completion).push_back(*listed);
    }
    (void)server.shutdown_and_exit();
  }
  const double ratio = median(first_hover) / median(later_hover);
  state.counters["first_hover_ms"] = median(first_hover);
  state.counters["later_hover_ms"] = median(later_hover);
  state.counters["first_completion_ms"] = median(first_completion);
  state.counters["later_completion_ms"] = median(later_completion);
  state.counters["ratio"] = ratio;
  state.counters["bound"] = 3.0;
  if (ratio > 3.0) {
    const std::string why = "first hover " + std::to_string(median(first_hover)) +
                            " ms against later ones " + std::to_string(median(later_hover)) +
                            " ms: more than 3x";
    state.SkipWithError(why.c_str());
  }
}
BENCHMARK(BM_FirstHoverAgainstLater)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_FirstDiagnosticsAgainstLint(benchmark::State &state) {
  constexpr int kRuns = 7;
  constexpr int kSiblings = 40;
  const std::string text = generate_corpus(20'000, 1);
  const IndexedPackage package(text);
  for (int n = 0; n < kSiblings; ++n) {
    package.write("R/part" + std::to_string(n) + ".R",
                  generate_corpus(20'000, static_cast<std::uint64_t>(n) + 2));
  }
  if (!package.index()) {
    state.SkipWithError("orvex index failed");
    return;
  }
  std::vector<double> server_ms;
  std::vector<double> opened_ms;
  std::vector<double> lint_ms;
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) {
      auto begin = Clock::now();
      LspServer server(package.server_options());
      Json params = LspServer::default_initialize_params();
      params["rootUri"] = package.root_uri();
      if (!server.handshake(params)) {
        state.SkipWithError("no initialize reply");
        return;
      }
      const auto opened = Clock::now();
      server.notify(
          "textDocument/didOpen",
          {{"textDocument",
            {{"uri", package.uri()}, {"languageId", "r"}, {"version", 1}, {"text", text}}}});
      std::optional<Clock::time_point> published;
      (void)server.wait_until(
          [&](const std::vector<testing::Received> &received) {
            for (const testing::Received &message : received) {
              if (message.json.value("method", "") == "textDocument/publishDiagnostics" &&
                  message.json["params"]["uri"] == package.uri()) {
                published = message.arrival;
                return true;
              }
            }
            return false;
          },
          std::chrono::milliseconds(60'000));
      if (!published) {
        state.SkipWithError("no diagnostics for the opened file");
        return;
      }
      server_ms.push_back(milliseconds_of(*published - begin));
      opened_ms.push_back(milliseconds_of(*published - opened));
      (void)server.shutdown_and_exit();

      begin = Clock::now();
      testing::ServerOptions options = package.server_options();
      options.arguments = {"lint", package.path()};
      LspServer lint(std::move(options));
      lint.close_input();
      const std::optional<int> status = lint.wait_for_exit(std::chrono::milliseconds(60'000));
      if (!status || *status > 1) {
        state.SkipWithError("orvex lint failed");
        return;
      }
      lint_ms.push_back(milliseconds_of(Clock::now() - begin));
    }
  }
  const double ratio = median(server_ms) / median(lint_ms);
  state.counters["server_ms"] = median(server_ms);
  state.counters["open_to_publish_ms"] = median(opened_ms);
  state.counters["lint_ms"] = median(lint_ms);
  state.counters["ratio"] = ratio;
  state.counters["bound"] = 1.2;
  if (ratio > 1.2) {
    const std::string why = "first diagnostics " + std::to_string(median(server_ms)) +
                            " ms from the server's start (" + std::to_string(median(opened_ms)) +
                            " ms from the opening) against orvex lint " +
                            std::to_string(median(lint_ms)) + " ms: more than 1.2x";
    state.SkipWithError(why.c_str());
  }
}
BENCHMARK(BM_FirstDiagnosticsAgainstLint)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
