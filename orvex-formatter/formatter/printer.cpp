// The printer's engine: the command loop, the group and conditional-group
// decisions, the width measures, and the trailing-comment alignment.
//
// Speed. Every node carries the widths its measures would reach (computed
// when the arena built it), so testing whether a group's content fits is one
// lookup. Every command on the stack carries the width from its start to the
// end of the line, everything after it on the stack included, computed when
// it is pushed from the command below; so the rest-of-line test of a group is
// one lookup too, and printing is linear in the size of the layout.
//
// Conditional groups. A `ConditionalGroup` is decided by measuring the first
// line of its candidates, with what follows the group on that line when the
// line goes on past the candidate's end (the `,` after an argument); a
// nested one met inside such a measure is decided on its own, and the
// measure around it goes on after it. A `ConditionalGroupAllLines` is
// decided by printing candidates in scratch, measuring every line. Both
// decisions are pure functions of the node and where it starts (and of the
// rest of the line), so each is made once per (node, position) and
// kept in a cache for the whole printing call, nested scratch prints
// included. Without it a layout whose candidates share a subtree holding
// further conditional groups (nested `if`s, closures passed to calls) costs
// time exponential in the nesting depth. Inside a scratch print the chosen
// candidate of a group is also printed once per starting state, and its
// effect on the column and line state is kept, so that the scratch prints of
// enclosing candidates step over it instead of walking it again.
//
// Scratch prints measure and write nothing. Their verdict leaves out the
// trailing-comment alignment: it only moves a comment right, and never past
// the width, when the comment is written after one space as every builder
// writes it, so it cannot change whether a line fits.
//
// No recursion. Scratch prints are frames on a frame stack over the same
// command stack; the first-line measure keeps a frame stack of its own for
// the conditional groups nested in a candidate's first line. A layout nested
// a hundred thousand levels deep prints on a small thread stack.
#include "orvex-formatter/formatter/printer.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-base/utf8.hpp"

namespace orvex::formatter::printer {
namespace {

constexpr std::uint64_t kMaxWidth = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint8_t kFitsEnds = IrNode::kFitsEndsAtBreak | IrNode::kFitsEndsAtFailure;

constexpr const char *kEmptyConditionalGroup =
    "Ir::ConditionalGroup builder rejects empty candidate lists";
constexpr const char *kEmptyConditionalGroupAllLines =
    "Ir::ConditionalGroupAllLines builder rejects empty candidate lists";

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  return b > kMaxWidth - a ? kMaxWidth : a + b;
}

std::uint32_t raw(IrId id) noexcept { return static_cast<std::uint32_t>(id); }

// ---------------------------------------------------------------------------
// Decision cache: an open-addressing table, grown at half load.

enum class CacheTable : std::uint8_t {
  Choice,    // a first-line choice: (group, column, rest) -> (candidate, mode, outcome)
  FirstLine, // a first-line measure: (node, column, mode) -> outcome
  Decision,  // an all-lines decision: (group, indentation, column) -> (candidate, mode)
  Verdict,   // a scratch print: (node, indentation, column, mode) -> fits
  Effect,    // a node printed in scratch from a given state -> the state after it
};

struct CacheKey {
  std::uint64_t indent;
  std::uint64_t column;
  std::uint32_t node;
  CacheTable table;
  PrintMode mode;
  // Effect keys only: the rest of the state the node is printed from.
  bool comment_on_line = false;
  std::uint64_t owed = 0;
  // Effect and Choice keys: the width the line takes after the node.
  std::uint64_t rest = 0;
  friend bool operator==(const CacheKey &, const CacheKey &) = default;
};

// How the first-line measure of one node ends, from a given column: the
// line ends inside it within the width, the measure fails inside it, or it
// goes on after the node at `end_column`.
enum class LineOutcome : std::uint8_t { Continues, EndsLine, Rejected };

struct CacheValue {
  std::uint32_t candidate = 0;
  PrintMode mode = PrintMode::Flat; // also a scratch print's verdict: Flat when it fits
  // Choice (for a candidate taken flat) and FirstLine: the measure's outcome.
  LineOutcome outcome = LineOutcome::Continues;
  std::uint64_t end_column = 0;
  // Effect: the state after the node (its column is `end_column`).
  std::uint64_t pending_indent = 0;
  bool indent_pending = false;
  bool comment_on_line = false;
  bool overflowed = false;
};

class DecisionCache {
public:
  [[nodiscard]] const CacheValue *find(const CacheKey &key) const noexcept {
    if (slots_.empty()) {
      return nullptr;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      const Slot &slot = slots_[i];
      if (!slot.used) {
        return nullptr;
      }
      if (slot.key == key) {
        return &slot.value;
      }
    }
  }

  void insert(const CacheKey &key, CacheValue value) {
    if ((used_ + 1) * 2 > slots_.size()) {
      grow();
    }
    if (place(key, value)) {
      ++used_;
    }
  }

private:
  struct Slot {
    CacheKey key;
    CacheValue value;
    bool used;
  };

  static std::size_t hash(const CacheKey &key) noexcept {
    // splitmix64 finalisers over the fields.
    auto mix = [](std::uint64_t x) {
      x ^= x >> 30;
      x *= 0xbf58476d1ce4e5b9ULL;
      x ^= x >> 27;
      x *= 0x94d049bb133111ebULL;
      x ^= x >> 31;
      return x;
    };
    std::uint64_t h = mix(key.node | (static_cast<std::uint64_t>(key.table) << 32) |
                          (static_cast<std::uint64_t>(key.mode) << 40));
    h = mix(h ^ key.column);
    h = mix(h ^ key.indent);
    if (key.table == CacheTable::Effect) {
      h = mix(h ^ key.owed ^ (key.comment_on_line ? 0x9e3779b97f4a7c15ULL : 0));
      h = mix(h ^ key.rest);
    } else if (key.table == CacheTable::Choice) {
      h = mix(h ^ key.rest);
    }
    return static_cast<std::size_t>(h);
  }

  // True when a new slot was taken, false when an equal key was updated.
  bool place(const CacheKey &key, CacheValue value) noexcept {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      Slot &slot = slots_[i];
      if (!slot.used) {
        slot = {key, value, true};
        return true;
      }
      if (slot.key == key) {
        slot.value = value;
        return false;
      }
    }
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    for (const Slot &slot : old) {
      if (slot.used) {
        place(slot.key, slot.value);
      }
    }
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// ---------------------------------------------------------------------------
// Engine state

// One entry of the command stack. `rest` is the width from the start of this
// command to where the line ends, taking every command below it (in its own
// mode) into account: what the rest-of-line measure of a group would find.
struct PrintCommand {
  std::uint64_t indent;
  std::uint64_t rest;
  IrId node;
  PrintMode mode;
};

enum class FrameRole : std::uint8_t {
  Output,         // the real printing call; writes the text
  CandidateTrial, // a scratch print of one candidate of an all-lines group
  TailVerdict,    // a scratch print of what is left of the frame below it
  // A conditional group's chosen candidate inside a scratch print, printed
  // as a frame of its own so that its effect on the column and line state
  // can be kept: the scratch prints of enclosing candidates meet the same
  // candidate at the same state again and skip over it.
  Effect,
};

// The state of one printing call. Scratch frames write nothing: they track
// the column and stop as soon as a line passes the width, which decides
// their verdict.
struct Frame {
  std::uint64_t column = 0;
  std::uint64_t pending_indent = 0;
  std::uint64_t line = 0;
  std::uint64_t line_indent = 0;
  std::size_t stack_base = 0;
  // The rest-of-line width below the frame's first command: 0 for a printing
  // call of its own, the enclosing frame's for an effect frame.
  std::uint64_t base_rest = 0;
  bool indent_pending = false;
  bool comment_on_line = false; // a trailing comment ends the current line
  bool overflowed = false;
  FrameRole role = FrameRole::Output;
  PrintMode verdict_mode = PrintMode::Flat;
  // What a scratch frame prints, the key of its verdict (or effect).
  IrId verdict_node{0};
  CacheKey effect_key{};
  std::uint64_t verdict_indent = 0;
  std::uint64_t verdict_column = 0;
  // A candidate trial: the group and the candidate tried, and whether the
  // group's decision is all the frame below has left to print.
  IrId group{0};
  std::uint32_t candidate = 0;
  bool tail = false;
};

struct CommentRecord {
  std::uint64_t line;
  std::uint64_t line_indent;
  std::size_t gap_start;
  std::size_t gap_end;
  std::uint64_t start_column;
  std::uint64_t width;
  bool annotation;
};

enum class MeasureStep : std::uint8_t { Continue, Accept, Reject, Nested };

struct MeasureItem {
  IrId node;
  PrintMode mode;
};

// One frame of the first-line machinery: either a conditional group whose
// candidates' first lines are being measured, or one node measured in one
// mode (the last candidate of a group that chose break mode), whose outcome
// the frame below goes on with.
struct ChoiceFrame {
  bool is_choice;
  bool cacheable;
  LineOutcome forced; // set when a nested frame ended this frame's measure
  bool has_forced;
  IrId node; // the group, or the node measured
  std::uint32_t first_slot;
  std::uint32_t count;
  std::uint32_t candidate;
  std::uint64_t start_column;
  std::uint64_t column;
  std::size_t stack_base;
  // A choice made where the group prints: the width the line takes after
  // the group, which a candidate whose first line goes on past its end must
  // leave room for. 0 for the choices nested in a measure, whose own measure
  // goes on after them.
  std::uint64_t line_rest;
};

// What measure_first_line needs before it can go on: a group's choice at
// the current column, or the break-mode measure of a chosen candidate.
struct NestedWork {
  IrId node{0};
  bool is_choice = true;
};

class Engine {
public:
  Engine(const IrArena &arena, std::uint64_t line_width, std::uint64_t indent_width)
      : arena_(arena), line_width_(line_width), indent_width_(indent_width) {}

  std::string print(IrId root, std::uint64_t indent, std::uint64_t column, PrintMode mode,
                    std::size_t reserve_bytes);
  bool fits(std::uint64_t column, IrId node, bool first_line_mode, bool allow_overlong);
  std::pair<std::uint32_t, PrintMode> choose(std::uint32_t first_slot, std::uint32_t count,
                                             IrId group, bool cacheable, std::uint64_t column,
                                             std::uint64_t line_rest);

private:
  void run();
  void execute(const PrintCommand &command);
  void push_command(IrId node, std::uint64_t indent, PrintMode mode);
  [[nodiscard]] std::uint64_t rest_below() const noexcept;
  PrintMode decide_group(const Frame &frame, const IrNode &node);

  // The all-lines group.
  void start_all_lines(const PrintCommand &command, const IrNode &node);
  void try_candidates(IrId group, std::uint32_t from, std::uint64_t indent, std::uint64_t column,
                      bool tail);
  void decide_all_lines(IrId group, std::uint32_t candidate, PrintMode mode, std::uint64_t indent,
                        std::uint64_t column, bool tail);
  void push_scratch_frame(FrameRole role, IrId node, PrintMode mode, std::uint64_t indent,
                          std::uint64_t column);
  void push_chosen(IrId chosen, std::uint64_t indent, PrintMode mode);
  void finish_scratch_frame();

  MeasureStep measure_first_line(std::uint64_t &column, MeasureItem item, NestedWork &nested);
  MeasureStep apply_outcome(std::uint64_t &column, const CacheValue &outcome);
  void push_choice_frame(IrId group, std::uint64_t column);
  void push_measure_frame(IrId node, std::uint64_t column);

  // Writing.
  static std::uint64_t owed(const Frame &frame) noexcept {
    return frame.indent_pending ? frame.pending_indent : 0;
  }
  void note_column(Frame &frame) const noexcept {
    if (frame.role != FrameRole::Output && frame.column > line_width_) {
      frame.overflowed = true;
    }
  }
  void write_owed_indent(Frame &frame);
  void line_break(Frame &frame, std::uint64_t indent);
  void blank_line(Frame &frame, std::uint64_t indent);
  void printer_write_text(Frame &frame, std::uint64_t indent, std::string_view text,
                          std::uint64_t width);
  void printer_write_multiline(Frame &frame, std::uint64_t indent, std::string_view text,
                               bool drop_indent);
  void write_trailing_comment(Frame &frame, std::uint64_t indent, const IrNode &node);
  void align_comments();

  const IrArena &arena_;
  std::uint64_t line_width_;
  std::uint64_t indent_width_;

  std::string out_;
  std::vector<CommentRecord> records_;
  std::vector<PrintCommand> stack_;
  std::vector<Frame> frames_;
  DecisionCache cache_;
  std::vector<ChoiceFrame> choice_frames_;
  std::vector<MeasureItem> measure_stack_;
  std::vector<IrId> fits_stack_;
};

// ---------------------------------------------------------------------------
// Main loop

std::string Engine::print(IrId root, std::uint64_t indent, std::uint64_t column, PrintMode mode,
                          std::size_t reserve_bytes) {
  out_.reserve(reserve_bytes);
  Frame output;
  output.column = column;
  output.line_indent = indent;
  frames_.push_back(output);
  push_command(root, indent, mode);
  run();
  align_comments();
  return std::move(out_);
}

void Engine::run() {
  while (true) {
    Frame &frame = frames_.back();
    if (frame.role != FrameRole::Output) {
      if (frame.overflowed || stack_.size() == frame.stack_base) {
        finish_scratch_frame();
        continue;
      }
    } else if (stack_.size() == frame.stack_base) {
      return;
    }
    const PrintCommand command = stack_.back();
    stack_.pop_back();
    execute(command);
  }
}

std::uint64_t Engine::rest_below() const noexcept {
  const Frame &frame = frames_.back();
  return stack_.size() > frame.stack_base ? stack_.back().rest : frame.base_rest;
}

void Engine::push_command(IrId node, std::uint64_t indent, PrintMode mode) {
  const IrNode &n = arena_.node(node);
  const IrMeasure &m = arena_.measure(node);
  const bool flat = mode == PrintMode::Flat;
  const std::uint64_t width = flat ? m.flat_line_width : m.break_line_width;
  const bool ends =
      (n.measure_flags & (flat ? IrNode::kFlatLineEnds : IrNode::kBreakLineEnds)) != 0;
  // The bottom of a frame is the end of the printing call: the line ends there.
  const std::uint64_t rest = ends ? width : saturating_add(width, rest_below());
  stack_.push_back({indent, rest, node, mode});
}

void Engine::execute(const PrintCommand &command) {
  const IrNode &node = arena_.node(command.node);
  Frame &frame = frames_.back();
  const std::uint64_t indent = command.indent;
  switch (node.kind) {
  case IrKind::Text:
    printer_write_text(frame, indent, arena_.node_text(node), node.c);
    return;
  case IrKind::Concat:
    for (std::uint32_t k = node.b; k-- > 0;) {
      push_command(arena_.child_at(node.a + k), indent, command.mode);
    }
    return;
  case IrKind::Line:
    if (command.mode == PrintMode::Break || frame.comment_on_line) {
      // After a trailing comment the separating space becomes the line
      // break that must follow the comment anyway.
      line_break(frame, indent);
    } else {
      printer_write_text(frame, indent, " ", 1);
    }
    return;
  case IrKind::SoftLine:
    if (command.mode == PrintMode::Break) {
      line_break(frame, indent);
    }
    return;
  case IrKind::HardLine:
    line_break(frame, indent);
    return;
  case IrKind::BlankLine:
    blank_line(frame, indent);
    return;
  case IrKind::Indent:
    push_command(IrId{node.a}, saturating_add(indent, indent_width_), command.mode);
    return;
  case IrKind::Break:
    push_command(IrId{node.a}, indent, PrintMode::Break);
    return;
  case IrKind::Group:
    push_command(IrId{node.a}, indent, decide_group(frame, node));
    return;
  case IrKind::IfBreak:
    push_command(IrId{command.mode == PrintMode::Flat ? node.a : node.b}, indent, command.mode);
    return;
  case IrKind::Verbatim:
    printer_write_multiline(frame, indent, arena_.node_text(node), false);
    return;
  case IrKind::RawText:
    printer_write_multiline(frame, indent, arena_.node_text(node), true);
    return;
  case IrKind::TrailingComment:
    write_trailing_comment(frame, indent, node);
    return;
  case IrKind::ConditionalGroup: {
    const std::uint64_t column = frame.column + owed(frame);
    // What follows on the line, the `,` after an argument, counts too.
    const auto [candidate, mode] = choose(node.a, node.b, command.node, true, column, rest_below());
    push_chosen(arena_.child_at(node.a + candidate), indent, mode);
    return;
  }
  case IrKind::ConditionalGroupAllLines:
    start_all_lines(command, node);
    return;
  case IrKind::Empty:
    return;
  }
}

PrintMode Engine::decide_group(const Frame &frame, const IrNode &node) {
  if ((node.flags & IrNode::kShouldBreak) != 0) {
    return PrintMode::Break;
  }
  const std::uint64_t column = frame.column + owed(frame);
  const IrId child{node.a};
  if ((node.flags & IrNode::kFirstLineOnly) != 0) {
    return fits(column, child, true, (node.flags & IrNode::kAllowOverlong) != 0) ? PrintMode::Flat
                                                                                 : PrintMode::Break;
  }
  // The content measure: the child flat, with no forced break or failing
  // node inside, ends within the width...
  if ((arena_.node(child).measure_flags & kFitsEnds) != 0) {
    return PrintMode::Break;
  }
  std::uint64_t end = saturating_add(column, arena_.measure(child).fits_width);
  if (end > line_width_) {
    return PrintMode::Break;
  }
  if ((arena_.node(child).measure_flags & IrNode::kFitsCrossesLine) != 0) {
    // A string spanning lines: the lines after its first one that the
    // layout shares with it fit too, and the rest goes on from its last.
    const IrCrossing &crossing = arena_.crossing(child);
    if (crossing.inner_width > line_width_ || crossing.tail_width > line_width_) {
      return PrintMode::Break;
    }
    end = crossing.tail_width;
  }
  // ...and so does the rest of the line after it.
  return saturating_add(end, rest_below()) <= line_width_ ? PrintMode::Flat : PrintMode::Break;
}

// ---------------------------------------------------------------------------
// All-lines conditional groups

void Engine::start_all_lines(const PrintCommand &command, const IrNode &node) {
  check_invariant(node.b > 0, kEmptyConditionalGroupAllLines);
  const Frame &frame = frames_.back();
  const std::uint64_t column = frame.column + owed(frame);
  // When the group is the last thing a scratch frame prints, from a clean
  // line state, the frame's verdict is that of the chosen candidate printed
  // on its own, which the cache may already know.
  const bool tail =
      (frame.role == FrameRole::CandidateTrial || frame.role == FrameRole::TailVerdict) &&
      stack_.size() == frame.stack_base && !frame.comment_on_line && owed(frame) == 0;
  const CacheKey key{command.indent, column, raw(command.node), CacheTable::Decision,
                     PrintMode::Flat};
  if (const CacheValue *known = cache_.find(key)) {
    decide_all_lines(command.node, known->candidate, known->mode, command.indent, column, tail);
    return;
  }
  try_candidates(command.node, 0, command.indent, column, tail);
}

void Engine::try_candidates(IrId group, std::uint32_t from, std::uint64_t indent,
                            std::uint64_t column, bool tail) {
  const IrNode &node = arena_.node(group);
  for (std::uint32_t j = from; j < node.b; ++j) {
    const IrId candidate = arena_.child_at(node.a + j);
    const CacheKey key{indent, column, raw(candidate), CacheTable::Verdict, PrintMode::Flat};
    if (const CacheValue *known = cache_.find(key)) {
      if (known->mode == PrintMode::Flat) {
        decide_all_lines(group, j, PrintMode::Flat, indent, column, tail);
        return;
      }
      continue;
    }
    push_scratch_frame(FrameRole::CandidateTrial, candidate, PrintMode::Flat, indent, column);
    Frame &trial = frames_.back();
    trial.group = group;
    trial.candidate = j;
    trial.tail = tail;
    return;
  }
  decide_all_lines(group, node.b - 1, PrintMode::Break, indent, column, tail);
}

void Engine::decide_all_lines(IrId group, std::uint32_t candidate, PrintMode mode,
                              std::uint64_t indent, std::uint64_t column, bool tail) {
  cache_.insert({indent, column, raw(group), CacheTable::Decision, PrintMode::Flat},
                {candidate, mode});
  const IrId chosen = arena_.child_at(arena_.node(group).a + candidate);
  if (!tail) {
    push_chosen(chosen, indent, mode);
    return;
  }
  // The frame on top has nothing else to print. A candidate taken flat was
  // measured from this very state and fits; one in break mode is measured
  // now, unless that was done before.
  Frame &frame = frames_.back();
  if (mode == PrintMode::Flat) {
    return;
  }
  const CacheKey key{indent, column, raw(chosen), CacheTable::Verdict, PrintMode::Break};
  if (const CacheValue *known = cache_.find(key)) {
    frame.overflowed = known->mode != PrintMode::Flat;
    return;
  }
  push_scratch_frame(FrameRole::TailVerdict, chosen, PrintMode::Break, indent, column);
}

void Engine::push_scratch_frame(FrameRole role, IrId node, PrintMode mode, std::uint64_t indent,
                                std::uint64_t column) {
  // A fresh printing call: the column given, nothing owed, flat or broken.
  Frame scratch;
  scratch.role = role;
  scratch.column = column;
  scratch.line_indent = indent;
  scratch.stack_base = stack_.size();
  scratch.verdict_node = node;
  scratch.verdict_mode = mode;
  scratch.verdict_indent = indent;
  scratch.verdict_column = column;
  // The first line already passes the width when it starts beyond it.
  scratch.overflowed = column > line_width_;
  frames_.push_back(scratch);
  push_command(node, indent, mode);
}

void Engine::push_chosen(IrId chosen, std::uint64_t indent, PrintMode mode) {
  Frame &frame = frames_.back();
  if (frame.role == FrameRole::Output) {
    push_command(chosen, indent, mode);
    return;
  }
  // Printing the candidate from this state is a pure function of the state:
  // the column, the owed indentation, a comment on the line, and the width
  // the rest of the line takes after it.
  CacheKey key{indent, frame.column, raw(chosen), CacheTable::Effect, mode};
  key.comment_on_line = frame.comment_on_line;
  key.owed = owed(frame);
  key.rest = rest_below();
  if (const CacheValue *known = cache_.find(key)) {
    frame.column = known->end_column;
    frame.pending_indent = known->pending_indent;
    frame.indent_pending = known->indent_pending;
    frame.comment_on_line = known->comment_on_line;
    frame.overflowed = known->overflowed;
    return;
  }
  Frame effect = frame;
  effect.role = FrameRole::Effect;
  effect.base_rest = key.rest;
  effect.stack_base = stack_.size();
  effect.effect_key = key;
  frames_.push_back(effect);
  push_command(chosen, indent, mode);
}

void Engine::finish_scratch_frame() {
  const Frame done = frames_.back();
  const bool verdict = !done.overflowed;
  stack_.resize(done.stack_base);
  frames_.pop_back();
  if (done.role == FrameRole::Effect) {
    CacheValue effect;
    effect.end_column = done.column;
    effect.pending_indent = done.pending_indent;
    effect.indent_pending = done.indent_pending;
    effect.comment_on_line = done.comment_on_line;
    effect.overflowed = done.overflowed;
    cache_.insert(done.effect_key, effect);
    Frame &frame = frames_.back();
    frame.column = done.column;
    frame.pending_indent = done.pending_indent;
    frame.indent_pending = done.indent_pending;
    frame.comment_on_line = done.comment_on_line;
    frame.overflowed = done.overflowed;
    return;
  }
  cache_.insert({done.verdict_indent, done.verdict_column, raw(done.verdict_node),
                 CacheTable::Verdict, done.verdict_mode},
                {0, verdict ? PrintMode::Flat : PrintMode::Break});
  if (done.role == FrameRole::TailVerdict) {
    // The frame below had nothing left but this node: its verdict is this one.
    frames_.back().overflowed = !verdict;
    return;
  }
  if (verdict) {
    decide_all_lines(done.group, done.candidate, PrintMode::Flat, done.verdict_indent,
                     done.verdict_column, done.tail);
    return;
  }
  try_candidates(done.group, done.candidate + 1, done.verdict_indent, done.verdict_column,
                 done.tail);
}

// ---------------------------------------------------------------------------
// First-line choice

std::pair<std::uint32_t, PrintMode> Engine::choose(std::uint32_t first_slot, std::uint32_t count,
                                                   IrId group, bool cacheable, std::uint64_t column,
                                                   std::uint64_t line_rest) {
  check_invariant(count > 0, kEmptyConditionalGroup);
  if (cacheable) {
    CacheKey key{0, column, raw(group), CacheTable::Choice, PrintMode::Flat};
    key.rest = line_rest;
    if (const CacheValue *known = cache_.find(key)) {
      return {known->candidate, known->mode};
    }
  }
  choice_frames_.clear();
  measure_stack_.clear();
  choice_frames_.push_back({true, cacheable, LineOutcome::Continues, false, group, first_slot,
                            count, 0, column, column, 0, line_rest});
  measure_stack_.push_back({arena_.child_at(first_slot), PrintMode::Flat});
  while (true) {
    ChoiceFrame &frame = choice_frames_.back();
    MeasureStep step = MeasureStep::Continue;
    NestedWork nested;
    if (frame.has_forced) {
      // A nested measure ended this one: the line ended, or it failed.
      step = frame.forced == LineOutcome::EndsLine ? MeasureStep::Accept : MeasureStep::Reject;
      frame.has_forced = false;
    } else {
      while (measure_stack_.size() > frame.stack_base) {
        const MeasureItem item = measure_stack_.back();
        measure_stack_.pop_back();
        step = measure_first_line(frame.column, item, nested);
        if (step != MeasureStep::Continue) {
          break;
        }
      }
    }
    if (step == MeasureStep::Nested) {
      // Decide the nested group (or measure its broken candidate) first; the
      // measure of this frame then goes on with the outcome.
      const std::uint64_t at = frame.column;
      if (nested.is_choice) {
        push_choice_frame(nested.node, at);
      } else {
        push_measure_frame(nested.node, at);
      }
      continue;
    }
    measure_stack_.resize(frame.stack_base);
    CacheValue outcome;
    outcome.end_column = frame.column;
    outcome.outcome = step == MeasureStep::Reject   ? LineOutcome::Rejected
                      : step == MeasureStep::Accept ? LineOutcome::EndsLine
                                                    : LineOutcome::Continues;
    if (outcome.outcome == LineOutcome::Continues &&
        saturating_add(frame.column, frame.line_rest) > line_width_) {
      outcome.outcome = LineOutcome::Rejected;
    }
    if (!frame.is_choice) {
      cache_.insert(
          {0, frame.start_column, raw(frame.node), CacheTable::FirstLine, PrintMode::Break},
          outcome);
      choice_frames_.pop_back();
      ChoiceFrame &below = choice_frames_.back();
      if (apply_outcome(below.column, outcome) != MeasureStep::Continue) {
        measure_stack_.resize(below.stack_base);
        below.forced = outcome.outcome;
        below.has_forced = true;
      }
      continue;
    }
    if (outcome.outcome == LineOutcome::Rejected && frame.candidate + 1 < frame.count) {
      ++frame.candidate;
      frame.column = frame.start_column;
      measure_stack_.push_back(
          {arena_.child_at(frame.first_slot + frame.candidate), PrintMode::Flat});
      continue;
    }
    CacheValue decision = outcome;
    if (outcome.outcome == LineOutcome::Rejected) {
      decision.candidate = frame.count - 1;
      decision.mode = PrintMode::Break;
    } else {
      decision.candidate = frame.candidate;
      decision.mode = PrintMode::Flat;
    }
    if (frame.cacheable) {
      CacheKey key{0, frame.start_column, raw(frame.node), CacheTable::Choice, PrintMode::Flat};
      key.rest = frame.line_rest;
      cache_.insert(key, decision);
    }
    const std::uint64_t start = frame.start_column;
    const IrId chosen = arena_.child_at(frame.first_slot + decision.candidate);
    choice_frames_.pop_back();
    if (choice_frames_.empty()) {
      return {decision.candidate, decision.mode};
    }
    // The frame below goes on as if it had measured the chosen candidate
    // itself: a candidate taken flat was measured just now; one in break
    // mode is measured on its own, unless that was done before.
    ChoiceFrame &below = choice_frames_.back();
    const CacheValue *known = &decision;
    if (decision.mode == PrintMode::Break) {
      known = cache_.find({0, start, raw(chosen), CacheTable::FirstLine, PrintMode::Break});
      if (known == nullptr) {
        push_measure_frame(chosen, start);
        continue;
      }
    }
    const CacheValue applied = *known;
    if (apply_outcome(below.column, applied) != MeasureStep::Continue) {
      measure_stack_.resize(below.stack_base);
      below.forced = applied.outcome;
      below.has_forced = true;
    }
  }
}

void Engine::push_choice_frame(IrId group, std::uint64_t column) {
  const IrNode &node = arena_.node(group);
  check_invariant(node.b > 0, node.kind == IrKind::ConditionalGroup
                                  ? kEmptyConditionalGroup
                                  : kEmptyConditionalGroupAllLines);
  choice_frames_.push_back({true, true, LineOutcome::Continues, false, group, node.a, node.b, 0,
                            column, column, measure_stack_.size(), 0});
  measure_stack_.push_back({arena_.child_at(node.a), PrintMode::Flat});
}

void Engine::push_measure_frame(IrId node, std::uint64_t column) {
  choice_frames_.push_back({false, true, LineOutcome::Continues, false, node, 0, 0, 0, column,
                            column, measure_stack_.size(), 0});
  measure_stack_.push_back({node, PrintMode::Break});
}

MeasureStep Engine::apply_outcome(std::uint64_t &column, const CacheValue &outcome) {
  switch (outcome.outcome) {
  case LineOutcome::Continues:
    column = outcome.end_column;
    return MeasureStep::Continue;
  case LineOutcome::EndsLine:
    return MeasureStep::Accept;
  case LineOutcome::Rejected:
    break;
  }
  return MeasureStep::Reject;
}

MeasureStep Engine::measure_first_line(std::uint64_t &column, MeasureItem item,
                                       NestedWork &nested) {
  const IrNode &node = arena_.node(item.node);
  const bool flat = item.mode == PrintMode::Flat;
  if ((node.measure_flags & IrNode::kDynamic) == 0) {
    // Without groups, conditional groups or raw text inside, the first-line
    // measure of a node is its line summary in its mode.
    const IrMeasure &m = arena_.measure(item.node);
    column = saturating_add(column, flat ? m.flat_line_width : m.break_line_width);
    if (column > line_width_) {
      return MeasureStep::Reject;
    }
    const std::uint8_t ends = flat ? IrNode::kFlatLineEnds : IrNode::kBreakLineEnds;
    return (node.measure_flags & ends) != 0 ? MeasureStep::Accept : MeasureStep::Continue;
  }
  switch (node.kind) {
  case IrKind::Concat:
    for (std::uint32_t k = node.b; k-- > 0;) {
      measure_stack_.push_back({arena_.child_at(node.a + k), item.mode});
    }
    return MeasureStep::Continue;
  case IrKind::Indent:
    measure_stack_.push_back({IrId{node.a}, item.mode});
    return MeasureStep::Continue;
  case IrKind::Break:
    measure_stack_.push_back({IrId{node.a}, PrintMode::Break});
    return MeasureStep::Continue;
  case IrKind::Group: {
    const IrId child{node.a};
    PrintMode mode = PrintMode::Break;
    if ((node.flags & IrNode::kShouldBreak) == 0 &&
        fits(column, child, (node.flags & IrNode::kFirstLineOnly) != 0,
             (node.flags & IrNode::kAllowOverlong) != 0)) {
      mode = PrintMode::Flat;
    }
    measure_stack_.push_back({child, mode});
    return MeasureStep::Continue;
  }
  case IrKind::IfBreak:
    measure_stack_.push_back({IrId{flat ? node.a : node.b}, item.mode});
    return MeasureStep::Continue;
  case IrKind::RawText:
    return MeasureStep::Reject;
  case IrKind::ConditionalGroup:
  case IrKind::ConditionalGroupAllLines: {
    // The group's choice at this column, and how the measure goes on
    // through the chosen candidate, are both known once decided.
    const CacheValue *known =
        cache_.find({0, column, raw(item.node), CacheTable::Choice, PrintMode::Flat});
    if (known == nullptr) {
      nested = {item.node, true};
      return MeasureStep::Nested;
    }
    if (known->mode == PrintMode::Flat) {
      return apply_outcome(column, *known);
    }
    const IrId chosen = arena_.child_at(node.a + known->candidate);
    const CacheValue *measured =
        cache_.find({0, column, raw(chosen), CacheTable::FirstLine, PrintMode::Break});
    if (measured == nullptr) {
      nested = {chosen, false};
      return MeasureStep::Nested;
    }
    return apply_outcome(column, *measured);
  }
  case IrKind::Text:
  case IrKind::Line:
  case IrKind::SoftLine:
  case IrKind::HardLine:
  case IrKind::BlankLine:
  case IrKind::Verbatim:
  case IrKind::TrailingComment:
  case IrKind::Empty:
    break;
  }
  throw InvariantError("printer: a node without groups is marked dynamic");
}

// ---------------------------------------------------------------------------
// fits

bool Engine::fits(std::uint64_t column, IrId node, bool first_line_mode, bool allow_overlong) {
  std::uint64_t remaining = column > line_width_ ? 0 : line_width_ - column;
  const bool overlong = first_line_mode && allow_overlong;
  fits_stack_.clear();
  fits_stack_.push_back(node);
  while (!fits_stack_.empty()) {
    const IrId id = fits_stack_.back();
    fits_stack_.pop_back();
    const IrNode &n = arena_.node(id);
    const IrMeasure &m = arena_.measure(id);
    const std::uint8_t end = n.measure_flags & kFitsEnds;
    if (m.fits_width <= remaining) {
      if ((n.measure_flags & IrNode::kFitsCrossesLine) != 0) {
        // The first line ends inside a text, within the width; the measure
        // goes on from the text's last line.
        if (first_line_mode) {
          return true;
        }
        const IrCrossing &crossing = arena_.crossing(id);
        if (end != 0 || crossing.inner_width > line_width_ || crossing.tail_width > line_width_) {
          return false;
        }
        remaining = line_width_ - crossing.tail_width;
        continue;
      }
      // Everything up to the node's end, or the whole node, fits.
      if (end == 0) {
        remaining -= m.fits_width;
        continue;
      }
      return end == IrNode::kFitsEndsAtBreak && first_line_mode;
    }
    if (!overlong) {
      return false;
    }
    // Some text or line inside passes the room left before any end: find
    // the first one, which decides.
    switch (n.kind) {
    case IrKind::Text:
    case IrKind::Verbatim:
      return m.fits_width >= line_width_;
    case IrKind::Concat:
      for (std::uint32_t k = n.b; k-- > 0;) {
        fits_stack_.push_back(arena_.child_at(n.a + k));
      }
      break;
    case IrKind::Indent:
    case IrKind::Break:
    case IrKind::Group:
    case IrKind::IfBreak:
      fits_stack_.push_back(IrId{n.a});
      break;
    case IrKind::ConditionalGroup:
    case IrKind::ConditionalGroupAllLines:
      fits_stack_.push_back(arena_.child_at(n.a));
      break;
    case IrKind::Line: // needs one column, and none is left
    case IrKind::SoftLine:
    case IrKind::HardLine:
    case IrKind::BlankLine:
    case IrKind::RawText:
    case IrKind::TrailingComment:
    case IrKind::Empty:
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Writing

void Engine::write_owed_indent(Frame &frame) {
  if (!frame.indent_pending) {
    return;
  }
  frame.indent_pending = false;
  if (frame.pending_indent == 0) {
    return;
  }
  if (frame.role == FrameRole::Output) {
    out_.append(frame.pending_indent, ' ');
  }
  frame.column += frame.pending_indent;
  note_column(frame);
}

void Engine::line_break(Frame &frame, std::uint64_t indent) {
  if (frame.role == FrameRole::Output) {
    out_.push_back('\n');
  }
  frame.line += 1;
  frame.column = 0;
  frame.pending_indent = indent;
  frame.line_indent = indent;
  frame.indent_pending = true;
  frame.comment_on_line = false;
}

void Engine::blank_line(Frame &frame, std::uint64_t indent) {
  if (frame.role == FrameRole::Output) {
    out_.push_back('\n');
  }
  frame.line += 1;
  line_break(frame, indent);
}

void Engine::printer_write_text(Frame &frame, std::uint64_t indent, std::string_view text,
                                std::uint64_t width) {
  if (text.empty()) {
    return; // the owed indentation stays owed
  }
  if (frame.comment_on_line) {
    line_break(frame, indent);
  }
  write_owed_indent(frame);
  if (frame.role == FrameRole::Output) {
    out_.append(text);
  }
  frame.column += width;
  note_column(frame);
}

void Engine::printer_write_multiline(Frame &frame, std::uint64_t indent, std::string_view text,
                                     bool drop_indent) {
  std::size_t newline = text.find('\n');
  const std::string_view first = text.substr(0, newline);
  if (frame.comment_on_line && !first.empty()) {
    line_break(frame, indent);
  }
  if (drop_indent) {
    frame.indent_pending = false;
    frame.pending_indent = 0;
  }
  // The owed indentation goes before the first piece, also an empty one.
  write_owed_indent(frame);
  const bool output = frame.role == FrameRole::Output;
  if (output) {
    out_.append(first);
  }
  frame.column += utf8::count_scalars(first);
  note_column(frame);
  while (newline != std::string_view::npos && !frame.overflowed) {
    const std::size_t start = newline + 1;
    newline = text.find('\n', start);
    const std::string_view piece = text.substr(
        start, newline == std::string_view::npos ? std::string_view::npos : newline - start);
    if (output) {
      out_.push_back('\n');
      out_.append(piece);
    }
    // Later lines start at column 0 with no indentation added. The lines
    // between the first and the last are as written in every layout, so a
    // scratch print measures only the last, where the layout goes on.
    frame.line += 1;
    frame.column = utf8::count_scalars(piece);
    frame.indent_pending = false;
    frame.comment_on_line = false;
    if (newline == std::string_view::npos) {
      note_column(frame);
    }
  }
}

void Engine::write_trailing_comment(Frame &frame, std::uint64_t indent, const IrNode &node) {
  const std::string_view text = arena_.node_text(node);
  if (text.empty()) {
    return; // prints nothing and takes part in no alignment
  }
  if (frame.comment_on_line) {
    // Two comments never share a line: the second would become part of the
    // first one's text.
    line_break(frame, indent);
  }
  write_owed_indent(frame);
  std::size_t spaces = 0;
  while (spaces < text.size() && text[spaces] == ' ') {
    ++spaces;
  }
  if (frame.role == FrameRole::Output) {
    records_.push_back({frame.line, frame.line_indent, out_.size(), out_.size() + spaces,
                        frame.column, node.c - spaces, (node.flags & IrNode::kAnnotation) != 0});
    out_.append(text);
  }
  frame.column += node.c;
  frame.comment_on_line = spaces < text.size();
  note_column(frame);
}

// ---------------------------------------------------------------------------
// Trailing-comment alignment

void Engine::align_comments() {
  struct Edit {
    std::size_t gap_start;
    std::size_t gap_end;
    std::uint64_t spaces;
  };
  std::vector<Edit> edits;
  const std::size_t n = records_.size();
  std::size_t i = 0;
  while (i < n) {
    const std::uint64_t line = records_[i].line;
    if (i + 1 < n && records_[i + 1].line == line) {
      // A line with two comments is never aligned and ends any run.
      while (i < n && records_[i].line == line) {
        ++i;
      }
      continue;
    }
    const CommentRecord &first = records_[i];
    std::size_t j = i + 1;
    while (j < n) {
      const CommentRecord &next = records_[j];
      const bool joins = next.line == records_[j - 1].line + 1 &&
                         next.annotation == first.annotation &&
                         (first.annotation || next.line_indent == first.line_indent) &&
                         !(j + 1 < n && records_[j + 1].line == next.line);
      if (!joins) {
        break;
      }
      ++j;
    }
    if (j - i >= 2) {
      std::uint64_t target = 0;
      for (std::size_t k = i; k < j; ++k) {
        target = std::max(target, records_[k].start_column);
      }
      target = saturating_add(target, 1);
      bool all_fit = true;
      for (std::size_t k = i; k < j; ++k) {
        all_fit = all_fit && saturating_add(target, records_[k].width) <= line_width_;
      }
      if (all_fit) {
        for (std::size_t k = i; k < j; ++k) {
          edits.push_back(
              {records_[k].gap_start, records_[k].gap_end, target - records_[k].start_column});
        }
      }
    }
    i = j;
  }
  if (edits.empty()) {
    return;
  }
  // Each edit replaces a gap of spaces by more or as many spaces (the usual
  // case: builders write one space before a comment), so the text is widened
  // in place, moving each piece once, from the back.
  std::uint64_t growth = 0;
  bool widens = true;
  for (const Edit &edit : edits) {
    widens = widens && edit.spaces >= edit.gap_end - edit.gap_start;
    growth += edit.spaces - (edit.gap_end - edit.gap_start);
  }
  if (widens) {
    const std::size_t old_size = out_.size();
    out_.resize(old_size + growth);
    char *text = out_.data();
    std::size_t end = old_size; // end of the piece still to move
    std::size_t shift = growth; // how far that piece moves
    for (std::size_t e = edits.size(); e-- > 0;) {
      const Edit &edit = edits[e];
      std::memmove(text + edit.gap_end + shift, text + edit.gap_end, end - edit.gap_end);
      shift -= edit.spaces - (edit.gap_end - edit.gap_start);
      std::memset(text + edit.gap_start + shift, ' ', edit.spaces);
      end = edit.gap_start;
    }
    return;
  }
  // Otherwise one pass into a new text, the same as applying the edits from
  // the back.
  std::string aligned;
  aligned.reserve(out_.size() + edits.size() * 8);
  std::size_t position = 0;
  for (const Edit &edit : edits) {
    aligned.append(out_, position, edit.gap_start - position);
    aligned.append(edit.spaces, ' ');
    position = edit.gap_end;
  }
  aligned.append(out_, position, std::string::npos);
  out_ = std::move(aligned);
}

} // namespace

std::string print(Ir root, std::uint64_t line_width, std::uint64_t indent_width,
                  std::uint64_t initial_indent, std::uint64_t initial_column,
                  PrintMode initial_mode, std::size_t reserve_bytes) {
  if (root.arena() == nullptr) {
    return {}; // the default `Empty`
  }
  Engine engine(*root.arena(), line_width, indent_width);
  return engine.print(root.id(), initial_indent, initial_column, initial_mode, reserve_bytes);
}

bool fits(std::uint64_t line_width, std::uint64_t column, Ir node, bool first_line_mode,
          bool allow_overlong) {
  if (node.arena() == nullptr) {
    return true;
  }
  Engine engine(*node.arena(), line_width, 0);
  return engine.fits(column, node.id(), first_line_mode, allow_overlong);
}

ConditionalChoice choose_conditional_group(std::uint64_t line_width, std::uint64_t column,
                                           IrList candidates) {
  check_invariant(!candidates.empty(), kEmptyConditionalGroup);
  Engine engine(*candidates.arena(), line_width, 0);
  const auto [candidate, mode] =
      engine.choose(candidates.first_slot(), candidates.size(), IrId{0}, false, column, 0);
  return {candidates[candidate], mode};
}

std::string_view resolve_line_ending(LineEnding line_ending, std::string_view source) {
  switch (line_ending) {
  case LineEnding::Lf:
    return "\n";
  case LineEnding::Crlf:
    return "\r\n";
  case LineEnding::Native:
#ifdef _WIN32
    return "\r\n";
#else
    return "\n";
#endif
  case LineEnding::Auto:
    break;
  }
  // The first line break decides. A lone "\r" before the first "\n" is an
  // old Mac line end ("x <- 1\ry <- 2\r"), which R reads as a line break.
  const std::size_t newline = source.find('\n');
  const std::size_t carriage = source.substr(0, newline).find('\r');
  if (carriage != std::string_view::npos && carriage + 1 != newline) {
    return "\r";
  }
  return newline != std::string_view::npos && newline > 0 && source[newline - 1] == '\r' ? "\r\n"
                                                                                         : "\n";
}

} // namespace orvex::formatter::printer
