// The server's replies to the client's requests, as values: a success reply
// carries the result, either as a JSON value or as text already written
// (`WrittenJson`, for the large results); an error reply carries a JSON-RPC
// error code and its message.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "src/lsp/protocol/basic.hpp"
#include "src/lsp/protocol/json_text.hpp"

namespace orvex::lsp::protocol {

/// The error codes the protocol layer answers with.
inline constexpr std::int32_t kInvalidParams = -32602;
/// A request that was understood but whose answer cannot be given, such as
/// a rename whose edits would overlap.
inline constexpr std::int32_t kRequestFailed = -32803;

struct SuccessReply {
  NumberOrString id;
  std::variant<Json, WrittenJson> result;
};

struct ErrorReply {
  NumberOrString id;
  std::int32_t code = 0;
  std::string message;
};

using Reply = std::variant<SuccessReply, ErrorReply>;

/// The JSON-RPC message of `reply` as text: `{"id":…,"jsonrpc":"2.0",
/// "result":…}` or `{"error":{"code":…,"message":…},"id":…,"jsonrpc":"2.0"}`.
std::string reply_text(const Reply &reply);

} // namespace orvex::lsp::protocol
