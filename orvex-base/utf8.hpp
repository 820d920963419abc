// UTF-8 helpers: validation, decoding one scalar value, counting scalar values.
// Formatter widths count scalar values, so `count_scalars` sits on hot paths
// and takes an ASCII fast path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvex::utf8 {

/// One decoded scalar value and the number of bytes it took.
struct Decoded {
  char32_t scalar;
  std::uint32_t length; // 1 to 4
};

/// Decodes the scalar value at the start of `text`. Returns none for empty
/// text, a truncated sequence, an overlong form, a surrogate or a value above
/// U+10FFFF.
std::optional<Decoded> decode(std::string_view text) noexcept;

/// Byte offset of the first byte that does not start a well-formed sequence,
/// or none when the whole text is valid UTF-8 (the empty text is).
std::optional<std::size_t> first_invalid(std::string_view text) noexcept;

inline bool is_valid(std::string_view text) noexcept { return !first_invalid(text); }

/// Number of scalar values in `text`: the bytes that are not continuation bytes
/// (10xxxxxx). On invalid input that is still a count of at most the size.
std::size_t count_scalars(std::string_view text) noexcept;

/// `text` with each byte that does not start a well-formed sequence replaced
/// by U+FFFD, for output that must be UTF-8 (a path shown or written as
/// JSON). Valid text comes back unchanged.
std::string replace_invalid(std::string_view text);

/// The scalar values of `text`, for comparisons by character; a byte that
/// does not start a well-formed sequence stands for itself.
std::u32string scalars_of(std::string_view text);

/// Length in bytes of the sequence that `lead` starts (1 for ASCII and for
/// bytes that cannot start a sequence, so scanning always moves on).
inline std::uint32_t sequence_length(unsigned char lead) noexcept {
  if (lead < 0xC0) {
    return 1;
  }
  if (lead < 0xE0) {
    return 2;
  }
  if (lead < 0xF0) {
    return 3;
  }
  return lead < 0xF8 ? 4 : 1;
}

/// True for a byte of the form 10xxxxxx.
inline bool is_continuation(unsigned char byte) noexcept { return (byte & 0xC0) == 0x80; }

/// Number of UTF-16 code units that `scalar` takes (2 above U+FFFF).
inline std::uint32_t utf16_length(char32_t scalar) noexcept { return scalar > 0xFFFF ? 2 : 1; }

/// Appends the UTF-8 encoding of `scalar` (assumed valid) to `out`.
template <typename String> void append(String &out, char32_t scalar) {
  if (scalar < 0x80) {
    out.push_back(static_cast<char>(scalar));
  } else if (scalar < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  } else if (scalar < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  }
}

} // namespace orvex::utf8
