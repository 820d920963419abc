// Layout nodes: construction, the measure summaries computed on the way, and
// the list builders.
#include "orvex-formatter/formatter/ir.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "orvex-base/error.hpp"
#include "orvex-base/utf8.hpp"

namespace orvex::formatter {
namespace {

constexpr std::uint64_t kMaxWidth = std::numeric_limits<std::uint64_t>::max();

// Tests against the room left instead of adding first, so the sum can't wrap. With `a` already at
// the maximum the room is 0, and any nonzero `b` gives the maximum again, so saturation sticks
// through later additions.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  return b > kMaxWidth - a ? kMaxWidth : a + b;
}

// Either flag stops the flat measure. They stay separate so that a reader can tell a forced break
// from a node that can't print flat.
constexpr std::uint8_t kFitsEnds = IrNode::kFitsEndsAtBreak | IrNode::kFitsEndsAtFailure;

// Text blocks of 64 KiB: a typical file's layout texts fit in a few, and a
// text longer than a quarter block gets a block of its own so that little
// room is wasted at block ends.
constexpr std::size_t kBlockSize = 64 * 1024;

// The summary of a node that is its measures and flags, before it is stored;
// `crossing` counts only with `IrNode::kFitsCrossesLine` set.
struct Summary {
  IrMeasure measure{0, 0, 0};
  std::uint8_t flags = 0;
  IrCrossing crossing{0, 0};
};

// The summary of a sequence: each measure runs through the items until it
// ends inside one of them.
class SequenceSummary {
public:
  /// `crossing` is the item's, when it is flagged `kFitsCrossesLine`.
  void add(const IrMeasure &m, std::uint8_t flags, const IrCrossing *crossing) noexcept {
    // The three measures stop independently. For a text of width 3, a `Line` and a text of width
    // 5, the flat measures run through to 3 + 1 + 5 = 9, while the break measure stops at 3 inside
    // the `Line`.
    if ((summary_.flags & kFitsEnds) == 0) {
      add_fits(m.fits_width, crossing);
      // The flag is taken over after the width is added, because an item that ends the measure
      // still contributes its width up to that end. The same order holds for the two line measures
      // below.
      summary_.flags |= flags & kFitsEnds;
    }
    if ((summary_.flags & IrNode::kFlatLineEnds) == 0) {
      summary_.measure.flat_line_width =
          saturating_add(summary_.measure.flat_line_width, m.flat_line_width);
      summary_.flags |= flags & IrNode::kFlatLineEnds;
    }
    if ((summary_.flags & IrNode::kBreakLineEnds) == 0) {
      summary_.measure.break_line_width =
          saturating_add(summary_.measure.break_line_width, m.break_line_width);
      summary_.flags |= flags & IrNode::kBreakLineEnds;
    }
    // Collected outside the tests above, so a dynamic item marks the sequence even when it comes
    // after the point where all three measures have ended.
    summary_.flags |= flags & IrNode::kDynamic;
  }
  [[nodiscard]] const Summary &summary() const noexcept { return summary_; }

private:
  // Before the first line break inside a text the item's first line adds to
  // the first line; after it, to the line the last break began. An item that
  // crosses a line itself closes that line, which is then one of the lines
  // between breaks, and its own last line goes on.
  void add_fits(std::uint64_t width, const IrCrossing *crossing) noexcept {
    IrCrossing &own = summary_.crossing;
    if ((summary_.flags & IrNode::kFitsCrossesLine) == 0) {
      summary_.measure.fits_width = saturating_add(summary_.measure.fits_width, width);
      if (crossing != nullptr) {
        summary_.flags |= IrNode::kFitsCrossesLine;
        own = *crossing;
      }
      return;
    }
    if (crossing == nullptr) {
      own.tail_width = saturating_add(own.tail_width, width);
      return;
    }
    // Continuing with a tail of 5: an item of first width 4 and tail 2 closes a line of 5 + 4 = 9,
    // which competes for the widest inner line. The tail must be read here, before the next
    // statement replaces it with 2.
    own.inner_width =
        std::max({own.inner_width, saturating_add(own.tail_width, width), crossing->inner_width});
    own.tail_width = crossing->tail_width;
  }

  Summary summary_;
};

const char *kind_label(IrKind kind) {
  // There is no default label, so a compiler can warn when a new kind is missing here. The return
  // after the switch covers a value outside the enumerators.
  switch (kind) {
  case IrKind::Text:
    return "Ir::Text";
  case IrKind::Concat:
    return "Ir::Concat";
  case IrKind::Line:
    return "Ir::Line";
  case IrKind::SoftLine:
    return "Ir::SoftLine";
  case IrKind::HardLine:
    return "Ir::HardLine";
  case IrKind::BlankLine:
    return "Ir::BlankLine";
  case IrKind::Indent:
    return "Ir::Indent";
  case IrKind::Break:
    return "Ir::Break";
  case IrKind::Group:
    return "Ir::Group";
  case IrKind::IfBreak:
    return "Ir::IfBreak";
  case IrKind::Verbatim:
    return "Ir::Verbatim";
  case IrKind::RawText:
    return "Ir::RawText";
  case IrKind::TrailingComment:
    return "Ir::TrailingComment";
  case IrKind::ConditionalGroup:
    return "Ir::ConditionalGroup";
  case IrKind::ConditionalGroupAllLines:
    return "Ir::ConditionalGroupAllLines";
  case IrKind::Empty:
    return "Ir::Empty";
  }
  return "Ir";
}

// `payload` completes the sentence of the message, as in "Ir::Group has no text".
[[noreturn]] void wrong_payload(IrKind kind, const char *payload) {
  throw InvariantError(std::string(kind_label(kind)) + " has no " + payload);
}

// Guards the narrowing of sizes to the 32-bit fields of `IrNode`: the check comes before the cast,
// so an oversized value throws instead of being cut short.
std::uint32_t checked_u32(std::size_t value, const char *message) {
  check_invariant(value <= std::numeric_limits<std::uint32_t>::max(), message);
  return static_cast<std::uint32_t>(value);
}

} // namespace

// ---------------------------------------------------------------------------
// Handles

std::string_view Ir::text() const {
  // `kind()` answers `Empty` for a default handle without touching its null arena. The kind test
  // therefore throws before `arena_` is dereferenced, and the other payload accessors rely on the
  // same order.
  const IrKind k = kind();
  if (k != IrKind::Text && k != IrKind::Verbatim && k != IrKind::RawText &&
      k != IrKind::TrailingComment) {
    wrong_payload(k, "text");
  }
  return arena_->node_text(arena_->node(id_));
}

IrList Ir::items() const {
  const IrKind k = kind();
  if (k != IrKind::Concat) {
    wrong_payload(k, "items");
  }
  const IrNode &n = arena_->node(id_);
  // For list kinds `a` is the first child slot and `b` the count, as `finish_list` stored them.
  // The list refers to the arena's child array and copies no items.
  return {arena_, n.a, n.b};
}

IrList Ir::candidates() const {
  const IrKind k = kind();
  if (k != IrKind::ConditionalGroup && k != IrKind::ConditionalGroupAllLines) {
    wrong_payload(k, "candidates");
  }
  const IrNode &n = arena_->node(id_);
  return {arena_, n.a, n.b};
}

Ir Ir::child() const {
  const IrKind k = kind();
  // `IfBreak` is left out on purpose: it has two children, so a caller has to choose between
  // `flat()` and `broken()`.
  if (k != IrKind::Indent && k != IrKind::Break && k != IrKind::Group) {
    wrong_payload(k, "child");
  }
  return {arena_, IrId{arena_->node(id_).a}};
}

Ir Ir::flat() const {
  const IrKind k = kind();
  if (k != IrKind::IfBreak) {
    wrong_payload(k, "flat child");
  }
  return {arena_, IrId{arena_->node(id_).a}};
}

Ir Ir::broken() const {
  const IrKind k = kind();
  if (k != IrKind::IfBreak) {
    wrong_payload(k, "broken child");
  }
  return {arena_, IrId{arena_->node(id_).b}};
}

GroupFlags Ir::group_flags() const {
  const IrKind k = kind();
  if (k != IrKind::Group) {
    wrong_payload(k, "group flags");
  }
  const std::uint8_t f = arena_->node(id_).flags;
  // The order of the initializers must follow the member order of `GroupFlags`, since all three
  // are plain bools and a swap would still compile.
  return {(f & IrNode::kShouldBreak) != 0, (f & IrNode::kFirstLineOnly) != 0,
          (f & IrNode::kAllowOverlong) != 0};
}

bool Ir::multi_line() const {
  const IrKind k = kind();
  // The kind test is needed for correctness: `kMultiLine`, `kAnnotation` and `kShouldBreak` are
  // all bit 1, so the same bit on another kind means something else.
  if (k != IrKind::Verbatim) {
    wrong_payload(k, "multi_line flag");
  }
  return (arena_->node(id_).flags & IrNode::kMultiLine) != 0;
}

bool Ir::annotation() const {
  const IrKind k = kind();
  if (k != IrKind::TrailingComment) {
    wrong_payload(k, "annotation flag");
  }
  return (arena_->node(id_).flags & IrNode::kAnnotation) != 0;
}

// ---------------------------------------------------------------------------
// Arena

IrArena::IrArena() {
  // The five payload-free variants are shared by every layout of the arena.
  add_node({IrKind::Empty, 0, 0, 0, 0, 0, 0}, {0, 0, 0});
  // The order of these calls fixes the ids: `Empty` is 0, then 1 to 4 in the order of `kLineId` to
  // `kBlankLineId`. Inserting or moving a node here breaks those constants. A `Line` is one space
  // wide when flat and adds nothing before its break.
  add_node({IrKind::Line, 0, 0, 0, 0, 0, 0}, {1, 1, 0});
  nodes_.back().measure_flags = IrNode::kBreakLineEnds;
  add_node({IrKind::SoftLine, 0, 0, 0, 0, 0, 0}, {0, 0, 0});
  nodes_.back().measure_flags = IrNode::kBreakLineEnds;
  // Both kinds end all three measures at width 0, so the summaries can't tell them apart; the
  // node's kind does.
  for (IrKind kind : {IrKind::HardLine, IrKind::BlankLine}) {
    add_node({kind, 0, 0, 0, 0, 0, 0}, {0, 0, 0});
    nodes_.back().measure_flags =
        IrNode::kFitsEndsAtBreak | IrNode::kFlatLineEnds | IrNode::kBreakLineEnds;
  }
}

void IrArena::reserve(std::size_t n_nodes, std::size_t n_children) {
  nodes_.reserve(n_nodes);
  // An upper bound, since text nodes store nothing in `measures_`.
  measures_.reserve(n_nodes);
  children_.reserve(n_children);
}

// Every node enters the arena here, and its id is its position in `nodes_`. Growing `nodes_` may
// move the records, so a reference obtained from `node()` must not be used after this call.
IrId IrArena::add_node(IrNode node, IrMeasure measure) {
  const std::uint32_t id = checked_u32(nodes_.size(), "layout arena holds at most 2^32 nodes");
  const PackedMeasure packed{narrow(measure.fits_width), narrow(measure.flat_line_width),
                             narrow(measure.break_line_width)};
  switch (node.kind) {
  case IrKind::Text:
  case IrKind::RawText:
  case IrKind::TrailingComment:
    // Measured by their width alone (see `measure`): nothing is stored.
    break;
  case IrKind::Verbatim:
    // A verbatim text without a line break is left out, as `measure` derives its widths from `c`
    // and the flags. Appending here keeps the table sorted by id, which the search in
    // `verbatim_measure` depends on.
    if ((node.flags & IrNode::kHasNewline) != 0) {
      verbatim_measures_.emplace_back(IrId{id}, packed);
    }
    break;
  default:
    // For these kinds `c` is overwritten with the index of the measure, so callers pass 0. For
    // texts `c` is the width and is left alone.
    node.c = checked_u32(measures_.size(), "layout arena holds at most 2^32 measures");
    measures_.push_back(packed);
    break;
  }
  nodes_.push_back(node);
  return IrId{id};
}

// Meant for verbatim nodes flagged `kHasNewline`; `measure` tests that flag before calling. The
// result is not checked against `id`.
IrMeasure IrArena::verbatim_measure(IrId id) const noexcept {
  const auto found = std::lower_bound(
      verbatim_measures_.begin(), verbatim_measures_.end(), id,
      [](const std::pair<IrId, PackedMeasure> &entry, IrId key) { return entry.first < key; });
  // Every verbatim text with a line break has its entry, made with the node.
  const PackedMeasure &m = found->second;
  return {widen(m.fits), widen(m.flat_line), widen(m.break_line)};
}

// `crossing` is taken by value because callers pass a reference obtained from `crossing()`, which
// points into the very vector that grows below.
IrId IrArena::add_crossing_node(IrNode node, IrMeasure measure, IrCrossing crossing) {
  // Sets the flag together with the entry, so callers such as `break_mode` and `verbatim` need not
  // set it and the two can't disagree.
  node.measure_flags |= IrNode::kFitsCrossesLine;
  const IrId id = add_node(node, measure);
  crossings_.emplace_back(id, crossing);
  return id;
}

const IrCrossing &IrArena::crossing(IrId id) const {
  const auto found = std::lower_bound(
      crossings_.begin(), crossings_.end(), id,
      [](const std::pair<IrId, IrCrossing> &entry, IrId key) { return entry.first < key; });
  // The search yields the first entry not below `id`, which may belong to a later node: with
  // entries for 7 and 12, asking for 9 lands on 12. Both conditions are needed.
  check_invariant(found != crossings_.end() && found->first == id,
                  "layout node without a line crossing asked for one");
  return found->second;
}

IrArena::TextRef IrArena::store_text(std::string_view text) {
  // Callers rely on this check too: a text has at most one character per byte, so once it has
  // passed, their casts of the character count to 32 bits lose nothing.
  checked_u32(text.size(), "layout text longer than 4 GiB");
  if (text.empty()) {
    return {0, 0};
  }
  // Counts views of the source as well as copied texts.
  text_bytes_ += text.size();
  const auto from = reinterpret_cast<std::uintptr_t>(text.data());
  const auto base = reinterpret_cast<std::uintptr_t>(source_.data());
  // Written with subtractions so that no sum can overflow. With a source of 100 bytes, a text of
  // 10 bytes at offset 90 is kept as a view, while one of 11 bytes there is copied. The addresses
  // are compared as integers because ordering pointers into unrelated buffers has no specified
  // result.
  if (base != 0 && from >= base && from - base <= source_.size() &&
      text.size() <= source_.size() - (from - base)) {
    return {static_cast<std::uint32_t>(from - base), static_cast<std::uint32_t>(text.size())};
  }
  char *place = nullptr;
  // More than 16384 bytes. The shared block's position is left untouched, so later short texts go
  // on filling it.
  if (text.size() > kBlockSize / 4) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
    place = blocks_.back().get();
  } else {
    // The rest of the old block is given up. A text here has at most 16384 bytes, so that rest is
    // at most 16383.
    if (block_left_ < text.size()) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
      block_next_ = blocks_.back().get();
      block_left_ = kBlockSize;
    }
    place = block_next_;
    block_next_ += text.size();
    block_left_ -= text.size();
  }
  std::memcpy(place, text.data(), text.size());
  const std::uint32_t index = checked_u32(copied_.size(), "layout arena holds at most 2^32 texts");
  copied_.emplace_back(place, text.size());
  // `kCopiedText` in the length field makes `node_text` read `where` as an index into `copied_`
  // instead of an offset in the source.
  return {index, kCopiedText};
}

void IrArena::check_owned(Ir item) const {
  // A default handle passes because its id 0 is also the `Empty` node of this arena. Any other
  // handle needs the matching arena, since parents keep the bare id.
  check_invariant(item.arena_ == this || (item.arena_ == nullptr && item.id_ == kEmptyId),
                  "layout node used in an arena that did not build it");
}

Ir IrArena::text(std::string_view text) {
  check_invariant(text.find('\n') == std::string_view::npos, "Ir::Text holds no line break");
  const TextRef ref = store_text(text);
  const auto width = static_cast<std::uint32_t>(utf8::count_scalars(text));
  return {this,
          add_node({IrKind::Text, 0, 0, 0, ref.where, ref.length, width}, {width, width, width})};
}

Ir IrArena::concat_of(std::span<const Ir> items) {
  // Without dropping or collapsing, even zero items or one item give a real `Concat` node whose
  // item count equals the input's.
  return list(IrKind::Concat, items, false, false);
}

Ir IrArena::indent(Ir child) {
  check_owned(child);
  const IrNode &c = node(child.id_);
  // Indentation changes where lines begin after a break, and none of the widths count those
  // columns, so the child's measures and flags carry over unchanged.
  const IrNode n{
      IrKind::Indent, 0, c.measure_flags, 0, static_cast<std::uint32_t>(child.id_), 0, 0};
  if ((c.measure_flags & IrNode::kFitsCrossesLine) != 0) {
    return {this, add_crossing_node(n, measure(child.id_), crossing(child.id_))};
  }
  return {this, add_node(n, measure(child.id_))};
}

Ir IrArena::break_mode(Ir child) {
  check_owned(child);
  const IrNode &c = node(child.id_);
  // `measure` returns by value and the reference extends that value's life, so `m` stays valid
  // when nodes are added. `c` points into `nodes_` and is read before that happens.
  const IrMeasure &m = measure(child.id_);
  // Measured flat as the child is, printed and measured on the line in break
  // mode whatever the mode around it.
  std::uint8_t flags = c.measure_flags & (kFitsEnds | IrNode::kDynamic);
  // The flat line flag follows the child's break flag, because the flat line width is replaced by
  // the break width below. A child measuring 9, 9 and 3 becomes 9, 3 and 3, with both line flags
  // set.
  if ((c.measure_flags & IrNode::kBreakLineEnds) != 0) {
    flags |= IrNode::kFlatLineEnds | IrNode::kBreakLineEnds;
  }
  const IrNode n{IrKind::Break, 0, flags, 0, static_cast<std::uint32_t>(child.id_), 0, 0};
  const IrMeasure measure_of_break{m.fits_width, m.break_line_width, m.break_line_width};
  if ((c.measure_flags & IrNode::kFitsCrossesLine) != 0) {
    return {this, add_crossing_node(n, measure_of_break, crossing(child.id_))};
  }
  return {this, add_node(n, measure_of_break)};
}

Ir IrArena::group(Ir child, GroupFlags flags) {
  check_owned(child);
  const IrNode &c = node(child.id_);
  const IrMeasure &m = measure(child.id_);
  std::uint8_t node_flags = 0;
  node_flags |= flags.should_break ? IrNode::kShouldBreak : 0;
  node_flags |= flags.first_line_only ? IrNode::kFirstLineOnly : 0;
  node_flags |= flags.allow_overlong ? IrNode::kAllowOverlong : 0;
  IrMeasure measure_of_group = m;
  // The child's flags are copied first, so a plain group has the child's widths and crossing and
  // differs from it in `kDynamic`.
  std::uint8_t measure_flags = c.measure_flags | IrNode::kDynamic;
  if (flags.should_break) {
    // Never flat: the flat measures fail at once, and on the line the child
    // is taken in break mode even where the mode around it is flat.
    measure_of_group.fits_width = 0;
    measure_of_group.flat_line_width = m.break_line_width;
    // The child's own ends and its crossing must go: the flat measure now stops at 0 and never
    // reaches them. A child measuring 9, 9 and 3 whose line ends in break mode becomes 0, 3 and 3.
    measure_flags &=
        static_cast<std::uint8_t>(~(kFitsEnds | IrNode::kFitsCrossesLine | IrNode::kFlatLineEnds));
    measure_flags |= IrNode::kFitsEndsAtFailure;
    if ((c.measure_flags & IrNode::kBreakLineEnds) != 0) {
      measure_flags |= IrNode::kFlatLineEnds;
    }
  }
  const IrNode n{
      IrKind::Group, node_flags, measure_flags, 0, static_cast<std::uint32_t>(child.id_), 0, 0};
  // Tests the group's own flags, not the child's, so a group that must break records no crossing
  // even over a child that has one.
  if ((measure_flags & IrNode::kFitsCrossesLine) != 0) {
    return {this, add_crossing_node(n, measure_of_group, crossing(child.id_))};
  }
  return {this, add_node(n, measure_of_group)};
}

Ir IrArena::if_break(Ir flat, Ir broken) {
  check_owned(flat);
  check_owned(broken);
  const IrNode &f = node(flat.id_);
  const IrNode &b = node(broken.id_);
  const IrMeasure &fm = measure(flat.id_);
  const IrMeasure &bm = measure(broken.id_);
  // The flat measures and their flags come from `flat`, the break measure and its flag from
  // `broken`. With nothing in flat mode and a comma in break mode, the widths are 0, 0 and 1.
  const std::uint8_t flags = static_cast<std::uint8_t>(
      (f.measure_flags & (kFitsEnds | IrNode::kFitsCrossesLine | IrNode::kFlatLineEnds)) |
      (b.measure_flags & IrNode::kBreakLineEnds) |
      ((f.measure_flags | b.measure_flags) & IrNode::kDynamic));
  const IrNode n{IrKind::IfBreak,
                 0,
                 flags,
                 0,
                 static_cast<std::uint32_t>(flat.id_),
                 static_cast<std::uint32_t>(broken.id_),
                 0};
  const IrMeasure measure_of_choice{fm.fits_width, fm.flat_line_width, bm.break_line_width};
  if ((flags & IrNode::kFitsCrossesLine) != 0) {
    return {this, add_crossing_node(n, measure_of_choice, crossing(flat.id_))};
  }
  return {this, add_node(n, measure_of_choice)};
}

Ir IrArena::verbatim(std::string_view text, bool multi_line) {
  const TextRef ref = store_text(text);
  const auto width = static_cast<std::uint32_t>(utf8::count_scalars(text));
  const std::size_t newline = text.find('\n');
  std::uint8_t flags = multi_line ? IrNode::kMultiLine : 0;
  std::uint8_t measure_flags = multi_line ? IrNode::kFitsEndsAtBreak : 0;
  // These values must agree with what `measure` computes from `c` and the flags, because
  // `add_node` does not store them for a text without a line break. A one-line "# x" with
  // `multi_line` set measures 0, 3 and 3.
  IrMeasure m{multi_line ? 0 : width, width, width};
  if (newline == std::string_view::npos) {
    return {this,
            add_node({IrKind::Verbatim, flags, measure_flags, 0, ref.where, ref.length, width}, m)};
  }
  // On the line, a text with a line break ends the line after its first
  // piece, whatever the flag says.
  flags |= IrNode::kHasNewline;
  measure_flags |= IrNode::kFlatLineEnds | IrNode::kBreakLineEnds;
  const std::uint64_t first = utf8::count_scalars(text.substr(0, newline));
  m.flat_line_width = first;
  m.break_line_width = first;
  const IrNode n{IrKind::Verbatim, flags, measure_flags, 0, ref.where, ref.length, width};
  // With the flag set, the flat measure ends at width 0 before the text's first line break, so no
  // crossing is recorded.
  if (multi_line) {
    return {this, add_node(n, m)};
  }
  // Measured flat, a string spanning lines counts its first line, and the
  // column after it is its last line's width; the lines between are as
  // written in every layout.
  m.fits_width = first;
  // For "ab" and "cde" on two lines all three widths are 2 and the tail is 3.
  const std::uint64_t last = utf8::count_scalars(text.substr(text.rfind('\n') + 1));
  return {this, add_crossing_node(n, m, {last, 0})};
}

Ir IrArena::raw_text(std::string_view text) {
  const TextRef ref = store_text(text);
  const auto width = static_cast<std::uint32_t>(utf8::count_scalars(text));
  const std::uint8_t flags = text.find('\n') != std::string_view::npos ? IrNode::kHasNewline : 0;
  // Raw text never prints flat; on the line it ends the measure with success,
  // in a candidate's first line it rejects the candidate, so it is dynamic.
  const std::uint8_t measure_flags = IrNode::kFitsEndsAtFailure | IrNode::kFlatLineEnds |
                                     IrNode::kBreakLineEnds | IrNode::kDynamic;
  return {this, add_node({IrKind::RawText, flags, measure_flags, 0, ref.where, ref.length, width},
                         {0, 0, 0})};
}

Ir IrArena::trailing_comment(std::string_view text, bool annotation) {
  const TextRef ref = store_text(text);
  const auto width = static_cast<std::uint32_t>(utf8::count_scalars(text));
  const std::uint8_t flags = annotation ? IrNode::kAnnotation : 0;
  // Trailing comments count toward no width.
  return {this, add_node({IrKind::TrailingComment, flags, 0, 0, ref.where, ref.length, width},
                         {0, 0, 0})};
}

Ir IrArena::conditional_group(std::span<const Ir> candidates) {
  check_invariant(!candidates.empty(),
                  "Ir::ConditionalGroup builder rejects empty candidate lists");
  // No collapsing, so a single candidate still gives a `ConditionalGroup` node.
  return list(IrKind::ConditionalGroup, candidates, false, false);
}

Ir IrArena::conditional_group_all_lines(std::span<const Ir> candidates) {
  check_invariant(!candidates.empty(),
                  "Ir::ConditionalGroupAllLines builder rejects empty candidate lists");
  return list(IrKind::ConditionalGroupAllLines, candidates, false, false);
}

void IrArena::push_child(Ir item) {
  // Must come before the append: the child array holds bare ids, and a foreign id would silently
  // name some other node of this arena.
  check_owned(item);
  children_.push_back(item.id_);
}

Ir IrArena::list(IrKind kind, std::span<const Ir> items, bool drop_empty, bool collapse) {
  // The slots from here to the end of the array become the list, so no other list may be built
  // between this call and `finish_list`; its ids would land in the middle of the range.
  const std::uint32_t first = child_slot_count();
  for (Ir item : items) {
    if (drop_empty && item.kind() == IrKind::Empty) {
      continue;
    }
    push_child(item);
  }
  return finish_list(kind, first, collapse);
}

Ir IrArena::finish_list(IrKind kind, std::uint32_t first_slot, bool collapse) {
  check_invariant(kind == IrKind::Concat || kind == IrKind::ConditionalGroup ||
                      kind == IrKind::ConditionalGroupAllLines,
                  "layout lists are concatenations or conditional groups");
  const std::uint32_t count =
      checked_u32(children_.size() - first_slot, "layout list holds at most 2^32 items");
  check_invariant(kind == IrKind::Concat || count > 0,
                  "conditional group builders reject empty candidate lists");
  if (collapse && count <= 1) {
    // Read before the slots are released. The only item is returned as it is, without a new node
    // around it.
    const IrId only = count == 0 ? kEmptyId : children_[first_slot];
    children_.resize(first_slot);
    return {this, only};
  }
  // The later additions of `first_slot` and `count` depend on this bound: their sum is the size of
  // the child array, so it fits in 32 bits and the loop can't wrap.
  checked_u32(children_.size(), "layout arena holds at most 2^32 child slots");
  Summary summary;
  if (kind == IrKind::Concat) {
    SequenceSummary sequence;
    for (std::uint32_t slot = first_slot; slot < first_slot + count; ++slot) {
      const IrId item = children_[slot];
      const std::uint8_t flags = node(item).measure_flags;
      // The pointer into the crossing table stays valid because no node is added until the loop is
      // done.
      sequence.add(measure(item), flags,
                   (flags & IrNode::kFitsCrossesLine) != 0 ? &crossing(item) : nullptr);
    }
    summary = sequence.summary();
  } else {
    // A conditional group: every flat measure takes the first candidate; on
    // the line in break mode the last candidate counts, broken.
    const IrId first = children_[first_slot];
    const IrId last = children_[first_slot + count - 1];
    const std::uint8_t first_flags = node(first).measure_flags;
    const std::uint8_t last_flags = node(last).measure_flags;
    // With a first candidate measuring 30, 30 and 12 and a last one measuring 25, 25 and 8, the
    // group gets 30, 30 and 8. With one candidate, first and last are the same node.
    summary.measure = {measure(first).fits_width, measure(first).flat_line_width,
                       measure(last).break_line_width};
    summary.flags = static_cast<std::uint8_t>(
        (first_flags & (kFitsEnds | IrNode::kFitsCrossesLine | IrNode::kFlatLineEnds)) |
        (last_flags & IrNode::kBreakLineEnds) | IrNode::kDynamic);
    if ((first_flags & IrNode::kFitsCrossesLine) != 0) {
      summary.crossing = crossing(first);
    }
  }
  const IrNode n{kind, 0, summary.flags, 0, first_slot, count, 0};
  if ((summary.flags & IrNode::kFitsCrossesLine) != 0) {
    return {this, add_crossing_node(n, summary.measure, summary.crossing)};
  }
  return {this, add_node(n, summary.measure)};
}

// ---------------------------------------------------------------------------
// Builders

namespace ir {

Ir concat(IrArena &arena, std::span<const Ir> items) {
  return arena.list(IrKind::Concat, items, true, true);
}

Ir join_ir(IrArena &arena, std::span<const Ir> items, Ir separator) {
  // Checked up front because with fewer than two items, or an empty separator, `push_child` never
  // sees it.
  arena.check_owned(separator);
  const std::uint32_t first = arena.child_slot_count();
  const bool separator_is_empty = separator.kind() == IrKind::Empty;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The separator depends on the position alone. The items a, `Empty`, b give a, separator,
    // separator, b, and a leading `Empty` leaves a separator at the front.
    if (i > 0 && !separator_is_empty) {
      arena.push_child(separator);
    }
    if (items[i].kind() != IrKind::Empty) {
      arena.push_child(items[i]);
    }
  }
  return arena.finish_list(IrKind::Concat, first, true);
}

Ir prefix_hard_lines(IrArena &arena, std::span<const Ir> items) {
  // The pairs are nodes of their own, built before the outer list so that
  // its ids form one contiguous range.
  std::vector<Ir> pairs;
  pairs.reserve(items.size());
  for (Ir item : items) {
    // An `Empty` item is dropped by `concat2`, which then returns the shared hard line itself.
    // With a single item the outer `concat` likewise returns the pair unwrapped.
    pairs.push_back(concat2(arena, arena.hard_line(), item));
  }
  return concat(arena, pairs);
}

std::size_t count_non_comment_elements(std::span<const cst::CstElement> elements) {
  return static_cast<std::size_t>(
      std::count_if(elements.begin(), elements.end(), [](cst::CstElement element) {
        // Nodes are accepted first, so the kind is compared for tokens alone.
        return element.is_node() || element.kind() != cst::CstKind::COMMENT;
      }));
}

} // namespace ir
} // namespace orvex::formatter
