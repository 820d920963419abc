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
    if (decoded->scalar >= 0x80 && decoded->scalar <= 0x9F) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(decoded->scalar));
    } else {
      out.append(text.substr(index, decoded->length));
    }
    index += decoded->length;
  }
  return out;
}

} // namespace orvex
