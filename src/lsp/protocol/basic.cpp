/*
 * Turns a JSON string into a URI, assigning the target only once the text has parsed.
 */
#include "src/lsp/protocol/basic.hpp"
#include "src/lsp/protocol/basic_traits.hpp"

namespace orvex::lsp::protocol {

Status Codec<Uri>::read(Json &value, Uri &out) {
  if (!value.is_string()) {
    return decode_failure(DecodeFailure::WrongType);
  }
  // The text is handed over here, so `value` must not be read again, even after a failure.
  auto parsed = Uri::parse(std::move(value.get_ref<std::string &>()));
  if (!parsed) {
    return decode_failure(DecodeFailure::InvalidUri);
  }
  out = std::move(*parsed);
  return {};
}

} // namespace orvex::lsp::protocol
