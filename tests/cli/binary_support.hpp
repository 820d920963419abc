// Runs the built `orvex` binary as a child process for end-to-end tests: a
// chosen working directory and environment, standard input from a text, a
// file or a pseudo-terminal, and standard output and error captured whole.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <map>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/cli_test_support.hpp"

extern char **environ;

namespace orvex::cli::testing {

inline std::filesystem::path orvex_binary() {
  return std::filesystem::path(ORVEX_BINARY_DIR) / "orvex";
}

inline std::string read_whole(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_whole(const std::filesystem::path &path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

struct BinaryRun {
  /// The exit code; -1 when the child did not exit (see `signal`).
  int exit_code = -1;
  /// The signal the child died of; 0 when it exited.
  int signal = 0;
  std::string out;
  std::string err;
};

/// The copy of the program whose rewrite steps the environment can act at
/// (tests/cli/rewrite_step_hook.cpp).
inline std::filesystem::path step_hooked_binary() {
  return std::filesystem::path(ORVEX_BINARY_DIR) / "tests" / "orvex-step-hooked";
}

/// How the child is started.
struct BinaryOptions {
  /// The program run; the built `orvex` when empty.
  std::filesystem::path program;
  std::filesystem::path working_directory;
  /// Variables set for the child (on top of the parent's environment with
  /// ORVEX_CONFIG, ORVEX_CACHE_DIR, NO_COLOR and ORVEX_LOG removed).
  std::map<std::string, std::string> environment;
  /// Standard input: this text; none gives an empty file.
  std::optional<std::string> stdin_text;
  /// Standard input is a pseudo-terminal instead.
  bool stdin_terminal = false;
  /// Run as this user id (and the same group id, no other groups); needs
  /// root. The child exits with 126 when it cannot switch.
  std::optional<uid_t> user;
  /// Caps the child's address space (`RLIMIT_AS`) at this many bytes. The
  /// child exits with 125 when it cannot set the cap.
  std::optional<rlim_t> address_space_limit;
  /// Caps the size of any file the child writes (`RLIMIT_FSIZE`, as
  /// `ulimit -f` does), so that a write fails as on a full disk; exit 125
  /// when it cannot set the cap.
  std::optional<rlim_t> file_size_limit;
  /// Sets the child's stack limit (`RLIMIT_STACK`, as `ulimit -s` does) to
  /// this many bytes; exit 125 when it cannot.
  std::optional<rlim_t> stack_limit;
  /// Runs the child on this one CPU only (`sched_setaffinity`), where the
  /// pool, which sizes itself from the CPUs the process may use, has one
  /// thread; exit 124 when it cannot.
  std::optional<int> cpu;
};

/// The first CPU this process may run on.
inline int first_allowed_cpu() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) {
        return cpu;
      }
    }
  }
  return 0;
}

/// Starts `orvex ARGS...` and returns its pid; its output goes to the two
/// files. The caller waits for it.
inline pid_t start_orvex(const std::vector<std::string> &args, const BinaryOptions &options,
                         const std::filesystem::path &out_file,
                         const std::filesystem::path &err_file) {
  const std::filesystem::path in_file = out_file.string() + ".in";
  write_whole(in_file, options.stdin_text.value_or(""));
  int terminal = -1;
  std::string terminal_name;
  if (options.stdin_terminal) {
    terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return -1;
    }
    terminal_name = ::ptsname(terminal);
  }
  std::vector<std::string> environment;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::string name(text.substr(0, text.find('=')));
    if (name == "ORVEX_CONFIG" || name == "ORVEX_CACHE_DIR" || name == "NO_COLOR" ||
        name == "ORVEX_LOG" || options.environment.contains(name)) {
      continue;
    }
    environment.emplace_back(text);
  }
  for (const auto &[name, value] : options.environment) {
    environment.push_back(name + "=" + value);
  }
  std::vector<std::string> words = {
      (options.program.empty() ? orvex_binary() : options.program).string()};
  words.insert(words.end(), args.begin(), args.end());

  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char *> argv;
    for (std::string &word : words) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (std::string &entry : environment) {
      envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    const int in = options.stdin_terminal ? ::open(terminal_name.c_str(), O_RDWR)
                                          : ::open(in_file.c_str(), O_RDONLY);
    const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0 || ::chdir(options.working_directory.c_str()) != 0) {
      ::_exit(127);
    }
    if (options.user && (::setgroups(0, nullptr) != 0 || ::setgid(*options.user) != 0 ||
                         ::setuid(*options.user) != 0)) {
      ::_exit(126);
    }
    if (options.address_space_limit) {
      const rlimit limit{*options.address_space_limit, *options.address_space_limit};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) {
        ::_exit(125);
      }
    }
    if (options.file_size_limit) {
      const rlimit limit{*options.file_size_limit, *options.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        ::_exit(125);
      }
    }
    if (options.stack_limit) {
      const rlimit limit{*options.stack_limit, *options.stack_limit};
      if (::setrlimit(RLIMIT_STACK, &limit) != 0) {
        ::_exit(125);
      }
    }
    if (options.cpu) {
      cpu_set_t only;
      CPU_ZERO(&only);
      CPU_SET(*options.cpu, &only);
      if (::sched_setaffinity(0, sizeof only, &only) != 0) {
        ::_exit(124);
      }
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (terminal >= 0) {
    ::close(terminal);
  }
  return pid;
}

/// Runs `orvex ARGS...` to completion.
inline BinaryRun run_orvex(const std::vector<std::string> &args, const BinaryOptions &options) {
  const std::filesystem::path capture =
      std::filesystem::temp_directory_path() / ("orvex_capture_" + std::to_string(::getpid()));
  const std::filesystem::path out_file = capture.string() + ".out";
  const std::filesystem::path err_file = capture.string() + ".err";
  const pid_t pid = start_orvex(args, options, out_file, err_file);
  BinaryRun run;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status)) {
      run.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      run.signal = WTERMSIG(status);
    }
  }
  run.out = read_whole(out_file);
  run.err = read_whole(err_file);
  std::error_code error;
  std::filesystem::remove(out_file, error);
  std::filesystem::remove(err_file, error);
  std::filesystem::remove(out_file.string() + ".in", error);
  return run;
}

/// A scratch work tree for runs of the binary: `root_` holds a `.git`
/// folder, which ends the configuration search inside the tree, and the
/// format cache goes to `cache_` beside it, never to the user's own.
class WorkTreeTest : public ::testing::Test {
protected:
  WorkTreeTest() : root_(scratch_.path() / "work"), cache_(scratch_.path() / "cache") {
    std::filesystem::create_directories(root_ / ".git");
  }

  /// Options for a run in the work tree, with `environment` set on top.
  [[nodiscard]] BinaryOptions options(std::map<std::string, std::string> environment = {}) const {
    BinaryOptions options;
    options.working_directory = root_;
    options.environment = std::move(environment);
    options.environment.emplace("ORVEX_CACHE_DIR", cache_.string());
    return options;
  }
  BinaryRun run(const std::vector<std::string> &args, std::optional<std::string> stdin_text = {},
                std::map<std::string, std::string> environment = {}) const {
    BinaryOptions chosen = options(std::move(environment));
    chosen.stdin_text = std::move(stdin_text);
    return run_orvex(args, chosen);
  }
  void write(const std::string &relative, std::string_view text) const {
    write_whole(root_ / relative, text);
  }
  [[nodiscard]] std::string read(const std::string &relative) const {
    return read_whole(root_ / relative);
  }

  ScratchDirectory scratch_;
  std::filesystem::path root_;
  std::filesystem::path cache_;
};

} // namespace orvex::cli::testing
