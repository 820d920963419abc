// Dotted version numbers ("4.1", "7.2.0"): what the `[compat]` settings, a
// DESCRIPTION's dependency floors and the package index compare.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

/// A version number: unsigned 32-bit components, compared position by
/// position with missing components taken as 0, so 4.1 == 4.1.0 < 4.1.1.
struct VersionNumber {
  std::vector<std::uint32_t> components;

  friend bool operator==(const VersionNumber &a, const VersionNumber &b) {
    return (a <=> b) == std::strong_ordering::equal;
  }
  friend std::strong_ordering operator<=>(const VersionNumber &a, const VersionNumber &b);
};

/// Parses dot- or dash-separated decimal numbers ("4.1", "4-1", "04.1").
/// None when a piece is empty, holds anything but ASCII digits or exceeds
/// 4294967295; so "", "4.", ".4", "4..1", "4.x" and " 4.1" are not versions.
/// Nothing is trimmed.
std::optional<VersionNumber> parse_version(std::string_view text);

/// The components in decimal joined by "." ("4-01" displays as "4.1"); the
/// empty string for a version without components.
std::string display_version(const VersionNumber &version);

} // namespace orvex
