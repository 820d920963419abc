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
//              while it writes and one that writes everything first.
//
// Each prints the absolute figures beside its ratio; a ratio above its
// bound fails the benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/corpus.hpp"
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

} // namespace
