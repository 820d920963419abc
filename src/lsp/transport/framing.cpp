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

bool FrameReader::fill() {
  if (ended_) {
    return false;
  }
  // Drop what was consumed before growing, so the buffer holds at most one
  // header block or body plus one chunk; the header block being read stays.
  const std::size_t consumed = keep_from_ ? std::min(pos_, *keep_from_) : pos_;
  if (consumed > 0) {
    buffer_.erase(0, consumed);
    pos_ -= consumed;
    if (keep_from_) {
      *keep_from_ -= consumed;
    }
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
  // The next header may follow a body directly (`{}Content-Length: 2`): a
  // compact JSON body ends without a line feed, so the marker is looked for
  // anywhere, not at a line start.
  constexpr std::string_view kMarker = "content-length:";
  for (;;) {
    const std::string_view rest = std::string_view(buffer_).substr(pos_);
    const auto found = std::search(rest.begin(), rest.end(), kMarker.begin(), kMarker.end(),
                                   [](char c, char marker) { return lower(c) == marker; });
    if (found != rest.end()) {
      pos_ += static_cast<std::size_t>(found - rest.begin());
      return true;
    }
    // A marker may straddle the end of what has been read.
    if (rest.size() >= kMarker.size()) {
      pos_ = buffer_.size() - (kMarker.size() - 1);
    }
    if (!fill()) {
      return false;
    }
  }
}

std::optional<std::uint64_t> FrameReader::drain_header_block() {
  std::optional<std::uint64_t> length;
  std::string line;
  for (;;) {
    const LineEnd end = read_line(kMaxHeaderBytes, line);
    if (end == LineEnd::End) {
      return std::nullopt;
    }
    if (end == LineEnd::TooLong) {
      continue;
    }
    if (line.empty()) {
      return length;
    }
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos &&
        equal_ignoring_case(trim_blanks(std::string_view(line).substr(0, colon)), kContentLength)) {
      length = decimal(trim_blanks(std::string_view(line).substr(colon + 1)));
    }
  }
}

std::optional<std::size_t> FrameReader::header_within(std::size_t from, std::size_t to) const {
  constexpr std::string_view kMarker = "content-length:";
  const std::string_view text(buffer_);
  for (std::size_t at = from; at < to && at < text.size(); ++at) {
    if (lower(text[at]) != 'c' || text.size() - at < kMarker.size() ||
        !equal_ignoring_case(text.substr(at, kMarker.size()), kMarker)) {
      continue;
    }
    std::size_t next = at + kMarker.size();
    while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) {
      ++next;
    }
    const std::size_t digits = next;
    while (next < text.size() && text[next] >= '0' && text[next] <= '9') {
      ++next;
    }
    while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) {
      ++next;
    }
    if (next > digits && next < text.size() &&
        (text[next] == '\n' ||
         (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n'))) {
      return at;
    }
  }
  return std::nullopt;
}

std::optional<Frame> FrameReader::next() {
  keep_from_.reset();
  if (skipping_) {
    if (!resynchronise()) {
      return std::nullopt;
    }
    skipping_ = false;
  }
  // The block is kept until it is read: a block without a Content-Length may
  // hold the next header after the rest of a body whose length was too
  // small (`}Content-Length: 38`).
  keep_from_ = pos_;
  std::size_t header_bytes = 0;
  std::optional<std::uint64_t> length;
  std::string line;
  // A bad line ends the block at once: skipping starts right after it, so a
  // good header that follows stray lines is found again.
  const auto bad_line = [this](std::string problem) {
    skipping_ = true;
    return framing_error(std::move(problem));
  };
  for (;;) {
    const std::size_t before = pos_;
    const LineEnd end = read_line(kMaxHeaderBytes - header_bytes, line);
    if (end == LineEnd::End) {
      return std::nullopt;
    }
    if (end == LineEnd::TooLong) {
      // A header line too long (`X-Padding: aaa…`): the rest of the block and
      // the body it announces belong to this message, which gets its one
      // answer, the error, so they are read and dropped. A line without a
      // colon is no header, and reading skips to the next one.
      const std::string_view block(buffer_.data() + *keep_from_, pos_ - *keep_from_);
      const std::size_t line_start = block.rfind('\n');
      const std::string_view long_line =
          line_start == std::string_view::npos ? block : block.substr(line_start + 1);
      keep_from_.reset();
      if (long_line.find(':') == std::string_view::npos) {
        skipping_ = true;
        return framing_error("header block over 8 KiB");
      }
      const std::optional<std::uint64_t> dropped = drain_header_block();
      if (dropped && *dropped <= kMaxBodyBytes) {
        if (!skip_bytes(static_cast<std::size_t>(*dropped))) {
          return std::nullopt;
        }
      } else {
        skipping_ = true;
      }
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
    pos_ = *keep_from_ + 1;
    keep_from_.reset();
    return bad_line("no Content-Length");
  }
  keep_from_.reset();
  if (*length > kMaxBodyBytes) {
    if (!skip_bytes(*length)) {
      return std::nullopt;
    }
    return framing_error("body over 64 MiB");
  }
  // A JSON body holds no raw line break inside a string and no bare word
  // outside one, so "Content-Length: 12" and a line end within it start the
  // next message: the length was too large. That is seen as soon as the
  // next message arrives, not once the body's length is reached.
  const auto size = static_cast<std::size_t>(*length);
  constexpr std::size_t kHeaderOverlap = 64;
  std::size_t searched = 0;
  for (;;) {
    const std::size_t available = std::min(buffer_.size() - pos_, size);
    const std::size_t from = searched > kHeaderOverlap ? searched - kHeaderOverlap : 0;
    if (const std::optional<std::size_t> header = header_within(pos_ + from, pos_ + available)) {
      pos_ = *header;
      return framing_error("Content-Length past the end of the message");
    }
    searched = available;
    if (available == size) {
      break;
    }
    if (!fill()) {
      return std::nullopt;
    }
  }
  std::string body = buffer_.substr(pos_, size);
  pos_ += size;
  return Frame(std::move(body));
}

} // namespace orvex::lsp::transport
