// Gzip streams for tests of the bodies the remote export cache decodes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <zlib.h>

namespace orvex::testing {

/// One gzip member holding `zero_bytes` zero bytes followed by `text`,
/// compressed a mebibyte at a time so that a large member needs no large
/// input buffer.
inline std::string gzip_member(std::string_view text, std::uint64_t zero_bytes = 0) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string output;
  std::string chunk(std::size_t{1} << 20, '\0');
  char buffer[1 << 16];
  const auto feed = [&](const char *data, std::size_t length, int flush) {
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    stream.avail_in = static_cast<uInt>(length);
    do {
      stream.next_out = reinterpret_cast<Bytef *>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, flush);
      output.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0 || (flush == Z_FINISH && stream.avail_in != 0));
  };
  while (zero_bytes > 0) {
    const std::size_t length = zero_bytes < chunk.size() ? zero_bytes : chunk.size();
    feed(chunk.data(), length, Z_NO_FLUSH);
    zero_bytes -= length;
  }
  feed(text.data(), text.size(), Z_FINISH);
  deflateEnd(&stream);
  return output;
}

} // namespace orvex::testing
