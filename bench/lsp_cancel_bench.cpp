// Cancellation that stops work, through the server process on pipes:
//
//   half cancelled
//              wall time of a burst of 10,000 completions on a
//              2,000-function file, every second one cancelled right after
//              it is sent (request and cancellation in one write), from the
//              first byte sent to the last answer read, against the
//              uncancelled half alone (5,000 of the same completions, none
//              cancelled) on the same server in the same run, the two taken
//              in turn three times: the median ratio at most 1.3x, since
//              the cancelled half should cost next to nothing.
//
// The absolute figures are printed beside the ratio; a ratio above its
// bound fails the benchmark.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/timing.hpp"
#include "tests/support/lsp_client.hpp"

namespace orvex::bench {
namespace {

using testing::Json;
using testing::LspServer;

constexpr int kFunctions = 2'000;
constexpr int kBurst = 10'000;
constexpr double kBound = 1.3;
constexpr std::chrono::milliseconds kBurstTimeout{120'000};

// Completion at the end weighs every definition of the file; few match.
std::string sizeable_document() {
  std::string text;
  for (int n = 0; n < kFunctions; ++n) {
    const std::string suffix = std::to_string(n);
    text += "measure_" + suffix + " <- function(values, scale = " + suffix + ") {\n";
    text += "  centred_" + suffix + " <- values - mean(values)\n";
    text += "  centred_" + suffix + " * scale\n";
    text += "}\n";
  }
  text += "result <- measure_199";
  return text;
}

// Sends `requests` completions (every second one cancelled right after it
// when `cancel_every_second`) and waits for all their answers; the wall
// time in milliseconds, or none when an answer did not come.
std::optional<double> timed_burst(LspServer &server, const Json &params, int requests,
                                  bool cancel_every_second, int &next_id) {
  std::vector<std::string> writes;
  writes.reserve(static_cast<std::size_t>(requests));
  for (int n = 0; n < requests; ++n) {
    const Json id = next_id++;
    std::string sent =
        testing::frame(testing::request_message(id, "textDocument/completion", params).dump());
    if (cancel_every_second && n % 2 == 1) {
      sent += testing::frame(testing::notification_message("$/cancelRequest", {{"id", id}}).dump());
    }
    writes.push_back(std::move(sent));
  }
  const std::size_t before = server.received().size();
  const auto begin = Clock::now();
  for (const std::string &sent : writes) {
    if (!server.send_raw(sent, kBurstTimeout)) {
      return std::nullopt;
    }
  }
  if (!server.wait_for_messages(before + static_cast<std::size_t>(requests), kBurstTimeout)) {
    return std::nullopt;
  }
  return milliseconds_of(Clock::now() - begin);
}

void BM_HalfCancelledBurstAgainstItsHalf(benchmark::State &state) {
  const std::string text = sizeable_document();
  const std::string uri = "file:///tmp/orvex-cancel-bench.R";
  const Json params = {{"textDocument", {{"uri", uri}}},
                       {"position", {{"line", kFunctions * 4}, {"character", 21}}}};
  std::vector<double> half_ms;
  std::vector<double> burst_ms;
  std::vector<double> ratios;
  for (auto _ : state) {
    LspServer server;
    if (!server.handshake()) {
      state.SkipWithError("no initialize reply");
      return;
    }
    server.notify(
        "textDocument/didOpen",
        {{"textDocument", {{"uri", uri}, {"languageId", "r"}, {"version", 1}, {"text", text}}}});
    // Asked until the answer is no longer "content modified": the work
    // after the handshake is over.
    for (int attempt = 0;; ++attempt) {
      const auto answer = server.call("textDocument/completion", params);
      if (!answer || attempt == 400) {
        state.SkipWithError("no completion answer");
        return;
      }
      if (answer->contains("result")) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    int next_id = 1'000'000;
    for (int round = 0; round < 3; ++round) {
      // In turn, the one first that went second before.
      std::optional<double> half;
      std::optional<double> burst;
      if (round % 2 == 0) {
        half = timed_burst(server, params, kBurst / 2, false, next_id);
        burst = timed_burst(server, params, kBurst, true, next_id);
      } else {
        burst = timed_burst(server, params, kBurst, true, next_id);
        half = timed_burst(server, params, kBurst / 2, false, next_id);
      }
      if (!half || !burst) {
        state.SkipWithError("answers are missing");
        return;
      }
      half_ms.push_back(*half);
      burst_ms.push_back(*burst);
      ratios.push_back(*burst / *half);
    }
    server.shutdown_and_exit();
  }
  const double ratio = median(ratios);
  state.counters["half_ms"] = median(half_ms);
  state.counters["burst_ms"] = median(burst_ms);
  state.counters["ratio"] = ratio;
  state.counters["bound"] = kBound;
  if (ratio > kBound) {
    const std::string why = "a half-cancelled burst costs " + std::to_string(ratio) +
                            "x its uncancelled half: more than " + std::to_string(kBound) + "x";
    state.SkipWithError(why.c_str());
  }
}
BENCHMARK(BM_HalfCancelledBurstAgainstItsHalf)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orvex::bench
