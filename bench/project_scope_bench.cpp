// The project scope of a synthetic workspace of 2,000 files: 20 packages of
// 90 files, each with a NAMESPACE (an export pattern, imports, S3 methods),
// and 200 scripts in `source()` chains of 10 that also source package
// files. Every file defines 20 names and reads 40, half of them defined
// elsewhere in its package. Only `build_project_scope` is timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/project/scope.hpp"

namespace {

namespace scope = orvex::project::scope;
using orvex::Path;
using orvex::project::SortedNames;

// With the two counts below, this makes 20 * 90 + 200 = 2,000 files, the number in the benchmark's
// name.
constexpr int kPackages = 20;
// Also the modulus of the read names in `make_file`: while it is at least `kReadsPerFile`, the 20
// neighbour names that a file reads stay distinct.
constexpr int kFilesPerPackage = 90;
constexpr int kScripts = 200;
// Has to divide `kScripts`, so that the last script ends a chain and does not source a script that
// is not in the workspace.
constexpr int kChainLength = 10;
constexpr int kDefinitionsPerFile = 20;
constexpr int kReadsPerFile = 40;

// The arguments of `build_project_scope`. The three maps are keyed by package root, with one entry
// per package; scripts have no root and so no entry.
struct Workspace {
  std::vector<scope::ScopeFileInput> files;
  scope::PathMap<std::string> namespace_texts;
  scope::PathMap<bool> package_flags;
  scope::PathMap<SortedNames> native_routines;
};

// Package files and the edges to them both take their paths from here, so that a target is spelled
// exactly like the file it means. Nothing is written to disk.
std::string package_file(int package, int file) {
  return "/ws/pkg" + std::to_string(package) + "/R/f" + std::to_string(file) + ".R";
}

// Sets up one file's facts directly, with no R text behind them. `edges` is copied into the events
// first and moved into the facts near the end, so the loop over it has to stay above that move.
scope::ScopeFileInput make_file(std::string path, std::optional<Path> root,
                                const std::string &prefix, int file,
                                std::vector<scope::SourceEdgeKey> edges) {
  scope::ScopeFileInput input;
  input.path = Path(path);
  input.package_root = std::move(root);
  SortedNames exports;
  auto events = std::make_shared<std::vector<scope::TopLevelEvent>>();
  for (const scope::SourceEdgeKey &edge : edges) {
    events->push_back({scope::TopLevelEvent::Source{edge}});
  }
  for (int d = 0; d < kDefinitionsPerFile; ++d) {
    std::string name = prefix + "_" + std::to_string(file) + "_" + std::to_string(d);
    events->push_back({scope::TopLevelEvent::Definition{name}});
    exports.insert(std::move(name));
  }
  SortedNames reads;
  // For example, file 85 of package 3 reads `p3_1_6` at r = 6, since (85 + 6) % 90 = 1. At r = 0 a
  // package file reads a name of its own. Odd values give `helper_1` to `helper_39`, which no file
  // here defines.
  for (int r = 0; r < kReadsPerFile; ++r) {
    // Half the reads name definitions of neighbouring files, half are
    // shared helpers that many files read.
    std::string name = r % 2 == 0 ? prefix + "_" + std::to_string((file + r) % kFilesPerPackage) +
                                        "_" + std::to_string(r % kDefinitionsPerFile)
                                  : "helper_" + std::to_string(r);
    events->push_back({scope::TopLevelEvent::Read{name}});
    reads.insert(std::move(name));
  }
  // Without read names: the scope derives them as it builds.
  scope::FileScopeFacts facts;
  facts.exports = std::make_shared<const SortedNames>(std::move(exports));
  facts.free_reads = std::make_shared<const SortedNames>(std::move(reads));
  facts.qualified_reads = std::make_shared<const SortedNames>();
  facts.use_only_reads = std::make_shared<const SortedNames>(SortedNames{"`quoted name`"});
  facts.edges = std::make_shared<const std::vector<scope::SourceEdgeKey>>(std::move(edges));
  facts.events = std::move(events);
  input.facts = std::make_shared<const scope::FileScopeFacts>(std::move(facts));
  return input;
}

Workspace make_workspace() {
  Workspace workspace;
  for (int p = 0; p < kPackages; ++p) {
    const Path root("/ws/pkg" + std::to_string(p));
    const std::string prefix = "p" + std::to_string(p);
    for (int f = 0; f < kFilesPerPackage; ++f) {
      std::vector<scope::SourceEdgeKey> edges;
      // Files 0, 30 and 60 source their successor. `f + 1` has to stay below `kFilesPerPackage`:
      // with 91 files, file 90 would name a missing one.
      if (f % 30 == 0) {
        edges.push_back({Path(package_file(p, f + 1)), false});
      }
      workspace.files.push_back(make_file(package_file(p, f), root, prefix, f, std::move(edges)));
    }
    // Names defined in package files start with `p`, so the export pattern matches them all. Four
    // backslashes here are two in the NAMESPACE text, which R's string syntax reads as one.
    workspace.namespace_texts.emplace(
        root, "exportPattern(\"^[^\\\\.]\")\nimport(rlang)\nimportFrom(stats, median, sd)\n"
              "S3method(print, thing)\nS3method(format, thing, format_thing)\n"
              "useDynLib(" +
                  prefix + ", .registration = TRUE)\n");
    workspace.native_routines.emplace(root, SortedNames{"C_fit", "C_predict"});
    workspace.package_flags.emplace(root, p % 2 == 0);
  }
  for (int s = 0; s < kScripts; ++s) {
    std::vector<scope::SourceEdgeKey> edges;
    // Scripts 0 to 8 each source the next and script 9 ends the chain; script 10 starts another.
    if ((s + 1) % kChainLength != 0) {
      edges.push_back({Path("/ws/scripts/s" + std::to_string(s + 1) + ".R"), false});
    }
    edges.push_back({Path(package_file(s % kPackages, s % kFilesPerPackage)), false});
    // An edge without a path, on scripts 0, 7, 14 and so on, puts that case in the timed input
    // too.
    if (s % 7 == 0) {
      edges.push_back({std::nullopt, false});
    }
    workspace.files.push_back(make_file("/ws/scripts/s" + std::to_string(s) + ".R", std::nullopt,
                                        "s", s, std::move(edges)));
  }
  // Files were added in number order, which is not path order: `f10.R` sorts before `f2.R`.
  std::sort(workspace.files.begin(), workspace.files.end(),
            [](const auto &a, const auto &b) { return a.path < b.path; });
  return workspace;
}

void BM_ProjectScope2000Files(benchmark::State &state) {
  const Workspace workspace = make_workspace();
  for (auto _ : state) {
    scope::ProjectScope built =
        scope::build_project_scope(workspace.files, workspace.namespace_texts,
                                   workspace.package_flags, workspace.native_routines);
    benchmark::DoNotOptimize(built);
  }
  state.counters["files"] = static_cast<double>(workspace.files.size());
}
BENCHMARK(BM_ProjectScope2000Files)->Unit(benchmark::kMillisecond);

} // namespace
