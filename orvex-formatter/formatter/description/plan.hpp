// The formatting plan of a `DESCRIPTION` file: everything about its layout
// except the final line breaking. `build_plan` reads the DCF tree once and
// decides whether the file can be laid out at all, the order of the fields,
// where every comment line goes, and for each field a layout with its value
// prepared for it; `format_description` renders the plan into text.
//
// A list is re-laid only when its entries, joined again, differ from the
// written value in nothing but white space, and only when every entry fits on
// one output line; otherwise the field keeps its value lines as written.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvex-parser/cst/tree.hpp"
#include "orvex-parser/dcf/unformatted_reason.hpp"

namespace orvex::formatter::description::plan {

/// How one field is laid out, with the value prepared for that layout. The
/// alternatives are listed in the order of `FieldLayout`'s variant.
namespace layout {

/// Filled text: the value's words joined with single spaces.
struct Text {
  std::string text;
  friend bool operator==(const Text &, const Text &) = default;
};

/// One entry a line, each rendered as "name" or "name (constraints)".
struct CommaList {
  std::vector<std::string> entries;
  friend bool operator==(const CommaList &, const CommaList &) = default;
};

/// One file name a line, each printed between single quotes; in file order.
struct QuotedList {
  std::vector<std::string> names;
  friend bool operator==(const QuotedList &, const QuotedList &) = default;
};

/// R source (the field's value) for the R formatter.
struct RCode {
  std::string code;
  friend bool operator==(const RCode &, const RCode &) = default;
};

/// The trimmed text of each value line; an empty string for a line without
/// text (the field's own line when nothing follows the colon).
struct Lines {
  std::vector<std::string> lines;
  friend bool operator==(const Lines &, const Lines &) = default;
};

/// The field's text from just after the colon through its last value line,
/// exactly as written (comment lines, indents and line endings included).
struct Raw {
  std::string text;
  friend bool operator==(const Raw &, const Raw &) = default;
};

} // namespace layout

using FieldLayout = std::variant<layout::Text, layout::CommaList, layout::QuotedList, layout::RCode,
                                 layout::Lines, layout::Raw>;

/// One field of the output, in output order.
struct PlanStep {
  /// The field name as written.
  std::string name;
  FieldLayout layout;
  /// Comment lines printed before the field, each the whole line from `#`.
  std::vector<std::string> leading_comments;

  friend bool operator==(const PlanStep &, const PlanStep &) = default;
};

/// The whole layout decision for one file.
struct DescriptionPlan {
  /// Every comment line of a file that holds no record, in document order;
  /// empty whenever there is a record.
  std::vector<std::string> header_comments;
  /// The fields in output order; none when the file holds no record.
  std::optional<std::vector<PlanStep>> steps;
  /// Comment lines printed after the last step.
  std::vector<std::string> trailing_comments;

  friend bool operator==(const DescriptionPlan &, const DescriptionPlan &) = default;
};

using PlanResult = std::expected<DescriptionPlan, dcf::UnformattedReason>;

/// Plans the layout of the DCF tree under `root` (the document node of a
/// DCF parse). Fails with the first reason met: problems among the root's
/// children in document order, more than one record, then the checks of each
/// field (an empty name, white space before the colon, a duplicate name,
/// something other than comment lines after the last value line) in
/// document order, last a declared encoding other than UTF-8 or ASCII. A
/// list that cannot be re-laid safely is no failure: it keeps its lines. A
/// root that is not a DCF `ROOT` throws `InvariantError`.
PlanResult build_plan(cst::CstNode root);

/// Where a field name goes in the output: its group and, in groups 0 and 2,
/// its position there. Group 0 holds the canonical fields from `Type` to
/// `Remotes`, group 2 the collation fields, group 1 every other name (sorted
/// among themselves by name). Names are matched with their case.
struct FieldOrder {
  std::uint8_t group = 1;
  std::uint8_t position = 0;
  friend bool operator==(const FieldOrder &, const FieldOrder &) = default;
};
FieldOrder description_field_order(std::string_view name) noexcept;

/// Whether entry `a` sorts before entry `b` in a sorted dependency list:
/// byte by byte with ASCII letters compared without case, a prefix first,
/// and entries equal that way ordered by their plain bytes (`Foo` before
/// `foo`, `dplyr` before `dplyr (>= 1.0)`).
bool dependency_entry_less(std::string_view a, std::string_view b) noexcept;

/// True for the dependency fields whose written order means something and is
/// kept: `Depends` (the order in which packages are attached, and so which
/// functions mask which) and `LinkingTo` (the header search order).
bool is_order_significant(std::string_view name) noexcept;

/// The text of a `COMMENT_LINE` node's `COMMENT_TEXT` token: the whole line
/// from `#`, trailing spaces included, line ending excluded; empty when the
/// token is missing.
std::string comment_line_text(cst::CstNode comment_line);

/// `text` with every Unicode White_Space character removed.
std::string strip_whitespace(std::string_view text);

/// The words of `text` (the pieces between runs of Unicode White_Space,
/// empty pieces dropped) joined with single spaces; empty for an all-white
/// text.
std::string collapse_whitespace(std::string_view text);

/// The whole source text of a node, white space and line endings included.
std::string node_text(cst::CstNode node);

} // namespace orvex::formatter::description::plan
