// A JSON-RPC client for end-to-end runs of `orvex lsp`: it starts the built
// program on pipes, writes messages, framed bodies or raw bytes to its
// standard input, and collects what it writes back. Every wait has a
// deadline, so a server that hangs fails a test instead of stalling the run.
//
// A reader thread parses the framed messages of the server's standard output
// as they come (or, when asked, only from `start_reading()` on, for clients
// that write everything before they read anything); another thread keeps its
// standard error. The framing is parsed here on its own, without the
// server's codec, so a fault in that codec cannot hide itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvex::testing {

using Json = nlohmann::json;
using std::chrono::milliseconds;

/// How long a test waits for an answer it expects before it fails.
inline constexpr milliseconds kAnswerTimeout{10'000};

/// The built `orvex` program (`ORVEX_BINARY_DIR/orvex`, or the environment
/// variable `ORVEX_PROGRAM` when it is set).
std::filesystem::path orvex_program();

/// This process's environment without the variables that turn on the
/// server's logs (`ORVEX_LOG`, `ORVEX_LOG_STYLE`), plus `extra` ("NAME=value").
std::vector<std::string> quiet_environment(std::vector<std::string> extra = {});

struct ServerOptions {
  std::filesystem::path program = orvex_program();
  std::vector<std::string> arguments = {"lsp"};
  std::vector<std::string> environment = quiet_environment();
  /// False for a client that writes everything first: nothing is read from
  /// the server's output until `start_reading()`.
  bool read_while_writing = true;
};

/// One message as the server framed it: the parsed JSON and the body's
/// exact bytes (for checks the parsed value cannot show, such as how an id
/// was written), and when the client read its last byte, before parsing it
/// (so that a timed answer leaves out the client's own parse of it and of
/// the messages read with it).
struct Received {
  Json json;
  std::string body;
  std::chrono::steady_clock::time_point arrival;
};

/// An `orvex lsp` process and the client side of its pipes.
class LspServer {
public:
  explicit LspServer(ServerOptions options = {});
  LspServer(const LspServer &) = delete;
  LspServer &operator=(const LspServer &) = delete;
  /// Kills the process when it still runs and joins the threads.
  ~LspServer();

  [[nodiscard]] pid_t pid() const { return pid_; }

  // Writing. Each returns false when the bytes could not all be written
  // within the deadline (the server stopped reading, or it exited).
  bool send(const Json &message, milliseconds timeout = kAnswerTimeout);
  bool send_body(std::string_view body, milliseconds timeout = kAnswerTimeout);
  bool send_raw(std::string_view bytes, milliseconds timeout = kAnswerTimeout);
  /// Writes `bytes` until they are all written or the deadline passes (the
  /// server stopped reading, or it exited); how many were written.
  std::size_t send_some(std::string_view bytes, milliseconds timeout);
  /// Closes the server's standard input (the end of its input).
  void close_input();
  /// Before `start_reading()`: closes the client's end of the server's
  /// standard output, as an editor that goes away does; the server's writes
  /// fail from then on, and nothing more is received.
  void close_output();

  // Requests and notifications; `request` returns the id it used.
  Json request(const std::string &method, const Json &params = Json::object());
  void notify(const std::string &method, const Json &params = Json::object());
  /// Sends a request and waits for its response; none on time-out.
  std::optional<Json> call(const std::string &method, const Json &params = Json::object(),
                           milliseconds timeout = kAnswerTimeout);

  /// `initialize` with `params` (the params of a plain client by default):
  /// its response, or none on time-out.
  std::optional<Json> initialize(const Json &params = default_initialize_params());
  /// `initialize` and then `initialized`; false when the reply did not come.
  bool handshake(const Json &params = default_initialize_params());
  /// `shutdown`, its reply, `exit`, and the exit code (none on time-out).
  std::optional<int> shutdown_and_exit(milliseconds timeout = kAnswerTimeout);
  static Json default_initialize_params();

  // Reading.
  /// Starts the reader when the options held it back.
  void start_reading();
  /// Before `start_reading()`: reads on the calling thread until a message
  /// not returned before is in, and returns it (none on time-out). Without
  /// the reader thread's hand-over, for timing round trips.
  std::optional<Received> read_next(milliseconds timeout = kAnswerTimeout);
  /// Before `start_reading()`: waits until the server has written something
  /// that is not read yet, without reading it.
  bool output_pending(milliseconds timeout = kAnswerTimeout);
  /// The next response to `id` that no earlier call returned (ids compare
  /// as JSON: 1 and "1" differ), so a test that reuses an id gets each of
  /// its answers in turn.
  std::optional<Received> wait_for_response(const Json &id, milliseconds timeout = kAnswerTimeout);
  /// Waits until `done` holds for the messages received so far.
  bool wait_until(const std::function<bool(const std::vector<Received> &)> &done,
                  milliseconds timeout = kAnswerTimeout);
  /// Waits until at least `count` messages have been received.
  bool wait_for_messages(std::size_t count, milliseconds timeout = kAnswerTimeout);
  /// Everything received so far, in order.
  [[nodiscard]] std::vector<Received> received() const;
  /// How many responses (not server requests or notifications) each id got,
  /// keyed by the id's compact JSON.
  [[nodiscard]] std::unordered_map<std::string, std::size_t> responses_per_id() const;
  /// Text that was not a well-framed message (none when all output was).
  [[nodiscard]] std::string framing_errors() const;

  // The process.
  /// The exit code once the process has ended; none when it has not ended
  /// by the deadline (it is then killed) or ended by a signal. Waits for the
  /// output threads to drain too, so everything written is in `received()`
  /// and `standard_error()` afterwards.
  std::optional<int> wait_for_exit(milliseconds timeout = kAnswerTimeout);
  /// "exit N", "signal N" or "timed out" for the last `wait_for_exit`.
  [[nodiscard]] const std::string &exit_reason() const { return exit_reason_; }
  /// Whether the process still runs (it is reaped when it has ended).
  bool running();
  /// The server's standard error so far.
  [[nodiscard]] std::string standard_error() const;
  /// Resident memory (VmRSS) of the process in KiB; none once it has ended.
  [[nodiscard]] std::optional<long> resident_kib() const;

private:
  void read_output();
  void read_errors();
  void parse_frames(std::string &buffer);
  void join_threads();
  bool reap(int options);

  ServerOptions options_;
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  long long next_id_ = 1;
  bool reaped_ = false;
  std::string exit_reason_;
  std::optional<int> exit_code_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Received> received_;
  std::unordered_map<std::string, std::vector<std::size_t>> responses_;
  std::unordered_map<std::string, std::size_t> taken_;
  std::string framing_errors_;
  std::string standard_error_;
  std::string unparsed_;        // output read by `read_next` but not framed yet
  std::size_t next_unread_ = 0; // the next message `read_next` returns
  bool output_ended_ = false;

  std::thread output_thread_;
  std::thread error_thread_;
};

/// `{"jsonrpc":"2.0","id":id,"method":method,"params":params}`; params
/// left out when they are discarded (`Json::value_t::discarded`).
Json request_message(const Json &id, const std::string &method, const Json &params);
Json notification_message(const std::string &method, const Json &params);
/// `body` framed with its Content-Length header.
std::string frame(std::string_view body);

} // namespace orvex::testing
