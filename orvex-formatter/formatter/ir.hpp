// The layout IR: what the formatting rules build and the printer prints.
//
// A layout is a tree of `Ir` values: texts, places where a line may or must
// break, indentation, groups that print on one line when they fit, and
// choices among candidate layouts. All nodes of one formatting run live in
// one `IrArena`: a node is a 16-byte record, the items of a concatenation or
// the candidates of a conditional group are one contiguous range of the
// arena's child array, and texts are copied once into the arena's text
// blocks. An `Ir` is a handle, the arena pointer plus a 32-bit id, so copying
// one costs nothing and a subtree can hang under any number of parents (a
// separator repeated by `join_ir`, a body offered in several candidates).
//
// Nodes are immutable once built, and a node's children are always built
// before it, so every summary the printer needs is computed once, bottom-up,
// when the node is made: the widths its measures would reach and whether a
// line ends inside it. They live in a side array beside the nodes, and the
// printer's width tests read them in constant time instead of walking
// subtrees.
//
// An arena, and every handle on it, stays on the thread that built it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-parser/cst/tree.hpp"

namespace orvex::formatter {

/// The sixteen layout variants; the numbers are the variants' tags.
enum class IrKind : std::uint8_t {
  Text = 0,      // text on the current line, never a line break
  Concat = 1,    // items printed in order
  Line = 2,      // flat: one space; break mode: a line break
  SoftLine = 3,  // flat: nothing; break mode: a line break
  HardLine = 4,  // a line break in either mode
  BlankLine = 5, // two line breaks: the line ends and one empty line follows
  Indent = 6,    // the child, its broken lines one indent width deeper
  Break = 7,     // the child in break mode
  Group = 8,     // the child flat when it fits, else in break mode
  IfBreak = 9,   // `flat` in flat mode, `broken` in break mode
  Verbatim = 10, // text as written, after the line's indentation
  RawText = 11,  // text as written, with no indentation at all
  TrailingComment = 12,
  ConditionalGroup = 13,         // first candidate whose first line fits
  ConditionalGroupAllLines = 14, // first candidate all of whose lines fit
  Empty = 15,
};

/// The flags of an `IrKind::Group`.
struct GroupFlags {
  /// Always printed in break mode; an enclosing group measured on one line
  /// that contains it does not fit.
  bool should_break = false;
  /// Only the first line has to fit: the measure succeeds at the first forced
  /// line break inside the group.
  bool first_line_only = false;
  /// With `first_line_only`: a single text at least as wide as the whole line
  /// width does not make the group break.
  bool allow_overlong = false;

  friend bool operator==(GroupFlags, GroupFlags) = default;
};

/// A node's index in its arena.
enum class IrId : std::uint32_t {};

class IrArena;
class IrList;

/// A handle on one layout node. The default value is `IrKind::Empty` and
/// belongs to no arena; every other handle points into the arena that built
/// it and is valid while that arena lives. Accessors for a payload the node
/// does not have (the text of a `Concat`) throw `InvariantError`.
class Ir {
public:
  constexpr Ir() noexcept = default;

  [[nodiscard]] IrKind kind() const noexcept;
  [[nodiscard]] IrId id() const noexcept { return id_; }
  /// None only for the default `Empty`.
  [[nodiscard]] const IrArena *arena() const noexcept { return arena_; }

  /// The text of a `Text`, `Verbatim`, `RawText` or `TrailingComment`. The
  /// view stays valid while the arena lives, also when more nodes are built.
  [[nodiscard]] std::string_view text() const;
  /// The items of a `Concat`.
  [[nodiscard]] IrList items() const;
  /// The candidates of a `ConditionalGroup` or `ConditionalGroupAllLines`.
  [[nodiscard]] IrList candidates() const;
  /// The child of an `Indent`, `Break` or `Group`.
  [[nodiscard]] Ir child() const;
  /// The two children of an `IfBreak`.
  [[nodiscard]] Ir flat() const;
  [[nodiscard]] Ir broken() const;
  [[nodiscard]] GroupFlags group_flags() const;
  /// `Verbatim` only.
  [[nodiscard]] bool multi_line() const;
  /// `TrailingComment` only: the comment is a code annotation ("# <12>").
  [[nodiscard]] bool annotation() const;

  /// True when both handles name the same node of the same arena.
  friend bool same_node(Ir a, Ir b) noexcept { return a.arena_ == b.arena_ && a.id_ == b.id_; }

private:
  friend class IrArena;
  friend class IrList;
  constexpr Ir(const IrArena *arena, IrId id) noexcept : arena_(arena), id_(id) {}

  const IrArena *arena_ = nullptr;
  IrId id_{0};
};

/// The items or candidates of a node: a range of the arena's child array.
class IrList {
public:
  class iterator {
  public:
    using value_type = Ir;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const IrList *list, std::uint32_t index) : list_(list), index_(index) {}
    Ir operator*() const { return (*list_)[index_]; }
    iterator &operator++() noexcept {
      ++index_;
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator old = *this;
      ++index_;
      return old;
    }
    friend bool operator==(iterator a, iterator b) noexcept { return a.index_ == b.index_; }

  private:
    const IrList *list_ = nullptr;
    std::uint32_t index_ = 0;
  };

  IrList() = default;
  IrList(const IrArena *arena, std::uint32_t first_slot, std::uint32_t count) noexcept
      : arena_(arena), first_slot_(first_slot), count_(count) {}

  [[nodiscard]] std::uint32_t size() const noexcept { return count_; }
  [[nodiscard]] bool empty() const noexcept { return count_ == 0; }
  /// Throws `InvariantError` when `index` is not below `size()`.
  [[nodiscard]] Ir operator[](std::uint32_t index) const;
  [[nodiscard]] iterator begin() const noexcept { return {this, 0}; }
  [[nodiscard]] iterator end() const noexcept { return {this, count_}; }
  [[nodiscard]] const IrArena *arena() const noexcept { return arena_; }
  /// Index in the arena's child array of the first element.
  [[nodiscard]] std::uint32_t first_slot() const noexcept { return first_slot_; }

private:
  const IrArena *arena_ = nullptr;
  std::uint32_t first_slot_ = 0;
  std::uint32_t count_ = 0;
};

/// One node as the arena stores it. The meaning of `a`, `b` and `c` depends
/// on the kind:
/// - texts (`Text`, `Verbatim`, `RawText`, `TrailingComment`): `a` and `b`
///   place the text (an offset and length in the arena's source, or an
///   index among the copied texts and a mark), `c` is its width in
///   characters;
/// - `Concat` and the conditional groups: `a` is the first slot in the child
///   array, `b` the number of items or candidates;
/// - every kind that holds no text: `c` indexes the arena's measures;
/// - `Indent`, `Break`, `Group`: `a` is the child's id;
/// - `IfBreak`: `a` is the flat child, `b` the broken one.
struct IrNode {
  IrKind kind;
  std::uint8_t flags;         // kGroup*, kVerbatimMultiLine, kAnnotation, kHasNewline
  std::uint8_t measure_flags; // kFits*, k*LineEnds, kDynamic
  std::uint8_t reserved;
  std::uint32_t a;
  std::uint32_t b;
  std::uint32_t c;

  static constexpr std::uint8_t kShouldBreak = 1;
  static constexpr std::uint8_t kFirstLineOnly = 2;
  static constexpr std::uint8_t kAllowOverlong = 4;
  static constexpr std::uint8_t kMultiLine = 1;  // Verbatim
  static constexpr std::uint8_t kAnnotation = 1; // TrailingComment
  static constexpr std::uint8_t kHasNewline = 8; // Verbatim, RawText: the text holds "\n"

  // How the flat one-line measure (`fits`) ends inside the node, if it does:
  // at a forced line break, or at a node that can never print flat.
  static constexpr std::uint8_t kFitsEndsAtBreak = 1;
  static constexpr std::uint8_t kFitsEndsAtFailure = 2;
  // Whether a line ends inside the node when it is printed flat or broken.
  static constexpr std::uint8_t kFlatLineEnds = 4;
  static constexpr std::uint8_t kBreakLineEnds = 8;
  // The node holds a group, a conditional group or raw text somewhere: its
  // first-line width depends on where it starts, so no summary stands in.
  static constexpr std::uint8_t kDynamic = 16;
  // The flat measure passes a line break inside a text (a string spanning
  // lines) before it ends: the node has an entry in the arena's crossings.
  static constexpr std::uint8_t kFitsCrossesLine = 32;
};
static_assert(sizeof(IrNode) == 16, "layout nodes stay four words");

/// The widths a node reaches in the printer's measures, computed when it is
/// built. Widths saturate at the largest value, which no line width passes.
struct IrMeasure {
  /// Everything flat: the width up to the first forced line break or failing
  /// node, or up to the first line break inside a text (see `IrCrossing`),
  /// or the whole width when there is none.
  std::uint64_t fits_width;
  /// Printed in flat mode: the width up to where the line ends, or the whole
  /// width when it does not end inside the node.
  std::uint64_t flat_line_width;
  /// The same in break mode.
  std::uint64_t break_line_width;
};

/// The rest of the flat measure of a node that passes a line break inside a
/// text (`IrNode::kFitsCrossesLine`). A string spanning lines is written as
/// it stands, so only the lines that the layout shares with it are measured:
/// its first line up to the first break (counted in `fits_width`), and its
/// last line, from whose width the column goes on. In
/// `f("\n  long line\n", x)` the measure is `f("` then `", x)`; the long
/// line in between has the same width in every layout and counts for none.
/// Crossings are rare, so they live in a side table of the arena.
struct IrCrossing {
  /// From the last line break inside a text to the node's end, or to where
  /// the measure ends inside it (a forced break or failing node).
  std::uint64_t tail_width;
  /// The widest line between two texts' line breaks, 0 when there is none.
  std::uint64_t inner_width;
};

/// The store of every layout node of one formatting run. Not copyable or
/// movable: handles point at it. Each constructor takes its payload; texts
/// are copied, except those inside the source named by `set_source`. Building a node whose children
/// come from another arena throws `InvariantError`.
class IrArena {
public:
  IrArena();
  IrArena(const IrArena &) = delete;
  IrArena &operator=(const IrArena &) = delete;

  /// Reserves room for about `n_nodes` nodes and `n_children` child slots.
  void reserve(std::size_t n_nodes, std::size_t n_children);
  /// Texts that lie inside `source` are kept as views of it, not copied; the
  /// caller keeps `source` alive as long as the arena. A layout of a tree
  /// names the tree's text here, since nearly every text is a token's.
  void set_source(std::string_view source) noexcept { source_ = source; }

  // The variants. `text` must not hold a line break (texts that may span
  // lines are `verbatim` or `raw_text`).
  Ir text(std::string_view text);
  /// A `Concat` of exactly these items, `Empty` ones and all; `ir::concat`
  /// is the builder that drops them.
  Ir concat_of(std::span<const Ir> items);
  Ir line() const noexcept { return {this, kLineId}; }
  Ir soft_line() const noexcept { return {this, kSoftLineId}; }
  Ir hard_line() const noexcept { return {this, kHardLineId}; }
  Ir blank_line() const noexcept { return {this, kBlankLineId}; }
  Ir empty() const noexcept { return {this, kEmptyId}; }
  Ir indent(Ir child);
  /// `IrKind::Break`: the child in break mode.
  Ir break_mode(Ir child);
  Ir group(Ir child, GroupFlags flags = {});
  Ir if_break(Ir flat, Ir broken);
  /// `multi_line` is kept as given: the rules set it on one-line comment
  /// texts to force every enclosing group to break.
  Ir verbatim(std::string_view text, bool multi_line);
  Ir raw_text(std::string_view text);
  Ir trailing_comment(std::string_view text, bool annotation);
  /// Throws `InvariantError` for an empty candidate list.
  Ir conditional_group(std::span<const Ir> candidates);
  Ir conditional_group_all_lines(std::span<const Ir> candidates);

  // Read access for the printer.
  [[nodiscard]] const IrNode &node(IrId id) const noexcept {
    return nodes_[static_cast<std::uint32_t>(id)];
  }
  [[nodiscard]] IrMeasure measure(IrId id) const noexcept {
    const IrNode &n = nodes_[static_cast<std::uint32_t>(id)];
    switch (n.kind) {
    case IrKind::Text:
      return {n.c, n.c, n.c};
    case IrKind::RawText:
    case IrKind::TrailingComment:
      return {0, 0, 0};
    case IrKind::Verbatim:
      if ((n.flags & IrNode::kHasNewline) == 0) {
        return {(n.flags & IrNode::kMultiLine) != 0 ? 0 : n.c, n.c, n.c};
      }
      return verbatim_measure(id);
    default: {
      const PackedMeasure &m = measures_[n.c];
      return {widen(m.fits), widen(m.flat_line), widen(m.break_line)};
    }
    }
  }
  /// The crossing of a node flagged `kFitsCrossesLine`; throws
  /// `InvariantError` for any other node.
  [[nodiscard]] const IrCrossing &crossing(IrId id) const;
  [[nodiscard]] std::string_view node_text(const IrNode &node) const noexcept {
    if (node.b == kCopiedText) [[unlikely]] {
      return copied_[node.a];
    }
    return {source_.data() + node.a, node.b};
  }
  [[nodiscard]] IrId child_at(std::uint32_t slot) const noexcept { return children_[slot]; }
  [[nodiscard]] Ir handle(IrId id) const noexcept { return {this, id}; }
  [[nodiscard]] std::size_t node_count() const noexcept { return nodes_.size(); }
  /// Bytes of text held.
  [[nodiscard]] std::size_t text_bytes() const noexcept { return text_bytes_; }

  /// Appends the ids of `items` to the child array, leaving out `Empty` ones
  /// when `drop_empty` is set, and returns the node of `kind` over them; with
  /// `collapse` set, no item gives `Empty` and one item gives that item.
  /// The list builders of `ir::` go through it.
  Ir list(IrKind kind, std::span<const Ir> items, bool drop_empty, bool collapse);
  /// The same from ids already appended at `children_[first_slot..]`.
  Ir finish_list(IrKind kind, std::uint32_t first_slot, bool collapse);
  /// Appends one id to the child array, for `finish_list`.
  void push_child(Ir item);
  [[nodiscard]] std::uint32_t child_slot_count() const noexcept {
    return static_cast<std::uint32_t>(children_.size());
  }
  /// Throws `InvariantError` unless `item` was built by this arena (or is the
  /// default `Empty`).
  void check_owned(Ir item) const;

  static constexpr IrId kEmptyId{0};
  static constexpr IrId kLineId{1};
  static constexpr IrId kSoftLineId{2};
  static constexpr IrId kHardLineId{3};
  static constexpr IrId kBlankLineId{4};

private:
  // Widths and size hints are stored in 32 bits: no line or layout comes
  // near 4 GiB, so the top value stands for a saturated width, and a node
  // costs 32 bytes instead of 48.
  struct PackedMeasure {
    std::uint32_t fits;
    std::uint32_t flat_line;
    std::uint32_t break_line;
  };
  static constexpr std::uint32_t kSaturated = std::numeric_limits<std::uint32_t>::max();
  static std::uint32_t narrow(std::uint64_t width) noexcept {
    return width >= kSaturated ? kSaturated : static_cast<std::uint32_t>(width);
  }
  static std::uint64_t widen(std::uint32_t width) noexcept {
    return width == kSaturated ? std::numeric_limits<std::uint64_t>::max() : width;
  }

  IrId add_node(IrNode node, IrMeasure measure);
  /// `add_node` for a node whose flat measure crosses a line: sets the flag
  /// and records the crossing.
  IrId add_crossing_node(IrNode node, IrMeasure measure, IrCrossing crossing);
  // A text node's `a` and `b`: the offset and length of a view of the
  // source, or an index in `copied_` and `kCopiedText`.
  struct TextRef {
    std::uint32_t where;
    std::uint32_t length;
  };
  static constexpr std::uint32_t kCopiedText = 0xFFFF'FFFFU;
  TextRef store_text(std::string_view text);
  [[nodiscard]] IrMeasure verbatim_measure(IrId id) const noexcept;

  std::vector<IrNode> nodes_;
  // The measures of the nodes that hold no text, indexed by their `c`. A
  // text's measure follows from its width and flags, except for a verbatim
  // text with a line break, kept here in id order.
  std::vector<PackedMeasure> measures_;
  std::vector<std::pair<IrId, PackedMeasure>> verbatim_measures_;
  // The crossings of flagged nodes, in id order, so a lookup is a binary
  // search: ids only grow as nodes are built.
  std::vector<std::pair<IrId, IrCrossing>> crossings_;
  std::vector<IrId> children_;
  std::string_view source_;
  std::vector<std::string_view> copied_;
  // Copied text bytes live in blocks that never move, so views stay valid.
  std::vector<std::unique_ptr<char[]>> blocks_;
  char *block_next_ = nullptr;
  std::size_t block_left_ = 0;
  std::size_t text_bytes_ = 0;
};

namespace ir {

/// One layout from a sequence: `Empty` items are dropped; none left gives
/// `Empty`, one left gives that item unwrapped, more give a `Concat` of them
/// in order. Nested `Concat` items stay nested.
Ir concat(IrArena &arena, std::span<const Ir> items);
inline Ir concat(IrArena &arena, std::initializer_list<Ir> items) {
  return concat(arena, std::span<const Ir>(items.begin(), items.size()));
}
inline Ir concat2(IrArena &arena, Ir a, Ir b) { return concat(arena, {a, b}); }
inline Ir concat3(IrArena &arena, Ir a, Ir b, Ir c) { return concat(arena, {a, b, c}); }
inline Ir concat4(IrArena &arena, Ir a, Ir b, Ir c, Ir d) { return concat(arena, {a, b, c, d}); }
inline Ir concat5(IrArena &arena, Ir a, Ir b, Ir c, Ir d, Ir e) {
  return concat(arena, {a, b, c, d, e});
}
inline Ir concat6(IrArena &arena, Ir a, Ir b, Ir c, Ir d, Ir e, Ir f) {
  return concat(arena, {a, b, c, d, e, f});
}

/// The items with the separator between each two neighbours, through
/// `concat`. The separator goes in before `Empty` items are dropped, so an
/// empty item leaves two separators side by side. No items give `Empty`.
Ir join_ir(IrArena &arena, std::span<const Ir> items, Ir separator);

/// Each item preceded by a `HardLine` (each pair through `concat`, so an
/// `Empty` item still yields its `HardLine`), the pairs through `concat`.
Ir prefix_hard_lines(IrArena &arena, std::span<const Ir> items);

/// A `Text` holding a copy of `text`.
inline Ir text_ir(IrArena &arena, std::string_view text) { return arena.text(text); }
/// The `Text` "{".
inline Ir lbrace_ir(IrArena &arena) { return arena.text("{"); }

/// A copy: the same node, flags and shared payload; nothing deep is copied.
inline Ir ir_clone(Ir ir) noexcept { return ir; }

/// The number of elements that are not `COMMENT` tokens; nodes always count.
std::size_t count_non_comment_elements(std::span<const cst::CstElement> elements);

} // namespace ir

// Handle accessors, defined here because they read the arena.

inline IrKind Ir::kind() const noexcept { return arena_ ? arena_->node(id_).kind : IrKind::Empty; }

inline Ir IrList::operator[](std::uint32_t index) const {
  check_invariant(index < count_, "layout list index out of range");
  return arena_->handle(arena_->child_at(first_slot_ + index));
}

} // namespace orvex::formatter
