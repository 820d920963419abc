// The door through which jobs take snapshots of the server's database. Its
// owner opens it on the database it writes, holds `mutex` while it handles
// a message (so no snapshot is made while it writes), counts each document
// message it has applied, and closes it before the database goes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "src/incremental/database.hpp"

namespace orvex::lsp::handlers {

class SnapshotGate {
public:
  /// Lets takers in: `db` stays alive until `close`.
  void open(const incremental::IncrementalDatabase &db);
  /// Takers get none from now on; those waiting stop waiting.
  void close();

  /// A snapshot now; none before `open` and after `close`.
  std::unique_ptr<incremental::Snapshot> take();
  /// A snapshot once the owner has applied its first `messages` document
  /// messages, so that it sees every one sent before the request, and has
  /// installed the workspace of `document` if it was loading it (of every
  /// document being loaded when `document` is empty); none once the gate
  /// is closed.
  std::unique_ptr<incremental::Snapshot> take_after(std::uint64_t messages,
                                                    std::string_view document = {});

  /// One more document message is applied. The caller holds `mutex`.
  void count_applied();

  /// The files around the document `uri` are being read for its first
  /// open: a request on it waits until `end_loads`. The caller holds
  /// `mutex`.
  void begin_load(std::string uri);
  /// Every load begun is installed (or given up). The caller holds
  /// `mutex`.
  void end_loads();

  std::mutex mutex;

private:
  std::condition_variable changed_;
  const incremental::IncrementalDatabase *db_ = nullptr;
  bool closed_ = false;
  std::uint64_t applied_ = 0;
  std::unordered_set<std::string> loading_;
};

} // namespace orvex::lsp::handlers
