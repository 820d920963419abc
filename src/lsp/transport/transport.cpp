#include "src/lsp/transport/transport.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sys/uio.h>

#include "orvex-base/log.hpp"

namespace orvex::lsp::transport {

namespace {

constexpr std::string_view kLogTarget = "orvex::lsp::transport";

} // namespace

struct IoStatus {
  std::mutex mutex;
  std::optional<Error> read_error;
  std::optional<Error> write_error;
};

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

Result<void> write_message(int fd, const Message &message) {
  const std::string body = message_text(message);
  const std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  iovec parts[2] = {{const_cast<char *>(header.data()), header.size()},
                    {const_cast<char *>(body.data()), body.size()}};
  int first = 0;
  while (first < 2) {
    const ssize_t written = ::writev(fd, parts + first, 2 - first);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail(std::strerror(errno));
    }
    auto left = static_cast<std::size_t>(written);
    while (first < 2 && left >= parts[first].iov_len) {
      left -= parts[first].iov_len;
      ++first;
    }
    if (first < 2) {
      parts[first].iov_base = static_cast<char *>(parts[first].iov_base) + left;
      parts[first].iov_len -= left;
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
      "orvex-lsp-out", [output_fd, queue = std::move(out_receiver), status]() mutable {
        // A closed pipe must fail the write, not end the process.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        while (auto message = queue.recv()) {
          if (auto written = write_message(output_fd, *message); !written) {
            ORVEX_ERROR(kLogTarget, "failed to write a message: {}", written.error().to_string());
            const std::lock_guard lock(status->mutex);
            status->write_error = written.error();
            break;
          }
        }
        queue.release();
      });
  if (!writer) {
    return std::unexpected(writer.error().context("failed to start the writer thread"));
  }
  transport.threads.reader_ = std::move(*reader);
  transport.threads.writer_ = std::move(*writer);
  transport.connection = Connection{std::move(out_sender), std::move(in_receiver)};
  return transport;
}

} // namespace orvex::lsp::transport
