// Writing JSON text directly, for the results too large or too deep to go
// through a JSON value first. A 5,000-line file has about 30,000 semantic
// tokens, five integers each: as JSON values that is 150,000 nodes of 16
// bytes plus their array growth, only to be turned into text at once. And
// the value's own writer recurses once per nesting level, so a selection
// range 10,000 links deep would need 10,000 frames of it.
//
// What these functions write obeys the same rules as the codec's writer:
// keys in byte order, no white space.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "src/lsp/protocol/basic.hpp"

namespace orvex::lsp::protocol {

/// A result already written as JSON text, sent as it stands.
struct WrittenJson {
  std::string text;
  friend bool operator==(const WrittenJson &, const WrittenJson &) = default;
};

/// Appends `value` in decimal.
inline void append_unsigned(std::string &out, std::uint64_t value) {
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

/// Appends `text` as a JSON string: quotes, backslashes and control
/// characters escaped, every other byte as it is.
void append_string(std::string &out, std::string_view text);

/// `{"character":C,"line":L}`.
void append_position(std::string &out, const Position &position);
/// `{"end":{…},"start":{…}}`.
void append_range(std::string &out, const Range &range);

} // namespace orvex::lsp::protocol
