/*
 * Converts between the colours written in R strings and channel values, in both directions.
 * Reading goes from `find_document_colors` through `color_of_value`, which tries the hex form and
 * then the name table; writing goes through `color_presentation`, which rounds the channels back
 * to bytes. Both directions work in single precision, so a colour that is read and written again
 * keeps its bytes.
 */
#include "src/ide/colors.hpp"

#include <cmath>
#include <string>

#include "orvex-base/ascii.hpp"
#include "src/ide/color_names.hpp"

namespace orvex::ide {

namespace {

// In single precision, widened: the channel narrows back exactly.
double channel(unsigned byte) { return static_cast<float>(byte) / 255.0F; }

// Checks the length and the digits but not the first byte; the caller has already seen the `#`.
std::optional<Color> hex_color(std::string_view value) {
  if (value.size() != 7 && value.size() != 9) {
    return std::nullopt;
  }
  // Alpha starts at 255, so a six-digit colour is opaque.
  unsigned bytes[4] = {0, 0, 0, 255};
  for (std::size_t i = 1; i < value.size(); i += 2) {
    const int high = ascii::hex_value(static_cast<unsigned char>(value[i]));
    const int low = ascii::hex_value(static_cast<unsigned char>(value[i + 1]));
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    // `i` takes the values 1, 3, 5 and 7, so `i / 2` gives the slots 0 to 3.
    bytes[i / 2] = static_cast<unsigned>(high * 16 + low);
  }
  return Color{channel(bytes[0]), channel(bytes[1]), channel(bytes[2]), channel(bytes[3])};
}

// Rounded in single precision, the precision the channels come in.
unsigned channel_byte(double channel) {
  const auto value = static_cast<float>(channel);
  if (!(value > 0.0F)) {
    return 0; // below 0, and NaN
  }
  if (value > 1.0F) {
    return 255;
  }
  return static_cast<unsigned>(std::lround(value * 255.0F));
}

void append_hex(std::string &out, unsigned byte) {
  constexpr std::string_view digits = "0123456789abcdef";
  out.push_back(digits[byte >> 4U]);
  out.push_back(digits[byte & 15U]);
}

} // namespace

std::optional<Color> color_of_value(std::string_view value) {
  if (!value.empty() && value.front() == '#') {
    if (auto color = hex_color(value)) {
      return color;
    }
  }
  // The table is searched in lower case, so `Red` finds the same row as `red`; only ASCII letters
  // change.
  std::string lowered(value);
  for (char &c : lowered) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  const auto row = color_names::find_color_name(lowered);
  if (!row) {
    return std::nullopt;
  }
  return Color{channel(row->red), channel(row->green), channel(row->blue), 1.0};
}

std::vector<DocumentColor> find_document_colors(std::span<const StringLiteral> literals,
                                                const text::LineIndex &lines) {
  const auto line_of = [&](std::uint64_t offset) {
    return lines
        .offset_to_position(offset, text::PositionEncoding::Utf8, text::LineBreaks::Protocol)
        .line;
  };
  std::vector<DocumentColor> out;
  for (const StringLiteral &literal : literals) {
    const auto color = color_of_value(literal.value);
    // A literal that runs over a line break is left out even when its value spells a colour.
    if (!color || line_of(literal.span.start) != line_of(literal.span.end)) {
      continue;
    }
    out.push_back({literal.span, *color});
  }
  return out;
}

ColorPresentation color_presentation(const Color &color, std::uint64_t start,
                                     std::string_view text) {
  const char quote = start < text.size() && text[start] == '\'' ? '\'' : '"';
  std::string label = "#";
  append_hex(label, channel_byte(color.red));
  append_hex(label, channel_byte(color.green));
  append_hex(label, channel_byte(color.blue));
  // The test is on the rounded byte: an alpha of 0.999 gives 254.7, rounds to 255 and is not
  // written.
  if (const unsigned alpha = channel_byte(color.alpha); alpha != 255) {
    append_hex(label, alpha);
  }
  std::string new_text;
  new_text.reserve(label.size() + 2);
  new_text.push_back(quote);
  new_text.append(label);
  new_text.push_back(quote);
  // `label` is moved from here, so `new_text` has to be complete before this line.
  return ColorPresentation{std::move(label), std::move(new_text)};
}

} // namespace orvex::ide
