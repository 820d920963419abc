// R's rule for package names, applied wherever a name taken from code or a
// file may become part of a path.
#pragma once

#include <string_view>

namespace orvex::semantic {

/// True for a valid R package name: ASCII letters, digits and dots, starting
/// with a letter, at least two characters, not ending with a dot.
constexpr bool is_valid_package_name(std::string_view name) noexcept {
  if (name.size() < 2 || name.back() == '.') {
    return false;
  }
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(name.front())) {
    return false;
  }
  for (const char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '.') {
      return false;
    }
  }
  return true;
}

} // namespace orvex::semantic
