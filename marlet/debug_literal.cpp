// The quoted form of names in error texts.
#include "marlet/debug_literal.hpp"

#include <fmt/format.h>

#include "orvex-base/utf8.hpp"

namespace orvex::marlet {

namespace {

// Turns any byte string into a quoted literal by walking it one decoded UTF-8 scalar at a time.
// `quote_debug` handles the scalars with a short escape first, asks `is_invisible` about the
// others, and copies the source bytes of whatever is left, so printable text passes through
// unchanged.
bool is_invisible(char32_t scalar) {
  return scalar < 0x20 || (scalar >= 0x7F && scalar < 0xA0) || scalar == 0xAD ||
         (scalar >= 0x200B && scalar <= 0x200F) || (scalar >= 0x2028 && scalar <= 0x202E) ||
         (scalar >= 0x2060 && scalar <= 0x2064) || scalar == 0xFEFF;
}

} // namespace

std::string quote_debug(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t index = 0;
  while (index < text.size()) {
    const auto decoded = utf8::decode(text.substr(index));
    if (!decoded) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[index]));
      ++index;
      continue;
    }
    switch (decoded->scalar) {
    case U'"':
      out += "\\\"";
      break;
    case U'\\':
      out += "\\\\";
      break;
    case U'\t':
      out += "\\t";
      break;
    case U'\r':
      out += "\\r";
      break;
    case U'\n':
      out += "\\n";
      break;
    case U'\0':
      out += "\\0";
      break;
    default:
      if (is_invisible(decoded->scalar)) {
        out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(decoded->scalar));
      } else {
        out.append(text.substr(index, decoded->length));
      }
    }
    index += decoded->length;
  }
  out += '"';
  return out;
}

} // namespace orvex::marlet
