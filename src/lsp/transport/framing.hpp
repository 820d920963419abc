// The framing of messages on a byte stream: "Content-Length: N\r\n\r\n" and
// N bytes of body. Other header lines are accepted and ignored; header names
// compare without regard to case.
//
// Bad framing never stops the reading. A header block over 8 KiB, or one
// without a valid Content-Length (missing, not decimal digits, given twice
// with different values), yields one framing error, and the input is then
// skipped line by line, never buffered whole, up to the next line that
// begins with "Content-Length:". A body over 64 MiB is read and thrown away
// in small chunks and yields one framing error. Only the end of the input
// (also inside a header or a body) or a read error ends the frames.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "orvex-base/error.hpp"

namespace orvex::lsp::transport {

/// The log target of the framing and the transport.
inline constexpr std::string_view kLogTarget = "orvex::lsp::transport";

inline constexpr std::size_t kMaxHeaderBytes = 8 * 1024;
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;

/// Where the frames come from.
class ByteSource {
public:
  virtual ~ByteSource() = default;
  /// Up to `size` bytes into `buffer`: the count, 0 at the end of the input,
  /// or the system's reason for failing.
  virtual Result<std::size_t> read(char *buffer, std::size_t size) = 0;
};

/// Reads a file descriptor (retrying interrupted reads); does not own it.
class FdSource final : public ByteSource {
public:
  explicit FdSource(int fd) : fd_(fd) {}
  Result<std::size_t> read(char *buffer, std::size_t size) override;

private:
  int fd_;
};

/// Input that could not be framed: what was wrong, for the log.
struct FramingError {
  std::string problem;
};

/// One body, or one framing error.
using Frame = std::variant<std::string, FramingError>;

class FrameReader {
public:
  explicit FrameReader(ByteSource &source) : source_(source) {}

  /// The next frame; none at the end of the input or after a read error.
  std::optional<Frame> next();

  /// The read error that ended the frames, if one did.
  [[nodiscard]] const std::optional<Error> &read_error() const { return read_error_; }

private:
  enum class LineEnd : unsigned char { Line, TooLong, End };

  // More input into the buffer; false at the end or on an error.
  bool fill();
  LineEnd read_line(std::size_t limit, std::string &line);
  // Skips to the next "Content-Length:", wherever it stands; false at the
  // end of the input.
  bool resynchronise();
  // Reads the rest of a header block to its blank line: the Content-Length
  // it gives, if any.
  std::optional<std::uint64_t> drain_header_block();
  bool skip_bytes(std::size_t count);
  // Where a header line "Content-Length: <digits>" begins in the buffer, at
  // or after `from` and before `to`; the line may end past `to`.
  [[nodiscard]] std::optional<std::size_t> header_within(std::size_t from, std::size_t to) const;

  ByteSource &source_;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool ended_ = false;
  bool skipping_ = false;
  // Where the header block being read begins: kept in the buffer.
  std::optional<std::size_t> keep_from_;
  std::optional<Error> read_error_;
};

} // namespace orvex::lsp::transport
