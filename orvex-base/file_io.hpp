// Reading files whole and replacing them atomically. A file that the program
// rewrites is never left half written: the new bytes go to a temporary file in
// the same directory, are flushed to disk, and the temporary file is renamed
// over the original. On any failure the original is untouched, and a rewrite
// checks first that the file is still the one that was read.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "orvex-base/error.hpp"
#include "orvex-base/path.hpp"

namespace orvex {

/// No limit on the bytes a read takes.
inline constexpr std::uint64_t kNoReadLimit = std::numeric_limits<std::uint64_t>::max();

/// The most that configuration and ignore files may hold: 16 MiB, far above
/// any real one, and small enough that a hostile file cannot exhaust memory.
inline constexpr std::uint64_t kMaxSettingsFileBytes = std::uint64_t{16} << 20;

/// What identifies the file that a read saw, to tell before a rewrite
/// whether it is still that file with those contents.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;
  /// The change time, which every write and every `touch -r` moves: a
  /// same-size edit whose modification time is put back still shows here.
  std::int64_t changed_seconds = 0;
  std::int64_t changed_nanoseconds = 0;
  /// The hash of the bytes read.
  std::uint64_t content_hash = 0;
  /// The modification time was less than 2 s before the read (or after it).
  /// File systems store times in ticks of up to 2 s, so a change made after
  /// the read could keep this time; then the contents decide.
  bool modified_recently = false;
  /// The number of hard links to the file.
  std::uint64_t link_count = 1;
  /// False for a FIFO or a device read through its name.
  bool is_regular_file = true;
};

/// A file's bytes with the identity of the file they were read from.
struct FileContents {
  std::string bytes;
  FileIdentity identity;
};

/// Reads the whole file, which may be a FIFO (`<(…)`). The error names the
/// path and the system's reason, e.g. "a.R: No such file or directory"; a
/// file of more than `max_bytes` bytes fails with "a.R: larger than N bytes"
/// (a FIFO is read only that far).
Result<std::string> read_file(const Path &path, std::uint64_t max_bytes = kNoReadLimit);

/// `read_file`, with the identity of the file as it was when the read began.
Result<FileContents> read_file_with_identity(const Path &path,
                                             std::uint64_t max_bytes = kNoReadLimit);

/// Reads a configuration or ignore file: only a regular file (links
/// followed) of at most `max_bytes` bytes. Anything else is never opened
/// for reading, since opening a FIFO blocks: it fails with "PATH: not a
/// regular file", and a larger file with "PATH: larger than 16 MiB".
Result<std::string> read_regular_file(const Path &path,
                                      std::uint64_t max_bytes = kMaxSettingsFileBytes);

/// `read_regular_file`, with the identity of the file read (taken from the
/// descriptor read) and the hash of its bytes.
Result<FileContents>
read_regular_file_with_identity(const Path &path, std::uint64_t max_bytes = kMaxSettingsFileBytes);

/// Whether `path` is still the regular file `expected` describes (device,
/// inode, size, modification and change time; with `compare_bytes`, the
/// bytes again, by their hash, when the time was too recent to tell a later
/// change apart).
bool file_has_identity(const Path &path, const FileIdentity &expected, bool compare_bytes = true);

/// Reads standard input to its end. The error is "failed to read stdin"
/// when the stream reports a read error; an empty input is an empty text.
Result<std::string> read_standard_input();

/// Why a rewrite did not happen.
enum class WriteFailureKind : std::uint8_t {
  /// The system refused a step; the error names the path and the reason.
  Io,
  /// The file changed, disappeared or was renamed since it was read.
  Changed,
  /// The user could not open the file for writing, or its owner and group
  /// could not be kept.
  PermissionDenied,
  /// The file read was a FIFO or a device, which a rewrite would replace.
  NotRegularFile,
};

struct WriteFailure {
  WriteFailureKind kind = WriteFailureKind::Io;
  Error error;
};

/// Replaces the contents of `path` with `bytes` atomically. An existing file
/// keeps its permission bits, owner and group; a new file gets 0666 less the
/// umask. Symbolic links are followed, so the link stays and its target is
/// replaced; a file with several hard links has only this name replaced. An
/// existing file that the user may not write (as `access(W_OK)` says) is not
/// replaced even when the directory allows it ("PATH: Permission denied").
/// The error names the path; the temporary file is removed on every failure
/// and when SIGINT, SIGTERM or SIGHUP ends the process.
Result<void> write_file_atomically(const Path &path, std::string_view bytes);

/// `write_file_atomically`, except that a symbolic link under `path`, live
/// or dangling, is not followed: the new file takes the link's place, with
/// the mode of a new file, and whatever the link pointed to is left as it
/// is. A directory under `path` fails ("PATH: Is a directory").
Result<void> replace_name_atomically(const Path &path, std::string_view bytes);

/// The moments of a checked rewrite at which another program may act on
/// the file; tests use them to race a rewrite deterministically.
enum class RewriteStep : std::uint8_t {
  /// The new text is written and synced; the last check comes next.
  BeforeLastCheck,
  /// The last check passed; the rename comes next.
  BeforeRename,
  /// The names are exchanged (the old file is under the temporary name);
  /// its check comes next. Termination signals are held off from here to
  /// the end of that check.
  AfterExchange,
};

/// Called at each step with the path being rewritten; for tests only.
using RewriteHook = std::function<void(RewriteStep, const Path &)>;

/// `write_file_atomically` for a file read with `read_file_with_identity`:
/// just before the rename, the file must still be the one `expected`
/// describes (device, inode, size, modification and change time, and the
/// content hash when the time cannot tell); otherwise it is left as it is
/// now, and a deleted file is not created again.
///
/// The new file is swapped in with the old one by an atomic exchange of the
/// two names where the file system offers it, and the old file is checked
/// once more after the swap: an edit or a delete that lands between the
/// last check and the swap puts the old file back (or is not undone), so
/// it is not lost. Writes through a descriptor that another program opened
/// before the swap still go to the old file, which no rename-based rewrite
/// can prevent.
std::expected<void, WriteFailure> write_file_atomically(const Path &path, std::string_view bytes,
                                                        const FileIdentity &expected,
                                                        const RewriteHook &hook = {});

} // namespace orvex
