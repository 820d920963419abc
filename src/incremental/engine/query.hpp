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
// `DatabaseHandle`). `fetch<Q>(db, key)` returns the memoised value by
// reference, valid while the handle lives and no input is written. Every
// run of a body is logged as (query, key id).
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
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
    const Memo *memo = slot.memo.load(std::memory_order_acquire);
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
    if (const Memo *memo = slot.memo.load(std::memory_order_acquire); memo != nullptr) {
      return memo->value;
    }
    return refresh(db, slot, key)->value;
  }

  Change last_changed(DatabaseHandle &handle, std::uint32_t index) override {
    // Every handle on the storage is of its database's handle type.
    Db &db = static_cast<Db &>(handle);
    db.checkpoint();
    Slot &slot = slots_.at(index);
    const Memo *memo = slot.memo.load(std::memory_order_acquire);
    if (memo == nullptr || memo->verified_at.load(std::memory_order_acquire) != db.revision()) {
      memo = refresh(db, slot, Key::from_index(index));
    }
    return Change{memo->changed_at, memo->durability};
  }

  ~QueryTable() override {
    slots_.for_each_allocated([](Slot &slot) { delete slot.memo.load(std::memory_order_relaxed); });
  }

private:
  struct Memo final : Retired {
    std::shared_ptr<const Value> value;
    std::vector<Dependency> deps;
    /// The positions in `deps` of the reads that were volatile when the
    /// memo was last computed or verified.
    std::vector<std::uint32_t> volatile_deps;
    Revision changed_at = 0;
    mutable std::atomic<Revision> verified_at{0};
    /// The least durability of the reads; written only before
    /// `verified_at` is published for a revision.
    Durability durability = Durability::Durable;
    bool untracked = false;
  };

  struct Slot {
    std::atomic<Memo *> memo{nullptr};
    SlotLock mutex;
  };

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
      const Dependency &dep = memo.deps[position];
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
      if (!std::ranges::all_of(memo.volatile_deps, unchanged_at)) {
        return false;
      }
    } else {
      for (std::uint32_t position = 0; position < memo.deps.size(); ++position) {
        if (!unchanged_at(position)) {
          return false;
        }
      }
    }
    memo.volatile_deps = std::move(still_volatile);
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
    for (std::uint32_t position = 0; position < memo.deps.size(); ++position) {
      const Dependency &dep = memo.deps[position];
      Ingredient *table = storage.find_table(dep.ingredient);
      const Durability level =
          table == nullptr ? Durability::Volatile : table->last_changed(db, dep.key).durability;
      if (level == Durability::Volatile) {
        memo.volatile_deps.push_back(position);
      }
      least = std::min(least, level);
    }
    memo.durability = least;
  }

  const Memo *refresh(Db &db, Slot &slot, Key key) {
    EngineLocal &local = db.engine();
    const IngredientId id = query_ingredient<Q>();
    const std::uint32_t index = key.index();
    local.check_not_running(id, index);
    // One thread brings a key up to date; the others wait here for it.
    const std::lock_guard lock(slot.mutex);
    const Revision now = db.revision();
    Memo *old = slot.memo.load(std::memory_order_acquire);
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
    Value value = Q::compute(db, key);
    auto fresh = std::make_unique<Memo>();
    fresh->deps = frame.finish(fresh->untracked);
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
      fresh->value = std::make_shared<const Value>(std::move(value));
      fresh->changed_at = now;
    }
    fresh->verified_at.store(now, std::memory_order_relaxed);
    Memo *published = fresh.release();
    slot.memo.store(published, std::memory_order_release);
    if (old != nullptr) {
      // A reader may still hold the old pointer between its load and its
      // revision check; it is freed once no snapshot is left.
      db.storage().retire(std::unique_ptr<Retired>(old));
    }
    return published;
  }

  SegmentedArray<Slot> slots_;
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
