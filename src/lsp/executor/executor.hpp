// The request executor: answers a read request on a database snapshot, on
// a worker of the read pool. The features are those of `src/ide/`; here
// positions become offsets, the answer becomes the protocol's JSON, and
// every request gets exactly one reply: its result, -32801 "content
// modified" when a write of the database cancels the job outside the
// features' own guards (the client asks again), -32803 for a formatter
// output that fails its check, -32603 for a failure.
#pragma once

#include "src/incremental/database.hpp"
#include "src/lsp/lint_thread/lint_thread.hpp"
#include "src/lsp/state/state.hpp"

namespace orvex::lsp::executor {

/// Runs `request` on `snapshot` (none once the database is gone: the answer
/// is null) with positions in UTF-16 code units when `utf16_positions` is
/// set, else in bytes, and posts its one reply.
void execute_read_request(incremental::IncrementalDb *snapshot, bool utf16_positions,
                          state::ReadRequest request);

/// The body of a read job: takes its snapshot through the gate when it
/// starts, runs the request, and drops the snapshot last.
void read_request_job(lint_thread::SnapshotGate &gate, bool utf16_positions,
                      state::ReadRequest request);

} // namespace orvex::lsp::executor
