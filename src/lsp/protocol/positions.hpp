// The one conversion between byte offsets and protocol positions, in the
// encoding the client agreed on; lines end as the editor counts them
// ("\r\n", "\n" and a lone "\r").
#pragma once

#include <cstdint>

#include "src/lsp/protocol/basic.hpp"
#include "src/text/line_index.hpp"

namespace orvex::lsp::protocol {

inline Position position_at(const text::LineIndex &index, std::uint64_t offset,
                            text::PositionEncoding encoding) {
  const text::Position position =
      index.offset_to_position(offset, encoding, text::LineBreaks::Protocol);
  return Position{position.line, position.column};
}

inline Range range_of(const text::LineIndex &index, std::uint64_t start, std::uint64_t end,
                      text::PositionEncoding encoding) {
  return Range{position_at(index, start, encoding), position_at(index, end, encoding)};
}

/// The byte offset of `position`, limited to the text length.
inline std::uint32_t offset_at(const text::LineIndex &index, Position position,
                               text::PositionEncoding encoding) {
  const std::uint64_t offset = index.position_to_offset(
      text::Position{position.line, position.character}, encoding, text::LineBreaks::Protocol);
  return static_cast<std::uint32_t>(offset < index.text_len() ? offset : index.text_len());
}

/// The byte offset of `position`, past the text when the position is: the
/// caller tells a position outside the text from one inside.
inline std::uint64_t unclamped_offset_at(const text::LineIndex &index, Position position,
                                         text::PositionEncoding encoding) {
  return index.position_to_offset(text::Position{position.line, position.character}, encoding,
                                  text::LineBreaks::Protocol);
}

/// The line of `offset` as the editor counts lines.
inline std::uint32_t line_at(const text::LineIndex &index, std::uint64_t offset) {
  return index.offset_to_position(offset, text::PositionEncoding::Utf8, text::LineBreaks::Protocol)
      .line;
}

} // namespace orvex::lsp::protocol
