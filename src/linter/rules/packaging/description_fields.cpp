/*
 * Looks up DESCRIPTION fields in the parse tree and turns positions in their values into file
 * offsets and line numbers. `find_description_field` joins the trimmed value lines and records a
 * segment for each, which `file_offset` and `file_range` later use to map back; `field_value` is
 * the plain lookup without a map.
 */
#include "src/linter/rules/packaging/description_fields.hpp"

#include <algorithm>

#include "orvex-base/error.hpp"
#include "orvex-base/white_space.hpp"
#include "orvex-parser/dcf/parser.hpp"

namespace orvex::linter::rules::packaging {

std::uint32_t MappedValue::file_offset(std::uint32_t offset) const noexcept {
  for (const ValueSegment &segment : segments) {
    // The comparison includes the segment's end, so the joining line feed belongs to the line
    // before it. With `abc` at file offset 10 and `de` at 17, the text is `abc\nde`: offset 3 maps
    // to 13, and offset 4 to 17.
    if (segment.text_offset + segment.length >= offset) {
      return segment.file_offset +
             (offset > segment.text_offset ? offset - segment.text_offset : 0);
    }
  }
  return range.end;
}

cst::TextSpan MappedValue::file_range(std::uint32_t start, std::uint32_t end) const noexcept {
  const std::uint32_t from = file_offset(start);
  // A reversed request collapses to an empty range at `from`.
  return {from, std::max(from, file_offset(end))};
}

std::optional<FoundField> find_description_field(cst::CstNode root, std::string_view name) {
  const std::optional<dcf::DcfField> field = dcf::find_dcf_field(root, name);
  if (!field) {
    return std::nullopt;
  }
  MappedValue value;
  std::uint32_t last_end = 0;
  for (const dcf::DcfValueLine line : field->value_lines()) {
    // The value text is already trimmed of ASCII blanks by the parser; the
    // other Unicode spaces (a no-break space) are trimmed here.
    const std::string_view raw = line.text();
    const std::string_view trimmed = trim(raw);
    if (trimmed.empty()) {
      continue;
    }
    // The pointer difference counts the bytes trimmed from the front, which requires `trim` to
    // return a view into `raw`.
    const auto lead = static_cast<std::uint32_t>(trimmed.data() - raw.data());
    if (!value.text.empty()) {
      value.text += '\n';
    }
    // The segment must be recorded before the text is appended, since the current size is its
    // offset.
    value.segments.push_back({static_cast<std::uint32_t>(value.text.size()),
                              line.text_range().start + lead,
                              static_cast<std::uint32_t>(trimmed.size())});
    value.text += trimmed;
    last_end = line.text_range().start + lead + static_cast<std::uint32_t>(trimmed.size());
  }
  if (value.segments.empty()) {
    return std::nullopt;
  }
  value.range = {value.segments.front().file_offset, last_end};
  if (value.range.end < value.range.start) {
    throw InvariantError("a DESCRIPTION value ends before it starts");
  }
  return FoundField{*field, std::move(value)};
}

std::string escape_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string field_value(cst::CstNode root, std::string_view name) {
  const std::optional<dcf::DcfField> field = dcf::find_dcf_field(root, name);
  if (!field) {
    return {};
  }
  return std::string(trim(field->value()));
}

std::uint32_t line_of(std::string_view text, std::uint32_t offset) noexcept {
  // An offset past the end is clamped, giving the last line.
  const std::string_view before = text.substr(0, std::min<std::size_t>(offset, text.size()));
  return 1 + static_cast<std::uint32_t>(std::ranges::count(before, '\n'));
}

std::uint32_t LineCounter::line_at(std::uint32_t offset) noexcept {
  offset = static_cast<std::uint32_t>(std::min<std::size_t>(offset, text_.size()));
  // Going backwards restarts the count, as the stored line already includes later line feeds.
  if (offset < offset_) {
    offset_ = 0;
    line_ = 1;
  }
  const std::string_view between = text_.substr(offset_, offset - offset_);
  line_ += static_cast<std::uint32_t>(std::ranges::count(between, '\n'));
  offset_ = offset;
  return line_;
}

} // namespace orvex::linter::rules::packaging
