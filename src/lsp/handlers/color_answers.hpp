// The answers of the string-literal requests in protocol terms: colours
// and their presentations, and document links, with ranges in the client's
// encoding.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "src/ide/colors.hpp"
#include "src/ide/links.hpp"
#include "src/lsp/protocol/editing.hpp"
#include "src/lsp/protocol/navigation.hpp"
#include "src/text/line_index.hpp"

namespace orvex::lsp::handlers {

/// The colour as the protocol sends it, channels in single precision.
protocol::Color protocol_color(const ide::Color &color);

/// One entry per document colour, its range covering the whole literal.
std::vector<protocol::ColorInformation>
color_informations(std::span<const ide::DocumentColor> colors, const text::LineIndex &lines,
                   text::PositionEncoding encoding);

/// The one presentation of `color` for the client's `range` of `text`: the
/// edit replaces the range, quoted like the literal starting there.
protocol::ColorPresentation color_presentation_answer(const protocol::Color &color,
                                                      const protocol::Range &range,
                                                      std::string_view text,
                                                      const text::LineIndex &lines,
                                                      text::PositionEncoding encoding);

/// One link per document link whose file has a URI, the range covering the
/// whole literal.
std::vector<protocol::DocumentLink> link_answers(std::span<const ide::DocumentLink> links,
                                                 const text::LineIndex &lines,
                                                 text::PositionEncoding encoding);

} // namespace orvex::lsp::handlers
