// Tracked queries. A query is a type with
//
//   using Key = ...;          // EmptyKey, or a type with index() and
//                             // from_index() (an input's handle, an
//                             // interned key)
//   using Value = ...;        // equality-comparable unless kCompare is false
//   static constexpr std::string_view kName = "...";   // unique per process
//   static constexpr bool kCompare = true;   // compare a recomputed value
//   static Value compute(Db &db, Key key);
//
// where `Db` is the handle type of the query's database (derived from
// `DatabaseHandle`). A query may also define
//
//   static Value recompute(Db &db, Key key, const Value &previous);
//
// which runs instead of `compute` when the key has a value from an earlier
// revision, `previous`, that is no longer valid: a body that combines many
// parts can then redo only the parts that changed. It must return what
// `compute` would, and read (through `fetch`) what `compute` would read.
//
// `fetch<Q>(db, key)` returns the memoised value by reference, valid while
// the handle lives and no input is written. Every run of a body is logged
// as (query, key id).
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <concepts>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/incremental/engine/database_handle.hpp"
#include "src/incremental/engine/engine.hpp"
#include "src/incremental/engine/slot_lock.hpp"

namespace orvex::incremental {

template <class T> struct IsSharedPtr : std::false_type {};
template <class T> struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

/// Equality of query values: shared values are equal when they are one
/// object, else when their contents are.
template <class V> bool query_values_equal(const V &a, const V &b) {
  if constexpr (IsSharedPtr<V>::value) {
    return a == b || (a && b && *a == *b);
  } else {
    return a == b;
  }
}

template <class V>
concept EmptiableContainer = requires(const V &value) {
  { value.empty() } -> std::convertible_to<bool>;
  typename V::value_type;
};

/// Whether `value` is an empty container, or a shared one: such values are
/// equal whatever key computed them, so one object can stand for all.
template <class V> bool is_empty_container(const V &value) {
  if constexpr (IsSharedPtr<V>::value) {
    if constexpr (EmptiableContainer<typename V::element_type>) {
      return value != nullptr && value->empty();
    } else {
      return false;
    }
  } else if constexpr (EmptiableContainer<V>) {
    return value.empty();
  } else {
    return false;
  }
}

/// A shared object other than a container.
template <class V>
concept SharedNonContainer = IsSharedPtr<V>::value && !EmptiableContainer<typename V::element_type>;

/// A value type whose equal values can stand for one another in every use
/// (its equality looks at all it holds) and whose values are often equal
/// from key to key: the query engine then keeps one object for them.
template <class V>
concept InterchangeableWhenEqual = requires {
  requires V::kInterchangeableWhenEqual;
};

/// The shared objects that stand for some values of the query `Q`. A
/// specialisation defines
///
///   static std::shared_ptr<const typename Q::Value> find(const typename Q::Value &value);
///
/// returning an object that can stand for `value` in every use (one the
/// process keeps for the values of an empty file, say), or null. The table
/// then holds that object instead of a copy of its own.
template <class Q> struct SharedQueryValues {};

template <class Q>
concept HasSharedQueryValues = requires(const typename Q::Value &value) {
  {
    SharedQueryValues<Q>::find(value)
    } -> std::convertible_to<std::shared_ptr<const typename Q::Value>>;
};

/// The ingredient id of the query `Q`, registered on first use.
template <class Q> IngredientId query_ingredient() {
  static const IngredientId id = register_query(Q::kName);
  return id;
}

template <class Compute> struct ComputeHandle;
template <class Value, class Db, class Key> struct ComputeHandle<Value (*)(Db &, Key)> {
  using type = Db;
};

/// The handle type the body of `Q` takes: that of its database.
template <class Q> using QueryDb = typename ComputeHandle<decltype(&Q::compute)>::type;

/// A query whose body can start from its key's previous value.
template <class Q>
concept RecomputesFromPrevious = requires(QueryDb<Q> &db, typename Q::Key key,
                                          const typename Q::Value &previous) {
  { Q::recompute(db, key, previous) } -> std::same_as<typename Q::Value>;
};

template <class Q> class QueryTable final : public Ingredient {
public:
  using Key = typename Q::Key;
  using Value = typename Q::Value;
  using Db = QueryDb<Q>;
  static_assert(std::is_base_of_v<DatabaseHandle, Db>);

  const Value &fetch(Db &db, Key key) {
    EngineLocal &local = db.engine();
    local.checkpoint();
    const std::uint32_t index = key.index();
    Slot &slot = slots_.at(index);
    const Memo *memo = slot.load(std::memory_order_acquire);
    if (memo == nullptr || memo->verified_at.load(std::memory_order_acquire) != db.revision())
        [[unlikely]] {
      memo = refresh(db, slot, key);
    }
    local.record(query_ingredient<Q>(), index);
    return *memo->value;
  }

  /// The value for `key` as last computed, without computing it: the
  /// current one when it is verified, else the one of an earlier revision
  /// (whoever reads the newest one, such as a lint, brings it up to date).
  /// Computed here only when it was never computed. The read is not
  /// recorded as a dependency. The value is shared, so it outlives the
  /// memo.
  std::shared_ptr<const Value> last_computed(Db &db, Key key) {
    db.checkpoint();
    Slot &slot = slots_.at(key.index());
    if (const Memo *memo = slot.load(std::memory_order_acquire); memo != nullptr) {
      return memo->value;
    }
    return refresh(db, slot, key)->value;
  }

  Change last_changed(DatabaseHandle &handle, std::uint32_t index) override {
    // Every handle on the storage is of its database's handle type.
    Db &db = static_cast<Db &>(handle);
    db.checkpoint();
    Slot &slot = slots_.at(index);
    const Memo *memo = slot.load(std::memory_order_acquire);
    if (memo == nullptr || memo->verified_at.load(std::memory_order_acquire) != db.revision()) {
      memo = refresh(db, slot, Key::from_index(index));
    }
    return Change{memo->changed_at, memo->durability};
  }

  ~QueryTable() override {
    slots_.for_each_allocated(
        [](Slot &slot) { Memo::destroy(slot.load(std::memory_order_relaxed)); });
    delete shared_value_.load(std::memory_order_relaxed);
  }

private:
  // One memo per key of every query a run asks, so the record is kept
  // small: 32 bytes (the revisions are 32 bits), and the reads of the body follow it in the same
  // allocation (an empty file's memos read one to three values each, 17 of
  // them a file). Which reads were volatile is a mask in the record for a
  // memo of few reads; a memo of more keeps the positions in a block of
  // their own, allocated only when there are any, whose pointer follows the
  // reads.
  struct Memo {
    /// The most reads whose volatility the record holds itself.
    static constexpr std::uint32_t kMaskedReads = 16;

    std::shared_ptr<const Value> value;
    Revision changed_at = 0;
    mutable std::atomic<Revision> verified_at{0};
    std::uint32_t dep_count = 0;
    /// With at most `kMaskedReads` reads: bit i is set when read i was
    /// volatile when the memo was last computed or verified.
    std::uint16_t volatile_mask = 0;
    /// The least durability of the reads; written only before
    /// `verified_at` is published for a revision.
    Durability durability = Durability::Durable;
    bool untracked = false;

    /// A memo whose reads are a copy of `deps`.
    static Memo *make(std::span<const Dependency> deps) {
      const bool with_block = deps.size() > kMaskedReads;
      void *block = ::operator new(sizeof(Memo) + deps.size_bytes() +
                                   (with_block ? sizeof(VolatileBlock) : 0));
      Memo *memo = new (block) Memo();
      memo->dep_count = static_cast<std::uint32_t>(deps.size());
      if (!deps.empty()) {
        std::memcpy(static_cast<void *>(memo->first_dep()), deps.data(), deps.size_bytes());
      }
      if (with_block) {
        new (memo->block_slot()) VolatileBlock();
      }
      return memo;
    }
    static void destroy(Memo *memo) noexcept {
      if (memo != nullptr) {
        if (memo->dep_count > kMaskedReads) {
          memo->block_slot()->~VolatileBlock();
        }
        memo->~Memo();
        ::operator delete(static_cast<void *>(memo));
      }
    }

    [[nodiscard]] std::span<const Dependency> deps() const noexcept {
      return {const_cast<Memo *>(this)->first_dep(), dep_count};
    }
    /// Whether `test` holds for the position of every read that was
    /// volatile, in ascending order; stops at the first that fails.
    template <class Test> bool all_volatile_deps(Test &&test) const {
      if (dep_count <= kMaskedReads) {
        for (std::uint32_t mask = volatile_mask; mask != 0; mask &= mask - 1) {
          if (!test(static_cast<std::uint32_t>(std::countr_zero(mask)))) {
            return false;
          }
        }
        return true;
      }
      const VolatileBlock &positions = *const_cast<Memo *>(this)->block_slot();
      if (positions == nullptr) {
        return true;
      }
      const std::span<const std::uint32_t> listed(positions.get() + 1, positions[0]);
      return std::ranges::all_of(listed, test);
    }
    /// Records the positions of the reads that are volatile, ascending.
    void set_volatile_deps(std::span<const std::uint32_t> positions) {
      if (dep_count <= kMaskedReads) {
        std::uint32_t mask = 0;
        for (const std::uint32_t position : positions) {
          mask |= std::uint32_t{1} << position;
        }
        volatile_mask = static_cast<std::uint16_t>(mask);
        return;
      }
      VolatileBlock &block = *block_slot();
      if (positions.empty()) {
        block.reset();
        return;
      }
      auto made = std::make_unique_for_overwrite<std::uint32_t[]>(positions.size() + 1);
      made[0] = static_cast<std::uint32_t>(positions.size());
      std::ranges::copy(positions, made.get() + 1);
      block = std::move(made);
    }

  private:
    /// The count of the positions, then the positions; null when none.
    using VolatileBlock = std::unique_ptr<std::uint32_t[]>;

    Dependency *first_dep() noexcept { return reinterpret_cast<Dependency *>(this + 1); }
    VolatileBlock *block_slot() noexcept {
      return reinterpret_cast<VolatileBlock *>(first_dep() + dep_count);
    }
  };
  static_assert(sizeof(Memo) % alignof(Dependency) == 0);
  // The block pointer after the reads is aligned as the record is.
  static_assert(sizeof(Memo) % alignof(std::unique_ptr<std::uint32_t[]>) == 0 &&
                sizeof(Dependency) % alignof(std::unique_ptr<std::uint32_t[]>) == 0);
  static_assert(sizeof(Memo) <= sizeof(std::shared_ptr<const Value>) + 16);

  struct MemoDeleter {
    void operator()(Memo *memo) const noexcept { Memo::destroy(memo); }
  };
  using OwnedMemo = std::unique_ptr<Memo, MemoDeleter>;

  /// A replaced memo, kept until no reader can be looking at it.
  struct RetiredMemo final : Retired {
    explicit RetiredMemo(Memo *retired) : memo(retired) {}
    RetiredMemo(const RetiredMemo &) = delete;
    RetiredMemo &operator=(const RetiredMemo &) = delete;
    ~RetiredMemo() override { Memo::destroy(memo); }
    Memo *memo;
  };

  // A key's memo and the lock under which one thread brings it up to date.
  using Slot = LockedPointer<Memo>;
  static_assert(sizeof(Slot) == 8);

  // Whether no read of `memo` changed after it was verified, looking at as
  // few reads as the writes since allow: none when nothing as durable as
  // the memo was written, the volatile ones when only volatile inputs
  // were, else all. The durabilities are brought up to date on success.
  // Runs under the slot's lock, before the memo is published as verified.
  static bool deps_unchanged(Db &db, Memo &memo) {
    const Revision verified = memo.verified_at.load(std::memory_order_acquire);
    EngineStorage &storage = db.storage();
    if (storage.unchanged_since(memo.durability, verified)) {
      return true;
    }
    std::vector<std::uint32_t> still_volatile;
    Durability least = Durability::Durable;
    // Whether the read at `position` is unchanged; its durability is noted.
    const auto unchanged_at = [&](std::uint32_t position) {
      db.engine().count_dependency_check();
      const Dependency &dep = memo.deps()[position];
      Ingredient *table = storage.find_table(dep.ingredient);
      if (table == nullptr) {
        return false;
      }
      const Change change = table->last_changed(db, dep.key);
      if (change.durability == Durability::Volatile) {
        still_volatile.push_back(position);
      }
      least = std::min(least, change.durability);
      return change.changed_at <= verified;
    };
    if (storage.unchanged_since(Durability::Durable, verified)) {
      // A durable read cannot have changed, nor become volatile, without a
      // write of a durable input.
      if (!memo.all_volatile_deps(unchanged_at)) {
        return false;
      }
    } else {
      for (std::uint32_t position = 0; position < memo.dep_count; ++position) {
        if (!unchanged_at(position)) {
          return false;
        }
      }
    }
    memo.set_volatile_deps(still_volatile);
    memo.durability = least;
    return true;
  }

  // The durability of each read of a body that just ran (each was brought
  // up to date as it was read, so this asks nothing twice).
  static void note_durabilities(Db &db, Memo &memo) {
    if (memo.untracked) {
      memo.durability = Durability::Volatile;
      return;
    }
    EngineStorage &storage = db.storage();
    Durability least = Durability::Durable;
    std::vector<std::uint32_t> volatile_positions;
    const std::span<const Dependency> deps = memo.deps();
    for (std::uint32_t position = 0; position < deps.size(); ++position) {
      const Dependency &dep = deps[position];
      Ingredient *table = storage.find_table(dep.ingredient);
      const Durability level =
          table == nullptr ? Durability::Volatile : table->last_changed(db, dep.key).durability;
      if (level == Durability::Volatile) {
        volatile_positions.push_back(position);
      }
      least = std::min(least, level);
    }
    memo.set_volatile_deps(volatile_positions);
    memo.durability = least;
  }

  const Memo *refresh(Db &db, Slot &slot, Key key) {
    EngineLocal &local = db.engine();
    const IngredientId id = query_ingredient<Q>();
    const std::uint32_t index = key.index();
    local.check_not_running(id, index);
    // One thread brings a key up to date; the others wait here for it.
    const std::lock_guard lock(slot);
    const Revision now = db.revision();
    Memo *old = slot.load(std::memory_order_acquire);
    if (old != nullptr) {
      if (old->verified_at.load(std::memory_order_acquire) == now) {
        return old;
      }
      if (!old->untracked && deps_unchanged(db, *old)) {
        old->verified_at.store(now, std::memory_order_release);
        return old;
      }
    }

    EngineLocal::Frame frame(local, id, index);
    db.log_query_run(id, index);
    // The old memo is this key's and stays alive until it is retired below.
    Value value = [&] {
      if constexpr (RecomputesFromPrevious<Q>) {
        if (old != nullptr) {
          return Q::recompute(db, key, *old->value);
        }
      }
      return Q::compute(db, key);
    }();
    bool untracked = false;
    OwnedMemo fresh(Memo::make(frame.finish(untracked)));
    fresh->untracked = untracked;
    note_durabilities(db, *fresh);
    bool unchanged = false;
    if constexpr (Q::kCompare) {
      unchanged = old != nullptr && query_values_equal(*old->value, value);
    }
    if (unchanged) {
      // Equal to what it was: the value and its change revision stay, so
      // whatever read it stays valid.
      fresh->value = old->value;
      fresh->changed_at = old->changed_at;
    } else {
      fresh->value = share_value(std::move(value));
      fresh->changed_at = now;
    }
    fresh->verified_at.store(now, std::memory_order_relaxed);
    // A reader may still hold the old pointer between its load and its
    // revision check; it is freed once no snapshot is left.
    auto retired = old != nullptr ? std::make_unique<RetiredMemo>(old) : nullptr;
    Memo *published = fresh.release();
    slot.store(published, std::memory_order_release);
    if (retired != nullptr) {
      db.storage().retire(std::move(retired));
    }
    return published;
  }

  // The shared form of a value just computed. One the query names as
  // shared stands for it first (`SharedQueryValues`); a flag is one of two
  // objects, and a pointer to the object the table shares is that one. An
  // empty container (what an empty file's facts mostly are) is one object
  // for every key of the table, made from the first such value: a run over
  // many small files holds one per query kind instead of one per file. A
  // value of a type interchangeable when equal is shared when it equals the
  // first value the table computed.
  std::shared_ptr<const Value> share_value(Value &&value) {
    if constexpr (HasSharedQueryValues<Q>) {
      if (std::shared_ptr<const Value> shared = SharedQueryValues<Q>::find(value)) {
        return shared;
      }
    }
    if constexpr (std::is_same_v<Value, bool>) {
      // A flag is one of two objects of the table.
      static const std::shared_ptr<const bool> yes = std::make_shared<const bool>(true);
      static const std::shared_ptr<const bool> no = std::make_shared<const bool>(false);
      return value ? yes : no;
    } else if constexpr (Q::kCompare && InterchangeableWhenEqual<Value>) {
      if (const auto *shared = shared_value_.load(std::memory_order_acquire)) {
        if (query_values_equal(**shared, value)) {
          return *shared;
        }
        return std::make_shared<const Value>(std::move(value));
      }
      return install_shared(std::move(value));
    } else if constexpr (Q::kCompare && SharedNonContainer<Value>) {
      // A pointer to the object the table already shares is that value:
      // many keys point at one object (every file of a package at its
      // imports), and each would otherwise hold a copy of the pointer.
      if (const auto *shared = shared_value_.load(std::memory_order_acquire)) {
        if (**shared == value) {
          return *shared;
        }
        return std::make_shared<const Value>(std::move(value));
      }
      return install_shared(std::move(value));
    } else if constexpr (Q::kCompare) {
      if (is_empty_container(value)) {
        if (const auto *shared = shared_value_.load(std::memory_order_acquire)) {
          return *shared;
        }
        return install_shared(std::move(value));
      }
    }
    return std::make_shared<const Value>(std::move(value));
  }

  // `value` as the table's shared value, unless another thread installed
  // one first: that one then, when equal.
  std::shared_ptr<const Value> install_shared(Value &&value) {
    auto made = std::make_unique<const std::shared_ptr<const Value>>(
        std::make_shared<const Value>(std::move(value)));
    const std::shared_ptr<const Value> *expected = nullptr;
    if (shared_value_.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) {
      return *made.release();
    }
    if (query_values_equal(**expected, **made)) {
      return *expected;
    }
    return std::move(*made);
  }

  SegmentedArray<Slot> slots_;
  std::atomic<const std::shared_ptr<const Value> *> shared_value_{nullptr};
};

/// `QueryTable::last_computed` of `Q` for `key`.
template <class Q>
std::shared_ptr<const typename Q::Value> last_computed(QueryDb<Q> &db, typename Q::Key key) {
  Ingredient &table =
      db.storage().table(query_ingredient<Q>(), [] { return std::make_unique<QueryTable<Q>>(); });
  return static_cast<QueryTable<Q> &>(table).last_computed(db, key);
}

/// The memoised value of `Q` for `key`, computed or revalidated first when
/// needed; the read is recorded as a dependency of the running query.
template <class Q> const typename Q::Value &fetch(QueryDb<Q> &db, typename Q::Key key) {
  Ingredient &table =
      db.storage().table(query_ingredient<Q>(), [] { return std::make_unique<QueryTable<Q>>(); });
  return static_cast<QueryTable<Q> &>(table).fetch(db, key);
}

/// Dense ids for key values that are not inputs themselves (pairs of
/// handles, ...), one table per database: the same value always gets the
/// same id, ids count up from 0, and a value is read back without a lock.
/// `Tag` names the table: a type with `using Value = ...;` (equality-
/// comparable), `using Hash = ...;` and `static constexpr std::string_view
/// kName`.
template <class Tag> class Interner final : public Ingredient {
public:
  using Value = typename Tag::Value;

  std::uint32_t intern(const Value &value) {
    const std::lock_guard lock(mutex_);
    const auto [found, inserted] = ids_.try_emplace(value, next_);
    if (inserted) {
      values_.at(next_) = value;
      ++next_;
    }
    return found->second;
  }

  /// The value of an id that `intern` returned.
  const Value &lookup(std::uint32_t id) const { return *values_.find(id); }

  Change last_changed(DatabaseHandle &, std::uint32_t) override {
    // An interned value never changes; queries record their key, not a
    // read of the table.
    return Change{0, Durability::Durable};
  }

private:
  std::mutex mutex_;
  std::unordered_map<Value, std::uint32_t, typename Tag::Hash> ids_;
  std::uint32_t next_ = 0;
  SegmentedArray<Value> values_;
};

/// The database's interner for `Tag`, made on first use.
template <class Tag> Interner<Tag> &interner(DatabaseHandle &db) {
  static const IngredientId id = register_query(Tag::kName);
  Ingredient &table = db.storage().table(id, [] { return std::make_unique<Interner<Tag>>(); });
  return static_cast<Interner<Tag> &>(table);
}

} // namespace orvex::incremental
