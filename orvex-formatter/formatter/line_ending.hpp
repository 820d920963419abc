// The line ending of formatted text, shared by the formatter's options and
// the `[format]` table of the configuration.
#pragma once

#include <cstdint>

namespace orvex::formatter {

/// The line ending of formatted text; configuration words "auto", "lf",
/// "crlf" and "native". `Auto` takes the ending of the input's first line;
/// `Native` is CR LF on Windows and LF elsewhere. The numeric values are
/// stable: caches hash them.
enum class LineEnding : std::uint8_t { Auto = 0, Lf = 1, Crlf = 2, Native = 3 };

} // namespace orvex::formatter
