// The package index's reader of R's binary serialisation (XDR), for the
// records of a package's code database: the `RObject` model it builds, and
// its errors. The reading is the one reader of marlet/rds_reader.hpp with a
// builder that keeps what the index reads from a function binding (vectors,
// symbols, pair lists and calls, closures) and steps over everything else:
// environments, promises, byte code, external pointers and the like decode
// to marker kinds without content.
//
// Compact sequences are expanded, wrapped vectors unwrapped and deferred
// strings (the character form of a number vector, made when first read)
// written out as R would write them.
//
// Unlike the help reader, this one is lenient about what it keeps: it reads
// as R's own reader does. It still never trusts a count: every declared
// length is checked against the bytes that remain before anything is
// reserved, nesting is capped and walked on an explicit stack, and the
// elements that exist only in the output (expanded compact sequences,
// copies of back-referenced names) are bounded, so a crafted record cannot
// crash the reader or exhaust memory.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "marlet/rds_cursor.hpp"
#include "orvex-base/shared_text.hpp"

namespace orvex::rindex {

/// The limits every code record is read with: nesting 5000 levels deep
/// (the top-level object is level 0) and 16,000,000 elements made from
/// nothing in the input (the help reader's element budget); vectors of any
/// length, long ones included, and any number of elements and references
/// the input can hold.
inline constexpr marlet::DecodeLimits kCodeRecordLimits{
    .max_vector_length = std::numeric_limits<std::uint64_t>::max(),
    .max_total_elements = std::numeric_limits<std::uint64_t>::max(),
    .max_references = std::numeric_limits<std::uint64_t>::max(),
    .max_depth = 5000,
    .native_utf8 = false,
    .max_expanded_elements = 16'000'000,
    .long_vectors = true,
};

/// The kinds of failure of the reader.
enum class RdsErrorKind : std::uint8_t {
  UnexpectedEnd,
  BadHeader,
  UnsupportedType,
  BadReference,
  Decompression,
  InvalidUtf8,
  /// Objects nested deeper than the depth limit.
  DepthLimit,
  /// More elements made from nothing in the input (expanded compact
  /// sequences and deferred strings, copies of referenced names) than the
  /// expansion limit.
  ExpandedLimit,
  /// A vector length, the element total or the reference table passed a
  /// limit the caller set, or a long vector where the caller refused them.
  Limit,
};

/// A failure of the reader. Its display text is its interface:
/// "unexpected end of RDS stream", "bad RDS header: {detail}",
/// "unsupported SEXP type {code}", "bad reference index {index}",
/// "decompression failed: {detail}", "invalid UTF-8 in RDS string",
/// "recursion depth limit ({limit}) exceeded while decoding",
/// "expanded element total {total} exceeds limit {limit}" and, for `Limit`,
/// its detail ("vector length 9 exceeds limit 8").
class RdsError {
public:
  static RdsError unexpected_end() { return RdsError(RdsErrorKind::UnexpectedEnd, {}, 0); }
  static RdsError bad_header(std::string detail) {
    return RdsError(RdsErrorKind::BadHeader, std::move(detail), 0);
  }
  static RdsError unsupported_type(std::uint8_t type_code) {
    return RdsError(RdsErrorKind::UnsupportedType, {}, type_code);
  }
  static RdsError bad_reference(std::int32_t index) {
    return RdsError(RdsErrorKind::BadReference, {}, index);
  }
  static RdsError decompression(std::string detail) {
    return RdsError(RdsErrorKind::Decompression, std::move(detail), 0);
  }
  static RdsError invalid_utf8() { return RdsError(RdsErrorKind::InvalidUtf8, {}, 0); }
  static RdsError depth_limit(std::uint32_t limit) {
    return RdsError(RdsErrorKind::DepthLimit, {}, limit);
  }
  static RdsError expanded_limit(std::uint64_t total, std::uint64_t limit) {
    RdsError error(RdsErrorKind::ExpandedLimit, {}, static_cast<std::int64_t>(limit));
    error.total_ = total;
    return error;
  }
  static RdsError limit(std::string detail) {
    return RdsError(RdsErrorKind::Limit, std::move(detail), 0);
  }

  [[nodiscard]] RdsErrorKind kind() const { return kind_; }
  /// The text of `BadHeader`, `Decompression` and `Limit`; empty for the
  /// others.
  [[nodiscard]] const std::string &detail() const { return detail_; }
  /// The type code of `UnsupportedType`, the index of `BadReference`, the
  /// limit of `DepthLimit` and `ExpandedLimit`; 0 for the others.
  [[nodiscard]] std::int64_t number() const { return number_; }
  /// The element total of `ExpandedLimit` (saturated); 0 for the others.
  [[nodiscard]] std::uint64_t total() const { return total_; }
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const RdsError &, const RdsError &) = default;

private:
  RdsError(RdsErrorKind kind, std::string detail, std::int64_t number)
      : kind_(kind), detail_(std::move(detail)), number_(number) {}

  RdsErrorKind kind_;
  std::string detail_;
  std::int64_t number_;
  std::uint64_t total_ = 0;
};

template <typename T> using RdsResult = std::expected<T, RdsError>;

/// What a decoded object is. Calls and pair lists are both `PairList` (the
/// first item of a call is its function); generic and expression vectors are
/// both `List`.
enum class RObjectKind : std::uint8_t {
  /// NULL, the nil marker, and the degenerate compact and wrapper states.
  Null,
  /// The missing-argument marker: a formal argument without a default.
  MissingArg,
  Logical,
  Integer,
  Real,
  Str,
  List,
  PairList,
  Symbol,
  Closure,
  /// Environments and the special environment markers; no content is kept.
  Environment,
  /// Built-in and special functions; their names are not kept.
  Builtin,
  /// Promises, byte code, external pointers, raw and complex vectors, S4
  /// objects and the unbound-value marker; no content is kept.
  Other,
};

/// The text of a kind ("Null", "PairList", ...), for messages and tests.
std::string_view robject_kind_name(RObjectKind kind);

/// R's NA for doubles: a NaN whose low word is 1954.
inline constexpr std::uint64_t kRealNaBits = 0x7FF00000000007A2;

/// True when `bits` is a double R reads as NA: any NaN whose low 32 bits are
/// 1954, whatever its sign and quiet bit (R tests only the low word).
bool is_real_na_bits(std::uint64_t bits);

struct RObject;
struct RAttribute;
struct RPairItem;

/// Logical elements: 0 false, 1 true, 2 NA.
using RLogicals = std::vector<std::uint8_t>;
/// Integer elements; absent is NA.
using RIntegers = std::vector<std::optional<std::int32_t>>;
/// Double elements with their bit patterns; every NA is `kRealNaBits`.
using RReals = std::vector<double>;
/// Character elements as UTF-8; absent is NA.
using RStrings = std::vector<std::optional<std::string>>;
using RObjects = std::vector<RObject>;
using RPairItems = std::vector<RPairItem>;
using RAttributes = std::vector<RAttribute>;

/// The two parts of a closure, each owned. Copying copies both.
class RClosure {
public:
  RClosure(RObject formals, RObject body);
  RClosure(const RClosure &other);
  RClosure(RClosure &&other) noexcept = default;
  RClosure &operator=(const RClosure &other);
  RClosure &operator=(RClosure &&other) noexcept = default;
  ~RClosure();

  /// The argument list: a `PairList` whose tags are the argument names and
  /// whose values are the defaults (`MissingArg` for none), or `Null` for a
  /// function without arguments.
  [[nodiscard]] const RObject &formals() const { return *formals_; }
  [[nodiscard]] const RObject &body() const { return *body_; }
  [[nodiscard]] RObject &formals() { return *formals_; }
  [[nodiscard]] RObject &body() { return *body_; }

  friend bool operator==(const RClosure &a, const RClosure &b);

private:
  std::unique_ptr<RObject> formals_;
  std::unique_ptr<RObject> body_;
};

/// One decoded object: its kind, the payload of that kind and its
/// attributes (usually none). It owns all its parts; copies are deep except
/// for symbol names, which are shared immutable texts.
struct RObject {
  using Payload = std::variant<std::monostate, RLogicals, RIntegers, RReals, RStrings, RObjects,
                               RPairItems, SharedText, RClosure>;

  /// `Null`.
  RObject();
  // Out of line: the attributes' element type is complete only below.
  RObject(const RObject &other);
  RObject(RObject &&other) noexcept;
  RObject &operator=(const RObject &other);
  RObject &operator=(RObject &&other) noexcept;
  ~RObject();

  /// An object of a kind without payload: `Null`, `MissingArg`,
  /// `Environment`, `Builtin` or `Other`.
  static RObject marker(RObjectKind kind);
  static RObject logical(RLogicals elements);
  static RObject integer(RIntegers elements);
  static RObject real(RReals elements);
  static RObject str(RStrings elements);
  static RObject list(RObjects elements);
  static RObject pair_list(RPairItems items);
  static RObject symbol(SharedText name);
  static RObject closure(RObject formals, RObject body);

  [[nodiscard]] RObjectKind kind() const { return kind_; }
  [[nodiscard]] const RAttributes &attributes() const { return attributes_; }
  [[nodiscard]] RAttributes &attributes() { return attributes_; }

  /// The payload of the named kind, or null when the object is of another.
  [[nodiscard]] const RLogicals *logicals() const { return std::get_if<RLogicals>(&payload_); }
  [[nodiscard]] const RIntegers *integers() const { return std::get_if<RIntegers>(&payload_); }
  [[nodiscard]] const RReals *reals() const { return std::get_if<RReals>(&payload_); }
  [[nodiscard]] const RStrings *strings() const { return std::get_if<RStrings>(&payload_); }
  [[nodiscard]] const RObjects *elements() const { return std::get_if<RObjects>(&payload_); }
  [[nodiscard]] const RPairItems *items() const { return std::get_if<RPairItems>(&payload_); }
  [[nodiscard]] const SharedText *symbol_name() const { return std::get_if<SharedText>(&payload_); }
  [[nodiscard]] const RClosure *closure_parts() const { return std::get_if<RClosure>(&payload_); }
  [[nodiscard]] RStrings *mutable_strings() { return std::get_if<RStrings>(&payload_); }
  [[nodiscard]] RPairItems *mutable_items() { return std::get_if<RPairItems>(&payload_); }
  [[nodiscard]] RObjects *mutable_elements() { return std::get_if<RObjects>(&payload_); }
  [[nodiscard]] RClosure *mutable_closure_parts() { return std::get_if<RClosure>(&payload_); }

  /// The tail of a dotted pair list: the object that ends the chain in the
  /// place of NULL. R writes a vector wrapper's state so, as the pair
  /// `(vector . metadata)` whose tail is an integer vector. Null for a
  /// proper pair list and for every other kind.
  [[nodiscard]] const RObject *dotted_tail() const { return dotted_tail_.get(); }
  [[nodiscard]] RObject *mutable_dotted_tail() { return dotted_tail_.get(); }
  /// Ends this pair list with `tail` in the place of NULL.
  void set_dotted_tail(RObject tail);

  /// Structural equality; doubles compare by bit pattern, so NA equals NA.
  friend bool operator==(const RObject &a, const RObject &b);

private:
  // The payload is built in place from its alternative: moving a whole
  // variant in makes GCC 12 warn about the alternatives it does not hold.
  // Both are defined with the factories, where the attributes' element
  // type is complete.
  explicit RObject(RObjectKind kind);
  template <typename T> RObject(RObjectKind kind, T &&payload);

  RObjectKind kind_ = RObjectKind::Null;
  Payload payload_;
  RAttributes attributes_;
  std::unique_ptr<RObject> dotted_tail_;
};

/// One attribute: its name and its value.
struct RAttribute {
  SharedText name;
  RObject value;
  friend bool operator==(const RAttribute &, const RAttribute &) = default;
};

/// One cell of a pair list or call: the tag (an argument or element name),
/// absent when the cell has none, and the value.
struct RPairItem {
  std::optional<SharedText> tag;
  RObject value;
  friend bool operator==(const RPairItem &, const RPairItem &) = default;
};

/// Reads one serialised object from `bytes`, the decompressed bytes of one
/// record, within `limits`: the "X\n" marker, format version 2 or 3 (whose
/// native encoding name is skipped), then exactly one object; bytes after
/// it are ignored.
/// Fails with `UnexpectedEnd` on input that ends early anywhere, `BadHeader`
/// on a marker other than "X\n" ("only XDR (big-endian) RDS is supported"
/// for the ASCII and native formats, "magic [88, 13]" for others), another
/// version ("unsupported serialization version 4") or a negative length,
/// and with the other kinds as the object demands. A pair list whose tail
/// is neither another cell nor NULL keeps that object as its dotted tail,
/// as R reads it. No partial object is ever returned.
RdsResult<RObject> read_rds(std::string_view bytes,
                            const marlet::DecodeLimits &limits = kCodeRecordLimits);

/// The single element of a `Str` of exactly one element, absent when that
/// element is NA; absent for a `Str` of another length and for every other
/// kind.
std::optional<std::string> string_element(RObject object);

/// The elements of the first attribute named "names" when its value is a
/// `Str`; null when that value is of another kind or there is no such
/// attribute. The elements are borrowed from `object`.
const RStrings *names_attribute(const RObject &object);

} // namespace orvex::rindex
