// Reading the cache's JSON files against the shape of the record they hold.
// The parse keeps only the members the record knows: an unknown member, at
// any level, is checked for well-formed JSON and dropped without being
// built, and a known member that occurs twice in one object is caught (the
// JSON library itself would keep the later value silently). The record's
// own reader then converts the remaining document and checks the types.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvex::rindex::json_shape {

enum class ShapeKind : std::uint8_t {
  /// A string, number, boolean or null.
  Scalar,
  /// An object with a fixed set of members.
  Record,
  /// An array whose elements all have one shape.
  List,
  /// An object from any key to values of one shape; a repeated key keeps
  /// the later value.
  Map,
};

/// The shape of one JSON value. Shapes are built once, as function-local
/// statics, and point at each other.
struct Shape {
  ShapeKind kind = ShapeKind::Scalar;
  /// For a record: its member names and their shapes (at most 64).
  std::vector<std::pair<std::string_view, const Shape *>> members;
  /// For a list or a map: the shape of the elements or values.
  const Shape *element = nullptr;

  static Shape scalar() { return Shape{}; }
  static Shape record(std::initializer_list<std::pair<std::string_view, const Shape *>> members) {
    return Shape{ShapeKind::Record, members, nullptr};
  }
  static Shape list(const Shape &element) { return Shape{ShapeKind::List, {}, &element}; }
  static Shape map(const Shape &value) { return Shape{ShapeKind::Map, {}, &value}; }
};

/// The outcome of a parse.
struct Parsed {
  /// The document holding only known members; discarded on failure.
  nlohmann::json document;
  /// Empty on success, else what went wrong: the JSON library's message,
  /// or "duplicate member `name`".
  std::string error;

  [[nodiscard]] bool ok() const { return error.empty(); }
};

/// Parses `text` (one JSON value, white space around it allowed) as `root`.
/// A value whose type differs from its shape is kept as it is, for the
/// converter to refuse.
Parsed parse(std::string_view text, const Shape &root);

/// The member `name` of `object`, or null when it is missing.
const nlohmann::json *member(const nlohmann::json &object, std::string_view name);

/// A JSON integer from 0 to `max`; none for anything else (a negative,
/// fractional or larger number, or not a number).
std::optional<std::uint64_t> unsigned_value(const nlohmann::json &value, std::uint64_t max);

/// `text` as a JSON string literal, for messages: quotes, backslashes and
/// control characters escaped, bytes that are not UTF-8 replaced by U+FFFD.
std::string quote(std::string_view text);

} // namespace orvex::rindex::json_shape
