// The bounded cursor's cold parts: the stream header, which is read once,
// lengths that are no plain word within the limits, and the recording of
// faults.
#include "marlet/rds_cursor.hpp"

#include <limits>
#include <utility>

#include "orvex-base/utf8.hpp"

namespace orvex::marlet {

// Reads the stream header and vector lengths, keeps the expansion budget, and records why a decode
// stopped. Functions return false on failure and their callers pass it up, while the cause stays
// in `failure_`. Offsets are saved before a field is read, so that errors point at its start. Sums
// saturate, so a huge count cannot wrap round and look small.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// Needs `total_` at or below `limit_`, so the subtraction cannot wrap; stop charging after a
// refusal. With limit 100 and total 90, 10 fits and 11 is refused.
bool ExpansionBudget::charge(std::uint64_t count) {
  if (count <= limit_ - total_) {
    total_ += count;
    return true;
  }
  // The refused total, 101 in that case, is kept for `fail_expanded` to report.
  total_ = saturating_add(total_, count);
  return false;
}

// The first failure is kept. Returning false lets callers fail in one statement.
bool RdsCursor::fail(RdsFailure failure) {
  if (!failure_) {
    failure_ = failure;
  }
  return false;
}

bool RdsCursor::fail_type(SexpType type, std::uint64_t offset) {
  return fail({RdsFailureKind::UnsupportedType, offset, static_cast<std::uint8_t>(type), 0, false});
}

// Call it after a refused `charge`, when the total includes the excess.
bool RdsCursor::fail_expanded() {
  return fail({RdsFailureKind::ExpandedTotal, position_, budget_.total(), budget_.limit(), false});
}

bool RdsCursor::read_header(CodeObjects code, RdsHeader &out) {
  std::string_view marker;
  if (!read_bytes(2, marker)) {
    return false;
  }
  if (marker != "X\n") {
    const auto high = static_cast<std::uint8_t>(marker[0]);
    const auto low = static_cast<std::uint8_t>(marker[1]);
    return fail({RdsFailureKind::UnsupportedFormat, 0, (std::uint64_t{high} << 8) | low, 0, false});
  }
  const std::uint64_t version_offset = position_;
  std::uint32_t writer_version = 0;
  std::uint32_t min_reader_version = 0;
  if (!read_word(out.version)) {
    return false;
  }
  const bool known = out.version == 2 || out.version == 3;
  const RdsFailure unknown{RdsFailureKind::UnsupportedVersion, version_offset, out.version, 0,
                           false};
  // Under `Refuse` an unknown version is reported even if the stream ends right after it; under
  // `Keep` the two words below must be present first.
  if (code == CodeObjects::Refuse && !known) {
    return fail(unknown);
  }
  if (!read_word(writer_version) || !read_word(min_reader_version)) {
    return false;
  }
  if (!known) {
    return fail(unknown);
  }
  if (out.version == 2) {
    return true;
  }
  if (code == CodeObjects::Keep) {
    // The name's length as a vector length, long form included; the name
    // itself is not used.
    const std::uint64_t offset = position_;
    std::uint32_t word = 0;
    std::uint64_t length = 0;
    return read_word(word) && read_declared_length(word, offset, length) &&
           read_bytes(length, out.native_encoding);
  }
  // Here the length is a plain unsigned word, without the long form.
  std::uint32_t name_length = 0;
  if (!read_word(name_length)) {
    return false;
  }
  const std::uint64_t name_offset = position_;
  if (!read_bytes(name_length, out.native_encoding)) {
    return false;
  }
  if (!utf8::is_valid(out.native_encoding)) {
    return fail({RdsFailureKind::InvalidNativeEncoding, name_offset, 0, 0, false});
  }
  return true;
}

bool RdsCursor::read_declared_length(std::uint32_t word, std::uint64_t offset, std::uint64_t &out) {
  const auto declared = static_cast<std::int32_t>(word);
  // -1 announces two more words, high first: 1 and 0 give 4294967296.
  if (declared == -1) {
    std::uint32_t high = 0;
    std::uint32_t low = 0;
    if (!read_word(high) || !read_word(low)) {
      return false;
    }
    out = (std::uint64_t{high} << 32) | low;
    return true;
  }
  if (declared < 0) {
    return fail({RdsFailureKind::NegativeLength, offset, word, 0, false});
  }
  out = word;
  return true;
}

bool RdsCursor::read_other_length(std::uint32_t word, std::uint64_t offset, bool persistent,
                                  std::uint64_t &out) {
  if (!read_declared_length(word, offset, out)) {
    return false;
  }
  // The long form itself is refused, even when it encodes a small length. It is read first so that
  // the error can state it.
  if (static_cast<std::int32_t>(word) == -1 && !limits_.long_vectors) {
    return fail({persistent ? RdsFailureKind::LongPersistentVector : RdsFailureKind::LongVector,
                 offset, out, 0, false});
  }
  if (out > limits_.max_vector_length) {
    return fail({RdsFailureKind::VectorLength, offset, out, limits_.max_vector_length, false});
  }
  return count_elements(out, offset);
}

} // namespace orvex::marlet
