#include "src/linter/fix/fix_post_pass.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "orvex-parser/cst/kind.hpp"
#include "orvex-parser/cst/parse_result.hpp"
#include "orvex-parser/parser/core.hpp"
#include "orvex-parser/parser/reparse.hpp"

namespace orvex::linter {

namespace {

using cst::CstElement;
using cst::CstKind;
using cst::CstNode;
using cst::TextSpan;

CstKind kind_of(CstElement element) noexcept { return cst::kind_from_raw(element.raw_kind()); }

// The slot of `element` among its parent's children.
std::uint32_t slot_of(CstElement element) {
  const CstNode parent = element.parent();
  for (std::uint32_t slot = 0; slot < parent.child_count(); ++slot) {
    if (parent.child(slot) == element) {
      return slot;
    }
  }
  return parent.child_count();
}

// An edit as offsets into the old text and the extent it moves what
// follows by.
struct Edit {
  std::uint32_t start;
  std::uint32_t end;
  std::int64_t delta;

  // Wholly before the edit, and wholly after it. An element that ends
  // where the edit starts is before it; one that starts where an insertion
  // goes is neither, since the inserted text may take it as an operand
  // (`-` put before `x` makes `-x`); an empty element at an edge is
  // neither.
  [[nodiscard]] bool before(TextSpan span) const noexcept {
    return span.end <= start && span.start != start;
  }
  [[nodiscard]] bool after(TextSpan span) const noexcept {
    return span.start >= end && span.end != end && (start != end || span.start != start);
  }
  [[nodiscard]] bool moved(TextSpan old_span, TextSpan new_span) const noexcept {
    return std::int64_t{new_span.start} == std::int64_t{old_span.start} + delta &&
           std::int64_t{new_span.end} == std::int64_t{old_span.end} + delta;
  }
};

// The innermost node that holds the edit strictly: one that a replacement
// spans and more, or that an insertion falls inside, not at an edge of.
// The root holds every edit.
CstNode enclosing_node(CstNode root, const Edit &edit) {
  const CstElement covering = root.covering_element({edit.start, edit.end});
  CstNode node = covering.is_node() ? covering.as_node() : covering.parent();
  for (; node && node.parent(); node = node.parent()) {
    const TextSpan span = node.span();
    const bool strict = edit.start < edit.end
                            ? span.start <= edit.start && edit.end <= span.end &&
                                  (span.start != edit.start || span.end != edit.end)
                            : span.start < edit.start && edit.start < span.end;
    if (strict) {
      return node;
    }
  }
  return root;
}

bool same_element(CstElement old_element, CstElement new_element, TextSpan new_span) {
  return new_element && new_element.raw_kind() == old_element.raw_kind() &&
         new_element.span() == new_span;
}

// The new node's children stand as the old node's did around the edit:
// those before it in the same slots, those after it in the last slots
// (moved by the edit), each of the same kind and extent. The children
// between, which the edit touches, are returned as slots of the new node.
struct Middle {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

std::optional<Middle> children_around(CstNode old_node, CstNode new_node, const Edit &edit) {
  const std::uint32_t old_count = old_node.child_count();
  const std::uint32_t new_count = new_node.child_count();
  std::uint32_t before = 0;
  while (before < old_count && edit.before(old_node.child(before).span())) {
    ++before;
  }
  std::uint32_t after = 0;
  while (after < old_count - before &&
         edit.after(old_node.child(old_count - 1 - after).span())) {
    ++after;
  }
  if (before + after > new_count) {
    return std::nullopt;
  }
  for (std::uint32_t slot = 0; slot < before; ++slot) {
    const CstElement old_child = old_node.child(slot);
    if (!same_element(old_child, new_node.child(slot), old_child.span())) {
      return std::nullopt;
    }
  }
  for (std::uint32_t back = 0; back < after; ++back) {
    const CstElement old_child = old_node.child(old_count - 1 - back);
    const CstElement new_child = new_node.child(new_count - 1 - back);
    if (!new_child || new_child.raw_kind() != old_child.raw_kind() ||
        !edit.moved(old_child.span(), new_child.span())) {
      return std::nullopt;
    }
  }
  return Middle{before, new_count - after};
}

// True when the edit touches a token of `node` itself (its keyword or
// operator, not a token of a child node): then the node may become one of
// another kind (`while (TRUE)` rewritten as `repeat`).
bool edits_own_token(CstNode node, const Edit &edit) {
  for (const CstElement child : node.children()) {
    const TextSpan span = child.span();
    if (child.is_token() && !cst::is_trivia(cst::kind_from_raw(child.raw_kind())) &&
        span.start < edit.end && edit.start < span.end) {
      return true;
    }
  }
  return false;
}

// The node of the new tree where `old_node`, which holds the edit, stood:
// reached by the same slots from the root, every node on the way of the
// same kind, holding the edit with its extent moved by the edit's length
// and its other children where they were. None when the new text does not
// stand so.
CstNode counterpart(CstNode new_root, CstNode old_node, const Edit &edit) {
  std::vector<CstElement> path;
  for (CstElement at = old_node; at.parent(); at = at.parent()) {
    path.push_back(at);
  }
  std::ranges::reverse(path);
  CstNode old_at = old_node.tree()->root();
  CstNode new_at = new_root;
  for (const CstElement step : path) {
    const std::uint32_t slot = slot_of(step);
    if (new_at.child_count() != old_at.child_count()) {
      return {};
    }
    for (std::uint32_t other = 0; other < old_at.child_count(); ++other) {
      const CstElement old_child = old_at.child(other);
      const CstElement new_child = new_at.child(other);
      if (other != slot && (new_child.raw_kind() != old_child.raw_kind() ||
                            (other < slot ? new_child.span() != old_child.span()
                                          : !edit.moved(old_child.span(), new_child.span())))) {
        return {};
      }
    }
    const CstElement next = new_at.child(slot);
    const bool may_change_kind = step == CstElement(old_node) && edits_own_token(old_node, edit);
    if (!next.is_node() || (!may_change_kind && next.raw_kind() != step.raw_kind()) ||
        next.span().start != step.span().start ||
        std::int64_t{next.span().end} != std::int64_t{step.span().end} + edit.delta) {
      return {};
    }
    old_at = step.as_node();
    new_at = next.as_node();
  }
  return new_at;
}

// The code of a subtree, as the sequence of its nodes' kinds and its code
// tokens' kinds and texts: blanks, comments and roxygen text left out.
struct CodeItem {
  cst::RawKind kind;
  std::string_view text;
  friend bool operator==(const CodeItem &, const CodeItem &) = default;
};

bool is_roxygen(CstElement element) noexcept {
  return element.raw_kind() >= cst::to_raw(CstKind::ROXYGEN_MARKER);
}

std::vector<CodeItem> code_of(CstElement top) {
  std::vector<CodeItem> items;
  if (top.is_token()) {
    if (!cst::is_trivia(kind_of(top)) && !is_roxygen(top)) {
      items.push_back({top.raw_kind(), top.text()});
    }
    return items;
  }
  const auto walk = top.as_node().preorder();
  for (auto it = walk.begin(); it != walk.end(); ++it) {
    const cst::WalkEvent event = *it;
    if (event.kind == cst::WalkEvent::Kind::Leave) {
      continue;
    }
    if (is_roxygen(event.element)) {
      if (event.kind == cst::WalkEvent::Kind::Enter) {
        it.skip_subtree();
      }
      continue;
    }
    if (event.kind == cst::WalkEvent::Kind::Token) {
      if (!cst::is_trivia(kind_of(event.element))) {
        items.push_back({event.element.raw_kind(), event.element.text()});
      }
      continue;
    }
    items.push_back({event.element.raw_kind(), {}});
  }
  return items;
}

// The texts of the comments and roxygen blocks below `top` that overlap
// [start, end), sorted.
std::vector<std::string_view> comments_within(CstElement top, std::uint64_t start,
                                              std::uint64_t end) {
  std::vector<std::string_view> texts;
  const auto overlaps = [start, end](CstElement element) {
    return element.span().start < end && start < element.span().end;
  };
  if (top.is_token()) {
    if (kind_of(top) == CstKind::COMMENT && overlaps(top)) {
      texts.push_back(top.text());
    }
    return texts;
  }
  const auto walk = top.as_node().preorder();
  for (auto it = walk.begin(); it != walk.end(); ++it) {
    const cst::WalkEvent event = *it;
    if (event.kind == cst::WalkEvent::Kind::Enter &&
        kind_of(event.element) == CstKind::ROXYGEN_BLOCK) {
      if (overlaps(event.element)) {
        texts.push_back(event.element.text());
      }
      it.skip_subtree();
    } else if (event.kind == cst::WalkEvent::Kind::Token &&
               kind_of(event.element) == CstKind::COMMENT && overlaps(event.element)) {
      texts.push_back(event.element.text());
    }
  }
  std::ranges::sort(texts);
  return texts;
}

std::size_t argument_count(CstNode list) {
  return static_cast<std::size_t>(std::ranges::count_if(
      list.children(), [](CstElement child) { return kind_of(child) == CstKind::ARG; }));
}

// The node of the old tree that holds an edit and its place in the new
// tree, both holding the new text.
struct Placement {
  CstNode old_holder;
  CstNode new_holder;
};

// `old_holder` holds the edit and stands in the new tree where it stood,
// with its kind (or another, where the edit rewrites its own keyword or
// operator) and its other children around the edit.
std::optional<Placement> hold(CstNode new_root, CstNode old_holder, const Edit &edit,
                              std::optional<Middle> *middle = nullptr) {
  const CstNode new_holder = counterpart(new_root, old_holder, edit);
  if (!new_holder ||
      (new_holder.raw_kind() != old_holder.raw_kind() && !edits_own_token(old_holder, edit))) {
    return std::nullopt;
  }
  const std::optional<Middle> around = children_around(old_holder, new_holder, edit);
  if (!around) {
    return std::nullopt;
  }
  if (middle != nullptr) {
    *middle = around;
  }
  return Placement{old_holder, new_holder};
}

// Where the new text stands, when it stands where the replaced text stood:
// - an insertion, inside a node that holds the point or ends there (a new
//   argument goes at the end of the argument list), the innermost that
//   keeps its place;
// - a replacement of one whole element, as one element of the new text's
//   extent in its place: of the element the rule names, or of one around
//   it of the same extent (an argument rather than its value; an argument
//   list only as a list of as many arguments);
// - an edit inside one token, as one token of its kind;
// - any other edit, inside the node that holds it.
std::optional<Placement> place(CstNode root, CstNode new_root, CstNode enclosing,
                               const Edit &edit, std::uint32_t new_end) {
  if (edit.start == edit.end) {
    // The nodes around the byte before the point, from the innermost.
    const CstElement left = edit.start > 0 ? root.covering_element({edit.start - 1, edit.start})
                                           : CstElement(enclosing);
    for (CstNode node = left.is_node() ? left.as_node() : left.parent(); node;
         node = node.parent()) {
      const TextSpan span = node.span();
      if (span.start < edit.start && edit.start <= span.end) {
        if (std::optional<Placement> placement = hold(new_root, node, edit)) {
          return placement;
        }
      }
      if (node == enclosing) {
        break;
      }
    }
    return std::nullopt;
  }
  const CstElement covering = root.covering_element({edit.start, edit.end});
  const TextSpan covered = covering.span();
  const bool replaces_element = covered == TextSpan{edit.start, edit.end};
  if (replaces_element && new_end > edit.start) {
    for (CstElement element = covering; element.parent() && element.span() == covered;
         element = element.parent()) {
      std::optional<Middle> middle;
      std::optional<Placement> placement = hold(new_root, element.parent(), edit, &middle);
      if (!placement || middle->last != middle->first + 1) {
        continue;
      }
      const CstElement placed = placement->new_holder.child(middle->first);
      if (placed.span() == TextSpan{edit.start, new_end} &&
          (kind_of(element) != CstKind::ARG_LIST ||
           (kind_of(placed) == CstKind::ARG_LIST &&
            argument_count(element.as_node()) == argument_count(placed.as_node())))) {
        return placement;
      }
    }
    return std::nullopt;
  }
  std::optional<Middle> middle;
  std::optional<Placement> placement = hold(new_root, enclosing, edit, &middle);
  if (placement && covering.is_token() && !replaces_element) {
    const CstElement placed = placement->new_holder.child(middle->first);
    if (middle->last != middle->first + 1 || !placed || placed.raw_kind() != covering.raw_kind() ||
        placed.span() !=
            TextSpan{covered.start, static_cast<std::uint32_t>(covered.end + edit.delta)}) {
      return std::nullopt;
    }
  }
  return placement;
}

cst::ParseResult parse_with_edit(CstNode root, const FixEdit &edit) {
  const parser::core::ParseOptions options;
  const parser::reparse::TextChange change{edit.start, edit.end, std::string(edit.content)};
  // The errors of the old text are left out: the new text's errors are
  // then exactly those the edit brings, and the old text of a file whose
  // fixes are judged parses without one.
  if (std::optional<cst::ParseResult> reparsed =
          parser::reparse::reparse_change(root, root.text(), {}, change, options)) {
    return *std::move(reparsed);
  }
  return parser::core::parse(parser::reparse::apply_change(change, root.text()), options);
}

} // namespace

bool edit_keeps_comments_and_grouping(CstNode root, const FixEdit &fix_edit) {
  const std::string_view text = root.text();
  if (fix_edit.start > fix_edit.end || fix_edit.end > text.size() ||
      !parser::core::fits_in_tree(text.size() + fix_edit.content.size())) {
    return true;
  }
  const cst::ParseResult parsed = parse_with_edit(root, fix_edit);
  if (!parsed.errors.empty()) {
    return false;
  }
  const CstNode new_root = parsed.root();
  const Edit edit{static_cast<std::uint32_t>(fix_edit.start),
                  static_cast<std::uint32_t>(fix_edit.end),
                  static_cast<std::int64_t>(fix_edit.content.size()) -
                      static_cast<std::int64_t>(fix_edit.end - fix_edit.start)};
  const std::uint32_t new_end = static_cast<std::uint32_t>(fix_edit.start + fix_edit.content.size());

  // An edit of blanks, comments and roxygen text alone keeps the code node
  // for node.
  const CstNode enclosing = enclosing_node(root, edit);
  const CstNode new_enclosing = counterpart(new_root, enclosing, edit);
  if (new_enclosing && new_enclosing.raw_kind() == enclosing.raw_kind() &&
      code_of(enclosing) == code_of(new_enclosing)) {
    return true;
  }

  const std::optional<Placement> placement = place(root, new_root, enclosing, edit, new_end);
  if (!placement) {
    return false;
  }
  // An insertion replaces nothing and so drops no comment.
  if (edit.start == edit.end) {
    return true;
  }
  const std::vector<std::string_view> dropped =
      comments_within(placement->old_holder, edit.start, edit.end);
  if (dropped.empty()) {
    return true;
  }
  const std::vector<std::string_view> kept =
      comments_within(placement->new_holder, edit.start, new_end);
  return std::ranges::includes(kept, dropped);
}

void withhold_fixes_that_lose_comments_or_regroup(CstNode root, Diagnostics &findings) {
  if (!root) {
    return;
  }
  for (LintDiagnostic &finding : findings) {
    if (finding.fix &&
        !edit_keeps_comments_and_grouping(root, {finding.fix->start, finding.fix->end,
                                                 finding.fix->content})) {
      finding.fix.reset();
    }
  }
}

} // namespace orvex::linter
