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

} // namespace orvex::ascii
