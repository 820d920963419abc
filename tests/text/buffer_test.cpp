/*
 * Checks edits to UTF-8 text by byte offset, through a plain buffer, a shared copy-on-write handle
 * and a text edited in place. Each edit is applied to the object under test and compared with an
 * expected string, while the line index kept up to date by the edit is compared with one built
 * from scratch. Handles and shares taken before an edit are read again afterwards, to show that
 * later edits leave them alone. Refused edits must report an error and change neither text nor
 * index. The random tests splice a plain string alongside, using ranges that `reference_range`
 * works out independently.
 */
#include "src/text/buffer.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/text/text_test_support.hpp"

namespace orvex::text {
namespace {

using testing::char_boundaries;
using testing::random_text;

// The text must be valid UTF-8 and below the size limit, because the value is taken even after a
// failed check. ASSERT_TRUE cannot be used here, as it returns without a value.
TextBuffer buffer_of(std::string text) {
  auto buffer = TextBuffer::create(std::move(text));
  EXPECT_TRUE(buffer.has_value());
  return std::move(*buffer);
}

// Scans the whole text, so it owes nothing to earlier edits and can serve as the reference for an
// index updated change by change.
LineIndex rebuilt_index(std::string_view text) { return *LineIndex::create(text); }

// Offsets count bytes, and out-of-range or reversed ones are adjusted, not refused, so each row
// must succeed.
TEST(TextBufferTest, AppliesChangesWithClampedAndWidenedRanges) {
  // text, start, end, replacement, expected text
  struct Case {
    std::string_view text;
    std::uint64_t start;
    std::uint64_t end;
    std::string_view replacement;
    std::string_view expected;
  };
  // In the rows with the three-byte character, x is byte 0, the character bytes 1 to 3 and y byte
  // 4. The change 2..2 widens to 1..4, so even an empty range inside a character replaces all of
  // it. In the row with two four-byte characters, 3..5 touches both and widens to 0..8, which
  // empties the text.
  const Case cases[] = {
      {"abc", 1, 2, "XY", "aXYc"},
      {"abc", 10, 12, "!", "abc!"}, // a start past the end inserts at the end
      {"abc", 2, 0, "!", "ab!c"},   // a reversed range inserts at the start
      {"abc", 10, 0, "!", "abc!"},  // both at once
      {"abc", 1, 99, "", "a"},      // an end past the end deletes to the end
      {"x\xE2\x82\xAC"
       "y",
       2, 2, "!", "x!y"}, // a start inside a character moves back to its start
      {"x\xE2\x82\xAC"
       "y",
       1, 3, "!", "x!y"},                                 // an end inside a character moves past it
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 3, 5, "", ""}, // both ends, two characters
      {"a\nb", 1, 1, "", "a\nb"},                         // an empty change
      {"", 0, 0, "\xC3\xA9\r\n", "\xC3\xA9\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text) + " change " + std::to_string(c.start) + ".." +
                 std::to_string(c.end));
    TextBuffer buffer = buffer_of(std::string(c.text));
    ASSERT_TRUE(buffer.apply_change(c.start, c.end, c.replacement).has_value());
    EXPECT_EQ(buffer.text().view(), c.expected);
    EXPECT_EQ(buffer.index(), rebuilt_index(c.expected));
  }
}

TEST(TextBufferTest, EmptyChangeStillMakesANewSharedText) {
  TextBuffer buffer = buffer_of("a\nb");
  // Keeping this handle holds the old storage alive, so the storage comparison below is between
  // two live texts.
  const SharedText before = buffer.text();
  ASSERT_TRUE(buffer.apply_change(1, 1, "").has_value());
  // Equality compares content, so it holds although the storage differs.
  EXPECT_EQ(buffer.text(), before);
  EXPECT_FALSE(buffer.text().same_storage(before));
}

TEST(TextBufferTest, RefusesInvalidUtf8AndKeepsTheText) {
  const auto refused = TextBuffer::create("ok\xC3(");
  ASSERT_FALSE(refused.has_value());
  // The offset names the first byte of the bad sequence: `ok` fills bytes 0 and 1, and the lead
  // byte at 2 has no continuation byte after it.
  EXPECT_EQ(refused.error().message(), "text is not valid UTF-8 at byte offset 2");

  TextBuffer buffer = buffer_of("a\nb");
  const auto change = buffer.apply_change(1, 1, "x\xFF");
  ASSERT_FALSE(change.has_value());
  // Here the offset counts within the replacement, not within the buffer.
  EXPECT_EQ(change.error().message(), "replacement text is not valid UTF-8 at byte offset 1");
  EXPECT_EQ(buffer.text().view(), "a\nb");
  EXPECT_EQ(buffer.index(), rebuilt_index("a\nb"));
}

TEST(TextBufferTest, RefusesAChangeThatReachesFourGibAndKeepsTheText) {
  constexpr std::size_t kSize = std::size_t{1} << 32;
  // Anonymous pages read as zeros, which are valid UTF-8, so size is the only ground for refusal.
  // MAP_NORESERVE asks for address space without setting swap aside for it.
  void *memory =
      mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) {
    GTEST_SKIP() << "cannot reserve 4 GiB of address space";
  }
  TextBuffer buffer = buffer_of("abc\n");
  // 4 bytes, less the one replaced, plus 2^32 - 3 makes 2^32.
  const auto change =
      buffer.apply_change(1, 2, std::string_view(static_cast<const char *>(memory), kSize - 3));
  // Unmapping comes before the assertions, since a failing ASSERT leaves the test at once and
  // would skip it.
  munmap(memory, kSize);
  ASSERT_FALSE(change.has_value());
  EXPECT_EQ(change.error().message(),
            "text of 4294967296 bytes is too large; texts must be smaller than 4 GiB");
  EXPECT_EQ(buffer.text().view(), "abc\n");
  EXPECT_EQ(buffer.index(), rebuilt_index("abc\n"));
}

TEST(SharedTextBufferTest, EarlierHolderKeepsItsTextAndIndex) {
  SharedTextBuffer document(buffer_of("one\ntwo\n"));
  const SharedTextBuffer snapshot = document;
  // Bytes 4..7 are `two`; the replacement adds a line break, so both the text and the number of
  // lines differ from the snapshot's.
  ASSERT_TRUE(document.apply_change(4, 7, "2\n3").has_value());
  EXPECT_EQ(document->text().view(), "one\n2\n3\n");
  EXPECT_EQ(document->index(), rebuilt_index("one\n2\n3\n"));
  EXPECT_EQ(snapshot->text().view(), "one\ntwo\n");
  EXPECT_EQ(snapshot->index(), rebuilt_index("one\ntwo\n"));
  // The edit had to move `document` to a buffer of its own, because `snapshot` still held the
  // first one.
  EXPECT_NE(&*document, &*snapshot);
}

TEST(SharedTextBufferTest, SoleHolderEditsInPlace) {
  SharedTextBuffer document(buffer_of("abc"));
  const TextBuffer *before = &*document;
  {
    // The second handle ends with this block, before the edit, so `document` is the only holder
    // again and no copy is needed.
    const SharedTextBuffer dropped = document; // a reader that has finished
  }
  ASSERT_TRUE(document.apply_change(3, 3, "d").has_value());
  EXPECT_EQ(&*document, before);
  EXPECT_EQ(document->text().view(), "abcd");
}

TEST(SharedTextBufferTest, ReadersOnOtherThreadsSeeOnlyWholeVersions) {
  // The owner hands handles to reader threads, as the server hands snapshots
  // to jobs, and keeps editing. Readers check that text and index agree and
  // drop their handle, so the owner's edits alternate between copies (while a
  // reader holds the buffer) and edits in place (once every reader let go).
  constexpr int kReaders = 3;
  constexpr int kEdits = 300;
  std::mutex mutex;
  std::deque<SharedTextBuffer> queue;
  // Guarded by `mutex`, like the queue.
  bool done = false;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&] {
      for (;;) {
        std::optional<SharedTextBuffer> mine;
        {
          const std::lock_guard lock(mutex);
          // The queue is looked at before `done`, so readers leave only once it is drained and
          // each queued version gets checked.
          if (!queue.empty()) {
            mine.emplace(std::move(queue.front()));
            queue.pop_front();
          } else if (done) {
            return;
          }
        }
        // The comparison runs outside the lock, so it can overlap with the owner's edits. `mine`
        // is empty when there was nothing to take, and the loop then tries again.
        if (mine && (*mine)->index() != rebuilt_index((*mine)->text().view())) {
          mismatches.fetch_add(1);
        }
      }
    });
  }
  SharedTextBuffer document(buffer_of("start\n"));
  std::string expected = "start\n";
  for (int edit = 0; edit < kEdits; ++edit) {
    // Every third edit shares the current version first, which makes 100 handles over the 300
    // edits.
    if (edit % 3 == 0) {
      const std::lock_guard lock(mutex);
      queue.push_back(document);
    }
    const std::string_view insert = edit % 2 == 0 ? "x\n" : "\xC3\xA9";
    // Inserting at the front moves every later line start, so an index that did not match its text
    // would show up.
    ASSERT_TRUE(document.apply_change(0, 0, insert).has_value());
    expected.insert(0, insert);
  }
  {
    // Set after the last push, so a reader that sees it with an empty queue has nothing left to
    // wait for.
    const std::lock_guard lock(mutex);
    done = true;
  }
  for (std::thread &reader : readers) {
    reader.join();
  }
  // Readers only count mismatches; the total is read after the joins, when it can no longer
  // change.
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(document->text().view(), expected);
}

// The range a change really replaces: the smallest run of whole characters
// that covers the clamped range, found from the decoded boundaries.
std::pair<std::uint64_t, std::uint64_t> reference_range(std::string_view text, std::uint64_t start,
                                                        std::uint64_t end) {
  start = std::min<std::uint64_t>(start, text.size());
  // The end is raised to the start before it is clamped, so a reversed range becomes an insertion
  // at the start.
  end = std::min<std::uint64_t>(std::max(end, start), text.size());
  const std::vector<std::uint64_t> boundaries = char_boundaries(text);
  // The last boundary at or before `start`, and below it the first at or after `end`. Both lookups
  // need 0 and the text's size among the boundaries. With boundaries 0, 1, 4, 5 the range 2..2
  // becomes 1..4, while 1..1 stays empty.
  const auto widened_start = *(std::upper_bound(boundaries.begin(), boundaries.end(), start) - 1);
  const auto widened_end = *std::lower_bound(boundaries.begin(), boundaries.end(), end);
  return {widened_start, widened_end};
}

TEST(SharedTextBufferTest, RandomEditsMatchAReferenceSplice) {
  // A fixed seed repeats the same edits on each run, so a failure can be reproduced.
  std::mt19937_64 random(7);
  for (int round = 0; round < 60; ++round) {
    std::string reference = random_text(random, 30);
    SharedTextBuffer document(buffer_of(reference));
    std::vector<std::pair<SharedTextBuffer, std::string>> snapshots;
    for (int step = 0; step < 40; ++step) {
      // Offsets may fall past the end, inside characters, or reversed.
      std::uniform_int_distribution<std::uint64_t> offset(0, reference.size() + 3);
      const std::uint64_t start = offset(random);
      // One time in four the end is drawn freely and may lie before the start; otherwise the range
      // spans 0 to 5 bytes.
      const std::uint64_t end = random() % 4 == 0 ? offset(random) : start + random() % 6;
      const std::string replacement = random_text(random, 4);
      if (random() % 5 == 0) {
        // Taken before the edit, so this step has to copy, while steps without a live snapshot of
        // the current version may edit in place.
        snapshots.emplace_back(document, reference);
      }
      ASSERT_TRUE(document.apply_change(start, end, replacement).has_value());
      // Computed from the text as it was before the splice, the same text the offsets were drawn
      // for.
      const auto [from, to] = reference_range(reference, start, end);
      reference.replace(from, to - from, replacement);
      ASSERT_EQ(document->text().view(), reference);
      ASSERT_EQ(document->index(), rebuilt_index(reference));
    }
    // Checked after all 40 steps, so each snapshot has outlived the edits that followed it.
    for (const auto &[snapshot, text] : snapshots) {
      EXPECT_EQ(snapshot->text().view(), text);
      EXPECT_EQ(snapshot->index(), rebuilt_index(text));
    }
  }
}

// The in-place text agrees with the copying buffer on every edge case of a
// change, one after another: the text, the index updated for each range,
// and shares taken on the way, which later edits leave as they were.
TEST(EditableTextTest, EditsInPlaceAsTheBufferDoesAndSharesAreUnchanged) {
  struct Change {
    std::uint64_t start;
    std::uint64_t end;
    std::string_view replacement;
  };
  struct Case {
    const char *name;
    std::string_view text;
    std::vector<Change> changes;
  };
  // Longer than the gap the text starts with, so the gap grows.
  const std::string long_line = std::string(9'000, 'x') + "\n";
  // Each change applies to the result of the one before, so its offsets refer to that text. In
  // "crlf split and joined", inserting x at 2 parts the CR from its LF and deleting 2..3 joins
  // them again; then the CR is removed and put back, and replacing the CR at 4 with CRLF leaves
  // `a\r\nb\r\n\n`. In "across lines", the first change leaves `onX\nYhree\n`, the second
  // `hree\n`.
  const std::vector<Case> cases = {
      {"a replacement longer than the gap",
       "ab\ncd\n",
       {{1, 1, long_line}, {4, 4, long_line}, {0, 9'000, ""}, {3, 5, long_line}}},
      {"empty text", "", {{0, 0, "a"}, {0, 1, ""}, {0, 0, ""}}},
      {"across lines", "one\ntwo\nthree\n", {{2, 9, "X\nY"}, {0, 5, ""}, {1, 1, "\n\n"}}},
      {"at and past the end", "ab\n", {{3, 3, "c"}, {10, 12, "d\n"}, {2, 99, ""}}},
      {"reversed range", "abc", {{2, 0, "!"}, {10, 0, "?"}}},
      {"crlf split and joined",
       "a\r\nb\r\n",
       {{2, 2, "x"}, {2, 3, ""}, {1, 2, ""}, {1, 1, "\r"}, {4, 5, "\r\n"}}},
      {"lone carriage returns", "a\rb\rc", {{2, 2, "\n"}, {0, 1, "\r\r"}, {5, 7, ""}}},
      {"surrogate pair widened",
       "x\xF0\x9F\x98\x80y\n",
       {{2, 3, "!"}, {1, 1, "\xF0\x9F\x98\x80"}, {3, 6, "\xC3\xA9"}}},
      {"many characters", "\xC3\xA9\xE2\x82\xAC\n\xF0\x9F\x98\x80", {{1, 6, ""}, {0, 0, "\r\n"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TextBuffer reference = buffer_of(std::string(c.text));
    auto editable = EditableText::create(std::string(c.text));
    ASSERT_TRUE(editable.has_value());
    std::vector<std::pair<SharedTextBuffer, std::string>> shares;
    for (const Change &change : c.changes) {
      SCOPED_TRACE(std::to_string(change.start) + ".." + std::to_string(change.end));
      // A share is taken before each change, together with its own copy of the text to compare
      // against later.
      shares.emplace_back(editable->share(), editable->text());
      ASSERT_TRUE(reference.apply_change(change.start, change.end, change.replacement));
      ASSERT_TRUE(editable->apply_change(change.start, change.end, change.replacement));
      EXPECT_EQ(editable->text(), reference.text().view());
      EXPECT_EQ(editable->index(), rebuilt_index(editable->text()));
    }
    // Runs after the last change, so the earliest share has seen all the edits of its case.
    for (const auto &[share, text] : shares) {
      EXPECT_EQ(share->text().view(), text);
      EXPECT_EQ(share->index(), rebuilt_index(text));
    }
  }
}

TEST(EditableTextTest, RefusesInvalidUtf8AndKeepsTheText) {
  EXPECT_EQ(EditableText::create("ok\xC3(").error().message(),
            "text is not valid UTF-8 at byte offset 2");
  auto editable = EditableText::create("a\nb");
  ASSERT_TRUE(editable.has_value());
  const auto change = editable->apply_change(1, 1, "x\xFF");
  ASSERT_FALSE(change.has_value());
  EXPECT_EQ(change.error().message(), "replacement text is not valid UTF-8 at byte offset 1");
  EXPECT_EQ(editable->text(), "a\nb");
  EXPECT_EQ(editable->index(), rebuilt_index("a\nb"));
}

// The same random edits as for the shared buffer, but with no shares taken, so the text is edited
// with no other holder of its content.
TEST(EditableTextTest, RandomEditsMatchAReferenceSplice) {
  std::mt19937_64 random(11);
  for (int round = 0; round < 60; ++round) {
    std::string reference = random_text(random, 30);
    auto editable = EditableText::create(reference);
    ASSERT_TRUE(editable.has_value());
    for (int step = 0; step < 40; ++step) {
      std::uniform_int_distribution<std::uint64_t> offset(0, reference.size() + 3);
      const std::uint64_t start = offset(random);
      const std::uint64_t end = random() % 4 == 0 ? offset(random) : start + random() % 6;
      const std::string replacement = random_text(random, 4);
      ASSERT_TRUE(editable->apply_change(start, end, replacement).has_value());
      const auto [from, to] = reference_range(reference, start, end);
      reference.replace(from, to - from, replacement);
      // A fatal check, because once text and reference part, all later steps would fail as well.
      ASSERT_EQ(editable->text(), reference);
      ASSERT_EQ(editable->index(), rebuilt_index(reference));
    }
  }
}

} // namespace
} // namespace orvex::text
