/*
 * Assembles the text of a JSON-RPC reply by hand, so that a result already written as JSON text is
 * copied in as it stands, while a `Json` result is dumped first.
 */
#include "src/lsp/protocol/reply.hpp"

namespace orvex::lsp::protocol {

namespace {

// The id must return in the type it came in: the number 7 is written bare, the string "7" in
// quotes.
void append_id(std::string &out, const NumberOrString &id) {
  if (const auto *number = std::get_if<std::int32_t>(&id)) {
    out += std::to_string(*number);
  } else {
    append_string(out, std::get<std::string>(id));
  }
}

} // namespace

std::string reply_text(const Reply &reply) {
  std::string out;
  if (const auto *success = std::get_if<SuccessReply>(&reply)) {
    out += R"({"id":)";
    append_id(out, success->id);
    out += R"(,"jsonrpc":"2.0","result":)";
    if (const auto *written = std::get_if<WrittenJson>(&success->result)) {
      out += written->text;
    } else {
      // With `replace`, invalid UTF-8 in a result becomes U+FFFD; the default handler would throw.
      out += std::get<Json>(success->result).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    out.push_back('}');
    return out;
  }
  const auto &error = std::get<ErrorReply>(reply);
  out += R"({"error":{"code":)";
  out += std::to_string(error.code);
  out += R"(,"message":)";
  append_string(out, error.message);
  out += R"(},"id":)";
  append_id(out, error.id);
  out += R"(,"jsonrpc":"2.0"})";
  return out;
}

} // namespace orvex::lsp::protocol
