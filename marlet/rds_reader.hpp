// The one reader of R's XDR serialisation, shared by the help reader
// (marlet/rds: `RValue`, code objects refused) and the code-database reader
// (rindex/rds: `RObject`, closures and calls kept). It knows the wire
// format: which objects follow a flags word, in which order, at which depth.
// What it makes of them is its builder's business, and what it does with
// code objects is the builder's `kCodeObjects` (see `CodeObjects`).
//
// Leaves (atomic vectors, strings, symbols, references, environment
// markers) are read in place; everything that holds further objects is a
// frame on an explicit stack, so a stream nested 5000 levels deep costs
// 5000 frames of heap and no thread stack. Values are built where they end
// up: a frame's `target` is its object's own slot, and children go into the
// target's storage or, when they are dropped, into the frame's `scratch`.
// Every builder function that starts or sets a value replaces it whole,
// attributes included, so children dropped one after another are read over
// the slot as the one before left it.
//
// A builder provides the value types and one function per thing the reader
// makes (see `HelpBuilder` in marlet/rds.cpp and `CodeBuilder` in
// src/rindex/rds.cpp):
//   using Value, Reference (a reference-table entry), Strings (the elements
//   of a character vector); static constexpr CodeObjects kCodeObjects;
//   begin(header, limits); set_nil, set_logicals, set_integers, set_reals,
//   start_strings, append_string, symbol_name, set_symbol,
//   symbol_reference, set_environment, set_special_environment,
//   finish_names, start_list, append_element, append_attribute,
//   set_from_reference; a builder that refuses code objects adds
//   reference_symbol, one that keeps them set_marker, marker_reference,
//   tag_name, start_pair_list, append_item, set_last_tag, dotted_tail,
//   start_closure, append_string_of, symbol_from, altrep_class,
//   expand_compact_sequence, expand_deferred_string and unwrap.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "marlet/rds_cursor.hpp"
#include "marlet/sexp_type.hpp"
#include "orvex-base/shared_text.hpp"

namespace orvex::marlet {

/// What a builder's expansion of an ALTREP state did.
enum class Expansion : std::uint8_t {
  Done,
  /// The state is not one of its class: the object is refused.
  NotThisClass,
  /// Its elements would pass the expansion budget.
  OverBudget,
};

template <typename Builder> class RdsReader {
public:
  using Value = typename Builder::Value;
  using Reference = typename Builder::Reference;
  using Strings = typename Builder::Strings;

  RdsReader(std::string_view input, const DecodeLimits &limits, Builder &builder)
      : cursor_(input, limits), builder_(builder) {}

  /// Reads the header and one object into `result`, which holds a default
  /// value. Bytes after the object are ignored. False on the first fault,
  /// which `failure` then holds; `result` is then partial and to be dropped.
  bool read(Value &result) {
    RdsHeader header;
    if (!cursor_.read_header(Builder::kCodeObjects, header)) {
      return false;
    }
    builder_.begin(header, cursor_.limits());
    if (!begin_child(0, Mode::Keep, &result)) {
      return false;
    }
    while (height_ > 0) {
      if (!proceed()) {
        return false;
      }
    }
    return true;
  }

  [[nodiscard]] const RdsFailure &failure() const { return cursor_.failure(); }

private:
  static constexpr bool kKeepsCode = Builder::kCodeObjects == CodeObjects::Keep;

  // Whether the reader that refuses code objects keeps what it reads or
  // consumes it unseen (inside environments, where code may stand). The
  // reader that keeps code objects reads everything as kept.
  enum class Mode : std::uint8_t { Keep, Skip };

  enum class FrameKind : std::uint8_t {
    // Generic and expression vectors: `remaining` children into the
    // target's elements, or into scratch when `drops_children`.
    Elements,
    // A fixed run of `remaining` children: the last `n_kept` into `kept`,
    // the ones before into scratch (environments, promises, closures,
    // external pointers).
    Parts,
    // Character vectors and persistent names: `remaining` elements into
    // `strings`.
    Strings,
    // Attribute pairlists (both readers); skipped chains of cells (the
    // reader that refuses code); pair lists, calls and dots (the reader that
    // keeps code).
    Attributes,
    Chain,
    PairList,
    // A symbol whose print name is an object of another kind than a string.
    Symbol,
    Altrep,
    ByteCodeBody,
    ByteCodeCell,
    // An object whose flags word (`cell_flags`, at `cell_offset`) has been
    // read and whose reading waits for the loop: see `dispatch`.
    Pending,
  };

  // Where a frame is. Cell frames go Cell -> Tag -> (TagRead) -> Head ->
  // Next, and Tail after a final object that is no further cell; the other
  // frames use the phases named after them.
  enum class Phase : std::uint8_t {
    Start,
    Cell,
    Tag,
    TagRead,
    Head,
    Next,
    Tail,
    // ALTREP: the class information read, the state read, the attributes
    // read; a deferred string's pair cell, its tag, vector and tail.
    ClassRead,
    StateRead,
    Done,
    DeferredTag,
    DeferredVector,
    DeferredTail,
    DeferredExpand,
    // Byte code: the code vector read, the constants; a cell's objects
    // before its head, its rest.
    Count,
    Constant,
    Skips,
    Rest,
  };

  enum class AltrepClass : std::uint8_t {
    DeferredString,
    IntegerSequence,
    RealSequence,
    Wrapper,
    Unknown
  };

  // Plain data: a frame is pushed and popped for every nested object.
  struct Frame {

    FrameKind kind;
    Mode mode;
    Phase phase = Phase::Start;
    // The object's type: a character vector's or persistent name's, a
    // byte-code cell's current one.
    SexpType type = SexpType::Nil;
    AltrepClass altrep = AltrepClass::Unknown;
    // Read the target's attributes once the frame completes.
    bool wants_attributes = false;
    bool drops_children = false;
    // A pair list's first cell, whose attributes are the list's.
    bool first = true;
    std::uint8_t n_kept = 0;
    // The depth of the object (of the current cell for cell frames). 64
    // bits, so that `depth + 1` cannot wrap under any limit.
    std::uint64_t depth;
    std::uint64_t remaining = 0;
    // The current cell's flags word and its offset.
    std::uint32_t cell_flags = 0;
    std::uint64_t cell_offset = 0;
    Value *target;
    Value *kept[2] = {nullptr, nullptr};
    // The current cell's value slot: an attribute's value or an item's.
    Value *item = nullptr;
    Strings *strings = nullptr;
    // Where children that are read and dropped go: the slot of the frame's
    // level of the stack.
    Value *scratch = nullptr;
  };

  // One level of the stack: a frame and the slot its dropped children use.
  struct Level {
    Frame frame;
    Value scratch;
  };

  // ---- frames ----

  // The stack is blocks of 16 levels that never move and are kept once
  // made, the first one inside the reader: a popped level keeps its storage
  // and its scratch value for the next frame pushed at that height, so a
  // reader that goes up and down the same levels allocates nothing, and a
  // frame and its scratch stay where they are while frames are pushed above
  // them. (A deque would free and allocate a block each time the top crossed
  // a block's edge.) Most records nest fewer than 16 levels.
  static constexpr std::size_t kLevelsPerBlock = 16;

  Level &level_at(std::size_t height) {
    if (height < kLevelsPerBlock) {
      return first_levels_[height];
    }
    return blocks_[height / kLevelsPerBlock - 1][height % kLevelsPerBlock];
  }

  Frame &push(FrameKind kind, Mode mode, std::uint64_t depth, Value *target) {
    if (height_ == (blocks_.size() + 1) * kLevelsPerBlock) {
      blocks_.push_back(std::make_unique<Level[]>(kLevelsPerBlock));
    }
    Level &level = level_at(height_++);
    level.frame = Frame{.kind = kind, .mode = mode, .depth = depth, .target = target};
    level.frame.scratch = &level.scratch;
    return level.frame;
  }
  Frame &top() { return level_at(height_ - 1).frame; }
  void pop() { --height_; }

  // Pops the finished top frame, then reads the attributes that follow its
  // object when its flags announced them.
  bool complete_frame() {
    const Frame &frame = top();
    const bool wants_attributes = frame.wants_attributes;
    Value *target = frame.target;
    const std::uint64_t depth = frame.depth;
    const Mode mode = frame.mode;
    pop();
    return !wants_attributes || begin_attributes(target, depth, mode);
  }

  // Moves the frame on top of the stack one step: starts its next child,
  // or completes it. `frame` stays valid while frames are pushed above it.
  bool proceed() {
    Frame &frame = top();
    switch (frame.kind) {
    case FrameKind::Elements:
      return proceed_elements(frame);
    case FrameKind::Parts:
      return proceed_parts(frame);
    case FrameKind::Strings:
      return proceed_strings(frame);
    case FrameKind::Attributes:
      if constexpr (kKeepsCode) {
        return proceed_cells(frame);
      } else {
        return proceed_data_attributes(frame);
      }
    case FrameKind::Chain:
      if constexpr (!kKeepsCode) {
        return proceed_chain(frame);
      }
      break;
    case FrameKind::PairList:
    case FrameKind::Symbol:
    case FrameKind::Altrep:
    case FrameKind::ByteCodeBody:
    case FrameKind::ByteCodeCell:
      if constexpr (kKeepsCode) {
        return proceed_code(frame);
      }
      break;
    case FrameKind::Pending: {
      const std::uint32_t flags = frame.cell_flags;
      const std::uint64_t offset = frame.cell_offset;
      const std::uint64_t depth = frame.depth;
      const Mode mode = frame.mode;
      Value *target = frame.target;
      pop();
      return dispatch(flags, offset, depth, mode, target);
    }
    }
    return false;
  }

  bool proceed_elements(Frame &frame) {
    if (frame.remaining == 0) {
      return complete_frame();
    }
    --frame.remaining;
    Value *slot = frame.drops_children ? frame.scratch : builder_.append_element(*frame.target);
    return begin_child(frame.depth + 1, frame.mode, slot);
  }

  bool proceed_parts(Frame &frame) {
    if (frame.remaining == 0) {
      return complete_frame();
    }
    Value *slot = frame.remaining <= frame.n_kept ? frame.kept[frame.n_kept - frame.remaining]
                                                  : frame.scratch;
    --frame.remaining;
    return begin_child(frame.depth + 1, frame.mode, slot);
  }

  Frame &push_parts(std::uint64_t depth, Mode mode, Value *target, std::uint64_t count) {
    Frame &frame = push(FrameKind::Parts, mode, depth, target);
    frame.remaining = count;
    return frame;
  }

  // ---- objects ----

  // Reads the flags word of an object at `depth` and reads it into
  // `target`, which holds a default value.
  bool begin_child(std::uint64_t depth, Mode mode, Value *target) {
    if (!cursor_.check_depth(depth)) {
      return false;
    }
    const std::uint64_t offset = cursor_.position();
    std::uint32_t flags = 0;
    return cursor_.read_word(flags) && dispatch(flags, offset, depth, mode, target);
  }

  // A finished object's attributes, when its flags announce them.
  bool finish(std::uint32_t flags, std::uint64_t depth, Mode mode, Value *target) {
    return !has_attributes(flags) || begin_attributes(target, depth, mode);
  }

  bool add_reference(Reference entry) {
    if (!cursor_.check_reference_room(references_.size())) {
      return false;
    }
    references_.push_back(std::move(entry));
    return true;
  }

  // The object whose flags word, at `offset`, has been read. R reads no
  // attributes after NULL, a symbol, a lone string or a persistent name,
  // nor does the reader that keeps code; the reader that refuses it takes
  // them wherever the flags announce them.
  //
  // Most objects start their first child at once, so an object whose first
  // child starts another the same way (an ALTREP object whose class is one,
  // byte code whose code is byte code, attributes that are an object with
  // attributes) nests one call per level, and 5000 levels overflow a 2 MiB
  // thread stack. Past `kMaxNestedDispatches` calls within one step of the
  // loop, the object waits on the stack as a `Pending` frame, read next by
  // the loop: every caller returns at once after starting a child, so the
  // order of reading is the same.
  bool dispatch(std::uint32_t flags, std::uint64_t offset, std::uint64_t depth, Mode mode,
                Value *target) {
    if (nested_dispatches_ >= kMaxNestedDispatches) {
      Frame &pending = push(FrameKind::Pending, mode, depth, target);
      pending.cell_flags = flags;
      pending.cell_offset = offset;
      return true;
    }
    ++nested_dispatches_;
    const bool read = dispatch_now(flags, offset, depth, mode, target);
    --nested_dispatches_;
    return read;
  }

  bool dispatch_now(std::uint32_t flags, std::uint64_t offset, std::uint64_t depth, Mode mode,
                    Value *target) {
    const SexpType type = type_of(flags);
    switch (type) {
    case SexpType::Nil:
    case SexpType::NilValue:
      builder_.set_nil(*target);
      return kKeepsCode || finish(flags, depth, mode, target);
    case SexpType::Symbol:
      return read_symbol(flags, depth, mode, target);
    case SexpType::Char: {
      Strings &strings = builder_.start_strings(*target, 1);
      RawString string;
      if (!cursor_.read_string(flags, string)) {
        return false;
      }
      builder_.append_string(strings, string);
      return kKeepsCode || finish(flags, depth, mode, target);
    }
    case SexpType::Logical:
    case SexpType::Integer:
    case SexpType::Real: {
      std::uint64_t length = 0;
      std::optional<WordSpan> elements;
      if (!cursor_.read_length(false, length) ||
          !cursor_.read_elements(length, type == SexpType::Real ? 8 : 4, elements)) {
        return false;
      }
      if (type == SexpType::Logical) {
        builder_.set_logicals(*target, *elements);
      } else if (type == SexpType::Integer) {
        builder_.set_integers(*target, *elements);
      } else {
        builder_.set_reals(*target, *elements);
      }
      return finish(flags, depth, mode, target);
    }
    case SexpType::String:
      return begin_strings(flags, type, depth, mode, target);
    case SexpType::Persist:
    case SexpType::Package:
    case SexpType::Namespace: {
      // A word that R writes as 0, then the names as a character vector.
      std::uint32_t skipped = 0;
      return cursor_.read_word(skipped) && begin_strings(flags, type, depth, mode, target);
    }
    case SexpType::List:
      return begin_elements(flags, depth, mode, target);
    case SexpType::Expression:
      if constexpr (kKeepsCode) {
        return begin_elements(flags, depth, mode, target);
      } else {
        if (mode == Mode::Keep) {
          return cursor_.fail_type(type, offset);
        }
        std::uint64_t length = 0;
        if (!cursor_.read_length(false, length)) {
          return false;
        }
        Frame &frame = push(FrameKind::Elements, Mode::Skip, depth, target);
        frame.drops_children = true;
        frame.wants_attributes = has_attributes(flags);
        frame.remaining = length;
        return true;
      }
    case SexpType::Environment: {
      std::uint32_t locked = 0;
      if (!cursor_.read_word(locked) || !add_reference(builder_.set_environment(*target))) {
        return false;
      }
      // Enclosure, frame, hash table and attributes, all dropped. An entry
      // of the frame may refer back to the environment, entered first.
      push_parts(depth, Mode::Skip, target, 4);
      return true;
    }
    case SexpType::BaseEnv:
    case SexpType::BaseNamespace:
    case SexpType::EmptyEnv:
    case SexpType::GlobalEnv:
      builder_.set_special_environment(*target, type);
      return true;
    case SexpType::Reference: {
      std::uint64_t index = 0;
      std::uint64_t index_offset = 0;
      return cursor_.read_reference_index(flags, offset, references_.size(), index, index_offset) &&
             (builder_.set_from_reference(*target, references_[index - 1], cursor_.budget()) ||
              cursor_.fail_expanded());
    }
    case SexpType::PairList:
    case SexpType::Call:
    case SexpType::Dots:
    case SexpType::Closure:
    case SexpType::Promise:
    case SexpType::Special:
    case SexpType::Builtin:
    case SexpType::Complex:
    case SexpType::Raw:
    case SexpType::S4:
    case SexpType::MissingArg:
    case SexpType::UnboundValue:
      if constexpr (kKeepsCode) {
        return dispatch_code(flags, depth, target);
      } else {
        return mode == Mode::Keep ? cursor_.fail_type(type, offset)
                                  : skip_code(flags, offset, depth, target);
      }
    case SexpType::AttributedPairList:
    case SexpType::AttributedCall:
    case SexpType::ByteCode:
    case SexpType::ExternalPointer:
    case SexpType::Altrep:
      if constexpr (kKeepsCode) {
        return dispatch_code(flags, depth, target);
      } else {
        return cursor_.fail_type(type, offset);
      }
    case SexpType::WeakReference:
    case SexpType::ByteCodeReference:
    case SexpType::ByteCodeDefinition:
    case SexpType::GenericReference:
      break;
    }
    // Weak references, the byte-code cell codes outside byte code, and the
    // codes R does not write.
    return cursor_.fail_type(type, offset);
  }

  // A symbol: its print name, then its entry in the reference table. The
  // reader that refuses code wants a string that is text; the one that
  // keeps it takes the first string of any object, one level down, and
  // leaves a symbol without one unnamed.
  bool read_symbol(std::uint32_t flags, std::uint64_t depth, Mode mode, Value *target) {
    if constexpr (kKeepsCode) {
      if (!cursor_.check_depth(depth + 1)) {
        return false;
      }
    }
    const std::uint64_t offset = cursor_.position();
    std::uint32_t name_flags = 0;
    if (!cursor_.read_word(name_flags)) {
      return false;
    }
    if constexpr (kKeepsCode) {
      if (type_of(name_flags) != SexpType::Char) {
        push(FrameKind::Symbol, mode, depth, target);
        return dispatch(name_flags, offset, depth + 1, mode, target);
      }
    }
    SharedText name;
    return read_print_name(name_flags, offset, name) &&
           add_reference(builder_.set_symbol(*target, std::move(name))) &&
           (kKeepsCode || finish(flags, depth, mode, target));
  }

  // A print name whose flags word, at `offset`, has been read: a string
  // that converts to text.
  bool read_print_name(std::uint32_t flags, std::uint64_t offset, SharedText &name) {
    if (type_of(flags) != SexpType::Char) {
      return cursor_.fail_type(type_of(flags), offset);
    }
    RawString string;
    if (!cursor_.read_string(flags, string)) {
      return false;
    }
    std::optional<SharedText> text = builder_.symbol_name(string);
    if (!text) {
      return cursor_.fail({RdsFailureKind::SymbolNameNotText, offset, 0, 0, false});
    }
    name = std::move(*text);
    return true;
  }

  // A generic vector (and, for the reader that keeps code, an expression
  // vector). An element takes at least its flags word; with room reserved
  // for every element the input can hold, the elements never move while
  // one of them is being read. The reader that keeps code fails at once on
  // a count the input cannot hold.
  bool begin_elements(std::uint32_t flags, std::uint64_t depth, Mode mode, Value *target) {
    std::uint64_t length = 0;
    if (!cursor_.read_length(false, length) || !check_room(length)) {
      return false;
    }
    builder_.start_list(*target, cursor_.reservable(length, 4));
    Frame &frame = push(FrameKind::Elements, mode, depth, target);
    frame.wants_attributes = has_attributes(flags);
    frame.remaining = length;
    return true;
  }

  // A character vector or, after its first word, a persistent name's
  // strings. A string takes at least its flags and length words. The
  // elements are read here while they are strings; a frame is pushed only
  // at an element of another kind, which the reader that keeps code reads
  // as an object one level down for its first string (else NA), and the
  // one that refuses code refuses.
  bool begin_strings(std::uint32_t flags, SexpType type, std::uint64_t depth, Mode mode,
                     Value *target) {
    std::uint64_t length = 0;
    if (!cursor_.read_length(type != SexpType::String, length) || !check_room(length)) {
      return false;
    }
    Strings &strings =
        builder_.start_strings(*target, kKeepsCode ? length : cursor_.reservable(length, 8));
    const bool wants_attributes =
        has_attributes(flags) && (!kKeepsCode || type == SexpType::String);
    std::uint64_t remaining = length;
    std::uint32_t other_flags = 0;
    std::uint64_t other_offset = 0;
    switch (read_strings(strings, remaining, depth, other_flags, other_offset)) {
    case Run::Failed:
      return false;
    case Run::Done:
      return finish_strings(type, depth, mode, target, wants_attributes);
    case Run::Other:
      break;
    }
    Frame &frame = push(FrameKind::Strings, mode, depth, target);
    frame.type = type;
    frame.remaining = remaining;
    frame.strings = &strings;
    frame.wants_attributes = wants_attributes;
    return dispatch(other_flags, other_offset, depth + 1, mode, frame.scratch);
  }

  // The element read over the frame's scratch, then the rest as above.
  bool proceed_strings(Frame &frame) {
    if constexpr (kKeepsCode) {
      builder_.append_string_of(*frame.strings, std::move(*frame.scratch));
    }
    std::uint32_t other_flags = 0;
    std::uint64_t other_offset = 0;
    switch (read_strings(*frame.strings, frame.remaining, frame.depth, other_flags, other_offset)) {
    case Run::Failed:
      return false;
    case Run::Other:
      return dispatch(other_flags, other_offset, frame.depth + 1, frame.mode, frame.scratch);
    case Run::Done:
      break;
    }
    const Frame done = frame;
    pop();
    return finish_strings(done.type, done.depth, done.mode, done.target, done.wants_attributes);
  }

  enum class Run : std::uint8_t { Done, Other, Failed };

  // Reads `remaining` elements of a character vector at `depth` while they
  // are strings. `Other` gives the flags word, and its offset, of the first
  // element of another kind where the reader keeps code.
  Run read_strings(Strings &strings, std::uint64_t &remaining, std::uint64_t depth,
                   std::uint32_t &other_flags, std::uint64_t &other_offset) {
    while (remaining > 0) {
      --remaining;
      if constexpr (kKeepsCode) {
        if (!cursor_.check_depth(depth + 1)) {
          return Run::Failed;
        }
      }
      const std::uint64_t offset = cursor_.position();
      std::uint32_t flags = 0;
      if (!cursor_.read_word(flags)) {
        return Run::Failed;
      }
      if (type_of(flags) != SexpType::Char) {
        if constexpr (kKeepsCode) {
          other_flags = flags;
          other_offset = offset;
          return Run::Other;
        } else {
          cursor_.fail_type(type_of(flags), offset);
          return Run::Failed;
        }
      }
      RawString string;
      if (!cursor_.read_string(flags, string)) {
        return Run::Failed;
      }
      builder_.append_string(strings, string);
    }
    return Run::Done;
  }

  // A persistent name's entry in the reference table, then the vector's
  // attributes.
  bool finish_strings(SexpType type, std::uint64_t depth, Mode mode, Value *target,
                      bool wants_attributes) {
    if (type != SexpType::String && !add_reference(builder_.finish_names(*target, type))) {
      return false;
    }
    return !wants_attributes || begin_attributes(target, depth, mode);
  }

  // Whether `count` objects of at least one word each can follow, for the
  // reader that keeps code; the other reserves what fits and reads on.
  bool check_room(std::uint64_t count) {
    if constexpr (kKeepsCode) {
      if (count > cursor_.remaining() / 4) {
        return cursor_.fail(
            {RdsFailureKind::UnexpectedEnd, cursor_.position(), count, cursor_.remaining(), false});
      }
    }
    return true;
  }

  // The attribute pairlist of `owner`, which sits at `owner_depth`; its
  // first cell is one level deeper.
  bool begin_attributes(Value *owner, std::uint64_t owner_depth, Mode mode) {
    if (!cursor_.check_depth(owner_depth + 1)) {
      return false;
    }
    const std::uint64_t offset = cursor_.position();
    std::uint32_t flags = 0;
    if (!cursor_.read_word(flags)) {
      return false;
    }
    const SexpType type = type_of(flags);
    if constexpr (kKeepsCode) {
      // Attributes that are no pair list are read and none.
      if (!is_pair_list_type(type)) {
        Frame &frame = push(FrameKind::Attributes, mode, owner_depth + 1, owner);
        frame.phase = Phase::Tail;
        return dispatch(flags, offset, owner_depth + 1, mode, frame.scratch);
      }
    } else if (type == SexpType::Nil || type == SexpType::NilValue) {
      return true;
    }
    Frame &frame = push(FrameKind::Attributes, mode, owner_depth + 1, owner);
    frame.phase = Phase::Cell;
    frame.cell_flags = flags;
    frame.cell_offset = offset;
    return true;
  }

  // ---- the reader that refuses code objects ----

  // The attribute pairlist as package data holds it: pair cells only, each
  // tagged with a symbol and counted against the element total, each one
  // level below the one before.
  bool proceed_data_attributes(Frame &frame) {
    switch (frame.phase) {
    case Phase::Cell: {
      const SexpType type = type_of(frame.cell_flags);
      if (type != SexpType::PairList) {
        return cursor_.fail_type(type, frame.cell_offset);
      }
      if (!cursor_.count_elements(1, frame.cell_offset + 4)) {
        return false;
      }
      frame.phase = Phase::Tag;
      // The cell's own attributes are read and dropped.
      return !has_attributes(frame.cell_flags) ||
             begin_attributes(frame.scratch, frame.depth, frame.mode);
    }
    case Phase::Tag: {
      if (!has_tag(frame.cell_flags)) {
        return fail_tag(frame.cell_offset);
      }
      SharedText tag;
      if (!read_attribute_tag(frame.depth + 1, tag)) {
        return false;
      }
      frame.phase = Phase::Next;
      return begin_child(frame.depth + 1, frame.mode,
                         builder_.append_attribute(*frame.target, std::move(tag)));
    }
    case Phase::Next: {
      const std::uint64_t offset = cursor_.position();
      std::uint32_t flags = 0;
      if (!cursor_.read_word(flags)) {
        return false;
      }
      if (type_of(flags) == SexpType::Nil || type_of(flags) == SexpType::NilValue) {
        pop();
        return true;
      }
      if (!cursor_.check_depth(frame.depth + 1)) {
        return false;
      }
      ++frame.depth;
      frame.cell_flags = flags;
      frame.cell_offset = offset;
      frame.phase = Phase::Cell;
      return true;
    }
    default:
      return false;
    }
  }

  bool fail_tag(std::uint64_t offset) {
    return cursor_.fail({RdsFailureKind::AttributeTagNotSymbol, offset, 0, 0, false});
  }

  // An attribute's tag at `depth`: a symbol, or a reference to one.
  bool read_attribute_tag(std::uint64_t depth, SharedText &tag) {
    if (!cursor_.check_depth(depth)) {
      return false;
    }
    const std::uint64_t offset = cursor_.position();
    std::uint32_t flags = 0;
    if (!cursor_.read_word(flags)) {
      return false;
    }
    const SexpType type = type_of(flags);
    if (type == SexpType::Symbol) {
      const std::uint64_t name_offset = cursor_.position();
      std::uint32_t name_flags = 0;
      return cursor_.read_word(name_flags) && read_print_name(name_flags, name_offset, tag) &&
             add_reference(builder_.symbol_reference(tag));
    }
    if (type != SexpType::Reference) {
      return fail_tag(offset);
    }
    std::uint64_t index = 0;
    std::uint64_t index_offset = 0;
    if (!cursor_.read_reference_index(flags, offset, references_.size(), index, index_offset)) {
      return false;
    }
    const SharedText *name = builder_.reference_symbol(references_[index - 1]);
    if (name == nullptr) {
      return fail_tag(index_offset);
    }
    tag = *name;
    return true;
  }

  // A code object inside an environment: consumed, and NULL.
  bool skip_code(std::uint32_t flags, std::uint64_t offset, std::uint64_t depth, Value *target) {
    const SexpType type = type_of(flags);
    switch (type) {
    case SexpType::PairList:
    case SexpType::Call:
    case SexpType::Dots:
    case SexpType::Closure:
    case SexpType::Promise: {
      Frame &frame = push(FrameKind::Chain, Mode::Skip, depth, target);
      frame.phase = Phase::Cell;
      frame.cell_flags = flags;
      frame.cell_offset = offset;
      return true;
    }
    case SexpType::Special:
    case SexpType::Builtin:
    case SexpType::Complex:
    case SexpType::Raw: {
      std::uint64_t length = 0;
      return cursor_.read_length(false, length) &&
             cursor_.skip_elements(length, type == SexpType::Complex ? 16 : 1) &&
             finish(flags, depth, Mode::Skip, target);
    }
    case SexpType::S4:
      return finish(flags, depth, Mode::Skip, target);
    default:
      // The missing-argument and unbound-value markers.
      return true;
    }
  }

  // A pairlist-like chain in skip mode, cell by cell along its tail at one
  // depth; each cell's parts are one level below it. A closure and a
  // promise are read as such cells too.
  bool proceed_chain(Frame &frame) {
    const std::uint64_t depth = frame.depth;
    switch (frame.phase) {
    case Phase::Cell:
      if (!cursor_.count_elements(1, frame.cell_offset + 4)) {
        return false;
      }
      frame.phase = Phase::Tag;
      return !has_attributes(frame.cell_flags) ||
             begin_attributes(frame.scratch, depth, Mode::Skip);
    case Phase::Tag:
      frame.phase = Phase::Head;
      return !has_tag(frame.cell_flags) || begin_child(depth + 1, Mode::Skip, frame.scratch);
    case Phase::Head:
      frame.phase = Phase::Next;
      return begin_child(depth + 1, Mode::Skip, frame.scratch);
    case Phase::Next: {
      const std::uint64_t offset = cursor_.position();
      std::uint32_t flags = 0;
      if (!cursor_.read_word(flags)) {
        return false;
      }
      switch (type_of(flags)) {
      case SexpType::PairList:
      case SexpType::Closure:
      case SexpType::Promise:
      case SexpType::Call:
      case SexpType::Dots:
        frame.cell_flags = flags;
        frame.cell_offset = offset;
        frame.phase = Phase::Cell;
        return true;
      case SexpType::Nil:
      case SexpType::NilValue:
        pop();
        return true;
      default:
        frame.phase = Phase::Tail;
        return cursor_.check_depth(depth + 1) &&
               dispatch(flags, offset, depth + 1, Mode::Skip, frame.scratch);
      }
    }
    case Phase::Tail:
      pop();
      return true;
    default:
      return false;
    }
  }

  // ---- the reader that keeps code objects ----

  static bool is_pair_list_type(SexpType type) {
    return type == SexpType::PairList || type == SexpType::Call || type == SexpType::Dots ||
           type == SexpType::AttributedPairList || type == SexpType::AttributedCall;
  }

  bool dispatch_code(std::uint32_t flags, std::uint64_t depth, Value *target) {
    const SexpType type = type_of(flags);
    switch (type) {
    case SexpType::PairList:
    case SexpType::Call:
    case SexpType::Dots:
    case SexpType::AttributedPairList:
    case SexpType::AttributedCall: {
      builder_.start_pair_list(*target);
      Frame &frame = push(FrameKind::PairList, Mode::Keep, depth, target);
      frame.phase = Phase::Cell;
      frame.cell_flags = flags;
      return true;
    }
    case SexpType::Closure: {
      // The enclosing environment, when there is one, is dropped; the
      // formals and the body are read into the closure, after its
      // attributes.
      const auto [formals, body] = builder_.start_closure(*target);
      Frame &frame = push_parts(depth, Mode::Keep, target, has_tag(flags) ? 3 : 2);
      frame.n_kept = 2;
      frame.kept[0] = formals;
      frame.kept[1] = body;
      return !has_attributes(flags) || begin_attributes(target, depth, Mode::Keep);
    }
    case SexpType::Promise: {
      // The attributes, the environment when there is one, the value and
      // the expression: all dropped.
      builder_.set_marker(*target, type);
      Frame &frame = push_parts(depth, Mode::Keep, target, has_tag(flags) ? 3 : 2);
      return !has_attributes(flags) || begin_attributes(frame.scratch, depth, Mode::Keep);
    }
    case SexpType::Special:
    case SexpType::Builtin: {
      // The primitive's name is not kept; a negative length cannot be
      // skipped.
      const std::uint64_t offset = cursor_.position();
      std::uint32_t word = 0;
      if (!cursor_.read_word(word)) {
        return false;
      }
      if (static_cast<std::int32_t>(word) < 0) {
        return cursor_.fail(
            {RdsFailureKind::UnexpectedEnd, offset, word, cursor_.remaining(), false});
      }
      builder_.set_marker(*target, type);
      return cursor_.skip(word) && finish(flags, depth, Mode::Keep, target);
    }
    case SexpType::Complex:
    case SexpType::Raw: {
      std::uint64_t length = 0;
      builder_.set_marker(*target, type);
      return cursor_.read_length(false, length) &&
             cursor_.skip_elements(length, type == SexpType::Complex ? 16 : 1) &&
             finish(flags, depth, Mode::Keep, target);
    }
    case SexpType::S4:
      // No payload: the attributes are the object.
      builder_.set_marker(*target, type);
      return finish(flags, depth, Mode::Keep, target);
    case SexpType::MissingArg:
    case SexpType::UnboundValue:
      builder_.set_marker(*target, type);
      return true;
    case SexpType::ExternalPointer: {
      // Entered before its protected value and tag, which are dropped.
      if (!add_reference(builder_.marker_reference(type))) {
        return false;
      }
      builder_.set_marker(*target, type);
      push_parts(depth, Mode::Keep, target, 2).wants_attributes = has_attributes(flags);
      return true;
    }
    case SexpType::ByteCode: {
      // The number of shared cells, then the body, one level deeper. The
      // body is not rebuilt.
      if (!cursor_.skip(4)) {
        return false;
      }
      builder_.set_marker(*target, type);
      Frame *body = begin_byte_code_body(depth + 1, target);
      if (body == nullptr) {
        return false;
      }
      body->wants_attributes = has_attributes(flags);
      return true;
    }
    case SexpType::Altrep: {
      // The class information, the state and the attributes, which are
      // dropped. The class is read first, as it says how to read the state.
      Frame &frame = push(FrameKind::Altrep, Mode::Keep, depth, target);
      frame.phase = Phase::ClassRead;
      return begin_child(depth + 1, Mode::Keep, frame.scratch);
    }
    default:
      return false;
    }
  }

  bool proceed_code(Frame &frame) {
    switch (frame.kind) {
    case FrameKind::PairList:
      return proceed_cells(frame);
    case FrameKind::Symbol: {
      // The print name object has been read into the target.
      Value *target = frame.target;
      pop();
      return add_reference(builder_.symbol_from(*target));
    }
    case FrameKind::Altrep:
      return proceed_altrep(frame);
    case FrameKind::ByteCodeBody:
      return proceed_byte_code_body(frame);
    case FrameKind::ByteCodeCell:
      return proceed_byte_code_cell(frame);
    default:
      return false;
    }
  }

  // Pair lists, calls and dots, and attribute pairlists, as R reads them:
  // cell by cell along the tail at one depth, each cell's parts one level
  // below it. A tag names a cell when it is a symbol. The first cell's
  // attributes are a pair list's own, a later cell's are dropped. An
  // attribute list keeps its tagged cells. A tail that refers back is
  // checked, not followed; any other object in the place of NULL is a pair
  // list's dotted tail, and dropped after attributes.
  bool proceed_cells(Frame &frame) {
    const bool pair_list = frame.kind == FrameKind::PairList;
    switch (frame.phase) {
    case Phase::Cell:
      frame.phase = Phase::Tag;
      if (!has_attributes(frame.cell_flags)) {
        return true;
      }
      return begin_attributes(pair_list && frame.first ? frame.target : frame.scratch, frame.depth,
                              Mode::Keep);
    case Phase::Tag:
      frame.item = pair_list ? builder_.append_item(*frame.target) : nullptr;
      if (has_tag(frame.cell_flags)) {
        frame.phase = Phase::TagRead;
        return begin_child(frame.depth + 1, Mode::Keep, frame.scratch);
      }
      frame.phase = Phase::Head;
      return true;
    case Phase::TagRead:
      if (std::optional<SharedText> tag = builder_.tag_name(*frame.scratch)) {
        if (pair_list) {
          builder_.set_last_tag(*frame.target, std::move(*tag));
        } else {
          frame.item = builder_.append_attribute(*frame.target, std::move(*tag));
        }
      }
      frame.phase = Phase::Head;
      return true;
    case Phase::Head:
      frame.phase = Phase::Next;
      frame.first = false;
      return begin_child(frame.depth + 1, Mode::Keep,
                         frame.item != nullptr ? frame.item : frame.scratch);
    case Phase::Next: {
      const std::uint64_t offset = cursor_.position();
      std::uint32_t flags = 0;
      if (!cursor_.read_word(flags)) {
        return false;
      }
      const SexpType type = type_of(flags);
      if (is_pair_list_type(type)) {
        frame.cell_flags = flags;
        frame.item = nullptr;
        frame.phase = Phase::Cell;
        return true;
      }
      if (type == SexpType::Nil || type == SexpType::NilValue) {
        pop();
        return true;
      }
      if (type == SexpType::Reference) {
        std::uint64_t index = 0;
        std::uint64_t index_offset = 0;
        pop();
        return cursor_.read_reference_index(flags, offset, references_.size(), index, index_offset);
      }
      frame.phase = Phase::Tail;
      Value *tail = pair_list ? builder_.dotted_tail(*frame.target) : frame.scratch;
      return dispatch(flags, offset, frame.depth + 1, Mode::Keep, tail);
    }
    case Phase::Tail:
      pop();
      return true;
    default:
      return false;
    }
  }

  static AltrepClass altrep_class(const std::optional<SharedText> &name) {
    if (!name) {
      return AltrepClass::Unknown;
    }
    const std::string_view text = name->view();
    if (text == "deferred_string") {
      return AltrepClass::DeferredString;
    }
    if (text == "compact_intseq") {
      return AltrepClass::IntegerSequence;
    }
    if (text == "compact_realseq") {
      return AltrepClass::RealSequence;
    }
    for (const std::string_view wrapper :
         {"wrap_integer", "wrap_logical", "wrap_real", "wrap_string", "wrap_complex", "wrap_raw",
          "wrap_list"}) {
      if (text == wrapper) {
        return AltrepClass::Wrapper;
      }
    }
    return AltrepClass::Unknown;
  }

  bool fail_expansion(Expansion expansion) {
    switch (expansion) {
    case Expansion::Done:
      return true;
    case Expansion::NotThisClass:
      return cursor_.fail_type(SexpType::Altrep, cursor_.position());
    case Expansion::OverBudget:
      return cursor_.fail_expanded();
    }
    return false;
  }

  // An ALTREP object at `frame.depth`: its class, then its state one level
  // down, read into the target and turned into the object there, then its
  // attributes, dropped. A deferred string's state is the dotted pair
  // (vector . scipen), whose parts are one level further down; it is
  // expanded before the attributes are read.
  bool proceed_altrep(Frame &frame) {
    const std::uint64_t depth = frame.depth;
    switch (frame.phase) {
    case Phase::ClassRead: {
      frame.altrep = altrep_class(builder_.altrep_class(*frame.scratch));
      if (frame.altrep != AltrepClass::DeferredString) {
        frame.phase = Phase::StateRead;
        return begin_child(depth + 1, Mode::Keep, frame.target);
      }
      const std::uint64_t offset = cursor_.position();
      std::uint32_t flags = 0;
      if (!cursor_.read_word(flags)) {
        return false;
      }
      if (!is_pair_list_type(type_of(flags))) {
        // A state of another shape is the vector itself, and its tail none.
        frame.phase = Phase::DeferredExpand;
        *frame.scratch = Value{};
        return dispatch(flags, offset, depth + 1, Mode::Keep, frame.target);
      }
      frame.cell_flags = flags;
      frame.phase = Phase::DeferredTag;
      return !has_attributes(flags) || begin_attributes(frame.scratch, depth + 1, Mode::Keep);
    }
    case Phase::DeferredTag:
      frame.phase = Phase::DeferredVector;
      return !has_tag(frame.cell_flags) || begin_child(depth + 2, Mode::Keep, frame.scratch);
    case Phase::DeferredVector:
      frame.phase = Phase::DeferredTail;
      return begin_child(depth + 2, Mode::Keep, frame.target);
    case Phase::DeferredTail:
      frame.phase = Phase::DeferredExpand;
      return begin_child(depth + 2, Mode::Keep, frame.scratch);
    case Phase::DeferredExpand:
      if (!fail_expansion(
              builder_.expand_deferred_string(*frame.scratch, *frame.target, cursor_.budget()))) {
        return false;
      }
      frame.phase = Phase::Done;
      return begin_child(depth + 1, Mode::Keep, frame.scratch);
    case Phase::StateRead:
      frame.phase = Phase::Tail;
      return begin_child(depth + 1, Mode::Keep, frame.scratch);
    case Phase::Tail: {
      const AltrepClass altrep = frame.altrep;
      Value *state = frame.target;
      pop();
      switch (altrep) {
      case AltrepClass::IntegerSequence:
      case AltrepClass::RealSequence:
        return fail_expansion(builder_.expand_compact_sequence(
            *state, altrep == AltrepClass::RealSequence, cursor_.budget()));
      case AltrepClass::Wrapper:
        builder_.unwrap(*state);
        return true;
      case AltrepClass::DeferredString:
      case AltrepClass::Unknown:
        break;
      }
      return cursor_.fail_type(SexpType::Altrep, cursor_.position());
    }
    case Phase::Done:
      pop();
      return true;
    default:
      return false;
    }
  }

  // One byte-code body at `depth`: the code vector at the same depth, then
  // the constant pool, each constant one level deeper. The constants are
  // written each after a type word: a nested body, a call or pair-list
  // cell (or a shared one), or any object. Null after a fault.
  Frame *begin_byte_code_body(std::uint64_t depth, Value *owner) {
    if (!cursor_.check_depth(depth)) {
      return nullptr;
    }
    Frame &frame = push(FrameKind::ByteCodeBody, Mode::Keep, depth, owner);
    frame.phase = Phase::Count;
    return begin_child(depth, Mode::Keep, frame.scratch) ? &frame : nullptr;
  }

  bool begin_byte_code_cell(SexpType type, std::uint64_t depth) {
    if (!cursor_.check_depth(depth)) {
      return false;
    }
    Frame &frame = push(FrameKind::ByteCodeCell, Mode::Keep, depth, nullptr);
    frame.type = type;
    frame.phase = Phase::Start;
    return true;
  }

  static bool is_byte_code_cell_type(SexpType type) {
    return type == SexpType::PairList || type == SexpType::Call ||
           type == SexpType::AttributedPairList || type == SexpType::AttributedCall;
  }

  bool proceed_byte_code_body(Frame &frame) {
    if (frame.phase == Phase::Count) {
      std::uint32_t count = 0;
      if (!cursor_.read_word(count)) {
        return false;
      }
      const auto constants = static_cast<std::int32_t>(count);
      frame.remaining = constants > 0 ? static_cast<std::uint64_t>(constants) : 0;
      frame.phase = Phase::Constant;
    }
    if (frame.remaining == 0) {
      // The outermost body completes its object: the attributes follow.
      const bool wants_attributes = frame.wants_attributes;
      Value *owner = frame.target;
      const std::uint64_t owner_depth = frame.depth - 1;
      pop();
      return !wants_attributes || begin_attributes(owner, owner_depth, Mode::Keep);
    }
    --frame.remaining;
    std::uint32_t word = 0;
    if (!cursor_.read_word(word)) {
      return false;
    }
    const SexpType type = type_of(word);
    const std::uint64_t depth = frame.depth + 1;
    if (type == SexpType::ByteCode) {
      return begin_byte_code_body(depth, nullptr) != nullptr;
    }
    if (is_byte_code_cell_type(type) || type == SexpType::ByteCodeReference ||
        type == SexpType::ByteCodeDefinition) {
      return begin_byte_code_cell(type, depth);
    }
    return begin_child(depth, Mode::Keep, frame.scratch);
  }

  // One cell of a call or pair list in a constant pool: its attributes
  // (for the attributed forms) and tag, its head as a cell of its own type
  // one level deeper, then the type of the rest, which continues the cell
  // at the same level, so that a call with many arguments costs no depth.
  // Anything else is a padding word's type and one object.
  bool proceed_byte_code_cell(Frame &frame) {
    while (true) {
      switch (frame.phase) {
      case Phase::Start:
        switch (frame.type) {
        case SexpType::ByteCodeReference:
          pop();
          return cursor_.skip(4);
        case SexpType::ByteCodeDefinition: {
          // The cell's position in the shared table, then its own type.
          std::uint32_t word = 0;
          if (!cursor_.skip(4) || !cursor_.read_word(word)) {
            return false;
          }
          if (is_byte_code_cell_type(type_of(word))) {
            frame.type = type_of(word);
            continue;
          }
          frame.phase = Phase::Done;
          return begin_child(frame.depth, Mode::Keep, frame.scratch);
        }
        case SexpType::PairList:
        case SexpType::Call:
        case SexpType::AttributedPairList:
        case SexpType::AttributedCall:
          frame.remaining =
              frame.type == SexpType::AttributedPairList || frame.type == SexpType::AttributedCall
                  ? 2
                  : 1;
          frame.phase = Phase::Skips;
          continue;
        default:
          frame.phase = Phase::Done;
          return begin_child(frame.depth, Mode::Keep, frame.scratch);
        }
      case Phase::Skips: {
        if (frame.remaining > 0) {
          --frame.remaining;
          return begin_child(frame.depth, Mode::Keep, frame.scratch);
        }
        std::uint32_t head = 0;
        if (!cursor_.read_word(head)) {
          return false;
        }
        frame.phase = Phase::Rest;
        return begin_byte_code_cell(type_of(head), frame.depth + 1);
      }
      case Phase::Rest: {
        std::uint32_t rest = 0;
        if (!cursor_.read_word(rest)) {
          return false;
        }
        frame.type = type_of(rest);
        frame.phase = Phase::Start;
        continue;
      }
      case Phase::Done:
        pop();
        return true;
      default:
        return false;
      }
    }
  }

  RdsCursor cursor_;
  Builder &builder_;
  // Symbols, environments, external pointers and persistent names,
  // numbered from 1 in the order they were read.
  std::vector<Reference> references_;
  std::array<Level, kLevelsPerBlock> first_levels_;
  std::vector<std::unique_ptr<Level[]>> blocks_;
  std::size_t height_ = 0;
  // Calls of `dispatch` within one step of the loop; 32 keep the nesting
  // to a few kilobytes of stack.
  static constexpr std::uint32_t kMaxNestedDispatches = 32;
  std::uint32_t nested_dispatches_ = 0;
};

} // namespace orvex::marlet
