/*
 * Turns one message body into a typed value, and a typed value back into compact JSON text, with
 * no state kept between calls. Reading passes a body through checks from the outside in: nesting
 * depth, JSON syntax, object shape, version, then the members that tell a response, request and
 * notification apart. The first check that fails settles the error code, and the id is carried
 * along where it could be read, so that the answer can name it. Writing assembles the outer object
 * by hand in sorted key order and dumps only the members.
 */
#include "src/lsp/transport/message.hpp"

#include <limits>

namespace orvex::lsp::transport {

// Equality compares the variant's alternatives as well as their values, so 7 must end up signed
// here to equal an id built from a plain 7. Only numbers above 9223372036854775807 stay unsigned.
RequestId RequestId::from_unsigned(std::uint64_t number) {
  if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return RequestId(static_cast<std::int64_t>(number));
  }
  return RequestId(Unsigned{number});
}

std::optional<RequestId> RequestId::from_json(const Json &value) {
  // Tested before the general integer check, which is also true for unsigned values: read as
  // signed, 18446744073709551615 would become -1.
  if (value.is_number_unsigned()) {
    return from_unsigned(value.get<std::uint64_t>());
  }
  if (value.is_number_integer()) {
    return RequestId(value.get<std::int64_t>());
  }
  if (value.is_string()) {
    return RequestId(value.get<std::string>());
  }
  return std::nullopt;
}

Json RequestId::to_json() const {
  if (const auto *number = std::get_if<std::int64_t>(&value_)) {
    return *number;
  }
  if (const auto *number = std::get_if<Unsigned>(&value_)) {
    return number->value;
  }
  return std::get<std::string>(value_);
}

// Equal ids hash alike because each number has a single form. The constants merely set the kinds
// apart, and a collision does no harm since equality still decides.
std::size_t RequestId::hash() const {
  if (const auto *number = std::get_if<std::int64_t>(&value_)) {
    return std::hash<std::int64_t>{}(*number);
  }
  if (const auto *number = std::get_if<Unsigned>(&value_)) {
    return std::hash<std::uint64_t>{}(number->value) ^ 0x9e3779b97f4a7c15ULL;
  }
  return std::hash<std::string>{}(std::get<std::string>(value_)) ^ 0x5bd1e995ULL;
}

Response Response::result(std::optional<RequestId> id, Json value) {
  return Response{std::move(id), std::move(value), std::nullopt};
}

Response Response::error(std::optional<RequestId> id, std::int64_t code, std::string message) {
  return Response{std::move(id), ResponseError{code, std::move(message)}, std::nullopt};
}

namespace {

// The deepest nesting of `body` read as JSON text, counted without parsing
// (brackets inside strings do not count), stopping once past `limit`. The
// parser itself keeps no limit.
bool nested_deeper_than(std::string_view body, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (in_string) {
      if (c == '\\') {
        // Steps over the escaped character, so the quote in \" does not end the string. A
        // backslash at the very end just ends the loop.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The limit itself is allowed: with 512, the 513th open bracket is the first to return true.
      if (++depth > limit) {
        return true;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// The id of a message too deep to read whole: the top level's members are
// read, every nested array and object skipped unbuilt.
std::optional<RequestId> shallow_id(std::string_view body) {
  // Depth 0 is the top-level value and depth 1 its members, so {"id":7,"params":[[1]]} is built as
  // {"id":7}. Text that turns out not to be JSON gives a discarded value, which is no object and
  // so has no id.
  const Json top = Json::parse(
      body,
      [](int depth, Json::parse_event_t event, Json &) {
        return depth == 0 || (depth == 1 && event != Json::parse_event_t::object_start &&
                              event != Json::parse_event_t::array_start);
      },
      false);
  if (!top.is_object()) {
    return std::nullopt;
  }
  const auto id = top.find("id");
  return id == top.end() ? std::nullopt : RequestId::from_json(*id);
}

Malformed invalid(std::optional<RequestId> id, std::string problem) {
  return Malformed{kInvalidRequest, std::move(id), std::move(problem)};
}

} // namespace

Message read_message(std::string_view body) {
  if (nested_deeper_than(body, kMaxNesting)) {
    return Malformed{kParseError, shallow_id(body), "nested too deeply"};
  }
  // With exceptions turned off, a syntax error comes back as a discarded value instead of being
  // thrown.
  Json value = Json::parse(body, nullptr, false);
  if (value.is_discarded()) {
    return Malformed{kParseError, std::nullopt, "not JSON"};
  }
  if (!value.is_object()) {
    return invalid(std::nullopt, "not an object");
  }
  const auto id_member = value.find("id");
  const bool has_id = id_member != value.end();
  // An id of null or 1.5 leaves `id` empty while `has_id` is true. The two are kept apart so that
  // such a message is not mistaken for a notification below.
  std::optional<RequestId> id = has_id ? RequestId::from_json(*id_member) : std::nullopt;
  const auto version = value.find("jsonrpc");
  if (version == value.end() || !version->is_string() || *version != "2.0") {
    return invalid(std::move(id), "jsonrpc is not \"2.0\"");
  }
  const auto method = value.find("method");
  if (method == value.end()) {
    // Asks for the member, not a readable id, so {"id":null,"error":{}} still counts as a
    // response. The null outcome is a placeholder: rendering looks at `received` first.
    if (has_id && (value.contains("result") || value.contains("error"))) {
      Response response{std::move(id), Json(), std::move(value)};
      return response;
    }
    return invalid(std::move(id), "neither a request, a notification nor a response");
  }
  if (!method->is_string()) {
    return invalid(std::move(id), "method is not a string");
  }
  if (has_id && !id) {
    return invalid(std::nullopt, "id is neither an integer nor a string");
  }
  // Moved out of the parsed value, as are the params, to spare copying large ones. The type check
  // above must come first, since `get_ref` throws on a mismatch.
  std::string name = std::move(method->get_ref<std::string &>());
  const auto params = value.find("params");
  const bool has_params = params != value.end();
  Json params_value = has_params ? std::move(*params) : Json();
  // An empty id can only mean an absent member by now, because unreadable ones were turned away
  // above.
  if (id) {
    return Request{std::move(*id), std::move(name), std::move(params_value), has_params};
  }
  return Notification{std::move(name), std::move(params_value), has_params};
}

Response malformed_answer(const Malformed &malformed) {
  return Response::error(malformed.id, malformed.code,
                         malformed.code == kParseError ? "parse error" : "invalid request");
}

std::string dump(const Json &value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// Messages are written as text around their members, in the order of the
// keys (as a JSON object would write them): the params or result, which may
// be megabytes, are written where they are, never copied into a message
// object first.
void append_dump(std::string &out, const Json &value) {
  out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The fixed text keeps the keys sorted, so the id follows "error" but precedes "result". An absent
// id is written as null.
std::string response_text(const Response &response) {
  if (response.received) {
    return dump(*response.received);
  }
  const Json id = response.id ? response.id->to_json() : Json();
  std::string out;
  if (const auto *error = std::get_if<ResponseError>(&response.outcome)) {
    out = R"({"error":)";
    append_dump(out, Json{{"code", error->code}, {"message", error->message}});
    out += R"(,"id":)";
    append_dump(out, id);
    out += R"(,"jsonrpc":"2.0"})";
    return out;
  }
  out = R"({"id":)";
  append_dump(out, id);
  out += R"(,"jsonrpc":"2.0","result":)";
  if (const auto *written = std::get_if<protocol::WrittenJson>(&response.outcome)) {
    // Goes out verbatim, so it must already be one complete JSON value.
    out += written->text;
  } else {
    append_dump(out, std::get<Json>(response.outcome));
  }
  out.push_back('}');
  return out;
}

// `{"id":…,"jsonrpc":"2.0","method":…,"params":…}`, without the id for a
// notification and without the params when there are none.
std::string call_text(const Json *id, const std::string &method, const Json *params) {
  std::string out = "{";
  if (id != nullptr) {
    out += R"("id":)";
    append_dump(out, *id);
    out += ',';
  }
  out += R"("jsonrpc":"2.0","method":)";
  // Passing the name through a JSON value adds the quotes and escapes.
  append_dump(out, Json(method));
  if (params != nullptr) {
    out += R"(,"params":)";
    append_dump(out, *params);
  }
  out.push_back('}');
  return out;
}

} // namespace

std::string message_text(const Message &message) {
  if (const auto *request = std::get_if<Request>(&message)) {
    const Json id = request->id.to_json();
    return call_text(&id, request->method, request->has_params ? &request->params : nullptr);
  }
  if (const auto *notification = std::get_if<Notification>(&message)) {
    if (notification->written_params) {
      std::string out = call_text(nullptr, notification->method, nullptr);
      // Takes off the closing brace to append the params, which sort after "method". The 12 bytes
      // reserved cover the ten of the key text and the brace put back.
      out.pop_back();
      out.reserve(out.size() + notification->written_params->text.size() + 12);
      out += R"(,"params":)";
      out += notification->written_params->text;
      out.push_back('}');
      return out;
    }
    return call_text(nullptr, notification->method,
                     notification->has_params ? &notification->params : nullptr);
  }
  if (const auto *response = std::get_if<Response>(&message)) {
    return response_text(*response);
  }
  // Malformed input has no text of its own and is rendered as the error response it would be
  // answered with.
  return response_text(malformed_answer(std::get<Malformed>(message)));
}

} // namespace orvex::lsp::transport
