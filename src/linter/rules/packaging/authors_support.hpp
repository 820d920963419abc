// The static reading of an `Authors@R` value. R evaluates the field; the
// linter never does. The value is parsed as R and read by a small evaluator
// that knows string literals, `NULL` and `NA`, parentheses, `c()`, `list()`
// and `person()`; everything else is unknown, and the rules that read the
// outcome stay silent wherever a value is unknown.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "orvex-parser/cst/tree.hpp"
#include "src/linter/rules/packaging/description_fields.hpp"

namespace orvex::linter::rules::packaging {

/// One string of a character vector.
struct CharElement {
  /// The literal's content between its quotes, byte for byte (never holds a
  /// backslash: literals with escapes are unknown).
  std::string value;
  /// The name the element carries in a `c()` call (`ORCID` in
  /// `c(ORCID = "...")`).
  std::optional<std::string> name;
  /// The literal in the file, quotes included.
  cst::TextSpan range;

  friend bool operator==(const CharElement &, const CharElement &) = default;
};

/// The resolved value of one `person()` argument.
struct CharValue {
  enum class Kind : std::uint8_t {
    /// Not supplied, supplied without a value, or `NULL`, `NA`,
    /// `NA_character_` or a `c()` that contributes no string.
    Absent,
    /// Anything the evaluator cannot resolve.
    Unknown,
    /// A non-empty list of strings in source order.
    Strings,
  };
  Kind kind = Kind::Absent;
  std::vector<CharElement> elements;

  [[nodiscard]] static CharValue absent() { return {}; }
  [[nodiscard]] static CharValue unknown() { return {Kind::Unknown, {}}; }
  [[nodiscard]] static CharValue strings(std::vector<CharElement> elements) {
    return {Kind::Strings, std::move(elements)};
  }
  [[nodiscard]] bool is_absent() const noexcept { return kind == Kind::Absent; }
  [[nodiscard]] bool is_unknown() const noexcept { return kind == Kind::Unknown; }
  [[nodiscard]] bool is_strings() const noexcept { return kind == Kind::Strings; }

  friend bool operator==(const CharValue &, const CharValue &) = default;
};

/// One resolved `person(...)` call. `middle`, `first` and `last` take part in
/// argument matching but are not kept.
struct Person {
  CharValue given;
  CharValue family;
  CharValue email;
  CharValue role;
  CharValue comment;
  /// The whole call in the file.
  cst::TextSpan range;
};

/// The persons of a resolved value, and the `person()` calls that supplied
/// nothing (R drops those silently), both in source order.
struct PersonList {
  std::vector<Person> persons;
  std::vector<cst::TextSpan> empty_persons;
};

/// The value does not parse as R.
struct AuthorsNotR {};

/// The first call R refuses to evaluate in the field.
struct DisallowedCall {
  std::string name;
  cst::TextSpan range;
};

/// The value is R but cannot be resolved, or holds no expression.
struct AuthorsUnknown {};

using AuthorsAtROutcome = std::variant<AuthorsNotR, DisallowedCall, PersonList, AuthorsUnknown>;

/// Reads the `Authors@R` value: parses its text and resolves its last
/// expression. Every span of the outcome is a file range.
AuthorsAtROutcome parse_authors_at_r(const MappedValue &value);

/// The persons of `element` (a node or token of the parse of `value.text`);
/// none when any part of the list is unknown.
std::optional<PersonList> eval_person_list(cst::CstElement element, const MappedValue &value);

/// The `person()` call `call` with R's argument matching over its eight
/// formals.
Person eval_person_call(cst::CstNode call, const MappedValue &value);

} // namespace orvex::linter::rules::packaging
