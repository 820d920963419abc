// The Rd document tree of one help topic: what R's Rd parser produced, as
// the help database stores it, in a form readers can walk. Text, R code,
// verbatim text and comments are leaves; a list with a known or unknown Rd
// tag is a `Tagged` node, an untagged list a `Group`; everything the model
// does not name (unexpected attributes, odd payloads) is kept whole in a
// `Generic` node, so no reader loses part of a topic.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "marlet/rvalue.hpp"

namespace orvex::quillon {

/// The known tags, numbered in the order of `rd_tags.def`.
enum class RdTagKind : std::uint8_t {
#define RD_TAG(name, text) name,
#include "quillon/rds/rd_tags.def"
  /// Any other text, the empty text included.
  Unlisted,
};

/// The tag of a `Tagged` node: a known tag, or `Unlisted` with its text.
class RdTag {
public:
  /// The known tag whose text equals `text` byte for byte, else `Unlisted`
  /// holding a copy of it: "\\name" is `Name`, "\\NAME" is unlisted.
  static RdTag parse(std::string_view text);
  static RdTag known(RdTagKind kind) { return RdTag(kind, {}); }

  [[nodiscard]] RdTagKind kind() const { return kind_; }
  [[nodiscard]] bool is(RdTagKind kind) const { return kind_ == kind; }
  /// The table text of a known tag, the stored text of an unlisted one.
  [[nodiscard]] std::string_view name() const;

  /// Known tags compare by number, unlisted ones by text.
  friend bool operator==(const RdTag &, const RdTag &) = default;

private:
  RdTag(RdTagKind kind, std::string unlisted) : kind_(kind), unlisted_(std::move(unlisted)) {}

  RdTagKind kind_ = RdTagKind::Unlisted;
  std::string unlisted_;
};

/// The text of `tag`: `tag.name()`.
std::string_view rd_tag_name(const RdTag &tag);

struct RdValue;
struct RdValueAttribute;

/// How a double element of a generic value reads.
struct RdReal {
  enum class Kind : std::uint8_t { Na, Finite, NaN, PositiveInfinity, NegativeInfinity };
  Kind kind = Kind::Na;
  /// The number of a `Finite` element; 0 for the others.
  double value = 0;

  static RdReal na() { return {Kind::Na, 0}; }
  static RdReal finite(double number) { return {Kind::Finite, number}; }
  /// Classifies a present element: NaN, an infinity, or finite.
  static RdReal classify(double number);

  /// Same kind, and for finite elements the same number (0 equals -0).
  friend bool operator==(const RdReal &a, const RdReal &b) {
    return a.kind == b.kind && (a.kind != Kind::Finite || a.value == b.value);
  }
};

/// The payload kinds of a generic value, in the order of `RdValueData`.
struct RdNull {
  friend bool operator==(RdNull, RdNull) = default;
};
struct RdIntegers {
  std::vector<std::optional<std::int32_t>> values; // absent is NA
  friend bool operator==(const RdIntegers &, const RdIntegers &) = default;
};
struct RdLogicals {
  std::vector<std::uint8_t> values; // as decoded: 0 false, 1 true, 2 NA
  friend bool operator==(const RdLogicals &, const RdLogicals &) = default;
};
struct RdReals {
  std::vector<RdReal> values;
  friend bool operator==(const RdReals &, const RdReals &) = default;
};
struct RdCharacters {
  std::vector<std::optional<std::string>> values; // UTF-8; absent is NA
  friend bool operator==(const RdCharacters &, const RdCharacters &) = default;
};
struct RdList {
  std::vector<RdValue> values;
  friend bool operator==(const RdList &, const RdList &) = default;
};
struct RdSymbol {
  std::string name; // the symbol's name bytes, unchanged
  friend bool operator==(const RdSymbol &, const RdSymbol &) = default;
};
struct RdPersist {
  std::vector<std::optional<std::string>> values; // UTF-8; absent is NA
  friend bool operator==(const RdPersist &, const RdPersist &) = default;
};
struct RdEnv {
  marlet::EnvRef env = marlet::EnvRef::Other;
  friend bool operator==(const RdEnv &, const RdEnv &) = default;
};

/// The payload of a generic value: Null, Integer, Logical, Real, Character,
/// List, Symbol, Persist, Env.
using RdValueData = std::variant<RdNull, RdIntegers, RdLogicals, RdReals, RdCharacters, RdList,
                                 RdSymbol, RdPersist, RdEnv>;

/// An R object kept whole in a `Generic` node: its attributes in source
/// order and its payload, with every string converted to UTF-8.
struct RdValue {
  std::vector<RdValueAttribute> attributes;
  RdValueData data;

  template <typename T> [[nodiscard]] const T *as() const { return std::get_if<T>(&data); }
  friend bool operator==(const RdValue &, const RdValue &) = default;
};

struct RdValueAttribute {
  std::string name;
  RdValue value;
  friend bool operator==(const RdValueAttribute &, const RdValueAttribute &) = default;
};

struct RdNode;
/// A list of nodes: a document's top level, a node's children or option.
using RdNodes = std::vector<RdNode>;

/// The leaves, each one text: an element tagged "TEXT", "RCODE", "VERB" or
/// "COMMENT".
struct RdText {
  std::string text;
  friend bool operator==(const RdText &, const RdText &) = default;
};
struct RdRCode {
  std::string text;
  friend bool operator==(const RdRCode &, const RdRCode &) = default;
};
struct RdVerb {
  std::string text;
  friend bool operator==(const RdVerb &, const RdVerb &) = default;
};
struct RdComment {
  std::string text;
  friend bool operator==(const RdComment &, const RdComment &) = default;
};

/// A list with a tag other than the four leaf tags and only expected
/// attributes: `\code{...}`, `\item{...}{...}`, a brace group ("LIST").
struct RdTagged {
  RdNodes children;
  /// The bracketed option (`\item[opt]`, `\Sexpr[results=rd]`), or none.
  std::optional<RdNodes> option;
  RdTag tag;
  friend bool operator==(const RdTagged &, const RdTagged &) = default;
};

/// An untagged list with only expected attributes and no option.
struct RdGroup {
  RdNodes children;
  friend bool operator==(const RdGroup &, const RdGroup &) = default;
};

/// Everything else, kept whole: the children made from its strings or list
/// elements, the attributes other than its accepted tag and its options,
/// its raw tag text, its option, and the converted payload when that was
/// neither strings nor a list.
struct RdGeneric {
  RdNodes children;
  std::vector<RdValueAttribute> attributes;
  std::optional<std::string> tag;
  std::optional<RdNodes> option;
  std::optional<RdValueData> value;
  friend bool operator==(const RdGeneric &, const RdGeneric &) = default;
};

/// One node of an Rd tree; the variants in the order Text, RCode, Verb,
/// Comment, Tagged, Group, Generic. Equality is structural, subtree for
/// subtree.
struct RdNode {
  using Variant = std::variant<RdText, RdRCode, RdVerb, RdComment, RdTagged, RdGroup, RdGeneric>;
  Variant variant;

  template <typename T> [[nodiscard]] const T *as() const { return std::get_if<T>(&variant); }
  template <typename T> [[nodiscard]] bool is() const { return std::holds_alternative<T>(variant); }
  /// The text of a leaf, or null for the others.
  [[nodiscard]] const std::string *leaf_text() const;
  /// The children of a `Tagged`, `Group` or `Generic` node, or null for a
  /// leaf.
  [[nodiscard]] const RdNodes *children() const;

  friend bool operator==(const RdNode &, const RdNode &) = default;
};

/// The tree of one help topic: one node per element of the stored list.
struct RdDocument {
  RdNodes nodes;
  friend bool operator==(const RdDocument &, const RdDocument &) = default;
};

} // namespace orvex::quillon
