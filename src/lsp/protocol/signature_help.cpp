/*
 * Reads a parameter label's offset pair from JSON and counts the UTF-16 units of UTF-8 text.
 */
#include "src/lsp/protocol/signature_help.hpp"
#include "src/lsp/protocol/signature_help_traits.hpp"

#include "orvex-base/utf8.hpp"

namespace orvex::lsp::protocol {

Status Codec<LabelOffsets>::read(Json &value, LabelOffsets &out) {
  if (!value.is_array()) {
    return decode_failure(DecodeFailure::WrongType);
  }
  if (value.size() != 2) {
    return decode_failure(DecodeFailure::WrongLength);
  }
  // If the second element then fails, out.start has already been written.
  if (Status status = Codec<std::uint32_t>::read(value[0], out.start); !status) {
    return within_index(std::move(status), 0);
  }
  return within_index(Codec<std::uint32_t>::read(value[1], out.end), 1);
}

std::uint32_t utf16_length(std::string_view text) {
  std::uint32_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!utf8::is_continuation(byte)) {
      // A four-byte sequence becomes a surrogate pair in UTF-16: "π😀" is six bytes but 1 + 2 = 3
      // units.
      units += byte >= 0xF0 ? 2 : 1;
    }
  }
  return units;
}

} // namespace orvex::lsp::protocol
