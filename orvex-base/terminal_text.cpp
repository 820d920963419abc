// Escaping of control characters for terminal output.
#include "orvex-base/terminal_text.hpp"

#include <fmt/format.h>

#include "orvex-base/utf8.hpp"

namespace orvex {

namespace {

bool is_c0_or_delete(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// Tab goes out raw, the one C0 byte that does. Bytes without a case of their own fall to the hex
// form, so ESC (0x1B) becomes `\x1b` and DEL becomes `\x7f`.
void append_c0_or_delete(std::string &out, unsigned char byte) {
  switch (byte) {
  case '\0':
    out += "\\0";
    return;
  case '\t':
    out += '\t';
    return;
  case '\n':
    out += "\\n";
    return;
  case '\r':
    out += "\\r";
    return;
  default:
    // The width of two pads with a zero, so BEL (0x07) reads `\x07` and every escape of this form
    // has the same length.
    out += fmt::format("\\x{:02x}", byte);
    return;
  }
}

// This tests a decoded scalar, not a raw byte: U+009B arrives as the two bytes C2 9B, while a lone
// 9B fails to decode and is escaped as an invalid byte instead.
bool is_c1_control(char32_t scalar) { return scalar >= 0x80 && scalar <= 0x9F; }

// The bidirectional embeddings, overrides and isolates. A terminal that
// reorders text by them shows `x <- "\u202e1 + 2"` with what follows the
// override reversed, so a line can read as something it is not; escaped,
// the hidden control is visible.
bool is_bidi_control(char32_t scalar) {
  return (scalar >= 0x202A && scalar <= 0x202E) || (scalar >= 0x2066 && scalar <= 0x2069);
}

} // namespace

// Walks the text once. ASCII bytes are settled without decoding; anything else is decoded, then
// escaped or copied whole. Each path moves `index` on by at least one byte, so the loop ends on
// malformed input too.
std::string escape_for_terminal(std::string_view text) {
  std::string out;
  // Enough when nothing is escaped; escapes are longer than what they replace, so the string may
  // still grow.
  out.reserve(text.size());
  std::size_t index = 0;
  while (index < text.size()) {
    // Where `char` is signed, a byte from 0x80 up would be negative and pass the ASCII test below,
    // hence the cast.
    const auto byte = static_cast<unsigned char>(text[index]);
    if (byte < 0x80) {
      if (is_c0_or_delete(byte)) {
        append_c0_or_delete(out, byte);
      } else {
        out += static_cast<char>(byte);
      }
      ++index;
      continue;
    }
    // The rest of the text is not empty here, so none means a malformed or truncated sequence.
    const std::optional<utf8::Decoded> decoded = utf8::decode(text.substr(index));
    if (!decoded) {
      // Only the one bad byte is consumed, so a valid character right after it survives: E2
      // followed by `A` gives `\xe2A`.
      out += fmt::format("\\x{:02x}", byte);
      ++index;
      continue;
    }
    if (is_c1_control(decoded->scalar) || is_bidi_control(decoded->scalar)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(decoded->scalar));
    } else {
      out.append(text.substr(index, decoded->length));
    }
    index += decoded->length;
  }
  return out;
}

namespace {

// Both ends are inclusive. The tables of these ranges must stay in ascending order without
// overlaps, because `in_ranges` searches them by halving.
struct ScalarRange {
  char32_t first;
  char32_t last;
};

// Characters that take no column of their own: they combine with the one
// before them or only steer how text is shown.
constexpr ScalarRange kZeroWidth[] = {
    {0x0300, 0x036F},   {0x0483, 0x0489},   {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5},   {0x05C7, 0x05C7},   {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC},   {0x06DF, 0x06E4},   {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0900, 0x0902},
    {0x093A, 0x093A},   {0x093C, 0x093C},   {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0957},
    {0x0E31, 0x0E31},   {0x0E34, 0x0E3A},   {0x0E47, 0x0E4E}, {0x1160, 0x11FF}, {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF},   {0x200B, 0x200F},   {0x2028, 0x202E}, {0x2060, 0x206F}, {0x20D0, 0x20FF},
    {0x302A, 0x302D},   {0x3099, 0x309A},   {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
    {0x1F3FB, 0x1F3FF}, {0xE0000, 0xE0FFF},
};

// The wide and fullwidth characters, and the emoji a terminal draws two
// columns wide.
constexpr ScalarRange kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x3029},
    {0x302E, 0x303E},   {0x3041, 0x3098},   {0x309B, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A},
    {0x1F200, 0x1F202}, {0x1F210, 0x1F23B}, {0x1F240, 0x1F248}, {0x1F250, 0x1F251},
    {0x1F260, 0x1F265}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C},
    {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0},
    {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F3FA}, {0x1F400, 0x1F43E}, {0x1F440, 0x1F440},
    {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567},
    {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F},
    {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7},
    {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF},
    {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Finds the first range whose `last` is not below `scalar`, then checks that the range has begun
// by then. In `kZeroWidth`, 0x0301 lands on the range from 0x0300 and matches; 0x0370 lands on the
// one from 0x0483 and does not.
template <std::size_t N> bool in_ranges(const ScalarRange (&ranges)[N], char32_t scalar) noexcept {
  std::size_t low = 0;
  std::size_t high = N;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (ranges[middle].last < scalar) {
      low = middle + 1;
    } else {
      // The range at `middle` may be the one sought, so it stays a candidate as `high`.
      high = middle;
    }
  }
  // `low` equals N when `scalar` lies beyond the last range, so the bound is tested before the
  // element is read.
  return low < N && ranges[low].first <= scalar;
}

} // namespace

int terminal_columns(char32_t scalar) noexcept {
  // Neither table has an entry below 0x300, so Latin text skips both searches. Control characters
  // also get 1 here; the result is meant for printable ones.
  if (scalar < 0x300) {
    return 1;
  }
  if (in_ranges(kZeroWidth, scalar)) {
    return 0;
  }
  // The two tables share no scalar, and one found in neither takes a single column. So U+4E00
  // gives 2 and U+0416 gives 1.
  return in_ranges(kWide, scalar) ? 2 : 1;
}

} // namespace orvex
