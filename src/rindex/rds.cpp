#include "src/rindex/rds.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "orvex-base/utf8.hpp"

namespace orvex::rindex {

std::string RdsError::to_string() const {
  switch (kind_) {
  case RdsErrorKind::UnexpectedEnd:
    return "unexpected end of RDS stream";
  case RdsErrorKind::BadHeader:
    return "bad RDS header: " + detail_;
  case RdsErrorKind::UnsupportedType:
    return fmt::format("unsupported SEXP type {}", number_);
  case RdsErrorKind::BadReference:
    return fmt::format("bad reference index {}", number_);
  case RdsErrorKind::Decompression:
    return "decompression failed: " + detail_;
  case RdsErrorKind::InvalidUtf8:
    return "invalid UTF-8 in RDS string";
  case RdsErrorKind::DepthLimit:
    return fmt::format("recursion depth limit ({}) exceeded while decoding", number_);
  case RdsErrorKind::ExpandedLimit:
    return fmt::format("expanded element total {} exceeds limit {}", total_, kMaxExpandedElements);
  }
  return "unknown RDS error";
}

std::string_view robject_kind_name(RObjectKind kind) {
  switch (kind) {
  case RObjectKind::Null:
    return "Null";
  case RObjectKind::MissingArg:
    return "MissingArg";
  case RObjectKind::Logical:
    return "Logical";
  case RObjectKind::Integer:
    return "Integer";
  case RObjectKind::Real:
    return "Real";
  case RObjectKind::Str:
    return "Str";
  case RObjectKind::List:
    return "List";
  case RObjectKind::PairList:
    return "PairList";
  case RObjectKind::Symbol:
    return "Symbol";
  case RObjectKind::Closure:
    return "Closure";
  case RObjectKind::Environment:
    return "Environment";
  case RObjectKind::Builtin:
    return "Builtin";
  case RObjectKind::Other:
    return "Other";
  }
  return "?";
}

bool is_real_na_bits(std::uint64_t bits) {
  constexpr std::uint64_t kExponent = 0x7FF0000000000000;
  constexpr std::uint64_t kMantissa = 0x000FFFFFFFFFFFFF;
  // The low word being 1954 makes the mantissa non-zero, so with the
  // exponent all ones the value is a NaN.
  return (bits & kExponent) == kExponent && (bits & kMantissa) != 0 && (bits & 0xFFFFFFFF) == 1954;
}

RClosure::RClosure(RObject formals, RObject body)
    : formals_(std::make_unique<RObject>(std::move(formals))),
      body_(std::make_unique<RObject>(std::move(body))) {}

RClosure::RClosure(const RClosure &other)
    : formals_(std::make_unique<RObject>(*other.formals_)),
      body_(std::make_unique<RObject>(*other.body_)) {}

RClosure &RClosure::operator=(const RClosure &other) {
  if (this != &other) {
    RClosure copy(other);
    *this = std::move(copy);
  }
  return *this;
}

RClosure::~RClosure() = default;

bool operator==(const RClosure &a, const RClosure &b) {
  return a.formals() == b.formals() && a.body() == b.body();
}

RObject::RObject() = default;
RObject::RObject(RObjectKind kind) : kind_(kind) {}
template <typename T>
RObject::RObject(RObjectKind kind, T &&payload)
    : kind_(kind), payload_(std::in_place_type<std::decay_t<T>>, std::forward<T>(payload)) {}
RObject::RObject(const RObject &other)
    : kind_(other.kind_), payload_(other.payload_), attributes_(other.attributes_),
      dotted_tail_(other.dotted_tail_ ? std::make_unique<RObject>(*other.dotted_tail_) : nullptr) {}
RObject::RObject(RObject &&other) noexcept = default;
RObject &RObject::operator=(const RObject &other) {
  if (this != &other) {
    RObject copy(other);
    *this = std::move(copy);
  }
  return *this;
}
RObject &RObject::operator=(RObject &&other) noexcept = default;
RObject::~RObject() = default;

void RObject::set_dotted_tail(RObject tail) {
  dotted_tail_ = std::make_unique<RObject>(std::move(tail));
}

RObject RObject::marker(RObjectKind kind) { return RObject(kind); }
RObject RObject::logical(RLogicals elements) {
  return RObject(RObjectKind::Logical, std::move(elements));
}
RObject RObject::integer(RIntegers elements) {
  return RObject(RObjectKind::Integer, std::move(elements));
}
RObject RObject::real(RReals elements) {
  for (double &element : elements) {
    if (is_real_na_bits(std::bit_cast<std::uint64_t>(element))) {
      element = std::bit_cast<double>(kRealNaBits);
    }
  }
  return RObject(RObjectKind::Real, std::move(elements));
}
RObject RObject::str(RStrings elements) { return RObject(RObjectKind::Str, std::move(elements)); }
RObject RObject::list(RObjects elements) { return RObject(RObjectKind::List, std::move(elements)); }
RObject RObject::pair_list(RPairItems items) {
  return RObject(RObjectKind::PairList, std::move(items));
}
RObject RObject::symbol(SharedText name) { return RObject(RObjectKind::Symbol, std::move(name)); }
RObject RObject::closure(RObject formals, RObject body) {
  return RObject(RObjectKind::Closure, RClosure(std::move(formals), std::move(body)));
}

namespace {

bool same_reals(const RReals &a, const RReals &b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) {
      return false;
    }
  }
  return true;
}

} // namespace

bool operator==(const RObject &a, const RObject &b) {
  if (a.kind_ != b.kind_ || a.attributes_ != b.attributes_) {
    return false;
  }
  if ((a.dotted_tail_ == nullptr) != (b.dotted_tail_ == nullptr) ||
      (a.dotted_tail_ != nullptr && !(*a.dotted_tail_ == *b.dotted_tail_))) {
    return false;
  }
  if (const RReals *reals = a.reals()) {
    return b.reals() != nullptr && same_reals(*reals, *b.reals());
  }
  return a.payload_ == b.payload_;
}

std::optional<std::string> string_element(RObject object) {
  RStrings *strings = object.mutable_strings();
  if (strings == nullptr || strings->size() != 1) {
    return std::nullopt;
  }
  return std::move(strings->front());
}

const RStrings *names_attribute(const RObject &object) {
  for (const RAttribute &attribute : object.attributes()) {
    if (attribute.name.view() == "names") {
      return attribute.value.strings();
    }
  }
  return nullptr;
}

namespace {

// Header bits of an object's flags word.
constexpr std::uint32_t kHasAttributes = 1U << 9;
constexpr std::uint32_t kHasTag = 1U << 10;
// Of a string's levels (the flags from bit 12 up), the Latin-1 mark.
constexpr std::uint32_t kLatin1Level = 4;
constexpr std::int32_t kIntegerNa = std::numeric_limits<std::int32_t>::min();

// The type codes this reader dispatches on.
enum TypeCode : std::uint8_t {
  kNilValue = 0,
  kSymbol = 1,
  kPairList = 2,
  kClosure = 3,
  kEnvironment = 4,
  kPromise = 5,
  kLanguage = 6,
  kSpecial = 7,
  kBuiltin = 8,
  kChar = 9,
  kLogical = 10,
  kInteger = 13,
  kReal = 14,
  kComplex = 15,
  kString = 16,
  kDots = 17,
  kList = 19,
  kExpression = 20,
  kByteCode = 21,
  kExternalPointer = 22,
  kRaw = 24,
  kS4 = 25,
  kAltrep = 238,
  kAttributedLanguage = 239,
  kAttributedPairList = 240,
  kBaseEnvironment = 241,
  kEmptyEnvironment = 242,
  kByteCodeReference = 243,
  kByteCodeDefinition = 244,
  kGenericReference = 245,
  kPersistentName = 247,
  kPackage = 248,
  kNamespace = 249,
  kBaseNamespace = 250,
  kMissingArg = 251,
  kUnboundValue = 252,
  kGlobalEnvironment = 253,
  kNil = 254,
  kReference = 255,
};

std::uint8_t type_of(std::uint32_t flags) { return static_cast<std::uint8_t>(flags & 0xFF); }

bool is_pair_list_type(std::uint8_t type) {
  return type == kPairList || type == kLanguage || type == kDots || type == kAttributedLanguage ||
         type == kAttributedPairList;
}

// Appends `bytes` taken as UTF-8, each ill-formed sequence replaced by one
// U+FFFD: the longest prefix of a well-formed sequence counts as one, so a
// three-byte character cut after two bytes gives one replacement, and a
// stray continuation byte gives one each.
void append_lossy_utf8(std::string &out, std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    if (auto decoded = utf8::decode(bytes.substr(i))) {
      out.append(bytes.substr(i, decoded->length));
      i += decoded->length;
      continue;
    }
    // The bytes a well-formed sequence with this lead byte may continue
    // with: the second byte's range depends on the lead, the others are any
    // continuation byte.
    std::size_t expected = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      expected = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      expected = 3;
      low = lead == 0xE0 ? 0xA0 : 0x80;
      high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      expected = 4;
      low = lead == 0xF0 ? 0x90 : 0x80;
      high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    std::size_t taken = 1;
    while (taken < expected && i + taken < bytes.size()) {
      const auto next = static_cast<unsigned char>(bytes[i + taken]);
      const bool fits = taken == 1 ? next >= low && next <= high : utf8::is_continuation(next);
      if (!fits) {
        break;
      }
      ++taken;
    }
    utf8::append(out, U'\uFFFD');
    i += taken;
  }
}

// Latin-1 bytes as UTF-8: each byte from 0x80 up is the code point of the
// same value.
void append_latin1(std::string &out, std::string_view bytes) {
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x80) {
      out.push_back(byte);
    } else {
      out.push_back(static_cast<char>(0xC0 + value / 64));
      out.push_back(static_cast<char>(0x80 + value % 64));
    }
  }
}

// A double as `as.character` writes it: 15 significant digits, trailing
// zeros dropped, in fixed notation unless scientific notation is shorter by
// more than `scipen` characters. 100000 has 1 significant digit, so "1e+05"
// (5 characters) beats "100000" (6); 123456 stays "123456" against
// "1.23456e+05". NA is NA; NaN and the infinities are spelled as R does.
std::optional<std::string> r_double_text(double value, int scipen) {
  if (is_real_na_bits(std::bit_cast<std::uint64_t>(value))) {
    return std::nullopt;
  }
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value > 0 ? "Inf" : "-Inf";
  }
  if (value == 0) {
    return "0";
  }
  // d.dddddddddddddde±x: the 15 significant digits and the exponent.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.14e", value);
  const std::string_view text(buffer);
  const std::size_t e = text.find('e');
  const int exponent = std::atoi(buffer + e + 1);
  const std::size_t first_digit = value < 0 ? 1 : 0;
  std::string digits;
  for (std::size_t i = first_digit; i < e; ++i) {
    if (text[i] != '.') {
      digits.push_back(text[i]);
    }
  }
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
  }
  const int significant = static_cast<int>(digits.size());
  const int negative = value < 0 ? 1 : 0;
  const int left = exponent >= 0 ? exponent + 1 : 1;
  const int right = std::max(0, significant - exponent - 1);
  const int fixed_width = negative + left + (right > 0 ? right + 1 : 0);
  const int scientific_width =
      negative + (significant > 1 ? significant + 1 : 1) + (std::abs(exponent) >= 100 ? 5 : 4);
  if (fixed_width <= scientific_width + scipen) {
    std::snprintf(buffer, sizeof buffer, "%.*f", right, value);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.*e", significant - 1, value);
  }
  return std::string(buffer);
}

// Makes `out` an object of a kind without payload, out of line for the
// same reason as the functions below.
[[gnu::noinline]] void set_marker(RObject &out, RObjectKind kind) { out = RObject::marker(kind); }

// Each makes `out` an empty object of its kind and returns its payload, to
// be filled in place. Out of line, so that the temporaries of the
// assignment take no room in the frames of the recursion. A list gets its
// `count` elements at once (the caller has checked that the input can hold
// them), so that the loop that fills it needs no growth code.
[[gnu::noinline]] RObjects &start_list(RObject &out, std::uint64_t count) {
  out = RObject::list({});
  RObjects &elements = *out.mutable_elements();
  elements.resize(static_cast<std::size_t>(count));
  return elements;
}
[[gnu::noinline]] RStrings &start_strings(RObject &out, std::uint64_t reserve) {
  out = RObject::str({});
  RStrings &elements = *out.mutable_strings();
  elements.reserve(static_cast<std::size_t>(reserve));
  return elements;
}
[[gnu::noinline]] RPairItems &start_pair_list(RObject &out) {
  out = RObject::pair_list({});
  return *out.mutable_items();
}
[[gnu::noinline]] RClosure &start_closure(RObject &out) {
  out = RObject::closure({}, {});
  return *out.mutable_closure_parts();
}

// The state of one `read_rds` call. Nesting is followed by recursion, one
// `decode_object` level per nested object, checked against `kMaxRdsDepth`;
// pair lists and the rest chains of byte-code cells are loops, so long calls
// and argument lists cost no depth. The frames between two levels are kept
// small: functions return only success, objects are built in place in an
// out parameter, the first failure is kept in `error_`, objects read only
// to be dropped go to heap slots (`Scratch`), and the dispatch tail-calls
// handlers that are separate functions, so that only the one in use is on
// the stack and the work that follows a nested object (attributes, a
// symbol's entry) runs after its frame is gone. A level costs 100 to 300
// bytes in a release build (5000 take at most 1.5 MB of a 2 MiB stack) and
// under 1.6 KB with the address sanitizer.
class Reader {
public:
  Reader(std::string_view input, std::size_t position) : input_(input), position_(position) {}

  [[nodiscard]] const RdsError &error() const { return *error_; }

  [[gnu::noinline]] bool decode_object(std::uint32_t depth, RObject &out) {
    if (depth > kMaxRdsDepth) {
      return fail_depth();
    }
    const std::optional<std::uint32_t> flags = next_word();
    return flags && decode_body(*flags, depth, out);
  }

  bool read_length(std::uint64_t &out) {
    std::uint32_t word = 0;
    if (!read_word(word)) {
      return false;
    }
    const auto length = static_cast<std::int32_t>(word);
    if (length >= 0) {
      out = static_cast<std::uint64_t>(length);
      return true;
    }
    if (length != -1) {
      return fail_negative_length(length);
    }
    std::uint32_t high = 0;
    std::uint32_t low = 0;
    if (!read_word(high) || !read_word(low)) {
      return false;
    }
    out = (static_cast<std::uint64_t>(high) << 32) | low;
    return true;
  }

  bool skip(std::uint64_t count) {
    if (count > remaining()) {
      return fail_end();
    }
    position_ += static_cast<std::size_t>(count);
    return true;
  }

private:
  // The failures are built out of line, so that the text formatting they
  // need takes no room in the frames of the recursion.
  [[gnu::cold, gnu::noinline]] bool fail(RdsError error) {
    error_ = std::move(error);
    return false;
  }
  [[gnu::cold, gnu::noinline]] bool fail_end() { return fail(RdsError::unexpected_end()); }
  [[gnu::cold, gnu::noinline]] bool fail_depth() { return fail(RdsError::depth_limit()); }
  [[gnu::cold, gnu::noinline]] bool fail_type(std::uint8_t type) {
    return fail(RdsError::unsupported_type(type));
  }
  [[gnu::cold, gnu::noinline]] bool fail_reference(std::int32_t index) {
    return fail(RdsError::bad_reference(index));
  }
  [[gnu::cold, gnu::noinline]] bool fail_negative_length(std::int32_t length) {
    return fail(RdsError::bad_header(fmt::format("negative length {}", length)));
  }
  [[gnu::cold, gnu::noinline]] bool fail_expanded(std::uint64_t count) {
    const std::uint64_t total = count > std::numeric_limits<std::uint64_t>::max() - expanded_
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : expanded_ + count;
    return fail(RdsError::expanded_limit(total));
  }

  [[nodiscard]] std::size_t remaining() const { return input_.size() - position_; }

  // Fails unless `count` items of at least `width` bytes each can still
  // follow. Called before anything is reserved for them, so a declared
  // length that the input cannot hold allocates nothing.
  bool check_room(std::uint64_t count, std::uint64_t width) {
    return count <= remaining() / width || fail_end();
  }

  bool read_word(std::uint32_t &out) {
    if (remaining() < 4) {
      return fail_end();
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(input_.data() + position_);
    position_ += 4;
    out = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
          (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
    return true;
  }

  // The next word, or none (and the failure recorded) at the end. Returned
  // by value, so that no caller keeps an addressable slot for it: with
  // sanitizers each such slot costs a guarded area in every frame.
  std::optional<std::uint32_t> next_word() {
    std::uint32_t word = 0;
    if (!read_word(word)) {
      return std::nullopt;
    }
    return word;
  }

  // A length, checked to leave room for that many items of `width` bytes.
  [[gnu::noinline]] std::optional<std::uint64_t> read_count(std::uint64_t width) {
    std::uint64_t length = 0;
    if (!read_length(length) || !check_room(length, width)) {
      return std::nullopt;
    }
    return length;
  }

  // A word the caller has checked is there.
  std::uint32_t take_word() {
    std::uint32_t word = 0;
    read_word(word);
    return word;
  }

  // Counts elements that exist only in the output against the budget.
  bool charge_expanded(std::uint64_t count) {
    if (count <= kMaxExpandedElements - expanded_) {
      expanded_ += count;
      return true;
    }
    return fail_expanded(count);
  }

  // A slot for an object that is read only to be looked at or dropped, on a
  // stack of its own on the heap: no frame of the recursion holds an object.
  // Slots are taken and given back in order; a deque keeps the taken ones
  // in place while deeper levels take more.
  class Scratch {
  public:
    explicit Scratch(Reader &reader) : reader_(reader), object_(reader.scratch_.emplace_back()) {}
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    ~Scratch() { reader_.scratch_.pop_back(); }
    RObject &object() { return object_; }

  private:
    Reader &reader_;
    RObject &object_;
  };

  // Enters an environment or external pointer in the reference table.
  [[gnu::noinline]] void enter_marker(RObjectKind kind) {
    references_.push_back(RObject::marker(kind));
  }

  // Decodes `count` objects and drops them.
  [[gnu::noinline]] bool skip_objects(int count, std::uint32_t depth) {
    Scratch slot(*this);
    for (int i = 0; i < count; ++i) {
      if (!decode_object(depth, slot.object())) {
        return false;
      }
    }
    return true;
  }

  bool decode_body(std::uint32_t flags, std::uint32_t depth, RObject &out);
  [[gnu::noinline]] bool decode_symbol(std::uint32_t depth, RObject &out);
  [[gnu::noinline]] bool finish_symbol(RObject &out);
  [[gnu::noinline]] bool decode_pair_list(std::uint32_t flags, std::uint32_t depth, RObject &out);
  [[gnu::noinline]] bool decode_closure(std::uint32_t flags, std::uint32_t depth, RObject &out);
  [[gnu::noinline]] bool decode_environment(std::uint32_t depth, RObject &out);
  [[gnu::noinline]] bool decode_promise(std::uint32_t flags, std::uint32_t depth, RObject &out);
  [[gnu::noinline]] bool skip_primitive(RObject &out);
  [[gnu::noinline]] bool decode_string(std::uint32_t flags, RObject &out);
  [[gnu::noinline]] bool read_words(std::uint32_t flags, RObject &out);
  [[gnu::noinline]] bool read_reals(RObject &out);
  [[gnu::noinline]] bool skip_bytes(std::uint32_t flags, RObject &out);
  [[gnu::noinline]] bool decode_strings(std::uint32_t flags, std::uint32_t depth, RObject &out);
  [[gnu::noinline]] bool decode_string_elements(std::uint32_t depth, RObject &out);
  [[gnu::noinline]] bool decode_string_element(std::uint32_t depth,
                                               std::optional<std::string> &out);
  [[gnu::noinline]] bool decode_other_element(std::uint32_t flags, std::uint32_t depth,
                                              std::optional<std::string> &out);
  [[gnu::noinline]] bool read_string_text(std::uint32_t flags, std::optional<std::string> &out);
  [[gnu::noinline]] bool decode_list(std::uint32_t flags, std::uint32_t depth, RObject &out);
  [[gnu::noinline]] bool skip_byte_code(std::uint32_t depth, RObject &out);
  [[gnu::noinline]] bool skip_byte_code_body(std::uint32_t depth);
  [[gnu::noinline]] bool skip_byte_code_cell(std::uint8_t type, std::uint32_t depth);
  [[gnu::noinline]] bool skip_external_pointer(std::uint32_t depth, RObject &out);
  // The vector-like objects: the payload, then the attributes when flagged.
  // The payload's reader has returned, its frame gone, before the
  // attributes are read.
  [[gnu::noinline]] bool decode_vector(std::uint32_t flags, std::uint32_t depth, RObject &out) {
    return read_payload(flags, depth, out) && finish_attributes(flags, depth, out);
  }
  [[gnu::noinline]] bool read_payload(std::uint32_t flags, std::uint32_t depth, RObject &out);
  [[gnu::noinline]] bool decode_altrep(std::uint32_t depth, RObject &out);
  [[gnu::noinline]] bool read_altrep_class(std::uint32_t depth, std::optional<SharedText> &name);
  [[gnu::noinline]] bool expand_compact_sequence(bool reals, RObject &out);
  [[gnu::noinline]] static void unwrap(RObject &state);
  [[gnu::noinline]] bool decode_deferred_string(std::uint32_t depth, RObject &out);
  [[gnu::noinline]] bool expand_deferred_string(const RObject &info, RObject &vector);
  [[gnu::noinline]] bool decode_names(std::uint32_t depth, RObject &out);
  bool read_reference_index(std::uint32_t flags, std::int32_t &index);
  [[gnu::noinline]] bool check_reference(std::uint32_t flags) {
    std::int32_t index = 0;
    return read_reference_index(flags, index);
  }
  [[gnu::noinline]] bool decode_reference(std::uint32_t flags, RObject &out);
  [[gnu::noinline]] bool read_attributes(std::uint32_t depth, RAttributes &out);
  [[gnu::noinline]] bool skip_body(std::uint32_t flags, std::uint32_t depth);
  [[gnu::noinline]] bool skip_attributes(std::uint32_t depth) {
    Scratch slot(*this);
    return read_attributes(depth, slot.object().attributes());
  }
  // A pair-list cell's tag: the name of a symbol; any other object gives
  // none.
  [[gnu::noinline]] bool read_tag(std::uint32_t depth, std::optional<SharedText> &tag) {
    Scratch slot(*this);
    if (!decode_object(depth, slot.object())) {
      return false;
    }
    if (const SharedText *name = slot.object().symbol_name()) {
      tag = *name;
    }
    return true;
  }
  // The vector-like objects carry their attributes after the payload.
  bool finish_attributes(std::uint32_t flags, std::uint32_t depth, RObject &out) {
    return (flags & kHasAttributes) == 0 || read_attributes(depth + 1, out.attributes());
  }

  std::string_view input_;
  std::size_t position_;
  // Symbols, environments, external pointers and name lists, numbered from
  // 1 in the order they were read.
  std::vector<RObject> references_;
  std::uint64_t expanded_ = 0;
  std::optional<RdsError> error_;
  std::deque<RObject> scratch_;
};

bool Reader::decode_body(std::uint32_t flags, std::uint32_t depth, RObject &out) {
  const std::uint8_t type = type_of(flags);
  switch (type) {
  case kNilValue:
  case kNil:
    set_marker(out, RObjectKind::Null);
    return true;
  case kSymbol:
    return decode_symbol(depth, out);
  case kPairList:
  case kLanguage:
  case kDots:
  case kAttributedLanguage:
  case kAttributedPairList:
    return decode_pair_list(flags, depth, out);
  case kClosure:
    return decode_closure(flags, depth, out);
  case kEnvironment:
    return decode_environment(depth, out);
  case kPromise:
    return decode_promise(flags, depth, out);
  case kSpecial:
  case kBuiltin:
  case kLogical:
  case kInteger:
  case kReal:
  case kComplex:
  case kRaw:
  case kByteCode:
  case kExternalPointer:
  case kS4:
    return decode_vector(flags, depth, out);
  case kChar:
    return decode_string(flags, out);
  case kString:
    return decode_strings(flags, depth, out);
  case kList:
  case kExpression:
    return decode_list(flags, depth, out);
  case kAltrep:
    return decode_altrep(depth, out);
  case kBaseEnvironment:
  case kEmptyEnvironment:
  case kBaseNamespace:
  case kGlobalEnvironment:
    set_marker(out, RObjectKind::Environment);
    return true;
  case kPersistentName:
  case kPackage:
  case kNamespace:
    return decode_names(depth, out);
  case kMissingArg:
    set_marker(out, RObjectKind::MissingArg);
    return true;
  case kUnboundValue:
    set_marker(out, RObjectKind::Other);
    return true;
  case kReference:
    return decode_reference(flags, out);
  default:
    // Weak references, the byte-code cell codes outside byte code, and the
    // codes R does not write.
    return fail_type(type);
  }
}

bool Reader::read_payload(std::uint32_t flags, std::uint32_t depth, RObject &out) {
  switch (type_of(flags)) {
  case kSpecial:
  case kBuiltin:
    return skip_primitive(out);
  case kLogical:
  case kInteger:
    return read_words(flags, out);
  case kReal:
    return read_reals(out);
  case kComplex:
  case kRaw:
    return skip_bytes(flags, out);
  case kByteCode:
    return skip_byte_code(depth, out);
  case kExternalPointer:
    return skip_external_pointer(depth, out);
  default:
    // An S4 object has no payload.
    set_marker(out, RObjectKind::Other);
    return true;
  }
}

// A symbol's name is the first element of the string object that follows,
// when there is one and it is not NA; otherwise the symbol is unnamed. The
// name is nearly always a string; any other object is decoded into `out`
// and replaced there by the symbol.
bool Reader::decode_symbol(std::uint32_t depth, RObject &out) {
  if (depth + 1 > kMaxRdsDepth) {
    return fail_depth();
  }
  const std::optional<std::uint32_t> flags = next_word();
  if (!flags) {
    return false;
  }
  if (type_of(*flags) == kChar) {
    return decode_string(*flags, out) && finish_symbol(out);
  }
  return decode_body(*flags, depth + 1, out) && finish_symbol(out);
}

// Turns the name object in `out` into the symbol it names and enters the
// symbol in the reference table.
bool Reader::finish_symbol(RObject &out) {
  SharedText name;
  if (const RStrings *strings = out.strings(); strings != nullptr && !strings->empty()) {
    if (const auto &first = strings->front()) {
      name = SharedText(*first);
    }
  }
  out = RObject::symbol(std::move(name));
  references_.push_back(out);
  return true;
}

bool Reader::decode_pair_list(std::uint32_t flags, std::uint32_t depth, RObject &out) {
  // Built in place in `out`: the first cell's attributes are the list's, a
  // later cell's are dropped.
  RPairItems &items = start_pair_list(out);
  bool first = true;
  while (true) {
    if ((flags & kHasAttributes) != 0 &&
        !(first ? read_attributes(depth + 1, out.attributes()) : skip_attributes(depth + 1))) {
      return false;
    }
    RPairItem &cell = items.emplace_back();
    if ((flags & kHasTag) != 0 && !read_tag(depth + 1, cell.tag)) {
      return false;
    }
    if (!decode_object(depth + 1, cell.value)) {
      return false;
    }
    first = false;

    const std::optional<std::uint32_t> next = next_word();
    if (!next) {
      return false;
    }
    flags = *next;
    const std::uint8_t type = type_of(flags);
    if (is_pair_list_type(type)) {
      continue;
    }
    if (type == kNilValue || type == kNil) {
      return true;
    }
    // A tail that refers back is checked, not followed.
    if (type == kReference) {
      return check_reference(flags);
    }
    // Any other object ends a dotted pair list, and is kept as its tail. It
    // is decoded in place, so that this frame holds no object of its own.
    out.set_dotted_tail(RObject());
    return decode_body(flags, depth + 1, *out.mutable_dotted_tail());
  }
}

bool Reader::decode_closure(std::uint32_t flags, std::uint32_t depth, RObject &out) {
  // Built in place: the parts are decoded straight into the closure. The
  // enclosing environment, when there is one, is dropped.
  RClosure &parts = start_closure(out);
  return ((flags & kHasAttributes) == 0 || read_attributes(depth + 1, out.attributes())) &&
         ((flags & kHasTag) == 0 || skip_objects(1, depth + 1)) &&
         decode_object(depth + 1, parts.formals()) && decode_object(depth + 1, parts.body());
}

bool Reader::decode_environment(std::uint32_t depth, RObject &out) {
  // Entered before its contents, which may refer back to it.
  enter_marker(RObjectKind::Environment);
  // The locked flag; then the enclosure, frame, hash table and attributes.
  if (!skip(4) || !skip_objects(4, depth + 1)) {
    return false;
  }
  set_marker(out, RObjectKind::Environment);
  return true;
}

bool Reader::decode_promise(std::uint32_t flags, std::uint32_t depth, RObject &out) {
  if ((flags & kHasAttributes) != 0 && !skip_attributes(depth + 1)) {
    return false;
  }
  // The environment when there is one; the value and the expression.
  if (((flags & kHasTag) != 0 && !skip_objects(1, depth + 1)) || !skip_objects(2, depth + 1)) {
    return false;
  }
  set_marker(out, RObjectKind::Other);
  return true;
}

bool Reader::skip_primitive(RObject &out) {
  // The primitive's name is not kept; a negative length cannot be skipped.
  std::uint32_t word = 0;
  if (!read_word(word)) {
    return false;
  }
  const auto length = static_cast<std::int32_t>(word);
  if (length < 0) {
    return fail_end();
  }
  if (!skip(static_cast<std::uint64_t>(length))) {
    return false;
  }
  set_marker(out, RObjectKind::Builtin);
  return true;
}

bool Reader::decode_string(std::uint32_t flags, RObject &out) {
  RStrings &elements = start_strings(out, 1);
  elements.resize(1);
  return read_string_text(flags, elements.front());
}

// The body of a string after its flags word: a length (-1 for NA) and the
// bytes, as UTF-8.
bool Reader::read_string_text(std::uint32_t flags, std::optional<std::string> &out) {
  std::uint32_t word = 0;
  if (!read_word(word)) {
    return false;
  }
  const auto length = static_cast<std::int32_t>(word);
  if (length == -1) {
    out.reset();
    return true;
  }
  if (length < 0 || static_cast<std::uint64_t>(length) > remaining()) {
    return fail_end();
  }
  const std::string_view bytes = input_.substr(position_, static_cast<std::size_t>(length));
  position_ += bytes.size();
  std::string &text = out.emplace();
  text.reserve(bytes.size());
  if (((flags >> 12) & kLatin1Level) != 0) {
    append_latin1(text, bytes);
  } else {
    append_lossy_utf8(text, bytes);
  }
  return true;
}

bool Reader::read_words(std::uint32_t flags, RObject &out) {
  std::uint64_t length = 0;
  if (!read_length(length) || !check_room(length, 4)) {
    return false;
  }
  const auto count = static_cast<std::size_t>(length);
  if (type_of(flags) == kLogical) {
    // 0 is false, R's NA word is NA, every other word is true.
    RLogicals elements;
    elements.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const auto value = static_cast<std::int32_t>(take_word());
      elements.push_back(value == kIntegerNa ? 2 : value != 0 ? 1 : 0);
    }
    out = RObject::logical(std::move(elements));
    return true;
  }
  RIntegers elements;
  elements.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto value = static_cast<std::int32_t>(take_word());
    elements.push_back(value == kIntegerNa ? std::nullopt : std::optional(value));
  }
  out = RObject::integer(std::move(elements));
  return true;
}

bool Reader::read_reals(RObject &out) {
  std::uint64_t length = 0;
  if (!read_length(length) || !check_room(length, 8)) {
    return false;
  }
  RReals elements;
  elements.reserve(static_cast<std::size_t>(length));
  for (std::uint64_t i = 0; i < length; ++i) {
    const std::uint64_t high = take_word();
    const std::uint64_t low = take_word();
    elements.push_back(std::bit_cast<double>((high << 32) | low));
  }
  // `RObject::real` turns every NaN R reads as NA into R's one NA pattern.
  out = RObject::real(std::move(elements));
  return true;
}

bool Reader::skip_bytes(std::uint32_t flags, RObject &out) {
  const std::uint64_t width = type_of(flags) == kComplex ? 16 : 1;
  std::uint64_t length = 0;
  if (!read_length(length) || !check_room(length, width)) {
    return false;
  }
  position_ += static_cast<std::size_t>(length * width);
  set_marker(out, RObjectKind::Other);
  return true;
}

bool Reader::decode_strings(std::uint32_t flags, std::uint32_t depth, RObject &out) {
  if (!decode_string_elements(depth, out)) {
    return false;
  }
  return finish_attributes(flags, depth, out);
}

// The elements of a character vector or name list: a length, then that many
// objects, each read as a single string (anything else is NA). The vector is
// built in place in `out`, so that no copy of it sits in this frame while
// the elements are read.
bool Reader::decode_string_elements(std::uint32_t depth, RObject &out) {
  // Every element is an object of at least its 4-byte header.
  const std::optional<std::uint64_t> length = read_count(4);
  if (!length) {
    return false;
  }
  RStrings &elements = start_strings(out, *length);
  elements.resize(static_cast<std::size_t>(*length));
  for (std::optional<std::string> &element : elements) {
    if (!decode_string_element(depth + 1, element)) {
      return false;
    }
  }
  return true;
}

// One element of a character vector: the single string of the object, NA
// for anything else. A string, the usual element, is read straight into
// place.
bool Reader::decode_string_element(std::uint32_t depth, std::optional<std::string> &out) {
  if (depth > kMaxRdsDepth) {
    return fail_depth();
  }
  const std::optional<std::uint32_t> flags = next_word();
  if (!flags) {
    return false;
  }
  if (type_of(*flags) == kChar) {
    return read_string_text(*flags, out);
  }
  return decode_other_element(*flags, depth, out);
}

bool Reader::decode_other_element(std::uint32_t flags, std::uint32_t depth,
                                  std::optional<std::string> &out) {
  Scratch slot(*this);
  if (!decode_body(flags, depth, slot.object())) {
    return false;
  }
  RStrings *single = slot.object().mutable_strings();
  if (single != nullptr && single->size() == 1) {
    out = std::move(single->front());
  }
  return true;
}

bool Reader::decode_list(std::uint32_t flags, std::uint32_t depth, RObject &out) {
  const std::optional<std::uint64_t> length = read_count(4);
  if (!length) {
    return false;
  }
  // Built in place: the elements are decoded straight into the vector.
  RObjects &elements = start_list(out, *length);
  for (RObject &element : elements) {
    if (!decode_object(depth + 1, element)) {
      return false;
    }
  }
  return finish_attributes(flags, depth, out);
}

bool Reader::skip_byte_code(std::uint32_t depth, RObject &out) {
  // The number of shared cells comes first; the cells are not rebuilt.
  if (!skip(4) || !skip_byte_code_body(depth + 1)) {
    return false;
  }
  set_marker(out, RObjectKind::Other);
  return true;
}

// One byte-code body: the code vector and the constant pool. A nested body
// is one level deeper.
bool Reader::skip_byte_code_body(std::uint32_t depth) {
  if (depth > kMaxRdsDepth) {
    return fail_depth();
  }
  std::uint32_t count = 0;
  if (!skip_objects(1, depth) || !read_word(count)) {
    return false;
  }
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(count); ++i) {
    std::uint32_t word = 0;
    if (!read_word(word)) {
      return false;
    }
    const std::uint8_t type = type_of(word);
    bool skipped = false;
    switch (type) {
    case kByteCode:
      skipped = skip_byte_code_body(depth + 1);
      break;
    case kPairList:
    case kLanguage:
    case kAttributedLanguage:
    case kAttributedPairList:
    case kByteCodeReference:
    case kByteCodeDefinition:
      skipped = skip_byte_code_cell(type, depth + 1);
      break;
    default:
      skipped = skip_objects(1, depth + 1);
      break;
    }
    if (!skipped) {
      return false;
    }
  }
  return true;
}

// One cell of a call or pair list in a byte-code constant pool. The head is
// read one level deeper; the rest continues the loop at the same level, so a
// call with many arguments costs no depth.
bool Reader::skip_byte_code_cell(std::uint8_t type, std::uint32_t depth) {
  if (depth > kMaxRdsDepth) {
    return fail_depth();
  }
  while (true) {
    switch (type) {
    case kByteCodeReference:
      return skip(4);
    case kByteCodeDefinition: {
      // The cell's position in the shared table, then its own type.
      std::uint32_t word = 0;
      if (!skip(4) || !read_word(word)) {
        return false;
      }
      const std::uint8_t defined = type_of(word);
      if (defined == kAttributedLanguage || defined == kAttributedPairList ||
          defined == kPairList || defined == kLanguage) {
        type = defined;
        continue;
      }
      return skip_objects(1, depth);
    }
    case kAttributedLanguage:
    case kAttributedPairList:
    case kPairList:
    case kLanguage: {
      // The attributes (for the attributed forms) and the tag, then the
      // head as a cell of its own type and the type of the rest.
      const int objects = type == kAttributedLanguage || type == kAttributedPairList ? 2 : 1;
      std::uint32_t head = 0;
      std::uint32_t rest = 0;
      if (!skip_objects(objects, depth) || !read_word(head) ||
          !skip_byte_code_cell(type_of(head), depth + 1) || !read_word(rest)) {
        return false;
      }
      type = type_of(rest);
      continue;
    }
    default:
      return skip_objects(1, depth);
    }
  }
}

bool Reader::skip_external_pointer(std::uint32_t depth, RObject &out) {
  enter_marker(RObjectKind::Other);
  // The protected value and the tag.
  if (!skip_objects(2, depth + 1)) {
    return false;
  }
  set_marker(out, RObjectKind::Other);
  return true;
}

// The class of an ALTREP object: the name of the symbol that is the first
// value of its class information, or none when the information has another
// shape.
bool Reader::read_altrep_class(std::uint32_t depth, std::optional<SharedText> &name) {
  Scratch slot(*this);
  if (!decode_object(depth, slot.object())) {
    return false;
  }
  if (const RPairItems *items = slot.object().items(); items != nullptr && !items->empty()) {
    if (const SharedText *symbol = items->front().value.symbol_name()) {
      name = *symbol;
    }
  }
  return true;
}

// The class information, the state and the attributes, which are dropped.
// The class is read first, as a deferred string's state is a dotted pair.
// The state is decoded straight into `out` and turned into the object
// there, so that nothing of it sits in this frame while it is read.
bool Reader::decode_altrep(std::uint32_t depth, RObject &out) {
  std::optional<SharedText> name;
  if (!read_altrep_class(depth + 1, name)) {
    return false;
  }
  if (name && name->view() == "deferred_string") {
    return decode_deferred_string(depth + 1, out) && skip_objects(1, depth + 1);
  }
  if (!decode_object(depth + 1, out) || !skip_objects(1, depth + 1)) {
    return false;
  }
  const std::string_view class_name = name ? name->view() : std::string_view();
  if (class_name == "compact_intseq" || class_name == "compact_realseq") {
    return expand_compact_sequence(class_name == "compact_realseq", out);
  }
  if (name &&
      (class_name == "wrap_integer" || class_name == "wrap_logical" || class_name == "wrap_real" ||
       class_name == "wrap_string" || class_name == "wrap_complex" || class_name == "wrap_raw" ||
       class_name == "wrap_list")) {
    unwrap(out);
    return true;
  }
  return fail_type(kAltrep);
}

// A wrapper's state is a pair list whose first value is the wrapped vector;
// a state of another kind is the object itself.
void Reader::unwrap(RObject &state) {
  if (RPairItems *items = state.mutable_items()) {
    RObject wrapped = items->empty() ? RObject() : std::move(items->front().value);
    state = std::move(wrapped);
  }
}

// A deferred string's state is the dotted pair (vector . scipen); R writes
// its tail as an integer vector, not a pair list. A state of another shape
// is read as the vector.
bool Reader::decode_deferred_string(std::uint32_t depth, RObject &out) {
  const std::optional<std::uint32_t> flags = next_word();
  if (!flags) {
    return false;
  }
  if (!is_pair_list_type(type_of(*flags))) {
    return decode_body(*flags, depth, out) && expand_deferred_string(RObject(), out);
  }
  Scratch tail(*this);
  return ((*flags & kHasAttributes) == 0 || skip_attributes(depth + 1)) &&
         ((*flags & kHasTag) == 0 || skip_objects(1, depth + 1)) && decode_object(depth + 1, out) &&
         decode_object(depth + 1, tail.object()) && expand_deferred_string(tail.object(), out);
}

// A deferred string is the character form of an integer or double vector,
// made when it is first read: the elements as `as.character` writes them.
// The tail of the state holds R's `scipen` option as it was.
bool Reader::expand_deferred_string(const RObject &info, RObject &vector) {
  int scipen = 0;
  if (const RIntegers *integers = info.integers(); integers != nullptr && !integers->empty()) {
    scipen = integers->front().value_or(0);
  }
  RStrings elements;
  if (const RIntegers *integers = vector.integers()) {
    if (!charge_expanded(integers->size())) {
      return false;
    }
    elements.reserve(integers->size());
    for (const std::optional<std::int32_t> &element : *integers) {
      elements.push_back(element ? std::optional(std::to_string(*element)) : std::nullopt);
    }
  } else if (const RReals *reals = vector.reals()) {
    if (!charge_expanded(reals->size())) {
      return false;
    }
    elements.reserve(reals->size());
    for (const double element : *reals) {
      elements.push_back(r_double_text(element, scipen));
    }
  } else if (vector.strings() != nullptr) {
    return true;
  } else {
    return fail_type(kAltrep);
  }
  vector = RObject::str(std::move(elements));
  return true;
}

// The state of a compact sequence is (count, start, step) as doubles;
// element i is start + i * step, an integer (saturated, NaN giving 0) or a
// double.
bool Reader::expand_compact_sequence(bool reals, RObject &out) {
  const RReals *parts = out.reals();
  if (parts == nullptr || parts->size() != 3) {
    set_marker(out, RObjectKind::Null);
    return true;
  }
  const double count_value = (*parts)[0];
  std::uint64_t count = 0;
  if (count_value >= 18446744073709551616.0) {
    count = std::numeric_limits<std::uint64_t>::max();
  } else if (count_value > 0) {
    count = static_cast<std::uint64_t>(count_value);
  }
  if (!charge_expanded(count)) {
    return false;
  }
  const double start = (*parts)[1];
  const double step = (*parts)[2];
  // `out` holds the state until here.
  if (reals) {
    RReals elements;
    elements.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
      elements.push_back(start + static_cast<double>(i) * step);
    }
    out = RObject::real(std::move(elements));
    return true;
  }
  RIntegers elements;
  elements.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    const double value = start + static_cast<double>(i) * step;
    std::int32_t element = 0;
    if (std::isnan(value)) {
      element = 0;
    } else if (value >= 2147483647.0) {
      element = std::numeric_limits<std::int32_t>::max();
    } else if (value <= -2147483648.0) {
      element = std::numeric_limits<std::int32_t>::min();
    } else {
      element = static_cast<std::int32_t>(value);
    }
    elements.emplace_back(element);
  }
  out = RObject::integer(std::move(elements));
  return true;
}

bool Reader::decode_names(std::uint32_t depth, RObject &out) {
  // A word that R writes as 0, then the names as a character vector body.
  if (!skip(4) || !decode_string_elements(depth, out)) {
    return false;
  }
  references_.push_back(out);
  return true;
}

bool Reader::read_reference_index(std::uint32_t flags, std::int32_t &index) {
  index = static_cast<std::int32_t>(flags) >> 8;
  if (index == 0) {
    std::uint32_t word = 0;
    if (!read_word(word)) {
      return false;
    }
    index = static_cast<std::int32_t>(word);
  }
  if (index < 1) {
    return fail_reference(index);
  }
  if (static_cast<std::uint64_t>(index) > references_.size()) {
    return fail_reference(index - 1);
  }
  return true;
}

bool Reader::decode_reference(std::uint32_t flags, RObject &out) {
  std::int32_t index = 0;
  if (!read_reference_index(flags, index)) {
    return false;
  }
  const RObject &entry = references_[static_cast<std::size_t>(index - 1)];
  // A name list is copied element by element; a record that refers to a
  // long one over and over could otherwise grow without bound.
  if (const RStrings *strings = entry.strings();
      strings != nullptr && !charge_expanded(strings->size())) {
    return false;
  }
  out = entry;
  return true;
}

// The attributes are read from their pair list straight into `out`, the
// tagged cells only; an object of another kind gives none.
bool Reader::read_attributes(std::uint32_t depth, RAttributes &out) {
  if (depth > kMaxRdsDepth) {
    return fail_depth();
  }
  std::optional<std::uint32_t> flags = next_word();
  if (!flags) {
    return false;
  }
  out.clear();
  if (!is_pair_list_type(type_of(*flags))) {
    return skip_body(*flags, depth);
  }
  while (true) {
    // A cell's own attributes are dropped.
    if ((*flags & kHasAttributes) != 0 && !skip_attributes(depth + 1)) {
      return false;
    }
    std::optional<SharedText> tag;
    if ((*flags & kHasTag) != 0 && !read_tag(depth + 1, tag)) {
      return false;
    }
    if (!tag) {
      if (!skip_objects(1, depth + 1)) {
        return false;
      }
    } else {
      RAttribute &attribute = out.emplace_back();
      attribute.name = std::move(*tag);
      if (!decode_object(depth + 1, attribute.value)) {
        return false;
      }
    }
    flags = next_word();
    if (!flags) {
      return false;
    }
    const std::uint8_t type = type_of(*flags);
    if (is_pair_list_type(type)) {
      continue;
    }
    if (type == kNilValue || type == kNil) {
      return true;
    }
    // The tail of a dotted attribute list names no attribute: it is read
    // and dropped.
    return type == kReference ? check_reference(*flags) : skip_body(*flags, depth + 1);
  }
}

bool Reader::skip_body(std::uint32_t flags, std::uint32_t depth) {
  Scratch slot(*this);
  return decode_body(flags, depth, slot.object());
}

} // namespace

RdsResult<RObject> read_rds(std::string_view bytes) {
  if (bytes.size() < 2) {
    return std::unexpected(RdsError::unexpected_end());
  }
  if ((bytes[0] == 'A' || bytes[0] == 'B') && bytes[1] == '\n') {
    return std::unexpected(RdsError::bad_header("only XDR (big-endian) RDS is supported"));
  }
  if (bytes[0] != 'X' || bytes[1] != '\n') {
    return std::unexpected(
        RdsError::bad_header(fmt::format("magic [{}, {}]", static_cast<unsigned char>(bytes[0]),
                                         static_cast<unsigned char>(bytes[1]))));
  }
  if (bytes.size() < 6) {
    return std::unexpected(RdsError::unexpected_end());
  }
  const auto *raw = reinterpret_cast<const unsigned char *>(bytes.data());
  const auto version =
      static_cast<std::int32_t>((std::uint32_t{raw[2]} << 24) | (std::uint32_t{raw[3]} << 16) |
                                (std::uint32_t{raw[4]} << 8) | std::uint32_t{raw[5]});
  // The writer's R version and the oldest reader's follow the format
  // version; neither is used.
  if (bytes.size() < 14) {
    return std::unexpected(RdsError::unexpected_end());
  }
  Reader reader(bytes, 14);
  if (version == 3) {
    // The name of the writer's native encoding, which is not used.
    std::uint64_t length = 0;
    if (!reader.read_length(length) || !reader.skip(length)) {
      return std::unexpected(reader.error());
    }
  } else if (version != 2) {
    return std::unexpected(
        RdsError::bad_header(fmt::format("unsupported serialization version {}", version)));
  }
  RObject object;
  if (!reader.decode_object(0, object)) {
    return std::unexpected(reader.error());
  }
  return object;
}

} // namespace orvex::rindex
