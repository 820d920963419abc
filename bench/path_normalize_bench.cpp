// Normalising a path 5,000 components deep, none of which exist below the
// temporary directory (a URI an editor may send): median at most 20 times
// F, the construction of a `Path` from the same text in the same run, a
// linear floor. The existing part is found by bisection, so the work is a
// dozen `stat` calls and one pass over the text; one lookup per component
// (each copying the path so far) made it quadratic, thousands of times F.
//
// Prints the absolute figures beside the ratio; a ratio above its bound
// fails the benchmark.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/timing.hpp"
#include "orvex-base/path.hpp"
#include "src/ide/loader.hpp"

namespace {

using namespace orvex;
using namespace bench;

constexpr int kMissingComponents = 5000;
constexpr double kBound = 20.0;

std::string deep_missing_path() {
  std::string text = std::filesystem::temp_directory_path().string();
  for (int depth = 0; depth < kMissingComponents; ++depth) {
    text += "/d" + std::to_string(depth);
  }
  return text + "/a.R";
}

void BM_NormalizeDeepPathAgainstPathText(benchmark::State &state) {
  const std::string text = deep_missing_path();
  std::vector<double> normalize_us;
  std::vector<double> floor_us;
  for (auto _ : state) {
    for (int run = 0; run < 20; ++run) {
      auto begin = Clock::now();
      Path constructed(text);
      floor_us.push_back(microseconds_of(Clock::now() - begin));
      benchmark::DoNotOptimize(constructed);
      begin = Clock::now();
      Path normal = ide::normalize_path(constructed);
      normalize_us.push_back(microseconds_of(Clock::now() - begin));
      benchmark::DoNotOptimize(normal);
    }
  }
  const double normalize = median(normalize_us);
  const double floor = median(floor_us);
  state.counters["f_us"] = floor;
  state.counters["normalize_us"] = normalize;
  state.counters["ratio"] = normalize / floor;
  state.counters["bound"] = kBound;
  if (normalize / floor > kBound) {
    const std::string why = "normalize " + std::to_string(normalize) + " us against F " +
                            std::to_string(floor) + " us: more than " + std::to_string(kBound) +
                            " F";
    state.SkipWithError(why.c_str());
  }
}
BENCHMARK(BM_NormalizeDeepPathAgainstPathText)->Iterations(5)->Unit(benchmark::kMicrosecond);

} // namespace
