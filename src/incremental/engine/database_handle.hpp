// The handle every database of the engine derives its handles from: one
// thread's view of a database (the owner's or a snapshot's), with the
// engine state queries run on. A database adds its inputs and their
// setters; queries take the database's own handle type and reach the
// engine through this base.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/incremental/engine/engine.hpp"

namespace orvex::incremental {

/// A handle on a database: the owner or a snapshot. Every handle of one
/// database shares its `EngineStorage` (memo tables, revision, query log)
/// and is of that database's own handle type. A handle is used by one
/// thread at a time.
class DatabaseHandle {
public:
  DatabaseHandle(const DatabaseHandle &) = delete;
  DatabaseHandle &operator=(const DatabaseHandle &) = delete;
  virtual ~DatabaseHandle();

  [[nodiscard]] EngineLocal &engine() noexcept { return local_; }
  [[nodiscard]] EngineStorage &storage() const noexcept { return local_.storage(); }
  [[nodiscard]] Revision revision() const noexcept { return storage().revision(); }
  /// Throws `Cancelled` when this snapshot's queries must stop.
  void checkpoint() const { local_.checkpoint(); }
  /// A token that cancels this handle's running and later queries only.
  [[nodiscard]] CancellationToken cancellation_token() const {
    return CancellationToken(local_.cancel_flag());
  }
  /// The running query read something the engine cannot track: it runs
  /// again in every revision.
  void report_untracked_read() noexcept { local_.report_untracked_read(); }
  /// The reads that verifications on this handle have looked at so far.
  [[nodiscard]] std::uint64_t dependency_checks() const noexcept {
    return local_.dependency_checks();
  }
  /// The registered name of a query or input field.
  [[nodiscard]] static std::string debug_name(IngredientId id) { return ingredient_name(id); }

  // The query log, shared by every handle of the database.

  /// Appends a run of `query` on the key with dense id `key` when the log
  /// is switched on.
  void log_query_run(IngredientId query, std::uint32_t key) {
    if (storage().query_log_enabled()) [[unlikely]] {
      storage().append_query_run(QueryRun{query, key});
    }
  }
  void set_query_log_enabled(bool enabled) noexcept { storage().set_query_log_enabled(enabled); }
  /// The runs logged so far, in order; the log is emptied.
  [[nodiscard]] std::vector<QueryRun> take_query_log() { return storage().take_query_log(); }

protected:
  DatabaseHandle(std::shared_ptr<EngineStorage> storage, bool snapshot);

  /// Raises the pending-write signal, waits for the snapshots to go, and
  /// starts a new revision for a write of an input of durability `level`;
  /// only the owner calls it, outside any query.
  Revision begin_write(Durability level = Durability::Durable);

  EngineLocal local_;
};

} // namespace orvex::incremental
