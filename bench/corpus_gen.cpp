// Writes generated R files into a folder, for benchmarks that run other
// tools over the same input: orvex_corpus_gen <dir> [files] [bytes-per-file].
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/corpus.hpp"
#include "orvex-base/file_io.hpp"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: orvex_corpus_gen <dir> [files] [bytes-per-file]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const long files = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 40;
  const long bytes = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 100'000;
  if (files <= 0 || bytes <= 0) {
    std::fprintf(stderr, "error: files and bytes must be positive\n");
    return 2;
  }
  for (long i = 0; i < files; ++i) {
    std::string text = orvex::bench::generate_corpus(static_cast<std::size_t>(bytes),
                                                     static_cast<std::uint64_t>(i + 1));
    orvex::Path path(dir + "/corpus_" + std::to_string(i) + ".R");
    if (auto written = orvex::write_file_atomically(path, text); !written) {
      std::fprintf(stderr, "error: %s\n", written.error().to_string().c_str());
      return 1;
    }
  }
  return 0;
}
