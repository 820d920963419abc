// The error code the protocol layer answers with when a request was
// understood but cannot be answered.
#pragma once

#include <cstdint>

namespace orvex::lsp::protocol {

/// A request that was understood but whose answer cannot be given, such as
/// a rename whose edits would overlap.
inline constexpr std::int32_t kRequestFailed = -32803;

} // namespace orvex::lsp::protocol
