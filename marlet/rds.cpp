// The RDS decoder. Leaves (atomic vectors, strings, symbols, references,
// persistent names) are read in place; everything that holds further objects
// (lists, attribute pairlists, environments, skipped expression vectors and
// pairlist-like chains) is a frame on an explicit stack, so a stream nested
// 5000 levels deep costs 5000 frames of heap and no thread stack.
#include "marlet/rds.hpp"

#include <algorithm>
#include <bit>
#include <deque>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "marlet/inflate.hpp"
#include "orvex-base/utf8.hpp"

namespace orvex::marlet {

namespace {

// R's type codes as they appear in the low byte of a flags word.
namespace code {
constexpr std::uint8_t kNil = 0;
constexpr std::uint8_t kSymbol = 1;
constexpr std::uint8_t kPairList = 2;
constexpr std::uint8_t kClosure = 3;
constexpr std::uint8_t kEnvironment = 4;
constexpr std::uint8_t kPromise = 5;
constexpr std::uint8_t kCall = 6;
constexpr std::uint8_t kSpecial = 7;
constexpr std::uint8_t kBuiltin = 8;
constexpr std::uint8_t kChar = 9;
constexpr std::uint8_t kLogical = 10;
constexpr std::uint8_t kInteger = 13;
constexpr std::uint8_t kReal = 14;
constexpr std::uint8_t kComplex = 15;
constexpr std::uint8_t kString = 16;
constexpr std::uint8_t kDots = 17;
constexpr std::uint8_t kList = 19;
constexpr std::uint8_t kExpression = 20;
constexpr std::uint8_t kRaw = 24;
constexpr std::uint8_t kS4 = 25;
constexpr std::uint8_t kBaseEnv = 241;
constexpr std::uint8_t kEmptyEnv = 242;
constexpr std::uint8_t kPersist = 247;
constexpr std::uint8_t kPackage = 248;
constexpr std::uint8_t kNamespace = 249;
constexpr std::uint8_t kBaseNamespace = 250;
constexpr std::uint8_t kMissingArg = 251;
constexpr std::uint8_t kUnboundValue = 252;
constexpr std::uint8_t kGlobalEnv = 253;
constexpr std::uint8_t kNilValue = 254;
constexpr std::uint8_t kReference = 255;
} // namespace code

constexpr std::uint32_t kAttributesBit = 0x200;
constexpr std::uint32_t kTagBit = 0x400;
constexpr std::uint32_t kUtf8Level = 0x8000;
constexpr std::uint32_t kLatin1Level = 0x4000;
constexpr std::uint32_t kBytesLevel = 0x2000;
constexpr std::uint32_t kNaWord = 0x80000000U;
// R's NA double is a NaN whose low word is 1954; R tests only that word
// (R_IsNA), so every NaN carrying it reads as NA, whatever its high word.
constexpr std::uint32_t kNaRealLowWord = 1954;

std::uint8_t type_of(std::uint32_t flags) { return static_cast<std::uint8_t>(flags & 0xFF); }
bool has_attributes(std::uint32_t flags) { return (flags & kAttributesBit) != 0; }
bool is_null_code(std::uint8_t type) { return type == code::kNilValue || type == code::kNil; }
bool is_chain_code(std::uint8_t type) {
  return type == code::kPairList || type == code::kClosure || type == code::kPromise ||
         type == code::kCall || type == code::kDots;
}

bool is_na_real(std::uint64_t bits) {
  const double value = std::bit_cast<double>(bits);
  return value != value && static_cast<std::uint32_t>(bits) == kNaRealLowWord;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

enum class Mode : std::uint8_t { Keep, Skip };

// An entry of the reference table: a symbol's name, a persistent-name list,
// or an environment.
using RefEntry = std::variant<SharedText, std::shared_ptr<const std::vector<RString>>, EnvRef>;

enum class FrameKind : std::uint8_t { List, Environment, Expression, Attributes, Chain };

// What a frame does next. Attribute frames go Cell -> Tag -> Next: in Tag
// the cell's own attributes have been read (into the scratch value, and so
// dropped), in Next the attribute's value. Chain frames go Cell -> Tag ->
// Head -> Next, and Tail after a final object that is no further cell.
enum class Phase : std::uint8_t { Cell, Tag, Head, Next, Tail };

// One object being read that holds further objects. Values are built where
// they end up: `target` is the object's own slot (a list element, an
// attribute's value, the result), and children go into the list's storage,
// the owner's attributes, or, when they are dropped, into `scratch`.
struct Frame {
  Frame(FrameKind frame_kind, Mode frame_mode, std::uint64_t frame_depth, RValue *frame_target)
      : kind(frame_kind), mode(frame_mode), depth(frame_depth), target(frame_target) {}

  FrameKind kind;
  Mode mode;
  Phase phase = Phase::Cell;
  // The object's attributes bit: read its attributes once it is complete.
  bool wants_attributes = false;
  // The depth of the object (for attribute frames: of the current cell).
  // 64 bits, so that `depth + 1` cannot wrap under any limit.
  std::uint64_t depth;
  // Elements still to read (lists, environments, expression vectors).
  std::uint64_t remaining = 0;
  // The current cell's flags word and its offset (attribute and chain
  // frames).
  std::uint32_t cell_flags = 0;
  std::uint64_t cell_offset = 0;
  RValue *target;
  // Where children that are read and dropped go.
  RValue scratch;
};

class Decoder {
public:
  Decoder(std::string_view input, const DecodeLimits &limits) : input_(input), limits_(limits) {}

  std::expected<RValue, RdsDecodeError> run() {
    if (!read_header() || !begin_child(0, Mode::Keep, &result_)) {
      return std::unexpected(std::move(*error_));
    }
    while (!stack_.empty()) {
      if (!proceed()) {
        return std::unexpected(std::move(*error_));
      }
    }
    return std::move(result_);
  }

private:
  // ---- errors and primitive reads ----

  bool fail(RdsDecodeError error) {
    error_.emplace(std::move(error));
    return false;
  }

  [[nodiscard]] std::uint64_t remaining() const { return input_.size() - pos_; }

  bool need(std::uint64_t wanted) {
    if (remaining() < wanted) {
      return fail(RdsDecodeError::UnexpectedEof{pos_, wanted, remaining()});
    }
    return true;
  }

  // The word at the read position; the caller has checked that it is there.
  std::uint32_t word_at_position() {
    const auto *bytes = reinterpret_cast<const unsigned char *>(input_.data() + pos_);
    pos_ += 4;
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
  }

  bool read_word(std::uint32_t &out) {
    if (!need(4)) {
      return false;
    }
    out = word_at_position();
    return true;
  }

  bool read_bytes(std::uint64_t count, std::string_view &out) {
    if (!need(count)) {
      return false;
    }
    out = input_.substr(pos_, count);
    pos_ += count;
    return true;
  }

  bool skip_bytes(std::uint64_t count) {
    if (!need(count)) {
      return false;
    }
    pos_ += count;
    return true;
  }

  bool check_depth(std::uint64_t depth) {
    if (depth > limits_.max_depth) {
      return fail(RdsDecodeError::DepthLimit{limits_.max_depth});
    }
    return true;
  }

  bool add_to_total(std::uint64_t count, std::uint64_t offset) {
    total_ = saturating_add(total_, count);
    if (total_ > limits_.max_total_elements) {
      return fail(RdsDecodeError::ElementTotalLimit{total_, limits_.max_total_elements, offset});
    }
    return true;
  }

  bool append_reference(RefEntry entry) {
    if (references_.size() >= limits_.max_references) {
      return fail(RdsDecodeError::ReferenceLimit{limits_.max_references, pos_});
    }
    references_.push_back(std::move(entry));
    return true;
  }

  // At most this many elements of `element_bytes` each can still follow, so
  // a reservation never exceeds what the input could fill.
  [[nodiscard]] std::size_t reservable(std::uint64_t length, std::uint64_t element_bytes) const {
    return static_cast<std::size_t>(std::min(length, remaining() / element_bytes));
  }

  // ---- header ----

  bool read_header() {
    std::string_view marker;
    if (!read_bytes(2, marker)) {
      return false;
    }
    if (marker != "X\n") {
      return fail(RdsDecodeError::UnsupportedFormat{
          {static_cast<std::uint8_t>(marker[0]), static_cast<std::uint8_t>(marker[1])}, 0});
    }
    const std::uint64_t version_offset = pos_;
    std::uint32_t version = 0;
    if (!read_word(version)) {
      return false;
    }
    if (version != 2 && version != 3) {
      return fail(RdsDecodeError::UnsupportedVersion{version, version_offset});
    }
    std::uint32_t writer_version = 0;
    std::uint32_t min_reader_version = 0;
    if (!read_word(writer_version) || !read_word(min_reader_version)) {
      return false;
    }
    if (version == 2) {
      native_ = limits_.native_utf8 ? NativeEncoding::assume_utf8() : NativeEncoding::unknown();
      return true;
    }
    std::uint32_t name_length = 0;
    std::string_view name;
    if (!read_word(name_length)) {
      return false;
    }
    const std::uint64_t name_offset = pos_;
    if (!read_bytes(name_length, name)) {
      return false;
    }
    if (!utf8::is_valid(name)) {
      return fail(RdsDecodeError::InvalidNativeEncoding{name_offset});
    }
    native_ = NativeEncoding::declared(SharedText(name));
    return true;
  }

  // ---- leaves ----

  // A vector length: -1 announces a 64-bit length, which is refused.
  bool read_length(std::uint64_t &length, bool persistent) {
    const std::uint64_t offset = pos_;
    std::uint32_t word = 0;
    if (!read_word(word)) {
      return false;
    }
    const auto declared = static_cast<std::int32_t>(word);
    if (declared == -1) {
      std::uint32_t high = 0;
      std::uint32_t low = 0;
      if (!read_word(high) || !read_word(low)) {
        return false;
      }
      const std::uint64_t long_length = (std::uint64_t{high} << 32) | low;
      if (persistent) {
        return fail(RdsDecodeError::PersistLongVector{long_length, offset});
      }
      return fail(RdsDecodeError::LongVector{long_length, offset});
    }
    if (declared < 0) {
      return fail(RdsDecodeError::NegativeLength{declared, offset});
    }
    length = static_cast<std::uint64_t>(declared);
    if (length > limits_.max_vector_length) {
      return fail(RdsDecodeError::VectorLengthLimit{length, limits_.max_vector_length, offset});
    }
    return add_to_total(length, offset);
  }

  // The body of a string whose flags word has been read.
  bool read_string_body(std::uint32_t flags, RString &out) {
    CharEncoding encoding = CharEncoding::Native;
    if ((flags & kUtf8Level) != 0) {
      encoding = CharEncoding::Utf8;
    } else if ((flags & kLatin1Level) != 0) {
      encoding = CharEncoding::Latin1;
    } else if ((flags & kBytesLevel) != 0) {
      encoding = CharEncoding::Bytes;
    }
    const std::uint64_t offset = pos_;
    std::uint32_t word = 0;
    if (!read_word(word)) {
      return false;
    }
    const auto length = static_cast<std::int32_t>(word);
    if (length == -1) {
      out.reset();
      return true;
    }
    if (length < 0) {
      return fail(RdsDecodeError::NegativeLength{length, offset});
    }
    std::string_view bytes;
    if (!read_bytes(static_cast<std::uint64_t>(length), bytes)) {
      return false;
    }
    out.emplace(PresentString{SharedText(bytes), encoding, native_});
    return true;
  }

  // A flags word that must be a string's, then its body.
  bool read_string_element(RString &out) {
    const std::uint64_t offset = pos_;
    std::uint32_t flags = 0;
    if (!read_word(flags)) {
      return false;
    }
    if (type_of(flags) != code::kChar) {
      return unsupported(type_of(flags), offset);
    }
    return read_string_body(flags, out);
  }

  // A symbol's print name (its flags word read already), entered in the
  // reference table.
  bool read_symbol(SharedText &name) {
    RString print_name;
    if (!read_string_element(print_name)) {
      return false;
    }
    auto text = r_string_to_utf8(print_name);
    if (!text || !*text) {
      return fail(RdsDecodeError::SymbolNameNotText{});
    }
    name = std::move(**text);
    return append_reference(name);
  }

  // The index of a reference whose flags word has been read, checked
  // against the table; `index_offset` is where the index was found.
  bool read_reference_index(std::uint32_t flags, std::uint64_t flags_offset, std::uint32_t &index,
                            std::uint64_t &index_offset) {
    index = flags >> 8;
    index_offset = flags_offset;
    if (index == 0) {
      index_offset = pos_;
      if (!read_word(index)) {
        return false;
      }
    }
    if (index == 0 || index > references_.size()) {
      return fail(RdsDecodeError::RefIndexOutOfRange{index, references_.size(), index_offset});
    }
    return true;
  }

  bool read_strings_vector(std::vector<RString> &values, bool persistent) {
    std::uint64_t length = 0;
    if (!read_length(length, persistent)) {
      return false;
    }
    // A string takes at least its flags and length words.
    values.reserve(reservable(length, 8));
    for (std::uint64_t index = 0; index < length; ++index) {
      if (!read_string_element(values.emplace_back())) {
        return false;
      }
    }
    return true;
  }

  // Logical and integer vectors: one word per element, read in one bounds
  // check when the input holds them all.
  template <typename Convert, typename Element>
  bool read_words(std::uint64_t length, std::vector<Element> &values, Convert convert) {
    values.reserve(reservable(length, 4));
    for (std::uint64_t index = 0; index < length; ++index) {
      if (!need(4)) {
        return false;
      }
      values.push_back(convert(word_at_position()));
    }
    return true;
  }

  bool read_logical(RValue &value) {
    std::uint64_t length = 0;
    if (!read_length(length, false)) {
      return false;
    }
    auto &logical = value.data.emplace<RLogical>();
    return read_words(length, logical.values, [](std::uint32_t word) -> std::uint8_t {
      return word == kNaWord ? RLogical::kNa : word == 0 ? 0 : 1;
    });
  }

  bool read_integer(RValue &value) {
    std::uint64_t length = 0;
    if (!read_length(length, false)) {
      return false;
    }
    auto &integer = value.data.emplace<RInteger>();
    return read_words(length, integer.values, [](std::uint32_t word) {
      return word == kNaWord ? std::optional<std::int32_t>()
                             : std::optional<std::int32_t>(static_cast<std::int32_t>(word));
    });
  }

  bool read_real(RValue &value) {
    std::uint64_t length = 0;
    if (!read_length(length, false)) {
      return false;
    }
    auto &real = value.data.emplace<RReal>();
    real.values.reserve(reservable(length, 8));
    for (std::uint64_t index = 0; index < length; ++index) {
      if (!need(8)) {
        return false;
      }
      const std::uint64_t high = word_at_position();
      const std::uint64_t bits = (high << 32) | word_at_position();
      if (is_na_real(bits)) {
        real.values.emplace_back();
      } else {
        real.values.emplace_back(std::bit_cast<double>(bits));
      }
    }
    return true;
  }

  // ---- objects ----

  Frame &push(FrameKind kind, Mode mode, std::uint64_t depth, RValue *target) {
    return stack_.emplace_back(kind, mode, depth, target);
  }

  // A finished leaf: its attributes follow when its flags say so.
  bool finish(std::uint32_t flags, std::uint64_t depth, Mode mode, RValue *target) {
    if (has_attributes(flags)) {
      return begin_attributes(target, depth, mode);
    }
    return true;
  }

  // Reads the flags word of an object at `depth` and reads it into
  // `target`, which holds a default (NULL) value.
  bool begin_child(std::uint64_t depth, Mode mode, RValue *target) {
    if (!check_depth(depth)) {
      return false;
    }
    const std::uint64_t offset = pos_;
    std::uint32_t flags = 0;
    if (!read_word(flags)) {
      return false;
    }
    return dispatch(flags, offset, depth, mode, target);
  }

  // The attribute pairlist of `owner`, which sits at `owner_depth`; its
  // first cell is one level deeper.
  bool begin_attributes(RValue *owner, std::uint64_t owner_depth, Mode mode) {
    if (!check_depth(owner_depth + 1)) {
      return false;
    }
    const std::uint64_t offset = pos_;
    std::uint32_t flags = 0;
    if (!read_word(flags)) {
      return false;
    }
    if (is_null_code(type_of(flags))) {
      return true;
    }
    Frame &frame = push(FrameKind::Attributes, mode, owner_depth + 1, owner);
    frame.cell_flags = flags;
    frame.cell_offset = offset;
    return true;
  }

  bool unsupported(std::uint8_t type, std::uint64_t offset) {
    return fail(RdsDecodeError::UnsupportedKind{SexpKind::from_type_code(type), type, offset});
  }

  bool dispatch(std::uint32_t flags, std::uint64_t offset, std::uint64_t depth, Mode mode,
                RValue *target) {
    const std::uint8_t type = type_of(flags);
    switch (type) {
    case code::kNil:
    case code::kNilValue:
      return finish(flags, depth, mode, target);
    case code::kSymbol: {
      SharedText name;
      if (!read_symbol(name)) {
        return false;
      }
      target->data = RSym{std::move(name)};
      return finish(flags, depth, mode, target);
    }
    case code::kEnvironment: {
      std::uint32_t locked = 0;
      if (!read_word(locked) || !append_reference(EnvRef::Other)) {
        return false;
      }
      target->data = REnv{EnvRef::Other};
      // Enclosure, frame, hash table and attributes, all dropped.
      push(FrameKind::Environment, Mode::Skip, depth, target).remaining = 4;
      return true;
    }
    case code::kChar: {
      auto &strings = target->data.emplace<RStrings>();
      return read_string_body(flags, strings.values.emplace_back()) &&
             finish(flags, depth, mode, target);
    }
    case code::kLogical:
      return read_logical(*target) && finish(flags, depth, mode, target);
    case code::kInteger:
      return read_integer(*target) && finish(flags, depth, mode, target);
    case code::kReal:
      return read_real(*target) && finish(flags, depth, mode, target);
    case code::kString:
      return read_strings_vector(target->data.emplace<RStrings>().values, false) &&
             finish(flags, depth, mode, target);
    case code::kList: {
      std::uint64_t length = 0;
      if (!read_length(length, false)) {
        return false;
      }
      // An element takes at least its flags word. With the room reserved
      // for every element that can follow, the elements never move while
      // one of them is being read.
      target->data.emplace<RList>().values.reserve(reservable(length, 4));
      Frame &frame = push(FrameKind::List, mode, depth, target);
      frame.wants_attributes = has_attributes(flags);
      frame.remaining = length;
      return true;
    }
    case code::kBaseEnv:
    case code::kBaseNamespace:
      target->data = REnv{EnvRef::Base};
      return true;
    case code::kEmptyEnv:
      target->data = REnv{EnvRef::Empty};
      return true;
    case code::kGlobalEnv:
      target->data = REnv{EnvRef::Global};
      return true;
    case code::kPersist: {
      auto names = std::make_shared<std::vector<RString>>();
      std::uint32_t skipped = 0;
      if (!read_word(skipped) || !read_strings_vector(*names, true)) {
        return false;
      }
      std::shared_ptr<const std::vector<RString>> shared = std::move(names);
      if (!append_reference(shared)) {
        return false;
      }
      target->data = RPersist{std::move(shared)};
      return finish(flags, depth, mode, target);
    }
    case code::kPackage:
    case code::kNamespace: {
      std::vector<RString> names;
      std::uint32_t skipped = 0;
      if (!read_word(skipped) || !read_strings_vector(names, true) ||
          !append_reference(EnvRef::Other)) {
        return false;
      }
      target->data = REnv{EnvRef::Other};
      return finish(flags, depth, mode, target);
    }
    case code::kReference: {
      std::uint32_t index = 0;
      std::uint64_t index_offset = 0;
      if (!read_reference_index(flags, offset, index, index_offset)) {
        return false;
      }
      const RefEntry &entry = references_[index - 1];
      if (const auto *name = std::get_if<SharedText>(&entry)) {
        target->data = RSym{*name};
      } else if (const auto *names =
                     std::get_if<std::shared_ptr<const std::vector<RString>>>(&entry)) {
        target->data = RPersist{*names};
      } else {
        target->data = REnv{std::get<EnvRef>(entry)};
      }
      return true;
    }
    case code::kPairList:
    case code::kClosure:
    case code::kPromise:
    case code::kCall:
    case code::kDots: {
      if (mode == Mode::Keep) {
        return unsupported(type, offset);
      }
      Frame &frame = push(FrameKind::Chain, Mode::Skip, depth, target);
      frame.cell_flags = flags;
      frame.cell_offset = offset;
      return true;
    }
    case code::kSpecial:
    case code::kBuiltin:
    case code::kRaw:
    case code::kComplex: {
      if (mode == Mode::Keep) {
        return unsupported(type, offset);
      }
      std::uint64_t length = 0;
      return read_length(length, false) &&
             skip_bytes(type == code::kComplex ? length * 16 : length) &&
             finish(flags, depth, mode, target);
    }
    case code::kExpression: {
      if (mode == Mode::Keep) {
        return unsupported(type, offset);
      }
      std::uint64_t length = 0;
      if (!read_length(length, false)) {
        return false;
      }
      Frame &frame = push(FrameKind::Expression, Mode::Skip, depth, target);
      frame.wants_attributes = has_attributes(flags);
      frame.remaining = length;
      return true;
    }
    case code::kS4:
      if (mode == Mode::Keep) {
        return unsupported(type, offset);
      }
      return finish(flags, depth, mode, target);
    case code::kMissingArg:
    case code::kUnboundValue:
      if (mode == Mode::Keep) {
        return unsupported(type, offset);
      }
      return true;
    default:
      return unsupported(type, offset);
    }
  }

  // ---- frames ----

  // A slot for a child that is read and dropped.
  static RValue *fresh_scratch(Frame &frame) {
    frame.scratch = RValue{};
    return &frame.scratch;
  }

  // Pops the finished top frame, then reads the attributes that follow its
  // object when its flags announced them.
  bool complete_frame() {
    const Frame &frame = stack_.back();
    const bool wants_attributes = frame.wants_attributes;
    RValue *target = frame.target;
    const std::uint64_t depth = frame.depth;
    const Mode mode = frame.mode;
    stack_.pop_back();
    return !wants_attributes || begin_attributes(target, depth, mode);
  }

  // Moves the frame on top of the stack one step: starts its next child,
  // or completes it.
  bool proceed() {
    Frame &frame = stack_.back();
    switch (frame.kind) {
    case FrameKind::List: {
      if (frame.remaining == 0) {
        return complete_frame();
      }
      --frame.remaining;
      auto &elements = std::get<RList>(frame.target->data).values;
      return begin_child(frame.depth + 1, frame.mode, &elements.emplace_back());
    }
    case FrameKind::Environment:
    case FrameKind::Expression:
      if (frame.remaining == 0) {
        return complete_frame();
      }
      --frame.remaining;
      return begin_child(frame.depth + 1, Mode::Skip, fresh_scratch(frame));
    case FrameKind::Attributes:
      return proceed_attributes(frame);
    case FrameKind::Chain:
      return proceed_chain(frame);
    }
    return false;
  }

  // `frame` is the top of the stack; it stays valid while frames are
  // pushed above it, since the stack is a deque.
  bool proceed_attributes(Frame &frame) {
    switch (frame.phase) {
    case Phase::Cell: {
      const std::uint8_t type = type_of(frame.cell_flags);
      if (type != code::kPairList) {
        return unsupported(type, frame.cell_offset);
      }
      if (!add_to_total(1, frame.cell_offset + 4)) {
        return false;
      }
      frame.phase = Phase::Tag;
      // The cell's own attributes are read and dropped.
      return !has_attributes(frame.cell_flags) ||
             begin_attributes(fresh_scratch(frame), frame.depth, frame.mode);
    }
    case Phase::Tag: {
      if ((frame.cell_flags & kTagBit) == 0) {
        return fail(RdsDecodeError::AttributeTagNotSymbol{frame.cell_offset});
      }
      SharedText tag;
      if (!read_attribute_tag(frame.depth + 1, tag)) {
        return false;
      }
      frame.phase = Phase::Next;
      auto &attributes = frame.target->attributes;
      RValue *value = &attributes.emplace_back(RAttribute{std::move(tag), RValue{}}).value;
      return begin_child(frame.depth + 1, frame.mode, value);
    }
    case Phase::Next: {
      const std::uint64_t offset = pos_;
      std::uint32_t flags = 0;
      if (!read_word(flags)) {
        return false;
      }
      if (is_null_code(type_of(flags))) {
        stack_.pop_back();
        return true;
      }
      if (!check_depth(frame.depth + 1)) {
        return false;
      }
      ++frame.depth;
      frame.cell_flags = flags;
      frame.cell_offset = offset;
      frame.phase = Phase::Cell;
      return true;
    }
    case Phase::Head:
    case Phase::Tail:
      break;
    }
    return false;
  }

  // An attribute's tag at `depth`: a symbol, or a reference to one.
  bool read_attribute_tag(std::uint64_t depth, SharedText &tag) {
    if (!check_depth(depth)) {
      return false;
    }
    const std::uint64_t offset = pos_;
    std::uint32_t flags = 0;
    if (!read_word(flags)) {
      return false;
    }
    const std::uint8_t type = type_of(flags);
    if (type == code::kSymbol) {
      return read_symbol(tag);
    }
    if (type != code::kReference) {
      return fail(RdsDecodeError::AttributeTagNotSymbol{offset});
    }
    std::uint32_t index = 0;
    std::uint64_t index_offset = 0;
    if (!read_reference_index(flags, offset, index, index_offset)) {
      return false;
    }
    const auto *name = std::get_if<SharedText>(&references_[index - 1]);
    if (name == nullptr) {
      return fail(RdsDecodeError::AttributeTagNotSymbol{index_offset});
    }
    tag = *name;
    return true;
  }

  // A pairlist-like chain in skip mode, cell by cell along its tail at one
  // depth; each cell's parts are one level below it. Its value is NULL.
  bool proceed_chain(Frame &frame) {
    const std::uint64_t depth = frame.depth;
    switch (frame.phase) {
    case Phase::Cell:
      if (!add_to_total(1, frame.cell_offset + 4)) {
        return false;
      }
      frame.phase = Phase::Tag;
      return !has_attributes(frame.cell_flags) ||
             begin_attributes(fresh_scratch(frame), depth, Mode::Skip);
    case Phase::Tag:
      frame.phase = Phase::Head;
      return (frame.cell_flags & kTagBit) == 0 ||
             begin_child(depth + 1, Mode::Skip, fresh_scratch(frame));
    case Phase::Head:
      frame.phase = Phase::Next;
      return begin_child(depth + 1, Mode::Skip, fresh_scratch(frame));
    case Phase::Next: {
      const std::uint64_t offset = pos_;
      std::uint32_t flags = 0;
      if (!read_word(flags)) {
        return false;
      }
      const std::uint8_t type = type_of(flags);
      if (is_chain_code(type)) {
        frame.cell_flags = flags;
        frame.cell_offset = offset;
        frame.phase = Phase::Cell;
        return true;
      }
      if (is_null_code(type)) {
        stack_.pop_back();
        return true;
      }
      frame.phase = Phase::Tail;
      return check_depth(depth + 1) &&
             dispatch(flags, offset, depth + 1, Mode::Skip, fresh_scratch(frame));
    }
    case Phase::Tail:
      stack_.pop_back();
      return true;
    }
    return false;
  }

  std::string_view input_;
  std::uint64_t pos_ = 0;
  DecodeLimits limits_;
  NativeEncoding native_;
  std::uint64_t total_ = 0;
  std::vector<RefEntry> references_;
  // A deque, so that a frame and its scratch value stay where they are
  // while frames are pushed above them.
  std::deque<Frame> stack_;
  RValue result_;
  std::optional<RdsDecodeError> error_;
};

std::string marker_list(const std::array<std::uint8_t, 2> &marker) {
  return fmt::format("[{}, {}]", marker[0], marker[1]);
}

bool starts_with_bytes(std::string_view bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
}

bool is_ascii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool names_utf8(const NativeEncoding &native) {
  if (native.kind == NativeEncoding::Kind::AssumeUtf8) {
    return true;
  }
  if (native.kind != NativeEncoding::Kind::Declared) {
    return false;
  }
  std::string lowered;
  for (const char c : native.name.view()) {
    lowered.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return lowered == "utf-8" || lowered == "utf8";
}

} // namespace

std::string_view to_string(EnvelopeKind kind) {
  switch (kind) {
  case EnvelopeKind::Gzip:
    return "gzip";
  case EnvelopeKind::Xz:
    return "xz";
  case EnvelopeKind::Bzip2:
    return "bzip2";
  case EnvelopeKind::Zstd:
    return "zstd";
  }
  return "gzip";
}

std::string RdsDecodeError::message() const {
  using E = RdsDecodeError;
  struct Visitor {
    std::string operator()(const E::UnexpectedEof &e) const {
      return fmt::format(
          "unexpected end of input at byte offset {} while reading {} bytes ({} remaining)",
          e.offset, e.wanted, e.remaining);
    }
    std::string operator()(const E::UnsupportedFormat &e) const {
      return fmt::format("unsupported RDS format marker bytes {} at byte offset {}",
                         marker_list(e.marker), e.offset);
    }
    std::string operator()(const E::UnsupportedVersion &e) const {
      return fmt::format("unsupported RDS serialization format version {} at byte offset {}",
                         e.version, e.offset);
    }
    std::string operator()(const E::InvalidNativeEncoding &e) const {
      return fmt::format("native encoding name is not valid UTF-8 at byte offset {}", e.offset);
    }
    std::string operator()(const E::RefIndexOutOfRange &e) const {
      return fmt::format(
          "REFSXP index {} out of range (reference table has {} entries) at byte offset {}",
          e.index, e.table_size, e.offset);
    }
    std::string operator()(const E::ReferenceLimit &e) const {
      return fmt::format("reference table limit ({}) exceeded at byte offset {}", e.limit,
                         e.offset);
    }
    std::string operator()(const E::UnsupportedKind &e) const {
      return fmt::format("unsupported SEXP kind {} with type code {} at byte offset {}",
                         to_string(e.kind), e.type_code, e.offset);
    }
    std::string operator()(const E::DepthLimit &e) const {
      return fmt::format("recursion depth limit ({}) exceeded while decoding", e.limit);
    }
    std::string operator()(const E::VectorLengthLimit &e) const {
      return fmt::format("vector length {} exceeds limit {} at byte offset {}", e.length, e.limit,
                         e.offset);
    }
    std::string operator()(const E::ElementTotalLimit &e) const {
      return fmt::format("decoded element total {} exceeds limit {} at byte offset {}", e.total,
                         e.limit, e.offset);
    }
    std::string operator()(const E::InvalidStringBytes &) const {
      return "string bytes are not valid for the recorded encoding";
    }
    std::string operator()(const E::PersistLongVector &e) const {
      return fmt::format("PERSISTSXP payload declares an unsupported long-vector length ({}) at "
                         "byte offset {}",
                         e.length, e.offset);
    }
    std::string operator()(const E::LongVector &e) const {
      return fmt::format("vector declares an unsupported long-vector length ({}) at byte offset {}",
                         e.length, e.offset);
    }
    std::string operator()(const E::NegativeLength &e) const {
      return fmt::format("negative vector length {} at byte offset {}", e.length, e.offset);
    }
    std::string operator()(const E::AttributeTagNotSymbol &e) const {
      return fmt::format("attribute pairlist tag is not a symbol at byte offset {}", e.offset);
    }
    std::string operator()(const E::SymbolNameNotText &) const {
      return "SYMSXP print name is not a concrete text string";
    }
  };
  return std::visit(Visitor{}, detail);
}

std::string RdsEnvelopeError::message() const {
  using E = RdsEnvelopeError;
  struct Visitor {
    std::string operator()(const E::UnknownMagic &e) const {
      return fmt::format("unknown RDS envelope magic bytes {}", hex_byte_list(e.bytes));
    }
    std::string operator()(const E::Disabled &e) const {
      return fmt::format("{} support is disabled", to_string(e.kind));
    }
    std::string operator()(const E::DecompressFailed &e) const {
      return fmt::format("{} decompression failed: {}", to_string(e.kind), e.detail);
    }
    std::string operator()(const E::CompressedTooLarge &e) const {
      return fmt::format("compressed input exceeds the {}-byte limit", e.limit);
    }
    std::string operator()(const E::DecompressedTooLarge &e) const {
      return fmt::format("decompressed input exceeds the {}-byte limit", e.limit);
    }
    std::string operator()(const E::Decode &e) const { return e.error.message(); }
  };
  return std::visit(Visitor{}, detail);
}

std::string hex_byte_list(std::string_view bytes) {
  std::string out = "[";
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    if (index > 0) {
      out += ", ";
    }
    out += fmt::format("{:02x}", static_cast<unsigned char>(bytes[index]));
  }
  out += ']';
  return out;
}

std::expected<RValue, RdsDecodeError> decode_rds(std::string_view bytes,
                                                 const DecodeLimits &limits) {
  return Decoder(bytes, limits).run();
}

std::expected<RValue, RdsEnvelopeError> read_rds_file(std::string_view bytes,
                                                      const RdsFileLimits &limits) {
  if (bytes.size() > limits.max_compressed_bytes) {
    return std::unexpected(RdsEnvelopeError::CompressedTooLarge{limits.max_compressed_bytes});
  }
  if (bytes.size() < 2) {
    return std::unexpected(RdsEnvelopeError::UnknownMagic{std::string(bytes)});
  }
  const auto decode = [&](std::string_view serialized) -> std::expected<RValue, RdsEnvelopeError> {
    auto value = decode_rds(serialized, limits.decode);
    if (!value) {
      return std::unexpected(RdsEnvelopeError::Decode{std::move(value.error())});
    }
    return std::move(*value);
  };
  if (starts_with_bytes(bytes, "X\n")) {
    if (bytes.size() > limits.max_decompressed_bytes) {
      return std::unexpected(RdsEnvelopeError::DecompressedTooLarge{limits.max_decompressed_bytes});
    }
    return decode(bytes);
  }
  if (starts_with_bytes(bytes, "\x1f\x8b")) {
    const std::uint64_t cap = saturating_add(limits.max_decompressed_bytes, 1);
    // Package metadata compresses about fourfold; start there, within the cap.
    const std::size_t initial = std::max<std::size_t>(8192, bytes.size() * 4);
    auto inflated = inflate_capped(bytes, StreamFormat::Gzip, cap, initial);
    if (!inflated) {
      return std::unexpected(
          RdsEnvelopeError::DecompressFailed{EnvelopeKind::Gzip, std::move(inflated.error())});
    }
    if (inflated->output.size() > limits.max_decompressed_bytes) {
      return std::unexpected(RdsEnvelopeError::DecompressedTooLarge{limits.max_decompressed_bytes});
    }
    return decode(inflated->output);
  }
  using namespace std::string_view_literals;
  if (starts_with_bytes(bytes, "\xFD"
                               "7zXZ\0"sv)) {
    return std::unexpected(RdsEnvelopeError::Disabled{EnvelopeKind::Xz});
  }
  if (starts_with_bytes(bytes, "BZh")) {
    return std::unexpected(RdsEnvelopeError::Disabled{EnvelopeKind::Bzip2});
  }
  if (starts_with_bytes(bytes, "\x28\xB5\x2F\xFD")) {
    return std::unexpected(RdsEnvelopeError::Disabled{EnvelopeKind::Zstd});
  }
  return std::unexpected(RdsEnvelopeError::UnknownMagic{std::string(bytes.substr(0, 6))});
}

std::expected<std::optional<SharedText>, RdsDecodeError> r_string_to_utf8(const RString &string) {
  if (!string) {
    return std::optional<SharedText>();
  }
  const std::string_view bytes = string->bytes.view();
  switch (string->encoding) {
  case CharEncoding::Utf8:
    if (!utf8::is_valid(bytes)) {
      return std::unexpected(RdsDecodeError::InvalidStringBytes{});
    }
    return std::optional<SharedText>(string->bytes);
  case CharEncoding::Latin1: {
    if (is_ascii(bytes)) {
      return std::optional<SharedText>(string->bytes);
    }
    std::string converted;
    converted.reserve(bytes.size() * 2);
    for (const char c : bytes) {
      utf8::append(converted, static_cast<char32_t>(static_cast<unsigned char>(c)));
    }
    return std::optional<SharedText>(SharedText::adopt(std::move(converted)));
  }
  case CharEncoding::Bytes:
    return std::unexpected(RdsDecodeError::InvalidStringBytes{});
  case CharEncoding::Native:
    if (is_ascii(bytes) || (names_utf8(string->native) && utf8::is_valid(bytes))) {
      return std::optional<SharedText>(string->bytes);
    }
    return std::unexpected(RdsDecodeError::InvalidStringBytes{});
  }
  return std::unexpected(RdsDecodeError::InvalidStringBytes{});
}

} // namespace orvex::marlet
