// Reading files through their descriptor, retrying interrupted calls.
#include "marlet/read_only_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace orvex::marlet {

// Owns one file descriptor from construction to destruction and reads through it in two ways. The
// constructor opens the file and keeps the errno value of a failed open, so callers check that
// before reading. The bounded read moves on from the current position until the bound or the end
// of the file, while the exact read works at a given offset. Both retry a call that a signal
// interrupted.
ReadOnlyFile::ReadOnlyFile(const Path &path)
    : fd_(::open(path.str().c_str(), O_RDONLY | O_CLOEXEC)) {
  if (fd_ < 0) {
    open_error_ = errno;
  }
}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

std::expected<struct stat, int> ReadOnlyFile::status() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    return std::unexpected(errno);
  }
  return info;
}

std::expected<std::string, int> ReadOnlyFile::read_up_to(std::uint64_t max_bytes) const {
  // Reads in slices of 64 KiB and past the size the metadata gave, since
  // a file may grow while it is read; the bound is what stops the read.
  constexpr std::uint64_t kSlice = std::uint64_t{1} << 16;
  std::string bytes;
  // Only a size hint: when the status fails, the read goes on without a reservation. The bound
  // also caps the reservation, however large the file is.
  if (auto info = status(); info && info->st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(max_bytes, static_cast<std::uint64_t>(info->st_size) + 1)));
  }
  while (bytes.size() < max_bytes) {
    // The last slice is cut to the bound: with 100000 bytes allowed, the requests are at most
    // 65536 and then 34464.
    const auto want = static_cast<std::size_t>(std::min(kSlice, max_bytes - bytes.size()));
    const std::size_t before = bytes.size();
    bytes.resize(before + want);
    const ssize_t got = ::read(fd_, bytes.data() + before, want);
    if (got < 0) {
      bytes.resize(before);
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(errno);
    }
    // A short read is no end of file, so the string shrinks to what arrived and the loop asks
    // again; only a count of zero ends it.
    bytes.resize(before + static_cast<std::size_t>(got));
    if (got == 0) {
      break;
    }
  }
  return bytes;
}

std::expected<std::string, int> ReadOnlyFile::read_exactly(std::uint64_t offset,
                                                           std::uint64_t length) const {
  std::string bytes(static_cast<std::size_t>(length), '\0');
  std::uint64_t done = 0;
  while (done < length) {
    // pread leaves the file position alone, so this call does not disturb a read_up_to on the same
    // object. After a partial read it resumes at offset plus done.
    const ssize_t got = ::pread(fd_, bytes.data() + done, static_cast<std::size_t>(length - done),
                                static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(errno);
    }
    if (got == 0) {
      return std::unexpected(EIO);
    }
    done += static_cast<std::uint64_t>(got);
  }
  return bytes;
}

} // namespace orvex::marlet
