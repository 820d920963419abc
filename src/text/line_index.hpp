// The line index of one text: where its lines start and where its non-ASCII
// characters lie, so that byte offsets convert to (line, column) and back by
// binary search without touching the text again.
//
// By default only a line feed ends a line (`LineBreaks::LineFeed`, the line
// numbers of the command line). A carriage return is an ordinary character of
// its line, so in a CRLF text the CR is the last column of its line and a lone
// CR starts no new line. The index still records where the carriage returns
// are, so that a protocol position past the end of a line can stop before a
// CRLF pair instead of between its two bytes.
//
// Positions that come from the editor count lines as the protocol does
// (`LineBreaks::Protocol`): "\r\n", "\n" and a lone "\r" each end a line.
// The index keeps the lone carriage returns (those not followed by a line
// feed) in a second table for that; it is empty for LF and CRLF texts, so
// the protocol mode costs nothing there.
//
// Offsets of characters are stored in 32 bits, so an index describes texts
// below 4 GiB; a larger text is refused with an error, never wrapped.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "orvex-base/error.hpp"

namespace orvex::text {

/// The largest text length the text facilities accept: 4 GiB less one byte.
inline constexpr std::uint64_t kMaxTextLen = 0xFFFF'FFFFULL;

/// Fails with "text of N bytes is too large; texts must be smaller than 4 GiB"
/// when `text_len` exceeds `kMaxTextLen`.
Result<void> check_text_len(std::uint64_t text_len);

/// The column unit of protocol positions. It travels as one byte, and any
/// value other than `Utf8` counts as `Utf16`.
enum class PositionEncoding : std::uint8_t { Utf8 = 0, Utf16 = 1 };

/// What ends a line for a conversion: a line feed only, or, as the editor
/// protocol counts, also a carriage return that no line feed follows.
enum class LineBreaks : std::uint8_t { LineFeed, Protocol };

/// One character of two to four UTF-8 bytes: [start, end).
struct MultibyteChar {
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  friend bool operator==(MultibyteChar, MultibyteChar) = default;
};
static_assert(sizeof(MultibyteChar) == 8);

/// A 0-based protocol position: the column counts UTF-8 bytes or UTF-16 code
/// units, as the `PositionEncoding` of the conversion says.
struct Position {
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  friend bool operator==(Position, Position) = default;
};

/// A 1-based position for people: the column counts characters.
struct LineCol {
  std::uint64_t line = 1;
  std::uint64_t column = 1;

  friend bool operator==(LineCol, LineCol) = default;
};

/// Line starts and non-ASCII characters of one UTF-8 text. A value: copying
/// copies the lists, and two indexes are equal when all their lists and the
/// length are. The index does not keep the text.
///
/// Bytes that do not form a well-formed UTF-8 sequence count as one-byte
/// characters, so any byte string can be indexed.
class LineIndex {
public:
  /// Builds the index of `text`. Fails only when the text is 4 GiB or longer.
  static Result<LineIndex> create(std::string_view text);

  /// The offset of the first byte of each line: 0, then one entry just after
  /// each line feed. A text ending in a line feed has an empty last line
  /// starting at `text_len()`. Never empty.
  [[nodiscard]] std::span<const std::uint64_t> line_starts() const noexcept { return line_starts_; }
  /// Every character above U+007F, in text order; empty for ASCII text.
  [[nodiscard]] std::span<const MultibyteChar> multibyte_chars() const noexcept {
    return multibyte_chars_;
  }
  /// The offset of every carriage return, in text order.
  [[nodiscard]] std::span<const std::uint32_t> carriage_returns() const noexcept {
    return carriage_returns_;
  }
  /// The offset of every carriage return that no line feed follows: the
  /// line breaks that only `LineBreaks::Protocol` counts.
  [[nodiscard]] std::span<const std::uint32_t> lone_carriage_returns() const noexcept {
    return lone_carriage_returns_;
  }
  [[nodiscard]] std::uint64_t text_len() const noexcept { return text_len_; }
  /// At least 1: the empty text has one empty line.
  [[nodiscard]] std::uint32_t line_count() const noexcept {
    return static_cast<std::uint32_t>(line_starts_.size());
  }

  /// The 0-based line and column of `offset`, clamped to the text length.
  /// The offset of a line feed belongs to the line it ends. An offset inside a
  /// multibyte character is not moved: each of that character's bytes before
  /// the offset counts as one unit. Allocates nothing.
  /// With `LineBreaks::Protocol`, a lone carriage return belongs to the line
  /// it ends, and the line feed of a CRLF pair, which no protocol position
  /// names, gives the position of its CR.
  [[nodiscard]] Position
  offset_to_position(std::uint64_t offset, PositionEncoding encoding,
                     LineBreaks breaks = LineBreaks::LineFeed) const noexcept;

  /// The byte offset of `position`. A line past the last gives the text
  /// length. A column past the end of its line stops at the end of the line's
  /// content: before its line feed, and before the CR of a CRLF pair, so an
  /// edit never swallows a line break the client did not select. A column
  /// inside a multibyte character (or between the halves of a surrogate pair)
  /// gives that character's start, so the result is a character boundary.
  /// With `LineBreaks::Protocol`, lines also end at lone carriage returns,
  /// and a column past such a line's end stops before its CR. Allocates
  /// nothing.
  [[nodiscard]] std::uint64_t
  position_to_offset(Position position, PositionEncoding encoding,
                     LineBreaks breaks = LineBreaks::LineFeed) const noexcept;

  /// The 1-based line and character column of `offset`, clamped to the text
  /// length, for messages. Allocates nothing.
  [[nodiscard]] LineCol offset_to_line_col(std::uint64_t offset) const noexcept;

  /// Updates the index for the replacement of bytes [start, end) of the
  /// indexed text by `replacement`, scanning only the replacement. Afterwards
  /// the index equals `create` of the edited text, provided the old text and
  /// the replacement are valid UTF-8. A range that is reversed, runs past the
  /// text or splits a character is a broken invariant. Fails, leaving the
  /// index unchanged, when the edited text would be 4 GiB or longer.
  Result<void> apply_edit(std::uint64_t start, std::uint64_t end, std::string_view replacement);

  friend bool operator==(const LineIndex &, const LineIndex &) = default;

private:
  LineIndex() = default;

  /// The line that holds `offset` (already clamped).
  [[nodiscard]] std::uint32_t line_of(std::uint64_t offset) const noexcept;
  /// The protocol lines that start at or before `offset`.
  [[nodiscard]] std::uint64_t protocol_lines_through(std::uint64_t offset) const noexcept;
  /// The start of protocol line `line` and the end of its content (before
  /// its line break); none when the text has fewer lines.
  struct LineSpan {
    std::uint64_t start = 0;
    std::uint64_t content_end = 0;
  };
  [[nodiscard]] bool line_span(std::uint32_t line, LineBreaks breaks,
                               LineSpan &span) const noexcept;
  /// The start of protocol line `line`, which must exist.
  [[nodiscard]] std::uint64_t protocol_line_start(std::uint64_t line) const noexcept;
  /// Whether the carriage return at `offset` is followed by a line feed.
  [[nodiscard]] bool cr_ends_crlf(std::uint64_t offset) const noexcept;
  /// The first multibyte character whose start is not below `offset`.
  [[nodiscard]] std::size_t first_multibyte_at_or_after(std::uint64_t offset) const noexcept;
  /// The columns from `line_start` to `offset` where every multibyte character
  /// passed counts `units_of(char)` columns.
  template <typename UnitsOf>
  [[nodiscard]] std::uint32_t columns_to(std::uint64_t line_start, std::uint64_t offset,
                                         UnitsOf units_of) const noexcept;

  // Field order is comparison order: lines first, since they differ most.
  std::vector<std::uint64_t> line_starts_;
  std::vector<MultibyteChar> multibyte_chars_;
  std::uint64_t text_len_ = 0;
  std::vector<std::uint32_t> carriage_returns_;
  std::vector<std::uint32_t> lone_carriage_returns_;
};

} // namespace orvex::text
