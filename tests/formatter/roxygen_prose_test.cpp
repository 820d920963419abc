// The roxygen prose check of output verification, on hand-made pairs of an
// input and an output: what a refill may change, and what it must keep for
// roxygen2 to render the same help page.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-formatter/formatter/roxygen_prose.hpp"
#include "orvex-formatter/formatter/verify.hpp"
#include "orvex-parser/parser/core.hpp"

namespace orvex::formatter {
namespace {

// Both texts parsed with the given markdown mode, then compared as the
// output check compares them.
std::optional<VerifyError> output_check(std::string_view input, std::string_view output,
                                        bool markdown) {
  const cst::ParseResult before = parser::core::parse(input, {markdown});
  const cst::ParseResult after = parser::core::parse(output, {markdown});
  // EXPECT and not ASSERT: the ASSERT macros return without a value, so they don't compile in a
  // function that returns a result. A text that fails to parse is recorded as a failure and the
  // comparison still runs.
  EXPECT_TRUE(before.ok()) << input;
  EXPECT_TRUE(after.ok()) << output;
  // The input tree goes first. The error text calls the first tree's item "input" and the second's
  // "formatted", so swapping the arguments would swap the two sides of the message the next test
  // expects.
  return compare_output_tree(before.root(), after.root());
}

// The list item's continuation paragraph, and the same paragraph moved to the
// margin: out of the item, so the second item starts a list of its own.
constexpr std::string_view kItemParagraph = "#' @param x A thing:\n"
                                            "#'   * first item, long enough.\n"
                                            "#'\n"
                                            "#'     The continuation paragraph.\n"
                                            "#'   * second item.\n"
                                            "f <- function(x) x\n";
// Holds the same words in the same order as kItemParagraph, list markers included. Only the
// indentation of the last two roxygen lines differs, so a check that compared bare words would
// accept this pair.
constexpr std::string_view kParagraphAtMargin = "#' @param x A thing:\n"
                                                "#'   * first item, long enough.\n"
                                                "#'\n"
                                                "#' The continuation paragraph.\n"
                                                "#' * second item.\n"
                                                "f <- function(x) x\n";

TEST(RoxygenProse, AParagraphThatLeavesItsListItemFailsVerification) {
  // Read as markdown whatever the parse mode: roxygen2 may read the block
  // with markdown from a DESCRIPTION the formatter did not see.
  for (const bool markdown : {false, true}) {
    SCOPED_TRACE(markdown ? "parsed with markdown" : "parsed without markdown");
    const std::optional<VerifyError> error =
        output_check(kItemParagraph, kParagraphAtMargin, markdown);
    // ASSERT ends the test here if no error came back, because the next lines dereference the
    // optional.
    ASSERT_TRUE(error);
    EXPECT_TRUE(std::holds_alternative<VerifyError::RoxygenChanged>(error->value));
    // The item number counts from zero. Block is 0, the section's Enter 1, the words "@param x A
    // thing:" 2 to 5, the list and its item 6 and 7, and "* first item, long enough." 8 to 12. At
    // 13 the input breaks to a paragraph still inside the item, while the output has already left
    // the item. A change to how items are split shifts this number.
    EXPECT_EQ(verify_error_display(*error),
              "formatter verification failed (formatted output changed roxygen documentation): "
              "item 13: input Break in block 0, formatted Leave(ROXYGEN_MD_LIST_ITEM) in block 0");
  }
}

// The first five pairs keep every word in order and change only nesting, paragraph breaks or
// indentation. The sixth changes a word. The last keeps the same words but moves "a" from the tag
// for x to the tag for y.
TEST(RoxygenProse, ChangedListStructureFailsVerification) {
  // Legend: what changed, the input and the output.
  const struct {
    const char *what;
    std::string_view input;
    std::string_view output;
  } cases[] = {
      {"a nested item becomes a sibling", "#' - a\n#'   - b\nNULL\n", "#' - a\n#' - b\nNULL\n"},
      {"a sibling becomes nested", "#' - a\n#' - b\nNULL\n", "#' - a\n#'   - b\nNULL\n"},
      {"a paragraph break goes", "#' one\n#'\n#' two\nNULL\n", "#' one\n#' two\nNULL\n"},
      {"a paragraph break comes", "#' one two\nNULL\n", "#' one\n#'\n#' two\nNULL\n"},
      {"an item paragraph becomes indented code", "#' - a\n#'\n#'   b\nNULL\n",
       "#' - a\n#'\n#'         b\nNULL\n"},
      {"a word changes", "#' @return The value.\nNULL\n", "#' @return The values.\nNULL\n"},
      {"a word moves to another tag", "#' @param x a\n#' @param y b\nNULL\n",
       "#' @param x\n#' @param y a b\nNULL\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Parsed without markdown, yet the list cases must still fail: the comparison may not depend
    // on the parse mode to see list structure.
    const std::optional<VerifyError> error = output_check(c.input, c.output, false);
    ASSERT_TRUE(error);
    EXPECT_TRUE(std::holds_alternative<VerifyError::RoxygenChanged>(error->value));
  }
}

TEST(RoxygenProse, EveryKindOfSpaceIsPartOfTheWords) {
  // Each Unicode space separator written between two words, and the same
  // text with an ASCII space there: a different page (the first never breaks
  // a line and keeps its width), so verification fails.
  for (const std::string_view space : {"\u00a0", "\u202f", "\u2009", "\u2003", "\u3000"}) {
    const std::string input = "#' @param x 10" + std::string(space) + "kg of flour.\nNULL\n";
    const std::string ascii = "#' @param x 10 kg of flour.\nNULL\n";
    // The en space used here is not in the list above, so this output differs from every input. It
    // shows that swapping one Unicode space for another counts as a change, just as swapping it
    // for an ASCII space does.
    const std::string other = "#' @param x 10\u2002kg of flour.\nNULL\n";
    SCOPED_TRACE(input);
    for (const std::string &output : {ascii, other}) {
      const std::optional<VerifyError> error = output_check(input, output, false);
      ASSERT_TRUE(error) << output;
      EXPECT_TRUE(std::holds_alternative<VerifyError::RoxygenChanged>(error->value));
    }
    // The control case: the text compared with itself passes, so the failures above come from the
    // changed space alone.
    EXPECT_EQ(output_check(input, input, false), std::nullopt);
  }
}

// The counterpart of the failing pairs: a check made too strict breaks here. Two cases show that
// words are not simply split at blanks. "@p_q a" equals "@p _q a" because the tag's name ends
// before the underscore, and the example code passes although "f(1,2)" becomes two pieces, "f(1,"
// and "2)".
TEST(RoxygenProse, ARefillChangesNoProse) {
  // Legend: what the formatter changed, the input and the output.
  const struct {
    const char *what;
    std::string_view input;
    std::string_view output;
  } cases[] = {
      {"words moved between lines", "#' aaa bbb\n#' ccc ddd eee\nNULL\n",
       "#' aaa bbb ccc\n#' ddd eee\nNULL\n"},
      {"blanks after the marker and at the end", "#'   aaa   bbb  \nNULL\n", "#' aaa bbb\nNULL\n"},
      {"a tag's text moves below its header",
       "#' @details First paragraph\n#'\n#' Second paragraph.\nNULL\n",
       "#' @details\n#' First paragraph\n#'\n#' Second paragraph.\nNULL\n"},
      {"a macro joined across lines", "#' see \\href{u}{\n#' text} here\nNULL\n",
       "#' see \\href{u}{text} here\nNULL\n"},
      {"a hanging paragraph refilled", "#' @param x The value\n#'   to convert.\nNULL\n",
       "#' @param x The\n#'   value to convert.\nNULL\n"},
      {"example code laid out as R", "#' @examples\n#' f(1,2)\nNULL\n",
       "#' @examples\n#' f(1, 2)\nNULL\n"},
      {"a list copied without its trailing blanks", "#' - a   \n#'  \n#'   more\nNULL\n",
       "#' - a\n#'\n#'   more\nNULL\n"},
      {"a blank put between a tag's name and its text", "#' @p_q a\n#' @o\x01\nNULL\n",
       "#' @p _q a\n#' @o \x01\nNULL\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool markdown : {false, true}) {
      const std::optional<VerifyError> error = output_check(c.input, c.output, markdown);
      // The streamed message is evaluated only when the expectation fails, that is, when the
      // optional holds an error to dereference.
      EXPECT_FALSE(error) << verify_error_display(*error);
    }
  }
}

// Pins the item sequence that the comparison and its messages rest on. The "# note" comment and
// the NULL expressions add no items, but the second run of roxygen lines starts block 1.
TEST(RoxygenProse, ItemsNameSectionsBlocksAndWords) {
  const cst::ParseResult parsed =
      parser::core::parse("#' Title\n#' @param x a\u00a0b\n# note\nNULL\n#' - c\nNULL\n", {});
  std::vector<std::string> shown;
  for (const ProseItem &item : roxygen_prose(parsed.root())) {
    shown.push_back(prose_item_display(item));
  }
  // Tag names and list markers are words too, so a changed "@param" or "-" is noticed. The
  // no-break space stays inside one word, and only Enter shows a section's tag; Leave names just
  // the kind.
  const std::vector<std::string> expected = {
      "Block in block 0",
      "Enter(ROXYGEN_SECTION) in block 0",
      "Word(\"Title\") in block 0",
      "Leave(ROXYGEN_SECTION) in block 0",
      "Enter(ROXYGEN_SECTION @param) in block 0",
      "Word(\"@param\") in block 0",
      "Word(\"x\") in block 0",
      "Word(\"a\u00a0b\") in block 0",
      "Leave(ROXYGEN_SECTION) in block 0",
      "Block in block 1",
      "Enter(ROXYGEN_SECTION) in block 1",
      "Enter(ROXYGEN_MD_LIST) in block 1",
      "Enter(ROXYGEN_MD_LIST_ITEM) in block 1",
      "Word(\"-\") in block 1",
      "Word(\"c\") in block 1",
      "Leave(ROXYGEN_MD_LIST_ITEM) in block 1",
      "Leave(ROXYGEN_MD_LIST) in block 1",
      "Leave(ROXYGEN_SECTION) in block 1",
  };
  EXPECT_EQ(shown, expected);
}

TEST(RoxygenProse, FormatAndVerifyPassesTheMendedLayouts) {
  // Legend: an input that once formatted wrongly, and the line width.
  const struct {
    const char *what;
    // A string_view with an explicit length is needed for the input with a NUL byte: built from
    // the literal alone it would stop at the NUL, keeping 5 of the 10 bytes.
    std::string_view input;
    // The narrow widths force a refill. At 30 the continuation paragraph's line, 7 columns of
    // marker and indent plus 27 of text, is 34 wide and cannot stay as it is.
    std::uint64_t width;
  } cases[] = {
      {"list item paragraph, read without markdown", kItemParagraph, 30},
      {"Unicode spaces", "#' @param x 10\u00a0kg a\u202fb c\u2009d e\u2003f g\u3000h i j\nNULL\n",
       20},
      {"another marker after a tag", "#' @param x\n#' l\n##'m\nNULL\n", 80},
      {"a heading after a tag", "#' Title\n#'\n#' @details # About\n#'\n#' Text.\nNULL\n", 80},
      {"a roxygen line among call arguments", "f(a #' note\n, b)\n", 80},
      {"roxygen lines among named arguments", "f(a = 1 #' one\n  #' two\n, b)\n", 80},
      {"a roxygen line among a function's parameters", "function(a #' note\n, b) NULL\n", 80},
      {"roxygen lines after the commas of empty arguments", "e(#'\n,#'\n)", 80},
      {"roxygen lines after the comma of an empty argument", "e(#' a\n, #' b\n)\n", 80},
      {"roxygen lines after two commas", "e(#' a\n, , #' b\n)\n", 80},
      {"a roxygen line with a macro among parameters",
       "function(a # x\n#' \\code{y} z\n, b = 2 #' w\n) NULL\n", 80},
      {"a tag's name glued to its text", std::string_view("\r#'@o\0\n#'#", 10), 80},
      {"lone cr and line feed ends", "\r#'@o#\n#'#", 80},
      {"lone cr ends and another marker", "#'@x\r#'6\r##'>", 80},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    FormatOptions options;
    options.line_width = c.width;
    // Both modes run, since the formatter may lay a block out differently in each, while
    // verification has to accept either result.
    for (const bool markdown : {false, true}) {
      const auto verified = format_and_verify(c.input, options, {markdown});
      EXPECT_TRUE(verified) << (verified ? "" : verify_error_display(verified.error()));
    }
  }
}

} // namespace
} // namespace orvex::formatter
