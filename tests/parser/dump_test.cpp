// The tree dump: its line format, the escaping of token texts and the cut of
// long texts.
#include "orvex-parser/parser/dump.hpp"

#include <gtest/gtest.h>

#include "orvex-parser/cst/builder.hpp"
#include "tests/parser/parser_test_support.hpp"

namespace orvex::parser::dump {
namespace {

TEST(Dump, WritesKindsRangesAndQuotedTexts) {
  const cst::ParseResult result = testing::parse_text("x <- f(1)\n");
  EXPECT_EQ(dump_tree(result.root()), "ROOT@0..10\n"
                                      "  ASSIGNMENT_EXPR@0..9\n"
                                      "    IDENT@0..1 \"x\"\n"
                                      "    WHITESPACE@1..2 \" \"\n"
                                      "    ASSIGN_LEFT@2..4 \"<-\"\n"
                                      "    WHITESPACE@4..5 \" \"\n"
                                      "    CALL_EXPR@5..9\n"
                                      "      IDENT@5..6 \"f\"\n"
                                      "      LPAREN@6..7 \"(\"\n"
                                      "      ARG_LIST@7..8\n"
                                      "        ARG@7..8\n"
                                      "          INT@7..8 \"1\"\n"
                                      "      RPAREN@8..9 \")\"\n"
                                      "  NEWLINE@9..10 \"\\n\"\n");
}

TEST(Dump, EmptyNodesPrintTheirEmptyRange) {
  const cst::ParseResult result = testing::parse_text("if (a)");
  EXPECT_NE(dump_tree(result.root()).find("    ERROR@6..6\n"), std::string::npos);
}

TEST(Dump, RawKindsPastTheTablePrintAsError) {
  const std::string text = "x";
  cst::TreeBuilder builder(SharedText(text), cst::Language::R);
  builder.start_node(static_cast<cst::RawKind>(200));
  builder.token(static_cast<cst::RawKind>(255), 0, 1);
  builder.finish_node();
  auto tree = builder.finish();
  EXPECT_EQ(dump_tree(tree->root()), "ROOT@0..1\n  ERROR@0..1\n    ERROR@0..1 \"x\"\n");
}

struct QuoteCase {
  std::string text;
  std::string quoted;
};

// Legend: `text` is a token text, `quoted` what the dump writes for it.
const QuoteCase kQuoteCases[] = {
    {"x", "\"x\""},
    {"\"a\\b\"", "\"\\\"a\\\\b\\\"\""},
    {"\t\r\n", "\"\\t\\r\\n\""},
    {std::string("a\0b", 3), "\"a\\0b\""},
    {"\x01\x7F", "\"\\u{1}\\u{7f}\""},
    {"\xC2\xA0", "\"\\u{a0}\""},        // no-break space
    {"\xEF\xBB\xBF", "\"\\u{feff}\""},  // byte-order mark
    {"caf\xC3\xA9", "\"caf\xC3\xA9\""}, // printable non-ASCII stays
    {"\xFF", "\"\\x{ff}\""},            // not UTF-8
    {std::string(24, 'a'), "\"" + std::string(24, 'a') + "\""},
    {std::string(25, 'a'), "\"" + std::string(21, 'a') + " ...\""},
    // A two-byte character at bytes 20..22: the cut moves to 22.
    {std::string(20, 'a') + "\xC3\xA9" + std::string(5, 'b'),
     "\"" + std::string(20, 'a') + "\xC3\xA9 ...\""},
    // A four-byte character at bytes 20..24: the cut moves to 24.
    {std::string(20, 'a') + "\xF0\x9F\x98\x80" + "bb",
     "\"" + std::string(20, 'a') + "\xF0\x9F\x98\x80 ...\""},
    // Escapes are written after the cut.
    {std::string(30, '\n'), "\"" +
                                [] {
                                  std::string s;
                                  for (int i = 0; i < 21; ++i) {
                                    s += "\\n";
                                  }
                                  return s;
                                }() +
                                " ...\""},
};

TEST(Dump, QuotesEscapesAndCutsTokenTexts) {
  for (const QuoteCase &c : kQuoteCases) {
    EXPECT_EQ(quote_token_text(c.text), c.quoted);
  }
}

} // namespace
} // namespace orvex::parser::dump
