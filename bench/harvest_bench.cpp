// Harvesting every package installed on the machine into a fresh cache, as
// `orvex index --force` does: all packages in parallel, with their help
// pages and without. Each iteration writes every package file again.
// R's library paths come from R itself; without R both are skipped.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "src/rindex/harvest.hpp"
#include "src/rindex/library_discovery.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvex;
using namespace orvex::rindex;

struct Installed {
  std::vector<Path> libraries;
  std::vector<SharedText> packages;
};

// R's libraries and every package directory in them (each name once),
// found once per process.
const Installed &installed() {
  static const Installed found = [] {
    Installed result;
    result.libraries = r_library_paths(DiscoveryEnvironment::from_process(), std::nullopt, {});
    std::set<std::string> names;
    for (const Path &library : result.libraries) {
      std::error_code error;
      for (const auto &entry : fs::directory_iterator(library.fs(), error)) {
        if (fs::is_regular_file(entry.path() / "DESCRIPTION")) {
          names.insert(entry.path().filename().string());
        }
      }
    }
    for (const std::string &name : names) {
      result.packages.emplace_back(name);
    }
    return result;
  }();
  return found;
}

void harvest_all(benchmark::State &state, bool help) {
  const Installed &packages = installed();
  if (packages.packages.empty()) {
    state.SkipWithError("R is not installed, or reports no installed package");
    return;
  }
  const fs::path cache = fs::temp_directory_path() / "orvex-harvest-bench";
  std::size_t symbols = 0;
  for (auto _ : state) {
    auto outcomes =
        harvest_packages(packages.packages, Path(cache), packages.libraries,
                         HarvestOptions{.help = help, .force = true}, current_harvest_time());
    if (!outcomes) {
      state.SkipWithError(outcomes.error().to_string().c_str());
      break;
    }
    symbols = 0;
    for (const HarvestOutcome &outcome : *outcomes) {
      if (const auto *indexed = std::get_if<Indexed>(&outcome)) {
        symbols += indexed->symbols;
      }
    }
    benchmark::DoNotOptimize(symbols);
  }
  std::error_code ignored;
  fs::remove_all(cache, ignored);
  state.counters["packages"] = static_cast<double>(packages.packages.size());
  state.counters["symbols"] = static_cast<double>(symbols);
  state.counters["packages/s"] = benchmark::Counter(static_cast<double>(packages.packages.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void BM_HarvestInstalledWithHelp(benchmark::State &state) { harvest_all(state, true); }
void BM_HarvestInstalledWithoutHelp(benchmark::State &state) { harvest_all(state, false); }

BENCHMARK(BM_HarvestInstalledWithHelp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HarvestInstalledWithoutHelp)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
