// The JSON-RPC messages that cross the connection to the editor, in both
// directions, and the reading of one message body into one of them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "src/lsp/protocol/json_text.hpp"

namespace orvex::lsp::transport {

using Json = nlohmann::json;

/// The id of a request: an integer anywhere in the signed or unsigned
/// 64-bit range, or a string. Echoed exactly: 18446744073709551615 stays
/// that number and "1" stays a string apart from 1.
class RequestId {
public:
  RequestId(std::int64_t number) : value_(number) {}         // NOLINT: ids read like numbers
  RequestId(std::string text) : value_(std::move(text)) {}   // NOLINT
  RequestId(const char *text) : value_(std::string(text)) {} // NOLINT
  /// Numbers above the signed range keep their unsigned value.
  static RequestId from_unsigned(std::uint64_t number);

  /// The id a JSON value stands for: an integer of either 64-bit range or a
  /// string; none for anything else (null, 1.5, true, arrays, objects).
  static std::optional<RequestId> from_json(const Json &value);
  [[nodiscard]] Json to_json() const;

  friend bool operator==(const RequestId &, const RequestId &) = default;
  [[nodiscard]] std::size_t hash() const;

private:
  // Non-negative numbers within the signed range are always held signed, so
  // that one number has one form.
  struct Unsigned {
    std::uint64_t value;
    friend bool operator==(Unsigned, Unsigned) = default;
  };
  explicit RequestId(Unsigned number) : value_(number) {}
  std::variant<std::int64_t, Unsigned, std::string> value_;
};

/// A request of either side.
struct Request {
  RequestId id;
  std::string method;
  /// Null when the message had no params.
  Json params;
  /// Whether the message had a `params` member (null included).
  bool has_params = false;
};

struct Notification {
  std::string method;
  Json params;
  bool has_params = false;
  /// The params already written as JSON text, sent in place of `params`:
  /// a server notification with a large body (every finding of a file)
  /// is written once, without a JSON value of it.
  std::optional<protocol::WrittenJson> written_params = std::nullopt;
};

/// The error of an error response. `data` is never sent by the server.
struct ResponseError {
  std::int64_t code = 0;
  std::string message;
};

/// A response of either side. The server's own carry a result (a JSON value
/// or text already written) or an error; the client's keep their whole
/// message in `received`, since the server only ever renders them.
struct Response {
  /// None stands for the id null (an answer to an unreadable message).
  std::optional<RequestId> id;
  std::variant<Json, protocol::WrittenJson, ResponseError> outcome;
  std::optional<Json> received;

  static Response result(std::optional<RequestId> id, Json value);
  static Response error(std::optional<RequestId> id, std::int64_t code, std::string message);
};

/// Input that is not a message the server can take: its answer, an error
/// response to `id` (or to null), and what was wrong, for the log.
struct Malformed {
  std::int64_t code = 0;
  std::optional<RequestId> id;
  std::string problem;
};

using Message = std::variant<Request, Notification, Response, Malformed>;

/// `value` as compact JSON text, as the writer sends it: keys in order,
/// non-ASCII text as UTF-8, invalid UTF-8 as U+FFFD.
std::string dump(const Json &value);

inline constexpr std::int64_t kParseError = -32700;
inline constexpr std::int64_t kInvalidRequest = -32600;
inline constexpr std::int64_t kMethodNotFound = -32601;
inline constexpr std::int64_t kInvalidParams = -32602;
inline constexpr std::int64_t kInternalError = -32603;
inline constexpr std::int64_t kServerNotInitialized = -32002;
inline constexpr std::int64_t kRequestCancelled = -32800;
inline constexpr std::int64_t kContentModified = -32801;

/// The deepest nesting of arrays and objects a body may have.
inline constexpr std::size_t kMaxNesting = 512;

/// Reads one message body:
/// - not JSON, or nested deeper than `kMaxNesting`: -32700 "parse error";
/// - not an object, `jsonrpc` other than "2.0", a `method` that is not a
///   string, an `id` that is not an integer or a string: -32600 "invalid
///   request", with the id when it reads as one;
/// - an object with an `id` and a `result` or `error` and no `method`: the
///   client's response.
Message read_message(std::string_view body);

/// The answer the server gives to malformed input.
Response malformed_answer(const Malformed &malformed);

/// The message as compact JSON text with its keys sorted: what goes on the
/// wire, and the rendering quoted in error messages.
std::string message_text(const Message &message);

} // namespace orvex::lsp::transport

template <> struct std::hash<orvex::lsp::transport::RequestId> {
  std::size_t operator()(const orvex::lsp::transport::RequestId &id) const { return id.hash(); }
};
