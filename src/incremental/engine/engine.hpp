// The memoising query engine under every database: revisions, memo tables
// indexed by dense key ids, dependency lists, deep verification with
// backdating, one computation per key, snapshots, cancellation and the
// query log. It knows nothing of what the inputs and queries are about.
//
// Every value a query computed is kept with the list of what its body read
// (input fields and other queries, each an "ingredient" and a key id) and two
// revisions: the one at which the value last changed and the one at which it
// was last known to be valid. A write to an input starts a new revision. A
// query asked again is valid at once when it was verified in the current
// revision (a load and a compare: no lock, no hash, no allocation);
// otherwise each of its reads is brought up to date in turn, and if none
// changed after the memo was verified the memo stays. When the body must run
// again and computes a value equal to the old one, the old value and its
// change revision stay, so the queries that read it stay valid too.
//
// Each input key and each memo also has a durability. An input is durable
// until it is first rewritten (a file on disk nobody edits), volatile from
// then on (the file an editor types into); a memo is as durable as the
// least durable of its reads, and keeps the positions of its volatile reads.
// A write of a volatile input starts a revision that leaves every durable
// memo valid without looking at its reads, and a memo that read many
// durable values and a few volatile ones (a project-wide query over every
// file, one of which is being edited) looks only at the volatile ones: the
// cost of an edit follows what it can reach, not the size of the project.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvex::incremental {

/// A revision of the database's inputs: 1 at creation, one more per write.
/// Every memo holds two, so they are 32 bits: a write per microsecond would
/// take over an hour to use them up, an editor's session writes thousands.
/// A write past the last one is refused (`begin_write` throws).
using Revision = std::uint32_t;

/// How likely an input is to change: a write of a `Volatile` input leaves
/// every `Durable` memo valid at once. Ordered: the lower level is the less
/// durable.
enum class Durability : std::uint8_t { Volatile = 0, Durable = 1 };
inline constexpr std::size_t kDurabilities = 2;

/// What verification asks of an ingredient's key: the revision at which its
/// value last changed and how durable it is now.
struct Change {
  Revision changed_at = 0;
  Durability durability = Durability::Durable;
};

/// Raised in a query that runs on a snapshot when the owner wants to write
/// (or the handle's token was cancelled). It unwinds the job that asked;
/// nothing is memoised for the interrupted run.
class Cancelled final : public std::exception {
public:
  [[nodiscard]] const char *what() const noexcept override {
    return "the query was cancelled by a pending write";
  }
};

/// Identifies an input field or a query within every database of the
/// process: input fields have fixed ids below `kFirstQueryIngredient`, and
/// each query type gets the next free id the first time it is used.
using IngredientId = std::uint16_t;

/// The most ingredients a process may have (input fields and queries).
inline constexpr std::size_t kMaxIngredients = 128;

/// Ids below this one are input fields; queries are registered from it on.
inline constexpr IngredientId kFirstQueryIngredient = 32;

/// One read a query body made: an ingredient and the dense id of the key.
struct Dependency {
  IngredientId ingredient = 0;
  std::uint32_t key = 0;
  friend bool operator==(const Dependency &, const Dependency &) = default;
};

/// The id of the query named `name`, registered on first use; the same name
/// always gives the same id.
IngredientId register_query(std::string_view name);

/// Names the input field with the fixed id `id` (for debug output).
void name_input_field(IngredientId id, std::string_view name);

/// The registered name of an ingredient (input fields included), or "" for
/// an unknown id.
std::string ingredient_name(IngredientId id);

/// The key of a query that takes no argument.
struct EmptyKey {
  [[nodiscard]] std::uint32_t index() const noexcept { return 0; }
  static EmptyKey from_index(std::uint32_t) noexcept { return {}; }
  friend bool operator==(EmptyKey, EmptyKey) = default;
};

/// One run of a query body, as the query log records it: the query and the
/// dense id of its key (0 for `EmptyKey`).
struct QueryRun {
  IngredientId query = 0;
  std::uint32_t key = 0;
  friend bool operator==(const QueryRun &, const QueryRun &) = default;
};

/// Writes `name(key)`, for test failure messages.
std::ostream &operator<<(std::ostream &out, const QueryRun &run);

/// A growable array whose elements never move: element i lives in chunk
/// floor(log2(i / kBase + 1)), and chunks are allocated on demand by
/// whichever thread reaches them first. Reading an element never locks.
template <class T, std::size_t kBase = 64> class SegmentedArray {
public:
  SegmentedArray() = default;
  SegmentedArray(const SegmentedArray &) = delete;
  SegmentedArray &operator=(const SegmentedArray &) = delete;
  ~SegmentedArray() {
    for (auto &chunk : chunks_) {
      delete[] chunk.load(std::memory_order_relaxed);
    }
  }

  /// The element at `index`, default-constructed the first time its chunk is
  /// reached.
  T &at(std::uint32_t index) {
    const auto [chunk, offset] = locate(index);
    T *block = chunks_[chunk].load(std::memory_order_acquire);
    if (block == nullptr) [[unlikely]] {
      block = allocate(chunk);
    }
    return block[offset];
  }

  /// The element at `index` when its chunk exists, else null.
  T *find(std::uint32_t index) const noexcept {
    const auto [chunk, offset] = locate(index);
    T *block = chunks_[chunk].load(std::memory_order_acquire);
    return block == nullptr ? nullptr : block + offset;
  }

  /// Calls `visit` on every element of every allocated chunk.
  template <class F> void for_each_allocated(F &&visit) {
    for (std::size_t chunk = 0; chunk < kChunks; ++chunk) {
      T *block = chunks_[chunk].load(std::memory_order_acquire);
      if (block == nullptr) {
        continue;
      }
      for (std::size_t i = 0; i < chunk_size(chunk); ++i) {
        visit(block[i]);
      }
    }
  }

private:
  static constexpr std::size_t kChunks = 33;
  static constexpr std::size_t chunk_size(std::size_t chunk) { return kBase << chunk; }

  struct Location {
    std::size_t chunk;
    std::size_t offset;
  };
  static Location locate(std::uint32_t index) noexcept {
    const std::uint64_t scaled = std::uint64_t{index} / kBase + 1;
    const std::size_t chunk = static_cast<std::size_t>(std::bit_width(scaled)) - 1;
    const std::uint64_t first = kBase * ((std::uint64_t{1} << chunk) - 1);
    return {chunk, static_cast<std::size_t>(index - first)};
  }

  T *allocate(std::size_t chunk) {
    T *fresh = new T[chunk_size(chunk)];
    T *expected = nullptr;
    if (!chunks_[chunk].compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
      delete[] fresh;
      return expected;
    }
    return fresh;
  }

  std::array<std::atomic<T *>, kChunks> chunks_{};
};

class EngineStorage;
class EngineLocal;
class DatabaseHandle;

/// The memo table of one query, or the revisions of one input field, inside
/// one database.
class Ingredient {
public:
  virtual ~Ingredient() = default;
  /// The revision at which the value under `key` last changed, and its
  /// durability, once it has been brought up to date for the current
  /// revision (a query may run its body here).
  virtual Change last_changed(DatabaseHandle &db, std::uint32_t key) = 0;
};

/// Something a memo table no longer points at, kept until no reader can be
/// looking at it (the next exclusive access).
class Retired {
public:
  virtual ~Retired() = default;
};

/// The framework storage that a database shares with all its snapshots.
class EngineStorage {
public:
  EngineStorage() = default;
  EngineStorage(const EngineStorage &) = delete;
  EngineStorage &operator=(const EngineStorage &) = delete;
  ~EngineStorage();

  [[nodiscard]] Revision revision() const noexcept {
    return revision_.load(std::memory_order_acquire);
  }
  /// True when no input of durability `level` or more durable has been
  /// written after revision `since`: a memo of that durability verified at
  /// `since` is still valid.
  [[nodiscard]] bool unchanged_since(Durability level, Revision since) const noexcept {
    return last_write_[static_cast<std::size_t>(level)].load(std::memory_order_acquire) <= since;
  }
  [[nodiscard]] bool write_pending() const noexcept {
    return pending_write_.load(std::memory_order_relaxed);
  }

  /// The table of ingredient `id`, made by `make` the first time any thread
  /// asks (the loser of a race deletes its copy).
  template <class Make> Ingredient &table(IngredientId id, Make &&make) {
    Ingredient *table = tables_[id].load(std::memory_order_acquire);
    if (table == nullptr) [[unlikely]] {
      table = install(id, make());
    }
    return *table;
  }
  [[nodiscard]] Ingredient *find_table(IngredientId id) const noexcept {
    return tables_[id].load(std::memory_order_acquire);
  }

  /// Keeps `retired` alive until the next exclusive access.
  void retire(std::unique_ptr<Retired> retired);

  /// Waits until the owner is the only live handle, with the pending-write
  /// signal raised meanwhile, then frees what was retired. Throws
  /// `InvariantError` in checked builds when this thread last read through a
  /// snapshot that is still alive (the wait would never end).
  void exclusive_access();
  /// Exclusive access, then the next revision, for a write of an input of
  /// durability `level` (as durable as the input was before the write).
  Revision begin_write(Durability level = Durability::Durable);

  /// Lets go of what was retired; only with exclusive access. No reader can
  /// reach it any more, so it is freed on the storage's reclaiming thread
  /// while the caller goes on (the old scope of a large project takes about
  /// a millisecond to free); when that thread is still freeing the batch
  /// before, the caller frees this one itself, so at most one batch waits.
  void collect_garbage();

  void add_handle(const EngineLocal *local);
  void remove_handle(const EngineLocal *local);

  // The query log: every run of a query body, in order, while switched on.

  void set_query_log_enabled(bool enabled) noexcept {
    query_log_enabled_.store(enabled, std::memory_order_relaxed);
  }
  [[nodiscard]] bool query_log_enabled() const noexcept {
    return query_log_enabled_.load(std::memory_order_relaxed);
  }
  void append_query_run(QueryRun run);
  /// The runs logged so far, in order; the log is emptied.
  std::vector<QueryRun> take_query_log();

private:
  Ingredient *install(IngredientId id, std::unique_ptr<Ingredient> made);

  std::atomic<Revision> revision_{1};
  /// Per durability, the last revision at which an input at least that
  /// durable was written.
  std::array<std::atomic<Revision>, kDurabilities> last_write_{};
  std::atomic<bool> pending_write_{false};
  std::array<std::atomic<Ingredient *>, kMaxIngredients> tables_{};

  std::mutex handles_mutex_;
  std::condition_variable handles_changed_;
  /// Every live snapshot's local state; the owner is not listed.
  std::vector<const EngineLocal *> snapshots_;

  std::mutex garbage_mutex_;
  std::vector<std::unique_ptr<Retired>> garbage_;

  /// The thread that frees collected batches, started by the first one and
  /// joined by the destructor; `reclaim_batch_` is the batch it is handed,
  /// empty once taken.
  void reclaim_loop();
  std::mutex reclaim_mutex_;
  std::condition_variable reclaim_ready_;
  std::vector<std::unique_ptr<Retired>> reclaim_batch_;
  bool reclaim_busy_ = false;
  bool reclaim_stop_ = false;
  std::thread reclaimer_;

  std::atomic<bool> query_log_enabled_{false};
  std::mutex log_mutex_;
  std::vector<QueryRun> query_log_;
};

/// A handle's own state: the stack of running queries with the reads each
/// has made so far, and the handle's cancellation flag. One thread uses a
/// handle at a time.
class EngineLocal {
public:
  EngineLocal(std::shared_ptr<EngineStorage> storage, bool snapshot);
  EngineLocal(const EngineLocal &) = delete;
  EngineLocal &operator=(const EngineLocal &) = delete;
  ~EngineLocal();

  [[nodiscard]] EngineStorage &storage() const noexcept { return *storage_; }

  /// Stops the running query with `Cancelled` when this is a snapshot and a
  /// write is pending, or when this handle's token was cancelled.
  void checkpoint() const {
    if ((snapshot_ && storage_->write_pending()) || cancelled_->load(std::memory_order_relaxed))
        [[unlikely]] {
      throw Cancelled();
    }
    note_reader();
  }

  /// Records that the running query (if any) read `key` of `ingredient`.
  void record(IngredientId ingredient, std::uint32_t key) {
    if (depth_ == 0) {
      return;
    }
    auto &deps = frames_[depth_ - 1].deps;
    const Dependency dep{ingredient, key};
    if (deps.empty() || deps.back() != dep) {
      deps.push_back(dep);
    }
  }

  /// Marks the running query as having read something untracked: it runs
  /// again in every new revision.
  void report_untracked_read() noexcept {
    if (depth_ > 0) {
      frames_[depth_ - 1].untracked = true;
    }
  }

  /// The flag a `CancellationToken` raises.
  [[nodiscard]] const std::shared_ptr<std::atomic<bool>> &cancel_flag() const noexcept {
    return cancelled_;
  }

  [[nodiscard]] std::size_t depth() const noexcept { return depth_; }

  /// Counts one read that verification looked at.
  void count_dependency_check() noexcept { ++dependency_checks_; }
  /// The reads that verifications on this handle have looked at so far.
  [[nodiscard]] std::uint64_t dependency_checks() const noexcept { return dependency_checks_; }

  /// Throws `InvariantError` when the query `ingredient`/`key` is already
  /// running on this handle: its body asked for itself.
  void check_not_running(IngredientId ingredient, std::uint32_t key) const;

  /// The thread that last read through this handle (checked builds only;
  /// otherwise the default id).
  [[nodiscard]] std::thread::id last_reader() const noexcept {
    return last_reader_.load(std::memory_order_relaxed);
  }

  /// One running query: pushed before its body runs, popped after (also
  /// when the body throws).
  class Frame {
  public:
    Frame(EngineLocal &local, IngredientId ingredient, std::uint32_t key);
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;
    ~Frame();
    /// The reads of the body; the frame is popped. The list stays valid
    /// until the next query starts on this handle or the frame goes.
    std::span<const Dependency> finish(bool &untracked);

  private:
    EngineLocal *local_;
    bool popped_ = false;
  };

private:
  struct FrameState {
    IngredientId ingredient = 0;
    std::uint32_t key = 0;
    bool untracked = false;
    std::vector<Dependency> deps;
  };

  void note_reader() const noexcept {
#ifdef ORVEX_VERIFY_TREES
    if (depth_ == 0) {
      last_reader_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
#endif
  }

  std::shared_ptr<EngineStorage> storage_;
  bool snapshot_;
  std::shared_ptr<std::atomic<bool>> cancelled_;
  std::vector<FrameState> frames_;
  std::size_t depth_ = 0;
  std::uint64_t dependency_checks_ = 0;
  mutable std::atomic<std::thread::id> last_reader_{};
};

/// Cancels the running and future queries of one handle, from any thread.
class CancellationToken {
public:
  explicit CancellationToken(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  void cancel() const noexcept { flag_->store(true, std::memory_order_relaxed); }
  [[nodiscard]] bool cancelled() const noexcept { return flag_->load(std::memory_order_relaxed); }

private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

} // namespace orvex::incremental
