// Lowercasing for name matching: every code point by the full Unicode
// lowercase mapping (one character may become two), without the context
// rules, so a query and a name lowercase alike wherever a character
// stands. Bytes that are not valid UTF-8 are kept as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvex::ide {

/// `text` lowercased character by character.
std::string lowercase(std::string_view text);

namespace detail {
struct LowercaseRow {
  std::uint32_t code;
  std::uint32_t first;
  /// 0 when the mapping is one character.
  std::uint32_t second;
};
/// Sorted by `code`.
extern const LowercaseRow kLowercaseRows[];
extern const std::size_t kLowercaseRowCount;
} // namespace detail

} // namespace orvex::ide
