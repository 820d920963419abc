// The tree dump: one line per node and token, escaped and cut texts.
#include "orvex-parser/parser/dump.hpp"

#include <fmt/format.h>

#include "orvex-base/utf8.hpp"
#include "orvex-parser/parser/unicode_classes.hpp"

namespace orvex::parser::dump {

namespace {

// A character that starts at byte 20 and takes four bytes ends at byte 24, so the longest kept
// prefix is one byte short of this limit.
constexpr std::size_t kCutAt = 25;     // texts this long or longer are cut
constexpr std::size_t kKeptBytes = 21; // bytes kept before " ..."

void append_escaped(std::string &out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (unicode::is_printable(byte)) {
          out.push_back(static_cast<char>(byte));
        } else {
          out += fmt::format("\\u{{{:x}}}", byte);
        }
        break;
      }
      ++i;
      continue;
    }
    // Four bytes are the longest UTF-8 sequence; near the end of the text `substr` gives fewer.
    auto decoded = utf8::decode(text.substr(i, 4));
    if (!decoded) {
      // Stepping over one byte only lets decoding resume at the next byte, so a valid character
      // after a stray byte is kept.
      out += fmt::format("\\x{{{:x}}}", byte);
      ++i;
      continue;
    }
    if (unicode::is_printable(decoded->scalar)) {
      out.append(text.substr(i, decoded->length));
    } else {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(decoded->scalar));
    }
    i += decoded->length;
  }
}

} // namespace

std::string quote_token_text(std::string_view text) {
  std::string out = "\"";
  if (text.size() >= kCutAt) {
    std::size_t cut = kKeptBytes;
    // With a four-byte character at bytes 20 to 23, `cut` moves from 21 to 24. The bound also ends
    // the scan on a long run of continuation bytes.
    while (cut < kCutAt - 1 && utf8::is_continuation(static_cast<unsigned char>(text[cut]))) {
      ++cut;
    }
    // The cut comes before escaping, so the limits count source bytes and no escape is split; 21
    // quotes print as 42 bytes.
    append_escaped(out, text.substr(0, cut));
    out += " ...";
  } else {
    append_escaped(out, text);
  }
  out += '"';
  return out;
}

std::string dump_tree(cst::CstNode node) {
  std::string out;
  std::size_t depth = 0;
  for (cst::WalkEvent event : node.preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Leave) {
      // Must pair with the increment for nodes below: tokens never deepen, and `depth` is
      // unsigned.
      --depth;
      continue;
    }
    const cst::TextSpan span = event.element.span();
    out.append(2 * depth, ' ');
    out += cst::kind_name(cst::kind_from_raw(event.element.raw_kind()));
    out += fmt::format("@{}..{}", span.start, span.end);
    if (event.kind == cst::WalkEvent::Kind::Token) {
      out += ' ';
      out += quote_token_text(event.element.text());
    } else {
      ++depth;
    }
    out += '\n';
  }
  return out;
}

} // namespace orvex::parser::dump
