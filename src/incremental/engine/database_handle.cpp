/*
 * Ties a handle to the shared engine storage and guards its writes.
 */
#include "src/incremental/engine/database_handle.hpp"

#include <utility>

#include "orvex-base/error.hpp"

namespace orvex::incremental {

DatabaseHandle::DatabaseHandle(std::shared_ptr<EngineStorage> storage, bool snapshot)
    : local_(std::move(storage), snapshot) {}

DatabaseHandle::~DatabaseHandle() = default;

Revision DatabaseHandle::begin_write(Durability level) {
  // Storage waits for snapshots only, so a query running on the owner's handle is caught here,
  // before the revision moves.
  if (local_.depth() != 0) {
    throw InvariantError("an input of the database was written while a query was running");
  }
  return storage().begin_write(level);
}

} // namespace orvex::incremental
