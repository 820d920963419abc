// The connection to the editor: a reader thread that frames and reads
// messages from one file descriptor onto the client-in channel, and a
// writer thread that writes what arrives on the client-out channel to
// another. Both channels are unbounded: the server never waits to send, and
// a client that writes without reading never blocks the reader.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "orvex-base/error.hpp"
#include "src/lsp/runtime/channel.hpp"
#include "src/lsp/runtime/thread.hpp"
#include "src/lsp/transport/framing.hpp"
#include "src/lsp/transport/message.hpp"

namespace orvex::lsp::transport {

/// How far the writer has got through the client-out queue.
struct OutputProgress {
  /// Messages written in full.
  std::atomic<std::uint64_t> written{0};
  /// Bytes written, the part of a message written so far among them.
  std::atomic<std::uint64_t> bytes{0};
  /// Set once the writer has ended, so nothing queued is still to come.
  std::atomic<bool> ended{false};
};

/// The server's ends of the connection.
struct Connection {
  /// Messages to the editor.
  runtime::Sender<Message> sender;
  /// Messages from the editor, malformed input among them; closed when the
  /// reader has ended (end of input, after an `exit` notification, or a
  /// read error).
  runtime::Receiver<Message> receiver;
  /// The writer's progress; none when no writer serves `sender`.
  std::shared_ptr<const OutputProgress> output;

  /// Whether a message queued on `sender` is still being written or waits
  /// to be: the editor has not seen it yet.
  bool output_pending() const;
};

/// The reader's loop: frames from `source` onto `sink` until the input ends,
/// an `exit` notification has been passed on, or nobody receives any more.
/// Framing errors become `Malformed` items (-32600, id null).
void read_messages(ByteSource &source, const runtime::Sender<Message> &sink,
                   std::optional<Error> *read_error = nullptr);

/// Writes `message` to `fd` with its header; the system's reason on failure.
/// Each write's byte count is added to `bytes` when one is given.
Result<void> write_message(int fd, const Message &message,
                           std::atomic<std::uint64_t> *bytes = nullptr);

struct IoStatus;

/// The two threads of an open transport.
class IoThreads {
public:
  IoThreads() = default;
  IoThreads(IoThreads &&) noexcept = default;
  IoThreads &operator=(IoThreads &&) noexcept = default;
  ~IoThreads();

  /// Waits for the reader, then the writer; the first read or write error
  /// they ended with, if any. The writer ends once every sender of the
  /// client-out channel is gone and the queue is written.
  Result<void> join();
  /// Waits for the writer alone.
  Result<void> join_writer();
  /// Lets both threads run on by themselves.
  void detach();

private:
  friend struct Transport;
  friend Result<struct Transport> open_transport(int input_fd, int output_fd);
  runtime::NamedThread reader_;
  runtime::NamedThread writer_;
  std::shared_ptr<IoStatus> status_;
};

struct Transport {
  Connection connection;
  IoThreads threads;
};

/// Starts the reader on `input_fd` and the writer on `output_fd`. The
/// descriptors are not closed by the transport.
Result<Transport> open_transport(int input_fd, int output_fd);

} // namespace orvex::lsp::transport
