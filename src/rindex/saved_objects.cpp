/*
 * Lists the names of the objects in a file of saved R objects, given as bytes in memory.
 * saved_object_names picks a decoder by the leading bytes, unpacks at most one layer, strips the
 * five-byte header line and passes the rest to read_rds. The result must be null or a pair list
 * whose items carry tags, and those tags are the names. The decoders return the unpacked bytes or
 * an error message, and refuse output beyond the caller's cap.
 */
#include "src/rindex/saved_objects.hpp"

#include <bzlib.h>
#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "marlet/inflate.hpp"
#include "src/rindex/rds.hpp"

namespace orvex::rindex {

namespace {

using Decompressed = std::expected<std::string, std::string>;

std::string over_cap(std::uint64_t cap) {
  return "decompression failed: more than " + std::to_string(cap) + " bytes";
}

// The chunk the output grows by: the stream's own size times a few, within
// the cap.
std::size_t first_capacity(std::string_view input, std::uint64_t cap) {
  // 1,000 bytes of input give 8,096; with a cap of 5,000 they give 5,000.
  return static_cast<std::size_t>(std::min<std::uint64_t>(cap, input.size() * 4 + 4096));
}

Decompressed bunzip(std::string_view input, std::uint64_t cap) {
  bz_stream stream{};
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) {
    return std::unexpected("decompression failed: bzip2 could not start");
  }
  std::string output(first_capacity(input, cap), '\0');
  stream.next_in = const_cast<char *>(input.data()); // bzip2 does not write the input
  stream.avail_in = static_cast<unsigned>(std::min<std::size_t>(input.size(), 0xFFFFFFFFU));
  std::size_t produced = 0;
  int status = BZ_OK;
  while (status == BZ_OK) {
    // Grows only when full. With a cap of 10,000, a full buffer of 8,096 grows to 10,000, not
    // 16,192, and a stream still running once that is full is refused.
    if (produced == output.size()) {
      if (output.size() >= cap) {
        BZ2_bzDecompressEnd(&stream);
        return std::unexpected(over_cap(cap));
      }
      output.resize(static_cast<std::size_t>(std::min<std::uint64_t>(cap, output.size() * 2)));
    }
    const std::size_t room = std::min<std::size_t>(output.size() - produced, 0xFFFFFFFFU);
    // Set again in each round, since resize may have moved the buffer.
    stream.next_out = output.data() + produced;
    stream.avail_out = static_cast<unsigned>(room);
    status = BZ2_bzDecompress(&stream);
    produced += room - stream.avail_out;
    // bzip2 answers BZ_OK when the input runs out, so a cut-off stream would loop forever. Output
    // space left over shows that it waits for input, not for room.
    if (status == BZ_OK && stream.avail_in == 0 && stream.avail_out != 0) {
      status = BZ_UNEXPECTED_EOF;
    }
  }
  BZ2_bzDecompressEnd(&stream);
  if (status != BZ_STREAM_END) {
    return std::unexpected("decompression failed: bzip2 error " + std::to_string(status));
  }
  output.resize(produced);
  return output;
}

Decompressed unxz(std::string_view input, std::uint64_t cap) {
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&stream, UINT64_MAX, 0) != LZMA_OK) {
    return std::unexpected("decompression failed: xz could not start");
  }
  std::string output(first_capacity(input, cap), '\0');
  stream.next_in = reinterpret_cast<const std::uint8_t *>(input.data());
  stream.avail_in = input.size();
  std::size_t produced = 0;
  lzma_ret status = LZMA_OK;
  // A cut-off stream needs no test of its own here: when calls stop making progress, lzma_code
  // returns LZMA_BUF_ERROR and the loop ends.
  while (status == LZMA_OK) {
    if (produced == output.size()) {
      if (output.size() >= cap) {
        lzma_end(&stream);
        return std::unexpected(over_cap(cap));
      }
      output.resize(static_cast<std::size_t>(std::min<std::uint64_t>(cap, output.size() * 2)));
    }
    const std::size_t room = output.size() - produced;
    stream.next_out = reinterpret_cast<std::uint8_t *>(output.data() + produced);
    stream.avail_out = room;
    // All the input is at hand: finishing lets the decoder report a stream
    // that ends early instead of waiting for more.
    status = lzma_code(&stream, LZMA_FINISH);
    produced += room - stream.avail_out;
  }
  lzma_end(&stream);
  if (status != LZMA_STREAM_END) {
    return std::unexpected("decompression failed: xz error " +
                           std::to_string(static_cast<int>(status)));
  }
  output.resize(produced);
  return output;
}

Decompressed gunzip(std::string_view input, std::uint64_t cap) {
  auto inflated =
      marlet::inflate_capped(input, marlet::StreamFormat::Gzip, cap, first_capacity(input, cap));
  if (!inflated) {
    return std::unexpected("decompression failed: " + inflated.error());
  }
  // Incomplete output is refused with the other decoders' message instead of being returned in
  // part.
  if (!inflated->complete) {
    return std::unexpected(over_cap(cap));
  }
  return std::move(inflated->output);
}

bool starts_with(std::string_view bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && bytes.substr(0, magic.size()) == magic;
}

} // namespace

std::expected<std::vector<std::string>, std::string>
saved_object_names(std::string_view bytes, std::uint64_t max_decompressed_bytes) {
  std::optional<std::string> unwrapped;
  if (starts_with(bytes, "\x1f\x8b")) {
    Decompressed out = gunzip(bytes, max_decompressed_bytes);
    if (!out) {
      return std::unexpected(std::move(out.error()));
    }
    unwrapped = std::move(*out);
  } else if (starts_with(bytes, "BZh")) {
    Decompressed out = bunzip(bytes, max_decompressed_bytes);
    if (!out) {
      return std::unexpected(std::move(out.error()));
    }
    unwrapped = std::move(*out);
  } else if (starts_with(bytes, "\xFD"
                                "7zXZ")) {
    // The signature is split into two literals because \xFD directly followed by 7 would be read
    // as one longer hex escape.
    Decompressed out = unxz(bytes, max_decompressed_bytes);
    if (!out) {
      return std::unexpected(std::move(out.error()));
    }
    unwrapped = std::move(*out);
  }
  // Views the buffer in unwrapped, which is therefore declared outside the branches; input with
  // none of the three signatures is read in place, without a copy.
  const std::string_view content = unwrapped ? std::string_view(*unwrapped) : bytes;
  if (!starts_with(content, "RDX2\n") && !starts_with(content, "RDX3\n")) {
    return std::unexpected(std::string("not a file of saved R objects"));
  }
  RdsResult<RObject> object = read_rds(content.substr(5));
  if (!object) {
    return std::unexpected(object.error().to_string());
  }
  std::vector<std::string> names;
  // Null means that nothing was saved. It is tested first, as the pair list test below would
  // refuse it.
  if (object->kind() == RObjectKind::Null) {
    return names;
  }
  const RPairItems *items = object->items();
  if (object->kind() != RObjectKind::PairList || items == nullptr) {
    return std::unexpected(std::string("the saved objects are not a tagged pair list"));
  }
  for (const RPairItem &item : *items) {
    // One nameless item fails the whole call, dropping the names already gathered.
    if (!item.tag) {
      return std::unexpected(std::string("a saved object has no name"));
    }
    // Copied into a string, so the names outlive object.
    names.emplace_back(item.tag->view());
  }
  return names;
}

} // namespace orvex::rindex
