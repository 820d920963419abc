#include "src/rindex/rds.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

RObject RObject::marker(RObjectKind kind) { return RObject(kind, std::monostate{}); }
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

// The state of one `read_rds` call. Nesting is followed by recursion, one
// `decode_object` level per nested object, checked against `kMaxRdsDepth`;
// pair lists and the rest chains of byte-code cells are loops, so long calls
// and argument lists cost no depth. To keep the frames of a level small the
// functions return only success: objects are written to an out parameter
// and the first failure is kept in `error_`, and the handlers of the
// dispatch are separate functions so that only the one in use is on the
// stack. A level costs about 250 bytes, so 5000 fit a 2 MiB stack easily.
class Reader {
public:
  Reader(std::string_view input, std::size_t position) : input_(input), position_(position) {}

  [[nodiscard]] const RdsError &error() const { return *error_; }

  [[gnu::noinline]] bool decode_object(std::uint32_t depth, RObject &out) {
    std::uint32_t flags = 0;
    if (depth > kMaxRdsDepth) {
      return fail_depth();
    }
    return read_word(flags) && decode_body(flags, depth, out);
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
  [[gnu::cold, gnu::noinline]] bool fail_tail(std::uint8_t type) {
    return fail(RdsError::bad_header(fmt::format("unexpected pairlist tail type {}", type)));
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

  // Decodes `count` objects and drops them.
  bool skip_objects(int count, std::uint32_t depth) {
    for (int i = 0; i < count; ++i) {
      RObject dropped;
      if (!decode_object(depth, dropped)) {
        return false;
      }
    }
    return true;
  }

  bool decode_body(std::uint32_t flags, std::uint32_t depth, RObject &out);
  [[gnu::noinline]] bool decode_symbol(std::uint32_t depth, RObject &out);
  [[gnu::noinline]] bool decode_pair_list(std::uint32_t flags, std::uint32_t depth, RObject &out);
  [[gnu::noinline]] bool decode_closure(std::uint32_t flags, std::uint32_t depth, RObject &out);
  [[gnu::noinline]] bool decode_environment(std::uint32_t depth, RObject &out);
  [[gnu::noinline]] bool decode_promise(std::uint32_t flags, std::uint32_t depth, RObject &out);
  [[gnu::noinline]] bool decode_primitive(std::uint32_t flags, std::uint32_t depth, RObject &out);
  [[gnu::noinline]] bool decode_string(std::uint32_t flags, RObject &out);
  [[gnu::noinline]] bool decode_words(std::uint32_t flags, std::uint32_t depth, RObject &out);
  [[gnu::noinline]] bool decode_reals(std::uint32_t flags, std::uint32_t depth, RObject &out);
  [[gnu::noinline]] bool skip_bytes(std::uint32_t flags, std::uint32_t depth, RObject &out);
  [[gnu::noinline]] bool decode_strings(std::uint32_t flags, std::uint32_t depth, RObject &out);
  [[gnu::noinline]] bool decode_string_elements(std::uint32_t depth, RObject &out);
  [[gnu::noinline]] bool decode_list(std::uint32_t flags, std::uint32_t depth, RObject &out);
  [[gnu::noinline]] bool decode_byte_code(std::uint32_t flags, std::uint32_t depth, RObject &out);
  [[gnu::noinline]] bool skip_byte_code_body(std::uint32_t depth);
  [[gnu::noinline]] bool skip_byte_code_cell(std::uint8_t type, std::uint32_t depth);
  [[gnu::noinline]] bool decode_external_pointer(std::uint32_t flags, std::uint32_t depth,
                                                 RObject &out);
  [[gnu::noinline]] bool decode_altrep(std::uint32_t depth, RObject &out);
  bool expand_compact_sequence(const RObject &state, bool reals, RObject &out);
  [[gnu::noinline]] bool decode_dotted_pair(std::uint32_t depth, RObject &head, RObject &tail);
  bool expand_deferred_string(const RObject &vector, const RObject &info, RObject &out);
  [[gnu::noinline]] bool decode_names(std::uint32_t depth, RObject &out);
  bool read_reference_index(std::uint32_t flags, std::int32_t &index);
  [[gnu::noinline]] bool decode_reference(std::uint32_t flags, RObject &out);
  [[gnu::noinline]] bool read_attributes(std::uint32_t depth, RAttributes &out);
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
};

bool Reader::decode_body(std::uint32_t flags, std::uint32_t depth, RObject &out) {
  const std::uint8_t type = type_of(flags);
  switch (type) {
  case kNilValue:
  case kNil:
    out = RObject::marker(RObjectKind::Null);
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
    return decode_primitive(flags, depth, out);
  case kChar:
    return decode_string(flags, out);
  case kLogical:
  case kInteger:
    return decode_words(flags, depth, out);
  case kReal:
    return decode_reals(flags, depth, out);
  case kComplex:
  case kRaw:
    return skip_bytes(flags, depth, out);
  case kString:
    return decode_strings(flags, depth, out);
  case kList:
  case kExpression:
    return decode_list(flags, depth, out);
  case kByteCode:
    return decode_byte_code(flags, depth, out);
  case kExternalPointer:
    return decode_external_pointer(flags, depth, out);
  case kS4:
    out = RObject::marker(RObjectKind::Other);
    return finish_attributes(flags, depth, out);
  case kAltrep:
    return decode_altrep(depth, out);
  case kBaseEnvironment:
  case kEmptyEnvironment:
  case kBaseNamespace:
  case kGlobalEnvironment:
    out = RObject::marker(RObjectKind::Environment);
    return true;
  case kPersistentName:
  case kPackage:
  case kNamespace:
    return decode_names(depth, out);
  case kMissingArg:
    out = RObject::marker(RObjectKind::MissingArg);
    return true;
  case kUnboundValue:
    out = RObject::marker(RObjectKind::Other);
    return true;
  case kReference:
    return decode_reference(flags, out);
  default:
    // Weak references, the byte-code cell codes outside byte code, and the
    // codes R does not write.
    return fail_type(type);
  }
}

bool Reader::decode_symbol(std::uint32_t depth, RObject &out) {
  RObject name;
  if (!decode_object(depth + 1, name)) {
    return false;
  }
  SharedText text;
  if (const RStrings *strings = name.strings(); strings != nullptr && !strings->empty()) {
    if (const auto &first = strings->front()) {
      text = SharedText(*first);
    }
  }
  out = RObject::symbol(std::move(text));
  references_.push_back(out);
  return true;
}

bool Reader::decode_pair_list(std::uint32_t flags, std::uint32_t depth, RObject &out) {
  RPairItems items;
  RAttributes attributes;
  bool first = true;
  while (true) {
    if ((flags & kHasAttributes) != 0) {
      RAttributes cell_attributes;
      if (!read_attributes(depth + 1, cell_attributes)) {
        return false;
      }
      if (first) {
        attributes = std::move(cell_attributes);
      }
    }
    RPairItem &cell = items.emplace_back();
    if ((flags & kHasTag) != 0) {
      RObject tag;
      if (!decode_object(depth + 1, tag)) {
        return false;
      }
      if (const SharedText *name = tag.symbol_name()) {
        cell.tag = *name;
      }
    }
    if (!decode_object(depth + 1, cell.value)) {
      return false;
    }
    first = false;

    std::uint32_t next = 0;
    if (!read_word(next)) {
      return false;
    }
    const std::uint8_t type = type_of(next);
    if (is_pair_list_type(type)) {
      flags = next;
      continue;
    }
    if (type == kNilValue || type == kNil) {
      break;
    }
    if (type == kReference) {
      // A tail that refers back is checked, not followed.
      std::int32_t index = 0;
      if (!read_reference_index(next, index)) {
        return false;
      }
      break;
    }
    return fail_tail(type);
  }
  out = RObject::pair_list(std::move(items));
  out.attributes() = std::move(attributes);
  return true;
}

bool Reader::decode_closure(std::uint32_t flags, std::uint32_t depth, RObject &out) {
  RAttributes attributes;
  if ((flags & kHasAttributes) != 0 && !read_attributes(depth + 1, attributes)) {
    return false;
  }
  // The enclosing environment.
  if ((flags & kHasTag) != 0 && !skip_objects(1, depth + 1)) {
    return false;
  }
  // Built in place: the parts are decoded straight into the closure.
  out = RObject::closure({}, {});
  out.attributes() = std::move(attributes);
  RClosure &parts = *out.mutable_closure_parts();
  return decode_object(depth + 1, parts.formals()) && decode_object(depth + 1, parts.body());
}

bool Reader::decode_environment(std::uint32_t depth, RObject &out) {
  // Entered before its contents, which may refer back to it.
  references_.push_back(RObject::marker(RObjectKind::Environment));
  // The locked flag; then the enclosure, frame, hash table and attributes.
  if (!skip(4) || !skip_objects(4, depth + 1)) {
    return false;
  }
  out = RObject::marker(RObjectKind::Environment);
  return true;
}

bool Reader::decode_promise(std::uint32_t flags, std::uint32_t depth, RObject &out) {
  RAttributes dropped;
  if ((flags & kHasAttributes) != 0 && !read_attributes(depth + 1, dropped)) {
    return false;
  }
  // The environment when there is one; the value and the expression.
  if (((flags & kHasTag) != 0 && !skip_objects(1, depth + 1)) || !skip_objects(2, depth + 1)) {
    return false;
  }
  out = RObject::marker(RObjectKind::Other);
  return true;
}

bool Reader::decode_primitive(std::uint32_t flags, std::uint32_t depth, RObject &out) {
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
  out = RObject::marker(RObjectKind::Builtin);
  return finish_attributes(flags, depth, out);
}

bool Reader::decode_string(std::uint32_t flags, RObject &out) {
  std::uint32_t word = 0;
  if (!read_word(word)) {
    return false;
  }
  const auto length = static_cast<std::int32_t>(word);
  if (length == -1) {
    out = RObject::str(RStrings{std::nullopt});
    return true;
  }
  if (length < 0 || static_cast<std::uint64_t>(length) > remaining()) {
    return fail_end();
  }
  const std::string_view bytes = input_.substr(position_, static_cast<std::size_t>(length));
  position_ += bytes.size();
  std::string text;
  text.reserve(bytes.size());
  if (((flags >> 12) & kLatin1Level) != 0) {
    append_latin1(text, bytes);
  } else {
    append_lossy_utf8(text, bytes);
  }
  out = RObject::str(RStrings{std::move(text)});
  return true;
}

bool Reader::decode_words(std::uint32_t flags, std::uint32_t depth, RObject &out) {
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
    return finish_attributes(flags, depth, out);
  }
  RIntegers elements;
  elements.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto value = static_cast<std::int32_t>(take_word());
    elements.push_back(value == kIntegerNa ? std::nullopt : std::optional(value));
  }
  out = RObject::integer(std::move(elements));
  return finish_attributes(flags, depth, out);
}

bool Reader::decode_reals(std::uint32_t flags, std::uint32_t depth, RObject &out) {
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
  return finish_attributes(flags, depth, out);
}

bool Reader::skip_bytes(std::uint32_t flags, std::uint32_t depth, RObject &out) {
  const std::uint64_t width = type_of(flags) == kComplex ? 16 : 1;
  std::uint64_t length = 0;
  if (!read_length(length) || !check_room(length, width)) {
    return false;
  }
  position_ += static_cast<std::size_t>(length * width);
  out = RObject::marker(RObjectKind::Other);
  return finish_attributes(flags, depth, out);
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
  std::uint64_t length = 0;
  if (!read_length(length) || !check_room(length, 4)) {
    return false;
  }
  out = RObject::str({});
  RStrings &elements = *out.mutable_strings();
  elements.reserve(static_cast<std::size_t>(length));
  RObject element;
  for (std::uint64_t i = 0; i < length; ++i) {
    if (!decode_object(depth + 1, element)) {
      return false;
    }
    RStrings *single = element.mutable_strings();
    if (single != nullptr && single->size() == 1) {
      elements.push_back(std::move(single->front()));
    } else {
      elements.emplace_back();
    }
  }
  return true;
}

bool Reader::decode_list(std::uint32_t flags, std::uint32_t depth, RObject &out) {
  std::uint64_t length = 0;
  if (!read_length(length) || !check_room(length, 4)) {
    return false;
  }
  // Built in place: the elements are decoded straight into the vector.
  out = RObject::list({});
  RObjects &elements = *out.mutable_elements();
  elements.reserve(static_cast<std::size_t>(length));
  for (std::uint64_t i = 0; i < length; ++i) {
    if (!decode_object(depth + 1, elements.emplace_back())) {
      return false;
    }
  }
  return finish_attributes(flags, depth, out);
}

bool Reader::decode_byte_code(std::uint32_t flags, std::uint32_t depth, RObject &out) {
  // The number of shared cells comes first; the cells are not rebuilt.
  if (!skip(4) || !skip_byte_code_body(depth + 1)) {
    return false;
  }
  out = RObject::marker(RObjectKind::Other);
  return finish_attributes(flags, depth, out);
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

bool Reader::decode_external_pointer(std::uint32_t flags, std::uint32_t depth, RObject &out) {
  references_.push_back(RObject::marker(RObjectKind::Other));
  // The protected value and the tag.
  if (!skip_objects(2, depth + 1)) {
    return false;
  }
  out = RObject::marker(RObjectKind::Other);
  return finish_attributes(flags, depth, out);
}

bool Reader::decode_altrep(std::uint32_t depth, RObject &out) {
  // The class information, the state and the attributes, which are dropped.
  // The class is known before the state is read, which a deferred string
  // needs: its state is a dotted pair.
  RObject info;
  if (!decode_object(depth + 1, info)) {
    return false;
  }
  std::string_view name;
  const SharedText *class_name = nullptr;
  if (const RPairItems *items = info.items(); items != nullptr && !items->empty()) {
    class_name = items->front().value.symbol_name();
    if (class_name != nullptr) {
      name = class_name->view();
    }
  }
  RObject state;
  RObject state_tail;
  if (name == "deferred_string") {
    if (!decode_dotted_pair(depth + 1, state, state_tail)) {
      return false;
    }
  } else if (!decode_object(depth + 1, state)) {
    return false;
  }
  if (!skip_objects(1, depth + 1)) {
    return false;
  }
  if (class_name == nullptr) {
    return fail_type(kAltrep);
  }
  if (name == "compact_intseq" || name == "compact_realseq") {
    return expand_compact_sequence(state, name == "compact_realseq", out);
  }
  if (name.starts_with("wrap_") &&
      (name == "wrap_integer" || name == "wrap_logical" || name == "wrap_real" ||
       name == "wrap_string" || name == "wrap_complex" || name == "wrap_raw" ||
       name == "wrap_list")) {
    // The state is a pair list whose first value is the wrapped vector.
    if (RPairItems *items = state.mutable_items()) {
      out = items->empty() ? RObject::marker(RObjectKind::Null) : std::move(items->front().value);
    } else {
      out = std::move(state);
    }
    return true;
  }
  if (name == "deferred_string") {
    return expand_deferred_string(state, state_tail, out);
  }
  return fail_type(kAltrep);
}

// A pair whose tail may be any object: (head . tail). R writes the state of
// a deferred string so, its tail an integer vector. Any other object reads
// as the head, with no tail.
bool Reader::decode_dotted_pair(std::uint32_t depth, RObject &head, RObject &tail) {
  std::uint32_t flags = 0;
  if (!read_word(flags)) {
    return false;
  }
  if (!is_pair_list_type(type_of(flags))) {
    return decode_body(flags, depth, head);
  }
  RAttributes dropped;
  if ((flags & kHasAttributes) != 0 && !read_attributes(depth + 1, dropped)) {
    return false;
  }
  if ((flags & kHasTag) != 0 && !skip_objects(1, depth + 1)) {
    return false;
  }
  return decode_object(depth + 1, head) && decode_object(depth + 1, tail);
}

// A deferred string is the character form of an integer or double vector,
// made when it is first read: the elements as `as.character` writes them.
// The tail of the state holds R's `scipen` option as it was.
bool Reader::expand_deferred_string(const RObject &vector, const RObject &info, RObject &out) {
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
    out = vector;
    return true;
  } else {
    return fail_type(kAltrep);
  }
  out = RObject::str(std::move(elements));
  return true;
}

// The state of a compact sequence is (count, start, step) as doubles;
// element i is start + i * step, an integer (saturated, NaN giving 0) or a
// double.
bool Reader::expand_compact_sequence(const RObject &state, bool reals, RObject &out) {
  const RReals *parts = state.reals();
  if (parts == nullptr || parts->size() != 3) {
    out = RObject::marker(RObjectKind::Null);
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

bool Reader::read_attributes(std::uint32_t depth, RAttributes &out) {
  RObject object;
  if (!decode_object(depth, object)) {
    return false;
  }
  out.clear();
  if (RPairItems *items = object.mutable_items()) {
    for (RPairItem &item : *items) {
      if (item.tag) {
        out.push_back(RAttribute{std::move(*item.tag), std::move(item.value)});
      }
    }
  }
  return true;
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
