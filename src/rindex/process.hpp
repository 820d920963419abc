// Running a helper program (R) and capturing what it prints. The program
// gets an argument vector, never a shell, so no text of ours is ever
// interpreted; its standard input is /dev/null, so it cannot wait for input
// that never comes; and it runs under a time limit, after which it and
// every process it started are killed.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-base/path.hpp"

namespace orvex::rindex {

/// How long R may take to answer: 60 s. Loading a large package set for an
/// attach probe takes seconds; anything beyond a minute is a hang.
inline constexpr std::chrono::milliseconds kRTimeout{60'000};

/// What to run.
struct ProcessRequest {
  /// The program, as a path; it is not searched for.
  Path program;
  /// The arguments after the program name.
  std::vector<std::string> arguments;
  /// Variables to set (a value) or remove (none) in the inherited environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  /// The working directory of the program; the caller's when none.
  std::optional<Path> working_directory;
  std::chrono::milliseconds timeout = kRTimeout;
  /// The most standard output that is kept; more fails the run (and kills
  /// the program). 16 MiB is far above what R prints for us.
  std::size_t max_output_bytes = std::size_t{16} << 20;
};

/// How a program ended.
struct ProcessOutput {
  /// The exit status; none when a signal ended the program.
  std::optional<int> exit_status;
  std::string standard_output;
  /// The first 64 KiB of standard error, for messages.
  std::string standard_error;

  [[nodiscard]] bool succeeded() const { return exit_status == 0; }
};

/// Runs `request` to its end. Fails with a message naming the program when
/// it cannot be started ("R: cannot start: No such file or directory"),
/// when it outlives the time limit ("R: no answer within 60 s; stopped"),
/// and when it prints more than `max_output_bytes`. Standard error is kept
/// apart from standard output. The program runs in a process group of its
/// own, so that on a timeout the processes it started die with it.
Result<ProcessOutput> run_process(const ProcessRequest &request);

/// The first executable file named `name` in the directories of `search_path`
/// (a PATH value, entries split at ':'; ';' on Windows). Empty entries, which
/// some shells read as the working directory, are skipped; on Windows every
/// entry that is relative or names the working directory is skipped too, so
/// that a program in a project folder is never run in place of the
/// installed one. None when no directory has it.
std::optional<Path> find_program(std::string_view name, std::string_view search_path);

/// `find_program` over this process's PATH.
std::optional<Path> find_program_on_path(std::string_view name);

} // namespace orvex::rindex
