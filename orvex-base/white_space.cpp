#include "orvex-base/white_space.hpp"

#include "orvex-base/utf8.hpp"

namespace orvex {

namespace {

bool is_ascii_white_space(unsigned char byte) noexcept {
  return (byte >= 0x09 && byte <= 0x0D) || byte == 0x20;
}

// Every non-ASCII white-space character starts with one of these lead bytes
// (U+0085 and U+00A0 with C2, U+1680 with E1, U+20xx with E2, U+3000 with E3),
// so other characters are rejected without decoding.
bool may_start_white_space(unsigned char lead) noexcept {
  return lead == 0xC2 || lead == 0xE1 || lead == 0xE2 || lead == 0xE3;
}

} // namespace

std::uint32_t white_space_length_at(std::string_view text, std::size_t offset) noexcept {
  if (offset >= text.size()) {
    return 0;
  }
  const auto lead = static_cast<unsigned char>(text[offset]);
  if (lead < 0x80) {
    return is_ascii_white_space(lead) ? 1 : 0;
  }
  if (!may_start_white_space(lead)) {
    return 0;
  }
  const auto decoded = utf8::decode(text.substr(offset));
  return decoded && is_white_space_scalar(decoded->scalar) ? decoded->length : 0;
}

std::uint32_t white_space_length_before(std::string_view text, std::size_t offset) noexcept {
  if (offset == 0 || offset > text.size()) {
    return 0;
  }
  const auto last = static_cast<unsigned char>(text[offset - 1]);
  if (last < 0x80) {
    return is_ascii_white_space(last) ? 1 : 0;
  }
  // Walk back over at most two continuation bytes to the lead byte: every
  // non-ASCII white-space character is two or three bytes long.
  std::size_t lead_offset = offset - 1;
  while (lead_offset > 0 && offset - lead_offset < 3 &&
         utf8::is_continuation(static_cast<unsigned char>(text[lead_offset]))) {
    --lead_offset;
  }
  if (!may_start_white_space(static_cast<unsigned char>(text[lead_offset]))) {
    return 0;
  }
  const auto decoded = utf8::decode(text.substr(lead_offset, offset - lead_offset));
  if (!decoded || decoded->length != offset - lead_offset) {
    return 0;
  }
  return is_white_space_scalar(decoded->scalar) ? decoded->length : 0;
}

ByteRange trim_start(std::string_view text, ByteRange range) noexcept {
  while (range.start < range.end) {
    const std::uint32_t length = white_space_length_at(text, range.start);
    if (length == 0 || range.start + length > range.end) {
      break;
    }
    range.start += length;
  }
  return range;
}

ByteRange trim_end(std::string_view text, ByteRange range) noexcept {
  while (range.end > range.start) {
    const std::uint32_t length = white_space_length_before(text, range.end);
    if (length == 0 || range.end - length < range.start) {
      break;
    }
    range.end -= length;
  }
  return range;
}

} // namespace orvex
