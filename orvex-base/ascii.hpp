// ASCII character classes for the byte-level scanners (the R lexer, the
// roxygen scanner, Rd macro names). Non-ASCII bytes are in no class: each
// scanner decides for itself what a UTF-8 letter means to it.
#pragma once

namespace orvex::ascii {

/// True for 'A' to 'Z' and 'a' to 'z'.
constexpr bool is_letter(unsigned char c) noexcept {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

/// True for '0' to '9'.
constexpr bool is_digit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }

/// True for an ASCII letter or digit.
constexpr bool is_alnum(unsigned char c) noexcept { return is_letter(c) || is_digit(c); }

/// The value of a hexadecimal digit ('0' to '9', 'a' to 'f', 'A' to 'F'),
/// or -1 for any other byte.
constexpr int hex_value(unsigned char c) noexcept {
  if (is_digit(c)) {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

} // namespace orvex::ascii
