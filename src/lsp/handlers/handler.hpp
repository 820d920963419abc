// What every request handler is given and what it gives back. A handler
// is a plain function `(context, input) -> Answer` that runs on a worker of
// the read pool: it reads the document's text or a database snapshot, never
// the main loop's state. `answer` runs one and maps what it throws the same
// way for every request.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "src/ide/completion_sources.hpp"
#include "src/incremental/database.hpp"
#include "src/incremental/engine/engine.hpp"
#include "src/lsp/handlers/document.hpp"
#include "src/lsp/protocol/json_text.hpp"
#include "src/lsp/protocol/params.hpp"
#include "src/lsp/protocol/positions.hpp"
#include "src/text/line_index.hpp"

namespace orvex::lsp::handlers {

using Json = nlohmann::json;

/// The log target of the handlers.
inline constexpr std::string_view kLogTarget = "orvex::lsp::handlers";

/// Which open document a request's params name, and which kinds of
/// document it serves. A request for a document that is not open, or of a
/// kind it does not serve, is answered null before any work.
enum class Lookup : std::uint8_t {
  /// The request names no document.
  None,
  /// An open document of either kind.
  Any,
  /// An open R document.
  R,
  /// An open DESCRIPTION document.
  Description,
};

/// What a handler reads, which decides how the request travels.
enum class Reads : std::uint8_t {
  /// Answered on the main thread by its intake, which is its handler.
  Main,
  /// The document's text alone: the job gets no snapshot.
  Text,
  /// A database snapshot that has seen every document message sent before
  /// the request.
  Database,
  /// A snapshot whose database holds every open document's current text
  /// (the answer edits other files): the database's owner posts the job
  /// once the texts waiting for their lint are written.
  CurrentTexts,
};

/// An error reply.
struct ErrorAnswer {
  std::int64_t code = 0;
  std::string message;
  /// A write cancelled the snapshot the work ran on: the work may run again
  /// on a new one.
  bool retry = false;
};

/// A handler's one answer: a result, a result written as JSON text already
/// (the large ones), or an error.
using Answer = std::variant<Json, protocol::WrittenJson, ErrorAnswer>;

/// What a handler reads besides its input.
struct Context {
  /// The snapshot; none for `Reads::Text` handlers.
  incremental::IncrementalDb *snapshot = nullptr;
  /// The document the params name; none for requests that name none.
  const Document *document = nullptr;
  text::PositionEncoding encoding = text::PositionEncoding::Utf16;
  protocol::MarkupFormats markup{};
  /// The server's completion candidates, made once per installed index;
  /// none where nobody keeps them (each completion then makes its own).
  ide::CompletionSourcesMemo *completion_sources = nullptr;

  /// The document's line index; the request names a document.
  [[nodiscard]] const text::LineIndex &lines() const { return document->buffer->index(); }
  /// The byte offset of a client position in the document, at most its
  /// length.
  [[nodiscard]] std::uint32_t offset_of(const protocol::Position &position) const {
    return protocol::offset_at(lines(), position, encoding);
  }
  [[nodiscard]] protocol::Range range_of(std::uint64_t start, std::uint64_t end) const {
    return protocol::range_of(lines(), start, end, encoding);
  }
};

/// The table's document lookup and reads of `method`.
Lookup lookup_of(protocol::RequestMethod method);
Reads reads_of(protocol::RequestMethod method);
/// Whether a request of `lookup` serves a document of `kind`.
bool serves(Lookup lookup, DocumentKind kind);

/// The answer of a database handler whose snapshot is gone (the server is
/// stopping): [] for the workspace symbols, which are never null, else null.
Answer answer_without_database(protocol::RequestMethod method);

/// Runs `work` and gives its answer. A job the database cancelled answers
/// -32801 "content modified" (the client asks again); any other failure is
/// logged and answers -32603 "internal error".
template <typename Work> Answer answer(protocol::RequestMethod method, Work &&work) noexcept;

/// The client's cancellation of one request, shared by the main loop, which
/// cancels it, and the request's job: a job not started yet does no work,
/// and the queries of the snapshot a running job reads stop.
class RequestCancel {
public:
  void cancel();
  [[nodiscard]] bool cancelled() const noexcept {
    return cancelled_.load(std::memory_order_relaxed);
  }
  /// Stops the queries behind `token` once the request is cancelled, at
  /// once when it is already.
  void watch(incremental::CancellationToken token);

private:
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::optional<incremental::CancellationToken> token_;
};

/// How often a job runs again on a new snapshot after a write cancelled
/// its last one, before it answers "content modified".
inline constexpr int kSnapshotAttempts = 16;

/// Runs `work` on a snapshot from `take`; when a write cancelled it (a
/// change of another document, an index installed), again on a new
/// snapshot, which sees the write. The read's own document having changed
/// is not retried: that is answered "content modified" at once. A request
/// the client cancelled (`cancel`, when there is one) stops: it is not run,
/// or not run again, and its queries stop; its answer is "request
/// cancelled", which nobody waits for.
Answer run_on_snapshots(const std::function<std::unique_ptr<incremental::Snapshot>()> &take,
                        const std::function<Answer(incremental::IncrementalDb *)> &work,
                        RequestCancel *cancel = nullptr);

/// The failure mapping of `answer`, out of line: called from its catch
/// blocks with the exception in flight.
Answer answer_failure(protocol::RequestMethod method) noexcept;

template <typename Work> Answer answer(protocol::RequestMethod method, Work &&work) noexcept {
  try {
    return std::forward<Work>(work)();
  } catch (...) {
    return answer_failure(method);
  }
}

/// Runs `handler` on `input` as every request runs: a handler that reads
/// the database answers `answer_without_database` when the snapshot is
/// gone, and what it throws is mapped by `answer`.
template <typename Input>
Answer run(protocol::RequestMethod method, Reads reads, const Context &context,
           Answer (*handler)(const Context &, Input &), Input &input) noexcept {
  if (reads != Reads::Text && context.snapshot == nullptr) {
    return answer_without_database(method);
  }
  return answer(method, [&] { return handler(context, input); });
}

} // namespace orvex::lsp::handlers
