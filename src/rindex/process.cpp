// posix_spawn with pipes for standard output and standard error, read with
// poll() against one deadline.
#include "src/rindex/process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "orvex-base/file_system.hpp"

extern char **environ; // NOLINT: POSIX declares it nowhere else

namespace orvex::rindex {

namespace {

using Clock = std::chrono::steady_clock;

// Bounds what is kept, not what is read: read_pipes goes on draining standard error past this
// size.
constexpr std::size_t kMaxStandardError = std::size_t{64} << 10;

#ifdef _WIN32
constexpr char kPathListSeparator = ';';
#else
constexpr char kPathListSeparator = ':';
#endif

// Owns both ends of one pipe. -1 marks an end that is not open, so closing an end early and again
// in the destructor does nothing the second time. Copying is off because two owners would close
// the same descriptor number, which may by then belong to another open file.
class Pipe {
public:
  Pipe() = default;
  Pipe(const Pipe &) = delete;
  Pipe &operator=(const Pipe &) = delete;
  ~Pipe() {
    close_read();
    close_write();
  }
  // Close-on-exec, so that a program started meanwhile by another thread
  // does not inherit our end and keep the pipe open.
  bool open() { return ::pipe2(ends_, O_CLOEXEC) == 0; }
  [[nodiscard]] int read_end() const { return ends_[0]; }
  [[nodiscard]] int write_end() const { return ends_[1]; }
  void close_read() { close_end(0); }
  void close_write() { close_end(1); }

private:
  void close_end(int which) {
    if (ends_[which] >= 0) {
      ::close(ends_[which]);
      ends_[which] = -1;
    }
  }
  int ends_[2] = {-1, -1};
};

// The inherited environment with `changes` applied, as "NAME=value" texts.
std::vector<std::string>
child_environment(const std::vector<std::pair<std::string, std::optional<std::string>>> &changes) {
  // Inherited entries that no change names come first, in their old order, then the changes that
  // have a value. A change without a value only keeps its variable out of the first loop, which is
  // how a variable is removed.
  std::vector<std::string> variables;
  for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    // For "LANG=C" this is "LANG". An entry without "=" counts as a name as a whole, since substr
    // then runs to the end.
    const std::string_view name = variable.substr(0, variable.find('='));
    const bool changed = std::any_of(changes.begin(), changes.end(),
                                     [&](const auto &change) { return change.first == name; });
    if (!changed) {
      variables.emplace_back(variable);
    }
  }
  for (const auto &[name, value] : changes) {
    if (value) {
      variables.push_back(name + "=" + *value);
    }
  }
  return variables;
}

// Builds the null-terminated pointer array that posix_spawn expects for arguments and environment.
// The pointers lead into the buffers of `texts`, so that vector must outlive the result and must
// not be changed while it is in use.
std::vector<char *> pointers_to(std::vector<std::string> &texts) {
  std::vector<char *> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string &text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// Holds the two C objects posix_spawn takes, so that every early return in run_process after their
// creation still destroys them. It is not copyable because a copy would destroy the same contents
// twice.
class SpawnSettings {
public:
  SpawnSettings() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
  }
  SpawnSettings(const SpawnSettings &) = delete;
  SpawnSettings &operator=(const SpawnSettings &) = delete;
  ~SpawnSettings() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Sets up the child: /dev/null as standard input, the pipes as standard
// output and error, its own process group, no blocked signals, and the
// default action for the signals a parent may ignore or handle (SIGPIPE
// is often ignored by servers; SIGXFSZ is ignored by the atomic writes).
int prepare(SpawnSettings &settings, const Pipe &output, const Pipe &error,
            const std::optional<Path> &working_directory) {
  // Each call returns an error number instead of setting errno; the first failure is passed on,
  // and 0 means that everything was set. The file actions run in the child in the order they are
  // added here.
  posix_spawn_file_actions_t *actions = &settings.actions_;
  if (int failed = ::posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0)) {
    return failed;
  }
  // The copies made at 1 and 2 do not inherit close-on-exec, so they survive into the program
  // while the original pipe ends close at exec.
  if (int failed = ::posix_spawn_file_actions_adddup2(actions, output.write_end(), 1)) {
    return failed;
  }
  if (int failed = ::posix_spawn_file_actions_adddup2(actions, error.write_end(), 2)) {
    return failed;
  }
  if (working_directory) {
    if (int failed =
            ::posix_spawn_file_actions_addchdir_np(actions, working_directory->str().c_str())) {
      return failed;
    }
  }
  posix_spawnattr_t *attributes = &settings.attributes_;
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal_number :
       {SIGPIPE, SIGXFSZ, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2}) {
    sigaddset(&defaults, signal_number);
  }
  // Group 0 means a new group whose id is the child's own pid. kill_group relies on this when it
  // signals -pid.
  if (int failed = ::posix_spawnattr_setpgroup(attributes, 0)) {
    return failed;
  }
  if (int failed = ::posix_spawnattr_setsigmask(attributes, &no_signals)) {
    return failed;
  }
  if (int failed = ::posix_spawnattr_setsigdefault(attributes, &defaults)) {
    return failed;
  }
  // The group, mask and default set stored above take effect only through these flags.
  return ::posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                    POSIX_SPAWN_SETSIGDEF);
}

// Signals the whole group, then the child by its own pid in case the group signal did not reach
// it. Call it only before the child is reaped: until then the pid cannot be given to another
// process.
void kill_group(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

// Reaps a child that was just killed, so that no zombie stays behind. An interrupted wait is
// repeated; the callers ignore the returned status.
int wait_blocking(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// After Finished the child may still be running and wait_until collects it; after the other two
// run_process kills and reaps it.
enum class ReadOutcome : std::uint8_t { Finished, TimedOut, TooLarge };

// Reads both pipes until both are closed, the deadline passes, or the
// output grows past its limit.
ReadOutcome read_pipes(Pipe &output, Pipe &error, ProcessOutput &result, Clock::time_point deadline,
                       std::size_t max_output_bytes) {
  // Both pipes are served in one loop because a child blocks once a pipe is full. Reading standard
  // output to its end first could hang on a program that is stuck writing to standard error.
  char buffer[1 << 16];
  bool output_open = true;
  bool error_open = true;
  while (output_open || error_open) {
    // Computed anew on each pass, so interrupted or short polls do not extend the limit. The cast
    // drops fractions, so less than one millisecond left counts as expired.
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (remaining.count() <= 0) {
      return ReadOutcome::TimedOut;
    }
    pollfd descriptors[2];
    nfds_t count = 0;
    // A closed stream is left out, since poll would report its hang-up at once on every pass and
    // the loop would spin.
    if (output_open) {
      descriptors[count++] = pollfd{output.read_end(), POLLIN, 0};
    }
    if (error_open) {
      descriptors[count++] = pollfd{error.read_end(), POLLIN, 0};
    }
    // poll takes an int, so the wait is capped at 1 << 30 ms, about 12 days; a longer limit just
    // takes more passes.
    const int ready = ::poll(descriptors, count,
                             static_cast<int>(std::min<std::int64_t>(remaining.count(), 1 << 30)));
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return ReadOutcome::TimedOut;
    }
    for (nfds_t index = 0; index < count; ++index) {
      // Reading a descriptor that poll did not report could block past the deadline. Any reported
      // event leads to a read, including a hang-up, where read returns the remaining data and then
      // 0.
      if (descriptors[index].revents == 0) {
        continue;
      }
      const bool is_output = descriptors[index].fd == output.read_end();
      const ssize_t n = ::read(descriptors[index].fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        continue;
      }
      if (n <= 0) {
        (is_output ? output_open : error_open) = false;
        continue;
      }
      const auto length = static_cast<std::size_t>(n);
      if (is_output) {
        // Written as a subtraction so that it cannot overflow; the stored size never exceeds the
        // limit, so it cannot wrap either. With a limit of 100 and 90 bytes held, a chunk of 10 is
        // kept and one of 11 ends the run.
        if (length > max_output_bytes - result.standard_output.size()) {
          return ReadOutcome::TooLarge;
        }
        result.standard_output.append(buffer, length);
      } else if (result.standard_error.size() < kMaxStandardError) {
        // Only the part that still fits is kept. Later chunks are read and dropped, so a program
        // with many messages does not block on a full pipe.
        result.standard_error.append(
            buffer, std::min(length, kMaxStandardError - result.standard_error.size()));
      }
    }
  }
  return ReadOutcome::Finished;
}

// Waits for the exit after the pipes closed; a program that closed its
// output but runs on is stopped at the deadline. Returns the wait status,
// or none on a timeout.
std::optional<int> wait_until(pid_t pid, Clock::time_point deadline) {
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    // Asked before the deadline is checked, so a program that has already ended is reported with
    // its status even when the time is just up.
    const pid_t waited = ::waitpid(pid, &status, WNOHANG);
    if (waited == pid) {
      return status;
    }
    if (waited < 0 && errno != EINTR) {
      // Reaped already (a parent that ignores SIGCHLD): the status is lost,
      // and -1 reads as neither an exit nor a signal.
      return -1;
    }
    if (Clock::now() >= deadline) {
      kill_group(pid);
      wait_blocking(pid);
      return std::nullopt;
    }
    std::this_thread::sleep_for(pause);
    // The pauses run 1, 2, 4, 8, 16 and then 20 ms: a quick exit is noticed quickly, and a slow
    // one costs few wake-ups.
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

// The regular-file test matters because directories usually carry execute permission too. stat
// follows symbolic links, so a link to a program counts.
bool is_executable_file(const Path &path) {
  struct stat info {};
  return ::stat(path.str().c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.str().c_str(), X_OK) == 0;
}

} // namespace

Result<ProcessOutput> run_process(const ProcessRequest &request) {
  const std::string name(request.program.file_name());
  // The child changes directory before exec, so a relative program would be
  // looked up from the new directory.
  const Path program = request.working_directory ? absolute_path(request.program) : request.program;
  Pipe output;
  Pipe error;
  if (!output.open() || !error.open()) {
    return fail(fmt::format("{}: cannot start: {}", name, std::strerror(errno)));
  }
  SpawnSettings settings;
  if (const int failed = prepare(settings, output, error, request.working_directory)) {
    return fail(fmt::format("{}: cannot start: {}", name, std::strerror(failed)));
  }
  std::vector<std::string> arguments;
  arguments.reserve(request.arguments.size() + 1);
  arguments.push_back(name);
  arguments.insert(arguments.end(), request.arguments.begin(), request.arguments.end());
  std::vector<std::string> environment = child_environment(request.environment);
  std::vector<char *> argv = pointers_to(arguments);
  std::vector<char *> envp = pointers_to(environment);

  pid_t pid = 0;
  if (const int failed = ::posix_spawn(&pid, program.str().c_str(), &settings.actions_,
                                       &settings.attributes_, argv.data(), envp.data())) {
    return fail(fmt::format("{}: cannot start: {}", name, std::strerror(failed)));
  }
  // The parent must drop its own write ends: a pipe reports its end only when no process holds it
  // open for writing, so otherwise read_pipes would wait until the deadline on every run.
  output.close_write();
  error.close_write();

  // One deadline covers both reading and the wait for the exit.
  const Clock::time_point deadline = Clock::now() + request.timeout;
  ProcessOutput result;
  const ReadOutcome outcome = read_pipes(output, error, result, deadline, request.max_output_bytes);
  std::optional<int> status;
  if (outcome == ReadOutcome::Finished) {
    status = wait_until(pid, deadline);
  } else {
    kill_group(pid);
    wait_blocking(pid);
  }
  // Tested before the missing status, which an oversized output leaves empty as well and which
  // would otherwise be reported as a timeout.
  if (outcome == ReadOutcome::TooLarge) {
    return fail(
        fmt::format("{}: printed more than {} bytes; stopped", name, request.max_output_bytes));
  }
  if (!status) {
    // 60000 reads as "60 s", 1500 as "1500 ms".
    const auto milliseconds = request.timeout.count();
    return fail(milliseconds % 1000 == 0
                    ? fmt::format("{}: no answer within {} s; stopped", name, milliseconds / 1000)
                    : fmt::format("{}: no answer within {} ms; stopped", name, milliseconds));
  }
  // A program ended by a signal, or one whose status was lost, leaves `exit_status` empty, so
  // succeeded() is false.
  if (WIFEXITED(*status)) {
    result.exit_status = WEXITSTATUS(*status);
  }
  return result;
}

std::optional<Path> find_program(std::string_view name, std::string_view search_path) {
  if (name.empty() || name.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  std::size_t start = 0;
  // "<=" lets the last entry end the loop: "/a::/b" gives "/a", an empty entry and "/b", after
  // which start is 7, past the size of 6.
  while (start <= search_path.size()) {
    std::size_t end = search_path.find(kPathListSeparator, start);
    if (end == std::string_view::npos) {
      end = search_path.size();
    }
    const std::string_view entry = search_path.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) {
      continue;
    }
    const Path directory(entry);
#ifdef _WIN32
    if (!directory.is_absolute() || directory == current_directory()) {
      continue;
    }
    for (std::string_view suffix : {".exe", ""}) {
      const Path candidate = directory.join(Path(std::string(name) + std::string(suffix)));
      if (is_executable_file(candidate)) {
        return candidate;
      }
    }
#else
    const Path candidate = directory.join(Path(name));
    if (is_executable_file(candidate)) {
      return candidate;
    }
#endif
  }
  return std::nullopt;
}

std::optional<Path> find_program_on_path(std::string_view name) {
  const char *search_path = std::getenv("PATH");
  // An unset PATH is searched as an empty one, which yields no program.
  return find_program(name, search_path == nullptr ? "" : search_path);
}

} // namespace orvex::rindex
