/*
 * Locates the R files of unpacked packages on disk and loads them as texts for the benchmarks. The
 * paths found under the source folder go to the reader, whose texts can then be joined into one
 * large input or narrowed to those rich in roxygen comments. The functions share no state, and
 * file problems come back as failed results for the caller to handle.
 */
#include "bench/realworld_corpus.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "orvex-base/file_io.hpp"
#include "orvex-base/file_system.hpp"
#include "orvex-base/text_position.hpp"

namespace orvex::bench {

namespace {

constexpr std::string_view kFetchHint = "run scripts/realworld/fetch.sh to fetch it";

// The error code keeps a failed status query, such as on a dangling link, from throwing; the entry
// then counts as no R file.
bool is_r_file(const std::filesystem::directory_entry &entry) {
  std::error_code error;
  const std::string extension = entry.path().extension().string();
  return (extension == ".R" || extension == ".r") && entry.is_regular_file(error);
}

} // namespace

Path realworld_source_dir() {
  if (std::optional<std::string> cache = environment_value("ORVEX_REALWORLD_CACHE")) {
    return Path(*cache).join("src");
  }
  return Path(environment_value("HOME").value_or("")).join(".cache/orvex-realworld/src");
}

Result<std::vector<Path>> find_realworld_files() {
  const Path source_dir = realworld_source_dir();
  // Tested before the walk, so that a missing folder is reported with the fetch hint and not just
  // a system message.
  if (file_kind(source_dir, true) != FileKind::Directory) {
    return fail(source_dir.str() + " " + describe_path_kind(source_dir) + "; " +
                std::string(kFetchHint));
  }
  std::vector<Path> paths;
  std::error_code error;
  for (const auto &package : std::filesystem::directory_iterator(source_dir.fs(), error)) {
    const std::filesystem::path r_dir = package.path() / "R";
    // Kept apart from `error` and not looked at: an entry without an `R` folder just adds no
    // files.
    std::error_code r_error;
    for (const auto &entry : std::filesystem::directory_iterator(r_dir, r_error)) {
      if (is_r_file(entry)) {
        paths.emplace_back(entry.path());
      }
    }
  }
  // Comes before the empty check, because a folder that could not be opened also leaves `paths`
  // empty.
  if (error) {
    return fail(source_dir.str() + ": " + error.message());
  }
  if (paths.empty()) {
    return fail("no R files in " + source_dir.str() + "/*/R/; " + std::string(kFetchHint));
  }
  // Directory iteration has no specified order.
  std::ranges::sort(paths, {}, &Path::str);
  return paths;
}

Result<RealworldCorpus> read_realworld_corpus(const std::vector<Path> &paths) {
  RealworldCorpus corpus;
  corpus.texts.reserve(paths.size());
  for (const Path &path : paths) {
    Result<std::string> text = read_file(path);
    if (!text) {
      return std::unexpected(std::move(text.error()));
    }
    // Skipped files make `texts` shorter than `paths`, so an index into one does not fit the
    // other.
    if (invalid_utf8_message(*text)) {
      ++corpus.n_not_utf8;
      continue;
    }
    corpus.texts.push_back(std::move(*text));
  }
  return corpus;
}

std::string join_texts(const std::vector<std::string> &texts) {
  std::size_t bytes = 0;
  for (const std::string &text : texts) {
    // One byte more than needed in total, as the first text gets no newline before it.
    bytes += text.size() + 1;
  }
  std::string joined;
  joined.reserve(bytes);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) {
      joined.push_back('\n');
    }
    joined.append(texts[i]);
  }
  return joined;
}

// Blank lines count as lines too. Two roxygen lines in five pass (10 >= 10), two in six do not (10
// < 12).
bool is_roxygen_heavy(std::string_view text) {
  std::size_t n_lines = 0;
  std::size_t n_roxygen = 0;
  std::size_t line_start = 0;
  while (line_start < text.size()) {
    std::size_t line_end = text.find('\n', line_start);
    if (line_end == std::string_view::npos) {
      line_end = text.size();
    }
    const std::string_view line = text.substr(line_start, line_end - line_start);
    const std::size_t code = line.find_first_not_of(" \t");
    if (code != std::string_view::npos && line.substr(code).starts_with("#'")) {
      ++n_roxygen;
    }
    ++n_lines;
    // Steps past the newline; after a final newline this equals the size, so no extra empty line
    // is counted.
    line_start = line_end + 1;
  }
  // 40% as whole numbers: n_roxygen / n_lines >= 2 / 5.
  return n_lines > 0 && 5 * n_roxygen >= 2 * n_lines;
}

std::vector<std::string> roxygen_heavy_texts(const std::vector<std::string> &texts) {
  std::vector<std::string> out;
  for (const std::string &text : texts) {
    if (is_roxygen_heavy(text)) {
      out.push_back(text);
    }
  }
  return out;
}

} // namespace orvex::bench
