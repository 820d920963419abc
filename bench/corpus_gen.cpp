// Writes R files into a folder, for benchmarks that run other tools or the
// whole `orvex` program over the same input:
//   orvex_corpus_gen <dir> [files] [bytes-per-file]
//     generated files, corpus_0.R, corpus_1.R, ...;
//   orvex_corpus_gen --realworld <dir>
//     the real-world corpus (see realworld_corpus.hpp) joined into
//     realworld.R, and its roxygen-heavy files joined into
//     realworld_roxygen.R. Prints "NAME FILES BYTES" for each. When the
//     corpus has not been fetched it says why on stderr and exits with 3.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/corpus.hpp"
#include "bench/realworld_corpus.hpp"
#include "orvex-base/file_io.hpp"

namespace {

// Exit code of `--realworld` when there is no corpus to write.
constexpr int kSkipped = 3;

int write_or_report(const orvex::Path &path, const std::string &text) {
  if (auto written = orvex::write_file_atomically(path, text); !written) {
    std::fprintf(stderr, "error: %s\n", written.error().to_string().c_str());
    return 1;
  }
  return 0;
}

int write_realworld(const std::string &dir) {
  orvex::Result<std::vector<orvex::Path>> paths = orvex::bench::find_realworld_files();
  if (!paths) {
    std::fprintf(stderr, "real-world corpus skipped: %s\n", paths.error().to_string().c_str());
    return kSkipped;
  }
  orvex::Result<orvex::bench::RealworldCorpus> corpus = orvex::bench::read_realworld_corpus(*paths);
  if (!corpus) {
    std::fprintf(stderr, "error: %s\n", corpus.error().to_string().c_str());
    return 1;
  }
  if (corpus->n_not_utf8 > 0) {
    std::fprintf(stderr, "note: %zu real-world file(s) left out: not UTF-8\n", corpus->n_not_utf8);
  }
  const std::vector<std::string> roxygen = orvex::bench::roxygen_heavy_texts(corpus->texts);
  const struct {
    const char *name;
    const std::vector<std::string> &texts;
  } outputs[] = {{"realworld.R", corpus->texts}, {"realworld_roxygen.R", roxygen}};
  for (const auto &output : outputs) {
    const std::string text = orvex::bench::join_texts(output.texts);
    if (int failed = write_or_report(orvex::Path(dir + "/" + output.name), text)) {
      return failed;
    }
    std::printf("%s %zu %zu\n", output.name, output.texts.size(), text.size());
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  const bool realworld = argc >= 2 && std::strcmp(argv[1], "--realworld") == 0;
  if (realworld && argc == 3) {
    return write_realworld(argv[2]);
  }
  if (argc < 2 || realworld) {
    std::fprintf(stderr, "usage: orvex_corpus_gen <dir> [files] [bytes-per-file]\n"
                         "       orvex_corpus_gen --realworld <dir>\n");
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
    if (int failed =
            write_or_report(orvex::Path(dir + "/corpus_" + std::to_string(i) + ".R"), text)) {
      return failed;
    }
  }
  return 0;
}
