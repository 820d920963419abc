// `l:c-l:c` as a protocol range, for compact tables of expected answers.
#pragma once

#include <cstdint>

#include "src/lsp/protocol/basic.hpp"

namespace orvex::testing {

inline lsp::protocol::Range range(std::uint32_t l1, std::uint32_t c1, std::uint32_t l2,
                                  std::uint32_t c2) {
  return lsp::protocol::Range{{l1, c1}, {l2, c2}};
}

} // namespace orvex::testing
