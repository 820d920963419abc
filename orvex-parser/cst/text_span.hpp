// Byte ranges of a text, with 32-bit offsets: trees, tokens and diagnostics
// all address texts below 4 GiB.
#pragma once

#include <cstdint>

namespace orvex::cst {

/// A byte range [start, end) in one file's text.
struct TextSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  [[nodiscard]] constexpr std::uint32_t length() const noexcept { return end - start; }
  [[nodiscard]] constexpr bool empty() const noexcept { return start == end; }
  /// Start and end in one word, for tables keyed by span.
  [[nodiscard]] constexpr std::uint64_t key() const noexcept {
    return std::uint64_t{start} << 32 | end;
  }
  /// True when `offset` lies in [start, end).
  [[nodiscard]] constexpr bool contains(std::uint32_t offset) const noexcept {
    return start <= offset && offset < end;
  }
  /// True when `other` lies within this span (an empty span at `end` does).
  [[nodiscard]] constexpr bool contains(TextSpan other) const noexcept {
    return start <= other.start && other.end <= end;
  }
  friend constexpr bool operator==(TextSpan, TextSpan) = default;
};

} // namespace orvex::cst
