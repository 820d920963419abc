// Turning the decoded R object of one help topic into its Rd document tree.
// The help database stores a topic as the list R's Rd parser produced:
// every element carries an "Rd_tag" attribute ("TEXT", "RCODE", "\\name",
// ...), some an "Rd_option", a "srcref", a "macro". The conversion is a
// pure function of the value. It fails only on a string that does not
// convert to UTF-8, and then names where: "invalid Utf8 string encoding at
// top-level[2] / @option / character[1] (\\item, @Rd_option)".
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "marlet/rvalue.hpp"
#include "quillon/rds/rd_document.hpp"

namespace orvex::quillon {

/// One step of the way from the stored list down to a value.
struct RdsPathSegment {
  enum class Kind : std::uint8_t { TopLevel, Child, Option, Attr, AttrValue, ListItem, StringItem };
  Kind kind = Kind::TopLevel;
  /// The element position of `TopLevel`, `Child`, `ListItem` and
  /// `StringItem`, from 0.
  std::size_t index = 0;
  /// The attribute name of `Attr`.
  std::string name;

  static RdsPathSegment top_level(std::size_t i) { return {Kind::TopLevel, i, {}}; }
  static RdsPathSegment child(std::size_t i) { return {Kind::Child, i, {}}; }
  static RdsPathSegment option() { return {Kind::Option, 0, {}}; }
  static RdsPathSegment attr(std::string attribute) {
    return {Kind::Attr, 0, std::move(attribute)};
  }
  static RdsPathSegment attr_value() { return {Kind::AttrValue, 0, {}}; }
  static RdsPathSegment list_item(std::size_t i) { return {Kind::ListItem, i, {}}; }
  static RdsPathSegment string_item(std::size_t i) { return {Kind::StringItem, i, {}}; }

  friend bool operator==(const RdsPathSegment &, const RdsPathSegment &) = default;
};

/// Where a conversion failed: the segments from the root down, the raw
/// "Rd_tag" text of the node being converted, and the attribute whose value
/// was being read ("Rd_tag" while reading a tag, the attribute's own name
/// inside an attribute value, "Rd_option" inside an option).
struct RdsPath {
  std::vector<RdsPathSegment> segments;
  std::optional<std::string> tag;
  std::optional<std::string> attribute;

  /// "document root" without segments; else the segments joined by " / "
  /// ("top-level[3]", "child[0]", "@option", "@attr(name)", "value",
  /// "list[1]", "character[1]"), then " (\\item, @Rd_option)" when a tag or
  /// an attribute is known.
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const RdsPath &, const RdsPath &) = default;
};

/// The root is not a list.
struct RootNotList {
  RdsPath path;
  friend bool operator==(const RootNotList &, const RootNotList &) = default;
};
/// A string whose bytes do not convert to UTF-8 under its encoding.
struct InvalidStringEncoding {
  RdsPath path;
  marlet::CharEncoding encoding = marlet::CharEncoding::Native;
  friend bool operator==(const InvalidStringEncoding &, const InvalidStringEncoding &) = default;
};
/// A value without a generic form. Every decoded value has one, so the
/// conversion never produces it; it stays for readers of other values.
struct UnsupportedValue {
  RdsPath path;
  friend bool operator==(const UnsupportedValue &, const UnsupportedValue &) = default;
};

/// A failed conversion: `RootNotList`, `InvalidStringEncoding` or
/// `UnsupportedValue`.
struct StructuredError {
  std::variant<RootNotList, InvalidStringEncoding, UnsupportedValue> detail;

  template <typename T> [[nodiscard]] const T *as() const { return std::get_if<T>(&detail); }
  [[nodiscard]] const RdsPath &path() const;
  /// "root Rd object must be a list at document root", "invalid Latin1
  /// string encoding at top-level[0] (TEXT)", "unsupported R value at ...".
  [[nodiscard]] std::string message() const;

  friend bool operator==(const StructuredError &, const StructuredError &) = default;
};

/// The document of a help topic's decoded value: one node per element of
/// the root list (an empty list gives an empty document). Fails with
/// `RootNotList` when the root is not a list, and with
/// `InvalidStringEncoding` at the first string that does not convert; no
/// partial document is returned. Recursion follows the value's nesting,
/// which the decoder bounds at 5000 levels; a level costs a few hundred
/// bytes of stack at most.
std::expected<RdDocument, StructuredError> rd_document_from_rds(const marlet::RValue &root);

} // namespace orvex::quillon
