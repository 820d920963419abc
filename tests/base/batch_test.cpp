// The pool's ordered runner and background work: results come out in index
// order whatever order they finish in, and a lost output stops the work.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "orvex-base/batch.hpp"

namespace orvex::batch {
namespace {

TEST(RunInOrder, HandsResultsOverInIndexOrderWhateverOrderTheyFinishIn) {
  // The window must not change the result, and a window of 0 must still make progress.
  for (const std::size_t window : {std::size_t{0}, std::size_t{1}, std::size_t{4}}) {
    SCOPED_TRACE(window);
    std::string joined;
    run_in_order(
        50, window,
        [](std::size_t index) {
          // Early indices finish last.
          if (index % 7 == 0) {
            // Index 0 is among the slow ones, so 1 to 6 can be ready before it and have to be held
            // back.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
          return std::to_string(index) + ",";
        },
        [&](std::string &&piece) {
          joined += piece;
          return true;
        });
    std::string expected;
    for (int index = 0; index < 50; ++index) {
      expected += std::to_string(index) + ",";
    }
    EXPECT_EQ(joined, expected);
  }
}

TEST(RunInOrder, ALostOutputStopsTheWorkAndTakesNoMorePieces) {
  // Atomic because pieces are produced on several threads; `taken` is a plain counter, which
  // relies on the pieces being handed over one at a time.
  std::atomic<std::size_t> produced{0};
  std::size_t taken = 0;
  run_in_order(
      10000, 4,
      [&](std::size_t index) {
        produced.fetch_add(1);
        return std::to_string(index);
      },
      [&](std::string &&) { return ++taken < 3; });
  // The callback answers true, true, false, so the third piece is the last. One more call after
  // the refusal would make this 4.
  EXPECT_EQ(taken, 3u);
  // Only what was in flight when the output was lost was rendered.
  EXPECT_LT(produced.load(), 100u);
}

TEST(RunInOrder, NothingRunsForNoItems) {
  bool called = false;
  run_in_order(
      0, 4,
      [&](std::size_t) {
        called = true;
        return std::string();
      },
      [&](std::string &&) {
        called = true;
        return true;
      });
  EXPECT_FALSE(called);
}

TEST(InOrder, EmitsEachPositionOnceInOrderWhateverOrderTheyAreDoneIn) {
  constexpr std::size_t kCount = 500;
  // Positions are done from many workers, in an order far from theirs.
  std::vector<std::size_t> done_order(kCount);
  for (std::size_t index = 0; index < kCount; ++index) {
    // 211 and 500 share no factor, so each position comes up exactly once: 0, 211, 422, 133 and so
    // on. A repeated position would leave another one never done.
    done_order[index] = (index * 211) % kCount;
  }
  std::vector<std::size_t> emitted;
  std::atomic<int> emitting{0};
  bool overlapped = false;
  InOrder in_order(kCount, [&](std::size_t position) {
    // fetch_add returns the count before this call, so anything but 0 means another thread is
    // inside the callback. The plain vector below depends on that never happening.
    overlapped = overlapped || emitting.fetch_add(1) != 0;
    emitted.push_back(position);
    emitting.fetch_sub(1);
  });
  run_indexed(kCount, [&](std::size_t index) { in_order.done(done_order[index]); });
  // finish comes after the last done and before the results are read.
  in_order.finish();
  std::vector<std::size_t> expected(kCount);
  for (std::size_t index = 0; index < kCount; ++index) {
    expected[index] = index;
  }
  EXPECT_EQ(emitted, expected);
  EXPECT_FALSE(overlapped) << "one thread emits at a time";
}

TEST(InOrder, APositionIsEmittedOnlyOnceEveryEarlierOneIsDone) {
  std::vector<std::size_t> emitted;
  InOrder in_order(3, [&](std::size_t position) { emitted.push_back(position); });
  in_order.done(2);
  in_order.done(1);
  EXPECT_TRUE(emitted.empty());
  // Position 0 was the one holding the others back, so this single call emits all three, before
  // finish is reached.
  in_order.done(0);
  EXPECT_EQ(emitted, (std::vector<std::size_t>{0, 1, 2}));
  in_order.finish();
}

TEST(InOrder, AFailedEmitStopsTheRestAndIsRethrownByFinish) {
  std::vector<std::size_t> emitted;
  InOrder in_order(100, [&](std::size_t position) {
    if (position == 10) {
      // The exception must not come out of done() on a worker; it is kept until finish. Positions
      // 0 to 9 went out before it, hence the 10 below, and nothing after it is emitted even though
      // all the remaining positions are still marked done.
      throw std::bad_alloc();
    }
    emitted.push_back(position);
  });
  run_indexed(100, [&](std::size_t index) { in_order.done(index); });
  EXPECT_THROW(in_order.finish(), std::bad_alloc);
  EXPECT_EQ(emitted.size(), 10U);
}

TEST(BackgroundWork, FinishesBeforeWaitAndDestructionReturn) {
  std::atomic<bool> done{false};
  {
    BackgroundWork work([&] {
      // The delay makes it likely that wait is called while the work is still running.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      done = true;
    });
    work.wait();
    EXPECT_TRUE(done.load());
    // Waiting again after the work has finished is allowed.
    work.wait();
  }
  std::atomic<int> runs{0};
  {
    // Nobody waits here, so the destructor alone has to see the work through: it must be neither
    // dropped nor run twice.
    BackgroundWork work([&] { runs.fetch_add(1); });
  }
  EXPECT_EQ(runs.load(), 1);
}

// Every item is freed once, on whichever thread, and the list is left empty.
TEST(ReleaseInParallel, FreesEveryItemOnceAndEmptiesTheList) {
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{1000}}) {
    SCOPED_TRACE(count);
    auto freed = std::make_shared<std::atomic<int>>(0);
    std::vector<std::shared_ptr<int>> items;
    for (std::size_t index = 0; index < count; ++index) {
      // The deleter does the counting, and it may run on several threads, hence the atomic. Each
      // deleter shares ownership of the counter, so it stays valid for as long as any item does.
      items.emplace_back(new int(0), [freed](int *item) {
        freed->fetch_add(1);
        delete item;
      });
    }
    release_in_parallel(items);
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(freed->load(), static_cast<int>(count));
  }
}

// A kept value outlives every owner the caller had: it is destroyed by no
// one before the process ends.
TEST(KeepUntilExit, AKeptValueOutlivesItsOwners) {
  // The deleter holds the flag by shared ownership, so it can still be written if the value is
  // destroyed after this test has returned.
  auto freed = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<const int> watched;
  {
    std::shared_ptr<const int> value(new int(7), [freed](const int *item) {
      freed->store(true);
      delete item;
    });
    watched = value;
    // The only owning pointer is moved away, and the weak one does not keep the value alive. The
    // lock below therefore succeeds only if keep_until_exit holds on to it.
    keep_until_exit(std::move(value));
  }
  const std::shared_ptr<const int> still = watched.lock();
  ASSERT_NE(still, nullptr);
  EXPECT_EQ(*still, 7);
  EXPECT_FALSE(freed->load());
}

} // namespace
} // namespace orvex::batch
