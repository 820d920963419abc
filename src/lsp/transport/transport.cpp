#include "src/lsp/transport/transport.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sys/uio.h>

#include "orvex-base/log.hpp"

namespace orvex::lsp::transport {

namespace {

// The most one write call is given.
constexpr std::size_t kWriteStep = 32 * 1024;

} // namespace

struct IoStatus {
  std::mutex mutex;
  std::optional<Error> read_error;
  std::optional<Error> write_error;
};

bool Connection::output_pending() const {
  if (!output || output->ended.load()) {
    return false;
  }
  // The written count is read first: a message written between the two
  // reads can only make this say "pending" once more, never miss one.
  const std::uint64_t written = output->written.load();
  return written < sender.queued_total();
}

void read_messages(ByteSource &source, const runtime::Sender<Message> &sink,
                   std::optional<Error> *read_error) {
  FrameReader reader(source);
  while (auto frame = reader.next()) {
    Message message = std::holds_alternative<std::string>(*frame)
                          ? read_message(std::get<std::string>(*frame))
                          : Message(Malformed{kInvalidRequest, std::nullopt,
                                              std::get<FramingError>(*frame).problem});
    if (const auto *malformed = std::get_if<Malformed>(&message)) {
      ORVEX_DEBUG(kLogTarget, "malformed message: {}", malformed->problem);
    }
    const auto *notification = std::get_if<Notification>(&message);
    const bool exit = notification != nullptr && notification->method == "exit";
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

Result<void> write_message(int fd, const Message &message, std::atomic<std::uint64_t> *bytes) {
  const std::string body = message_text(message);
  const std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  const std::size_t total = header.size() + body.size();
  std::size_t offset = 0;
  while (offset < total) {
    // At most one step per call: a pipe write blocks until it is done, and
    // the progress of a large message should be seen while it is read.
    std::size_t budget = kWriteStep;
    iovec parts[2];
    int count = 0;
    if (offset < header.size()) {
      const std::size_t length = std::min(header.size() - offset, budget);
      parts[count++] = {const_cast<char *>(header.data()) + offset, length};
      budget -= length;
    }
    const std::size_t body_offset = offset > header.size() ? offset - header.size() : 0;
    if (const std::size_t length = std::min(body.size() - body_offset, budget); length > 0) {
      parts[count++] = {const_cast<char *>(body.data()) + body_offset, length};
    }
    const ssize_t written = ::writev(fd, parts, count);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail(std::strerror(errno));
    }
    offset += static_cast<std::size_t>(written);
    if (bytes != nullptr) {
      bytes->fetch_add(static_cast<std::uint64_t>(written));
    }
  }
  return {};
}

IoThreads::~IoThreads() { detach(); }

Result<void> IoThreads::join() {
  reader_.join();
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
  writer_.detach();
}

Result<Transport> open_transport(int input_fd, int output_fd) {
  auto [in_sender, in_receiver] = runtime::channel<Message>();
  auto [out_sender, out_receiver] = runtime::channel<Message>();
  auto status = std::make_shared<IoStatus>();
  auto progress = std::make_shared<OutputProgress>();
  Transport transport;
  transport.threads.status_ = status;

  auto reader = runtime::NamedThread::spawn(
      "orvex-lsp-in", [input_fd, sink = std::move(in_sender), status]() mutable {
        FdSource source(input_fd);
        std::optional<Error> error;
        read_messages(source, sink, &error);
        if (error) {
          const std::lock_guard lock(status->mutex);
          status->read_error = std::move(error);
        }
        sink.release();
      });
  if (!reader) {
    return std::unexpected(reader.error().context("failed to start the reader thread"));
  }
  auto writer = runtime::NamedThread::spawn(
      "orvex-lsp-out", [output_fd, queue = std::move(out_receiver), status, progress]() mutable {
        // A closed pipe must fail the write, not end the process.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        while (auto message = queue.recv()) {
          if (auto written = write_message(output_fd, *message, &progress->bytes); !written) {
            ORVEX_ERROR(kLogTarget, "failed to write a message: {}", written.error().to_string());
            const std::lock_guard lock(status->mutex);
            status->write_error = written.error();
            break;
          }
          progress->written.fetch_add(1);
        }
        progress->ended.store(true);
        queue.release();
      });
  if (!writer) {
    return std::unexpected(writer.error().context("failed to start the writer thread"));
  }
  transport.threads.reader_ = std::move(*reader);
  transport.threads.writer_ = std::move(*writer);
  transport.connection =
      Connection{std::move(out_sender), std::move(in_receiver), std::move(progress)};
  return transport;
}

} // namespace orvex::lsp::transport
