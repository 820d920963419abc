// The cache root, and atomic replacement of cache files through a registered
// temporary file.
#include "src/rindex/cache.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "orvex-base/temporary_files.hpp"
#include "orvex-base/terminal_text.hpp"
#include "src/config/cache_root.hpp"

namespace orvex::rindex {

namespace {

// Where a write of the temporary file failed, so that each caller words it
// its own way.
struct WriteFailure {
  bool renaming = false;
  int error_number = 0;
};

// The permission bits of a new cache file: 0666 less the process's umask,
// as for a file created by open(). The umask is read from /proc rather than
// with umask(), whose set-and-restore would race with files that other
// threads create meanwhile; where /proc cannot tell, the file stays private
// (0600, as the temporary file is created).
mode_t new_file_mode() {
  static const mode_t mode = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      unsigned mask = 0;
      if (std::sscanf(line.c_str(), "Umask: %o", &mask) == 1) {
        return static_cast<mode_t>(0666 & ~mask);
      }
    }
    return static_cast<mode_t>(0600);
  }();
  return mode;
}

// The directory the temporary file goes to: the target's parent, "." for a
// bare file name, none for the empty path and the root.
std::optional<Path> target_directory(const Path &target) {
  if (target.empty() || target.file_name().empty()) {
    return std::nullopt;
  }
  return target.parent().value_or(Path("."));
}

// Writes `bytes` to a temporary file in `directory` and renames it over
// `target`. The temporary name starts with ".tmp" and carries the target's
// name when it is short enough to stay under the 255-byte name limit of the
// common file systems.
std::expected<void, WriteFailure>
replace_through_temporary(const Path &directory, const Path &target, std::string_view bytes) {
  const std::string_view file_name = target.file_name();
  const std::string temporary_name =
      file_name.size() <= 200 ? fmt::format(".tmp.{}.XXXXXX", file_name) : ".tmpXXXXXX";
  auto temporary = TemporaryFile::create(directory.join(Path(temporary_name)).str());
  if (!temporary) {
    return std::unexpected(WriteFailure{false, temporary.error()});
  }
  const int fd = temporary->descriptor();
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(WriteFailure{false, errno});
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, new_file_mode()) != 0) {
    return std::unexpected(WriteFailure{false, errno});
  }
  if (const int error_number = temporary->close(); error_number != 0) {
    return std::unexpected(WriteFailure{false, error_number});
  }
  // On failure the destructor of `temporary` removes the file.
  if (const int error_number = temporary->rename_to(target.str().c_str()); error_number != 0) {
    return std::unexpected(WriteFailure{true, error_number});
  }
  return {};
}

// The reason, after the path it concerns, so that a cache directory that
// cannot be used is named in the message.
std::string failure_text(const Path &target, const WriteFailure &failure) {
  const char *system_text = std::strerror(failure.error_number);
  return failure.renaming ? fmt::format("failed to persist temporary file: {}: {}",
                                        escape_for_terminal(target.str()), system_text)
                          : fmt::format("{}: {}", escape_for_terminal(target.str()), system_text);
}

} // namespace

std::string CacheError::to_string() const {
  switch (kind_) {
  case CacheErrorKind::Io:
    return fmt::format("cache I/O error: {}", message_);
  case CacheErrorKind::Serialization:
    return fmt::format("cache (de)serialization error: {}", message_);
  case CacheErrorKind::NoCacheDirectory:
    return "could not determine a cache directory";
  case CacheErrorKind::InvalidName:
    return fmt::format("invalid package name or version for the index: {}", message_);
  }
  return {};
}

CacheResult<Path> cache_root(const std::optional<Path> &command_line_directory,
                             const std::optional<Path> &configured_directory) {
  Result<Path> root = config::cache_root(command_line_directory, configured_directory);
  if (!root) {
    return std::unexpected(CacheError::no_cache_directory());
  }
  return std::move(*root);
}

CacheResult<void> write_file_atomic(const Path &target, std::string_view bytes) {
  const std::optional<Path> directory = target_directory(target);
  if (!directory) {
    return std::unexpected(CacheError::no_cache_directory());
  }
  if (auto written = replace_through_temporary(*directory, target, bytes); !written) {
    return std::unexpected(CacheError::io(failure_text(target, written.error())));
  }
  return {};
}

std::expected<void, std::string> write_file_atomic_creating_dirs(const Path &target,
                                                                 std::string_view bytes) {
  const std::optional<Path> directory = target_directory(target);
  if (!directory) {
    return std::unexpected(std::string("no parent directory"));
  }
  if (auto created = create_cache_directory(*directory); !created) {
    return std::unexpected(created.error().message());
  }
  if (auto written = replace_through_temporary(*directory, target, bytes); !written) {
    return std::unexpected(failure_text(target, written.error()));
  }
  return {};
}

CacheResult<void> create_cache_directory(const Path &directory) {
  std::error_code error;
  std::filesystem::create_directories(directory.fs(), error);
  // create_directories reports an existing directory as no error; one that
  // another thread created between its test and its mkdir shows up here as
  // EEXIST, and counts as success when it is a directory by now.
  std::error_code kind_error;
  if (error && !std::filesystem::is_directory(directory.fs(), kind_error)) {
    return std::unexpected(CacheError::io(
        fmt::format("{}: {}", escape_for_terminal(directory.str()), error.message())));
  }
  return {};
}

} // namespace orvex::rindex
