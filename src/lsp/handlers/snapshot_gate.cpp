/*
 * Guards the making of database snapshots with one mutex and one condition variable. `open`,
 * `close`, `count_applied` and `end_loads` change the state and wake the waiters, and `take_after`
 * tests its whole condition again at each wake-up.
 */
#include "src/lsp/handlers/snapshot_gate.hpp"

namespace orvex::lsp::handlers {

void SnapshotGate::open(const incremental::IncrementalDatabase &db) {
  {
    const std::lock_guard hold(mutex);
    // Closing is final: an `open` that comes after `close` leaves `db_` null.
    if (!closed_) {
      db_ = &db;
    }
  }
  changed_.notify_all();
}

void SnapshotGate::close() {
  {
    const std::lock_guard hold(mutex);
    db_ = nullptr;
    closed_ = true;
  }
  changed_.notify_all();
}

std::unique_ptr<incremental::Snapshot> SnapshotGate::take() {
  const std::lock_guard hold(mutex);
  if (db_ == nullptr) {
    return nullptr;
  }
  return db_->snapshot();
}

std::unique_ptr<incremental::Snapshot> SnapshotGate::take_after(std::uint64_t messages,
                                                                std::string_view document) {
  std::unique_lock hold(mutex);
  const auto loaded = [&] {
    return document.empty() ? loading_.empty() : !loading_.contains(std::string(document));
  };
  // `close` ends the wait whatever is still loading; it also nulls `db_`, so the check below
  // returns none.
  changed_.wait(hold,
                [&] { return closed_ || (db_ != nullptr && applied_ >= messages && loaded()); });
  if (db_ == nullptr) {
    return nullptr;
  }
  return db_->snapshot();
}

void SnapshotGate::count_applied() {
  ++applied_;
  changed_.notify_all();
}

void SnapshotGate::begin_load(std::string uri) { loading_.insert(std::move(uri)); }

void SnapshotGate::end_loads() {
  if (!loading_.empty()) {
    loading_.clear();
    changed_.notify_all();
  }
}

} // namespace orvex::lsp::handlers
