// Names quoted in error texts show every character that could hide or
// mislead plainly.
#include <gtest/gtest.h>

#include <string>

#include "marlet/debug_literal.hpp"

namespace orvex::marlet {
namespace {

TEST(QuoteDebug, EscapesQuotesBackslashesAndInvisibleCharacters) {
  // Legend: the text, its quoted form.
  const struct {
    std::string text;
    const char *quoted;
  } cases[] = {
      {"", R"("")"},
      {"plot", R"("plot")"},
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"tab\there", R"("tab\there")"},
      {"cr\rlf\n", R"("cr\rlf\n")"},
      {std::string("nul\0end", 7), R"("nul\0end")"},
      {"bell\x07", R"("bell\u{7}")"},
      {"del\x7f", R"("del\u{7f}")"},
      {"c1\xc2\x85", R"("c1\u{85}")"},
      {"zero\xe2\x80\x8bwidth", R"("zero\u{200b}width")"},
      {"bom\xef\xbb\xbf", R"("bom\u{feff}")"},
      {"caf\xc3\xa9 \xe2\x86\x92", "\"caf\xc3\xa9 \xe2\x86\x92\""},
      {"bad\xff", R"("bad\u{ff}")"},
  };
  for (const auto &test : cases) {
    EXPECT_EQ(quote_debug(test.text), test.quoted);
  }
}

} // namespace
} // namespace orvex::marlet
