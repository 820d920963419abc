#include "src/text/line_diff.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>

#include "orvex-base/error.hpp"

namespace orvex::text {

namespace {

using Lines = std::span<const std::string_view>;

std::size_t common_prefix(Lines a, Lines b) {
  const std::size_t limit = std::min(a.size(), b.size());
  std::size_t count = 0;
  while (count < limit && a[count] == b[count]) {
    ++count;
  }
  return count;
}

std::size_t common_suffix(Lines a, Lines b) {
  const std::size_t limit = std::min(a.size(), b.size());
  std::size_t count = 0;
  while (count < limit && a[a.size() - 1 - count] == b[b.size() - 1 - count]) {
    ++count;
  }
  return count;
}

// A run of equal lines found by the search, in gap coordinates.
struct EqualRun {
  std::int64_t old_index;
  std::int64_t new_index;
  std::int64_t len;
};

// Myers' O((N+M)D) longest-common-subsequence search in linear space: each
// step finds the middle snake of a subproblem by searching from both corners
// at once, and splits the subproblem around it. Subproblems wait on an
// explicit stack, so deep splits use no call stack.
class MyersSearch {
public:
  MyersSearch(Lines old_run, Lines new_run)
      : old_(old_run), new_(new_run),
        offset_(static_cast<std::int64_t>((old_run.size() + new_run.size() + 1) / 2) + 1),
        forward_(static_cast<std::size_t>(2 * offset_ + 1)),
        backward_(static_cast<std::size_t>(2 * offset_ + 1)) {}

  // The equal runs of one longest common subsequence, in order.
  std::vector<EqualRun> run() {
    std::vector<EqualRun> runs;
    struct Item {
      bool is_run;
      std::int64_t x0, x1, y0, y1; // a subproblem, or a run starting at (x0, y0) of x1 - x0
    };
    std::vector<Item> stack;
    stack.push_back({false, 0, static_cast<std::int64_t>(old_.size()), 0,
                     static_cast<std::int64_t>(new_.size())});
    while (!stack.empty()) {
      Item item = stack.back();
      stack.pop_back();
      if (item.is_run) {
        if (item.x1 > item.x0) {
          runs.push_back({item.x0, item.y0, item.x1 - item.x0});
        }
        continue;
      }
      // Everything before this subproblem has been emitted, so its common
      // prefix goes out at once; its common suffix waits below its parts.
      std::int64_t x0 = item.x0, x1 = item.x1, y0 = item.y0, y1 = item.y1;
      const std::int64_t start_x = x0, start_y = y0;
      while (x0 < x1 && y0 < y1 && old_[x0] == new_[y0]) {
        ++x0;
        ++y0;
      }
      if (x0 > start_x) {
        runs.push_back({start_x, start_y, x0 - start_x});
      }
      const std::int64_t end_x = x1;
      while (x1 > x0 && y1 > y0 && old_[x1 - 1] == new_[y1 - 1]) {
        --x1;
        --y1;
      }
      const Item suffix{true, x1, end_x, y1, 0};
      if (x0 == x1 || y0 == y1) {
        stack.push_back(suffix); // only insertions or only deletions remain
        continue;
      }
      // With both ends differing the edit distance is at least 2, so both
      // halves around the middle snake are strictly smaller.
      const Snake snake = middle_snake(x0, x1, y0, y1);
      stack.push_back(suffix);
      stack.push_back({false, snake.x_end, x1, snake.y_end, y1});
      stack.push_back({true, snake.x_start, snake.x_end, snake.y_start, 0});
      stack.push_back({false, x0, snake.x_start, y0, snake.y_start});
    }
    return runs;
  }

private:
  struct Snake {
    std::int64_t x_start, y_start, x_end, y_end;
  };

  std::int64_t &forward(std::int64_t k) { return forward_[static_cast<std::size_t>(offset_ + k)]; }
  std::int64_t &backward(std::int64_t k) {
    return backward_[static_cast<std::size_t>(offset_ + k)];
  }

  // Searches old lines [x0, x1) against new lines [y0, y1) from both ends.
  // Diagonal k holds the points with x - y = k; `forward(k)` is the furthest x
  // reached on it from the top left, `backward(k)` the furthest distance
  // reached from the bottom right on the reversed diagonal. The paths meet
  // after about half the edit distance; the snake where they meet lies on a
  // shortest edit path.
  Snake middle_snake(std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1) {
    const std::int64_t n = x1 - x0;
    const std::int64_t m = y1 - y0;
    const std::int64_t delta = n - m;
    const bool odd = (delta % 2) != 0;
    const std::int64_t max_d = (n + m + 1) / 2;
    forward(1) = 0;
    backward(1) = 0;
    for (std::int64_t d = 0; d <= max_d; ++d) {
      for (std::int64_t k = -d; k <= d; k += 2) {
        std::int64_t x = (k == -d || (k != d && forward(k - 1) < forward(k + 1)))
                             ? forward(k + 1)
                             : forward(k - 1) + 1;
        std::int64_t y = x - k;
        const std::int64_t snake_x = x, snake_y = y;
        while (x < n && y < m && old_[x0 + x] == new_[y0 + y]) {
          ++x;
          ++y;
        }
        forward(k) = x;
        const std::int64_t reverse_k = delta - k;
        if (odd && reverse_k >= -(d - 1) && reverse_k <= d - 1 && x + backward(reverse_k) >= n) {
          return checked({x0 + snake_x, y0 + snake_y, x0 + x, y0 + y}, x0, x1, y0, y1);
        }
      }
      for (std::int64_t k = -d; k <= d; k += 2) {
        std::int64_t x = (k == -d || (k != d && backward(k - 1) < backward(k + 1)))
                             ? backward(k + 1)
                             : backward(k - 1) + 1;
        std::int64_t y = x - k;
        const std::int64_t snake_x = x, snake_y = y;
        while (x < n && y < m && old_[x1 - 1 - x] == new_[y1 - 1 - y]) {
          ++x;
          ++y;
        }
        backward(k) = x;
        const std::int64_t forward_k = delta - k;
        if (!odd && forward_k >= -d && forward_k <= d && forward(forward_k) + x >= n) {
          return checked({x1 - x, y1 - y, x1 - snake_x, y1 - snake_y}, x0, x1, y0, y1);
        }
      }
    }
    throw InvariantError("line diff: the two searches did not meet");
  }

  static Snake checked(Snake snake, std::int64_t x0, std::int64_t x1, std::int64_t y0,
                       std::int64_t y1) {
    check_invariant(x0 <= snake.x_start && snake.x_start <= snake.x_end && snake.x_end <= x1 &&
                        y0 <= snake.y_start && snake.y_start <= snake.y_end && snake.y_end <= y1 &&
                        snake.x_end - snake.x_start == snake.y_end - snake.y_start,
                    "line diff: middle snake outside its subproblem");
    return snake;
  }

  Lines old_;
  Lines new_;
  std::int64_t offset_;
  std::vector<std::int64_t> forward_;
  std::vector<std::int64_t> backward_;
};

// Counts of one distinct line of the middle parts: how often it occurs on
// each side (2 stands for "more than once") and where it first occurs.
struct Occurrence {
  std::string_view line;
  std::size_t hash;
  std::uint32_t old_count;
  std::uint32_t new_count;
  std::uint32_t old_first;
  std::uint32_t new_first;
};

// An open-addressing table from line text to its `Occurrence`, sized once for
// every line of both middle parts so that it never rehashes. The hash seed
// does not matter: the table is only looked up, never iterated.
class OccurrenceTable {
public:
  explicit OccurrenceTable(std::size_t n_lines)
      : slots_(std::bit_ceil(2 * n_lines + 1), kEmpty), mask_(slots_.size() - 1) {
    occurrences_.reserve(n_lines);
  }

  std::uint32_t find_or_add(std::string_view line) {
    const std::size_t hash = std::hash<std::string_view>()(line);
    for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
      const std::uint32_t id = slots_[slot];
      if (id == kEmpty) {
        slots_[slot] = static_cast<std::uint32_t>(occurrences_.size());
        occurrences_.push_back({line, hash, 0, 0, 0, 0});
        return slots_[slot];
      }
      if (occurrences_[id].hash == hash && occurrences_[id].line == line) {
        return id;
      }
    }
  }

  Occurrence &operator[](std::uint32_t id) { return occurrences_[id]; }

private:
  static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> slots_;
  std::size_t mask_;
  std::vector<Occurrence> occurrences_;
};

struct UniquePair {
  std::uint32_t old_index;
  std::uint32_t new_index;
};

// The pairs of lines that occur exactly once in each middle part, in old
// order.
std::vector<UniquePair> unique_pairs(Lines old_middle, Lines new_middle) {
  if (old_middle.empty() || new_middle.empty()) {
    return {};
  }
  OccurrenceTable table(old_middle.size() + new_middle.size());
  std::vector<std::uint32_t> old_ids(old_middle.size());
  for (std::size_t i = 0; i < old_middle.size(); ++i) {
    const std::uint32_t id = table.find_or_add(old_middle[i]);
    old_ids[i] = id;
    Occurrence &occurrence = table[id];
    if (occurrence.old_count == 0) {
      occurrence.old_first = static_cast<std::uint32_t>(i);
    }
    occurrence.old_count = std::min(occurrence.old_count + 1, 2U);
  }
  for (std::size_t j = 0; j < new_middle.size(); ++j) {
    Occurrence &occurrence = table[table.find_or_add(new_middle[j])];
    if (occurrence.new_count == 0) {
      occurrence.new_first = static_cast<std::uint32_t>(j);
    }
    occurrence.new_count = std::min(occurrence.new_count + 1, 2U);
  }
  std::vector<UniquePair> pairs;
  for (std::size_t i = 0; i < old_middle.size(); ++i) {
    const Occurrence &occurrence = table[old_ids[i]];
    if (occurrence.old_count == 1 && occurrence.new_count == 1) {
      pairs.push_back({static_cast<std::uint32_t>(i), occurrence.new_first});
    }
  }
  return pairs;
}

// The longest chain of pairs whose new indices increase, by patience
// sorting: each pile is remembered by its top pair, and each pair links to
// the top of the pile to its left when it was placed. O(k log k).
std::vector<UniquePair> patience_anchors(const std::vector<UniquePair> &pairs) {
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> pile_tops;
  std::vector<std::uint32_t> predecessors(pairs.size(), kNone);
  for (std::uint32_t pair_idx = 0; pair_idx < pairs.size(); ++pair_idx) {
    const auto pile =
        std::lower_bound(pile_tops.begin(), pile_tops.end(), pairs[pair_idx].new_index,
                         [&](std::uint32_t top, std::uint32_t new_index) {
                           return pairs[top].new_index < new_index;
                         });
    if (pile != pile_tops.begin()) {
      predecessors[pair_idx] = *(pile - 1);
    }
    if (pile == pile_tops.end()) {
      pile_tops.push_back(pair_idx);
    } else {
      *pile = pair_idx;
    }
  }
  std::vector<UniquePair> anchors;
  for (std::uint32_t pair_idx = pile_tops.empty() ? kNone : pile_tops.back(); pair_idx != kNone;
       pair_idx = predecessors[pair_idx]) {
    anchors.push_back(pairs[pair_idx]);
  }
  std::reverse(anchors.begin(), anchors.end());
  return anchors;
}

} // namespace

ByteRange LineDiff::old_byte_range(std::uint64_t start_line, std::uint64_t end_line) const {
  check_invariant(start_line <= end_line && end_line < old_offsets.size(),
                  "line diff: old line range beyond the offset table");
  return {old_offsets[start_line], old_offsets[end_line]};
}

ByteRange LineDiff::new_byte_range(std::uint64_t start_line, std::uint64_t end_line) const {
  check_invariant(start_line <= end_line && end_line < new_offsets.size(),
                  "line diff: new line range beyond the offset table");
  return {new_offsets[start_line], new_offsets[end_line]};
}

void DiffOpBuilder::emit(DiffOpKind kind, std::uint64_t old_len, std::uint64_t new_len) {
  if (kind == DiffOpKind::Replace) {
    if (old_len == 0) {
      kind = DiffOpKind::Insert;
    } else if (new_len == 0) {
      kind = DiffOpKind::Delete;
    }
  }
  check_invariant((kind != DiffOpKind::Equal || old_len == new_len) &&
                      (kind != DiffOpKind::Delete || new_len == 0) &&
                      (kind != DiffOpKind::Insert || old_len == 0),
                  "line diff: operation lengths do not fit its kind");
  if (old_len == 0 && new_len == 0) {
    return;
  }
  if (!ops_.empty() && ops_.back().kind == kind) {
    ops_.back().old_len += old_len;
    ops_.back().new_len += new_len;
  } else {
    ops_.push_back({kind, old_position_, old_len, new_position_, new_len});
  }
  old_position_ += old_len;
  new_position_ += new_len;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(text.size() / 40 + 1);
  const std::size_t n = text.size();
  // The next line feed and carriage return, each found by memchr and kept
  // until the scan passes it.
  const auto find = [&](char byte, std::size_t from) -> std::size_t {
    if (from >= n) {
      return n;
    }
    const void *hit = std::memchr(text.data() + from, byte, n - from);
    return hit == nullptr ? n
                          : static_cast<std::size_t>(static_cast<const char *>(hit) - text.data());
  };
  std::size_t start = 0;
  std::size_t next_lf = find('\n', 0);
  std::size_t next_cr = find('\r', 0);
  while (start < n) {
    if (next_lf < start) {
      next_lf = find('\n', start);
    }
    if (next_cr < start) {
      next_cr = find('\r', start);
    }
    std::size_t end = n;
    if (next_cr < next_lf) {
      // A CR LF pair, or a lone CR.
      end = next_cr + 1 == next_lf && next_lf < n ? next_lf + 1 : next_cr + 1;
    } else if (next_lf < n) {
      end = next_lf + 1;
    }
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::vector<std::uint64_t> line_start_offsets(std::span<const std::string_view> lines) {
  std::vector<std::uint64_t> offsets;
  offsets.reserve(lines.size() + 1);
  std::uint64_t offset = 0;
  offsets.push_back(offset);
  for (std::string_view line : lines) {
    offset += line.size();
    offsets.push_back(offset);
  }
  return offsets;
}

void diff_line_span(std::span<const std::string_view> old_run,
                    std::span<const std::string_view> new_run, DiffOpBuilder &builder) {
  const std::size_t prefix = common_prefix(old_run, new_run);
  builder.emit(DiffOpKind::Equal, prefix, prefix);
  old_run = old_run.subspan(prefix);
  new_run = new_run.subspan(prefix);
  const std::size_t suffix = common_suffix(old_run, new_run);
  old_run = old_run.first(old_run.size() - suffix);
  new_run = new_run.first(new_run.size() - suffix);

  const std::uint64_t n_old = old_run.size();
  const std::uint64_t n_new = new_run.size();
  const bool product_overflows =
      n_old != 0 && n_new > std::numeric_limits<std::uint64_t>::max() / n_old;
  if (n_old == 0 || n_new == 0 || product_overflows || n_old * n_new > kMaxSearchedGap ||
      n_old + n_new > kMaxSearchedGapLines) {
    builder.emit(DiffOpKind::Replace, n_old, n_new);
  } else {
    // The changes between two equal runs go out as one operation.
    std::uint64_t old_done = 0;
    std::uint64_t new_done = 0;
    for (const EqualRun &run : MyersSearch(old_run, new_run).run()) {
      const auto run_old = static_cast<std::uint64_t>(run.old_index);
      const auto run_new = static_cast<std::uint64_t>(run.new_index);
      builder.emit(DiffOpKind::Replace, run_old - old_done, run_new - new_done);
      builder.emit(DiffOpKind::Equal, static_cast<std::uint64_t>(run.len),
                   static_cast<std::uint64_t>(run.len));
      old_done = run_old + static_cast<std::uint64_t>(run.len);
      new_done = run_new + static_cast<std::uint64_t>(run.len);
    }
    builder.emit(DiffOpKind::Replace, n_old - old_done, n_new - new_done);
  }
  builder.emit(DiffOpKind::Equal, suffix, suffix);
}

LineDiff diff_lines(std::string_view old_text, std::string_view new_text) {
  LineDiff diff;
  diff.old_lines = split_lines(old_text);
  diff.new_lines = split_lines(new_text);
  diff.old_offsets = line_start_offsets(diff.old_lines);
  diff.new_offsets = line_start_offsets(diff.new_lines);

  const Lines old_lines = diff.old_lines;
  const Lines new_lines = diff.new_lines;
  DiffOpBuilder builder;
  const std::size_t prefix = common_prefix(old_lines, new_lines);
  builder.emit(DiffOpKind::Equal, prefix, prefix);
  const std::size_t suffix = common_suffix(old_lines.subspan(prefix), new_lines.subspan(prefix));
  const Lines old_middle = old_lines.subspan(prefix, old_lines.size() - prefix - suffix);
  const Lines new_middle = new_lines.subspan(prefix, new_lines.size() - prefix - suffix);

  // Anchors increase on both sides, so every gap between two of them is a
  // well-formed pair of runs.
  std::size_t old_done = 0;
  std::size_t new_done = 0;
  for (const UniquePair &anchor : patience_anchors(unique_pairs(old_middle, new_middle))) {
    diff_line_span(old_middle.subspan(old_done, anchor.old_index - old_done),
                   new_middle.subspan(new_done, anchor.new_index - new_done), builder);
    builder.emit(DiffOpKind::Equal, 1, 1);
    old_done = anchor.old_index + 1;
    new_done = anchor.new_index + 1;
  }
  diff_line_span(old_middle.subspan(old_done), new_middle.subspan(new_done), builder);
  builder.emit(DiffOpKind::Equal, suffix, suffix);
  diff.ops = std::move(builder).take_ops();
  return diff;
}

} // namespace orvex::text
