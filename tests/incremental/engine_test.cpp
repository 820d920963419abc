// The query engine on a small graph of test queries over source texts:
// what an edit reaches runs again and nothing else, an equal value keeps
// its readers valid, a key is computed once however many threads ask, and
// a write waits for the snapshots and cancels what runs on them.
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-base/error.hpp"
#include "src/incremental/database.hpp"
#include "src/incremental/query.hpp"

namespace orvex::incremental {
namespace {

/// How often each test query's body ran, by key.
struct Runs {
  // Atomic because SlowQuery's body runs on threads the tests start. A fetch answered from a memo
  // leaves the counts alone, so a test tells a rerun from a reuse by comparing them.
  std::atomic<int> length{0};
  std::atomic<int> parity{0};
  std::atomic<int> report{0};
  std::atomic<int> total{0};
  std::atomic<int> slow{0};
};
Runs g_runs;

// length(file) = size of its text
struct LengthQuery {
  using Key = SourceFile;
  using Value = std::size_t;
  static constexpr std::string_view kName = "test::length";
  static constexpr QueryKind kKind = QueryKind::line_index;
  static constexpr bool kCompare = true;
  static Value compute(IncrementalDb &db, SourceFile file) {
    ++g_runs.length;
    return db.source_text(file).size();
  }
};

// parity(file) = length % 2: often equal after an edit
struct ParityQuery {
  using Key = SourceFile;
  using Value = int;
  static constexpr std::string_view kName = "test::parity";
  static constexpr QueryKind kKind = QueryKind::semantic_model;
  static constexpr bool kCompare = true;
  static Value compute(IncrementalDb &db, SourceFile file) {
    ++g_runs.parity;
    // Going through fetch makes this query depend on the length and not on the text itself. A text
    // going from 2 to 4 characters gives 0 both times, which is the equal value the first engine
    // test relies on.
    return static_cast<int>(fetch<LengthQuery>(db, file) % 2);
  }
};

// report(file) = "odd"/"even": reads only the parity
struct ReportQuery {
  using Key = SourceFile;
  using Value = std::string;
  static constexpr std::string_view kName = "test::report";
  static constexpr QueryKind kKind = QueryKind::control_flow;
  static constexpr bool kCompare = true;
  static Value compute(IncrementalDb &db, SourceFile file) {
    ++g_runs.report;
    return fetch<ParityQuery>(db, file) == 1 ? "odd" : "even";
  }
};

// total() = sum of the lengths of the workspace members
struct TotalQuery {
  using Key = EmptyKey;
  using Value = std::size_t;
  static constexpr std::string_view kName = "test::total";
  static constexpr QueryKind kKind = QueryKind::workspace_project;
  static constexpr bool kCompare = true;
  static Value compute(IncrementalDb &db, EmptyKey) {
    ++g_runs.total;
    std::size_t sum = 0;
    // Without a workspace member list the sum stays 0. Each member's length is fetched by key, so
    // a change to one file leaves the other lengths reusable.
    if (const auto *members = db.workspace_members()) {
      for (const SourceFile file : *members) {
        sum += fetch<LengthQuery>(db, file);
      }
    }
    return sum;
  }
};

/// Lets a test hold a query in its body until it says go, or until the
/// query is cancelled.
struct Gate {
  std::atomic<bool> entered{false};
  std::atomic<bool> open{false};
};
Gate g_gate;

// Returns the text size like LengthQuery, but only once g_gate opens, so a test can act while the
// body is known to be running.
struct SlowQuery {
  using Key = SourceFile;
  using Value = std::size_t;
  static constexpr std::string_view kName = "test::slow";
  static constexpr QueryKind kKind = QueryKind::file_exports;
  static constexpr bool kCompare = true;
  static Value compute(IncrementalDb &db, SourceFile file) {
    ++g_runs.slow;
    // Set before the wait loop, since tests poll this flag to learn that the body has been
    // reached.
    g_gate.entered = true;
    while (!g_gate.open) {
      // Gives a cancellation a point at which to leave the loop. With the gate closed there is no
      // other way out, so a cancelled run would spin forever and the write waiting for its
      // snapshot would never return.
      db.checkpoint();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return db.source_text(file).size();
  }
};

// Fetches its own key from inside its body, so no value can ever be produced; the cycle has to
// surface as an error.
struct SelfQuery {
  using Key = EmptyKey;
  using Value = int;
  static constexpr std::string_view kName = "test::self";
  static constexpr QueryKind kKind = QueryKind::package_usage;
  static constexpr bool kCompare = true;
  static Value compute(IncrementalDb &db, EmptyKey key) { return fetch<SelfQuery>(db, key) + 1; }
};

// Its value comes from a counter outside the database, so it differs on every run and a rerun
// shows in the result itself.
struct UntrackedQuery {
  using Key = EmptyKey;
  using Value = int;
  static constexpr std::string_view kName = "test::untracked";
  static constexpr QueryKind kKind = QueryKind::project_graph;
  static constexpr bool kCompare = false;
  static Value compute(IncrementalDb &db, EmptyKey) {
    db.report_untracked_read();
    // Function-local static, so it outlives the database and is not reset by SetUp. Tests must
    // compare with an earlier result, not with a fixed number.
    static std::atomic<int> counter{0};
    return ++counter;
  }
};

class EngineTest : public testing::Test {
protected:
  void SetUp() override {
    // The counters and the gate are globals shared by all tests in the process, while gtest builds
    // a new fixture, and so a new db, for each test. Without this reset, the exact counts expected
    // below would depend on which tests ran before.
    g_runs.length = g_runs.parity = g_runs.report = g_runs.total = g_runs.slow = 0;
    g_gate.entered = false;
    g_gate.open = false;
  }
  IncrementalDatabase db;
};

TEST_F(EngineTest, AnEditRecomputesOnlyWhatItReachesAndAnEqualValueStopsThere) {
  const SourceFile a = db.upsert_source_file("/nonexistent/a.R", std::string("ab"));
  const SourceFile b = db.upsert_source_file("/nonexistent/b.R", std::string("xyz"));
  db.set_workspace({a, b}, {});
  EXPECT_EQ(fetch<ReportQuery>(db, a), "even");
  EXPECT_EQ(fetch<ReportQuery>(db, b), "odd");
  EXPECT_EQ(fetch<TotalQuery>(db, {}), 5U);
  // Still 2 after three fetches: the total (2 + 3) reused the lengths already computed for the two
  // reports.
  EXPECT_EQ(g_runs.length, 2);
  EXPECT_EQ(g_runs.report, 2);

  // Same parity: length and parity of a run again, its report does not, and
  // nothing of b runs.
  db.upsert_source_file("/nonexistent/a.R", std::string("abcd"));
  EXPECT_EQ(fetch<ReportQuery>(db, a), "even");
  EXPECT_EQ(fetch<ReportQuery>(db, b), "odd");
  EXPECT_EQ(g_runs.length, 3);
  EXPECT_EQ(g_runs.parity, 3);
  EXPECT_EQ(g_runs.report, 2);

  // The total read a's length, which changed.
  EXPECT_EQ(fetch<TotalQuery>(db, {}), 7U);
  EXPECT_EQ(g_runs.total, 2);
  // The report's fetch had already brought a's length up to date, so the total (4 + 3) ran its own
  // body but no length again.
  EXPECT_EQ(g_runs.length, 3);

  // Another parity reaches the report.
  db.upsert_source_file("/nonexistent/a.R", std::string("abc"));
  EXPECT_EQ(fetch<ReportQuery>(db, a), "odd");
  EXPECT_EQ(g_runs.report, 3);

  // Asked again with nothing written: nothing runs.
  const int before = g_runs.length + g_runs.parity + g_runs.report + g_runs.total;
  EXPECT_EQ(fetch<ReportQuery>(db, a), "odd");
  EXPECT_EQ(fetch<TotalQuery>(db, {}), 6U);
  // The one extra run is the total's: it was last asked for before the edit to "abc", so it now
  // sums 3 + 3. The report adds nothing, and the new length was already computed when the report
  // was fetched after that edit.
  EXPECT_EQ(g_runs.length + g_runs.parity + g_runs.report + g_runs.total, before + 1);
}

TEST_F(EngineTest, AWriteOfAnotherFieldLeavesAQueryValid) {
  const SourceFile a = db.upsert_source_file("/nonexistent/a.R", std::string("ab"));
  EXPECT_EQ(fetch<LengthQuery>(db, a), 2U);
  // Writes a different field of the same file. The length read only the text, so its count must
  // stay at 1.
  db.set_roxygen_markdown(a, true);
  EXPECT_EQ(fetch<LengthQuery>(db, a), 2U);
  EXPECT_EQ(g_runs.length, 1);
}

TEST_F(EngineTest, AQueryThatAsksForItselfIsABrokenInvariant) {
  // The error must reach the caller as an exception instead of hanging or recursing without end.
  EXPECT_THROW(fetch<SelfQuery>(db, {}), InvariantError);
  // The engine is usable afterwards.
  const SourceFile a = db.upsert_source_file("/nonexistent/a.R", std::string("ab"));
  EXPECT_EQ(fetch<LengthQuery>(db, a), 2U);
}

TEST_F(EngineTest, AnUntrackedReadRunsAgainInEveryRevision) {
  const int first = fetch<UntrackedQuery>(db, {});
  EXPECT_EQ(fetch<UntrackedQuery>(db, {}), first);
  // Changes no input, yet moves to a new revision. Within one revision the memo answers, as the
  // repeated fetch above shows; after this the body runs again and the counter gives first + 1.
  db.synthetic_write();
  EXPECT_EQ(fetch<UntrackedQuery>(db, {}), first + 1);
}

TEST_F(EngineTest, ManyThreadsAskingForOneKeyComputeItOnce) {
  const SourceFile a = db.upsert_source_file("/nonexistent/a.R", std::string("abcdef"));
  constexpr int kThreads = 8;
  // One handle per thread, all taken here before any thread starts, and kept alive until the
  // futures declared below are gone.
  std::vector<std::unique_ptr<Snapshot>> snapshots;
  for (int i = 0; i < kThreads; ++i) {
    snapshots.push_back(db.snapshot());
  }
  // Releases all eight threads together, so that their requests overlap as far as possible.
  std::latch start(kThreads);
  std::vector<std::future<std::size_t>> results;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop variable changes while the threads run; the
    // rest is by reference to locals that outlive the futures.
    results.push_back(std::async(std::launch::async, [&, i] {
      start.arrive_and_wait();
      return fetch<SlowQuery>(*snapshots[i], a);
    }));
  }
  while (!g_gate.entered) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Gives the other threads time to ask for the key while the first is still held in the body. It
  // only makes the overlap likely: a thread arriving later would find the finished value, and the
  // count would still be 1.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  g_gate.open = true;
  for (auto &result : results) {
    EXPECT_EQ(result.get(), 6U);
  }
  EXPECT_EQ(g_runs.slow, 1);
}

TEST_F(EngineTest, AWriteWaitsForASnapshotAndCancelsItsRunningQuery) {
  const SourceFile a = db.upsert_source_file("/nonexistent/a.R", std::string("abc"));
  auto snapshot = db.snapshot();
  std::atomic<bool> cancelled{false};
  std::atomic<bool> dropped{false};
  // The snapshot is moved into the thread, so the test thread holds none when it writes. The
  // lambda is mutable so that it can reset the handle itself.
  std::thread reader([&, snap = std::move(snapshot)]() mutable {
    try {
      (void)fetch<SlowQuery>(*snap, a);
    } catch (const Cancelled &) {
      cancelled = true;
    }
    // The job ends by dropping its snapshot; only then may the write go on.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Must come before the reset: the write may resume as soon as the snapshot is gone, and the
    // test thread then reads this flag at once.
    dropped = true;
    snap.reset();
  });
  // The write must meet a query that is already running, or there would be nothing to cancel.
  while (!g_gate.entered) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Blocks until the reader drops its snapshot. The gate is still closed, so only cancellation can
  // end the reader's query.
  db.upsert_source_file("/nonexistent/a.R", std::string("abcd"));
  // Checked before the join, which would make the flag true whether or not the write had waited.
  EXPECT_TRUE(dropped);
  reader.join();
  EXPECT_TRUE(cancelled);

  // Nothing was memoised for the interrupted run: the owner computes it.
  g_gate.open = true;
  EXPECT_EQ(fetch<SlowQuery>(db, a), 4U);
  // One interrupted run and one complete run on the new text.
  EXPECT_EQ(g_runs.slow, 2);
}

TEST_F(EngineTest, AWriteWithNoSnapshotProceedsAtOnceAndSnapshotsShareMemos) {
  const SourceFile a = db.upsert_source_file("/nonexistent/a.R", std::string("abc"));
  {
    // The inner scope ends both snapshots before the write below, which would otherwise wait on
    // handles held by its own thread.
    auto first = db.snapshot();
    auto second = first->snapshot();
    EXPECT_EQ(fetch<LengthQuery>(*first, a), 3U);
    EXPECT_EQ(fetch<LengthQuery>(*second, a), 3U);
    // Equal addresses show that both handles return a reference to one stored value, not two equal
    // copies.
    EXPECT_EQ(&fetch<LengthQuery>(*first, a), &fetch<LengthQuery>(*second, a));
    EXPECT_EQ(g_runs.length, 1);
  }
  db.upsert_source_file("/nonexistent/a.R", std::string("abcd"));
  EXPECT_EQ(fetch<LengthQuery>(db, a), 4U);
}

TEST_F(EngineTest, ACancellationTokenStopsItsOwnHandleOnly) {
  const SourceFile a = db.upsert_source_file("/nonexistent/a.R", std::string("abc"));
  auto cancelled = db.snapshot();
  auto other = db.snapshot();
  cancelled->cancellation_token().cancel();
  // The token was cancelled before any query started, and the fetch still throws although
  // LengthQuery's body has no checkpoint of its own. The sibling snapshot then computes the same
  // key normally.
  EXPECT_THROW((void)fetch<LengthQuery>(*cancelled, a), Cancelled);
  EXPECT_EQ(fetch<LengthQuery>(*other, a), 3U);
}

#ifdef ORVEX_VERIFY_TREES
TEST_F(EngineTest, AWriteFromAThreadThatHoldsASnapshotIsRefused) {
  const SourceFile a = db.upsert_source_file("/nonexistent/a.R", std::string("abc"));
  auto snapshot = db.snapshot();
  EXPECT_EQ(fetch<LengthQuery>(*snapshot, a), 3U);
  // Waiting here could never end, since the thread that would wait is the one holding the
  // snapshot. In this build the write throws instead, and the same write succeeds once the
  // snapshot is reset.
  EXPECT_THROW(db.upsert_source_file("/nonexistent/a.R", std::string("abcd")), InvariantError);
  snapshot.reset();
  db.upsert_source_file("/nonexistent/a.R", std::string("abcd"));
  EXPECT_EQ(fetch<LengthQuery>(db, a), 4U);
}
#endif

TEST(SegmentedArray, ElementsKeepTheirAddressesAsTheArrayGrows) {
  SegmentedArray<int, 4> array;
  // Held across all the growth below; with a std::vector, a reallocation would leave this pointer
  // dangling.
  int *first = &array.at(0);
  *first = 7;
  // Starts at 1 so that the 7 stored in element 0 stays there to be checked afterwards.
  for (std::uint32_t i = 1; i < 5000; ++i) {
    array.at(i) = static_cast<int>(i);
  }
  EXPECT_EQ(first, &array.at(0));
  EXPECT_EQ(*first, 7);
  for (std::uint32_t i = 1; i < 5000; ++i) {
    ASSERT_EQ(array.at(i), static_cast<int>(i));
  }
  // Unlike `at`, which the loop above uses to grow the array, `find` reports an index that was
  // never reached as null.
  EXPECT_EQ(array.find(100000), nullptr);
  EXPECT_NE(array.find(4999), nullptr);
}

} // namespace
} // namespace orvex::incremental

namespace orvex::incremental {
namespace {

struct PairHash {
  std::size_t operator()(const std::pair<std::uint32_t, std::uint32_t> &p) const noexcept {
    // Packs the pair into one 64-bit number, first in the high half, so order matters: {1, 2}
    // gives 4294967298 and {2, 1} gives 8589934593. The widening must precede the shift, as
    // shifting a 32-bit value by 32 is undefined.
    return std::hash<std::uint64_t>()((std::uint64_t{p.first} << 32) | p.second);
  }
};

// Passed to `interner` as its template argument; it names the value type, its hash and a label for
// the table.
struct PairTag {
  using Value = std::pair<std::uint32_t, std::uint32_t>;
  using Hash = PairHash;
  static constexpr std::string_view kName = "test::pairs";
};

TEST(Interner, TheSameValueGetsTheSameDenseIdInOneDatabase) {
  IncrementalDatabase db;
  auto &pairs = interner<PairTag>(db);
  // Ids count up from 0 in order of first interning, so {2, 1} gets 1, and interning {1, 2} again
  // returns its existing 0.
  EXPECT_EQ(pairs.intern({1, 2}), 0U);
  EXPECT_EQ(pairs.intern({2, 1}), 1U);
  EXPECT_EQ(pairs.intern({1, 2}), 0U);
  EXPECT_EQ(pairs.lookup(1), std::pair(2U, 1U));
  auto snapshot = db.snapshot();
  EXPECT_EQ(&interner<PairTag>(*snapshot), &pairs) << "snapshots share the table";
  IncrementalDatabase other;
  // The same pair had id 1 in the first database, so an id means something only together with the
  // database that issued it.
  EXPECT_EQ(interner<PairTag>(other).intern({2, 1}), 0U) << "each database has its own";
}

} // namespace
} // namespace orvex::incremental
