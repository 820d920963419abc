// Names quoted in error texts: in double quotes with backslash escapes, so a
// name holding a quote, a line break or an invisible character shows plainly
// in a message ("unknown variable \"a\\nb\"").
#pragma once

#include <string>
#include <string_view>

namespace orvex::marlet {

/// `text` between double quotes: `"` and `\` get a backslash before them;
/// tab, carriage return, line feed and NUL are written `\t`, `\r`, `\n`,
/// `\0`; other control and invisible formatting characters (C0, DEL, C1,
/// U+00AD, U+200B to U+200F, U+2028 to U+202E, U+2060 to U+2064, U+FEFF)
/// as `\u{hex}`; a byte that is not part of valid UTF-8 as `\u{hex}` of the
/// byte. Everything else stays as it is; "" gives `""`.
std::string quote_debug(std::string_view text);

} // namespace orvex::marlet
