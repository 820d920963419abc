/*
 * Checks a line diff at three levels: splitting text into lines, collecting operations in a
 * builder, and diffing whole texts or bare runs of lines. Operations carry line indexes and
 * lengths on both sides, and offset tables turn those into byte ranges. Fixed tables pin down
 * exact results, including where the search gives up on a large gap. Random inputs are judged by
 * properties instead: `expect_sound_diff` replays the operations to rebuild the new text, and
 * `lcs_length` gives the number of lines a searched gap must keep.
 */
#include "src/text/line_diff.hpp"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-base/error.hpp"

namespace orvex::text {

// GoogleTest finds this by argument-dependent lookup when it prints an operation, so it has to
// stay outside the unnamed namespace below.
void PrintTo(const DiffOp &op, std::ostream *out) {
  // Indexed by the numeric value of the kind, so the order must follow the enumerators of
  // DiffOpKind.
  static constexpr const char *kNames[] = {"Equal", "Delete", "Insert", "Replace"};
  *out << kNames[static_cast<int>(op.kind)] << "(old " << op.old_index << "+" << op.old_len
       << ", new " << op.new_index << "+" << op.new_len << ")";
}

namespace {

constexpr auto kEqual = DiffOpKind::Equal;
constexpr auto kDelete = DiffOpKind::Delete;
constexpr auto kInsert = DiffOpKind::Insert;
constexpr auto kReplace = DiffOpKind::Replace;

std::string repeat(std::string_view line, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) {
    text += line;
  }
  return text;
}

TEST(LineDiffTest, SplitsLinesAfterEveryTerminator) {
  // text, expected lines
  struct Case {
    std::string_view text;
    std::vector<std::string_view> lines;
  };
  // Lines keep their terminators. In the last row the first CR is followed by another CR, so it
  // ends a line alone; the second CR takes the LF after it as one terminator, and the last LF is
  // an empty line of its own.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a\n"}}, // no empty last line
      {"\n\n", {"\n", "\n"}},
      {"a\r\nb", {"a\r\n", "b"}},
      {"a\rb", {"a\r", "b"}}, // a lone CR ends a line
      {"a\r", {"a\r"}},
      {"\r\r\n\n", {"\r", "\r\n", "\n"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(split_lines(c.text), c.lines);
  }
}

TEST(LineDiffTest, ProducesTheExpectedOperations) {
  // old text, new text, expected operations (kind, old index, old length,
  // new index, new length)
  struct Case {
    std::string_view name;
    std::string old_text;
    std::string new_text;
    std::vector<DiffOp> ops;
  };
  const Case cases[] = {
      {"both empty", "", "", {}},
      {"identical", "a\nb\n", "a\nb\n", {{kEqual, 0, 2, 0, 2}}},
      {"all inserted", "", "a\nb\nc\n", {{kInsert, 0, 0, 0, 3}}},
      {"all deleted", "a\nb\nc\n", "", {{kDelete, 0, 3, 0, 0}}},
      {"one line replaced",
       "a\nb\nc\n",
       "a\nx\nc\n",
       {{kEqual, 0, 1, 0, 1}, {kReplace, 1, 1, 1, 1}, {kEqual, 2, 1, 2, 1}}},
      {"terminator added to the last line",
       "a\nb",
       "a\nb\n",
       {{kEqual, 0, 1, 0, 1}, {kReplace, 1, 1, 1, 1}}},
      {"LF against CRLF", "a\nb\nc\n", "a\r\nb\r\nc\r\n", {{kReplace, 0, 3, 0, 3}}},
      // After p and r the unique pairs are X (0, 2), q (1, 1), Y (2, 0); they
      // all land on one pile, Y last, so Y alone anchors.
      {"crossed unique lines",
       "p\nX\nq\nY\nr\n",
       "p\nY\nq\nX\nr\n",
       {{kEqual, 0, 1, 0, 1},
        {kDelete, 1, 2, 1, 0},
        {kEqual, 3, 1, 1, 1},
        {kInsert, 4, 0, 2, 2},
        {kEqual, 4, 1, 4, 1}}},
      {"insertion between repeated lines",
       "}\n}\n}\n",
       "}\n}\nx\n}\n",
       {{kEqual, 0, 2, 0, 2}, {kInsert, 2, 0, 2, 1}, {kEqual, 2, 1, 3, 1}}},
      {"changes around an anchor",
       "a\n}\nunique\n}\nb\n",
       "c\n}\nunique\n}\nd\n",
       {{kReplace, 0, 1, 0, 1}, {kEqual, 1, 3, 1, 3}, {kReplace, 4, 1, 4, 1}}},
      // 1,001 by 1,000 lines is past the search limit: one replacement, even
      // though nearly all lines are equal (but none is unique).
      {"gap over the limit",
       "o1\n" + repeat("a\n", 999) + "o2\n",
       "n1\n" + repeat("a\n", 998) + "n2\n",
       {{kReplace, 0, 1001, 0, 1000}}},
      // 1,000 by 1,000 is still searched.
      {"gap at the limit",
       "o1\n" + repeat("a\n", 998) + "o2\n",
       "n1\n" + repeat("a\n", 998) + "n2\n",
       {{kReplace, 0, 1, 0, 1}, {kEqual, 1, 998, 1, 998}, {kReplace, 999, 1, 999, 1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(diff_lines(c.old_text, c.new_text).ops, c.ops);
  }
}

TEST(LineDiffTest, ByteRangesComeFromTheOffsetTables) {
  const LineDiff diff = diff_lines("ab\r\ncd\n", "ab\r\nx\ncd\n");
  // One entry more than there are lines: `ab\r\n` takes 4 bytes and `cd\n` 3, giving 0, 4, 7. The
  // last entry is the text's size.
  EXPECT_EQ(diff.old_offsets, (std::vector<std::uint64_t>{0, 4, 7}));
  EXPECT_EQ(diff.new_offsets, (std::vector<std::uint64_t>{0, 4, 6, 9}));
  EXPECT_EQ(diff.old_byte_range(1, 2), (ByteRange{4, 7}));
  EXPECT_EQ(diff.new_byte_range(1, 2), (ByteRange{4, 6}));
  // An empty range just past the last line is allowed and gives an empty byte range at the end of
  // the text.
  EXPECT_EQ(diff.old_byte_range(2, 2), (ByteRange{7, 7}));
  EXPECT_THROW((void)diff.old_byte_range(0, 3), InvariantError);
  EXPECT_THROW((void)diff.new_byte_range(2, 1), InvariantError);
}

// The builder tracks its position on both sides, so callers pass only a kind and two lengths.
TEST(DiffOpBuilderTest, MergesDropsAndNormalisesOperations) {
  DiffOpBuilder builder;
  builder.emit(kEqual, 2, 2);
  builder.emit(kEqual, 1, 1);   // extends the last Equal
  builder.emit(kInsert, 0, 0);  // empty: dropped
  builder.emit(kReplace, 0, 2); // one side empty: an Insert
  builder.emit(kInsert, 0, 1);
  builder.emit(kReplace, 3, 0); // a Delete
  // The Equals join to 3 lines, and the Replace with no old lines joins the Insert after it to
  // make 2 + 1 = 3. The Delete starts at old 3, new 6. It stays apart from the Insert before it,
  // as the builder does not fold the two into a Replace.
  EXPECT_EQ(
      std::vector<DiffOp>(builder.ops().begin(), builder.ops().end()),
      (std::vector<DiffOp>{{kEqual, 0, 3, 0, 3}, {kInsert, 3, 0, 3, 3}, {kDelete, 3, 3, 6, 0}}));
  EXPECT_EQ(builder.old_position(), 6U);
  EXPECT_EQ(builder.new_position(), 6U);
  // An Equal must cover as many old lines as new ones.
  EXPECT_THROW(builder.emit(kEqual, 1, 2), InvariantError);
}

// Lines from a small alphabet, so that repeated and unique lines mix, with
// every terminator and an unterminated last line now and then.
std::string random_lines(std::mt19937_64 &random, std::size_t max_lines) {
  // Pieces are not always whole lines once joined: `y` runs into whatever follows it, and `b\r`
  // followed by `\n` makes a single CRLF line.
  static constexpr std::string_view kLines[] = {"a\n",   "b\n", "c\n",     "}\n", "\n",
                                                "a\r\n", "b\r", "x = 1\n", "y"};
  std::string text;
  const std::size_t n_lines = random() % (max_lines + 1);
  for (std::size_t i = 0; i < n_lines; ++i) {
    text += kLines[random() % std::size(kLines)];
  }
  return text;
}

// A copy of `text` with a few lines deleted, inserted or replaced.
std::string mutated(std::mt19937_64 &random, std::string_view text) {
  std::vector<std::string> lines;
  for (std::string_view line : split_lines(text)) {
    lines.emplace_back(line);
  }
  for (std::size_t edits = random() % 5; edits > 0; --edits) {
    // May equal the number of lines, which lets an insertion append; deletion and replacement do
    // nothing at that position.
    const std::size_t at = lines.empty() ? 0 : random() % (lines.size() + 1);
    switch (random() % 3) {
    case 0:
      if (at < lines.size()) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
      }
      break;
    case 1:
      // Adds up to two random pieces as one element, possibly an empty one, so later edits treat
      // them as a unit.
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), random_lines(random, 2));
      break;
    default:
      if (at < lines.size()) {
        // With only three possible texts, changed lines can repeat and need not be unique.
        lines[at] = "changed " + std::to_string(random() % 3) + "\n";
      }
      break;
    }
  }
  std::string result;
  for (const std::string &line : lines) {
    result += line;
  }
  return result;
}

// Holds for any correct diff, not one particular answer, so it suits random input. It returns void
// because the ASSERT macros need that.
void expect_sound_diff(std::string_view old_text, std::string_view new_text) {
  const LineDiff diff = diff_lines(old_text, new_text);
  ASSERT_EQ(diff.old_offsets.size(), diff.old_lines.size() + 1);
  ASSERT_EQ(diff.new_offsets.size(), diff.new_lines.size() + 1);
  EXPECT_EQ(diff.old_offsets.back(), old_text.size());
  EXPECT_EQ(diff.new_offsets.back(), new_text.size());

  // Lines consumed so far on each side; each operation must start exactly there, which rules out
  // gaps and overlaps.
  std::uint64_t old_done = 0;
  std::uint64_t new_done = 0;
  std::string rebuilt;
  for (std::size_t i = 0; i < diff.ops.size(); ++i) {
    const DiffOp &op = diff.ops[i];
    SCOPED_TRACE("operation " + std::to_string(i) + ": " + ::testing::PrintToString(op));
    // Contiguous, none empty, and changes alternate with equal runs.
    ASSERT_EQ(op.old_index, old_done);
    ASSERT_EQ(op.new_index, new_done);
    ASSERT_GT(op.old_len + op.new_len, 0U);
    if (i > 0) {
      // Two changes in a row fail here, so a Delete next to an Insert must come out of
      // `diff_lines` as one Replace.
      ASSERT_NE(op.kind == kEqual, diff.ops[i - 1].kind == kEqual);
    }
    switch (op.kind) {
    case DiffOpKind::Equal:
      ASSERT_EQ(op.old_len, op.new_len);
      break;
    case DiffOpKind::Delete:
      ASSERT_EQ(op.new_len, 0U);
      break;
    case DiffOpKind::Insert:
      ASSERT_EQ(op.old_len, 0U);
      break;
    case DiffOpKind::Replace:
      ASSERT_GT(op.old_len, 0U);
      ASSERT_GT(op.new_len, 0U);
      break;
    }
    // The byte ranges hold exactly the operation's lines.
    const ByteRange old_bytes = diff.old_byte_range(op.old_index, op.old_index + op.old_len);
    const ByteRange new_bytes = diff.new_byte_range(op.new_index, op.new_index + op.new_len);
    const std::string_view old_slice =
        old_text.substr(old_bytes.start, old_bytes.end - old_bytes.start);
    const std::string_view new_slice =
        new_text.substr(new_bytes.start, new_bytes.end - new_bytes.start);
    std::string old_joined;
    for (std::uint64_t k = op.old_index; k < op.old_index + op.old_len; ++k) {
      old_joined += diff.old_lines[k];
    }
    std::string new_joined;
    for (std::uint64_t k = op.new_index; k < op.new_index + op.new_len; ++k) {
      new_joined += diff.new_lines[k];
    }
    // Compares two independent routes to the same text: slicing by the offset tables and joining
    // the split lines.
    ASSERT_EQ(old_slice, old_joined);
    ASSERT_EQ(new_slice, new_joined);
    if (op.kind == kEqual) {
      ASSERT_EQ(old_slice, new_slice);
    }
    // Equal runs are copied from the old text and everything else from the new, so a Delete adds
    // nothing. The result can match the new text only if the equal runs are truly equal.
    rebuilt += op.kind == kEqual ? old_slice : new_slice;
    old_done += op.old_len;
    new_done += op.new_len;
  }
  // Catches operations that stop early, which the checks inside the loop cannot see.
  EXPECT_EQ(old_done, diff.old_lines.size());
  EXPECT_EQ(new_done, diff.new_lines.size());
  EXPECT_EQ(rebuilt, new_text);
}

TEST(LineDiffTest, RandomTextPairsGiveSoundOperations) {
  std::mt19937_64 random(42);
  for (int round = 0; round < 400; ++round) {
    const std::string old_text = random_lines(random, 30);
    // Even rounds compare a text with a lightly edited copy, which gives long equal runs; odd
    // rounds compare unrelated texts.
    const std::string new_text =
        round % 2 == 0 ? mutated(random, old_text) : random_lines(random, 30);
    SCOPED_TRACE(::testing::PrintToString(old_text) + " -> " + ::testing::PrintToString(new_text));
    expect_sound_diff(old_text, new_text);
  }
}

// Each cell holds the answer for the lines from i and j onwards, so the table is filled from the
// end and the answer is in the first cell. The extra row and column stay zero and cover empty
// input. For a, b, c against b, c, a the first lines differ, so the larger neighbour, 2 for b, c,
// is taken.
std::uint64_t lcs_length(const std::vector<std::string_view> &a,
                         const std::vector<std::string_view> &b) {
  std::vector<std::vector<std::uint64_t>> table(a.size() + 1,
                                                std::vector<std::uint64_t>(b.size() + 1));
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      table[i][j] =
          a[i] == b[j] ? table[i + 1][j + 1] + 1 : std::max(table[i + 1][j], table[i][j + 1]);
    }
  }
  return table[0][0];
}

TEST(LineDiffTest, GapDiffFindsALongestCommonSubsequence) {
  // Without anchors the whole gap goes to the search, which must keep as
  // many lines as the longest common subsequence.
  static constexpr std::string_view kLines[] = {"a\n", "b\n", "c\n"};
  std::mt19937_64 random(3);
  for (int round = 0; round < 500; ++round) {
    // At most 24 lines a side, far below the limit of the gap tests above, so the search is never
    // skipped. Either side may be empty.
    std::vector<std::string_view> old_run(random() % 25);
    std::vector<std::string_view> new_run(random() % 25);
    for (auto &line : old_run) {
      line = kLines[random() % 3];
    }
    for (auto &line : new_run) {
      line = kLines[random() % 3];
    }
    DiffOpBuilder builder;
    // Called directly, without `diff_lines`, so only the search decides what is kept.
    diff_line_span(old_run, new_run, builder);
    std::uint64_t kept = 0;
    std::uint64_t old_done = 0;
    std::uint64_t new_done = 0;
    for (const DiffOp &op : builder.ops()) {
      if (op.kind == kEqual) {
        kept += op.len();
        for (std::uint64_t k = 0; k < op.len(); ++k) {
          // Without this check, wrongly paired lines could still add up to the right count.
          ASSERT_EQ(old_run[op.old_index + k], new_run[op.new_index + k]);
        }
      }
      old_done += op.old_len;
      new_done += op.new_len;
    }
    ASSERT_EQ(old_done, old_run.size());
    ASSERT_EQ(new_done, new_run.size());
    // Fewer kept lines would mean the diff is larger than necessary; more cannot happen when the
    // kept lines are equal and in order.
    ASSERT_EQ(kept, lcs_length(old_run, new_run)) << "round " << round;
  }
}

} // namespace
} // namespace orvex::text
