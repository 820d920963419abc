// Walking a help topic: the child iterator that every reader of an Rd tree
// goes through. A cursor walks a document's top level or a node's children
// and yields, for every position, either one of R's system macros read back
// from its stored form (`\doi{...}`, `\CRANpkg{...}`, `\sspace`, `\I{...}`,
// covering one or two sibling nodes) or the plain node, each with its path.
// A raw cursor walks R objects of the code-database reader the same way.
// Items borrow from the document (or the objects), which outlives them; the
// view never changes what it walks.
#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillon/rds/rd_document.hpp"

namespace orvex::rindex {
// The code-database reader's object. It sits above this layer, so it is
// named by declaration only: a raw cursor holds references to objects its
// user built.
struct RObject;
} // namespace orvex::rindex

namespace orvex::quillon {

/// One step of a node's address: an index into a document's node list
/// (`TopLevel`) or a parent's children (`Child`), or a node's option list
/// (`Option`, without index).
struct RdAstSegment {
  enum class Kind : std::uint8_t { TopLevel, Child, Option };
  Kind kind = Kind::TopLevel;
  std::size_t index = 0;

  static RdAstSegment top_level(std::size_t i) { return {Kind::TopLevel, i}; }
  static RdAstSegment child(std::size_t i) { return {Kind::Child, i}; }
  static RdAstSegment option() { return {Kind::Option, 0}; }

  friend bool operator==(const RdAstSegment &, const RdAstSegment &) = default;
};

/// The address of a node in a document, from the root down.
struct RdAstPath {
  std::vector<RdAstSegment> segments;
  friend bool operator==(const RdAstPath &, const RdAstPath &) = default;
};

/// The debug form of a path: "RdAstPath { segments: [TopLevel(0),
/// Child(2)] }"; an option segment reads "Option".
std::string to_debug_string(const RdAstPath &path);

/// A copy of `parent` with `Child(index)` appended.
RdAstPath rd_child_path(const RdAstPath &parent, std::size_t index);

/// Which sibling nodes a recognised system macro covers, and where.
struct RdMacroSource {
  /// The path of the first covered node.
  RdAstPath path;
  /// A copy of the cursor's parent path; none at a document's top level.
  std::optional<RdAstPath> parent_path;
  /// The position of the first covered node in its list, and the number of
  /// nodes covered: 2 for a marker and its expansion, 1 for a macro node.
  std::size_t first = 0;
  std::size_t count = 1;
  /// `first` plus the cursor's index base.
  std::size_t index = 0;
  /// Whether the cursor extends a parent path.
  bool extends_parent = false;
  /// Whether the macro was folded from a marker and its expansion.
  bool folded = false;

  friend bool operator==(const RdMacroSource &, const RdMacroSource &) = default;
};

/// `\doi{10.1000/x}`: the DOI, borrowed from the document.
struct RdDoiItem {
  RdMacroSource source;
  std::string_view doi;
  friend bool operator==(const RdDoiItem &, const RdDoiItem &) = default;
};
/// `\CRANpkg{pkg}`: the package name, borrowed from the document.
struct RdCranPkgItem {
  RdMacroSource source;
  std::string_view package;
  friend bool operator==(const RdCranPkgItem &, const RdCranPkgItem &) = default;
};
/// `\sspace`: a space.
struct RdSspaceItem {
  RdMacroSource source;
  friend bool operator==(const RdSspaceItem &, const RdSspaceItem &) = default;
};
/// `\I{...}`: its children, borrowed from the `\I` node.
struct RdIItem {
  RdMacroSource source;
  std::span<const RdNode> children;
  friend bool operator==(const RdIItem &a, const RdIItem &b) {
    return a.source == b.source && a.children.data() == b.children.data() &&
           a.children.size() == b.children.size();
  }
};
/// One object of a raw cursor.
struct RdRawValueItem {
  const rindex::RObject *object = nullptr;
  friend bool operator==(const RdRawValueItem &, const RdRawValueItem &) = default;
};
/// A node that is no system macro, with its path.
struct RdNodeItem {
  RdAstPath path;
  const RdNode *node = nullptr;
  friend bool operator==(const RdNodeItem &, const RdNodeItem &) = default;
};

/// What a cursor yields; the variants in the order Doi, CranPkg, Sspace, I,
/// RawValue, Node.
struct RdChildItem {
  std::variant<RdDoiItem, RdCranPkgItem, RdSspaceItem, RdIItem, RdRawValueItem, RdNodeItem> variant;

  template <typename T> [[nodiscard]] const T *as() const { return std::get_if<T>(&variant); }
  /// The covered range of a system macro item; null for the other two.
  [[nodiscard]] const RdMacroSource *macro_source() const;

  friend bool operator==(const RdChildItem &, const RdChildItem &) = default;
};

/// The objects a raw cursor walks: a contiguous array of code-database
/// objects (a `List` object's elements). Built where the object type is
/// complete; here the elements are reached through an accessor made there.
class RawObjects {
public:
  RawObjects() = default;
  template <typename Object>
  requires std::same_as<Object, rindex::RObject>
  explicit RawObjects(std::span<const Object> objects)
      : objects_(objects.data()), size_(objects.size()),
        at_([](const void *first, std::size_t i) -> const rindex::RObject * {
          return static_cast<const Object *>(first) + i;
        }) {}

  [[nodiscard]] std::size_t size() const { return size_; }
  /// The object at `i`, which must be below `size()`.
  [[nodiscard]] const rindex::RObject *at(std::size_t i) const { return at_(objects_, i); }

private:
  const void *objects_ = nullptr;
  std::size_t size_ = 0;
  const rindex::RObject *(*at_)(const void *, std::size_t) = nullptr;
};

/// A cursor over R objects: yields each as a `RawValue` item.
struct RdRawCursor {
  RawObjects objects;
  std::size_t position = 0;
};

/// A cursor over a node list.
struct RdNodeCursor {
  std::span<const RdNode> nodes;
  /// The parent's path; none for a document's top level.
  std::optional<RdAstPath> parent;
  /// Added to a position to give the index in a path.
  std::size_t base = 0;
  std::size_t position = 0;
  /// Whether paths are the parent path plus `Child(index)`; else they are
  /// `TopLevel(index)` alone.
  bool extends_parent = false;

  /// The path of the node at `position`.
  [[nodiscard]] RdAstPath path_at(std::size_t position) const;
};

/// A raw cursor or a node cursor.
struct RdChildren {
  std::variant<RdNodeCursor, RdRawCursor> cursor;

  /// A document's top level: no parent path, index base 0.
  static RdChildren top_level(const RdDocument &document);
  /// The children of the node at `path` (a `Tagged`, `Group` or `Generic`
  /// node; a leaf has none), with child paths extending `path`.
  static RdChildren children_of(RdAstPath path, const RdNode &node);
  /// The children of an `I` item, with child paths extending its path.
  static RdChildren children_of(const RdIItem &item);
  /// R objects of the code-database reader (the elements of a `List`
  /// object), as `RawValue` items.
  static RdChildren raw(RawObjects objects);
};

/// The next item of `cursor`, advancing it past the nodes the item covers;
/// none at the end. A node cursor asks `system_macro_at` at each position:
/// a recognised macro is yielded as its item and skips the nodes it covers,
/// any other node is yielded as a `Node` item.
std::optional<RdChildItem> rd_children_next(RdChildren &cursor);

} // namespace orvex::quillon
