// The Unicode character classes that R names and the tree dump depend on.
// Identifiers continue over characters with the `Alphabetic` property and
// the numeric categories (Nd, Nl, No); the dump escapes what does not print.
#pragma once

namespace orvex::parser::unicode {

/// True for ASCII letters and every character with the Unicode `Alphabetic`
/// property (`é`, `ß`, CJK ideographs); false for digits and punctuation.
bool is_alphabetic(char32_t c) noexcept;

/// True for ASCII digits and every character of general category N
/// (Nd, Nl, No: `٣`, `Ⅻ`, `½`).
bool is_numeric(char32_t c) noexcept;

/// False for control and format characters, separators other than the ASCII
/// space (a no-break space does not print visibly), private-use and
/// unassigned code points; true for everything else.
bool is_printable(char32_t c) noexcept;

} // namespace orvex::parser::unicode
