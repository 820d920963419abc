// zlib's inflate driven in bounded steps: input and output are handed over in
// slices of at most 1 GiB, since zlib counts them in 32-bit words.
#include "marlet/inflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace orvex::marlet {

namespace {

constexpr std::uint64_t kMaxSlice = std::uint64_t{1} << 30;
constexpr std::size_t kMinGrowth = 8192;

// Ends the stream on every way out of `inflate_capped`.
class InflateStream {
public:
  explicit InflateStream(StreamFormat format) {
    // 15 is the largest window; adding 16 asks for a gzip wrapper only.
    status_ = inflateInit2(&stream_, format == StreamFormat::Gzip ? 16 + MAX_WBITS : MAX_WBITS);
  }
  ~InflateStream() {
    if (status_ == Z_OK) {
      inflateEnd(&stream_);
    }
  }
  InflateStream(const InflateStream &) = delete;
  InflateStream &operator=(const InflateStream &) = delete;

  [[nodiscard]] bool ready() const { return status_ == Z_OK; }
  z_stream &get() { return stream_; }

private:
  z_stream stream_{};
  int status_ = Z_STREAM_ERROR;
};

std::string zlib_error_text(const z_stream &stream, int status) {
  if (stream.msg != nullptr) {
    return stream.msg;
  }
  return zError(status);
}

} // namespace

std::expected<Inflated, std::string> inflate_capped(std::string_view input, StreamFormat format,
                                                    std::uint64_t max_output,
                                                    std::size_t initial_capacity) {
  InflateStream holder(format);
  if (!holder.ready()) {
    return std::unexpected(std::string("zlib could not start a stream"));
  }
  z_stream &stream = holder.get();
  Inflated result;
  const auto cap = static_cast<std::uint64_t>(
      std::min<std::uint64_t>(max_output, std::numeric_limits<std::size_t>::max()));
  result.output.resize(static_cast<std::size_t>(std::min<std::uint64_t>(initial_capacity, cap)));
  std::uint64_t produced = 0;
  std::uint64_t fed = 0;
  for (;;) {
    if (produced == result.output.size()) {
      if (produced == cap) {
        break;
      }
      const std::uint64_t grown =
          std::min<std::uint64_t>(cap, std::max<std::uint64_t>(produced * 2, kMinGrowth));
      result.output.resize(static_cast<std::size_t>(grown));
    }
    if (stream.avail_in == 0 && fed < input.size()) {
      const std::uint64_t slice = std::min<std::uint64_t>(input.size() - fed, kMaxSlice);
      stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.data() + fed));
      stream.avail_in = static_cast<uInt>(slice);
      fed += slice;
    }
    const std::uint64_t room = std::min<std::uint64_t>(result.output.size() - produced, kMaxSlice);
    stream.next_out = reinterpret_cast<Bytef *>(result.output.data() + produced);
    stream.avail_out = static_cast<uInt>(room);
    const uInt input_before = stream.avail_in;
    const int status = inflate(&stream, Z_NO_FLUSH);
    produced += room - stream.avail_out;
    result.consumed += input_before - stream.avail_in;
    if (status == Z_STREAM_END) {
      result.complete = true;
      break;
    }
    if (status == Z_BUF_ERROR) {
      // No progress was possible: either the output slice is full (the loop
      // grows it) or the input is used up inside the stream.
      if (stream.avail_in == 0 && fed == input.size() && stream.avail_out != 0) {
        return std::unexpected(std::string("unexpected end of compressed stream"));
      }
      continue;
    }
    if (status != Z_OK) {
      return std::unexpected(zlib_error_text(stream, status));
    }
  }
  result.output.resize(static_cast<std::size_t>(produced));
  return result;
}

} // namespace orvex::marlet
