#include "src/lsp/protocol/json_text.hpp"

namespace orvex::lsp::protocol {

void append_string(std::string &out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') {
      continue;
    }
    out.append(text.substr(plain_from, i - plain_from));
    plain_from = i + 1;
    switch (byte) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    default:
      out += "\\u00";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  out.append(text.substr(plain_from));
  out.push_back('"');
}

void append_position(std::string &out, const Position &position) {
  out += R"({"character":)";
  append_unsigned(out, position.character);
  out += R"(,"line":)";
  append_unsigned(out, position.line);
  out.push_back('}');
}

void append_range(std::string &out, const Range &range) {
  out += R"({"end":)";
  append_position(out, range.end);
  out += R"(,"start":)";
  append_position(out, range.start);
  out.push_back('}');
}

} // namespace orvex::lsp::protocol
