// The help of every package installed on the machine, as the index command
// reads it: each package's topic table, its help database opened, and every
// page read, decompressed and decoded. A second loop decodes the same pages
// from memory, to separate the decoder from the file reads and zlib.
// R's library paths come from R itself; without R both are skipped.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "marlet/help_db.hpp"
#include "marlet/rds.hpp"
#include "marlet/topics.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvex::marlet;

// Two benchmarks share one list of installed packages, built on first use and kept for the life of
// the process in a function-local static. The list starts from the library directories that an R
// child process prints, and keeps the packages whose files are in place. The first benchmark goes
// through the files again on each iteration, while the second takes decompressed records from
// another static and times only their decoding. Both fetch their static before the timing loop, so
// starting R and scanning directories are not measured. An empty list ends either benchmark with a
// skip message.
struct InstalledPackage {
  orvex::Path rd_meta;
  orvex::Path help_index;
  orvex::Path help_data;
};

std::vector<fs::path> library_paths() {
  std::vector<fs::path> libraries;
  // The shell starts even where R is missing, so that case shows up as empty output and not as a
  // null pipe. The doubled backslash leaves `\n` for R to interpret inside its own string.
  FILE *pipe = ::popen("R --vanilla -s -e 'cat(.libPaths(), sep=\"\\n\")' 2>/dev/null", "r");
  if (pipe == nullptr) {
    return libraries;
  }
  std::string out;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    out.append(buffer.data(), n);
  }
  ::pclose(pipe);
  std::size_t start = 0;
  while (start < out.size()) {
    // `find` gives `npos` when the last line has no newline, and `min` turns that into the end of
    // the text. For "/a\n/b", the first pass takes 0 to 2, the second 3 to 5, and start becomes 6,
    // which ends the loop.
    const std::size_t end = std::min(out.find('\n', start), out.size());
    if (end > start) {
      libraries.emplace_back(out.substr(start, end - start));
    }
    start = end + 1;
  }
  return libraries;
}

// Every installed package with a topic table and a help database, found
// once per process.
const std::vector<InstalledPackage> &installed_packages() {
  static const std::vector<InstalledPackage> packages = [] {
    std::vector<InstalledPackage> found;
    for (const fs::path &library : library_paths()) {
      std::error_code error;
      // With the error code passed, a library directory that cannot be opened gives an end
      // iterator, and the scan goes on to the next library.
      for (const auto &entry : fs::directory_iterator(library, error)) {
        const std::string name = entry.path().filename().string();
        const fs::path help = entry.path() / "help";
        // The database files carry the package's directory name: `stats` needs `stats/Meta/Rd.rds`
        // and `stats/help/stats.rdx`.
        if (fs::is_regular_file(entry.path() / "Meta" / "Rd.rds") &&
            fs::is_regular_file(help / (name + ".rdx"))) {
          found.push_back({(entry.path() / "Meta" / "Rd.rds").string(),
                           (help / (name + ".rdx")).string(), (help / (name + ".rdb")).string()});
        }
      }
    }
    return found;
  }();
  return packages;
}

void BM_ReadInstalledHelp(benchmark::State &state) {
  const auto &packages = installed_packages();
  if (packages.empty()) {
    state.SkipWithError("R is not installed, or reports no package with help");
    return;
  }
  std::size_t n_pages = 0;
  std::size_t n_bytes = 0;
  for (auto _ : state) {
    // Reset on every iteration, so that after the loop both counts describe a single pass.
    n_pages = 0;
    n_bytes = 0;
    for (const InstalledPackage &package : packages) {
      auto topics = read_rd_meta(package.rd_meta);
      auto help = open_help_database(package.help_index, package.help_data);
      if (!topics || !help) {
        state.SkipWithError("a package's help does not open");
        return;
      }
      for (const TopicRow &row : topics->rows) {
        const auto key = topic_record_key(row);
        // A row without a record key is passed over and not counted, whereas a page that fails to
        // read ends the benchmark.
        if (!key) {
          continue;
        }
        auto page = read_help_topic(*help, *key);
        if (!page) {
          state.SkipWithError(page.error().message().c_str());
          return;
        }
        benchmark::DoNotOptimize(page->attributes.data());
        ++n_pages;
      }
      // Sums the lengths given in the index, which are sizes as stored, before decompression.
      // Entries with another kind of descriptor add nothing.
      for (const LazyLoadEntry &entry : help->database.index.variables) {
        if (const auto *direct = std::get_if<DirectRecord>(&entry.descriptor)) {
          n_bytes += direct->location.length;
        }
      }
    }
  }
  state.counters["packages"] = static_cast<double>(packages.size());
  state.counters["pages"] = static_cast<double>(n_pages);
  // One pass times the number of iterations, divided by the elapsed time through `kIsRate`: 3
  // iterations over 1,000 bytes count as 3,000 bytes.
  state.counters["stored_bytes_per_second"] =
      benchmark::Counter(static_cast<double>(n_bytes) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadInstalledHelp)->Unit(benchmark::kMillisecond);

// The decompressed records of every help page, read once per process.
const std::vector<std::string> &help_records() {
  static const std::vector<std::string> records = [] {
    std::vector<std::string> found;
    for (const InstalledPackage &package : installed_packages()) {
      auto help = open_help_database(package.help_index, package.help_data);
      if (!help) {
        continue;
      }
      // Goes by the index entries and not by the topic rows, so the `records` counter can differ
      // from `pages`. Databases and records that fail to read are left out here without ending the
      // benchmark.
      for (const LazyLoadEntry &entry : help->database.index.variables) {
        if (auto record = read_lazy_load_record(help->database, entry.name)) {
          found.push_back(std::move(record->decompressed));
        }
      }
    }
    return found;
  }();
  return records;
}

void BM_DecodeHelpRecords(benchmark::State &state) {
  const auto &records = help_records();
  if (records.empty()) {
    state.SkipWithError("R is not installed, or reports no package with help");
    return;
  }
  // The records do not change between iterations, so their decompressed size is summed once,
  // outside the timed loop.
  std::size_t n_bytes = 0;
  for (const std::string &record : records) {
    n_bytes += record.size();
  }
  for (auto _ : state) {
    for (const std::string &record : records) {
      auto value = decode_rds(record);
      if (!value) {
        state.SkipWithError(value.error().message().c_str());
        return;
      }
      benchmark::DoNotOptimize(value->attributes.data());
    }
  }
  state.counters["records"] = static_cast<double>(records.size());
  state.counters["decoded_bytes_per_second"] =
      benchmark::Counter(static_cast<double>(n_bytes) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeHelpRecords)->Unit(benchmark::kMillisecond);

} // namespace
