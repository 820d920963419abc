// The help reader: the builder of `RValue` trees for the one reader of R's
// serialisation (rds_reader.hpp), which refuses code objects where a value
// is kept and consumes them unseen inside environments; the texts of its
// errors; and the envelope of an RDS file.
#include "marlet/rds.hpp"

#include <algorithm>
#include <bit>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "marlet/inflate.hpp"
#include "marlet/rds_reader.hpp"
#include "orvex-base/utf8.hpp"

namespace orvex::marlet {

namespace {

// Turns serialised R bytes into an `RValue` tree or a typed error. `read_rds_file` checks sizes,
// picks the wrapper by its leading bytes, inflates gzip and hands the result to `decode_rds`,
// which runs the reader over a `HelpBuilder`. The reader's recorded failure becomes an
// `RdsDecodeError` in `decode_error`, and the file path wraps that once more in
// `RdsEnvelopeError::Decode`. The builder's `begin` has to run before strings arrive, since they
// record the stream's native encoding. `r_string_to_utf8` uses that record, during the decode for
// symbol names and afterwards for callers.
constexpr std::uint32_t kNaWord = 0x80000000U;
// R's NA double is a NaN whose low word is 1954; R tests only that word
// (R_IsNA), so every NaN carrying it reads as NA, whatever its high word.
constexpr std::uint32_t kNaRealLowWord = 1954;

// A value differs from itself just when it is a NaN, so a finite number whose low word happens to
// be 1954 is not taken for NA. The bits 0x7FF00000000007A2 are NA (0x7A2 is 1954);
// 0x7FF8000000000000 has low word 0 and stays an ordinary NaN.
bool is_na_real(std::uint64_t bits) {
  const double value = std::bit_cast<double>(bits);
  return value != value && static_cast<std::uint32_t>(bits) == kNaRealLowWord;
}

// The first level bit found wins, in the order UTF-8, Latin-1, bytes. With none of them set the
// string is Native, and its meaning then depends on the stream's native encoding.
CharEncoding encoding_of(std::uint32_t flags) {
  if ((flags & flag::kUtf8Level) != 0) {
    return CharEncoding::Utf8;
  }
  if ((flags & flag::kLatin1Level) != 0) {
    return CharEncoding::Latin1;
  }
  if ((flags & flag::kBytesLevel) != 0) {
    return CharEncoding::Bytes;
  }
  return CharEncoding::Native;
}

// Builds `RValue` trees. Strings keep their bytes and encoding, converted
// only when read as text; a persistent name's list and a symbol's name are
// shared by every back-reference to them. Each function that starts or sets
// a value replaces it whole (`replace`), as the reader requires.
class HelpBuilder {
public:
  using Value = RValue;
  // A symbol's name, a persistent-name list, or an environment.
  using Reference = std::variant<SharedText, std::shared_ptr<const std::vector<RString>>, EnvRef>;
  using Strings = std::vector<RString>;
  // Under `Refuse`, `read_header` rejects an unknown version before it reads further and requires
  // the native-encoding name to be UTF-8.
  static constexpr CodeObjects kCodeObjects = CodeObjects::Refuse;

  // A version 2 header carries no encoding name, so the caller's limits decide whether native
  // strings may be read as UTF-8. `read_header` lets just 2 and 3 through, so the other branch is
  // version 3, with the name from the header.
  void begin(const RdsHeader &header, const DecodeLimits &limits) {
    if (header.version == 2) {
      native_ = limits.native_utf8 ? NativeEncoding::assume_utf8() : NativeEncoding::unknown();
    } else {
      native_ = NativeEncoding::declared(SharedText(header.native_encoding));
    }
  }

  static void set_nil(RValue &value) { replace(value, RNil{}); }

  static void set_logicals(RValue &value, WordSpan words) {
    auto &elements = replace(value, RLogical{}).values;
    elements.reserve(words.size());
    for (std::size_t index = 0; index < words.size(); ++index) {
      const std::uint32_t word = words.word(index);
      // The NA word is nonzero, so it must be tested before the truth value, or NA would become 1.
      // Other nonzero words are normalised: 5 is stored as 1.
      elements.push_back(word == kNaWord ? RLogical::kNa : word == 0 ? 0 : 1);
    }
  }

  static void set_integers(RValue &value, WordSpan words) {
    auto &elements = replace(value, RInteger{}).values;
    elements.reserve(words.size());
    for (std::size_t index = 0; index < words.size(); ++index) {
      const std::uint32_t word = words.word(index);
      // As a signed number the NA word is the smallest 32-bit integer, which R reserves for NA, so
      // no ordinary value is lost. The word 0xFFFFFFFF becomes -1.
      elements.push_back(word == kNaWord
                             ? std::optional<std::int32_t>()
                             : std::optional<std::int32_t>(static_cast<std::int32_t>(word)));
    }
  }

  static void set_reals(RValue &value, WordSpan words) {
    auto &elements = replace(value, RReal{}).values;
    elements.reserve(words.size());
    for (std::size_t index = 0; index < words.size(); ++index) {
      const std::uint64_t bits = words.bits(index);
      // NA is told from the raw bits, and a default-constructed element stands for it. Other NaNs
      // and the infinities are kept as doubles.
      if (is_na_real(bits)) {
        elements.emplace_back();
      } else {
        elements.emplace_back(std::bit_cast<double>(bits));
      }
    }
  }

  // The returned reference points into `value`, so it dies when `value` is given other data.
  // `append_string` fills it.
  static Strings &start_strings(RValue &value, std::size_t reserve) {
    auto &elements = replace(value, RStrings{}).values;
    elements.reserve(reserve);
    return elements;
  }

  // Nothing is validated here: bytes that do not suit their encoding are stored as they are and
  // fail later, in `r_string_to_utf8`. NA becomes an empty optional, which keeps it distinct from
  // a present string of length zero.
  void append_string(Strings &strings, const RawString &string) const {
    if (string.is_na) {
      strings.emplace_back();
    } else {
      strings.emplace_back(
          PresentString{SharedText(string.bytes), encoding_of(string.flags), native_});
    }
  }

  // A print name must convert to text.
  std::optional<SharedText> symbol_name(const RawString &string) const {
    if (string.is_na) {
      return std::nullopt;
    }
    // A temporary R string puts the name through the same rules as other text, so a Latin-1 name
    // comes out as UTF-8 and a name marked as bytes is refused.
    const RString print_name =
        PresentString{SharedText(string.bytes), encoding_of(string.flags), native_};
    auto text = r_string_to_utf8(print_name);
    // Two layers are tested: the outer one is empty when conversion failed, the inner one when the
    // string is NA. Both must hold a value before the double dereference below.
    if (!text || !*text) {
      return std::nullopt;
    }
    return std::move(**text);
  }

  // The name goes both into the value and back to the caller as the entry for later
  // back-references, so it is copied into `RSym`, not moved.
  static Reference set_symbol(RValue &value, SharedText name) {
    replace(value, RSym{name});
    return name;
  }
  static Reference symbol_reference(const SharedText &name) { return name; }

  // The contents of an environment are not kept. The returned entry lets a later back-reference
  // resolve to the same `Other` marker through `set_from_reference`.
  static Reference set_environment(RValue &value) {
    replace(value, REnv{EnvRef::Other});
    return EnvRef::Other;
  }

  static void set_special_environment(RValue &value, SexpType type) {
    switch (type) {
    case SexpType::EmptyEnv:
      replace(value, REnv{EnvRef::Empty});
      return;
    case SexpType::GlobalEnv:
      replace(value, REnv{EnvRef::Global});
      return;
    // Whatever is not the empty or global environment becomes Base, so the caller must pass
    // special environment types alone.
    default:
      replace(value, REnv{EnvRef::Base});
      return;
    }
  }

  // A persistent name keeps its strings; a package environment or a
  // namespace is an environment, its names dropped.
  static Reference finish_names(RValue &value, SexpType type) {
    // The value is assigned directly here, without `replace`, so its attributes are left as they
    // stand.
    if (type != SexpType::Persist) {
      value.data = REnv{EnvRef::Other};
      return EnvRef::Other;
    }
    // The strings are moved out before `value.data` is overwritten, because that assignment
    // destroys the `RStrings` holding them. The value must hold `RStrings` at this point, as
    // `start_strings` leaves it; otherwise `std::get` throws.
    std::shared_ptr<const std::vector<RString>> names =
        std::make_shared<std::vector<RString>>(std::move(std::get<RStrings>(value.data).values));
    // The value and the returned entry share ownership of one constant list, so neither depends on
    // the other's lifetime.
    value.data = RPersist{names};
    return names;
  }

  // `reserve` sets capacity, not length: the list stays empty until `append_element` adds to it.
  // Old attributes are cleared, so new ones must be appended after this call.
  static void start_list(RValue &value, std::size_t reserve) {
    replace(value, RList{}).values.reserve(reserve);
  }
  // The pointer leads to a new default value inside the list, to be filled in place. Growth past
  // the reserved capacity may move the elements, so an earlier pointer should not be relied on
  // after that. A value that is not a list makes `std::get` throw.
  static RValue *append_element(RValue &list) {
    return &std::get<RList>(list.data).values.emplace_back();
  }
  // The attribute is added with a default value, and the pointer lets the caller fill it in place.
  // Setting the owner's own data afterwards would erase the attribute, since `replace` clears
  // them.
  static RValue *append_attribute(RValue &owner, SharedText name) {
    return &owner.attributes.emplace_back(RAttribute{std::move(name), RValue{}}).value;
  }

  // Null means that the entry is a persistent name or an environment, so the caller can tell a
  // symbol from the rest without knowing the variant.
  static const SharedText *reference_symbol(const Reference &entry) {
    return std::get_if<SharedText>(&entry);
  }

  // A back-reference shares the entry's storage, so it costs no budget.
  static bool set_from_reference(RValue &value, const Reference &entry, ExpansionBudget &) {
    if (const auto *name = std::get_if<SharedText>(&entry)) {
      replace(value, RSym{*name});
    } else if (const auto *names =
                   std::get_if<std::shared_ptr<const std::vector<RString>>>(&entry)) {
      replace(value, RPersist{*names});
    } else {
      // The other two alternatives were ruled out above, so the entry holds an `EnvRef`.
      replace(value, REnv{std::get<EnvRef>(entry)});
    }
    return true;
  }

private:
  // Clearing the attributes keeps a reused value from carrying those of its former content. `data`
  // is taken by value, so it is complete before `emplace` destroys the old alternative, even if it
  // was built from it. The result refers to the new data inside `value`.
  template <typename Data> static Data &replace(RValue &value, Data data) {
    value.attributes.clear();
    return value.data.emplace<Data>(std::move(data));
  }

  // Set by `begin` and recorded with the strings, so that they can be converted once the builder
  // is gone.
  NativeEncoding native_;
};

// The meaning of `value` and `bound` depends on the kind: bytes wanted and bytes remaining for an
// unexpected end, the count and its limit for a size failure. A new kind must be unpacked here the
// way the cursor or reader packed it.
RdsDecodeError decode_error(const RdsFailure &failure) {
  using E = RdsDecodeError;
  switch (failure.kind) {
  case RdsFailureKind::UnexpectedEnd:
    return E::UnexpectedEof{failure.offset, failure.value, failure.bound};
  case RdsFailureKind::UnsupportedFormat:
    // `read_header` packs the two marker bytes into one number, the first one high. Input starting
    // with "A\n" arrives as 0x410A and is split into 0x41 and 0x0A.
    return E::UnsupportedFormat{{static_cast<std::uint8_t>(failure.value >> 8),
                                 static_cast<std::uint8_t>(failure.value & 0xFF)},
                                failure.offset};
  case RdsFailureKind::UnsupportedVersion:
    return E::UnsupportedVersion{static_cast<std::uint32_t>(failure.value), failure.offset};
  case RdsFailureKind::InvalidNativeEncoding:
    return E::InvalidNativeEncoding{failure.offset};
  case RdsFailureKind::NegativeLength:
  case RdsFailureKind::NegativeStringLength:
    // The length travels as its raw unsigned word. Narrowing to 32 bits and then reinterpreting
    // the sign restores it: 0xFFFFFFFE is reported as -2.
    return E::NegativeLength{static_cast<std::int32_t>(static_cast<std::uint32_t>(failure.value)),
                             failure.offset};
  case RdsFailureKind::LongVector:
    return E::LongVector{failure.value, failure.offset};
  case RdsFailureKind::LongPersistentVector:
    return E::PersistLongVector{failure.value, failure.offset};
  case RdsFailureKind::VectorLength:
    return E::VectorLengthLimit{failure.value, failure.bound, failure.offset};
  case RdsFailureKind::ElementTotal:
  // Elements read and elements expanded count as one kind of error for callers.
  case RdsFailureKind::ExpandedTotal:
    return E::ElementTotalLimit{failure.value, failure.bound, failure.offset};
  case RdsFailureKind::ReferenceTable:
    return E::ReferenceLimit{failure.bound, failure.offset};
  case RdsFailureKind::BadReference: {
    const auto word = static_cast<std::uint32_t>(failure.value);
    // A packed index sits above the low eight bits of its word, so 0x000005FF gives 5. Otherwise
    // the whole word is the index.
    return E::RefIndexOutOfRange{failure.packed_index ? word >> 8 : word, failure.bound,
                                 failure.offset};
  }
  case RdsFailureKind::UnsupportedType: {
    const auto code = static_cast<std::uint8_t>(failure.value);
    return E::UnsupportedKind{SexpKind::from_type_code(code), code, failure.offset};
  }
  case RdsFailureKind::AttributeTagNotSymbol:
    return E::AttributeTagNotSymbol{failure.offset};
  case RdsFailureKind::SymbolNameNotText:
    return E::SymbolNameNotText{};
  case RdsFailureKind::Depth:
    return E::DepthLimit{static_cast<std::uint32_t>(failure.bound)};
  }
  // A kind without a case above ends up here. The switch has no default label, so compilers that
  // check enum switches can point out a missing one.
  return E::InvalidStringBytes{};
}

// The bytes print in decimal, unlike in `hex_byte_list`: "A\n" gives "[65, 10]".
std::string marker_list(const std::array<std::uint8_t, 2> &marker) {
  return fmt::format("[{}, {}]", marker[0], marker[1]);
}

bool starts_with_bytes(std::string_view bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
}

bool is_ascii(std::string_view bytes) {
  // Where `char` is signed, bytes from 0x80 up are negative and would pass the comparison without
  // the cast. An empty string counts as ASCII.
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Decides whether native strings may be tried as UTF-8. Case is folded for A to Z alone,
// independent of the locale, so "UTF-8" and "Utf8" match while "UTF_8" does not. An unknown native
// encoding gives false, which leaves ASCII as the one readable form.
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
  // Reached just by a value outside the four enumerators.
  return "gzip";
}

std::string RdsDecodeError::message() const {
  using E = RdsDecodeError;
  // `std::visit` needs an overload for each alternative of `Detail`, so an error type added to the
  // variant does not compile until it has a text here.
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
    // Zero padding to width two keeps the digits of a byte together: 10 prints as "0a".
    out += fmt::format("{:02x}", static_cast<unsigned char>(bytes[index]));
  }
  out += ']';
  return out;
}

std::expected<RValue, RdsDecodeError> decode_rds(std::string_view bytes,
                                                 const DecodeLimits &limits) {
  // The builder is declared before the reader that works on it, so it is also destroyed after it.
  HelpBuilder builder;
  RdsReader<HelpBuilder> reader(bytes, limits, builder);
  RValue value;
  if (!reader.read(value)) {
    // Whatever was built before the failure is dropped with `value`.
    return std::unexpected(decode_error(reader.failure()));
  }
  return value;
}

std::expected<RValue, RdsEnvelopeError> read_rds_file(std::string_view bytes,
                                                      const RdsFileLimits &limits) {
  // Checked before the marker is looked at, so an oversized input is reported as too large even
  // when its format is unknown.
  if (bytes.size() > limits.max_compressed_bytes) {
    return std::unexpected(RdsEnvelopeError::CompressedTooLarge{limits.max_compressed_bytes});
  }
  // The shortest markers tested below have two bytes. A shorter input is returned whole in the
  // error.
  if (bytes.size() < 2) {
    return std::unexpected(RdsEnvelopeError::UnknownMagic{std::string(bytes)});
  }
  // Shared by the plain and the gzip path, so a decode failure looks the same to the caller in
  // both.
  const auto decode = [&](std::string_view serialized) -> std::expected<RValue, RdsEnvelopeError> {
    auto value = decode_rds(serialized, limits.decode);
    if (!value) {
      return std::unexpected(RdsEnvelopeError::Decode{std::move(value.error())});
    }
    return std::move(*value);
  };
  if (starts_with_bytes(bytes, "X\n")) {
    // Plain input is already the serialisation, so it must meet both limits and the smaller one
    // decides.
    if (bytes.size() > limits.max_decompressed_bytes) {
      return std::unexpected(RdsEnvelopeError::DecompressedTooLarge{limits.max_decompressed_bytes});
    }
    return decode(bytes);
  }
  if (starts_with_bytes(bytes, "\x1f\x8b")) {
    // The extra byte makes an overrun visible: with a limit of 100 the cap is 101, so 100 bytes of
    // output pass and 101 are too large. Saturation keeps the largest possible limit from wrapping
    // to a cap of 0.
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
    // The decoder reads from a view of this buffer, so `inflated` has to live until the call
    // returns.
    return decode(inflated->output);
  }
  using namespace std::string_view_literals;
  // The `sv` suffix keeps the final zero byte in the comparison; a plain literal would end before
  // it. The literal is split because the 7 would otherwise be read as part of the hex escape.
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
  // `substr` stops at the end of the input, so one of two to five bytes is kept whole.
  return std::unexpected(RdsEnvelopeError::UnknownMagic{std::string(bytes.substr(0, 6))});
}

std::expected<std::optional<SharedText>, RdsDecodeError> r_string_to_utf8(const RString &string) {
  // NA is a success without text, not an error, so callers must test both layers of the result.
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
    // ASCII has the same bytes in Latin-1 and UTF-8, so the common case needs no new storage.
    if (is_ascii(bytes)) {
      return std::optional<SharedText>(string->bytes);
    }
    std::string converted;
    // A Latin-1 character takes at most two bytes in UTF-8, so this capacity is enough: 0xE9
    // becomes 0xC3 0xA9.
    converted.reserve(bytes.size() * 2);
    for (const char c : bytes) {
      // A Latin-1 byte equals its code point. The cast through `unsigned char` keeps 0xE9 from
      // being sign-extended into a huge code point.
      utf8::append(converted, static_cast<char32_t>(static_cast<unsigned char>(c)));
    }
    return std::optional<SharedText>(SharedText::adopt(std::move(converted)));
  }
  case CharEncoding::Bytes:
    // Refused even when the bytes are plain ASCII.
    return std::unexpected(RdsDecodeError::InvalidStringBytes{});
  case CharEncoding::Native:
    // ASCII is accepted whatever the native encoding is. Other bytes need both a stream that names
    // UTF-8 and valid content, since a declared encoding does not prove the bytes.
    if (is_ascii(bytes) || (names_utf8(string->native) && utf8::is_valid(bytes))) {
      return std::optional<SharedText>(string->bytes);
    }
    return std::unexpected(RdsDecodeError::InvalidStringBytes{});
  }
  return std::unexpected(RdsDecodeError::InvalidStringBytes{});
}

} // namespace orvex::marlet
