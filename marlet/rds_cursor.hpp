// The bounded cursor of R's XDR serialisation: big-endian words and
// doubles, vector lengths, strings with their levels, the stream header and
// reference indexes, each read against the bytes that remain and the
// caller's limits. The one reader (rds_reader.hpp) moves it along; the first
// fault it finds is kept as an `RdsFailure`, which each reader turns into
// its own error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "marlet/sexp_type.hpp"

namespace orvex::marlet {

/// The decoder's resource limits. The defaults are the values every caller
/// of the help reader uses: 8,000,000 elements in one vector, 16,000,000
/// decoded elements and reference-table entries in all, nesting depth 5000
/// (the top-level object is level 0), 16,000,000 elements made without
/// input behind them, no long vectors and no UTF-8 assumed for version-2
/// streams. The code-database reader passes its own (`kCodeRecordLimits`).
struct DecodeLimits {
  /// The longest length a vector may declare (logical, integer, double,
  /// character and generic vectors, persistent-name vectors, and the
  /// payloads consumed unread). A string's byte length is not bound by it.
  std::uint64_t max_vector_length = 8'000'000;
  /// The ceiling on the running total of vector lengths and of the
  /// attribute and skipped pairlist cells a reader counts.
  std::uint64_t max_total_elements = 16'000'000;
  /// The most entries the reference table may hold.
  std::uint64_t max_references = 16'000'000;
  /// The deepest level that may be read.
  std::uint32_t max_depth = 5000;
  /// The native encoding of a version-2 stream, which names none: true
  /// assumes UTF-8, false leaves it unknown.
  bool native_utf8 = false;
  /// The most elements a reader may make from nothing in the input: an
  /// expanded compact sequence costs its count, a deferred string its
  /// vector's length, a back-reference copied rather than shared the
  /// length of its name list.
  std::uint64_t max_expanded_elements = 16'000'000;
  /// Whether a vector may declare a long length (the word -1, then the
  /// length in two words); when not, such a vector is refused.
  bool long_vectors = false;
};

/// What a reader does with code objects (closures, calls, pair lists,
/// promises, byte code and their kin), and with it how it reads. A reader
/// that refuses them reads package data: it takes only the shapes R writes
/// there (attribute tags that are symbols, character vectors of strings,
/// print names that are text), counts every cell against the element total
/// and consumes the code objects it finds inside environments without
/// keeping them. A reader that keeps them reads as R's own reader does: any
/// object may stand where R accepts one, and a count the input cannot hold
/// fails before the elements are read.
enum class CodeObjects : std::uint8_t { Refuse, Keep };

/// The kinds of fault of a serialisation. Each reader keeps its own texts
/// for them (`RdsDecodeError`, `rindex::RdsError`).
enum class RdsFailureKind : std::uint8_t {
  /// A read wanted `value` bytes at `offset` and `bound` remained.
  UnexpectedEnd,
  /// The stream does not start with "X\n"; `value` holds the two bytes
  /// (first in the high byte).
  UnsupportedFormat,
  /// A format version `value` other than 2 and 3, at `offset`.
  UnsupportedVersion,
  /// A version-3 header names its native encoding in bytes that are not
  /// UTF-8.
  InvalidNativeEncoding,
  /// A vector length word below -1; `value` is the word as written.
  NegativeLength,
  /// A string length word below -1; `value` is the word as written.
  NegativeStringLength,
  /// A long length `value` where long vectors are not read.
  LongVector,
  /// The same in a persistent-name vector.
  LongPersistentVector,
  /// A length `value` above the limit `bound`.
  VectorLength,
  /// The element total `value` passed the limit `bound`.
  ElementTotal,
  /// The reference table would grow past the limit `bound`.
  ReferenceTable,
  /// The total `value` of made elements passed the limit `bound`.
  ExpandedTotal,
  /// A reference to an entry the table (of `bound` entries) does not hold;
  /// `value` is the word the index was read from, the flags word when
  /// `packed_index`, else the word after it.
  BadReference,
  /// An object of type code `value` where the reader refuses it.
  UnsupportedType,
  /// An attribute cell without a tag, or whose tag is no symbol.
  AttributeTagNotSymbol,
  /// A print name that is NA or no text.
  SymbolNameNotText,
  /// An object below the depth limit `bound`.
  Depth,
};

/// One fault. `offset` counts bytes from the first byte of the
/// serialisation; what `value` and `bound` hold depends on the kind.
struct RdsFailure {
  RdsFailureKind kind = RdsFailureKind::UnexpectedEnd;
  std::uint64_t offset = 0;
  std::uint64_t value = 0;
  std::uint64_t bound = 0;
  bool packed_index = false;
};

/// The stream header: the format version and, for version 3, the name of
/// the writer's native encoding (a view of the input).
struct RdsHeader {
  std::uint32_t version = 0;
  std::string_view native_encoding;
};

/// A string's body: its bytes (a view of the input) or NA, and the flags
/// word whose levels record its encoding.
struct RawString {
  std::string_view bytes;
  bool is_na = false;
  std::uint32_t flags = 0;
};

/// `count` elements of `width` bytes (4 or 8) that the input holds, as
/// big-endian words.
class WordSpan {
public:
  WordSpan(const unsigned char *data, std::size_t count) : data_(data), count_(count) {}

  [[nodiscard]] std::size_t size() const { return count_; }
  /// The `index`-th 4-byte element.
  [[nodiscard]] std::uint32_t word(std::size_t index) const { return load(data_ + index * 4); }
  /// The `index`-th 8-byte element: a double's bit pattern.
  [[nodiscard]] std::uint64_t bits(std::size_t index) const {
    const unsigned char *at = data_ + index * 8;
    return (std::uint64_t{load(at)} << 32) | load(at + 4);
  }

  static std::uint32_t load(const unsigned char *at) {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) |
           (std::uint32_t{at[2]} << 8) | std::uint32_t{at[3]};
  }

private:
  const unsigned char *data_;
  std::size_t count_;
};

/// The running total of elements made without input behind them, against
/// `DecodeLimits::max_expanded_elements`. A builder charges it before it
/// makes them.
class ExpansionBudget {
public:
  explicit ExpansionBudget(std::uint64_t limit) : limit_(limit) {}

  /// Adds `count`; false, with the total saturated, when it passes the limit.
  bool charge(std::uint64_t count);
  [[nodiscard]] std::uint64_t total() const { return total_; }
  [[nodiscard]] std::uint64_t limit() const { return limit_; }

private:
  std::uint64_t limit_;
  std::uint64_t total_ = 0;
};

/// The bounded cursor. Every read that fails records the fault and returns
/// false (or an empty value); the first fault is the one kept.
class RdsCursor {
public:
  RdsCursor(std::string_view input, const DecodeLimits &limits)
      : input_(input), limits_(limits), budget_(limits.max_expanded_elements) {}

  [[nodiscard]] const DecodeLimits &limits() const { return limits_; }
  [[nodiscard]] std::uint64_t position() const { return position_; }
  [[nodiscard]] std::uint64_t remaining() const { return input_.size() - position_; }
  [[nodiscard]] const RdsFailure &failure() const { return *failure_; }
  ExpansionBudget &budget() { return budget_; }

  /// Records `failure`; always false.
  [[gnu::cold]] bool fail(RdsFailure failure);
  [[gnu::cold]] bool fail_type(SexpType type, std::uint64_t offset);
  /// Records the budget's fault after a refused charge.
  [[gnu::cold]] bool fail_expanded();

  /// True when `bytes` remain; else records the fault.
  bool need(std::uint64_t bytes) {
    return remaining() >= bytes ||
           fail({RdsFailureKind::UnexpectedEnd, position_, bytes, remaining()});
  }

  bool read_word(std::uint32_t &out) {
    if (!need(4)) {
      return false;
    }
    out = WordSpan::load(here());
    position_ += 4;
    return true;
  }

  bool skip(std::uint64_t bytes) {
    if (!need(bytes)) {
      return false;
    }
    position_ += bytes;
    return true;
  }

  bool read_bytes(std::uint64_t count, std::string_view &out) {
    if (!need(count)) {
      return false;
    }
    out = input_.substr(position_, count);
    position_ += count;
    return true;
  }

  /// The `count` elements of `width` bytes that follow. When the input
  /// holds fewer, the fault names the first missing element, as a read of
  /// one element after another would.
  bool read_elements(std::uint64_t count, std::uint64_t width, std::optional<WordSpan> &out);

  /// Skips `count` elements of `width` bytes; the fault wants them all.
  bool skip_elements(std::uint64_t count, std::uint64_t width);

  /// How many elements of at least `width` bytes each can still follow:
  /// `count`, or fewer when the input cannot hold them. A reservation of
  /// this many never exceeds what the input could fill.
  [[nodiscard]] std::size_t reservable(std::uint64_t count, std::uint64_t width) const {
    const std::uint64_t fit = remaining() / width;
    return static_cast<std::size_t>(count < fit ? count : fit);
  }

  /// The header, as a reader with `code` reads it. Both check the marker
  /// and the version; one that refuses code objects judges the version
  /// before it reads the writer's versions and requires the encoding name
  /// to be UTF-8, one that keeps them reads all three words first and
  /// takes the name's length as a vector length.
  bool read_header(CodeObjects code, RdsHeader &out);

  /// A vector length: a word, or -1 and a long length in two words (refused
  /// unless `long_vectors`; `persistent` names the fault of a persistent-
  /// name vector). Checked against `max_vector_length` and added to the
  /// element total.
  bool read_length(bool persistent, std::uint64_t &out);

  /// A string's body after its flags word: a length word (-1 for NA) and
  /// the bytes.
  bool read_string(std::uint32_t flags, RawString &out);

  /// The index of a reference whose flags word, at `flags_offset`, has been
  /// read: packed in the flags above the type byte, or in the next word
  /// when that is 0. Read as R does (a packed index with its top bit set
  /// is negative), it must name one of the table's `table_size` entries;
  /// `index` counts from 1, and `index_offset` is where it was found.
  bool read_reference_index(std::uint32_t flags, std::uint64_t flags_offset,
                            std::uint64_t table_size, std::uint64_t &index,
                            std::uint64_t &index_offset);

  /// Whether an object at `depth` may be read.
  bool check_depth(std::uint64_t depth) {
    return depth <= limits_.max_depth ||
           fail({RdsFailureKind::Depth, 0, 0, limits_.max_depth, false});
  }

  /// Adds `count` elements to the running total; the fault names `offset`.
  bool count_elements(std::uint64_t count, std::uint64_t offset);

  /// Whether the table, holding `table_size` entries, may take one more.
  bool check_reference_room(std::uint64_t table_size) {
    return table_size < limits_.max_references ||
           fail({RdsFailureKind::ReferenceTable, position_, 0, limits_.max_references, false});
  }

private:
  // A length word that is no plain length within the limits: a long
  // length, a negative one, or one a limit refuses.
  bool read_other_length(std::uint32_t word, std::uint64_t offset, bool persistent,
                         std::uint64_t &out);
  // The count a length word at `offset` declares: the word itself, or for
  // -1 the 64-bit count in the two words after it; other negative words
  // fail. No limit is applied.
  bool read_declared_length(std::uint32_t word, std::uint64_t offset, std::uint64_t &out);

  [[nodiscard]] const unsigned char *here() const {
    return reinterpret_cast<const unsigned char *>(input_.data() + position_);
  }

  std::string_view input_;
  std::uint64_t position_ = 0;
  DecodeLimits limits_;
  std::uint64_t total_ = 0;
  ExpansionBudget budget_;
  std::optional<RdsFailure> failure_;
};

/// `a + b`, or the largest value when that overflows.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);

// The reads every object makes, inline: they run for each of them.

inline bool RdsCursor::read_elements(std::uint64_t count, std::uint64_t width,
                                     std::optional<WordSpan> &out) {
  const std::uint64_t fit = remaining() / width;
  if (count > fit) {
    const std::uint64_t missing_at = position_ + fit * width;
    return fail(
        {RdsFailureKind::UnexpectedEnd, missing_at, width, remaining() - fit * width, false});
  }
  out.emplace(here(), static_cast<std::size_t>(count));
  position_ += count * width;
  return true;
}

inline bool RdsCursor::skip_elements(std::uint64_t count, std::uint64_t width) {
  if (count > remaining() / width) {
    const std::uint64_t wanted = count > std::numeric_limits<std::uint64_t>::max() / width
                                     ? std::numeric_limits<std::uint64_t>::max()
                                     : count * width;
    return fail({RdsFailureKind::UnexpectedEnd, position_, wanted, remaining(), false});
  }
  position_ += count * width;
  return true;
}

inline bool RdsCursor::read_length(bool persistent, std::uint64_t &out) {
  const std::uint64_t offset = position_;
  std::uint32_t word = 0;
  if (!read_word(word)) {
    return false;
  }
  // Nearly every length is a plain word within the limits.
  if (word <= limits_.max_vector_length && word <= 0x7FFFFFFFU &&
      limits_.max_total_elements - total_ >= word) {
    out = word;
    total_ += word;
    return true;
  }
  return read_other_length(word, offset, persistent, out);
}

inline bool RdsCursor::read_string(std::uint32_t flags, RawString &out) {
  out.flags = flags;
  const std::uint64_t offset = position_;
  std::uint32_t word = 0;
  if (!read_word(word)) {
    return false;
  }
  const auto length = static_cast<std::int32_t>(word);
  if (length == -1) {
    out.is_na = true;
    out.bytes = {};
    return true;
  }
  if (length < 0) {
    return fail({RdsFailureKind::NegativeStringLength, offset, word, 0, false});
  }
  out.is_na = false;
  return read_bytes(static_cast<std::uint64_t>(length), out.bytes);
}

inline bool RdsCursor::read_reference_index(std::uint32_t flags, std::uint64_t flags_offset,
                                            std::uint64_t table_size, std::uint64_t &index,
                                            std::uint64_t &index_offset) {
  std::uint32_t raw = flags;
  std::uint64_t offset = flags_offset;
  bool packed = true;
  std::int64_t signed_index = static_cast<std::int32_t>(flags) >> 8;
  if (signed_index == 0) {
    packed = false;
    offset = position_;
    if (!read_word(raw)) {
      return false;
    }
    signed_index = static_cast<std::int32_t>(raw);
  }
  if (signed_index < 1 || static_cast<std::uint64_t>(signed_index) > table_size) {
    return fail({RdsFailureKind::BadReference, offset, raw, table_size, packed});
  }
  index = static_cast<std::uint64_t>(signed_index);
  index_offset = offset;
  return true;
}

inline bool RdsCursor::count_elements(std::uint64_t count, std::uint64_t offset) {
  total_ = saturating_add(total_, count);
  return total_ <= limits_.max_total_elements ||
         fail({RdsFailureKind::ElementTotal, offset, total_, limits_.max_total_elements, false});
}

} // namespace orvex::marlet
