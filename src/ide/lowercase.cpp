/*
 * Lowercases UTF-8 text in a single left-to-right pass. ASCII bytes are folded directly. Other
 * bytes go through `decode`, then a binary search of the row table, and `append_utf8` writes the
 * mapped code points. Whatever fails to decode or has no row is copied through unchanged, so no
 * input makes the function fail.
 */
#include "src/ide/lowercase.hpp"

#include <algorithm>

namespace orvex::ide {

namespace {

// The thresholds pick the shortest encoding. For 0xE9 the second branch writes 0xC0 | 3 = 0xC3,
// then 0x80 | 0x29 = 0xA9.
void append_utf8(std::string &out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The code point at `text[at]` and its length in bytes; none (length 0) for
// a byte that starts no valid sequence.
std::pair<std::uint32_t, std::size_t> decode(std::string_view text, std::size_t at) {
  // `at` must be below `text.size()`. An ASCII lead also gives length 0, so callers handle ASCII
  // first.
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  std::uint32_t code = 0;
  // Starting at 0xC2 rejects stray continuation bytes and the leads 0xC0 and 0xC1, which could
  // only begin overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return {0, 0};
  }
  if (at + length > text.size()) {
    return {0, 0};
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) {
      return {0, 0};
    }
    code = (code << 6) | (next & 0x3F);
  }
  // Two-byte overlong forms are already excluded by the lead range, so just the longer lengths
  // need this test.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return {0, 0};
  }
  return {code, length};
}

} // namespace

std::string lowercase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const detail::LowercaseRow *begin = detail::kLowercaseRows;
  const detail::LowercaseRow *end = begin + detail::kLowercaseRowCount;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte));
      ++at;
      continue;
    }
    const auto [code, length] = decode(text, at);
    // Advancing by one byte lets a valid character right after a broken sequence still be decoded.
    if (length == 0) {
      out.push_back(static_cast<char>(byte));
      ++at;
      continue;
    }
    const detail::LowercaseRow *row =
        std::lower_bound(begin, end, code,
                         [](const detail::LowercaseRow &r, std::uint32_t c) { return r.code < c; });
    // `lower_bound` stops at the first row not below `code`, which may belong to a larger code
    // point, hence the equality test.
    if (row != end && row->code == code) {
      append_utf8(out, row->first);
      if (row->second != 0) {
        append_utf8(out, row->second);
      }
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

} // namespace orvex::ide
