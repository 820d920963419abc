// A byte source over a text held in memory, for the tests and fuzz targets
// that feed the framing without a pipe.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "orvex-base/error.hpp"
#include "src/lsp/transport/framing.hpp"

namespace orvex::testing {

/// Hands out `text` in chunks of at most `chunk` bytes (1 for 0), so that
/// every boundary inside the framing gets crossed; 0 once it is all read.
class MemorySource final : public lsp::transport::ByteSource {
public:
  explicit MemorySource(std::string_view text, std::size_t chunk = 65536)
      : text_(text), chunk_(chunk == 0 ? 1 : chunk) {}

  Result<std::size_t> read(char *buffer, std::size_t size) override {
    const std::size_t count = std::min({size, chunk_, text_.size()});
    std::memcpy(buffer, text_.data(), count);
    text_.remove_prefix(count);
    return count;
  }

private:
  std::string_view text_;
  std::size_t chunk_;
};

} // namespace orvex::testing
