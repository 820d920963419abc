// Cancellation that stops work, through the server process on pipes:
//
//   half cancelled
//              wall time of a burst of 10,000 completions on a
//              2,000-function file, every second one cancelled right after
//              it is sent (request and cancellation in one write), from the
//              first byte sent to the last answer read, against the
//              uncancelled half alone (5,000 of the same completions, none
//              cancelled) on the same server in the same run, the two taken
//              in turn three times: the median ratio of the wall times at
//              most 1.3x, since the cancelled half should cost next to
//              nothing. The ratio of the server's processor times (user
//              and system, from /proc) is printed beside it: it counts
//              every message the cancelled half adds (the request, its
//              cancellation and the answer "request cancelled", each with
//              the brief poll of the threads that take it), and a repeated
//              completion on an unchanged file is mostly answered from the
//              database's memos, so that cost is of the order of the work
//              a cancellation saves.
//
// The absolute figures are printed beside the ratio; a ratio above its
// bound fails the benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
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

// The processor time the process `pid` has used so far, user and system,
// in milliseconds; none when it cannot be read.
std::optional<double> processor_ms(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command name, which ends at the last ')'.
  const std::size_t after = text.rfind(')');
  if (after == std::string::npos) {
    return std::nullopt;
  }
  std::istringstream fields(text.substr(after + 2));
  std::string field;
  double user = 0;
  double system = 0;
  // utime and stime are the 14th and 15th fields, the 12th and 13th here.
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) {
      user = std::stod(field);
    } else if (n == 15) {
      system = std::stod(field);
    }
  }
  return 1000.0 * (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct BurstCost {
  double wall_ms = 0;
  double processor_ms = 0;
};

// Sends `requests` completions (every second one cancelled right after it
// when `cancel_every_second`) and waits for all their answers; the wall
// time and the server's processor time, or none when an answer did not come.
std::optional<BurstCost> timed_burst(LspServer &server, const Json &params, int requests,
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
  const std::optional<double> processor_before = processor_ms(server.pid());
  const auto begin = Clock::now();
  for (const std::string &sent : writes) {
    if (!server.send_raw(sent, kBurstTimeout)) {
      return std::nullopt;
    }
  }
  if (!server.wait_for_messages(before + static_cast<std::size_t>(requests), kBurstTimeout)) {
    return std::nullopt;
  }
  const double wall = milliseconds_of(Clock::now() - begin);
  const std::optional<double> processor_after = processor_ms(server.pid());
  if (!processor_before || !processor_after) {
    return std::nullopt;
  }
  return BurstCost{.wall_ms = wall, .processor_ms = *processor_after - *processor_before};
}

void BM_HalfCancelledBurstAgainstItsHalf(benchmark::State &state) {
  const std::string text = sizeable_document();
  const std::string uri = "file:///tmp/orvex-cancel-bench.R";
  const Json params = {{"textDocument", {{"uri", uri}}},
                       {"position", {{"line", kFunctions * 4}, {"character", 21}}}};
  std::vector<double> half_ms;
  std::vector<double> burst_ms;
  std::vector<double> half_cpu_ms;
  std::vector<double> burst_cpu_ms;
  std::vector<double> ratios;
  std::vector<double> cpu_ratios;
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
      std::optional<BurstCost> half;
      std::optional<BurstCost> burst;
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
      half_ms.push_back(half->wall_ms);
      burst_ms.push_back(burst->wall_ms);
      half_cpu_ms.push_back(half->processor_ms);
      burst_cpu_ms.push_back(burst->processor_ms);
      ratios.push_back(burst->wall_ms / half->wall_ms);
      cpu_ratios.push_back(burst->processor_ms / std::max(half->processor_ms, 1.0));
    }
    server.shutdown_and_exit();
  }
  const double ratio = median(ratios);
  const double cpu_ratio = median(cpu_ratios);
  state.counters["half_ms"] = median(half_ms);
  state.counters["burst_ms"] = median(burst_ms);
  state.counters["half_cpu_ms"] = median(half_cpu_ms);
  state.counters["burst_cpu_ms"] = median(burst_cpu_ms);
  state.counters["ratio"] = ratio;
  state.counters["cpu_ratio"] = cpu_ratio;
  state.counters["bound"] = kBound;
  if (ratio > kBound) {
    const std::string why =
        "a half-cancelled burst costs " + std::to_string(ratio) +
        "x its uncancelled half in wall time (" + std::to_string(median(burst_ms)) +
        " ms against " + std::to_string(median(half_ms)) + " ms) and " + std::to_string(cpu_ratio) +
        "x in the server's processor time (" + std::to_string(median(burst_cpu_ms)) +
        " ms against " + std::to_string(median(half_cpu_ms)) + " ms): more than " +
        std::to_string(kBound) + "x";
    state.SkipWithError(why.c_str());
  }
}
BENCHMARK(BM_HalfCancelledBurstAgainstItsHalf)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orvex::bench
