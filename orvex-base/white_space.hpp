// Unicode white space on UTF-8 text: the test for one character and trimming
// at both ends. DCF lines, dependency entries, comment directives and roxygen
// text all trim with the same set, so `Imports:\u00A0rlang` has the value
// "rlang". `trim_ascii` serves formats that define their own blanks.
//
// The set is the Unicode `White_Space` property: tab, line feed, vertical tab,
// form feed, carriage return, space, U+0085, U+00A0, U+1680, U+2000 to U+200A,
// U+2028, U+2029, U+202F, U+205F and U+3000. Bytes that do not form a
// well-formed sequence are never white space, so trimming stops at them and
// every offset returned lies on a byte the caller already had.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvex {

/// True when `scalar` has the Unicode `White_Space` property.
constexpr bool is_white_space_scalar(char32_t scalar) noexcept {
  if (scalar < 0x80) {
    return (scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x20;
  }
  return scalar == 0x85 || scalar == 0xA0 || scalar == 0x1680 ||
         (scalar >= 0x2000 && scalar <= 0x200A) || scalar == 0x2028 || scalar == 0x2029 ||
         scalar == 0x202F || scalar == 0x205F || scalar == 0x3000;
}

/// The length in bytes of the white-space character that starts at `offset`
/// in `text`, or 0 when none does (also at or past the end of the text).
std::uint32_t white_space_length_at(std::string_view text, std::size_t offset) noexcept;

/// The length in bytes of the white-space character that ends just before
/// `offset` in `text`, or 0 when none does (also at offset 0).
std::uint32_t white_space_length_before(std::string_view text, std::size_t offset) noexcept;

/// A byte range [start, end) within some text.
struct ByteRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  [[nodiscard]] constexpr bool empty() const noexcept { return start >= end; }
  [[nodiscard]] constexpr std::uint32_t length() const noexcept { return end - start; }
  friend constexpr bool operator==(ByteRange, ByteRange) = default;
};

/// The range [start, end) of `text` without white space at its start.
ByteRange trim_start(std::string_view text, ByteRange range) noexcept;

/// The range [start, end) of `text` without white space at its end.
ByteRange trim_end(std::string_view text, ByteRange range) noexcept;

/// The range [start, end) of `text` without white space at either end; an
/// all-white range shrinks to the empty range at its end.
inline ByteRange trim(std::string_view text, ByteRange range) noexcept {
  return trim_end(text, trim_start(text, range));
}

/// `text` without white space at either end, as a view into it.
inline std::string_view trim(std::string_view text) noexcept {
  const ByteRange range = trim(text, {0, static_cast<std::uint32_t>(text.size())});
  return text.substr(range.start, range.length());
}

/// `text` without white space at its start, as a view into it.
inline std::string_view trim_start(std::string_view text) noexcept {
  const ByteRange range = trim_start(text, {0, static_cast<std::uint32_t>(text.size())});
  return text.substr(range.start, range.length());
}

/// `text` without white space at its end, as a view into it.
inline std::string_view trim_end(std::string_view text) noexcept {
  const ByteRange range = trim_end(text, {0, static_cast<std::uint32_t>(text.size())});
  return text.substr(range.start, range.length());
}

/// `text` without the ASCII characters of `blanks` at either end, for
/// formats with blanks of their own (the log filter trims spaces and tabs, a
/// git config line also its line break).
constexpr std::string_view trim_ascii(std::string_view text, std::string_view blanks) noexcept {
  const std::size_t start = text.find_first_not_of(blanks);
  if (start == std::string_view::npos) {
    return text.substr(text.size());
  }
  return text.substr(start, text.find_last_not_of(blanks) - start + 1);
}

} // namespace orvex
