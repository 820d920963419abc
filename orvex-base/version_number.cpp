/*
 * Parses, compares and prints version numbers held as lists of 32-bit components. Parsing keeps
 * trailing zeros, and the comparison pads the shorter list with zeros, so "4.1" and "4.1.0" are
 * equal yet print differently.
 */
#include "orvex-base/version_number.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace orvex {

std::strong_ordering operator<=>(const VersionNumber &a, const VersionNumber &b) {
  const std::size_t n = std::max(a.components.size(), b.components.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t x = i < a.components.size() ? a.components[i] : 0;
    const std::uint32_t y = i < b.components.size() ? b.components[i] : 0;
    if (x != y) {
      // The first difference decides, by number and not by text, so 4.10 is above 4.9.
      return x <=> y;
    }
  }
  return std::strong_ordering::equal;
}

std::optional<VersionNumber> parse_version(std::string_view text) {
  VersionNumber version;
  std::size_t start = 0;
  // Every piece counts, also an empty one before, between or after the
  // separators, so "4." and ".4" fail on their empty piece.
  while (true) {
    std::size_t end = text.find_first_of(".-", start);
    std::string_view piece =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (piece.empty()) {
      return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : piece) {
      if (c < '0' || c > '9') {
        return std::nullopt;
      }
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      // Checked after each digit, so `value` never exceeds 42949672959 and the 64-bit sum cannot
      // wrap, however long the piece.
      if (value > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
      }
    }
    version.components.push_back(static_cast<std::uint32_t>(value));
    if (end == std::string_view::npos) {
      return version;
    }
    // After a trailing separator `start` equals the text's size, where `substr` still gives an
    // empty piece instead of throwing.
    start = end + 1;
  }
}

std::string display_version(const VersionNumber &version) {
  std::string text;
  for (std::size_t i = 0; i < version.components.size(); ++i) {
    if (i > 0) {
      text += '.';
    }
    text += fmt::format("{}", version.components[i]);
  }
  return text;
}

} // namespace orvex
