/*
 * Writes colours, colour presentations and document links as protocol values. Byte spans found in
 * the text become ranges through the line index, while a colour presentation goes the other way
 * and turns the client's range start into a byte offset.
 */
#include "src/lsp/handlers/color_answers.hpp"

#include <utility>

#include "src/lsp/protocol/file_uri.hpp"
#include "src/lsp/protocol/positions.hpp"

namespace orvex::lsp::handlers {

// Narrows each channel to float, so a value may come back from the client slightly different from
// the one computed here.
protocol::Color protocol_color(const ide::Color &color) {
  return protocol::Color{static_cast<float>(color.red), static_cast<float>(color.green),
                         static_cast<float>(color.blue), static_cast<float>(color.alpha)};
}

std::vector<protocol::ColorInformation>
color_informations(std::span<const ide::DocumentColor> colors, const text::LineIndex &lines,
                   text::PositionEncoding encoding) {
  std::vector<protocol::ColorInformation> out;
  out.reserve(colors.size());
  for (const ide::DocumentColor &color : colors) {
    out.push_back({protocol::range_of(lines, color.span.start, color.span.end, encoding),
                   protocol_color(color.color)});
  }
  return out;
}

protocol::ColorPresentation color_presentation_answer(const protocol::Color &color,
                                                      const protocol::Range &range,
                                                      std::string_view text,
                                                      const text::LineIndex &lines,
                                                      text::PositionEncoding encoding) {
  // Unclamped: a range past the text starts at no quote.
  const std::uint64_t start = protocol::unclamped_offset_at(lines, range.start, encoding);
  // The 64-bit offset goes on without being cut to the text's size, so it may lie beyond the last
  // byte and the callee has to allow for that.
  ide::ColorPresentation presentation = ide::color_presentation(
      ide::Color{color.red, color.green, color.blue, color.alpha}, start, text);
  // The edit repeats the client's own range, not one rebuilt from offsets, so it replaces exactly
  // what the client asked about.
  return protocol::ColorPresentation{std::move(presentation.label),
                                     protocol::TextEdit{range, std::move(presentation.new_text)}};
}

std::vector<protocol::DocumentLink> link_answers(std::span<const ide::DocumentLink> links,
                                                 const text::LineIndex &lines,
                                                 text::PositionEncoding encoding) {
  std::vector<protocol::DocumentLink> out;
  // An upper bound: links whose target has no file URI are skipped below, so three links with one
  // such target give two answers.
  out.reserve(links.size());
  for (const ide::DocumentLink &link : links) {
    auto uri = protocol::path_to_file_uri(link.target);
    if (!uri) {
      continue;
    }
    out.push_back(
        {protocol::range_of(lines, link.span.start, link.span.end, encoding), std::move(*uri)});
  }
  return out;
}

} // namespace orvex::lsp::handlers
