// The query engine on a small database of its own: keyed texts and flags,
// and a member list, under a graph of test queries. What an edit reaches
// runs again and nothing else, an equal value keeps its readers valid, a
// key is computed once however many threads ask, a write waits for the
// snapshots and cancels what runs on them, and the query log records each
// run by query and key.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <initializer_list>
#include <latch>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-base/error.hpp"
#include "src/incremental/engine/database_handle.hpp"
#include "src/incremental/engine/engine.hpp"
#include "src/incremental/engine/poison_mutex.hpp"
#include "src/incremental/engine/query.hpp"
#include "src/incremental/engine/slot_lock.hpp"

namespace orvex::incremental {
namespace {

/// A keyed input of the test database.
struct Item {
  std::uint32_t id = 0;
  [[nodiscard]] std::uint32_t index() const noexcept { return id; }
  static Item from_index(std::uint32_t index) noexcept { return Item{index}; }
  friend bool operator==(Item, Item) = default;
};

/// A value of an input field, the revision at which it last changed and
/// its durability: durable through its first value, volatile once it is
/// written again (as a file is once an editor changes it).
template <class T> struct Cell {
  T value{};
  Revision changed = 0;
  Durability durability = Durability::Durable;
};

constexpr IngredientId kTextField = 0;
constexpr IngredientId kFlagField = 1;
constexpr IngredientId kMembersField = 2;

/// What the test database shares with its snapshots.
struct TestInputs {
  std::shared_ptr<EngineStorage> storage = std::make_shared<EngineStorage>();
  SegmentedArray<Cell<std::string>> texts;
  SegmentedArray<Cell<bool>> flags;
  Cell<std::vector<Item>> members;
};

/// The revisions of one field, as the engine asks for them.
class FieldRevisions final : public Ingredient {
public:
  FieldRevisions(TestInputs &inputs, IngredientId field) : inputs_(inputs), field_(field) {}
  Change last_changed(DatabaseHandle &db, std::uint32_t key) override {
    db.checkpoint();
    switch (field_) {
    case kTextField:
      return of(inputs_.texts.at(key));
    case kFlagField:
      return of(inputs_.flags.at(key));
    default:
      return of(inputs_.members);
    }
  }

private:
  template <class T> static Change of(const Cell<T> &cell) {
    return Change{cell.changed, cell.durability};
  }
  TestInputs &inputs_;
  IngredientId field_;
};

/// A handle on the test database: the tracked reads of its inputs.
class TestDb : public DatabaseHandle {
public:
  const std::string &text(Item item) {
    local_.checkpoint();
    local_.record(kTextField, item.id);
    return inputs_->texts.at(item.id).value;
  }
  bool flag(Item item) {
    local_.checkpoint();
    local_.record(kFlagField, item.id);
    return inputs_->flags.at(item.id).value;
  }
  const std::vector<Item> &members() {
    local_.checkpoint();
    local_.record(kMembersField, 0);
    return inputs_->members.value;
  }

protected:
  TestDb(std::shared_ptr<TestInputs> inputs, bool snapshot)
      : DatabaseHandle(inputs->storage, snapshot), inputs_(std::move(inputs)) {}
  std::shared_ptr<TestInputs> inputs_;
};

class TestSnapshot final : public TestDb {
public:
  explicit TestSnapshot(std::shared_ptr<TestInputs> inputs) : TestDb(std::move(inputs), true) {}
  [[nodiscard]] std::unique_ptr<TestSnapshot> snapshot() const {
    return std::make_unique<TestSnapshot>(inputs_);
  }
};

/// The owner: the only handle that writes, and only values that differ.
class TestDatabase final : public TestDb {
public:
  TestDatabase() : TestDb(std::make_shared<TestInputs>(), false) {
    for (const IngredientId field : {kTextField, kFlagField, kMembersField}) {
      storage().table(field, [&] { return std::make_unique<FieldRevisions>(*inputs_, field); });
    }
  }
  [[nodiscard]] std::unique_ptr<TestSnapshot> snapshot() const {
    return std::make_unique<TestSnapshot>(inputs_);
  }
  void set_text(Item item, std::string text) { write(inputs_->texts.at(item.id), std::move(text)); }
  void set_flag(Item item, bool flag) { write(inputs_->flags.at(item.id), flag); }
  void set_members(std::vector<Item> members) { write(inputs_->members, std::move(members)); }
  void synthetic_write() { begin_write(); }

private:
  template <class T> void write(Cell<T> &cell, T value) {
    if (cell.value == value) {
      return;
    }
    const bool first = cell.changed == 0;
    const Revision revision = begin_write(cell.durability);
    if (!first) {
      cell.durability = Durability::Volatile;
    }
    cell.value = std::move(value);
    cell.changed = revision;
  }
};

/// How often each test query's body ran, by key.
struct Runs {
  std::atomic<int> length{0};
  std::atomic<int> parity{0};
  std::atomic<int> report{0};
  std::atomic<int> total{0};
  std::atomic<int> slow{0};
};
Runs g_runs;

// length(file) = size of its text
struct LengthQuery {
  using Key = Item;
  using Value = std::size_t;
  static constexpr std::string_view kName = "test::length";
  static constexpr bool kCompare = true;
  static Value compute(TestDb &db, Item file) {
    ++g_runs.length;
    return db.text(file).size();
  }
};

// parity(file) = length % 2: often equal after an edit
struct ParityQuery {
  using Key = Item;
  using Value = int;
  static constexpr std::string_view kName = "test::parity";
  static constexpr bool kCompare = true;
  static Value compute(TestDb &db, Item file) {
    ++g_runs.parity;
    return static_cast<int>(fetch<LengthQuery>(db, file) % 2);
  }
};

// report(file) = "odd"/"even": reads only the parity
struct ReportQuery {
  using Key = Item;
  using Value = std::string;
  static constexpr std::string_view kName = "test::report";
  static constexpr bool kCompare = true;
  static Value compute(TestDb &db, Item file) {
    ++g_runs.report;
    return fetch<ParityQuery>(db, file) == 1 ? "odd" : "even";
  }
};

// total() = sum of the lengths of the workspace members
struct TotalQuery {
  using Key = EmptyKey;
  using Value = std::size_t;
  static constexpr std::string_view kName = "test::total";
  static constexpr bool kCompare = true;
  static Value compute(TestDb &db, EmptyKey) {
    ++g_runs.total;
    std::size_t sum = 0;
    for (const Item item : db.members()) {
      sum += fetch<LengthQuery>(db, item);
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

struct SlowQuery {
  using Key = Item;
  using Value = std::size_t;
  static constexpr std::string_view kName = "test::slow";
  static constexpr bool kCompare = true;
  static Value compute(TestDb &db, Item file) {
    ++g_runs.slow;
    g_gate.entered = true;
    while (!g_gate.open) {
      db.checkpoint();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return db.text(file).size();
  }
};

struct SelfQuery {
  using Key = EmptyKey;
  using Value = int;
  static constexpr std::string_view kName = "test::self";
  static constexpr bool kCompare = true;
  static Value compute(TestDb &db, EmptyKey key) { return fetch<SelfQuery>(db, key) + 1; }
};

struct UntrackedQuery {
  using Key = EmptyKey;
  using Value = int;
  static constexpr std::string_view kName = "test::untracked";
  static constexpr bool kCompare = false;
  static Value compute(TestDb &db, EmptyKey) {
    db.report_untracked_read();
    static std::atomic<int> counter{0};
    return ++counter;
  }
};

// words(file) = the text's words: none for a blank text
struct WordsQuery {
  using Key = Item;
  using Value = std::vector<std::string>;
  static constexpr std::string_view kName = "test::words";
  static constexpr bool kCompare = true;
  static Value compute(TestDb &db, Item file) {
    std::vector<std::string> words;
    std::istringstream in(db.text(file));
    for (std::string word; in >> word;) {
      words.push_back(word);
    }
    return words;
  }
};

/// A value whose equal instances may stand for one another.
struct Shape {
  std::size_t length = 0;
  bool flagged = false;
  static constexpr bool kInterchangeableWhenEqual = true;
  friend bool operator==(const Shape &, const Shape &) = default;
};

// shape(file) = the text's length and the file's flag
struct ShapeQuery {
  using Key = Item;
  using Value = Shape;
  static constexpr std::string_view kName = "test::shape";
  static constexpr bool kCompare = true;
  static Value compute(TestDb &db, Item file) { return Shape{db.text(file).size(), db.flag(file)}; }
};

// history(file) = every text the file had when asked, oldest first: a
// recompute appends to the previous value, so a wrong previous value (another
// key's, or one skipped) shows in the result.
struct HistoryQuery {
  using Key = Item;
  using Value = std::vector<std::string>;
  static constexpr std::string_view kName = "test::history";
  static constexpr bool kCompare = true;
  static Value compute(TestDb &db, Item file) { return {db.text(file)}; }
  static Value recompute(TestDb &db, Item file, const Value &previous) {
    Value next = previous;
    next.push_back(db.text(file));
    return next;
  }
};

class EngineTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_runs.length = g_runs.parity = g_runs.report = g_runs.total = g_runs.slow = 0;
    g_gate.entered = false;
    g_gate.open = false;
  }
  /// The texts of items 0, 1, ... in order.
  void set_texts(std::initializer_list<std::string> texts) {
    std::uint32_t id = 0;
    for (const std::string &text : texts) {
      db.set_text(Item{id++}, text);
    }
  }
  TestDatabase db;
};

TEST_F(EngineTest, AnEditRecomputesOnlyWhatItReachesAndAnEqualValueStopsThere) {
  const Item a{0};
  db.set_text(a, "ab");
  const Item b{1};
  db.set_text(b, "xyz");
  db.set_members({a, b});
  EXPECT_EQ(fetch<ReportQuery>(db, a), "even");
  EXPECT_EQ(fetch<ReportQuery>(db, b), "odd");
  EXPECT_EQ(fetch<TotalQuery>(db, {}), 5U);
  EXPECT_EQ(g_runs.length, 2);
  EXPECT_EQ(g_runs.report, 2);

  // Same parity: length and parity of a run again, its report does not, and
  // nothing of b runs.
  db.set_text(a, "abcd");
  EXPECT_EQ(fetch<ReportQuery>(db, a), "even");
  EXPECT_EQ(fetch<ReportQuery>(db, b), "odd");
  EXPECT_EQ(g_runs.length, 3);
  EXPECT_EQ(g_runs.parity, 3);
  EXPECT_EQ(g_runs.report, 2);

  // The total read a's length, which changed.
  EXPECT_EQ(fetch<TotalQuery>(db, {}), 7U);
  EXPECT_EQ(g_runs.total, 2);
  EXPECT_EQ(g_runs.length, 3);

  // Another parity reaches the report.
  db.set_text(a, "abc");
  EXPECT_EQ(fetch<ReportQuery>(db, a), "odd");
  EXPECT_EQ(g_runs.report, 3);

  // Asked again with nothing written: nothing runs.
  const int before = g_runs.length + g_runs.parity + g_runs.report + g_runs.total;
  EXPECT_EQ(fetch<ReportQuery>(db, a), "odd");
  EXPECT_EQ(fetch<TotalQuery>(db, {}), 6U);
  EXPECT_EQ(g_runs.length + g_runs.parity + g_runs.report + g_runs.total, before + 1);
}

// The cost of verifying a query over many keys follows what was written:
// once one member is being edited (volatile), an edit of it looks at that
// member's reads, not at the thousand others the total read. A memo of few
// reads notes the volatile ones in a mask and one of more in a list of
// positions: the counts cover both and the boundary between them (the total
// reads the member list and each member).
TEST_F(EngineTest, AnEditOfAVolatileInputVerifiesOnlyTheVolatileReads) {
  for (const std::uint32_t kMembers : {1000U, 16U, 15U, 3U}) {
    SCOPED_TRACE(kMembers);
    TestDatabase local;
    std::vector<Item> members;
    for (std::uint32_t id = 0; id < kMembers; ++id) {
      members.push_back(Item{id});
      local.set_text(Item{id}, "ab");
    }
    local.set_members(members);
    EXPECT_EQ(fetch<TotalQuery>(local, {}), 2U * kMembers);
    const Item edited{kMembers / 2};

    // The first rewrite of a durable input is a durable write: every read
    // is looked at once, and the edited member turns volatile.
    local.set_text(edited, "abc");
    std::uint64_t before = local.dependency_checks();
    EXPECT_EQ(fetch<TotalQuery>(local, {}), 2U * kMembers + 1);
    EXPECT_GE(local.dependency_checks() - before, kMembers);

    struct Step {
      const char *text;
      std::size_t total;
    };
    for (const Step &step : {Step{"abcd", 2U * kMembers + 2}, Step{"abcd ", 2U * kMembers + 3},
                             Step{"", 2U * kMembers - 2}}) {
      local.set_text(edited, step.text);
      before = local.dependency_checks();
      EXPECT_EQ(fetch<TotalQuery>(local, {}), step.total) << step.text;
      EXPECT_LE(local.dependency_checks() - before, 4U) << step.text;
      // A durable memo is valid at once; a query over the volatile one sees
      // its new value.
      EXPECT_EQ(fetch<LengthQuery>(local, Item{0}), 2U);
      EXPECT_EQ(fetch<LengthQuery>(local, edited), std::string_view(step.text).size());
    }

    // A durable write (the member list) brings every read back into view.
    members.pop_back();
    local.set_members(members);
    EXPECT_EQ(fetch<TotalQuery>(local, {}), 2U * (kMembers - 1) - 2);
  }
}

// A query that read a value while it was durable, through an intermediate
// whose value stayed equal when its input turned volatile, still sees the
// later edits of that input.
TEST_F(EngineTest, AReadThatTurnsVolatileBehindAnEqualValueIsStillFollowed) {
  const Item a{0};
  db.set_text(a, "ab");
  EXPECT_EQ(fetch<ReportQuery>(db, a), "even");
  // Durable write, same parity: the report is verified, not run, and now
  // depends on a volatile read.
  db.set_text(a, "abcd");
  EXPECT_EQ(fetch<ReportQuery>(db, a), "even");
  EXPECT_EQ(g_runs.report, 1);
  struct Step {
    const char *text;
    const char *report;
  };
  for (const Step &step :
       {Step{"abc", "odd"}, Step{"abcde", "odd"}, Step{"", "even"}, Step{"x", "odd"}}) {
    db.set_text(a, step.text);
    EXPECT_EQ(fetch<ReportQuery>(db, a), step.report) << step.text;
  }
}

// Keys whose values are empty containers share one object, which no key's
// later value disturbs.
TEST_F(EngineTest, EmptyValuesAreOneObjectAndEachKeyStillGetsItsOwnValue) {
  const Item a{0};
  const Item b{1};
  const Item c{2};
  set_texts({"", "  ", "one two"});
  const std::vector<std::string> *empty = &fetch<WordsQuery>(db, a);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(&fetch<WordsQuery>(db, b), empty);
  EXPECT_EQ(fetch<WordsQuery>(db, c), (std::vector<std::string>{"one", "two"}));

  db.set_text(a, "three");
  db.set_text(c, "");
  EXPECT_EQ(fetch<WordsQuery>(db, a), std::vector<std::string>{"three"});
  EXPECT_TRUE(fetch<WordsQuery>(db, b).empty());
  EXPECT_EQ(&fetch<WordsQuery>(db, b), empty);
  EXPECT_EQ(&fetch<WordsQuery>(db, c), empty);
}

// Values interchangeable when equal are one object while equal to the first
// one computed; the others are each their own.
TEST_F(EngineTest, EqualInterchangeableValuesAreOneObject) {
  const Item a{0};
  const Item b{1};
  const Item c{2};
  set_texts({"ab", "xy", "xyz"});
  const Shape *first = &fetch<ShapeQuery>(db, a);
  EXPECT_EQ(&fetch<ShapeQuery>(db, b), first);
  EXPECT_EQ(fetch<ShapeQuery>(db, c), (Shape{3, false}));
  EXPECT_NE(&fetch<ShapeQuery>(db, c), first);

  db.set_flag(b, true);
  EXPECT_EQ(fetch<ShapeQuery>(db, b), (Shape{2, true}));
  EXPECT_EQ(&fetch<ShapeQuery>(db, a), first);
  EXPECT_EQ(*first, (Shape{2, false}));
  db.set_text(c, "cd");
  EXPECT_EQ(&fetch<ShapeQuery>(db, c), first);
}

// A recomputing body is handed its own key's last value, the one of the
// revision before; the first computation and a valid memo get none.
TEST_F(EngineTest, ARecomputeStartsFromItsOwnKeysPreviousValue) {
  const Item a{0};
  const Item b{1};
  db.set_text(a, "a1");
  db.set_text(b, "b1");
  using History = std::vector<std::string>;
  EXPECT_EQ(fetch<HistoryQuery>(db, a), (History{"a1"}));
  EXPECT_EQ(fetch<HistoryQuery>(db, b), (History{"b1"}));
  db.set_text(a, "a2");
  EXPECT_EQ(fetch<HistoryQuery>(db, a), (History{"a1", "a2"}));
  EXPECT_EQ(fetch<HistoryQuery>(db, b), (History{"b1"}));
  // A write of another field leaves the memo valid: no recompute.
  db.set_flag(a, true);
  EXPECT_EQ(fetch<HistoryQuery>(db, a), (History{"a1", "a2"}));
  db.set_text(b, "b2");
  db.set_text(a, "a3");
  db.set_text(b, "b3");
  // The value last computed is the previous one, whatever revisions passed.
  EXPECT_EQ(fetch<HistoryQuery>(db, b), (History{"b1", "b3"}));
  EXPECT_EQ(fetch<HistoryQuery>(db, a), (History{"a1", "a2", "a3"}));
}

TEST_F(EngineTest, AWriteOfAnotherFieldLeavesAQueryValid) {
  const Item a{0};
  db.set_text(a, "ab");
  EXPECT_EQ(fetch<LengthQuery>(db, a), 2U);
  db.set_flag(a, true);
  EXPECT_EQ(fetch<LengthQuery>(db, a), 2U);
  EXPECT_EQ(g_runs.length, 1);
}

TEST_F(EngineTest, AQueryThatAsksForItselfIsABrokenInvariant) {
  EXPECT_THROW(fetch<SelfQuery>(db, {}), InvariantError);
  // The engine is usable afterwards.
  const Item a{0};
  db.set_text(a, "ab");
  EXPECT_EQ(fetch<LengthQuery>(db, a), 2U);
}

TEST_F(EngineTest, AnUntrackedReadRunsAgainInEveryRevision) {
  const int first = fetch<UntrackedQuery>(db, {});
  EXPECT_EQ(fetch<UntrackedQuery>(db, {}), first);
  db.synthetic_write();
  EXPECT_EQ(fetch<UntrackedQuery>(db, {}), first + 1);
}

TEST_F(EngineTest, ManyThreadsAskingForOneKeyComputeItOnce) {
  const Item a{0};
  db.set_text(a, "abcdef");
  constexpr int kThreads = 8;
  std::vector<std::unique_ptr<TestSnapshot>> snapshots;
  for (int i = 0; i < kThreads; ++i) {
    snapshots.push_back(db.snapshot());
  }
  std::latch start(kThreads);
  std::vector<std::future<std::size_t>> results;
  for (int i = 0; i < kThreads; ++i) {
    results.push_back(std::async(std::launch::async, [&, i] {
      start.arrive_and_wait();
      return fetch<SlowQuery>(*snapshots[i], a);
    }));
  }
  while (!g_gate.entered) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  g_gate.open = true;
  for (auto &result : results) {
    EXPECT_EQ(result.get(), 6U);
  }
  EXPECT_EQ(g_runs.slow, 1);
}

TEST_F(EngineTest, AWriteWaitsForASnapshotAndCancelsItsRunningQuery) {
  const Item a{0};
  db.set_text(a, "abc");
  auto snapshot = db.snapshot();
  std::atomic<bool> cancelled{false};
  std::atomic<bool> dropped{false};
  std::thread reader([&, snap = std::move(snapshot)]() mutable {
    try {
      (void)fetch<SlowQuery>(*snap, a);
    } catch (const Cancelled &) {
      cancelled = true;
    }
    // The job ends by dropping its snapshot; only then may the write go on.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    dropped = true;
    snap.reset();
  });
  while (!g_gate.entered) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  db.set_text(a, "abcd");
  EXPECT_TRUE(dropped);
  reader.join();
  EXPECT_TRUE(cancelled);

  // Nothing was memoised for the interrupted run: the owner computes it.
  g_gate.open = true;
  EXPECT_EQ(fetch<SlowQuery>(db, a), 4U);
  EXPECT_EQ(g_runs.slow, 2);
}

TEST_F(EngineTest, AWriteWithNoSnapshotProceedsAtOnceAndSnapshotsShareMemos) {
  const Item a{0};
  db.set_text(a, "abc");
  {
    auto first = db.snapshot();
    auto second = first->snapshot();
    EXPECT_EQ(fetch<LengthQuery>(*first, a), 3U);
    EXPECT_EQ(fetch<LengthQuery>(*second, a), 3U);
    EXPECT_EQ(&fetch<LengthQuery>(*first, a), &fetch<LengthQuery>(*second, a));
    EXPECT_EQ(g_runs.length, 1);
  }
  db.set_text(a, "abcd");
  EXPECT_EQ(fetch<LengthQuery>(db, a), 4U);
}

TEST_F(EngineTest, ACancellationTokenStopsItsOwnHandleOnly) {
  const Item a{0};
  db.set_text(a, "abc");
  auto cancelled = db.snapshot();
  auto other = db.snapshot();
  cancelled->cancellation_token().cancel();
  EXPECT_THROW((void)fetch<LengthQuery>(*cancelled, a), Cancelled);
  EXPECT_EQ(fetch<LengthQuery>(*other, a), 3U);
}

#ifdef ORVEX_VERIFY_TREES
TEST_F(EngineTest, AWriteFromAThreadThatHoldsASnapshotIsRefused) {
  const Item a{0};
  db.set_text(a, "abc");
  auto snapshot = db.snapshot();
  EXPECT_EQ(fetch<LengthQuery>(*snapshot, a), 3U);
  EXPECT_THROW(db.set_text(a, "abcd"), InvariantError);
  snapshot.reset();
  db.set_text(a, "abcd");
  EXPECT_EQ(fetch<LengthQuery>(db, a), 4U);
}
#endif

/// A retired object that counts its end and may hold it until released.
struct CountedRetired final : Retired {
  CountedRetired(std::atomic<int> &freed, std::shared_future<void> release = {})
      : freed_(freed), release_(std::move(release)) {}
  CountedRetired(const CountedRetired &) = delete;
  CountedRetired &operator=(const CountedRetired &) = delete;
  ~CountedRetired() override {
    if (release_.valid()) {
      release_.wait_for(std::chrono::seconds(10));
    }
    freed_.fetch_add(1);
  }
  std::atomic<int> &freed_;
  std::shared_future<void> release_;
};

TEST(RetiredValues, AreKeptUntilExclusiveAccessAndAllFreedByTheTimeTheStorageEnds) {
  std::atomic<int> freed{0};
  int retired = 0;
  {
    EngineStorage storage;
    storage.retire(std::make_unique<CountedRetired>(freed));
    ++retired;
    EXPECT_EQ(freed.load(), 0);
    // Batches back to back: some find the reclaiming thread still busy.
    for (int batch = 0; batch < 200; ++batch) {
      for (int item = 0; item < batch % 7; ++item) {
        storage.retire(std::make_unique<CountedRetired>(freed));
        ++retired;
      }
      storage.exclusive_access();
    }
  }
  EXPECT_EQ(freed.load(), retired);
}

TEST(RetiredValues, ACollectionDoesNotWaitForItsBatchToBeFreed) {
  std::atomic<int> freed{0};
  std::promise<void> release;
  {
    EngineStorage storage;
    storage.retire(std::make_unique<CountedRetired>(freed, release.get_future().share()));
    storage.exclusive_access();
    // The batch is held until released, so it is not freed on this thread.
    EXPECT_EQ(freed.load(), 0);
    release.set_value();
  }
  EXPECT_EQ(freed.load(), 1);
}

TEST(SegmentedArray, ElementsKeepTheirAddressesAsTheArrayGrows) {
  SegmentedArray<int, 4> array;
  int *first = &array.at(0);
  *first = 7;
  for (std::uint32_t i = 1; i < 5000; ++i) {
    array.at(i) = static_cast<int>(i);
  }
  EXPECT_EQ(first, &array.at(0));
  EXPECT_EQ(*first, 7);
  for (std::uint32_t i = 1; i < 5000; ++i) {
    ASSERT_EQ(array.at(i), static_cast<int>(i));
  }
  EXPECT_EQ(array.find(100000), nullptr);
  EXPECT_NE(array.find(4999), nullptr);
}

} // namespace
} // namespace orvex::incremental

namespace orvex::incremental {
namespace {

struct PairHash {
  std::size_t operator()(const std::pair<std::uint32_t, std::uint32_t> &p) const noexcept {
    return std::hash<std::uint64_t>()((std::uint64_t{p.first} << 32) | p.second);
  }
};

struct PairTag {
  using Value = std::pair<std::uint32_t, std::uint32_t>;
  using Hash = PairHash;
  static constexpr std::string_view kName = "test::pairs";
};

TEST(Interner, TheSameValueGetsTheSameDenseIdInOneDatabase) {
  TestDatabase db;
  auto &pairs = interner<PairTag>(db);
  EXPECT_EQ(pairs.intern({1, 2}), 0U);
  EXPECT_EQ(pairs.intern({2, 1}), 1U);
  EXPECT_EQ(pairs.intern({1, 2}), 0U);
  EXPECT_EQ(pairs.lookup(1), std::pair(2U, 1U));
  auto snapshot = db.snapshot();
  EXPECT_EQ(&interner<PairTag>(*snapshot), &pairs) << "snapshots share the table";
  TestDatabase other;
  EXPECT_EQ(interner<PairTag>(other).intern({2, 1}), 0U) << "each database has its own";
}

TEST(QueryLog, RecordsOnlyWhenSwitchedOnAndIsEmptiedWhenTaken) {
  TestDatabase db;
  for (int i = 0; i < 1000; ++i) {
    db.log_query_run(40, 0);
  }
  EXPECT_TRUE(db.take_query_log().empty());
  db.set_query_log_enabled(true);
  db.log_query_run(40, 3);
  db.log_query_run(41, 0);
  EXPECT_EQ(db.take_query_log(), (std::vector<QueryRun>{{40, 3}, {41, 0}}));
  EXPECT_TRUE(db.take_query_log().empty());
}

TEST_F(EngineTest, TheQueryLogNamesEachBodyThatRanAndItsKeyOnEveryHandle) {
  const Item a{0};
  const Item b{1};
  db.set_text(a, "ab");
  db.set_text(b, "xyz");
  db.set_query_log_enabled(true);
  EXPECT_EQ(fetch<ReportQuery>(db, b), "odd");
  const IngredientId length = query_ingredient<LengthQuery>();
  const IngredientId parity = query_ingredient<ParityQuery>();
  const IngredientId report = query_ingredient<ReportQuery>();
  // A body is logged when it starts, so a reader comes before what it reads.
  EXPECT_EQ(db.take_query_log(), (std::vector<QueryRun>{{report, 1}, {parity, 1}, {length, 1}}));

  // An edit that keeps the parity: the report does not run again. The runs
  // on a snapshot go to the database's one log.
  db.set_text(b, "wxyz0");
  {
    auto snapshot = db.snapshot();
    EXPECT_EQ(fetch<ReportQuery>(*snapshot, b), "odd");
    EXPECT_EQ(fetch<LengthQuery>(*snapshot, a), 2U);
  }
  EXPECT_EQ(db.take_query_log(), (std::vector<QueryRun>{{length, 1}, {parity, 1}, {length, 0}}));

  std::ostringstream text;
  text << QueryRun{parity, 1};
  EXPECT_EQ(text.str(), "test::parity(1)");
}

TEST(PoisonMutex, AHolderThatFailsDamagesTheLockForEveryLaterUser) {
  PoisonMutex mutex("description map mutex poisoned");
  { const PoisonMutex::Guard fine(mutex); }
  try {
    const PoisonMutex::Guard failing(mutex);
    throw std::bad_alloc();
  } catch (const std::bad_alloc &) {
  }
  try {
    const PoisonMutex::Guard later(mutex);
    FAIL() << "a damaged lock was taken";
  } catch (const InvariantError &error) {
    EXPECT_STREQ(error.what(), "description map mutex poisoned");
  }
}

TEST(SlotLock, OneHolderAtATimeAndEveryWaiterWakes) {
  // Holders stay inside long enough for others to pile up and sleep, so the
  // waiters' path and the wake-up on unlock both run.
  SlotLock lock;
  int inside = 0;
  int most_inside = 0;
  long total = 0;
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 8; ++thread) {
    threads.emplace_back([&] {
      for (int round = 0; round < 2'000; ++round) {
        const std::lock_guard guard(lock);
        most_inside = std::max(most_inside, ++inside);
        ++total;
        if (round % 200 == 0) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        --inside;
      }
    });
  }
  for (std::thread &thread : threads) {
    thread.join();
  }
  EXPECT_EQ(most_inside, 1);
  EXPECT_EQ(total, 8L * 2'000);
  EXPECT_EQ(sizeof(SlotLock), 4U);
}

} // namespace
} // namespace orvex::incremental
