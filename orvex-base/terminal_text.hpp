// Text from a user's files (parser messages quoting the input, names, paths)
// made safe to print on a terminal: control characters become visible
// escapes, so a file cannot move the cursor, recolour the screen or set the
// window title by being named in a message.
#pragma once

#include <string>
#include <string_view>

namespace orvex {

/// `text` with every character that a terminal would act on written as an
/// escape: NUL as `\0`, line feed and carriage return as `\n` and `\r`, the
/// other C0 controls and DEL as `\x1b`-style escapes, the C1 controls
/// (U+0080 to U+009F) and the bidirectional embeddings, overrides and
/// isolates (U+202A to U+202E, U+2066 to U+2069), which reorder what follows
/// them on the screen, as `\u{9b}`-style escapes, and a byte that is not
/// part of valid UTF-8 as `\xff`-style escapes (a terminal in a single-byte
/// encoding reads 0x9b as a control). Tab and every other character,
/// backslash included, stay as they are. The empty text stays empty.
std::string escape_for_terminal(std::string_view text);

/// The columns a terminal gives the printable `scalar`: 2 for the wide and
/// fullwidth characters of the East Asian scripts and for the emoji shown as
/// pictures, 0 for combining marks, zero-width characters and variation
/// selectors, 1 for every other one.
int terminal_columns(char32_t scalar) noexcept;

} // namespace orvex
