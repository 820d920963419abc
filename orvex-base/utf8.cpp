/*
 * Decodes, validates, counts and repairs UTF-8. `decode` is the one strict judge of a sequence:
 * validation, replacement and conversion to scalars all rely on it and step on by the length it
 * reports. Validation and counting first pass over ASCII in larger blocks. Counting does not
 * validate; it only looks at which bytes are continuation bytes.
 */
#include "orvex-base/utf8.hpp"

#include <cstring>

namespace orvex::utf8 {

std::optional<Decoded> decode(std::string_view text) noexcept {
  if (text.empty()) {
    return std::nullopt;
  }
  const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
  const unsigned char lead = bytes[0];
  if (lead < 0x80) {
    return Decoded{lead, 1};
  }
  std::uint32_t length = 0;
  char32_t scalar = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    scalar = lead & 0x1F;
    // The smallest scalar that needs this length; a smaller result is an overlong form.
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    scalar = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    scalar = lead & 0x07;
    minimum = 0x10000;
  } else {
    return std::nullopt; // continuation byte, C0/C1 overlong lead, or F5..FF
  }
  // Must come before the loop, which reads `length` bytes without further bounds checks.
  if (text.size() < length) {
    return std::nullopt;
  }
  for (std::uint32_t i = 1; i < length; ++i) {
    if (!is_continuation(bytes[i])) {
      return std::nullopt;
    }
    // Each continuation byte adds six low bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    scalar = (scalar << 6) | (bytes[i] & 0x3F);
  }
  // The lead byte alone cannot rule these out: E0 80 80 yields 0, below 0x800; ED A0 80 yields the
  // surrogate 0xD800; F4 90 80 80 yields 0x110000.
  if (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
    return std::nullopt;
  }
  return Decoded{scalar, length};
}

namespace {

// Eight bytes at a time: a word with no high bit set is all ASCII.
bool is_ascii_word(const char *p) noexcept {
  std::uint64_t word;
  // Copying avoids a misaligned read, since `p` can point anywhere in the text.
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080ULL) == 0;
}

// Thirty-two bytes at a time, the words tested together: source text is
// mostly ASCII, and one test per block costs less than one per word.
bool is_ascii_block(const char *p) noexcept {
  std::uint64_t words[4];
  std::memcpy(words, p, sizeof words);
  return ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) == 0;
}

} // namespace

std::optional<std::size_t> first_invalid(std::string_view text) noexcept {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    // The size test comes first, so a block never reads past the end; shorter tails fall to the
    // word and byte steps.
    if (i + 32 <= n && is_ascii_block(text.data() + i)) {
      i += 32;
      continue;
    }
    if (i + 8 <= n && is_ascii_word(text.data() + i)) {
      i += 8;
      continue;
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    auto decoded = decode(text.substr(i));
    if (!decoded) {
      return i;
    }
    i += decoded->length;
  }
  return std::nullopt;
}

std::size_t count_scalars(std::string_view text) noexcept {
  std::size_t count = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  // The fast path covers only the leading ASCII words, where bytes and scalars are equal in
  // number; from the first word with a high bit on, bytes are tested singly.
  while (i + 8 <= n && is_ascii_word(text.data() + i)) {
    i += 8;
  }
  count = i;
  for (; i < n; ++i) {
    count += is_continuation(static_cast<unsigned char>(text[i])) ? 0 : 1;
  }
  return count;
}

std::string replace_invalid(std::string_view text) {
  if (is_valid(text)) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size() + 8);
  while (!text.empty()) {
    if (const std::optional<Decoded> decoded = decode(text)) {
      out.append(text.substr(0, decoded->length));
      text.remove_prefix(decoded->length);
    } else {
      out += "\xEF\xBF\xBD";
      // One byte at a time, so a truncated E2 82 becomes two replacement characters.
      text.remove_prefix(1);
    }
  }
  return out;
}

std::u32string scalars_of(std::string_view text) {
  std::u32string out;
  // A scalar takes at least one byte, so this capacity always suffices.
  out.reserve(text.size());
  while (!text.empty()) {
    if (const std::optional<Decoded> decoded = decode(text)) {
      out.push_back(decoded->scalar);
      text.remove_prefix(decoded->length);
    } else {
      // A stray byte E9 becomes 0xE9, the same value as a properly encoded U+00E9.
      out.push_back(static_cast<unsigned char>(text.front()));
      text.remove_prefix(1);
    }
  }
  return out;
}

} // namespace orvex::utf8
