// The value model of decoded R serialisations: what the RDS decoder returns
// and what the lazy-load reader, the help database and the Rd document model
// read. It keeps the part of R's object model that package metadata uses:
// atomic vectors, lists, strings with their encodings, symbols, attributes,
// persistent names and which special environment a value named.
//
// A decoded tree is immutable. Names, string bytes and persistent-name lists
// are reference counted with atomic counts, so a value may move to another
// thread, and the values built from one back-reference share its storage.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvex-base/shared_text.hpp"

namespace orvex::marlet {

/// How a string's bytes are encoded, from its level bits. The variant names
/// are the text form (`to_string`).
enum class CharEncoding : std::uint8_t { Native, Utf8, Latin1, Bytes };

/// The native encoding of the stream a string came from: the name a
/// version-3 header declares, UTF-8 assumed for a version-2 stream when the
/// caller says so, or unknown.
struct NativeEncoding {
  enum class Kind : std::uint8_t { Declared, AssumeUtf8, Unknown };
  Kind kind = Kind::Unknown;
  /// The declared name (valid UTF-8); empty unless `kind` is `Declared`.
  SharedText name;

  static NativeEncoding declared(SharedText name) { return {Kind::Declared, std::move(name)}; }
  static NativeEncoding assume_utf8() { return {Kind::AssumeUtf8, {}}; }
  static NativeEncoding unknown() { return {Kind::Unknown, {}}; }

  friend bool operator==(const NativeEncoding &, const NativeEncoding &) = default;
};

/// A present R string: the bytes exactly as stored (no terminator, no
/// conversion), the encoding its levels recorded and the native encoding of
/// its stream, so that it converts to text long after the decode ended.
struct PresentString {
  SharedText bytes;
  CharEncoding encoding = CharEncoding::Native;
  NativeEncoding native;

  friend bool operator==(const PresentString &, const PresentString &) = default;
};

/// One R string: absent for NA. Convert it to text with `r_string_to_utf8`
/// (marlet/rds.hpp), the one way a string becomes text.
using RString = std::optional<PresentString>;

/// Which environment a value named. `Base` stands for the base environment
/// and the base namespace; `Other` for any serialised environment, package
/// environment or namespace, whose identity and contents are not kept.
enum class EnvRef : std::uint8_t { Global, Base, Empty, Other };

struct RValue;

/// NULL; also what an object consumed without being kept decodes to.
struct RNil {
  friend bool operator==(RNil, RNil) = default;
};
/// A logical vector, one byte per element: 0 false, 1 true, 2 NA.
struct RLogical {
  static constexpr std::uint8_t kNa = 2;
  std::vector<std::uint8_t> values;
  friend bool operator==(const RLogical &, const RLogical &) = default;
};
/// An integer vector; absent elements are NA.
struct RInteger {
  std::vector<std::optional<std::int32_t>> values;
  friend bool operator==(const RInteger &, const RInteger &) = default;
};
/// A double vector; absent elements are NA. Other NaNs are kept as values.
struct RReal {
  std::vector<std::optional<double>> values;
  friend bool operator==(const RReal &, const RReal &) = default;
};
/// A character vector; a lone string object decodes to one element.
struct RStrings {
  std::vector<RString> values;
  friend bool operator==(const RStrings &, const RStrings &) = default;
};
/// A generic vector.
struct RList {
  std::vector<RValue> values;
  friend bool operator==(const RList &, const RList &) = default;
};
/// A symbol, by its name.
struct RSym {
  SharedText name;
  friend bool operator==(const RSym &, const RSym &) = default;
};
/// A persistent-name object: the list of strings it was written with.
struct RPersist {
  std::shared_ptr<const std::vector<RString>> names;
  friend bool operator==(const RPersist &a, const RPersist &b) {
    return a.names == b.names || (a.names && b.names && *a.names == *b.names);
  }
};
/// An environment, known only by which one it was.
struct REnv {
  EnvRef env = EnvRef::Other;
  friend bool operator==(REnv, REnv) = default;
};

/// The payload of a decoded object. The alternatives are in this order:
/// Nil, Logical, Integer, Real, String, List, Sym, Persist, Env.
using RData = std::variant<RNil, RLogical, RInteger, RReal, RStrings, RList, RSym, RPersist, REnv>;

struct RAttribute;

/// One decoded R object: its attributes in stream order (empty when it has
/// none) and its payload.
struct RValue {
  std::vector<RAttribute> attributes;
  RData data;

  RValue() = default;
  RValue(std::vector<RAttribute> value_attributes, RData value_data)
      : attributes(std::move(value_attributes)), data(std::move(value_data)) {}
  RValue(const RValue &) = default;
  RValue(RValue &&) = default;
  RValue &operator=(const RValue &) = default;
  RValue &operator=(RValue &&) = default;
  /// Tears nested lists and attributes down with a loop, so that releasing
  /// a tree costs no thread stack however deep it is.
  ~RValue();

  /// The payload as the given alternative, or null when it is another one:
  /// `value.as<RList>()`.
  template <typename T> [[nodiscard]] const T *as() const { return std::get_if<T>(&data); }

  /// Equal attributes in order and equal payloads; a NaN element is equal
  /// to nothing, as for doubles.
  friend bool operator==(const RValue &, const RValue &) = default;
};

/// One attribute: its name (a symbol's text) and its value.
struct RAttribute {
  SharedText name;
  RValue value;
  friend bool operator==(const RAttribute &, const RAttribute &) = default;
};

/// The value of the first attribute of `value` whose name equals `name`
/// byte for byte, or null when there is none. A name that occurs twice is
/// found at its first occurrence.
const RValue *attribute(const RValue &value, std::string_view name);

/// The kind of an object by its type code, named in the "unsupported SEXP
/// kind" error. `Other` carries the code of a type the decoder has no name
/// for (the expression vector, 20, among them).
class SexpKind {
public:
  enum class Tag : std::uint8_t {
    Nil,
    Sym,
    PairList,
    Env,
    Char,
    Logical,
    Integer,
    Real,
    String,
    List,
    ExtPtr,
    WeakRef,
    Persist,
    Package,
    Namespace,
    Ref,
    Closure,
    BuiltIn,
    Special,
    Promise,
    Lang,
    DotDotDot,
    ByteCode,
    S4,
    Complex,
    Raw,
    Other,
  };

  /// The kind R's type code names: 0 and 254 Nil, 250 Namespace like 249,
  /// and every code without a name Other with that code.
  static SexpKind from_type_code(std::uint8_t type_code);

  [[nodiscard]] Tag tag() const { return tag_; }
  /// The type code an `Other` kind carries; 0 for the named kinds.
  [[nodiscard]] std::uint8_t other_code() const { return code_; }

  friend bool operator==(SexpKind, SexpKind) = default;

private:
  SexpKind(Tag tag, std::uint8_t code) : tag_(tag), code_(code) {}
  Tag tag_;
  std::uint8_t code_;
};

/// The variant name: "Closure", "ByteCode", or "Other(20)" for `Other`.
std::string to_string(SexpKind kind);

/// The variant name: "Native", "Utf8", "Latin1" or "Bytes".
std::string_view to_string(CharEncoding encoding);

} // namespace orvex::marlet
