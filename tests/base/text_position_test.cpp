// Line and column of a byte offset, and the report of invalid UTF-8.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "orvex-base/text_position.hpp"

namespace orvex {
namespace {

TEST(TextPosition, LineAndColumnCountLineFeedsAndScalars) {
  // text, offset, line, column
  struct Case {
    std::string text;
    std::uint64_t offset;
    std::uint64_t line;
    std::uint64_t column;
  };
  const Case cases[] = {
      {"", 0, 1, 1},       {"abc", 2, 1, 3},    {"ab\ncd", 3, 2, 1},
      {"ab\ncd", 4, 2, 2}, {"a\r\nb", 3, 2, 1}, {"\xc3\xa9x", 2, 1, 2}, // "é" is one column
      {"ab", 99, 1, 3},                                                 // past the end: the end
  };
  for (const Case &c : cases) {
    EXPECT_EQ(line_column_at(c.text, c.offset), (LineColumn{c.line, c.column}))
        << c.text << " @ " << c.offset;
  }
}

TEST(TextPosition, InvalidUtf8NamesTheFirstBadByte) {
  EXPECT_EQ(invalid_utf8_message("x <- 1\n"), std::nullopt);
  EXPECT_EQ(invalid_utf8_message(""), std::nullopt);
  EXPECT_EQ(invalid_utf8_message("a\nb\nx <- 'caf\xe9'\n\xff"),
            "stream did not contain valid UTF-8 (first invalid byte at line 3, byte offset 13)");
  // A truncated sequence at the very end.
  EXPECT_EQ(invalid_utf8_message("ok\xc3"),
            "stream did not contain valid UTF-8 (first invalid byte at line 1, byte offset 2)");
}

} // namespace
} // namespace orvex
