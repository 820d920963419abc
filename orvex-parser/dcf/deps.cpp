/*
 * Turns the value of a dependency field into entries with names, version constraints and source
 * spans. The field's lines are first joined into one text, which is cut at commas outside
 * parentheses; each piece gives at most one entry, and the text inside its parentheses goes
 * through the same splitter for its constraints. Parsing works in offsets of the joined text
 * throughout, and these become source positions only through map_span. A splitter keeps its place
 * between calls and views the joined text, so the JoinedValue must outlive it.
 */
#include "orvex-parser/dcf/deps.hpp"

#include <algorithm>
#include <array>

namespace orvex::dcf::deps {

std::string_view version_op_text(VersionOp op) noexcept {
  switch (op) {
  case VersionOp::GreaterOrEqual:
    return ">=";
  case VersionOp::Greater:
    return ">";
  case VersionOp::LessOrEqual:
    return "<=";
  case VersionOp::Less:
    return "<";
  case VersionOp::Equal:
    return "==";
  case VersionOp::NotEqual:
    return "!=";
  }
  // Reached only when op holds a value outside the enumerators, for instance from a cast.
  return ">=";
}

bool is_dependency_field(std::string_view name) noexcept {
  return name == "Depends" || name == "Imports" || name == "LinkingTo" || name == "Suggests" ||
         name == "Enhances";
}

JoinedValue::JoinedValue(DcfField field) : field_end_(field.syntax().span().end) {
  for (const DcfValueLine line : field.value_lines()) {
    const std::string_view line_text = line.text();
    if (line_text.empty()) {
      continue;
    }
    // Testing the text built so far, not the line count, means skipped empty lines never leave a
    // leading or doubled line feed, and the first segment starts at 0.
    if (!text_.empty()) {
      text_.push_back('\n');
    }
    // Recorded before the append, while the size of the text is still this line's start. The lines
    // "rlang," and "tibble" get joined starts 0 and 7, with the line feed at 6.
    segments_.push_back({static_cast<std::uint32_t>(text_.size()), line.text_range().start,
                         static_cast<std::uint32_t>(line_text.size())});
    text_.append(line_text);
  }
}

std::uint32_t JoinedValue::map_start(std::uint32_t offset) const noexcept {
  // The first segment that ends after the offset either holds it or lies
  // after it (the offset is on the line feed before that segment).
  const auto found =
      std::partition_point(segments_.begin(), segments_.end(), [offset](const Segment &segment) {
        // An offset equal to a segment's end counts as past it. With "rlang," at 0 to 6 and
        // "tibble" from 7, start offset 6 goes to the first byte of "tibble" in the source.
        return segment.joined_start + segment.length <= offset;
      });
  if (found == segments_.end()) {
    const Segment &last = segments_.back();
    return last.source_start + last.length;
  }
  if (offset < found->joined_start) {
    return found->source_start;
  }
  return found->source_start + (offset - found->joined_start);
}

std::uint32_t JoinedValue::map_end(std::uint32_t offset) const noexcept {
  // The first segment that ends at or after the offset either holds it or
  // lies after it; then the offset is on the line feed after the segment
  // before, and maps to that segment's end.
  const auto found =
      std::partition_point(segments_.begin(), segments_.end(), [offset](const Segment &segment) {
        // The strict comparison keeps an offset equal to a segment's end in that segment: end
        // offset 6 stays right after "rlang,", where map_start would move on to the next line.
        return segment.joined_start + segment.length < offset;
      });
  if (found == segments_.end()) {
    const Segment &last = segments_.back();
    return last.source_start + last.length;
  }
  if (offset >= found->joined_start) {
    return found->source_start + (offset - found->joined_start);
  }
  const Segment &before = *(found - 1); // the first segment starts at 0, so one exists
  return before.source_start + before.length;
}

cst::TextSpan JoinedValue::map_span(ByteRange range) const noexcept {
  // Both map functions read the last segment when an offset lies past the text, so they must not
  // run without segments.
  if (segments_.empty()) {
    return {field_end_, field_end_};
  }
  const std::uint32_t start = map_start(range.start);
  // An empty range on a line feed maps its start to the next line and its end to the line before;
  // the maximum turns that reversed pair into an empty span at the next line's start.
  return {start, std::max(map_end(range.end), start)};
}

std::optional<ByteRange> CommaPieces::next() noexcept {
  if (done_) {
    return std::nullopt;
  }
  std::uint32_t depth = 0;
  const auto size = static_cast<std::uint32_t>(text_.size());
  for (std::uint32_t i = position_; i < size; ++i) {
    const char byte = text_[i];
    if (byte == '(') {
      ++depth;
    } else if (byte == ')') {
      // The depth is unsigned, so lowering it at 0 would wrap round and hide every later comma. As
      // it is, "a), b" still splits into "a)" and " b". An unclosed "(" does keep the rest of the
      // text in one piece.
      depth -= depth > 0 ? 1 : 0;
    } else if (byte == ',' && depth == 0) {
      const ByteRange piece{base_ + position_, base_ + i};
      position_ = i + 1;
      return piece;
    }
  }
  done_ = true;
  return ByteRange{base_ + position_, base_ + size};
}

namespace {

// The range must not start past the end of the text: substr would throw, and an exception leaving
// a noexcept function ends the program.
std::string_view slice(std::string_view text, ByteRange range) noexcept {
  return text.substr(range.start, range.length());
}

struct OperatorSpelling {
  std::string_view text;
  VersionOp op;
};

// Two-byte operators first, so that ">=" is not read as ">" and "= …".
constexpr std::array<OperatorSpelling, 6> kOperators = {{
    {">=", VersionOp::GreaterOrEqual},
    {"<=", VersionOp::LessOrEqual},
    {"==", VersionOp::Equal},
    {"!=", VersionOp::NotEqual},
    {">", VersionOp::Greater},
    {"<", VersionOp::Less},
}};

// One constraint from a piece of the joined text: an operator and a version
// that is not empty after trimming.
std::optional<VersionConstraint> parse_constraint_piece(const JoinedValue &value, ByteRange piece) {
  const std::string_view text = value.text();
  const ByteRange trimmed = trim(text, piece);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  const std::string_view piece_text = slice(text, trimmed);
  for (const OperatorSpelling &spelling : kOperators) {
    if (!piece_text.starts_with(spelling.text)) {
      continue;
    }
    const auto operator_end = static_cast<std::uint32_t>(trimmed.start + spelling.text.size());
    const ByteRange version = trim(text, {operator_end, trimmed.end});
    if (version.empty()) {
      // Going on to the next spelling would be wrong here: a lone ">=" would then match ">" and
      // take "=" as its version.
      return std::nullopt;
    }
    return VersionConstraint{spelling.op, SharedText(slice(text, version)),
                             value.map_span(trimmed)};
  }
  return std::nullopt;
}

// Splits one piece at its first "(" into a name and a constraint region. For "rlang (>= 1.0.0)" at
// offset 0 the "(" is at 6, so the name region 0 to 6 trims to 0 to 5 and the constraint region is
// 7 to 15. Positions found in the piece need its start added to become joined offsets.
std::optional<Dependency> parse_entry_piece(const JoinedValue &value, ByteRange piece) {
  const std::string_view text = value.text();
  const std::string_view piece_text = slice(text, piece);
  const std::size_t open = piece_text.find('(');
  ByteRange name_region = piece;
  std::optional<ByteRange> constraint_region;
  if (open != std::string_view::npos) {
    const auto open_at = static_cast<std::uint32_t>(piece.start + open);
    name_region.end = open_at;
    // Up to the last ")" when it follows the "("; text after it belongs to
    // no part of the entry. Without one the region runs to the piece's end.
    const std::size_t close = piece_text.rfind(')');
    const std::uint32_t region_end = close != std::string_view::npos && close > open
                                         ? static_cast<std::uint32_t>(piece.start + close)
                                         : piece.end;
    constraint_region = ByteRange{open_at + 1, region_end};
  }
  const ByteRange name = trim(text, name_region);
  if (name.empty()) {
    return std::nullopt;
  }
  Dependency entry;
  entry.name = SharedText(slice(text, name));
  entry.name_range = value.map_span(name);
  entry.range = value.map_span(trim(text, piece));
  if (constraint_region) {
    const ByteRange constraint = trim(text, *constraint_region);
    entry.constraint_text = SharedText(slice(text, constraint));
    entry.constraint_range = value.map_span(constraint);
    // The region's start is passed as the base because the constraint parser slices the whole
    // joined text; with base 0 it would read from the start of the field. "(>= 1.0, < 2.0)" gives
    // two constraints.
    CommaPieces parts =
        split_top_level_commas(slice(text, *constraint_region), constraint_region->start);
    while (auto parsed = parse_version_constraint(value, parts)) {
      entry.constraints.push_back(std::move(*parsed));
    }
  }
  return entry;
}

} // namespace

// An empty result means the pieces ran out, not that one failed to parse, so callers can loop
// until they get one.
std::optional<VersionConstraint> parse_version_constraint(const JoinedValue &value,
                                                          CommaPieces &pieces) {
  while (const std::optional<ByteRange> piece = pieces.next()) {
    if (auto constraint = parse_constraint_piece(value, *piece)) {
      return constraint;
    }
  }
  return std::nullopt;
}

std::optional<Dependency> parse_dependency_list(const JoinedValue &value, CommaPieces &pieces) {
  while (const std::optional<ByteRange> piece = pieces.next()) {
    if (auto entry = parse_entry_piece(value, *piece)) {
      return entry;
    }
  }
  return std::nullopt;
}

std::vector<Dependency> dependencies(DcfField field) {
  const JoinedValue value(field);
  std::vector<Dependency> entries;
  // Only a shortcut: an empty text would give one empty piece, which has no name and yields no
  // entry.
  if (value.text().empty()) {
    return entries;
  }
  CommaPieces pieces = split_top_level_commas(value.text(), 0);
  while (auto entry = parse_dependency_list(value, pieces)) {
    entries.push_back(std::move(*entry));
  }
  return entries;
}

} // namespace orvex::dcf::deps
