// Reading single DESCRIPTION fields for the packaging rules: a field's value
// as one text with a map back to file offsets (so a finding can point into
// a value wrapped over several lines), and the small text helpers their
// messages use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvex-parser/dcf/fields.hpp"
#include "src/linter/rule.hpp"

namespace orvex::linter::rules::packaging {

/// One non-empty value line, where it lies in the joined text and the file.
struct ValueSegment {
  std::uint32_t text_offset = 0;
  std::uint32_t file_offset = 0;
  std::uint32_t length = 0;
};

/// A field's value: the trimmed texts of its non-empty value lines joined by
/// line feeds, with a segment per line. Never empty.
struct MappedValue {
  std::string text;
  std::vector<ValueSegment> segments;
  /// From the first character of the value to just after its last.
  cst::TextSpan range;

  /// The file offset of a byte offset into `text`; an offset on a joining
  /// line feed maps to the end of the line before it, one past the text to
  /// the end of `range`.
  [[nodiscard]] std::uint32_t file_offset(std::uint32_t offset) const noexcept;
  /// The file range of [start, end) of `text`; never reversed.
  [[nodiscard]] cst::TextSpan file_range(std::uint32_t start, std::uint32_t end) const noexcept;
};

struct FoundField {
  dcf::DcfField field;
  MappedValue value;
};

/// The last field named exactly `name` in any record, with its value; none
/// when it is absent or all its value lines are empty.
std::optional<FoundField> find_description_field(cst::CstNode root, std::string_view name);

/// `text` with every line feed written as a backslash and `n`, to quote a
/// wrapped value on one line.
std::string escape_newlines(std::string_view text);

/// The trimmed `DcfField::value` of the last field `name`; empty when absent.
std::string field_value(cst::CstNode root, std::string_view name);

/// The 1-based line of `offset` in `text`.
std::uint32_t line_of(std::string_view text, std::uint32_t offset) noexcept;

/// `line_of` for offsets asked in increasing order: counts on from the
/// previous offset, so a pass over a whole text costs one count of it. An
/// offset before the previous one is counted from the start.
class LineCounter {
public:
  explicit LineCounter(std::string_view text) noexcept : text_(text) {}
  [[nodiscard]] std::uint32_t line_at(std::uint32_t offset) noexcept;

private:
  std::string_view text_;
  std::uint32_t offset_ = 0;
  std::uint32_t line_ = 1;
};

} // namespace orvex::linter::rules::packaging
