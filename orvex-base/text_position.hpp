// Places in a text as a user reads them: 1-based line and column for a byte
// offset, and the message that names where a text stops being UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvex {

/// A 1-based line and column; the column counts Unicode scalar values.
struct LineColumn {
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  friend bool operator==(const LineColumn &, const LineColumn &) = default;
};

/// The line and column of byte `offset` of `text`; only line feeds start
/// lines, and an offset past the end is taken as the end. On invalid UTF-8
/// every byte that is not a continuation byte counts as one column.
LineColumn line_column_at(std::string_view text, std::uint64_t offset);

/// None when `text` is valid UTF-8; else "stream did not contain valid
/// UTF-8 (first invalid byte at line L, byte offset N)", where N is the
/// 0-based offset of the first byte that does not start a well-formed
/// sequence and L its line.
std::optional<std::string> invalid_utf8_message(std::string_view text);

} // namespace orvex
