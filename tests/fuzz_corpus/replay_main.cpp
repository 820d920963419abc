// Replays the fuzz targets' corpora as ordinary tests, so that every target
// keeps building and every input once found keeps passing:
// fuzz_corpus_replay <target> <corpus-dir>... (a target that reads R text
// also replays the parser's corpus). Every target is linked into this one
// program, each under a name of its own; a failing input aborts the program.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define ORVEX_REPLAY_TARGET(name)                                                                  \
  extern "C" int orvex_replay_##name(const std::uint8_t *data, std::size_t size);
#include "fuzz_replay_targets.inc"
#undef ORVEX_REPLAY_TARGET

namespace {

using FuzzEntry = int (*)(const std::uint8_t *data, std::size_t size);

struct ReplayTarget {
  const char *name;
  FuzzEntry entry;
};

constexpr ReplayTarget kTargets[] = {
#define ORVEX_REPLAY_TARGET(name) {#name, orvex_replay_##name},
#include "fuzz_replay_targets.inc"
#undef ORVEX_REPLAY_TARGET
};

void print_targets(std::FILE *out) {
  for (const ReplayTarget &target : kTargets) {
    std::fprintf(out, "  %s\n", target.name);
  }
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <target> <corpus-dir>...\ntargets:\n", argv[0]);
    print_targets(stderr);
    return 2;
  }
  const auto *target =
      std::find_if(std::begin(kTargets), std::end(kTargets),
                   [&](const ReplayTarget &t) { return std::strcmp(t.name, argv[1]) == 0; });
  if (target == std::end(kTargets)) {
    std::fprintf(stderr, "%s: no fuzz target named '%s'; targets:\n", argv[0], argv[1]);
    print_targets(stderr);
    return 2;
  }
  for (int dir = 2; dir < argc; ++dir) {
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(argv[dir])) {
      if (entry.is_regular_file()) {
        files.push_back(entry.path());
      }
    }
    std::sort(files.begin(), files.end());
    for (const auto &file : files) {
      std::ifstream in(file, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      target->entry(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    }
    std::printf("replayed %zu inputs from %s\n", files.size(), argv[dir]);
  }
  return 0;
}
