// The temporary files of atomic rewrites: their name pattern, and a fixed
// registry of the ones that are open, so that SIGINT, SIGTERM and SIGHUP
// remove them before the process dies of the signal.
//
// The registry is one of the few pieces of global state: a signal handler
// can reach nothing else. It is a fixed array of slots, each with its path
// in a static buffer and atomic flags, so the handler neither allocates nor
// locks; it only reads flags and calls `unlink`.
#pragma once

#include <csignal>
#include <expected>
#include <string>
#include <string_view>

namespace orvex {

/// The mkostemp template of the temporary file for a rewrite of the file
/// named `file_name`: ".{file_name}.orvex-tmp-XXXXXX". The leading dot hides
/// it from listings while it exists.
std::string temporary_file_template(std::string_view file_name);

/// Whether `file_name` (one path component) has the pattern of our
/// temporary files: a dot, a non-empty name, ".orvex-tmp-" and six ASCII
/// letters or digits. Such a file is what a killed run left behind.
bool is_temporary_file_name(std::string_view file_name);

/// Holds off the removal of temporary files by SIGINT, SIGTERM and SIGHUP
/// for as long as it lives, around steps after which a registered file
/// holds text that must not be lost: the exchange of a rewrite's names and
/// the check of the old file that follows it. The signals are blocked on
/// this thread, and a handler running on another thread waits until every
/// hold has ended before it removes anything; the process then dies of the
/// signal as usual, and a thread whose hold ends once the signal is taken
/// waits for that instead of going on. A hold is short: it spans a few
/// system calls.
class CleanupHold {
public:
  CleanupHold();
  ~CleanupHold();
  CleanupHold(const CleanupHold &) = delete;
  CleanupHold &operator=(const CleanupHold &) = delete;

  /// A termination signal was already being handled when the hold began:
  /// the caller does nothing more with its temporary files, which the
  /// handler removes as soon as the hold ends.
  [[nodiscard]] bool interrupted() const { return interrupted_; }

private:
  sigset_t previous_{};
  bool interrupted_ = false;
};

/// Removes every registered temporary file, for a process about to end
/// without unwinding (`std::terminate`): no file is created after the call
/// begins, and the holds of other threads end first, so what a rewrite
/// keeps is never removed.
void remove_temporary_files_before_exit();

/// One open temporary file, registered so that the signal handler removes
/// it. The destructor closes and removes the file unless it was renamed.
class TemporaryFile {
public:
  /// Creates a file from `path_template` (which ends in "XXXXXX") with mode
  /// 0600, and installs the signal handlers on first use. Fails with the
  /// errno: ENAMETOOLONG for a path that does not fit a registry slot, EINTR
  /// when a termination signal is being handled.
  static std::expected<TemporaryFile, int> create(std::string_view path_template);

  TemporaryFile(TemporaryFile &&other) noexcept;
  TemporaryFile &operator=(TemporaryFile &&) = delete;
  TemporaryFile(const TemporaryFile &) = delete;
  TemporaryFile &operator=(const TemporaryFile &) = delete;
  ~TemporaryFile();

  /// The open descriptor; -1 after `close`.
  [[nodiscard]] int descriptor() const { return descriptor_; }
  /// The path the file was created at.
  [[nodiscard]] const char *path() const;

  /// Closes the descriptor; returns the errno of a failed close, else 0.
  int close();

  /// Renames the file over `target`; afterwards it is no longer removed.
  /// Returns the errno of a failed rename, else 0.
  int rename_to(const char *target);

  /// Swaps this file's name with `target` in one atomic step: `target` then
  /// names this file, and this file's path names what `target` named, which
  /// is removed with it (or swapped back by a second call). Returns the
  /// errno of a failed exchange, else 0: ENOENT when `target` does not
  /// exist, EINVAL or ENOSYS where the file system cannot exchange names.
  int exchange_with(const char *target);

  /// Leaves the file at its path: neither the destructor nor a signal
  /// removes it.
  void keep();

private:
  TemporaryFile(int slot, int descriptor) : slot_(slot), descriptor_(descriptor) {}

  int slot_ = -1;
  int descriptor_ = -1;
};

} // namespace orvex
