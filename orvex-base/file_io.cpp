// Whole-file reads with the identity of what was read, and atomic
// replacement through a registered temporary file.
#include "orvex-base/file_io.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "orvex-base/discard_pages.hpp"
#include "orvex-base/temporary_files.hpp"

// Left undefined in the program: a build for end-to-end tests defines it to
// act at each step of a checked rewrite (`RewriteStep`, as its number), as
// the `RewriteHook` of a call does in-process.
extern "C" void orvex_rewrite_step_hook(int step, const char *path) __attribute__((weak));

namespace orvex {

namespace {

Error system_error(const Path &path, int error_number) {
  return Error(fmt::format("{}: {}", path.str(), std::strerror(error_number)));
}

Error too_large_error(const Path &path, std::uint64_t max_bytes) {
  if (max_bytes % (std::uint64_t{1} << 20) == 0) {
    return Error(fmt::format("{}: larger than {} MiB", path.str(), max_bytes >> 20));
  }
  return Error(fmt::format("{}: larger than {} bytes", path.str(), max_bytes));
}

Error not_regular_error(const Path &path) {
  return Error(fmt::format("{}: not a regular file", path.str()));
}

// Closes a descriptor on scope exit unless released.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  [[nodiscard]] int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

private:
  int fd_;
};

// The path whose contents are replaced: the final target of a chain of
// symbolic links, so that writing through a link keeps the link.
Path resolve_links(const Path &path) {
  char resolved[PATH_MAX];
  struct stat info {};
  if (::lstat(path.str().c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
      ::realpath(path.str().c_str(), resolved) != nullptr) {
    return Path(std::string_view(resolved));
  }
  return path;
}

std::uint64_t content_hash(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

// Files of at least this size are read into memory faulted in ahead.
constexpr std::uint64_t kPopulateReadFrom = std::uint64_t{1} << 20;

// Reads the open descriptor to its end, failing once more than `max_bytes`
// bytes have come.
Result<std::string> read_descriptor(int fd, const Path &path, std::uint64_t size_hint,
                                    std::uint64_t max_bytes) {
  std::string bytes;
  if (size_hint > 0) {
    // The size the file had is read straight into the string, with no copy
    // through a buffer; what a file that grew meanwhile adds comes after.
    std::size_t got = 0;
    int error = 0;
    bytes.resize_and_overwrite(static_cast<std::size_t>(size_hint),
                               [fd, &got, &error](char *data, std::size_t size) {
                                 // A large file lands in fresh memory: its
                                 // pages are faulted in by one call rather
                                 // than one fault each as `read` fills them.
                                 if (size >= kPopulateReadFrom) {
                                   populate_pages(data, size);
                                 }
                                 while (got < size) {
                                   const ssize_t n = ::read(fd, data + got, size - got);
                                   if (n < 0 && errno == EINTR) {
                                     continue;
                                   }
                                   if (n <= 0) {
                                     error = n < 0 ? errno : 0;
                                     break;
                                   }
                                   got += static_cast<std::size_t>(n);
                                 }
                                 return got;
                               });
    if (error != 0) {
      return std::unexpected(system_error(path, error));
    }
    if (got < size_hint) {
      return bytes; // the end of the file came first
    }
  }
  std::vector<char> buffer(std::size_t{1} << 16);
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(system_error(path, errno));
    }
    if (n == 0) {
      break;
    }
    if (static_cast<std::uint64_t>(n) > max_bytes - bytes.size()) {
      return std::unexpected(too_large_error(path, max_bytes));
    }
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return bytes;
}

FileIdentity identity_of(const struct stat &info, const struct timespec &read_started) {
  FileIdentity identity;
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.size = static_cast<std::uint64_t>(info.st_size);
  identity.modified_seconds = info.st_mtim.tv_sec;
  identity.modified_nanoseconds = info.st_mtim.tv_nsec;
  identity.changed_seconds = info.st_ctim.tv_sec;
  identity.changed_nanoseconds = info.st_ctim.tv_nsec;
  identity.link_count = info.st_nlink;
  identity.is_regular_file = S_ISREG(info.st_mode);
  // Within 2 s of the read (the clock may also be behind the file's time).
  identity.modified_recently = info.st_mtim.tv_sec + 2 > read_started.tv_sec;
  return identity;
}

// Whether the file `info` describes is the one `expected` describes. The
// change time is compared unless `renamed`: a rename moves the change time
// of the file it moves, so after the swap only the other fields can tell.
bool same_metadata(const struct stat &info, const FileIdentity &expected, bool renamed = false) {
  return info.st_dev == expected.device && info.st_ino == expected.inode &&
         static_cast<std::uint64_t>(info.st_size) == expected.size &&
         info.st_mtim.tv_sec == expected.modified_seconds &&
         info.st_mtim.tv_nsec == expected.modified_nanoseconds &&
         (renamed || (info.st_ctim.tv_sec == expected.changed_seconds &&
                      info.st_ctim.tv_nsec == expected.changed_nanoseconds));
}

// Whether `path` is still the file `expected` describes, read again when its
// time cannot tell a change apart.
bool is_unchanged(const Path &path, const FileIdentity &expected, bool renamed = false) {
  struct stat info {};
  if (::stat(path.str().c_str(), &info) != 0 || !same_metadata(info, expected, renamed)) {
    return false;
  }
  if (!expected.modified_recently) {
    return true;
  }
  Result<std::string> now = read_file(path, expected.size);
  return now && content_hash(*now) == expected.content_hash;
}

bool is_our_group(gid_t group) {
  if (group == ::getegid()) {
    return true;
  }
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) {
    return false;
  }
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int filled = ::getgroups(count, groups.data());
  for (int i = 0; i < filled; ++i) {
    if (groups[static_cast<std::size_t>(i)] == group) {
      return true;
    }
  }
  return false;
}

std::unexpected<WriteFailure> failure(WriteFailureKind kind, Error error) {
  return std::unexpected(WriteFailure{kind, std::move(error)});
}

std::unexpected<WriteFailure> io_failure(const Path &path, int error_number) {
  return failure(WriteFailureKind::Io, system_error(path, error_number));
}

// What a rewrite does with a symbolic link under the name it is given.
enum class LinkHandling : std::uint8_t {
  /// The link stays and the file it leads to is replaced.
  Follow,
  /// The link itself is replaced, as a name with no file would be.
  Replace,
};

// The one rewrite: `expected` is the identity of the file as read, or null
// when the caller has none (a new file, or one it did not read).
std::expected<void, WriteFailure> replace_file(const Path &requested, std::string_view bytes,
                                               const FileIdentity *expected,
                                               const RewriteHook &hook,
                                               LinkHandling links = LinkHandling::Follow) {
  const Path path = links == LinkHandling::Follow ? resolve_links(requested) : requested;
  const Path directory = path.parent().value_or(Path("."));
  std::string file_name(path.file_name());
  if (file_name.empty()) {
    return io_failure(requested, EISDIR);
  }
  const auto changed = [&] {
    return failure(WriteFailureKind::Changed,
                   Error(fmt::format("{}: changed since it was read", requested.str())));
  };
  if (expected != nullptr && !expected->is_regular_file) {
    return failure(WriteFailureKind::NotRegularFile, not_regular_error(requested));
  }

  mode_t mode = 0;
  struct stat info {};
  // A link that is replaced counts as no file: the new one gets the mode of
  // a new file, and nothing of the link's target is looked at.
  const bool exists = links == LinkHandling::Follow
                          ? ::stat(path.str().c_str(), &info) == 0
                          : ::lstat(path.str().c_str(), &info) == 0 && !S_ISLNK(info.st_mode);
  if (exists) {
    if (S_ISDIR(info.st_mode)) {
      return io_failure(requested, EISDIR);
    }
    if (expected != nullptr && !same_metadata(info, *expected)) {
      return changed();
    }
    // The system's own rule for opening the file for writing, with the
    // effective ids: a read-only file stays as it is, even where the
    // directory would allow the rename.
    if (::faccessat(AT_FDCWD, path.str().c_str(), W_OK, AT_EACCESS) != 0) {
      const int error_number = errno;
      return failure(error_number == EACCES || error_number == EPERM
                         ? WriteFailureKind::PermissionDenied
                         : WriteFailureKind::Io,
                     system_error(requested, error_number));
    }
    mode = info.st_mode & 07777;
  } else if (expected != nullptr) {
    return changed(); // deleted since it was read: it does not come back
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  // The temporary file sits beside the target so that rename() stays on one
  // file system and is atomic.
  auto temporary =
      TemporaryFile::create(directory.join(Path(temporary_file_template(file_name))).str());
  if (!temporary) {
    return io_failure(requested, temporary.error());
  }
  const int fd = temporary->descriptor();
  const auto step = [&](RewriteStep reached) {
    if (hook) {
      hook(reached, path);
    }
    if (orvex_rewrite_step_hook != nullptr) {
      orvex_rewrite_step_hook(static_cast<int>(reached), path.str().c_str());
    }
  };

  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return io_failure(requested, errno);
    }
    written += static_cast<std::size_t>(n);
  }
  // Owner and group first: changing them may clear the set-id bits that
  // fchmod then restores.
  if (exists) {
    struct stat created {};
    if (::fstat(fd, &created) != 0) {
      return io_failure(requested, errno);
    }
    if ((created.st_uid != info.st_uid || created.st_gid != info.st_gid) &&
        ::fchown(fd, info.st_uid, info.st_gid) != 0) {
      const int error_number = errno;
      // Not permitted: go on only when the file was ours anyway.
      if (info.st_uid != ::geteuid() || !is_our_group(info.st_gid)) {
        return failure(WriteFailureKind::PermissionDenied,
                       Error(fmt::format("{}: cannot keep its owner and group: {}", requested.str(),
                                         std::strerror(error_number))));
      }
    }
  }
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
    return io_failure(requested, errno);
  }
  if (const int error_number = temporary->close(); error_number != 0) {
    return io_failure(requested, error_number);
  }
  step(RewriteStep::BeforeLastCheck);
  if (expected != nullptr && !is_unchanged(path, *expected)) {
    return changed();
  }
  step(RewriteStep::BeforeRename);
  if (expected != nullptr) {
    // Swap the two names, so that the old file is still at hand under the
    // temporary name: if it changed after the last check it goes back, and
    // a file deleted meanwhile is not there to swap with, so it is not
    // created again. The destructor of `temporary` removes the old file.
    // From the swap to the end of the check, the temporary name may hold
    // an edit that must go back: a termination signal waits until then.
    const CleanupHold hold;
    if (hold.interrupted()) {
      return io_failure(requested, EINTR);
    }
    const int error_number = temporary->exchange_with(path.str().c_str());
    if (error_number == ENOENT) {
      return changed();
    }
    if (error_number == 0) {
      step(RewriteStep::AfterExchange);
      if (!is_unchanged(Path(temporary->path()), *expected, true)) {
        if (temporary->exchange_with(path.str().c_str()) != 0) {
          // The edit cannot be put back under its name: keep it under the
          // temporary one rather than remove it.
          const std::string kept = temporary->path();
          temporary->keep();
          return failure(WriteFailureKind::Changed,
                         Error(fmt::format("{}: changed while it was replaced; its new contents "
                                           "are kept in {}",
                                           requested.str(), kept)));
        }
        return changed();
      }
    } else if (error_number != EINVAL && error_number != ENOSYS && error_number != EOPNOTSUPP) {
      return io_failure(requested, error_number);
    } else if (const int renamed = temporary->rename_to(path.str().c_str()); renamed != 0) {
      // A file system without the exchange: a plain rename.
      return io_failure(requested, renamed);
    }
  } else if (const int error_number = temporary->rename_to(path.str().c_str()); error_number != 0) {
    return io_failure(requested, error_number);
  }
  // Make the rename itself durable; a failure here leaves a correct file.
  FileDescriptor directory_fd(::open(directory.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory_fd.get() >= 0) {
    ::fsync(directory_fd.get());
  }
  return {};
}

} // namespace

namespace {

// The bytes of `path` and its identity; the content hash only when asked
// for, since only a rewrite checks it.
Result<FileContents> read_contents(const Path &path, std::uint64_t max_bytes, bool hash_content) {
  struct timespec read_started {};
  ::clock_gettime(CLOCK_REALTIME, &read_started);
  FileDescriptor fd(::open(path.str().c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    return std::unexpected(system_error(path, errno));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    return std::unexpected(system_error(path, errno));
  }
  if (S_ISDIR(info.st_mode)) {
    return std::unexpected(system_error(path, EISDIR));
  }
  const bool regular = S_ISREG(info.st_mode);
  if (regular && static_cast<std::uint64_t>(info.st_size) > max_bytes) {
    return std::unexpected(too_large_error(path, max_bytes));
  }
  Result<std::string> bytes = read_descriptor(
      fd.get(), path, regular ? static_cast<std::uint64_t>(info.st_size) : 0, max_bytes);
  if (!bytes) {
    return std::unexpected(std::move(bytes.error()));
  }
  FileContents contents{std::move(*bytes), identity_of(info, read_started)};
  if (hash_content) {
    contents.identity.content_hash = content_hash(contents.bytes);
  }
  return contents;
}

} // namespace

Result<FileContents> read_file_with_identity(const Path &path, std::uint64_t max_bytes) {
  return read_contents(path, max_bytes, true);
}

Result<std::string> read_file(const Path &path, std::uint64_t max_bytes) {
  Result<FileContents> contents = read_contents(path, max_bytes, false);
  if (!contents) {
    return std::unexpected(std::move(contents.error()));
  }
  return std::move(contents->bytes);
}

namespace {

// Opens `path` for reading only when it is a regular file (links followed)
// of at most `max_bytes` bytes. It is looked at before it is opened, so that
// a FIFO or a device is never opened, opened without blocking, and the
// descriptor is checked again in case the name changed in between; `info`
// is then the descriptor's. The caller owns the descriptor returned.
Result<int> open_regular_file(const Path &path, std::uint64_t max_bytes, struct stat &info) {
  if (::stat(path.str().c_str(), &info) != 0) {
    return std::unexpected(system_error(path, errno));
  }
  if (S_ISDIR(info.st_mode)) {
    return std::unexpected(system_error(path, EISDIR));
  }
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(not_regular_error(path));
  }
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) {
    return std::unexpected(too_large_error(path, max_bytes));
  }
  FileDescriptor fd(::open(path.str().c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    return std::unexpected(system_error(path, errno));
  }
  if (::fstat(fd.get(), &info) != 0) {
    return std::unexpected(system_error(path, errno));
  }
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(not_regular_error(path));
  }
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) {
    return std::unexpected(too_large_error(path, max_bytes));
  }
  return fd.release();
}

} // namespace

Result<std::string> read_regular_file(const Path &path, std::uint64_t max_bytes) {
  struct stat info {};
  Result<int> opened = open_regular_file(path, max_bytes, info);
  if (!opened) {
    return std::unexpected(std::move(opened.error()));
  }
  const FileDescriptor fd(*opened);
  return read_descriptor(fd.get(), path, static_cast<std::uint64_t>(info.st_size), max_bytes);
}

Result<FileContents> read_regular_file_with_identity(const Path &path, std::uint64_t max_bytes) {
  struct timespec read_started {};
  ::clock_gettime(CLOCK_REALTIME, &read_started);
  struct stat info {};
  Result<int> opened = open_regular_file(path, max_bytes, info);
  if (!opened) {
    return std::unexpected(std::move(opened.error()));
  }
  const FileDescriptor fd(*opened);
  Result<std::string> bytes =
      read_descriptor(fd.get(), path, static_cast<std::uint64_t>(info.st_size), max_bytes);
  if (!bytes) {
    return std::unexpected(std::move(bytes.error()));
  }
  FileContents contents{std::move(*bytes), identity_of(info, read_started)};
  contents.identity.content_hash = content_hash(contents.bytes);
  return contents;
}

bool file_has_identity(const Path &path, const FileIdentity &expected, bool compare_bytes) {
  struct stat info {};
  if (::stat(path.str().c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      !same_metadata(info, expected)) {
    return false;
  }
  if (!compare_bytes || !expected.modified_recently) {
    return true;
  }
  Result<std::string> now = read_regular_file(path, expected.size);
  return now && content_hash(*now) == expected.content_hash;
}

Result<std::string> read_standard_input() {
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, stdin);
    text.append(buffer, n);
    if (n < sizeof buffer) {
      break;
    }
  }
  if (std::ferror(stdin)) {
    return fail("failed to read stdin");
  }
  return text;
}

Result<void> write_file_atomically(const Path &path, std::string_view bytes) {
  if (auto replaced = replace_file(path, bytes, nullptr, {}); !replaced) {
    return std::unexpected(std::move(replaced.error().error));
  }
  return {};
}

Result<void> replace_name_atomically(const Path &path, std::string_view bytes) {
  if (auto replaced = replace_file(path, bytes, nullptr, {}, LinkHandling::Replace); !replaced) {
    return std::unexpected(std::move(replaced.error().error));
  }
  return {};
}

std::expected<void, WriteFailure> write_file_atomically(const Path &path, std::string_view bytes,
                                                        const FileIdentity &expected,
                                                        const RewriteHook &hook) {
  return replace_file(path, bytes, &expected, hook);
}

} // namespace orvex
