#include "src/lsp/transport/transport.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <sys/uio.h>

#include "orvex-base/log.hpp"

namespace orvex::lsp::transport {

namespace {

// The most one write call is given.
constexpr std::size_t kWriteStep = 32 * 1024;

// The text the render thread has made and the writer has still to write,
// in the order of the client-out channel.
class TextQueue {
public:
  // Queues `text`; false once the writer has gone, when nothing more is
  // written.
  bool push(std::string text) {
    {
      const std::lock_guard lock(mutex_);
      if (abandoned_) {
        return false;
      }
      texts_.push_back(std::move(text));
    }
    ready_.notify_one();
    return true;
  }

  // The next text, waiting as long as it takes (polling first, as a channel
  // does, so an answer right after the last costs no wake-up); none once
  // the render thread has ended and everything is taken.
  std::optional<std::string> pop() {
    runtime::spin_briefly([&] {
      const std::lock_guard lock(mutex_);
      return !texts_.empty() || closed_;
    });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !texts_.empty() || closed_; });
    if (texts_.empty()) {
      return std::nullopt;
    }
    std::string text = std::move(texts_.front());
    texts_.pop_front();
    return text;
  }

  // The render thread has ended: nothing more comes.
  void close() {
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  // The writer has ended: what is queued is dropped, and so is what comes.
  void abandon() {
    const std::lock_guard lock(mutex_);
    abandoned_ = true;
    texts_.clear();
  }

private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> texts_;
  bool closed_ = false;
  bool abandoned_ = false;
};

// Writes `text` in steps of at most `kWriteStep`, calling `wrote` with the
// byte count of each write.
template <typename Wrote> Result<void> write_all(int fd, std::string_view text, Wrote &&wrote) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    // At most one step per call: a pipe write blocks until it is done, and
    // the progress of a large message should be seen while it is read.
    const std::size_t length = std::min(text.size() - offset, kWriteStep);
    const ssize_t written = ::write(fd, text.data() + offset, length);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail(std::strerror(errno));
    }
    offset += static_cast<std::size_t>(written);
    wrote(static_cast<std::uint64_t>(written));
  }
  return {};
}

} // namespace

struct IoStatus {
  std::mutex mutex;
  std::optional<Error> read_error;
  std::optional<Error> write_error;
};

bool OutputProgress::backlogged(bool held) const {
  if (ended.load()) {
    return false;
  }
  return waiting.load() > (held ? kOutputLowWater : kOutputHighWater);
}

void OutputProgress::await_rendering(std::uint64_t queued) const {
  const auto caught_up = [&] { return ended.load() || queued <= rendered.load() + kRenderAhead; };
  if (caught_up()) {
    return;
  }
  std::unique_lock lock(render_mutex_);
  // Raised before the look under the lock: the render thread's count then
  // either shows in the look or finds the flag and wakes this wait.
  awaiting_.store(true);
  render_done_.wait(lock, caught_up);
  awaiting_.store(false);
}

void OutputProgress::note_rendered() {
  if (awaiting_.load()) {
    { const std::lock_guard lock(render_mutex_); }
    render_done_.notify_all();
  }
}

void ReadGate::passed_on() {
  const std::lock_guard lock(mutex_);
  ++passed_on_;
}

void ReadGate::took_message() {
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    ++taken_;
    counting_ = true;
    wake = waiting_ && passed_on_ - taken_ <= kReadAhead / 2;
  }
  if (wake) {
    changed_.notify_all();
  }
}

void ReadGate::open() {
  {
    const std::lock_guard lock(mutex_);
    open_ = true;
  }
  changed_.notify_all();
}

void ReadGate::wake() {
  // Taken so that a reader between its look and its wait gets the wake-up.
  { const std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

void ReadGate::wait(const OutputProgress &output) {
  std::unique_lock lock(mutex_);
  // Both bounds, once met, hold until the lag is half as long again: the
  // reader then reads a run of messages per wake-up, not one.
  bool backlogged = output.backlogged(false);
  bool ahead = false;
  const auto may_read = [&] {
    backlogged = output.backlogged(backlogged);
    ahead = counting_ && passed_on_ - taken_ > (ahead ? kReadAhead / 2 : kReadAhead - 1);
    return open_ || (!backlogged && !ahead);
  };
  if (may_read()) {
    return;
  }
  waiting_ = true;
  changed_.wait(lock, may_read);
  waiting_ = false;
}

bool Connection::output_pending() const {
  if (!output || output->ended.load()) {
    return false;
  }
  // The written count is read first: a message written between the two
  // reads can only make this say "pending" once more, never miss one.
  const std::uint64_t written = output->written.load();
  return written < sender.queued_total();
}

bool Connection::output_backlogged(bool held) const { return output && output->backlogged(held); }

void Connection::await_rendering() const {
  if (output) {
    output->await_rendering(sender.queued_total());
  }
}

void Connection::took_message() const {
  if (gate) {
    gate->took_message();
  }
}

void read_messages(ByteSource &source, const runtime::Sender<Message> &sink,
                   std::optional<Error> *read_error, ReadThrottle throttle) {
  FrameReader reader(source);
  for (;;) {
    if (throttle.gate != nullptr) {
      throttle.gate->wait(*throttle.output);
    }
    auto frame = reader.next();
    if (!frame) {
      break;
    }
    Message message = std::holds_alternative<std::string>(*frame)
                          ? read_message(std::get<std::string>(*frame))
                          : Message(Malformed{kInvalidRequest, std::nullopt,
                                              std::get<FramingError>(*frame).problem});
    if (const auto *malformed = std::get_if<Malformed>(&message)) {
      ORVEX_DEBUG(kLogTarget, "malformed message: {}", malformed->problem);
    }
    const auto *notification = std::get_if<Notification>(&message);
    const bool exit = notification != nullptr && notification->method == "exit";
    if (throttle.gate != nullptr) {
      throttle.gate->passed_on();
    }
    if (sink.send(std::move(message))) {
      return; // nobody listens any more
    }
    if (exit) {
      return;
    }
  }
  if (read_error != nullptr && reader.read_error()) {
    *read_error = reader.read_error();
  }
}

std::string framed_text(const Message &message) {
  const std::string body = message_text(message);
  const std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  std::string text;
  text.reserve(header.size() + body.size());
  text += header;
  text += body;
  return text;
}

Result<void> write_text(int fd, std::string_view text, OutputProgress *progress, ReadGate *gate) {
  return write_all(fd, text, [&](std::uint64_t written) {
    if (progress == nullptr) {
      return;
    }
    progress->bytes.fetch_add(written);
    const std::uint64_t before = progress->waiting.fetch_sub(written);
    if (gate != nullptr && before > kOutputLowWater && before - written <= kOutputLowWater) {
      gate->wake();
    }
  });
}

IoThreads::~IoThreads() { detach(); }

Result<void> IoThreads::join() {
  reader_.join();
  renderer_.join();
  writer_.join();
  if (!status_) {
    return {};
  }
  const std::lock_guard lock(status_->mutex);
  if (status_->read_error) {
    return std::unexpected(status_->read_error->context("failed to read standard input"));
  }
  if (status_->write_error) {
    return std::unexpected(status_->write_error->context("failed to write standard output"));
  }
  return {};
}

Result<void> IoThreads::join_writer() {
  renderer_.join();
  writer_.join();
  if (!status_) {
    return {};
  }
  const std::lock_guard lock(status_->mutex);
  if (status_->write_error) {
    return std::unexpected(status_->write_error->context("failed to write standard output"));
  }
  return {};
}

void IoThreads::detach() {
  reader_.detach();
  renderer_.detach();
  writer_.detach();
}

Result<Transport> open_transport(int input_fd, int output_fd) {
  auto [in_sender, in_receiver] = runtime::channel<Message>();
  auto [out_sender, out_receiver] = runtime::channel<Message>();
  auto status = std::make_shared<IoStatus>();
  auto progress = std::make_shared<OutputProgress>();
  auto gate = std::make_shared<ReadGate>();
  auto texts = std::make_shared<TextQueue>();
  Transport transport;
  transport.threads.status_ = status;

  auto reader = runtime::NamedThread::spawn(
      "orvex-lsp-in", [input_fd, sink = std::move(in_sender), status, gate, progress]() mutable {
        FdSource source(input_fd);
        std::optional<Error> error;
        read_messages(source, sink, &error, ReadThrottle{gate.get(), progress.get()});
        if (error) {
          const std::lock_guard lock(status->mutex);
          status->read_error = std::move(error);
        }
        sink.release();
      });
  if (!reader) {
    return std::unexpected(reader.error().context("failed to start the reader thread"));
  }
  // The messages become text as soon as they are queued: the text is what
  // the back-pressure counts, and it is smaller than the values it renders.
  auto renderer = runtime::NamedThread::spawn(
      "orvex-lsp-render", [queue = std::move(out_receiver), texts, progress]() mutable {
        while (auto message = queue.recv()) {
          std::string text = framed_text(*message);
          message.reset();
          progress->waiting.fetch_add(text.size());
          const bool queued = texts->push(std::move(text));
          progress->rendered.fetch_add(1);
          progress->note_rendered();
          if (!queued) {
            break; // the writer has failed
          }
        }
        texts->close();
        queue.release();
      });
  if (!renderer) {
    return std::unexpected(renderer.error().context("failed to start the render thread"));
  }
  auto writer = runtime::NamedThread::spawn(
      "orvex-lsp-out", [output_fd, texts, status, progress, gate]() mutable {
        // A closed pipe must fail the write, not end the process.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        while (auto text = texts->pop()) {
          if (auto written = write_text(output_fd, *text, progress.get(), gate.get()); !written) {
            ORVEX_ERROR(kLogTarget, "failed to write a message: {}", written.error().to_string());
            const std::lock_guard lock(status->mutex);
            status->write_error = written.error();
            break;
          }
          progress->written.fetch_add(1);
        }
        progress->ended.store(true);
        texts->abandon();
        // A reader held back by the output reads on, and the main loop does
        // not wait for the render thread: nothing drains now.
        gate->wake();
        progress->note_rendered();
      });
  if (!writer) {
    return std::unexpected(writer.error().context("failed to start the writer thread"));
  }
  transport.threads.reader_ = std::move(*reader);
  transport.threads.renderer_ = std::move(*renderer);
  transport.threads.writer_ = std::move(*writer);
  transport.connection = Connection{std::move(out_sender), std::move(in_receiver),
                                    std::move(progress), std::move(gate)};
  return transport;
}

} // namespace orvex::lsp::transport
