// File discovery over a package-like tree of 20,000 files in a git
// repository with a few ignore files: the walk, the ignore files, the
// built-in exclude patterns and the final sort.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "src/config/config.hpp"
#include "src/file_discovery/discovery.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kTopDirectories = 20;
constexpr int kSubdirectories = 20;
constexpr int kFilesPerDirectory = 50; // 20 * 20 * 50 = 20,000 files

// Creates missing parent folders, so callers need not make them first. The temporary stream is
// closed at the end of its statement, which puts the text on disk before any walk starts.
void write(const fs::path &path, const std::string &text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Builds the tree once per process and removes it at exit.
class Tree {
public:
  Tree() {
    // `mkdtemp` overwrites the `X` characters in place, so it needs a modifiable buffer.
    std::string pattern = (fs::temp_directory_path() / "orvex-discovery-bench-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    // Keep the user's global git excludes out of the measurement.
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    fs::create_directories(root_ / "repo/.git/info");
    write(root_ / "repo/.git/info/exclude", "*.tmp\n");
    // Of these patterns only `*.o` matches files created below; the others, `keep.o` included,
    // name nothing in the tree.
    write(root_ / "repo/.gitignore", "# build products\n*.o\n*.so\n/docs/\nscratch/\n!keep.o\n");
    for (int top = 0; top < kTopDirectories; ++top) {
      const fs::path top_directory = root_ / "repo" / ("module" + std::to_string(top));
      // Applies to modules 0, 5, 10 and 15. Each has 20 folders with five `generated-` files, so
      // these rules cover 400 files in all.
      if (top % 5 == 0) {
        write(top_directory / ".gitignore", "generated-*.R\n");
      }
      if (top % 7 == 0) {
        write(top_directory / ".ignore", "local/\n");
      }
      for (int sub = 0; sub < kSubdirectories; ++sub) {
        const fs::path directory = top_directory / ("part" + std::to_string(sub));
        fs::create_directories(directory);
        for (int file = 0; file < kFilesPerDirectory; ++file) {
          std::string name;
          // Each folder of 50 gets 5 generated, 5 markdown, 5 object and 35 plain R files. That
          // makes 16,000 `.R` files in the tree, 15,600 of them outside the ignore rules written
          // here.
          switch (file % 10) {
          case 0:
            name = "generated-" + std::to_string(file) + ".R";
            break;
          case 1:
            name = "notes" + std::to_string(file) + ".md";
            break;
          case 2:
            name = "object" + std::to_string(file) + ".o";
            break;
          default:
            name = "file" + std::to_string(file) + ".R";
          }
          // The files are empty: creating the stream is enough to make the name exist.
          std::ofstream(directory / name);
          ++n_files_;
        }
      }
    }
  }
  ~Tree() {
    // With an error code, a failed removal is ignored instead of being thrown from the destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  [[nodiscard]] orvex::Path repository() const { return orvex::Path((root_ / "repo").string()); }
  [[nodiscard]] int n_files() const { return n_files_; }

private:
  fs::path root_;
  // Counts the generated files only, not the ignore files.
  int n_files_ = 0;
};

const Tree &tree() {
  static const Tree instance;
  return instance;
}

void BM_DiscoverTree(benchmark::State &state) {
  // The first call builds the tree, so this must stay ahead of the timed loop, as must the
  // settings.
  const Tree &files = tree();
  const orvex::Path root = files.repository();
  auto settings = orvex::file_discovery::build_discovery_settings(
      orvex::config::Config{}, orvex::config::ConfigSource{orvex::config::ConfigSource::Default{}},
      root, {});
  if (!settings) {
    state.SkipWithError("settings");
    return;
  }
  const std::vector<orvex::Path> inputs{root};
  std::size_t n_found = 0;
  for (auto _ : state) {
    auto found = orvex::file_discovery::discover_files(inputs, *settings, true);
    if (!found) {
      state.SkipWithError("discovery failed");
      return;
    }
    n_found = found->r_files.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["files_in_tree"] = files.n_files();
  state.counters["r_files_found"] = static_cast<double>(n_found);
  // The rate divides by the time of the whole run, hence the factor for iterations: 10 rounds in 2
  // seconds give 10 * 20,000 / 2 = 100,000 per second. Ignored files count too.
  state.counters["files_per_second"] = benchmark::Counter(
      static_cast<double>(files.n_files()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DiscoverTree)->Unit(benchmark::kMillisecond);

} // namespace
