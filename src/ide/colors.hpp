// The colours spelled in a document's strings ("#rrggbb", "#rrggbbaa" or
// one of R's colour names) and the text that writes a colour the editor
// picked.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-parser/cst/tree.hpp"
#include "src/ide/string_literals.hpp"
#include "src/text/line_index.hpp"

namespace orvex::ide {

/// A colour, channels in 0 to 1 (not clamped: a colour the editor picked
/// may lie outside). The channels of a spelled colour are computed in
/// single precision, so each narrows to a `float` exactly.
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 0;
  friend bool operator==(const Color &, const Color &) = default;
};

/// A literal that spells a colour: the span of the whole literal, quotes
/// included.
struct DocumentColor {
  cst::TextSpan span;
  Color color;
  friend bool operator==(const DocumentColor &, const DocumentColor &) = default;
};

/// How a colour is written: the label "#" and two lower-case hex digits per
/// channel (alpha only when not ff), and the label in quotes, the text that
/// replaces the literal.
struct ColorPresentation {
  std::string label;
  std::string new_text;
  friend bool operator==(const ColorPresentation &, const ColorPresentation &) = default;
};

/// The colour a literal's value spells; none when it spells none.
std::optional<Color> color_of_value(std::string_view value);

/// One entry per literal that spells a colour and stands on one line (as
/// the editor counts lines), in literal order.
std::vector<DocumentColor> find_document_colors(std::span<const StringLiteral> literals,
                                                const text::LineIndex &lines);

/// The one presentation of `color` for a literal starting at byte `start`
/// of `text`: single quotes when the text has one there, else double
/// quotes (also when `start` is past the text).
ColorPresentation color_presentation(const Color &color, std::uint64_t start,
                                     std::string_view text);

} // namespace orvex::ide
