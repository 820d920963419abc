// Escaping of control characters for terminal output.
#include <gtest/gtest.h>

#include <string>

#include "orvex-base/terminal_text.hpp"

namespace orvex {
namespace {

TEST(TerminalText, ControlCharactersBecomeVisibleEscapes) {
  // input, printed form
  struct Case {
    std::string input;
    std::string printed;
  };
  const Case cases[] = {
      {"", ""},
      {"plain/path.R", "plain/path.R"},
      {"tab\tstays", "tab\tstays"},
      {"back\\slash", "back\\slash"},
      {"caf\xc3\xa9 \xe2\x9c\x93", "caf\xc3\xa9 \xe2\x9c\x93"},
      {std::string("nul\0byte", 8), "nul\\0byte"},
      {"line\nfeed\rreturn", "line\\nfeed\\rreturn"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {"del\x7f", "del\\x7f"},
      // C1 controls: U+009B is a one-character CSI on some terminals.
      {"\xc2\x9b"
       "2J \xc2\x85",
       "\\u{9b}2J \\u{85}"},
      // U+00A0 is the first character after the C1 block.
      {"\xc2\xa0", "\xc2\xa0"},
      // Bidirectional embeddings, overrides (U+202A-U+202E) and isolates
      // (U+2066-U+2069); the marks just outside both ranges stay.
      {"a\xe2\x80\xaa"
       "b\xe2\x80\xae"
       "c\xe2\x81\xa6"
       "d\xe2\x81\xa9",
       "a\\u{202a}b\\u{202e}c\\u{2066}d\\u{2069}"},
      {"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
       "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
      // Bytes that are not UTF-8, as a raw 0x9b is to a Latin-1 terminal.
      {"\x9b"
       "2J \xff\xc3",
       "\\x9b2J \\xff\\xc3"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(escape_for_terminal(c.input), c.printed);
  }
}

} // namespace
} // namespace orvex
