// Dependency lists of DESCRIPTION fields: "Imports: rlang (>= 1.0.0), cli"
// read into `Dependency` entries with their version constraints.
//
// A field's value lines are joined into one text (line feeds between them)
// with a map back to the source, so that an entry may run over several lines
// and still get spans in the file. The entries are the pieces between commas
// outside parentheses; nothing is validated (package names, versions), and
// what does not parse is passed over, leaving the judgement to the callers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/shared_text.hpp"
#include "orvex-base/white_space.hpp"
#include "orvex-parser/cst/tree.hpp"
#include "orvex-parser/dcf/fields.hpp"

namespace orvex::dcf::deps {

/// The comparison of a version constraint, tried in this order when parsing
/// (two-byte operators before their one-byte prefixes).
enum class VersionOp : std::uint8_t {
  GreaterOrEqual = 0, // ">="
  Greater = 1,        // ">"
  LessOrEqual = 2,    // "<="
  Less = 3,           // "<"
  Equal = 4,          // "=="
  NotEqual = 5,       // "!="
};

/// The operator's text, e.g. ">=".
std::string_view version_op_text(VersionOp op) noexcept;

/// One operator and version inside an entry's parentheses, as in `>= 4.1`.
struct VersionConstraint {
  VersionOp op = VersionOp::GreaterOrEqual;
  /// The text after the operator, trimmed; never empty, not validated.
  SharedText version;
  /// From the operator's first byte to the version's last, in the source.
  cst::TextSpan range;

  friend bool operator==(const VersionConstraint &, const VersionConstraint &) = default;
};

/// One entry of a dependency field.
struct Dependency {
  /// The text before the first "(" (all of it without one), trimmed; never
  /// empty. Not checked against package-name rules, so an entry written over
  /// two lines without a comma keeps the line feed inside.
  SharedText name;
  cst::TextSpan name_range;
  /// Present exactly when the entry holds a "(": the trimmed text up to the
  /// last ")" (or to the end of the entry when it is missing); may be empty.
  std::optional<SharedText> constraint_text;
  std::optional<cst::TextSpan> constraint_range;
  /// The parts of `constraint_text` that parse as constraints, in order;
  /// empty for "(1.0.0)" or "(>=)", where the text is present but holds none.
  std::vector<VersionConstraint> constraints;
  /// The whole entry without white space at either end.
  cst::TextSpan range;

  friend bool operator==(const Dependency &, const Dependency &) = default;
};

/// True exactly for "Depends", "Imports", "LinkingTo", "Suggests" and
/// "Enhances" (with case).
bool is_dependency_field(std::string_view name) noexcept;

/// A field's value texts joined by line feeds, with the map from offsets of
/// the joined text back to the source. Only value lines with a `VALUE_TEXT`
/// contribute, so blank and comment lines leave no trace in the text.
class JoinedValue {
public:
  explicit JoinedValue(DcfField field);

  [[nodiscard]] std::string_view text() const noexcept { return text_; }

  /// The source span of a range of the joined text: each end is mapped into
  /// the line it lies on. A start on a joining line feed moves to the start
  /// of the next line's text and an end there to the end of the previous
  /// line's text; offsets past the text map to the end of the last line. The
  /// span never ends before it starts. A value without text maps to the
  /// empty span at the end of the field.
  [[nodiscard]] cst::TextSpan map_span(ByteRange range) const noexcept;

private:
  struct Segment {
    std::uint32_t joined_start; // where the line's text starts in `text_`
    std::uint32_t source_start; // where it starts in the source
    std::uint32_t length;
  };

  [[nodiscard]] std::uint32_t map_start(std::uint32_t offset) const noexcept;
  [[nodiscard]] std::uint32_t map_end(std::uint32_t offset) const noexcept;

  std::string text_;
  std::vector<Segment> segments_;
  std::uint32_t field_end_ = 0;
};

/// The pieces of a text between the commas that stand outside parentheses,
/// one at a time. "(" deepens, ")" rises but never above the top, and the
/// last piece runs to the end of the text and always comes, even empty: ""
/// gives one empty piece and "a," gives "a" and "".
class CommaPieces {
public:
  CommaPieces(std::string_view text, std::uint32_t base) noexcept : text_(text), base_(base) {}

  /// The next piece, shifted by the base offset; none after the last one.
  std::optional<ByteRange> next() noexcept;

private:
  std::string_view text_;
  std::uint32_t base_ = 0;
  std::uint32_t position_ = 0; // start of the next piece in `text_`
  bool done_ = false;
};

/// The pieces of `text` between top-level commas, each shifted by `base`.
inline CommaPieces split_top_level_commas(std::string_view text, std::uint32_t base) noexcept {
  return CommaPieces(text, base);
}

/// Takes pieces of `value`'s joined text from `pieces` until one names a
/// package and returns its entry; pieces without a name (empty, blank, or
/// starting with "(") are passed over. None when the pieces run out.
std::optional<Dependency> parse_dependency_list(const JoinedValue &value, CommaPieces &pieces);

/// Takes pieces of a constraint text (offsets in `value`'s joined text) from
/// `pieces` until one is an operator followed by a version, and returns it;
/// other pieces are passed over. None when the pieces run out.
std::optional<VersionConstraint> parse_version_constraint(const JoinedValue &value,
                                                          CommaPieces &pieces);

/// The entries of a field, in text order. Works on any field; an empty value
/// gives none, and what does not parse yields nothing rather than an error.
std::vector<Dependency> dependencies(DcfField field);

} // namespace orvex::dcf::deps
