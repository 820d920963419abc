// The colours spelled in a document's strings ("#rrggbb", "#rrggbbaa" or
// one of R's colour names) and the text that writes a colour the editor
// picked.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "src/lsp/features/string_literals.hpp"
#include "src/lsp/protocol/editing.hpp"
#include "src/lsp/protocol/navigation.hpp"
#include "src/text/line_index.hpp"

namespace orvex::lsp::features {

/// The colour a literal's value spells, channels in 0 to 1; none when it
/// spells none.
std::optional<protocol::Color> color_of_value(std::string_view value);

/// One entry per literal that spells a colour and stands on one line, in
/// literal order.
std::vector<protocol::ColorInformation>
find_document_colors(std::span<const StringLiteral> literals, const text::LineIndex &index,
                     text::PositionEncoding encoding);

/// The one presentation of `color` for `range`: the label "#" and two
/// lower-case hex digits per channel (alpha only when not ff), and an edit
/// that puts the label in quotes over the range: single quotes when the
/// text has one at the range's start, else double quotes.
protocol::ColorPresentation color_presentation(const protocol::Color &color,
                                               const protocol::Range &range, std::string_view text,
                                               const text::LineIndex &index,
                                               text::PositionEncoding encoding);

} // namespace orvex::lsp::features
