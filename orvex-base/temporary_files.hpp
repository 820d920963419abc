// The temporary files of atomic rewrites: their name pattern, and a fixed
// registry of the ones that are open, so that SIGINT, SIGTERM and SIGHUP
// remove them before the process dies of the signal.
//
// The registry is one of the few pieces of global state: a signal handler
// can reach nothing else. It is a fixed array of slots, each with its path
// in a static buffer and atomic flags, so the handler neither allocates nor
// locks; it only reads flags and calls `unlink`.
#pragma once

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
