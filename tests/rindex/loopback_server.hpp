// A small HTTP server for tests: it listens on 127.0.0.1 at a port the
// system picks, answers each request from a handler on its own thread, one
// connection at a time, and records what it was asked. It is stopped (and
// its thread joined) by its destructor, so no test leaves it running.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace orvex::testing {

/// One request as the server read it.
struct SeenRequest {
  /// "/v1/manifest.json".
  std::string target;
  /// The header lines, "Name: value" each, as sent.
  std::vector<std::string> headers;

  /// The value of the first header named `name` (any case), or none.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const {
    for (const std::string &line : headers) {
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos || colon != name.size()) {
        continue;
      }
      bool same = true;
      for (std::size_t index = 0; index < colon; ++index) {
        same = same && std::tolower(static_cast<unsigned char>(line[index])) ==
                           std::tolower(static_cast<unsigned char>(name[index]));
      }
      if (same) {
        std::size_t start = colon + 1;
        while (start < line.size() && line[start] == ' ') {
          ++start;
        }
        return line.substr(start);
      }
    }
    return std::nullopt;
  }
};

/// What the server sends back.
struct CannedResponse {
  /// The whole answer, status line, headers and body, sent as it is.
  std::string bytes;
  /// After sending, keep the connection open without a word until the
  /// server stops (or 10 s pass), as a stalled server would.
  bool stall = false;
};

/// An answer with `status`, the given extra header lines and `body`, with
/// its Content-Length and "Connection: close".
inline CannedResponse http_response(int status, std::string_view body,
                                    std::vector<std::string> extra_headers = {}) {
  std::string bytes = fmt::format("HTTP/1.1 {} Status\r\n", status);
  for (const std::string &header : extra_headers) {
    bytes += header;
    bytes += "\r\n";
  }
  if (status != 304 && status != 204) {
    bytes += fmt::format("Content-Length: {}\r\n", body.size());
  }
  bytes += "Connection: close\r\n\r\n";
  bytes += body;
  return {std::move(bytes), false};
}

class LoopbackServer {
public:
  using Handler = std::function<CannedResponse(const SeenRequest &)>;

  explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) {
      throw std::runtime_error("socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
      ::close(listener_);
      throw std::runtime_error("bind");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  LoopbackServer(const LoopbackServer &) = delete;
  LoopbackServer &operator=(const LoopbackServer &) = delete;

  ~LoopbackServer() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
  }

  /// "http://127.0.0.1:{port}".
  [[nodiscard]] std::string base_url() const { return fmt::format("http://127.0.0.1:{}", port_); }
  [[nodiscard]] std::uint16_t port() const { return port_; }

  /// Every request so far, in order.
  [[nodiscard]] std::vector<SeenRequest> requests() const {
    const std::scoped_lock lock(mutex_);
    return requests_;
  }

private:
  // Waits for `socket` to become readable for up to 50 ms at a time, so that
  // a stop is noticed quickly.
  bool wait_readable(int socket) const {
    while (!stopping_) {
      pollfd poll_entry{socket, POLLIN, 0};
      const int ready = ::poll(&poll_entry, 1, 50);
      if (ready > 0) {
        return true;
      }
      if (ready < 0) {
        return false;
      }
    }
    return false;
  }

  void serve() {
    while (wait_readable(listener_)) {
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) {
        continue;
      }
      answer(connection);
      ::close(connection);
    }
  }

  void answer(int connection) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (!wait_readable(connection)) {
        return;
      }
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) {
        return;
      }
      head.append(buffer, static_cast<std::size_t>(got));
    }
    SeenRequest request;
    std::size_t line_start = 0;
    bool first = true;
    while (true) {
      const std::size_t line_end = head.find("\r\n", line_start);
      if (line_end == std::string::npos || line_end == line_start) {
        break;
      }
      const std::string line = head.substr(line_start, line_end - line_start);
      if (first) {
        const std::size_t space = line.find(' ');
        request.target = line.substr(space + 1, line.rfind(' ') - space - 1);
        first = false;
      } else {
        request.headers.push_back(line);
      }
      line_start = line_end + 2;
    }
    {
      const std::scoped_lock lock(mutex_);
      requests_.push_back(request);
    }
    const CannedResponse response = handler_(request);
    std::size_t sent = 0;
    while (sent < response.bytes.size()) {
      const ssize_t wrote = ::send(connection, response.bytes.data() + sent,
                                   response.bytes.size() - sent, MSG_NOSIGNAL);
      if (wrote <= 0) {
        return;
      }
      sent += static_cast<std::size_t>(wrote);
    }
    if (response.stall) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!stopping_ && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }

  Handler handler_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<SeenRequest> requests_;
  std::thread thread_;
};

} // namespace orvex::testing
