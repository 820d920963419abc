// Writing a text as a JSON string, for the writers that put JSON text
// together themselves (the lint report, the language server's large
// results) rather than through a JSON value.
#pragma once

#include <string>
#include <string_view>

namespace orvex {

/// Appends `text` to `out` as a JSON string: in quotes, with `"`, `\` and
/// the control characters escaped (`\n`, `\t` and the like, others as
/// `\u00XX`), every other byte as it is. `text` should be valid UTF-8; its
/// bytes are not checked.
void append_json_string(std::string &out, std::string_view text);

} // namespace orvex
