// What the benchmarks that time requests share: the clock, durations in
// milliseconds and microseconds, medians and percentiles, the 5,000-line
// file of the generated corpus that the server's floors use, and places in
// it to ask about or to type at.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/corpus.hpp"

namespace orvex::bench {

using Clock = std::chrono::steady_clock;

inline double milliseconds_of(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

inline double microseconds_of(Clock::duration duration) {
  return std::chrono::duration<double, std::micro>(duration).count();
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

/// The value below which `fraction` of `values` lie (the lower one of two).
inline double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  if (values.empty()) {
    return 0.0;
  }
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  return values[at];
}

/// The first 5,000 lines of a generated corpus.
inline const std::string &five_thousand_lines() {
  static const std::string text = [] {
    const std::string corpus = generate_corpus(400'000, 11);
    std::size_t end = 0;
    for (int lines = 0; lines < 5'000; ++lines) {
      end = corpus.find('\n', end) + 1;
    }
    return corpus.substr(0, end);
  }();
  return text;
}

/// A place in a text as the protocol counts it, zero-based. The generated
/// corpus is ASCII, so its bytes and UTF-16 units agree.
struct TextPosition {
  std::size_t line = 0;
  std::size_t character = 0;
};

/// The byte offset at which line `line` of `text` starts; none past its end.
inline std::optional<std::size_t> line_start(std::string_view text, std::size_t line) {
  std::size_t offset = 0;
  for (std::size_t seen = 0; seen < line; ++seen) {
    offset = text.find('\n', offset);
    if (offset == std::string_view::npos) {
      return std::nullopt;
    }
    ++offset;
  }
  return offset;
}

/// The position of `offset` in `text`.
inline TextPosition position_at(std::string_view text, std::size_t offset) {
  const std::string_view before = text.substr(0, offset);
  const std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t last_newline = before.rfind('\n');
  return {line, last_newline == std::string_view::npos ? offset : offset - last_newline - 1};
}

/// Where `needle` first occurs at or after the start of line `from_line`
/// of `text`; none when it does not.
inline std::optional<TextPosition> find_from_line(std::string_view text, std::string_view needle,
                                                  std::size_t from_line) {
  const std::optional<std::size_t> start = line_start(text, from_line);
  if (!start) {
    return std::nullopt;
  }
  const std::size_t found = text.find(needle, *start);
  if (found == std::string_view::npos) {
    return std::nullopt;
  }
  return position_at(text, found);
}

/// The end of the first plain comment line (`# ...`, not roxygen's `#'`)
/// at or after line `from_line` of `text`: a place where typed characters
/// change no token but the comment and move no other line. None when there
/// is no such line.
inline std::optional<TextPosition> end_of_comment_line(std::string_view text,
                                                       std::size_t from_line) {
  std::optional<std::size_t> start = line_start(text, from_line);
  while (start && *start < text.size()) {
    std::size_t end = text.find('\n', *start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view line = text.substr(*start, end - *start);
    const std::size_t first = line.find_first_not_of(' ');
    if (first != std::string_view::npos && line.substr(first).starts_with("# ")) {
      return position_at(text, end);
    }
    start = end + 1;
  }
  return std::nullopt;
}

} // namespace orvex::bench
