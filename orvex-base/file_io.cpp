#include "orvex-base/file_io.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace orvex {

namespace {

Error system_error(const Path &path, int error_number) {
  return Error(fmt::format("{}: {}", path.str(), std::strerror(error_number)));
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

} // namespace

Result<std::string> read_file(const Path &path) {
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
  std::string bytes;
  if (info.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(system_error(path, errno));
    }
    if (n == 0) {
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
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

Result<void> write_file_atomically(const Path &requested, std::string_view bytes) {
  const Path path = resolve_links(requested);
  const Path directory = path.parent().value_or(Path("."));
  std::string file_name(path.file_name());
  if (file_name.empty()) {
    return std::unexpected(system_error(requested, EISDIR));
  }

  mode_t mode = 0;
  struct stat info {};
  if (::stat(path.str().c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      return std::unexpected(system_error(requested, EISDIR));
    }
    mode = info.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  // The temporary file sits beside the target so that rename() stays on one
  // file system and is atomic. The leading dot keeps it out of directory
  // listings while it exists.
  std::string temporary = directory.join(Path("." + file_name + ".orvex-XXXXXX")).str();
  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) {
    return std::unexpected(system_error(requested, errno));
  }
  auto fail_with = [&](int error_number) -> Result<void> {
    ::unlink(temporary.c_str());
    return std::unexpected(system_error(requested, error_number));
  };

  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail_with(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0) {
    return fail_with(errno);
  }
  if (::close(fd.release()) != 0) {
    return fail_with(errno);
  }
  if (::rename(temporary.c_str(), path.str().c_str()) != 0) {
    return fail_with(errno);
  }
  // Make the rename itself durable; a failure here leaves a correct file.
  FileDescriptor directory_fd(::open(directory.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory_fd.get() >= 0) {
    ::fsync(directory_fd.get());
  }
  return {};
}

} // namespace orvex
