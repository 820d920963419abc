// Decompression of one zlib (RFC 1950) or gzip (RFC 1952) stream with a cap
// on its output, through zlib. RDS files are gzip members; lazy-load records
// are zlib streams behind a length prefix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace orvex::marlet {

enum class StreamFormat : std::uint8_t { Zlib, Gzip };

/// What one capped decompression produced.
struct Inflated {
  /// The output, at most the cap's bytes.
  std::string output;
  /// The input bytes the stream took; the whole stream, trailer included,
  /// when `complete`.
  std::uint64_t consumed = 0;
  /// The stream ended (and, for gzip, its CRC-32 and length trailer
  /// matched) before the output reached the cap. When false, the output
  /// holds exactly `max_output` bytes and the rest was not decoded.
  bool complete = false;
};

/// Decodes the stream at the start of `input`, stopping when it ends or
/// when `max_output` bytes have been produced, whichever comes first; bytes
/// after the stream's end are not read. The output buffer starts at
/// `initial_capacity` bytes (never above the cap) and grows as needed. The
/// error is zlib's own text ("incorrect header check") or "unexpected end of
/// compressed stream" when the input ends inside the stream.
std::expected<Inflated, std::string> inflate_capped(std::string_view input, StreamFormat format,
                                                    std::uint64_t max_output,
                                                    std::size_t initial_capacity);

} // namespace orvex::marlet
