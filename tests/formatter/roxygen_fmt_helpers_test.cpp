// The small tests and text operations of roxygen reflow: block openers,
// link references, joining multi-line macros, the fit test and the filler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvex-formatter/formatter/roxygen/internal.hpp"

namespace orvex::formatter::roxygen {
namespace {

TEST(RoxygenHelpers, LineStartsMarkdownBlock) {
  struct Case {
    const char *text;
    bool in_paragraph;
    bool expected;
  };
  // An ordered marker interrupts a paragraph only when its number is 1, so "2. item" opens a list
  // outside a paragraph but stays prose inside one. A marker also needs a blank and content after
  // it, and ten digits exceed Markdown's limit of nine. The \item macro counts when followed by a
  // brace, a blank or the end, but not when the name runs on.
  const Case cases[] = {
      {"1. item", true, true},
      {"1) item", false, true},
      {"2. item", false, true},
      {"2. item", true, false},
      {"1.item", false, false},
      {"1.", false, false},
      {"1234567890. x", false, false},
      {"\\item", true, true},
      {"\\item{x}", true, true},
      {"\\item x", true, true},
      {"\\itemize", true, false},
      {"\\item_x", true, false},
      {"\\item.x", true, false},
      {"#", true, true},
      {"#'", true, true},
      {"## x", true, true},
      {"#a", true, false},
      {"-", true, false},
      {"- a", true, true},
      {"```r", true, true},
      {"|---|---|", true, true},
      {"plain", true, false},
  };
  for (const Case &c : cases) {
    // EXPECT lets the loop go on after a mismatch, and the streamed text identifies the failing
    // row.
    EXPECT_EQ(line_starts_markdown_block(c.text, c.in_paragraph), c.expected)
        << c.text << " in_paragraph=" << c.in_paragraph;
  }
}

TEST(RoxygenHelpers, StartsMarkdownBlockWord) {
  struct Case {
    const char *word;
    bool expected;
  };
  // This check sees one word without its line, so it is broader than the line test: "#foo" and a
  // bare "1." count here. Numbers go by value, so "01." matches while "10)" does not.
  const Case cases[] = {{"", false},    {"##", true},   {"#foo", true}, {"--", false},
                        {"-", true},    {"1.", true},   {"01.", true},  {"1)", true},
                        {"2.", false},  {"1.5", false}, {"10)", false}, {"<div>", true},
                        {"<!--", true}, {"word", false}};
  for (const Case &c : cases) {
    EXPECT_EQ(starts_markdown_block(c.word), c.expected) << c.word;
  }
}

TEST(RoxygenHelpers, StartsLinkReference) {
  struct Case {
    const char *text;
    bool expected;
  };
  // A label still open at the end of the text counts, since it may close on the next line. A
  // closed label needs the colon, and a blank label or a nested opening bracket rules it out.
  const Case cases[] = {{"[home]: target", true},
                        {"[a label that continues", true},
                        {"[x] y", false},
                        {"[ ]: z", false},
                        {"[a[b]: c", false},
                        {"[x]", false},
                        {"[x [y", false},
                        {"", false},
                        {"[", true}};
  for (const Case &c : cases) {
    EXPECT_EQ(starts_link_reference(c.text), c.expected) << c.text;
  }
}

TEST(RoxygenHelpers, CollapseInlineWhitespace) {
  // The break, the marker and the indentation after it become one space, or nothing right after an
  // opening brace. Text without a break keeps its blanks.
  EXPECT_EQ(collapse_inline_whitespace("\\emph{a very\n#'   long phrase}"),
            "\\emph{a very long phrase}");
  EXPECT_EQ(collapse_inline_whitespace("\\href{x}{\n#' text}"), "\\href{x}{text}");
  EXPECT_EQ(collapse_inline_whitespace("\\item{\n#' x}"), "\\item{x}");
  EXPECT_EQ(collapse_inline_whitespace("  no breaks  "), "  no breaks  ");
}

TEST(RoxygenHelpers, LinesFitMeasuresEveryPhysicalLine) {
  // Only the last argument changes between these two calls: the four characters of "cdef" exceed 3
  // but fit 4.
  EXPECT_FALSE(lines_fit("ab\ncdef", 5, 1, 8, 3));
  EXPECT_TRUE(lines_fit("ab\ncdef", 5, 1, 8, 4));
  EXPECT_TRUE(lines_fit("\xC3\xA9\xC3\xA9", 0, 0, 2, 0)); // two characters, four bytes
}

TEST(RoxygenHelpers, FillWords) {
  struct Case {
    std::vector<std::string> words;
    std::uint64_t width;
    std::vector<std::string> expected;
  };
  // A word that would open a block at a line start stays on the line even past the width: "aaaa
  // bbbb -" takes 11 columns of 10. "10." cannot interrupt a paragraph, so it wraps. Likewise,
  // "<span>" or "***" must not be left alone on a line, where it would read as an HTML block or a
  // rule.
  const Case cases[] = {
      {{"aaa", "bbb", "ccc"}, 7, {"aaa bbb", "ccc"}},
      {{"aaaaaaaaaaaa", "b"}, 7, {"aaaaaaaaaaaa", "b"}},
      {{"aaaa", "bbbb", "-"}, 10, {"aaaa bbbb -"}},
      {{"aaaa", "bbbb", "1."}, 10, {"aaaa bbbb 1."}},
      {{"aaaa", "bbbb", "10."}, 10, {"aaaa bbbb", "10."}},
      {{"<span>", "wordwordword"}, 8, {"<span> wordwordword"}},
      {{"a", "<span>", "wordwordword"}, 8, {"a <span>", "wordwordword"}},
      {{}, 10, {""}},
      {{"aaaa", "bbbb", "==="}, 9, {"aaaa bbbb ==="}},
      {{"***", "wordwordword"}, 5, {"*** wordwordword"}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(fill_words(c.words, c.width, c.width), c.expected);
  }
}

TEST(RoxygenHelpers, RuleWords) {
  // One "=" is enough because it can underline a heading, whereas asterisks need three; mixed
  // characters never qualify.
  EXPECT_TRUE(is_rule_word("---"));
  EXPECT_TRUE(is_rule_word("="));
  EXPECT_TRUE(is_rule_word("___"));
  EXPECT_FALSE(is_rule_word("**"));
  EXPECT_FALSE(is_rule_word("-=-"));
  EXPECT_FALSE(is_rule_word(""));
}

TEST(RoxygenHelpers, LineNormalisations) {
  struct Case {
    const char *line;
    const char *keep_indent;
    const char *trimmed;
  };
  // Both forms drop blanks before the marker and at the end, and add a missing one after it. They
  // differ only in the indentation after the marker, which the trimmed form cuts to one space.
  const Case cases[] = {
      {"#'", "#'", "#'"},
      {"#'   ", "#'", "#'"},
      {"#'x", "#' x", "#' x"},
      {"#'    x", "#'    x", "#' x"},
      {"   #' x", "#' x", "#' x"},
      {"##' x", "##' x", "##' x"},
      {"#'\tx", "#'\tx", "#' x"},
      {"  plain  ", "plain", "plain"},
      // roxygen2 drops the one blank after the marker, a space or a tab, and
      // reads the indentation after it, so the tab stays that blank.
      {"#'\t  3. x", "#'\t  3. x", "#' 3. x"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(normalize_line_keep_indent(c.line), c.keep_indent) << c.line;
    EXPECT_EQ(normalize_line_trimmed(c.line), c.trimmed) << c.line;
  }
  OutputLines lines;
  // The text brings its own leading blank, so a blank-only text must leave the bare marker without
  // trailing space.
  push_prefixed_line(lines, "#'", " ");
  push_prefixed_line(lines, "#'", " - item");
  push_prefixed_line(lines, "##'", " - item");
  EXPECT_EQ(lines, (OutputLines{"#'", "#' - item", "##' - item"}));
}

} // namespace
} // namespace orvex::formatter::roxygen
