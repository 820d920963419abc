/*
 * Spawns the server as a child process on three pipes and plays the client side of the protocol.
 * Outgoing messages are framed and written to a non-blocking pipe, with polling while it is full.
 * Incoming bytes reach `parse_frames` either from the reader thread or from `read_next` on the
 * calling thread, and it files messages under `mutex_` and signals `changed_`, on which the timed
 * waits sleep. `received_` keeps the messages in order, while `responses_` holds positions in it
 * for each id. At the end the process is reaped first, so that the pipes run dry and the threads
 * can be joined.
 */
#include "tests/support/lsp_client.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ; // NOLINT: the process environment, as POSIX declares it

namespace orvex::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A server that exits while the client still writes must give EPIPE, not
// end the test program.
void ignore_broken_pipes() {
  // The static's initializer runs once, however many servers a test starts. An ignored signal
  // stays ignored across exec, so the server also starts with SIGPIPE ignored.
  static const bool done = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // `std::tolower` is undefined for negative values, which a plain `char` above 127 can be.
    const auto a = static_cast<unsigned char>(text[i]);
    const auto b = static_cast<unsigned char>(prefix[i]);
    if (std::tolower(a) != std::tolower(b)) {
      return false;
    }
  }
  return true;
}

// Caps one poll at 100 ms, so callers must loop and check the deadline themselves: 2500 ms left
// gives 100, 40 ms gives 40, and a deadline already past gives 0.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 100));
}

// An id alone does not make a response: a request from the server carries one too, but with a
// `method`. Notifications have no id.
bool is_response(const Json &message) {
  return message.is_object() && message.contains("id") && !message.contains("method") &&
         (message.contains("result") || message.contains("error"));
}

} // namespace

std::filesystem::path orvex_program() {
  // A variable that is set but empty counts as unset.
  if (const char *program = std::getenv("ORVEX_PROGRAM"); program != nullptr && *program) {
    return program;
  }
#ifdef ORVEX_BINARY_DIR
  return std::filesystem::path(ORVEX_BINARY_DIR) / "orvex";
#else
  return "orvex";
#endif
}

// One cache directory for the servers of every test, below the build
// directory, so that what one server indexed the next finds.
const std::string &test_cache_directory() {
  static const std::string directory = [] {
    const std::filesystem::path path =
        std::filesystem::path(ORVEX_BINARY_DIR) / "tests" / "server-cache";
    // With an error code the call does not throw; the path is returned whether or not the
    // directory could be made.
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
    return path.string();
  }();
  return directory;
}

std::vector<std::string> quiet_environment(std::vector<std::string> extra) {
  std::vector<std::string> environment;
  bool cache_given = false;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // The `=` belongs to each prefix, so `ORVEX_LOG=` does not match `ORVEX_LOG_STYLE=` and both
    // need a test. Only inherited variables are filtered: a test can turn logs on through `extra`.
    if (text.starts_with("ORVEX_LOG=") || text.starts_with("ORVEX_LOG_STYLE=")) {
      continue;
    }
    cache_given = cache_given || text.starts_with("ORVEX_CACHE_DIR=");
    environment.emplace_back(text);
  }
  // `extra` must come after the inherited entries, because the constructor of `LspServer` keeps
  // the last assignment of a name.
  for (std::string &variable : extra) {
    cache_given = cache_given || variable.starts_with("ORVEX_CACHE_DIR=");
    environment.push_back(std::move(variable));
  }
  // The server indexes the packages documents load into its cache: a test
  // that does not choose one never writes to the user's.
  if (!cache_given) {
    environment.push_back("ORVEX_CACHE_DIR=" + test_cache_directory());
  }
  return environment;
}

Json request_message(const Json &id, const std::string &method, const Json &params) {
  Json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  // A discarded value stands for "no params member", which differs from null: null would be sent
  // as `"params":null`.
  if (!params.is_discarded()) {
    message["params"] = params;
  }
  return message;
}

Json notification_message(const std::string &method, const Json &params) {
  Json message = {{"jsonrpc", "2.0"}, {"method", method}};
  if (!params.is_discarded()) {
    message["params"] = params;
  }
  return message;
}

std::string frame(std::string_view body) {
  // The length counts bytes, not characters. The body `{}` becomes `Content-Length: 2`, an empty
  // line and the two bytes.
  std::string framed = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  framed += body;
  return framed;
}

LspServer::LspServer(ServerOptions options) : options_(std::move(options)) {
  ignore_broken_pipes();
  int input[2];
  int output[2];
  int errors[2];
  // Close-on-exec keeps these descriptors out of this server and of others the test starts. A
  // stray copy of the write end of `input` would keep the server from seeing the end of its input
  // after `close_input`. The copies made by dup2 below do not carry the flag.
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 ||
      ::pipe2(errors, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errors[1], 2);

  // `argv` and `envp` hold bare pointers into this string and into `options_`, so neither may
  // change before the spawn returns.
  const std::string program = options_.program.string();
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (std::string &argument : options_.arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  // A variable given again later (a test's own ORVEX_CACHE_DIR after the
  // quiet default) replaces the earlier one: the child's getenv would
  // otherwise see the first.
  std::vector<char *> envp;
  for (std::size_t i = 0; i < options_.environment.size(); ++i) {
    std::string &variable = options_.environment[i];
    // Without a `=`, `find` gives npos and the whole entry is the name.
    const std::string_view name = std::string_view(variable).substr(0, variable.find('='));
    const bool replaced = std::any_of(
        options_.environment.begin() + static_cast<std::ptrdiff_t>(i) + 1,
        options_.environment.end(), [&](const std::string &later) {
          // The character after the name must be `=`: for the name `ORVEX_LOG`, a later
          // `ORVEX_LOG_STYLE=x` has `_` at index 9 and replaces nothing.
          return later.size() > name.size() && later.starts_with(name) && later[name.size()] == '=';
        });
    if (!replaced) {
      envp.push_back(variable.data());
    }
  }
  envp.push_back(nullptr);

  const int failed =
      ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The child's pipe ends are closed here next: while this process held a write end of the output
  // or error pipe, reading it would never reach the end.
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  ::close(errors[1]);
  input_ = input[1];
  output_ = output[0];
  errors_ = errors[0];
  // `posix_spawn` returns the error number instead of setting `errno`. The descriptors are closed
  // by hand because the destructor does not run for an object whose constructor throws.
  if (failed != 0) {
    pid_ = -1;
    reaped_ = true;
    ::close(input_);
    ::close(output_);
    ::close(errors_);
    input_ = output_ = errors_ = -1;
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(failed));
  }
  ::fcntl(input_, F_SETFL, ::fcntl(input_, F_GETFL) | O_NONBLOCK);
  // Started once `errors_` is set, and whatever `read_while_writing` says, so that a server
  // writing many logs does not block on a full error pipe.
  error_thread_ = std::thread([this] { read_errors(); });
  if (options_.read_while_writing) {
    start_reading();
  }
}

// The order matters: the reading threads return only at the end of their pipes, so the process is
// killed and reaped before the joins, and the descriptors are closed after them.
LspServer::~LspServer() {
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    reap(0);
  }
  close_input();
  // After `wait_for_exit` the reader is already joined, so this starts another, which meets the
  // end of the output at once.
  if (!output_thread_.joinable() && output_ >= 0) {
    start_reading();
  }
  join_threads();
  for (int fd : {output_, errors_}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

bool LspServer::send(const Json &message, milliseconds timeout) {
  return send_body(message.dump(), timeout);
}

bool LspServer::send_body(std::string_view body, milliseconds timeout) {
  return send_raw(frame(body), timeout);
}

bool LspServer::send_raw(std::string_view bytes, milliseconds timeout) {
  // After a short write the server may hold part of a frame, and bytes sent next would be taken as
  // the rest of it.
  return send_some(bytes, timeout) == bytes.size();
}

std::size_t LspServer::send_some(std::string_view bytes, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    if (input_ < 0) {
      break;
    }
    const ssize_t written = ::write(input_, bytes.data() + sent, bytes.size() - sent);
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      break;
    }
    // Reached only when a write made no progress, so even a zero timeout sends what the pipe has
    // room for.
    if (Clock::now() >= deadline) {
      break;
    }
    pollfd waiting{input_, POLLOUT, 0};
    ::poll(&waiting, 1, std::max(1, remaining_ms(deadline)));
  }
  return sent;
}

void LspServer::close_input() {
  if (input_ >= 0) {
    ::close(input_);
    input_ = -1;
  }
}

void LspServer::close_output() {
  // Once the reader thread exists it reads `output_` without a lock, so the descriptor is left
  // alone.
  if (output_ >= 0 && !output_thread_.joinable()) {
    ::close(output_);
    output_ = -1;
  }
}

Json LspServer::request(const std::string &method, const Json &params) {
  const Json id = next_id_++;
  // The result is dropped: if the write failed, the caller finds out when no response to the id
  // arrives.
  send(request_message(id, method, params));
  return id;
}

void LspServer::notify(const std::string &method, const Json &params) {
  send(notification_message(method, params));
}

std::optional<Json> LspServer::call(const std::string &method, const Json &params,
                                    milliseconds timeout) {
  const Json id = request(method, params);
  // This wait does not read the pipe itself; it relies on the reader thread to file the response.
  auto response = wait_for_response(id, timeout);
  if (!response) {
    return std::nullopt;
  }
  return std::move(response->json);
}

Json LspServer::default_initialize_params() {
  return {{"processId", static_cast<long long>(::getpid())},
          {"clientInfo", {{"name", "orvex-test-client"}}},
          {"rootUri", nullptr},
          {"capabilities", Json::object()}};
}

std::optional<Json> LspServer::initialize(const Json &params) { return call("initialize", params); }

bool LspServer::handshake(const Json &params) {
  const auto reply = initialize(params);
  // An error reply also counts as failure, and then `initialized` is not sent.
  if (!reply || !reply->contains("result")) {
    return false;
  }
  notify("initialized");
  return true;
}

std::optional<int> LspServer::shutdown_and_exit(milliseconds timeout) {
  // The timeout applies afresh to the reply and to the exit, so with the default of 10 s the two
  // waits can last about 20 s together.
  const auto reply = call("shutdown", Json(Json::value_t::discarded), timeout);
  if (!reply) {
    return std::nullopt;
  }
  notify("exit", Json(Json::value_t::discarded));
  return wait_for_exit(timeout);
}

void LspServer::start_reading() {
  if (!output_thread_.joinable()) {
    output_thread_ = std::thread([this] { read_output(); });
  }
}

std::optional<Received> LspServer::read_next(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // Looked at before the deadline, because one read can bring several messages: the later ones
      // are returned by later calls without touching the pipe.
      if (next_unread_ < received_.size()) {
        return received_[next_unread_++];
      }
    }
    pollfd waiting{output_, POLLIN, 0};
    // Zero or less can mean a 100 ms slice ran out or a signal came in, so only the deadline
    // decides whether to give up.
    if (::poll(&waiting, 1, remaining_ms(deadline)) <= 0) {
      if (Clock::now() >= deadline) {
        return std::nullopt;
      }
      continue;
    }
    char chunk[65536];
    const ssize_t got = ::read(output_, chunk, sizeof chunk);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) {
        continue;
      }
      return std::nullopt;
    }
    unparsed_.append(chunk, static_cast<std::size_t>(got));
    parse_frames(unparsed_);
  }
}

bool LspServer::output_pending(milliseconds timeout) {
  pollfd waiting{output_, POLLIN, 0};
  return ::poll(&waiting, 1, static_cast<int>(timeout.count())) > 0;
}

std::optional<Received> LspServer::wait_for_response(const Json &id, milliseconds timeout) {
  const std::string key = id.dump();
  std::unique_lock lock(mutex_);
  // Counts the responses to this id already handed out. If id 7 was answered at positions 3 and 5
  // of `received_`, the first call returns message 3, the second message 5, and a third waits. The
  // reference stays valid while the lock is released, since a rehash of `std::unordered_map` does
  // not move its elements.
  std::size_t &taken = taken_[key];
  const auto unread = [&] {
    const auto found = responses_.find(key);
    return found != responses_.end() && found->second.size() > taken;
  };
  // The end of the output also wakes the wait, so a server that died fails the test at once
  // instead of after the full timeout.
  changed_.wait_for(lock, timeout, [&] { return unread() || output_ended_; });
  if (!unread()) {
    return std::nullopt;
  }
  return received_[responses_[key][taken++]];
}

bool LspServer::wait_until(const std::function<bool(const std::vector<Received> &)> &done,
                           milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // `done` runs with `mutex_` held, so it must not call `received()` or another method that locks
  // it. It is asked again afterwards because the wait also ends when the output does.
  return changed_.wait_for(lock, timeout, [&] { return done(received_) || output_ended_; }) &&
         done(received_);
}

bool LspServer::wait_for_messages(std::size_t count, milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    return received_.size() >= count || output_ended_;
  }) && received_.size() >= count;
}

std::vector<Received> LspServer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::unordered_map<std::string, std::size_t> LspServer::responses_per_id() const {
  std::lock_guard lock(mutex_);
  std::unordered_map<std::string, std::size_t> counts;
  // Counts what arrived, including responses `wait_for_response` has already returned.
  for (const auto &[id, positions] : responses_) {
    counts[id] = positions.size();
  }
  return counts;
}

std::string LspServer::framing_errors() const {
  std::lock_guard lock(mutex_);
  return framing_errors_;
}

std::string LspServer::standard_error() const {
  std::lock_guard lock(mutex_);
  return standard_error_;
}

std::optional<long> LspServer::resident_kib() const {
  // Once reaped, the pid may be given to another process, whose memory would be read instead.
  if (reaped_) {
    return std::nullopt;
  }
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) {
      // For `VmRSS:     5120 kB`, `stol` skips the blanks after the colon and stops before `kB`,
      // giving 5120.
      return std::stol(line.substr(6));
    }
  }
  return std::nullopt;
}

bool LspServer::running() { return !reaped_ && !reap(WNOHANG); }

// With `WNOHANG` it returns false while the process runs; with 0 it blocks until the end. A failed
// `waitpid` also sets `reaped_`, so the pid is not signalled or waited for again.
bool LspServer::reap(int options) {
  int status = 0;
  pid_t got = 0;
  do {
    got = ::waitpid(pid_, &status, options);
  } while (got < 0 && errno == EINTR);
  if (got == 0) {
    return false;
  }
  reaped_ = true;
  if (got < 0) {
    exit_reason_ = std::string("waitpid: ") + std::strerror(errno);
  } else if (WIFEXITED(status)) {
    exit_code_ = WEXITSTATUS(status);
    exit_reason_ = "exit " + std::to_string(*exit_code_);
  } else if (WIFSIGNALED(status)) {
    exit_reason_ = "signal " + std::to_string(WTERMSIG(status));
  }
  return true;
}

std::optional<int> LspServer::wait_for_exit(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!reaped_ && !reap(WNOHANG)) {
    if (Clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      reap(0);
      // The process may have exited by itself just before the kill; clearing the code makes a
      // time-out look the same either way.
      exit_code_.reset();
      exit_reason_ = "timed out";
      break;
    }
    std::this_thread::sleep_for(milliseconds(2));
  }
  // If reading was held back, this collects what still sits in the pipe before the join.
  start_reading();
  join_threads();
  return exit_code_;
}

void LspServer::join_threads() {
  if (output_thread_.joinable()) {
    output_thread_.join();
  }
  if (error_thread_.joinable()) {
    error_thread_.join();
  }
}

void LspServer::read_errors() {
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(errors_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return;
    }
    // Locked only for the append, not during the blocking read, so other threads can use the
    // shared state meanwhile.
    std::lock_guard lock(mutex_);
    standard_error_.append(chunk, static_cast<std::size_t>(got));
  }
}

void LspServer::read_output() {
  // What `read_next` read past its last message comes first.
  std::string buffer = std::move(unparsed_);
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(output_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    buffer.append(chunk, static_cast<std::size_t>(got));
    parse_frames(buffer);
  }
  std::lock_guard lock(mutex_);
  // Bytes left here belong to a message whose header or body was never completed.
  if (!buffer.empty()) {
    framing_errors_ += "output ended inside a message: " + buffer.substr(0, 200) + "\n";
  }
  // Set after the last messages are filed, so a waiter that sees it has all the output before it.
  output_ended_ = true;
  changed_.notify_all();
}

void LspServer::parse_frames(std::string &buffer) {
  // Called right after each read: every message this read completes
  // arrived now.
  const Clock::time_point arrival = Clock::now();
  // Offset of the first byte not yet dealt with. For `Content-Length: 2` and the body `{}`, the
  // header ends at 17, the body starts at 21 and `consumed` becomes 23.
  std::size_t consumed = 0;
  std::vector<Received> parsed;
  std::string errors;
  for (;;) {
    const std::size_t header_end = buffer.find("\r\n\r\n", consumed);
    if (header_end == std::string::npos) {
      break;
    }
    std::optional<std::size_t> length;
    std::string_view headers(buffer.data() + consumed, header_end - consumed);
    bool bad = false;
    while (!headers.empty()) {
      const std::size_t end = headers.find("\r\n");
      // The last header line has no line break before `header_end`; `find` then gives npos, and
      // `substr` takes the rest.
      const std::string_view line = headers.substr(0, end);
      headers.remove_prefix(end == std::string_view::npos ? headers.size() : end + 2);
      if (starts_with_ignoring_case(line, "Content-Length:")) {
        std::string_view value = line.substr(15);
        while (!value.empty() && value.front() == ' ') {
          value.remove_prefix(1);
        }
        std::size_t number = 0;
        bool digits = !value.empty();
        for (const char c : value) {
          digits = digits && c >= '0' && c <= '9';
          number = number * 10 + static_cast<std::size_t>(c - '0');
        }
        // A second length is refused, as is an empty or non-numeric one; `number` is then not
        // used, because `bad` ends the parsing.
        if (!digits || length) {
          bad = true;
        }
        length = number;
      } else if (!starts_with_ignoring_case(line, "Content-Type:")) {
        bad = true;
      }
    }
    if (bad || !length) {
      errors += "bad header: " + buffer.substr(consumed, header_end - consumed) + "\n";
      // Without a valid length the start of the next message is unknown, so everything buffered is
      // dropped.
      consumed = buffer.size();
      break;
    }
    const std::size_t body_start = header_end + 4;
    // The body is still incomplete. `consumed` stays before the header, which is parsed again
    // after the next read.
    if (buffer.size() - body_start < *length) {
      break;
    }
    Received message;
    message.arrival = arrival;
    message.body = buffer.substr(body_start, *length);
    // With exceptions off, bad JSON gives a discarded value; an exception escaping the reader
    // thread would end the test program.
    message.json = Json::parse(message.body, nullptr, false);
    // Moved on before the JSON check, so a body that does not parse costs only its own message.
    consumed = body_start + *length;
    if (message.json.is_discarded()) {
      errors += "body is not JSON: " + message.body.substr(0, 200) + "\n";
      continue;
    }
    parsed.push_back(std::move(message));
  }
  // Output that never shows a header end is reported and dropped past 64 KiB, instead of growing
  // the buffer without limit.
  if (consumed == 0 && buffer.size() > 65536 && buffer.find("\r\n\r\n") == std::string::npos) {
    errors += "no header end in: " + buffer.substr(0, 200) + "\n";
    consumed = buffer.size();
  }
  buffer.erase(0, consumed);
  if (parsed.empty() && errors.empty()) {
    return;
  }
  // Parsing is done by now, so the lock is held briefly and waiters see all messages of one read
  // together.
  std::lock_guard lock(mutex_);
  framing_errors_ += errors;
  for (Received &message : parsed) {
    if (is_response(message.json)) {
      // The current size is the index the message is about to get, so this must come before the
      // `push_back`, which also moves the JSON away. Stored positions stay valid because
      // `received_` only grows.
      responses_[message.json["id"].dump()].push_back(received_.size());
    }
    received_.push_back(std::move(message));
  }
  changed_.notify_all();
}

} // namespace orvex::testing
