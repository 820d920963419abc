// The code-database reader: the `RObject` model, the builder that the one
// reader of marlet/rds_reader.hpp fills it with, and the texts of its errors.
#include "src/rindex/rds.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "marlet/rds_reader.hpp"
#include "orvex-base/error.hpp"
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
    return fmt::format("expanded element total {} exceeds limit {}", total_, number_);
  case RdsErrorKind::Limit:
    return detail_;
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

using marlet::Expansion;
using marlet::ExpansionBudget;
using marlet::RawString;
using marlet::RdsFailure;
using marlet::RdsFailureKind;
using marlet::SexpType;
using marlet::WordSpan;

constexpr std::int32_t kIntegerNa = std::numeric_limits<std::int32_t>::min();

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

// Builds `RObject` trees for the one reader, keeping code objects. Strings
// become UTF-8 as they are read; back-references are copies of their entry,
// so a copied name list is charged to the expansion budget.
class CodeBuilder {
public:
  using Value = RObject;
  using Reference = RObject;
  using Strings = RStrings;
  static constexpr marlet::CodeObjects kCodeObjects = marlet::CodeObjects::Keep;

  // The native encoding is not used: strings are UTF-8 unless marked
  // Latin-1.
  static void begin(const marlet::RdsHeader &, const marlet::DecodeLimits &) {}

  static void set_nil(RObject &out) { out = RObject::marker(RObjectKind::Null); }

  // 0 is false, R's NA word is NA, every other word is true.
  static void set_logicals(RObject &out, WordSpan words) {
    RLogicals elements;
    elements.reserve(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
      const auto value = static_cast<std::int32_t>(words.word(i));
      elements.push_back(value == kIntegerNa ? 2 : value != 0 ? 1 : 0);
    }
    out = RObject::logical(std::move(elements));
  }

  static void set_integers(RObject &out, WordSpan words) {
    RIntegers elements;
    elements.reserve(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
      const auto value = static_cast<std::int32_t>(words.word(i));
      elements.push_back(value == kIntegerNa ? std::nullopt : std::optional(value));
    }
    out = RObject::integer(std::move(elements));
  }

  // `RObject::real` turns every NaN R reads as NA into R's one NA pattern.
  static void set_reals(RObject &out, WordSpan words) {
    RReals elements;
    elements.reserve(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
      elements.push_back(std::bit_cast<double>(words.bits(i)));
    }
    out = RObject::real(std::move(elements));
  }

  static RStrings &start_strings(RObject &out, std::size_t reserve) {
    out = RObject::str({});
    RStrings &elements = *out.mutable_strings();
    elements.reserve(reserve);
    return elements;
  }

  static void append_string(RStrings &strings, const RawString &string) {
    std::optional<std::string> &element = strings.emplace_back();
    if (!string.is_na) {
      element = text_of(string);
    }
  }

  // A print name that is NA leaves the symbol unnamed.
  static std::optional<SharedText> symbol_name(const RawString &string) {
    return string.is_na ? SharedText() : SharedText(text_of(string));
  }

  static RObject set_symbol(RObject &out, SharedText name) {
    out = RObject::symbol(std::move(name));
    return out;
  }

  static RObject set_environment(RObject &out) {
    out = RObject::marker(RObjectKind::Environment);
    return out;
  }

  static void set_special_environment(RObject &out, SexpType) {
    out = RObject::marker(RObjectKind::Environment);
  }

  // Persistent names, package environments and namespaces are their names.
  static RObject finish_names(RObject &out, SexpType) { return out; }

  static void start_list(RObject &out, std::size_t reserve) {
    out = RObject::list({});
    out.mutable_elements()->reserve(reserve);
  }
  static RObject *append_element(RObject &list) { return &list.mutable_elements()->emplace_back(); }
  static RObject *append_attribute(RObject &owner, SharedText name) {
    RAttribute &attribute = owner.attributes().emplace_back();
    attribute.name = std::move(name);
    return &attribute.value;
  }

  // A name list is copied element by element; a record that refers to a
  // long one over and over could otherwise grow without bound.
  static bool set_from_reference(RObject &out, const RObject &entry, ExpansionBudget &budget) {
    if (const RStrings *strings = entry.strings();
        strings != nullptr && !budget.charge(strings->size())) {
      return false;
    }
    out = entry;
    return true;
  }

  static void set_marker(RObject &out, SexpType type) {
    switch (type) {
    case SexpType::MissingArg:
      out = RObject::marker(RObjectKind::MissingArg);
      return;
    case SexpType::Special:
    case SexpType::Builtin:
      out = RObject::marker(RObjectKind::Builtin);
      return;
    default:
      out = RObject::marker(RObjectKind::Other);
      return;
    }
  }

  // An external pointer's table entry.
  static RObject marker_reference(SexpType) { return RObject::marker(RObjectKind::Other); }

  // A pair-list cell's tag: the name of a symbol; any other object gives
  // none.
  static std::optional<SharedText> tag_name(const RObject &tag) {
    if (const SharedText *name = tag.symbol_name()) {
      return *name;
    }
    return std::nullopt;
  }

  static void start_pair_list(RObject &out) { out = RObject::pair_list({}); }
  static RObject *append_item(RObject &list) { return &list.mutable_items()->emplace_back().value; }
  static void set_last_tag(RObject &list, SharedText tag) {
    list.mutable_items()->back().tag = std::move(tag);
  }
  static RObject *dotted_tail(RObject &list) {
    list.set_dotted_tail(RObject());
    return list.mutable_dotted_tail();
  }

  static std::pair<RObject *, RObject *> start_closure(RObject &out) {
    out = RObject::closure({}, {});
    RClosure &parts = *out.mutable_closure_parts();
    return {&parts.formals(), &parts.body()};
  }

  // An element of a character vector that is no string: its single
  // string, NA for anything else.
  static void append_string_of(RStrings &strings, RObject &&element) {
    RStrings *single = element.mutable_strings();
    if (single != nullptr && single->size() == 1) {
      strings.push_back(std::move(single->front()));
    } else {
      strings.emplace_back();
    }
  }

  // A symbol's name is the first element of the object that follows, when
  // it is a string object and that element is not NA; otherwise the symbol
  // is unnamed. Turns that object into the symbol and gives its entry.
  static RObject symbol_from(RObject &out) {
    SharedText name;
    if (const RStrings *strings = out.strings(); strings != nullptr && !strings->empty()) {
      if (const auto &first = strings->front()) {
        name = SharedText(*first);
      }
    }
    out = RObject::symbol(std::move(name));
    return out;
  }

  // The class of an ALTREP object: the name of the symbol that is the first
  // value of its class information, or none when the information has another
  // shape.
  static std::optional<SharedText> altrep_class(const RObject &info) {
    if (const RPairItems *items = info.items(); items != nullptr && !items->empty()) {
      if (const SharedText *symbol = items->front().value.symbol_name()) {
        return *symbol;
      }
    }
    return std::nullopt;
  }

  // A wrapper's state is a pair list whose first value is the wrapped vector;
  // a state of another kind is the object itself.
  static void unwrap(RObject &state) {
    if (RPairItems *items = state.mutable_items()) {
      RObject wrapped = items->empty() ? RObject() : std::move(items->front().value);
      state = std::move(wrapped);
    }
  }

  // The state of a compact sequence is (count, start, step) as doubles;
  // element i is start + i * step, an integer (saturated, NaN giving 0) or a
  // double. A state of another shape is NULL.
  static Expansion expand_compact_sequence(RObject &state, bool reals, ExpansionBudget &budget) {
    const RReals *parts = state.reals();
    if (parts == nullptr || parts->size() != 3) {
      state = RObject::marker(RObjectKind::Null);
      return Expansion::Done;
    }
    const double count_value = (*parts)[0];
    std::uint64_t count = 0;
    if (count_value >= 18446744073709551616.0) {
      count = std::numeric_limits<std::uint64_t>::max();
    } else if (count_value > 0) {
      count = static_cast<std::uint64_t>(count_value);
    }
    if (!budget.charge(count)) {
      return Expansion::OverBudget;
    }
    const double start = (*parts)[1];
    const double step = (*parts)[2];
    // `state` holds the parts until here.
    if (reals) {
      RReals elements;
      elements.reserve(static_cast<std::size_t>(count));
      for (std::uint64_t i = 0; i < count; ++i) {
        elements.push_back(start + static_cast<double>(i) * step);
      }
      state = RObject::real(std::move(elements));
      return Expansion::Done;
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
    state = RObject::integer(std::move(elements));
    return Expansion::Done;
  }

  // A deferred string is the character form of an integer or double vector,
  // made when it is first read: the elements as `as.character` writes them.
  // `info`, the tail of the state, holds R's `scipen` option as it was. A
  // vector that is a character vector already stays as it is.
  static Expansion expand_deferred_string(const RObject &info, RObject &vector,
                                          ExpansionBudget &budget) {
    int scipen = 0;
    if (const RIntegers *integers = info.integers(); integers != nullptr && !integers->empty()) {
      scipen = integers->front().value_or(0);
    }
    RStrings elements;
    if (const RIntegers *integers = vector.integers()) {
      if (!budget.charge(integers->size())) {
        return Expansion::OverBudget;
      }
      elements.reserve(integers->size());
      for (const std::optional<std::int32_t> &element : *integers) {
        elements.push_back(element ? std::optional(std::to_string(*element)) : std::nullopt);
      }
    } else if (const RReals *reals = vector.reals()) {
      if (!budget.charge(reals->size())) {
        return Expansion::OverBudget;
      }
      elements.reserve(reals->size());
      for (const double element : *reals) {
        elements.push_back(r_double_text(element, scipen));
      }
    } else if (vector.strings() != nullptr) {
      return Expansion::Done;
    } else {
      return Expansion::NotThisClass;
    }
    vector = RObject::str(std::move(elements));
    return Expansion::Done;
  }

private:
  // A string's bytes as UTF-8: Latin-1 converted, anything else taken as
  // UTF-8 with each ill-formed sequence replaced.
  static std::string text_of(const RawString &string) {
    std::string text;
    text.reserve(string.bytes.size());
    if ((string.flags & marlet::flag::kLatin1Level) != 0) {
      append_latin1(text, string.bytes);
    } else {
      append_lossy_utf8(text, string.bytes);
    }
    return text;
  }
};

RdsError rds_error(const RdsFailure &failure) {
  switch (failure.kind) {
  case RdsFailureKind::UnexpectedEnd:
  case RdsFailureKind::NegativeStringLength:
    return RdsError::unexpected_end();
  case RdsFailureKind::UnsupportedFormat: {
    const auto first = static_cast<unsigned char>(failure.value >> 8);
    const auto second = static_cast<unsigned char>(failure.value & 0xFF);
    if ((first == 'A' || first == 'B') && second == '\n') {
      return RdsError::bad_header("only XDR (big-endian) RDS is supported");
    }
    return RdsError::bad_header(fmt::format("magic [{}, {}]", first, second));
  }
  case RdsFailureKind::UnsupportedVersion:
    return RdsError::bad_header(fmt::format("unsupported serialization version {}",
                                            static_cast<std::int32_t>(failure.value)));
  case RdsFailureKind::NegativeLength:
    return RdsError::bad_header(
        fmt::format("negative length {}", static_cast<std::int32_t>(failure.value)));
  case RdsFailureKind::UnsupportedType:
    return RdsError::unsupported_type(static_cast<std::uint8_t>(failure.value));
  case RdsFailureKind::BadReference: {
    // Numbered from 0 once it is past the table's end.
    const auto word = static_cast<std::int32_t>(failure.value);
    const std::int32_t index = failure.packed_index ? word >> 8 : word;
    return RdsError::bad_reference(index < 1 ? index : index - 1);
  }
  case RdsFailureKind::Depth:
    return RdsError::depth_limit(static_cast<std::uint32_t>(failure.bound));
  case RdsFailureKind::ExpandedTotal:
    return RdsError::expanded_limit(failure.value, failure.bound);
  case RdsFailureKind::VectorLength:
    return RdsError::limit(
        fmt::format("vector length {} exceeds limit {}", failure.value, failure.bound));
  case RdsFailureKind::ElementTotal:
    return RdsError::limit(
        fmt::format("decoded element total {} exceeds limit {}", failure.value, failure.bound));
  case RdsFailureKind::ReferenceTable:
    return RdsError::limit(fmt::format("reference table limit ({}) exceeded", failure.bound));
  case RdsFailureKind::LongVector:
  case RdsFailureKind::LongPersistentVector:
    return RdsError::limit(
        fmt::format("vector declares an unsupported long-vector length ({})", failure.value));
  case RdsFailureKind::InvalidNativeEncoding:
  case RdsFailureKind::AttributeTagNotSymbol:
  case RdsFailureKind::SymbolNameNotText:
    break;
  }
  // The reader that keeps code objects reads the encoding name unchecked,
  // takes any attribute tag and names every symbol.
  throw InvariantError("the code-database reader reported a fault of the help reader");
}

} // namespace

RdsResult<RObject> read_rds(std::string_view bytes, const marlet::DecodeLimits &limits) {
  CodeBuilder builder;
  marlet::RdsReader<CodeBuilder> reader(bytes, limits, builder);
  RObject object;
  if (!reader.read(object)) {
    return std::unexpected(rds_error(reader.failure()));
  }
  return object;
}

} // namespace orvex::rindex
