// The item helpers of the help harvest and the R text of doubles and
// character values.
#include "src/rindex/rd_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <vector>

#include "orvex-base/error.hpp"
#include "src/rindex/rds.hpp"

namespace orvex::rindex {

namespace {

using quillon::RdChildItem;
using quillon::RdChildren;
using quillon::RdNode;
using quillon::RdNodeItem;

/// Whether the search for a generic node goes below `item`: tagged nodes,
/// groups and `\I`.
bool searched_through(const RdChildItem &item) {
  if (item.as<quillon::RdIItem>() != nullptr) {
    return true;
  }
  // A generic node fails this test too, so `first_generic_path` has to try `generic_path` on an
  // item before asking here. Raw objects also fail it, although `item_children` would open a raw
  // list.
  const auto *node = item.as<RdNodeItem>();
  return node != nullptr &&
         (node->node->is<quillon::RdTagged>() || node->node->is<quillon::RdGroup>());
}

/// The path of `item` when it is a generic node.
const quillon::RdAstPath *generic_path(const RdChildItem &item) {
  const auto *node = item.as<RdNodeItem>();
  return node != nullptr && node->node->is<quillon::RdGeneric>() ? &node->path : nullptr;
}

} // namespace

bool append_item_text(const RdChildItem &item, std::string &out) {
  if (const auto *node = item.as<RdNodeItem>()) {
    if (const std::string *text = node->node->leaf_text()) {
      out += *text;
      return true;
    }
    // A node without leaf text may still have children; false sends the caller to `item_children`
    // for them.
    return false;
  }
  if (const auto *doi = item.as<quillon::RdDoiItem>()) {
    out += doi->doi;
    return true;
  }
  if (const auto *package = item.as<quillon::RdCranPkgItem>()) {
    out += package->package;
    return true;
  }
  if (item.as<quillon::RdSspaceItem>() != nullptr) {
    out += ' ';
    return true;
  }
  if (const auto *raw = item.as<quillon::RdRawValueItem>()) {
    const RStrings *strings = raw->object->strings();
    if (raw->object->kind() != RObjectKind::Str || strings == nullptr) {
      return false;
    }
    for (const std::optional<std::string> &element : *strings) {
      // NA elements leave no trace: "a", NA, "b" appends "ab".
      if (element) {
        out += *element;
      }
    }
    return true;
  }
  return false;
}

bool is_rd_comment(const RdChildItem &item) {
  if (const auto *node = item.as<RdNodeItem>()) {
    return node->node->is<quillon::RdComment>();
  }
  // An item without a tag compares unequal to "COMMENT", so the empty optional needs no test of
  // its own.
  return item.as<quillon::RdRawValueItem>() != nullptr && item_rd_tag(item) == "COMMENT";
}

std::optional<std::string_view> item_rd_tag(const RdChildItem &item) {
  if (const auto *node = item.as<RdNodeItem>()) {
    if (const auto *tagged = node->node->as<quillon::RdTagged>()) {
      return quillon::rd_tag_name(tagged->tag);
    }
    if (const auto *generic = node->node->as<quillon::RdGeneric>()) {
      if (generic->tag) {
        return std::string_view(*generic->tag);
      }
    }
    return std::nullopt;
  }
  if (const auto *raw = item.as<quillon::RdRawValueItem>()) {
    for (const RAttribute &attribute : raw->object->attributes()) {
      if (attribute.name.view() != "Rd_tag") {
        continue;
      }
      const RStrings *strings = attribute.value.strings();
      // The order of the tests matters: `front()` may be called only once the vector is known to
      // be non-empty, and its result is itself an optional that is empty for NA.
      if (attribute.value.kind() == RObjectKind::Str && strings != nullptr && !strings->empty() &&
          strings->front()) {
        return std::string_view(*strings->front());
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<RdChildren> item_children(const RdChildItem &item) {
  if (const auto *raw = item.as<quillon::RdRawValueItem>()) {
    const RObjects *elements = raw->object->elements();
    if (raw->object->kind() != RObjectKind::List || elements == nullptr) {
      return std::nullopt;
    }
    // The cursor spans the list's own elements without copying them, so the raw object must stay
    // alive and unchanged while the cursor is in use.
    return RdChildren::raw(quillon::RawObjects(std::span<const RObject>(*elements)));
  }
  if (const auto *node = item.as<RdNodeItem>()) {
    if (const auto *tagged = node->node->as<quillon::RdTagged>()) {
      // With base 0 and extended paths, the third child gets this node's path plus `Child(2)`.
      return node_cursor(node->path, tagged->children, 0, true);
    }
    if (const auto *group = node->node->as<quillon::RdGroup>()) {
      return node_cursor(node->path, group->children, 0, true);
    }
    return std::nullopt;
  }
  if (const auto *macro = item.as<quillon::RdIItem>()) {
    // The path of the `\I` node itself: the first (and only) node the macro
    // covers.
    const quillon::RdMacroSource &source = macro->source;
    // An `\I` item carries no path of its own, so it is rebuilt from where the macro stood. Index
    // 4 gives `TopLevel(4)` at the top level, else child 4 of the parent path, an absent one
    // counting as empty.
    quillon::RdAstPath parent =
        source.extends_parent
            ? quillon::rd_child_path(source.parent_path.value_or(quillon::RdAstPath{}),
                                     source.index)
            : quillon::RdAstPath{{quillon::RdAstSegment::top_level(source.index)}};
    return node_cursor(std::move(parent), macro->children, 0, true);
  }
  return std::nullopt;
}

RdChildren node_cursor(quillon::RdAstPath parent, std::span<const RdNode> nodes, std::size_t base,
                       bool extend_path) {
  // `base` shifts only the numbering in the paths; the 0 after it is the position in `nodes`. With
  // base 3 the first node is still `nodes[0]`, but its path ends in 3.
  return RdChildren{quillon::RdNodeCursor{nodes, std::move(parent), base, 0, extend_path}};
}

std::optional<quillon::RdAstPath> first_generic_path(const RdChildItem &item) {
  if (const quillon::RdAstPath *path = generic_path(item)) {
    return *path;
  }
  if (!searched_through(item)) {
    return std::nullopt;
  }
  // One cursor for each open level, the deepest last. Each cursor keeps its position, so popping a
  // finished level resumes its parent at the next sibling, which gives document order.
  std::vector<RdChildren> stack;
  if (auto children = item_children(item)) {
    stack.push_back(std::move(*children));
  }
  while (!stack.empty()) {
    std::optional<RdChildItem> next = quillon::rd_children_next(stack.back());
    if (!next) {
      stack.pop_back();
      continue;
    }
    if (const quillon::RdAstPath *path = generic_path(*next)) {
      // The path is copied out, since `path` points into `next`, which ends with this pass of the
      // loop.
      return *path;
    }
    if (searched_through(*next)) {
      if (auto children = item_children(*next)) {
        stack.push_back(std::move(*children));
      }
    }
  }
  return std::nullopt;
}

void deparse_double(std::string &out, double value) {
  // NaN and the infinities must go first: `trunc` leaves an infinity equal to itself, and NaN
  // would reach `to_chars`, whose spelling is not R's.
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "Inf" : "-Inf";
    return;
  }
  // Below 10^15 every whole double fits `std::int64_t` exactly; without the bound, the cast of a
  // value such as 1e300 would be undefined. 1e15 itself takes the path below.
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    out += std::to_string(static_cast<std::int64_t>(value));
    return;
  }
  // The fixed form of the largest finite double has 309 digits; a small
  // one has up to 1074 digits after the point.
  char buffer[1100];
  // Without a precision argument `to_chars` writes the fewest digits that read back as the same
  // value, and the fixed format rules out an exponent: 1e-7 gives "0.0000001".
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc()) {
    throw InvariantError("a double's fixed form does not fit its buffer");
  }
  // `to_chars` writes no terminating null, so the end must come from `result.ptr`.
  out.append(buffer, result.ptr);
}

void deparse_string(std::string &out, std::optional<std::string_view> text) {
  if (!text) {
    out += "NA_character_";
    return;
  }
  out += '"';
  // Working byte by byte leaves UTF-8 intact, because the bytes of a multi-byte character are all
  // 0x80 or above and match no case. Each input byte is looked at once, so added backslashes are
  // not escaped again: `a"b` becomes `"a\"b"`.
  for (const char c : *text) {
    switch (c) {
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    default:
      out += c;
    }
  }
  out += '"';
}

} // namespace orvex::rindex
