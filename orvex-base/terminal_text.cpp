// Escaping of control characters for terminal output.
#include "orvex-base/terminal_text.hpp"

#include <fmt/format.h>

#include "orvex-base/utf8.hpp"

namespace orvex {

namespace {

bool is_c0_or_delete(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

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
    out += fmt::format("\\x{:02x}", byte);
    return;
  }
}

bool is_c1_control(char32_t scalar) { return scalar >= 0x80 && scalar <= 0x9F; }

// The bidirectional embeddings, overrides and isolates. A terminal that
// reorders text by them shows `x <- "\u202e1 + 2"` with what follows the
// override reversed, so a line can read as something it is not; escaped,
// the hidden control is visible.
bool is_bidi_control(char32_t scalar) {
  return (scalar >= 0x202A && scalar <= 0x202E) || (scalar >= 0x2066 && scalar <= 0x2069);
}

} // namespace

std::string escape_for_terminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t index = 0;
  while (index < text.size()) {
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
    const std::optional<utf8::Decoded> decoded = utf8::decode(text.substr(index));
    if (!decoded) {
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

} // namespace orvex
