// Line and column of a byte offset, and the invalid UTF-8 report.
#include "orvex-base/text_position.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "orvex-base/utf8.hpp"

namespace orvex {

LineColumn line_column_at(std::string_view text, std::uint64_t offset) {
  const std::string_view before = text.substr(0, std::min<std::uint64_t>(offset, text.size()));
  const std::size_t last_line_feed = before.rfind('\n');
  const std::uint64_t line =
      1 + static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n'));
  // An offset at a line feed still belongs to the line which that line feed ends.
  const std::string_view line_text =
      last_line_feed == std::string_view::npos ? before : before.substr(last_line_feed + 1);
  std::uint64_t column = 1;
  for (const char c : line_text) {
    // Counting lead bytes means an offset inside a multi-byte character gives the column after
    // that character.
    if (!utf8::is_continuation(static_cast<unsigned char>(c))) {
      ++column;
    }
  }
  return {line, column};
}

std::optional<std::string> invalid_utf8_message(std::string_view text) {
  const std::optional<std::size_t> offset = utf8::first_invalid(text);
  if (!offset) {
    return std::nullopt;
  }
  // The line is worked out only on failure, so valid text is scanned once.
  return fmt::format(
      "stream did not contain valid UTF-8 (first invalid byte at line {}, byte offset {})",
      line_column_at(text, *offset).line, *offset);
}

} // namespace orvex
