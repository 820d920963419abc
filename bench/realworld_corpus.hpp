// The real-world corpus of the benchmarks: the R files of the CRAN packages
// that `scripts/realworld/fetch.sh` unpacks into
// `${ORVEX_REALWORLD_CACHE:-$HOME/.cache/orvex-realworld}/src/<package>/R/`.
// Nothing here downloads: when the folder is missing, finding the files
// fails with a message that says how to fetch them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-base/path.hpp"

namespace orvex::bench {

/// The texts of the real-world files, in the order of `find_realworld_files`.
struct RealworldCorpus {
  std::vector<std::string> texts;
  /// Files left out because they are not UTF-8, which `orvex parse` refuses
  /// before it parses; the benchmarks time only what the program parses.
  std::size_t n_not_utf8 = 0;
};

/// `<cache>/src`, where `<cache>` is `$ORVEX_REALWORLD_CACHE` when it is set
/// and not empty, else `$HOME/.cache/orvex-realworld` (`fetch.sh`'s default).
Path realworld_source_dir();

/// Every `<package>/R/*.R` and `*.r` file under `realworld_source_dir()`,
/// sorted by the bytes of the path, so every tool joins them in the same
/// order. Fails when the folder does not exist or holds no R file; the
/// message names the folder and ends with "run scripts/realworld/fetch.sh to
/// fetch it".
Result<std::vector<Path>> find_realworld_files();

/// Reads `paths`, leaving out (and counting) files that are not UTF-8.
/// Fails on the first file that cannot be read; the error names it.
Result<RealworldCorpus> read_realworld_corpus(const std::vector<Path> &paths);

/// `texts` joined with one newline between each, so that a file without a
/// final newline does not run into the next one. Empty for no texts.
std::string join_texts(const std::vector<std::string> &texts);

/// True when at least 40% of the lines of `text` are roxygen lines: optional
/// spaces and tabs, then `#'`. A final line without its newline counts; an
/// empty text has no lines and is not roxygen-heavy.
bool is_roxygen_heavy(std::string_view text);

/// The texts of `texts` that are roxygen-heavy, in their order.
std::vector<std::string> roxygen_heavy_texts(const std::vector<std::string> &texts);

} // namespace orvex::bench
