// A line diff of two texts: the operations that turn the old lines into the
// new ones, for `format --check` output and for the server's formatting edits.
//
// It is a patience diff. Lines common to the start and the end are matched
// first; then lines that occur exactly once on each side serve as anchors, and
// only the gaps between anchors are searched for a longest common subsequence
// (Myers' algorithm). A gap too large to search is reported as one `Replace`;
// there is no deadline, the size limits bound the search.
//
// Lines here end after a line feed, a CR LF pair or a lone CR, and keep their
// terminator; unlike the line index, a CR alone ends a line. Lines compare by
// their exact bytes, terminator included.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace orvex::text {

enum class DiffOpKind : std::uint8_t { Equal, Delete, Insert, Replace };

/// One operation: old lines [old_index, old_index + old_len) become new lines
/// [new_index, new_index + new_len).
/// - `Equal`: the two ranges hold equal lines; `old_len == new_len == len()`.
/// - `Delete`: `new_len` is 0; `new_index` is where the lines stood.
/// - `Insert`: `old_len` is 0; the lines go before old line `old_index`.
/// - `Replace`: both lengths are above 0.
struct DiffOp {
  DiffOpKind kind = DiffOpKind::Equal;
  std::uint64_t old_index = 0;
  std::uint64_t old_len = 0;
  std::uint64_t new_index = 0;
  std::uint64_t new_len = 0;

  /// The number of lines of an `Equal`.
  [[nodiscard]] std::uint64_t len() const noexcept { return old_len; }

  friend bool operator==(const DiffOp &, const DiffOp &) = default;
};

/// A byte range [start, end) of a text.
struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;

  friend bool operator==(ByteRange, ByteRange) = default;
};

/// The result of `diff_lines`. The line views point into the two texts, so a
/// diff must not outlive them.
///
/// `ops` is contiguous and complete: the first operation starts at old and
/// new line 0, each one starts where the previous one ended on both sides,
/// and together they cover all lines. No operation is empty (two empty texts
/// give none) and no two neighbours are of the same kind.
struct LineDiff {
  std::vector<std::string_view> old_lines;
  std::vector<std::string_view> new_lines;
  /// 0, then the running sum of the old line lengths: entry k is where old
  /// line k starts and the last entry is the old text's length.
  std::vector<std::uint64_t> old_offsets;
  std::vector<std::uint64_t> new_offsets;
  std::vector<DiffOp> ops;

  /// The bytes of old lines [start_line, end_line). An index beyond the
  /// offset table, or a reversed range, is a broken invariant.
  [[nodiscard]] ByteRange old_byte_range(std::uint64_t start_line, std::uint64_t end_line) const;
  /// The same for new lines.
  [[nodiscard]] ByteRange new_byte_range(std::uint64_t start_line, std::uint64_t end_line) const;
};

/// Collects operations in order. Each operation starts at the running
/// positions (old and new lines covered so far); an empty one is dropped and
/// one of the same kind as the last extends it.
class DiffOpBuilder {
public:
  /// Adds an operation covering `old_len` old and `new_len` new lines. The
  /// lengths must fit the kind: equal for `Equal`, no new lines for `Delete`,
  /// no old lines for `Insert`; a `Replace` with one empty side is recorded
  /// as the `Delete` or `Insert` it amounts to.
  void emit(DiffOpKind kind, std::uint64_t old_len, std::uint64_t new_len);

  [[nodiscard]] std::uint64_t old_position() const noexcept { return old_position_; }
  [[nodiscard]] std::uint64_t new_position() const noexcept { return new_position_; }
  [[nodiscard]] std::span<const DiffOp> ops() const noexcept { return ops_; }
  [[nodiscard]] std::vector<DiffOp> take_ops() && { return std::move(ops_); }

private:
  std::vector<DiffOp> ops_;
  std::uint64_t old_position_ = 0;
  std::uint64_t new_position_ = 0;
};

/// Diffs `old_text` against `new_text`. Never fails.
LineDiff diff_lines(std::string_view old_text, std::string_view new_text);

/// Splits a text into lines, each with its terminator. The empty text has no
/// lines, and a text ending with a terminator has no empty last line.
std::vector<std::string_view> split_lines(std::string_view text);

/// 0 followed by the running sums of the line lengths.
std::vector<std::uint64_t> line_start_offsets(std::span<const std::string_view> lines);

/// Largest product of the two line counts of a gap that is still searched for
/// a common subsequence; a larger gap becomes one `Replace`.
inline constexpr std::uint64_t kMaxSearchedGap = 1'000'000;

/// Largest number of lines, both sides together, of a gap that is searched.
/// The search costs O((N+M)D) and the edit distance D is at least the
/// difference of the two sides, so a lopsided gap costs the square of its
/// longer side: 1,000 by 1,000 lines with nothing in common take about 6 ms,
/// 250 by 3,750 about 17 ms. Past this size the shorter side is under 7% of
/// the gap (the product being at most `kMaxSearchedGap`), so at most that
/// share of lines can be common, and the gap is one `Replace` unsearched.
inline constexpr std::uint64_t kMaxSearchedGapLines = 4000;

/// Diffs one gap: emits `Equal` for the lines equal at both ends, then for
/// what lies between them one `Replace` when it is larger than
/// `kMaxSearchedGap` or `kMaxSearchedGapLines` allow, or else the operations
/// of a longest common subsequence, the changes between two equal runs
/// reported as one operation.
void diff_line_span(std::span<const std::string_view> old_run,
                    std::span<const std::string_view> new_run, DiffOpBuilder &builder);

} // namespace orvex::text
