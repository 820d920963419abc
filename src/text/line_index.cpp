#include "src/text/line_index.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "orvex-base/utf8.hpp"

namespace orvex::text {

namespace {

// Eight bytes at a time: a word with no high bit set is all ASCII.
bool is_ascii(std::string_view text) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if ((word & 0x8080808080808080ULL) != 0) {
      return false;
    }
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) {
      return false;
    }
  }
  return true;
}

// Calls `visit(i)` for the offset of every occurrence of `byte`; memchr does
// the vectorised search.
template <typename Visit> void for_each_byte(std::string_view text, char byte, Visit visit) {
  const char *const begin = text.data();
  const char *const end = begin + text.size();
  const char *cursor = begin;
  while (cursor < end) {
    const void *found = std::memchr(cursor, byte, static_cast<std::size_t>(end - cursor));
    if (found == nullptr) {
      return;
    }
    const char *hit = static_cast<const char *>(found);
    visit(static_cast<std::uint64_t>(hit - begin));
    cursor = hit + 1;
  }
}

std::size_t count_byte(std::string_view text, char byte) {
  std::size_t count = 0;
  for_each_byte(text, byte, [&](std::uint64_t) { ++count; });
  return count;
}

// Calls `visit(start, end)` for every well-formed sequence of two to four
// bytes. Ill-formed bytes count as one-byte characters and are skipped.
template <typename Visit> void for_each_multibyte(std::string_view text, Visit visit) {
  if (is_ascii(text)) {
    return;
  }
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    if (i + 8 <= n && is_ascii(text.substr(i, 8))) {
      i += 8;
      continue;
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const auto decoded = utf8::decode(text.substr(i));
    if (!decoded) {
      ++i;
      continue;
    }
    visit(i, i + decoded->length);
    i += decoded->length;
  }
}

std::size_t count_multibyte(std::string_view text) {
  std::size_t count = 0;
  for_each_multibyte(text, [&](std::size_t, std::size_t) { ++count; });
  return count;
}

// Makes the entries [from, to) of `entries` `count` entries long, moving the
// tail; the contents of the resized range are left for the caller to write.
template <typename T>
void resize_range(std::vector<T> &entries, std::size_t from, std::size_t to, std::size_t count) {
  const std::size_t old_count = to - from;
  if (count > old_count) {
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(to), count - old_count, T{});
  } else if (count < old_count) {
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(from + count),
                  entries.begin() + static_cast<std::ptrdiff_t>(to));
  }
}

std::uint32_t utf8_length(MultibyteChar c) noexcept { return c.end - c.start; }

std::uint32_t utf16_length(MultibyteChar c) noexcept { return utf8_length(c) == 4 ? 2 : 1; }

} // namespace

Result<void> check_text_len(std::uint64_t text_len) {
  if (text_len > kMaxTextLen) {
    return fail(
        fmt::format("text of {} bytes is too large; texts must be smaller than 4 GiB", text_len));
  }
  return {};
}

Result<LineIndex> LineIndex::create(std::string_view text) {
  if (auto checked = check_text_len(text.size()); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  LineIndex index;
  index.text_len_ = text.size();
  // One line per 40 bytes is typical of source code; the vector grows past
  // that only for texts of unusually short lines.
  index.line_starts_.reserve(text.size() / 40 + 1);
  index.line_starts_.push_back(0);
  for_each_byte(text, '\n', [&](std::uint64_t i) { index.line_starts_.push_back(i + 1); });
  for_each_byte(text, '\r', [&](std::uint64_t i) {
    index.carriage_returns_.push_back(static_cast<std::uint32_t>(i));
  });
  for (const std::uint32_t cr : index.carriage_returns_) {
    if (!index.cr_ends_crlf(cr)) {
      index.lone_carriage_returns_.push_back(cr);
    }
  }
  for_each_multibyte(text, [&](std::size_t start, std::size_t end) {
    index.multibyte_chars_.push_back(
        {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)});
  });
  return index;
}

std::uint32_t LineIndex::line_of(std::uint64_t offset) const noexcept {
  // The last line start at or before the offset; line_starts_[0] is 0, so
  // there always is one.
  const auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  return static_cast<std::uint32_t>(after - line_starts_.begin() - 1);
}

bool LineIndex::cr_ends_crlf(std::uint64_t offset) const noexcept {
  // A line starts two bytes after the CR exactly when a line feed follows it.
  return std::binary_search(line_starts_.begin(), line_starts_.end(), offset + 2);
}

std::uint64_t LineIndex::protocol_lines_through(std::uint64_t offset) const noexcept {
  // Every line feed line start at or before the offset, and the line after
  // every lone CR before it.
  const auto feeds = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  const auto lone =
      std::lower_bound(lone_carriage_returns_.begin(), lone_carriage_returns_.end(), offset,
                       [](std::uint32_t cr, std::uint64_t value) { return cr < value; });
  return static_cast<std::uint64_t>(feeds - line_starts_.begin()) +
         static_cast<std::uint64_t>(lone - lone_carriage_returns_.begin());
}

std::uint64_t LineIndex::protocol_line_start(std::uint64_t line) const noexcept {
  if (lone_carriage_returns_.empty()) {
    return line_starts_[line];
  }
  // The protocol line starts are two sorted lists merged: the line feed
  // starts and the byte after each lone CR (never equal). The first
  // `line + 1` of them take `feeds` from the first list and the rest from the
  // second; `feeds` is the least count for which the last start taken from
  // the second list lies before the first start left in the first.
  const std::size_t wanted = line + 1;
  const std::size_t n_feeds = line_starts_.size();
  const std::size_t n_lone = lone_carriage_returns_.size();
  const auto lone_start = [&](std::size_t j) {
    return std::uint64_t{lone_carriage_returns_[j]} + 1;
  };
  std::size_t low = wanted > n_lone ? wanted - n_lone : 0;
  std::size_t high = std::min(wanted, n_feeds);
  while (low < high) {
    const std::size_t feeds = low + (high - low) / 2;
    if (lone_start(wanted - feeds - 1) > line_starts_[feeds]) {
      low = feeds + 1;
    } else {
      high = feeds;
    }
  }
  const std::size_t feeds = low;
  std::uint64_t start = 0;
  if (feeds > 0) {
    start = line_starts_[feeds - 1];
  }
  if (wanted > feeds) {
    start = std::max(start, lone_start(wanted - feeds - 1));
  }
  return start;
}

bool LineIndex::line_span(std::uint32_t line, LineBreaks breaks, LineSpan &span) const noexcept {
  const bool protocol = breaks == LineBreaks::Protocol && !lone_carriage_returns_.empty();
  const std::uint64_t lines = line_starts_.size() + (protocol ? lone_carriage_returns_.size() : 0);
  if (line >= lines) {
    return false;
  }
  span.start = protocol ? protocol_line_start(line) : line_starts_[line];
  span.content_end = text_len_;
  if (line + 1U < lines) {
    const std::uint64_t next = protocol ? protocol_line_start(line + 1U) : line_starts_[line + 1];
    // The byte before the next line is its break: a lone CR, or a line feed
    // that a CR may precede (one CRLF break, never split).
    span.content_end = next - 1;
    const bool lone_cr =
        protocol && std::binary_search(lone_carriage_returns_.begin(), lone_carriage_returns_.end(),
                                       static_cast<std::uint32_t>(span.content_end));
    if (!lone_cr && span.content_end > span.start &&
        std::binary_search(carriage_returns_.begin(), carriage_returns_.end(),
                           static_cast<std::uint32_t>(span.content_end - 1))) {
      --span.content_end;
    }
  }
  return true;
}

std::size_t LineIndex::first_multibyte_at_or_after(std::uint64_t offset) const noexcept {
  const auto found =
      std::lower_bound(multibyte_chars_.begin(), multibyte_chars_.end(), offset,
                       [](MultibyteChar c, std::uint64_t value) { return c.start < value; });
  return static_cast<std::size_t>(found - multibyte_chars_.begin());
}

template <typename UnitsOf>
std::uint32_t LineIndex::columns_to(std::uint64_t line_start, std::uint64_t offset,
                                    UnitsOf units_of) const noexcept {
  // Start from the byte count and take off the extra bytes of every
  // multibyte character that ends at or before the offset. A character the
  // offset falls inside is not passed, so its leading bytes count one each.
  auto columns = static_cast<std::uint32_t>(offset - line_start);
  for (std::size_t i = first_multibyte_at_or_after(line_start);
       i < multibyte_chars_.size() && multibyte_chars_[i].end <= offset; ++i) {
    columns -= utf8_length(multibyte_chars_[i]) - units_of(multibyte_chars_[i]);
  }
  return columns;
}

Position LineIndex::offset_to_position(std::uint64_t offset, PositionEncoding encoding,
                                       LineBreaks breaks) const noexcept {
  offset = std::min(offset, text_len_);
  if (breaks == LineBreaks::Protocol && offset > 0 && !carriage_returns_.empty()) {
    // The protocol has no position between the CR and the LF of a pair (a
    // comment token, for one, ends at its CR): such an offset stands before
    // the CR, at the end of its line's content.
    const std::uint64_t before = offset - 1;
    const bool after_cr =
        std::binary_search(carriage_returns_.begin(), carriage_returns_.end(), before,
                           [](std::uint64_t a, std::uint64_t b) { return a < b; });
    const bool lone =
        std::binary_search(lone_carriage_returns_.begin(), lone_carriage_returns_.end(), before,
                           [](std::uint64_t a, std::uint64_t b) { return a < b; });
    if (after_cr && !lone) {
      offset = before;
    }
  }
  std::uint32_t line = line_of(offset);
  std::uint64_t line_start = line_starts_[line];
  if (breaks == LineBreaks::Protocol && !lone_carriage_returns_.empty()) {
    line = static_cast<std::uint32_t>(protocol_lines_through(offset) - 1);
    const auto lone =
        std::lower_bound(lone_carriage_returns_.begin(), lone_carriage_returns_.end(), offset,
                         [](std::uint32_t cr, std::uint64_t value) { return cr < value; });
    if (lone != lone_carriage_returns_.begin()) {
      line_start = std::max(line_start, std::uint64_t{*(lone - 1)} + 1);
    }
  }
  if (encoding == PositionEncoding::Utf8) {
    return {line, static_cast<std::uint32_t>(offset - line_start)};
  }
  return {line, columns_to(line_start, offset, utf16_length)};
}

LineCol LineIndex::offset_to_line_col(std::uint64_t offset) const noexcept {
  offset = std::min(offset, text_len_);
  const std::uint32_t line = line_of(offset);
  const std::uint32_t columns =
      columns_to(line_starts_[line], offset, [](MultibyteChar) { return 1U; });
  return {std::uint64_t{line} + 1, std::uint64_t{columns} + 1};
}

std::uint64_t LineIndex::position_to_offset(Position position, PositionEncoding encoding,
                                            LineBreaks breaks) const noexcept {
  // The content of a line ends before its line break, and before the CR of a
  // CRLF pair; the last line has no break and ends at the text's end.
  LineSpan span;
  if (!line_span(position.line, breaks, span)) {
    return text_len_;
  }
  const std::uint64_t line_start = span.start;
  const std::uint64_t content_end = span.content_end;
  const std::uint64_t column = position.column;
  if (multibyte_chars_.empty()) {
    return std::min(line_start + column, content_end);
  }
  // Walk the multibyte characters of the line, keeping the offset just after
  // the last one passed and the units counted up to it; the bytes between two
  // multibyte characters are ASCII, one unit each.
  std::uint64_t reference = line_start;
  std::uint64_t counted = 0;
  for (std::size_t i = first_multibyte_at_or_after(line_start);
       i < multibyte_chars_.size() && multibyte_chars_[i].start < content_end; ++i) {
    const MultibyteChar c = multibyte_chars_[i];
    const std::uint64_t units_before = counted + (c.start - reference);
    if (units_before >= column) {
      return reference + (column - counted);
    }
    counted =
        units_before + (encoding == PositionEncoding::Utf8 ? utf8_length(c) : utf16_length(c));
    reference = c.end;
    if (counted > column) {
      return c.start; // inside the character, or between surrogate halves
    }
  }
  return std::min(reference + (column - counted), content_end);
}

Result<void> LineIndex::apply_edit(std::uint64_t start, std::uint64_t end,
                                   std::string_view replacement) {
  check_invariant(start <= end && end <= text_len_, "line index: edit range outside the text");
  const std::uint64_t new_len = text_len_ - (end - start) + replacement.size();
  if (auto checked = check_text_len(new_len); !checked) {
    return checked;
  }
  // Wrapping arithmetic: adding the two's complement of a shrink moves an
  // entry back.
  const std::uint64_t delta = new_len - text_len_;
  const auto delta32 = static_cast<std::uint32_t>(delta);

  // Characters starting before the edit must end by its start, and those
  // starting inside it must end by its end; otherwise the range splits one.
  const std::size_t first_char = first_multibyte_at_or_after(start);
  const std::size_t end_char = first_multibyte_at_or_after(end);
  check_invariant((first_char == 0 || multibyte_chars_[first_char - 1].end <= start) &&
                      (end_char == 0 || multibyte_chars_[end_char - 1].end <= end),
                  "line index: edit range splits a character");

  // Line starts in (start, end] follow line feeds inside the replaced bytes.
  const auto first_line = static_cast<std::size_t>(
      std::upper_bound(line_starts_.begin(), line_starts_.end(), start) - line_starts_.begin());
  const auto end_line = static_cast<std::size_t>(
      std::upper_bound(line_starts_.begin(), line_starts_.end(), end) - line_starts_.begin());
  const std::size_t n_new_lines = count_byte(replacement, '\n');
  resize_range(line_starts_, first_line, end_line, n_new_lines);
  if (delta != 0) {
    for (std::size_t i = first_line + n_new_lines; i < line_starts_.size(); ++i) {
      line_starts_[i] += delta;
    }
  }
  std::size_t line_idx = first_line;
  for_each_byte(replacement, '\n',
                [&](std::uint64_t i) { line_starts_[line_idx++] = start + i + 1; });

  const std::size_t n_new_chars = count_multibyte(replacement);
  resize_range(multibyte_chars_, first_char, end_char, n_new_chars);
  if (delta != 0) {
    for (std::size_t i = first_char + n_new_chars; i < multibyte_chars_.size(); ++i) {
      multibyte_chars_[i].start += delta32;
      multibyte_chars_[i].end += delta32;
    }
  }
  std::size_t char_idx = first_char;
  for_each_multibyte(replacement, [&](std::size_t char_start, std::size_t char_end) {
    multibyte_chars_[char_idx++] = {static_cast<std::uint32_t>(start + char_start),
                                    static_cast<std::uint32_t>(start + char_end)};
  });

  const auto cr_below = [&](std::uint64_t offset) {
    return static_cast<std::size_t>(
        std::lower_bound(carriage_returns_.begin(), carriage_returns_.end(), offset,
                         [](std::uint32_t cr, std::uint64_t value) { return cr < value; }) -
        carriage_returns_.begin());
  };
  const std::size_t first_cr = cr_below(start);
  const std::size_t end_cr = cr_below(end);
  const std::size_t n_new_crs = count_byte(replacement, '\r');
  resize_range(carriage_returns_, first_cr, end_cr, n_new_crs);
  if (delta != 0) {
    for (std::size_t i = first_cr + n_new_crs; i < carriage_returns_.size(); ++i) {
      carriage_returns_[i] += delta32;
    }
  }
  std::size_t cr_idx = first_cr;
  for_each_byte(replacement, '\r', [&](std::uint64_t i) {
    carriage_returns_[cr_idx++] = static_cast<std::uint32_t>(start + i);
  });

  // Whether a CR is lone depends on the byte after it, so besides the CRs
  // of the replaced bytes the one just before the edit is decided again; a
  // CR after the edit keeps its neighbour. Both lists above are updated, so
  // `cr_ends_crlf` reads the edited text.
  const std::uint64_t recheck_from = start > 0 ? start - 1 : 0;
  const auto lone_below = [&](std::uint64_t offset) {
    return static_cast<std::size_t>(
        std::lower_bound(lone_carriage_returns_.begin(), lone_carriage_returns_.end(), offset,
                         [](std::uint32_t cr, std::uint64_t value) { return cr < value; }) -
        lone_carriage_returns_.begin());
  };
  const std::size_t first_lone = lone_below(recheck_from);
  const std::size_t end_lone = lone_below(end);
  std::vector<std::uint32_t> new_lone;
  for (std::size_t i = cr_below(recheck_from);
       i < carriage_returns_.size() && carriage_returns_[i] < start + replacement.size(); ++i) {
    if (!cr_ends_crlf(carriage_returns_[i])) {
      new_lone.push_back(carriage_returns_[i]);
    }
  }
  resize_range(lone_carriage_returns_, first_lone, end_lone, new_lone.size());
  if (delta != 0) {
    for (std::size_t i = first_lone + new_lone.size(); i < lone_carriage_returns_.size(); ++i) {
      lone_carriage_returns_[i] += delta32;
    }
  }
  std::copy(new_lone.begin(), new_lone.end(),
            lone_carriage_returns_.begin() + static_cast<std::ptrdiff_t>(first_lone));

  text_len_ = new_len;
  return {};
}

} // namespace orvex::text
