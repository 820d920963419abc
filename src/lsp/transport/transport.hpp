// The connection to the editor: a reader thread that frames and reads
// messages from one file descriptor onto the client-in channel, a render
// thread that turns what arrives on the client-out channel into text at
// once, and a writer thread that writes that text to another descriptor.
// Both channels are unbounded: the server never waits to send. What bounds
// the memory of an editor that sends without reading is the reader: it
// stops reading while more than `kOutputHighWater` bytes of text wait to be
// written (until they are below `kOutputLowWater`), and while it is
// `kReadAhead` messages ahead of the main loop, which takes none while the
// output is so backlogged; the editor's own writes block instead.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "orvex-base/error.hpp"
#include "src/lsp/runtime/channel.hpp"
#include "src/lsp/runtime/thread.hpp"
#include "src/lsp/transport/framing.hpp"
#include "src/lsp/transport/message.hpp"

namespace orvex::lsp::transport {

/// The bytes of text waiting to be written above which the server stops
/// reading the editor's messages. An editor that writes a burst before it
/// reads anything must still get all of its answers: several megabytes of
/// them must fit, so the mark is well above that; and the server's memory
/// stays within tens of megabytes over its idle figure for an editor that
/// goes on sending without reading.
inline constexpr std::uint64_t kOutputHighWater = std::uint64_t{32} << 20;
/// Once stopped, reading goes on when the text waiting is below this: the
/// half between the marks spares a wake-up per message read.
inline constexpr std::uint64_t kOutputLowWater = std::uint64_t{16} << 20;
/// The messages queued for the editor and not yet text that the main loop
/// lets be before it takes the next client message. The queued messages
/// are values several times the size of their text and uncounted until
/// rendered; rendering is work, not a wait, so this catches up at once.
inline constexpr std::uint64_t kRenderAhead = 16;

/// How far the writer has got through the client-out queue.
struct OutputProgress {
  /// Messages written in full.
  std::atomic<std::uint64_t> written{0};
  /// Bytes written, the part of a message written so far among them.
  std::atomic<std::uint64_t> bytes{0};
  /// Bytes of text rendered and not written yet, header included.
  std::atomic<std::uint64_t> waiting{0};
  /// Set once the writer has ended, so nothing queued is still to come.
  std::atomic<bool> ended{false};
  /// Messages the render thread has turned into text.
  std::atomic<std::uint64_t> rendered{0};

  /// Whether the editor is that far behind in reading: more than the
  /// high-water mark waits, or, for a caller that found it so before
  /// (`held`), more than the low-water mark. Never once the writer has
  /// ended, since then nothing drains and nothing is kept.
  bool backlogged(bool held) const;
  /// Waits while more than `kRenderAhead` of the `queued` messages are not
  /// text yet, and the writer has not ended.
  void await_rendering(std::uint64_t queued) const;
  /// The render thread has rendered one more message (or the writer has
  /// ended): wakes a caller of `await_rendering`.
  void note_rendered();

private:
  mutable std::mutex render_mutex_;
  mutable std::condition_variable render_done_;
  mutable std::atomic<bool> awaiting_{false};
};

/// The client messages the reader reads ahead of what the main loop has
/// taken. The main loop takes none while it holds its intake, so this is
/// what stops the reader then, and what an editor that keeps sending meets
/// as a blocked write.
inline constexpr std::uint64_t kReadAhead = 64;

/// Where the reader waits before it reads the next message: while the
/// output is backlogged, and while `kReadAhead` messages it has passed on
/// are not taken yet (once the consumer counts what it takes).
class ReadGate {
public:
  /// The reader has passed one more message on.
  void passed_on();
  /// The consumer has taken one message. The first call starts the bound
  /// on the reader's lead: a consumer that never calls it sets none.
  void took_message();
  /// The consumer takes no more messages: the reader reads on unbounded,
  /// so that it sees the end of input or `exit`.
  void open();
  /// Wakes the reader to look again: the text waiting fell below the
  /// low-water mark, or the writer ended.
  void wake();
  /// Returns once the reader may read on.
  void wait(const OutputProgress &output);

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t passed_on_ = 0;
  std::uint64_t taken_ = 0;
  bool counting_ = false;
  bool open_ = false;
  bool waiting_ = false;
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
  /// The reader's gate; none when no reader feeds `receiver`.
  std::shared_ptr<ReadGate> gate;

  /// Whether a message queued on `sender` is still being written or waits
  /// to be: the editor has not seen it yet.
  bool output_pending() const;
  /// `OutputProgress::backlogged`; false without a writer.
  bool output_backlogged(bool held) const;
  /// `OutputProgress::await_rendering` for what `sender` has queued.
  void await_rendering() const;
  /// `ReadGate::took_message`, for each message taken from `receiver`;
  /// nothing without a reader.
  void took_message() const;
};

/// What the reader waits on before each message: nothing without a gate;
/// with one, `output` must be given too.
struct ReadThrottle {
  ReadGate *gate = nullptr;
  const OutputProgress *output = nullptr;
};

/// The reader's loop: frames from `source` onto `sink` until the input ends,
/// an `exit` notification has been passed on, or nobody receives any more.
/// Framing errors become `Malformed` items (-32600, id null). With a
/// throttle, each message is read only once its gate lets the reader on.
void read_messages(ByteSource &source, const runtime::Sender<Message> &sink,
                   std::optional<Error> *read_error = nullptr, ReadThrottle throttle = {});

/// `message` with its Content-Length header, as it goes on the wire.
std::string framed_text(const Message &message);

/// Writes `text` to `fd`; the system's reason on failure. With `progress`,
/// each write's byte count is added to its `bytes` and taken from its
/// `waiting`, and `gate` is woken when the text waiting falls below the
/// low-water mark.
Result<void> write_text(int fd, std::string_view text, OutputProgress *progress = nullptr,
                        ReadGate *gate = nullptr);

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
  runtime::NamedThread renderer_;
  runtime::NamedThread writer_;
  std::shared_ptr<IoStatus> status_;
};

struct Transport {
  Connection connection;
  IoThreads threads;
};

/// Starts the reader on `input_fd`, the render thread, and the writer on
/// `output_fd`. The
/// descriptors are not closed by the transport.
Result<Transport> open_transport(int input_fd, int output_fd);

} // namespace orvex::lsp::transport
