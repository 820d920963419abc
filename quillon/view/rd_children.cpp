/*
 * Steps through a list of sibling Rd nodes or an array of R objects, one item per call. The
 * factory functions build a cursor at position 0, and rd_children_next reads and advances that
 * cursor in place, so each call continues where the last one stopped. For nodes, system_macro_at
 * is asked first, and its answer decides how many siblings the item uses up.
 */
#include "quillon/view/rd_children.hpp"

#include <fmt/format.h>

#include "quillon/view/system_macro.hpp"

namespace orvex::quillon {

std::string to_debug_string(const RdAstPath &path) {
  std::string out = "RdAstPath { segments: [";
  for (std::size_t i = 0; i < path.segments.size(); ++i) {
    const RdAstSegment &segment = path.segments[i];
    if (i > 0) {
      out += ", ";
    }
    switch (segment.kind) {
    case RdAstSegment::Kind::TopLevel:
      out += fmt::format("TopLevel({})", segment.index);
      break;
    case RdAstSegment::Kind::Child:
      out += fmt::format("Child({})", segment.index);
      break;
    case RdAstSegment::Kind::Option:
      out += "Option";
      break;
    }
  }
  return out + "] }";
}

RdAstPath rd_child_path(const RdAstPath &parent, std::size_t index) {
  RdAstPath path = parent;
  path.segments.push_back(RdAstSegment::child(index));
  return path;
}

const RdMacroSource *RdChildItem::macro_source() const {
  return std::visit(
      [](const auto &item) -> const RdMacroSource * {
        // Selected at compile time by the presence of a `source` member, so a new item type that
        // has one is covered without a change here. The pointer refers into this item and is valid
        // only as long as it.
        if constexpr (requires { item.source; }) {
          return &item.source;
        } else {
          return nullptr;
        }
      },
      variant);
}

RdAstPath RdNodeCursor::path_at(std::size_t at) const {
  if (extends_parent) {
    return rd_child_path(parent.value_or(RdAstPath{}), at + base);
  }
  return RdAstPath{{RdAstSegment::top_level(at + base)}};
}

RdChildren RdChildren::top_level(const RdDocument &document) {
  return RdChildren{RdNodeCursor{document.nodes, std::nullopt, 0, 0, false}};
}

RdChildren RdChildren::children_of(RdAstPath path, const RdNode &node) {
  const RdNodes *children = node.children();
  // A leaf gives an empty span, so the first rd_children_next returns none.
  return RdChildren{RdNodeCursor{children != nullptr ? std::span<const RdNode>(*children)
                                                     : std::span<const RdNode>(),
                                 std::move(path), 0, 0, true}};
}

RdChildren RdChildren::children_of(const RdIItem &item) {
  return RdChildren{RdNodeCursor{item.children, item.source.path, 0, 0, true}};
}

RdChildren RdChildren::raw(RawObjects objects) { return RdChildren{RdRawCursor{objects, 0}}; }

std::optional<RdChildItem> rd_children_next(RdChildren &cursor) {
  if (auto *raw = std::get_if<RdRawCursor>(&cursor.cursor)) {
    if (raw->position >= raw->objects.size()) {
      return std::nullopt;
    }
    return RdChildItem{RdRawValueItem{raw->objects.at(raw->position++)}};
  }
  auto &nodes = std::get<RdNodeCursor>(cursor.cursor);
  const std::size_t position = nodes.position;
  if (position >= nodes.nodes.size()) {
    return std::nullopt;
  }
  if (auto macro = system_macro_at(nodes, position)) {
    // A folded macro at position 3 covers 3 and 4, so the walk resumes at 5 and the expansion is
    // not yielded again as a plain node.
    nodes.position += macro->count;
    return std::move(macro->item);
  }
  ++nodes.position;
  return RdChildItem{RdNodeItem{nodes.path_at(position), &nodes.nodes[position]}};
}

} // namespace orvex::quillon
