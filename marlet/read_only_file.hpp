// A file opened for reading with the system's calls, closed on every way
// out: the lazy-load reader takes metadata through the open handle and reads
// exact ranges; the help reader takes an RDS file up to a bound.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <string>

#include "orvex-base/path.hpp"

namespace orvex::marlet {

class ReadOnlyFile {
public:
  /// Opens `path`; `is_open` says whether that worked, and `open_error` why
  /// not (an errno value).
  explicit ReadOnlyFile(const Path &path);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile &) = delete;
  ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;

  [[nodiscard]] bool is_open() const { return fd_ >= 0; }
  [[nodiscard]] int open_error() const { return open_error_; }

  /// The metadata of the open file, or an errno value.
  [[nodiscard]] std::expected<struct stat, int> status() const;

  /// Up to `max_bytes` bytes from the current position, fewer at the end of
  /// the file; an errno value on failure.
  [[nodiscard]] std::expected<std::string, int> read_up_to(std::uint64_t max_bytes) const;

  /// Exactly `length` bytes at `offset`; an end of file before them is EIO.
  [[nodiscard]] std::expected<std::string, int> read_exactly(std::uint64_t offset,
                                                             std::uint64_t length) const;

private:
  int fd_;
  int open_error_ = 0;
};

} // namespace orvex::marlet
