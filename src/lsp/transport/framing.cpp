#include "src/lsp/transport/framing.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "orvex-base/log.hpp"
#include "src/lsp/runtime/channel.hpp"

namespace orvex::lsp::transport {

namespace {

constexpr std::string_view kLogTarget = "orvex::lsp::transport";
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::string_view kContentLength = "content-length";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// A decimal number of digits only; none when empty, another character, or
// past 64 bits.
std::optional<std::uint64_t> decimal(std::string_view text) {
  if (text.empty()) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) {
      return std::nullopt;
    }
    value = value * 10 + digit;
  }
  return value;
}

FramingError framing_error(std::string problem) {
  ORVEX_WARN(kLogTarget, "skipping unframed input: {}", problem);
  return FramingError{std::move(problem)};
}

} // namespace

Result<std::size_t> FdSource::read(char *buffer, std::size_t size) {
  // Input that arrives soon after the last is taken without sleeping in
  // `read` (see `kSpinBeforeSleep`).
  runtime::spin_briefly([&] {
    pollfd ready{fd_, POLLIN, 0};
    return ::poll(&ready, 1, 0) != 0;
  });
  for (;;) {
    const ssize_t count = ::read(fd_, buffer, size);
    if (count >= 0) {
      return static_cast<std::size_t>(count);
    }
    if (errno != EINTR) {
      return fail(std::strerror(errno));
    }
  }
}

Result<std::size_t> MemorySource::read(char *buffer, std::size_t size) {
  const std::size_t count = std::min({size, chunk_, text_.size()});
  std::memcpy(buffer, text_.data(), count);
  text_.remove_prefix(count);
  return count;
}

bool FrameReader::fill() {
  if (ended_) {
    return false;
  }
  // Drop what was consumed before growing, so the buffer holds at most one
  // header block or body plus one chunk.
  if (pos_ > 0) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
  const std::size_t old_size = buffer_.size();
  buffer_.resize(old_size + kChunk);
  auto count = source_.read(buffer_.data() + old_size, kChunk);
  if (!count || *count == 0) {
    buffer_.resize(old_size);
    ended_ = true;
    if (!count) {
      read_error_ = count.error();
    }
    return false;
  }
  buffer_.resize(old_size + *count);
  return true;
}

bool FrameReader::have(std::size_t count) {
  while (buffer_.size() - pos_ < count) {
    if (!fill()) {
      return false;
    }
  }
  return true;
}

FrameReader::LineEnd FrameReader::read_line(std::size_t limit, std::string &line) {
  std::size_t scanned = 0;
  for (;;) {
    const std::string_view rest = std::string_view(buffer_).substr(pos_);
    const std::size_t newline = rest.find('\n', scanned);
    if (newline != std::string_view::npos) {
      if (newline + 1 > limit) {
        pos_ += limit;
        return LineEnd::TooLong;
      }
      line.assign(rest.substr(0, newline));
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      pos_ += newline + 1;
      return LineEnd::Line;
    }
    scanned = rest.size();
    if (scanned >= limit) {
      pos_ += limit;
      return LineEnd::TooLong;
    }
    if (!fill()) {
      return LineEnd::End;
    }
  }
}

bool FrameReader::skip_bytes(std::size_t count) {
  while (count > 0) {
    if (pos_ == buffer_.size() && !fill()) {
      return false;
    }
    const std::size_t step = std::min(count, buffer_.size() - pos_);
    pos_ += step;
    count -= step;
  }
  return true;
}

bool FrameReader::resynchronise() {
  constexpr std::string_view kMarker = "content-length:";
  for (;;) {
    if (at_line_start_) {
      const bool complete = have(kMarker.size());
      const std::string_view ahead = std::string_view(buffer_).substr(pos_, kMarker.size());
      if (complete && equal_ignoring_case(ahead, kMarker)) {
        return true;
      }
      if (!complete && ahead.empty()) {
        return false;
      }
    }
    // Skip to the next line feed, one buffer at a time.
    for (;;) {
      if (pos_ == buffer_.size() && !fill()) {
        return false;
      }
      const std::size_t newline = buffer_.find('\n', pos_);
      if (newline != std::string::npos) {
        pos_ = newline + 1;
        at_line_start_ = true;
        break;
      }
      pos_ = buffer_.size();
    }
  }
}

std::optional<Frame> FrameReader::next() {
  if (skipping_) {
    if (!resynchronise()) {
      return std::nullopt;
    }
    skipping_ = false;
  }
  std::size_t header_bytes = 0;
  std::optional<std::uint64_t> length;
  std::string line;
  // A bad line ends the block at once: skipping starts right after it, so a
  // good header that follows stray lines is found again.
  const auto bad_line = [this](std::string problem) {
    skipping_ = true;
    at_line_start_ = true;
    return framing_error(std::move(problem));
  };
  for (;;) {
    const std::size_t before = pos_;
    const LineEnd end = read_line(kMaxHeaderBytes - header_bytes, line);
    if (end == LineEnd::End) {
      return std::nullopt;
    }
    if (end == LineEnd::TooLong) {
      skipping_ = true;
      at_line_start_ = false;
      return framing_error("header block over 8 KiB");
    }
    header_bytes += pos_ - before;
    if (line.empty()) {
      break;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) {
      return bad_line("header line without a colon");
    }
    if (!equal_ignoring_case(trim_blanks(std::string_view(line).substr(0, colon)),
                             kContentLength)) {
      continue;
    }
    const auto value = decimal(trim_blanks(std::string_view(line).substr(colon + 1)));
    if (!value) {
      return bad_line("Content-Length is not a decimal number");
    }
    if (length && *length != *value) {
      return bad_line("Content-Length given twice with different values");
    }
    length = value;
  }
  if (!length) {
    return bad_line("no Content-Length");
  }
  if (*length > kMaxBodyBytes) {
    if (!skip_bytes(*length)) {
      return std::nullopt;
    }
    return framing_error("body over 64 MiB");
  }
  const auto size = static_cast<std::size_t>(*length);
  if (!have(size)) {
    return std::nullopt;
  }
  std::string body = buffer_.substr(pos_, size);
  pos_ += size;
  return Frame(std::move(body));
}

} // namespace orvex::lsp::transport
