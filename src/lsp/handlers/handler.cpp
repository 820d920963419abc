/*
 * Maps request methods to their table rows and runs request work with one failure policy. A job
 * goes through run_on_snapshots, which takes a snapshot, hands it to the work and looks at the
 * answer: an error marked for retry leads to another round, anything else is returned. That mark
 * is set in answer_failure, so the two functions depend on each other. RequestCancel and
 * PreparedRenames share state between threads, each behind its own mutex.
 */
#include "src/lsp/handlers/handler.hpp"

#include <exception>
#include <utility>

#include "orvex-base/log.hpp"
#include "src/ide/document_features.hpp"
#include "src/incremental/engine/engine.hpp"
#include "src/lsp/handlers/handlers.hpp"
#include "src/lsp/transport/message.hpp"

namespace orvex::lsp::handlers {

namespace {

struct Row {
  Lookup lookup;
  Reads reads;
};

// The rows are indexed by the numeric value of RequestMethod, so their order must match the order
// of its enumerators. A row out of place would silently give one method the lookup and reads of
// another.
constexpr Row kRows[] = {
#define ORVEX_LSP_REQUEST(name, method, message, params, lookup, reads, ...)                       \
  {Lookup::lookup, Reads::reads},
#include "src/lsp/protocol/request_methods.def"
#undef ORVEX_LSP_REQUEST
};

} // namespace

Lookup lookup_of(protocol::RequestMethod method) {
  return kRows[static_cast<std::size_t>(method)].lookup;
}

Reads reads_of(protocol::RequestMethod method) {
  return kRows[static_cast<std::size_t>(method)].reads;
}

bool serves(Lookup lookup, DocumentKind kind) {
  switch (lookup) {
  case Lookup::R:
    return kind == DocumentKind::R;
  case Lookup::Description:
    return kind == DocumentKind::Description;
  // Any and None put no condition on the kind, so both fall out of the switch to true.
  case Lookup::Any:
  case Lookup::None:
    break;
  }
  return true;
}

Answer answer_without_database(protocol::RequestMethod method) {
  if (method == protocol::RequestMethod::WorkspaceSymbol) {
    return Json::array();
  }
  return Json();
}

Answer answer_failure(protocol::RequestMethod method) noexcept {
  try {
    // Rethrows the exception in flight so the handlers below can sort it by type. Called with none
    // in flight, this would end the process through std::terminate.
    throw;
  } catch (const incremental::Cancelled &) {
    // The only answer here with retry set; run_on_snapshots runs the work again for it.
    return ErrorAnswer{transport::kContentModified, "content modified", true};
  } catch (const ide::DocumentChanged &) {
    return ErrorAnswer{transport::kContentModified, "content modified"};
  } catch (const std::exception &error) {
    ORVEX_ERROR(kLogTarget, "{} failed: {}", protocol::method_name(method), error.what());
  } catch (...) {
    ORVEX_ERROR(kLogTarget, "{} failed", protocol::method_name(method));
  }
  return ErrorAnswer{transport::kInternalError, "internal error"};
}

void RequestCancel::cancel() {
  // The flag is set before the lock is taken. If watch gets the mutex first, its token is found
  // here; if this call does, watch then sees the flag. Either way the token is cancelled.
  cancelled_.store(true, std::memory_order_relaxed);
  const std::lock_guard lock(mutex_);
  if (token_) {
    token_->cancel();
  }
}

void RequestCancel::watch(incremental::CancellationToken token) {
  const std::lock_guard lock(mutex_);
  // Replaces the token of an earlier attempt, whose snapshot is already gone.
  token_.emplace(std::move(token));
  if (cancelled()) {
    token_->cancel();
  }
}

Answer run_on_snapshots(const std::function<std::unique_ptr<incremental::Snapshot>()> &take,
                        const std::function<Answer(incremental::IncrementalDb *)> &work,
                        RequestCancel *cancel) {
  const auto cancelled = [&] { return cancel != nullptr && cancel->cancelled(); };
  for (int attempt = 1;; ++attempt) {
    if (cancelled()) {
      return ErrorAnswer{transport::kRequestCancelled, "request cancelled"};
    }
    Answer answer;
    {
      // The snapshot goes before the next is taken: the write that
      // cancelled it waits for it.
      const std::unique_ptr<incremental::Snapshot> snapshot = take();
      if (snapshot != nullptr && cancel != nullptr) {
        cancel->watch(snapshot->cancellation_token());
      }
      answer = work(snapshot.get());
    }
    const auto *error = std::get_if<ErrorAnswer>(&answer);
    // The last attempt returns its answer even if marked for retry: with 16 attempts, a sixteenth
    // cancelled run ends as "content modified".
    if (error == nullptr || !error->retry || attempt == kSnapshotAttempts) {
      return answer;
    }
  }
}

void PreparedRenames::put(PreparedRenameEntry entry) {
  const std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
}

std::vector<PreparedRenameEntry> PreparedRenames::take() {
  const std::lock_guard lock(mutex_);
  return std::exchange(entries_, {});
}

} // namespace orvex::lsp::handlers
