// The help reader of R's binary (XDR, big-endian) serialisation of one
// object, format versions 2 and 3, as installed packages store their help
// pages, help topic tables and lazy-load indexes, plain or in a gzip stream.
//
// It reads vectors, lists, strings with their encodings, symbols, attributes
// and back-references into the `RValue` model; environments, closures,
// calls and the other code objects are consumed and dropped where package
// metadata can hold them and refused elsewhere. Nothing read is evaluated.
// It is the one reader of rds_reader.hpp with a builder of its own, so the
// caller's limits bound memory, work and nesting, and a corrupt or hostile
// file ends in an error value: every count read from the input is checked
// against the bytes that remain before anything is reserved, and nested
// objects are walked on an explicit stack, so depth costs heap, not the
// thread's stack.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "marlet/rds_cursor.hpp"
#include "marlet/rvalue.hpp"
#include "orvex-base/error.hpp"
#include "orvex-base/shared_text.hpp"

namespace orvex::marlet {

/// The limits of `read_rds_file`: the input as it arrives and the
/// serialisation after unwrapping, both 256 MiB by default.
struct RdsFileLimits {
  std::uint64_t max_compressed_bytes = 268'435'456;
  std::uint64_t max_decompressed_bytes = 268'435'456;
  DecodeLimits decode;
};

/// The compressed wrappers an RDS file may come in. Only gzip is read.
enum class EnvelopeKind : std::uint8_t { Gzip, Xz, Bzip2, Zstd };

/// "gzip", "xz", "bzip2" or "zstd".
std::string_view to_string(EnvelopeKind kind);

/// A failure of `decode_rds`. Offsets count bytes from the first byte of the
/// serialisation (for a gzip file, of its decompressed bytes).
struct RdsDecodeError {
  /// A read found fewer bytes than it wanted (also when offset plus length
  /// would overflow).
  struct UnexpectedEof {
    std::uint64_t offset = 0;
    std::uint64_t wanted = 0;
    std::uint64_t remaining = 0;
    friend bool operator==(const UnexpectedEof &, const UnexpectedEof &) = default;
  };
  /// The first two bytes are not the XDR marker "X\n".
  struct UnsupportedFormat {
    std::array<std::uint8_t, 2> marker{};
    std::uint64_t offset = 0;
    friend bool operator==(const UnsupportedFormat &, const UnsupportedFormat &) = default;
  };
  /// A format version other than 2 and 3.
  struct UnsupportedVersion {
    std::uint32_t version = 0;
    std::uint64_t offset = 0;
    friend bool operator==(const UnsupportedVersion &, const UnsupportedVersion &) = default;
  };
  /// The native-encoding name of a version-3 header is not UTF-8.
  struct InvalidNativeEncoding {
    std::uint64_t offset = 0;
    friend bool operator==(const InvalidNativeEncoding &, const InvalidNativeEncoding &) = default;
  };
  /// A back-reference to an entry the table does not hold (0 included).
  struct RefIndexOutOfRange {
    std::uint32_t index = 0;
    std::uint64_t table_size = 0;
    std::uint64_t offset = 0;
    friend bool operator==(const RefIndexOutOfRange &, const RefIndexOutOfRange &) = default;
  };
  /// The reference table would grow past `DecodeLimits::max_references`.
  struct ReferenceLimit {
    std::uint64_t limit = 0;
    std::uint64_t offset = 0;
    friend bool operator==(const ReferenceLimit &, const ReferenceLimit &) = default;
  };
  /// An object of a kind the decoder refuses where it stands.
  struct UnsupportedKind {
    SexpKind kind = SexpKind::from_type_code(0);
    std::uint8_t type_code = 0;
    std::uint64_t offset = 0;
    friend bool operator==(const UnsupportedKind &, const UnsupportedKind &) = default;
  };
  /// An object below `DecodeLimits::max_depth`.
  struct DepthLimit {
    std::uint32_t limit = 0;
    friend bool operator==(const DepthLimit &, const DepthLimit &) = default;
  };
  /// A vector longer than `DecodeLimits::max_vector_length`.
  struct VectorLengthLimit {
    std::uint64_t length = 0;
    std::uint64_t limit = 0;
    std::uint64_t offset = 0;
    friend bool operator==(const VectorLengthLimit &, const VectorLengthLimit &) = default;
  };
  /// The running element total passed `DecodeLimits::max_total_elements`.
  struct ElementTotalLimit {
    std::uint64_t total = 0;
    std::uint64_t limit = 0;
    std::uint64_t offset = 0;
    friend bool operator==(const ElementTotalLimit &, const ElementTotalLimit &) = default;
  };
  /// A string's bytes cannot be read as text in its recorded encoding.
  struct InvalidStringBytes {
    friend bool operator==(const InvalidStringBytes &, const InvalidStringBytes &) = default;
  };
  /// A persistent-name vector declares a long-vector length.
  struct PersistLongVector {
    std::uint64_t length = 0;
    std::uint64_t offset = 0;
    friend bool operator==(const PersistLongVector &, const PersistLongVector &) = default;
  };
  /// A vector declares a long-vector length (above 2^31 - 1 elements).
  struct LongVector {
    std::uint64_t length = 0;
    std::uint64_t offset = 0;
    friend bool operator==(const LongVector &, const LongVector &) = default;
  };
  /// A vector or string length below -1 (-1 announces a long vector or an
  /// NA string).
  struct NegativeLength {
    std::int32_t length = 0;
    std::uint64_t offset = 0;
    friend bool operator==(const NegativeLength &, const NegativeLength &) = default;
  };
  /// An attribute cell without a tag, or whose tag is not a symbol.
  struct AttributeTagNotSymbol {
    std::uint64_t offset = 0;
    friend bool operator==(const AttributeTagNotSymbol &, const AttributeTagNotSymbol &) = default;
  };
  /// A symbol whose print name is NA or does not convert to text.
  struct SymbolNameNotText {
    friend bool operator==(const SymbolNameNotText &, const SymbolNameNotText &) = default;
  };

  using Detail =
      std::variant<UnexpectedEof, UnsupportedFormat, UnsupportedVersion, InvalidNativeEncoding,
                   RefIndexOutOfRange, ReferenceLimit, UnsupportedKind, DepthLimit,
                   VectorLengthLimit, ElementTotalLimit, InvalidStringBytes, PersistLongVector,
                   LongVector, NegativeLength, AttributeTagNotSymbol, SymbolNameNotText>;
  Detail detail;

  template <typename Kind>
  requires std::is_constructible_v<Detail, Kind> RdsDecodeError(Kind kind)
      : detail(std::move(kind)) {} // NOLINT: a variant of the error

  /// The variant as `Kind`, or null when it is another one.
  template <typename Kind> [[nodiscard]] const Kind *as() const {
    return std::get_if<Kind>(&detail);
  }

  /// The display text, such as "REFSXP index 0 out of range (reference
  /// table has 1 entries) at byte offset 30".
  [[nodiscard]] std::string message() const;
  [[nodiscard]] Error to_error() const { return Error(message()); }

  friend bool operator==(const RdsDecodeError &, const RdsDecodeError &) = default;
};

/// A failure of `read_rds_file`: the envelope, its size, or the decode.
struct RdsEnvelopeError {
  /// The input starts with no known marker; holds its first bytes (at most
  /// six, fewer for a shorter input).
  struct UnknownMagic {
    std::string bytes;
    friend bool operator==(const UnknownMagic &, const UnknownMagic &) = default;
  };
  /// A wrapper that is recognised but not read (xz, bzip2, zstd).
  struct Disabled {
    EnvelopeKind kind = EnvelopeKind::Gzip;
    friend bool operator==(const Disabled &, const Disabled &) = default;
  };
  /// The decompressor refused the stream; `detail` is its own text.
  struct DecompressFailed {
    EnvelopeKind kind = EnvelopeKind::Gzip;
    std::string detail;
    friend bool operator==(const DecompressFailed &, const DecompressFailed &) = default;
  };
  struct CompressedTooLarge {
    std::uint64_t limit = 0;
    friend bool operator==(const CompressedTooLarge &, const CompressedTooLarge &) = default;
  };
  struct DecompressedTooLarge {
    std::uint64_t limit = 0;
    friend bool operator==(const DecompressedTooLarge &, const DecompressedTooLarge &) = default;
  };
  struct Decode {
    RdsDecodeError error;
    friend bool operator==(const Decode &, const Decode &) = default;
  };

  using Detail = std::variant<UnknownMagic, Disabled, DecompressFailed, CompressedTooLarge,
                              DecompressedTooLarge, Decode>;
  Detail detail;

  template <typename Kind>
  requires std::is_constructible_v<Detail, Kind> RdsEnvelopeError(Kind kind)
      : detail(std::move(kind)) {} // NOLINT: a variant of the error

  template <typename Kind> [[nodiscard]] const Kind *as() const {
    return std::get_if<Kind>(&detail);
  }

  /// The display text; a decode error's text unchanged.
  [[nodiscard]] std::string message() const;
  [[nodiscard]] Error to_error() const { return Error(message()); }

  friend bool operator==(const RdsEnvelopeError &, const RdsEnvelopeError &) = default;
};

/// Decodes a serialisation that begins with its format marker: the
/// unwrapped content of an RDS file, or a decompressed lazy-load record.
/// Bytes after the top-level object are ignored. The first error ends the
/// decode and nothing partial is returned. The empty input fails with
/// `UnexpectedEof` at offset 0.
std::expected<RValue, RdsDecodeError> decode_rds(std::string_view bytes,
                                                 const DecodeLimits &limits = {});

/// Decodes the whole content of an RDS file, already read: a plain XDR
/// serialisation or one gzip member (its trailer checked). The input size is
/// checked first, for plain input too; xz, bzip2 and zstd are recognised
/// and refused; anything else is `UnknownMagic`. Decompression stops one
/// byte past `max_decompressed_bytes`, so a gzip bomb costs at most that.
std::expected<RValue, RdsEnvelopeError> read_rds_file(std::string_view bytes,
                                                      const RdsFileLimits &limits = {});

/// The text of an R string: none for NA, else the bytes as UTF-8. A UTF-8
/// string must be valid; a Latin-1 one is converted (never fails); a string
/// marked as bytes never converts; a native string converts unchanged when
/// it is ASCII, or when its stream declared UTF-8 (or assumed it) and it is
/// valid UTF-8. The only error is `InvalidStringBytes`. When the bytes are
/// used unchanged the text shares their storage.
std::expected<std::optional<SharedText>, RdsDecodeError> r_string_to_utf8(const RString &string);

/// Bytes as a bracketed list of two-digit lower-case hex numbers,
/// "[1f, 8b]"; "[]" when empty.
std::string hex_byte_list(std::string_view bytes);

} // namespace orvex::marlet
