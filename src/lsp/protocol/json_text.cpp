/*
 * Appends strings, positions and ranges to the caller's buffer, the range writer calling the
 * position writer for both ends, so nested values need no temporary strings.
 */
#include "src/lsp/protocol/json_text.hpp"

#include "orvex-base/json_string.hpp"

namespace orvex::lsp::protocol {

void append_string(std::string &out, std::string_view text) { append_json_string(out, text); }

void append_position(std::string &out, const Position &position) {
  out += R"({"character":)";
  append_unsigned(out, position.character);
  out += R"(,"line":)";
  append_unsigned(out, position.line);
  out.push_back('}');
}

void append_range(std::string &out, const Range &range) {
  // `end` sorts before `start`, so it comes first.
  out += R"({"end":)";
  append_position(out, range.end);
  out += R"(,"start":)";
  append_position(out, range.start);
  out.push_back('}');
}

} // namespace orvex::lsp::protocol
