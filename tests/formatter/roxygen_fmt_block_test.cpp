// Roxygen block layout: tables of source blocks and the lines they format
// to, through the whole-file formatter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvex-formatter/formatter/format.hpp"
#include "orvex-formatter/formatter/roxygen.hpp"

namespace orvex::formatter {
namespace {

struct BlockCase {
  const char *name;
  std::string input;
  std::string expected;
  std::uint64_t width = 80;
  std::uint64_t indent_width = 2;
};

std::string format_or_message(const std::string &input, std::uint64_t width, bool roxygen = true,
                              std::uint64_t indent_width = 2) {
  FormatOptions options;
  options.line_width = width;
  options.roxygen = roxygen;
  options.indent_width = indent_width;
  const auto result = format_source(input, options, parser::core::ParseOptions{});
  return result ? *result : "error: " + format_error_display(result.error());
}

void run_cases(const std::vector<BlockCase> &cases) {
  for (const BlockCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string once = format_or_message(c.input, c.width, true, c.indent_width);
    EXPECT_EQ(once, c.expected);
    EXPECT_EQ(format_or_message(once, c.width, true, c.indent_width), once) << "not idempotent";
  }
}

TEST(RoxygenBlockLayout, SwitchOffCopiesTheBlockByteForByte) {
  const std::string input =
      "f <- function() {\n    #'  odd   spacing \n    #'@param x  y\n  1\n}\n";
  const std::string out = format_or_message(input, 80, false);
  EXPECT_NE(out.find("    #'  odd   spacing \n    #'@param x  y\n"), std::string::npos) << out;
}

TEST(RoxygenBlockLayout, LinesAndBlankLines) {
  run_cases({
      {"single line", "#' Title\nNULL\n", "#' Title\nNULL\n"},
      {"blank lines stay, spaces after the marker go", "#' A\n#'   \n#'\n#' B\nNULL\n",
       "#' A\n#'\n#'\n#' B\nNULL\n"},
      {"plain comment inside the block keeps its text", "#' A\n# note  \n#' B\nNULL\n",
       "#' A\n# note  \n#' B\nNULL\n"},
      {"different markers form two paragraphs", "#' one\n##' two\nNULL\n",
       "#' one\n##' two\nNULL\n"},
      {"paragraph refilled to the width", "#' aaa bbb\n#' ccc ddd eee fff\nNULL\n",
       "#' aaa bbb ccc\n#' ddd eee fff\nNULL\n", 16},
      {"a reflowed word that looks like a tag gets two spaces", "#' aaa bbb @foo bar\nNULL\n",
       "#' aaa bbb\n#'  @foo bar\nNULL\n", 12},
      {"text after a macro that spans lines stays on the macro's last line",
       "#' a.  \\item{b}{c\n#' d} \\item{e}{f}\nNULL\n",
       "#' a.\n#' \\item{b}{c\n#' d} \\item{e}{f}\nNULL\n"},
      {"a full stop glued to a macro that spans lines stays glued",
       "#' x \\deqn{a\n#' b}. Then more words follow here\nNULL\n",
       "#' x\n#' \\deqn{a\n#' b}. Then more\n#' words follow here\nNULL\n", 20},
      {"the rest of a line after a macro opens no markdown block",
       "#' x \\deqn{a\n#' b} - 1. not a list\nNULL\n",
       "#' x\n#' \\deqn{a\n#' b} - 1. not a list\nNULL\n"},
      {"two macros glued together stay glued, a blank between adds no line",
       "#' \\item{a}{b\n#' c}\\item{d}{e\n#' f} \\item{g}{h\n#' i}\nNULL\n",
       "#' \\item{a}{b\n#' c}\\item{d}{e\n#' f}\n#' \\item{g}{h\n#' i}\nNULL\n"},
      {"a heading after a tag on its line starts its own line",
       "#' @details # About it\n#'\n#' Text.\n#' @md\nNULL\n",
       "#' @details\n#' # About it\n#'\n#' Text.\n#' @md\nNULL\n"},
      {"a macro glued to the text before it stays glued",
       "#' words here,\\item{a}{b\n#' c}\nNULL\n", "#' words here,\\item{a}{b\n#' c}\nNULL\n"},
      {"a block macro whose line breaks lie in a nested macro is a block too",
       "#' @details\n#'  see \\deqn{ R = \\frac{a -\n#'  b} }. Mean\n#'  error.\nNULL\n",
       "#' @details\n#' see\n#' \\deqn{ R = \\frac{a -\n#'  b} }. Mean error.\nNULL\n"},
      {"an indented @ line is never joined to the text around it",
       "#' Title\n#'   @param x it\n#' more\nNULL\n", "#' Title\n#'  @param x it\n#' more\nNULL\n"},
      {"an indented @ line after a tag stays on its own line",
       "#' @return A value\n#'    @export\nNULL\n", "#' @return A value\n#'    @export\nNULL\n"},
      {"hard line break keeps the paragraph as written", "#' first line  \n#' second line\nNULL\n",
       "#' first line  \n#' second line\nNULL\n", 80},
      {"trailing backslash keeps the paragraph as written",
       "#' first line\\\n#' second line\nNULL\n", "#' first line\\\n#' second line\nNULL\n", 80},
      {"a word ending in a backslash never ends a refilled line", "#' aaaa bbbb\\ cccc\nNULL\n",
       "#' aaaa bbbb\\ cccc\nNULL\n", 14},
      // Past three columns after the blank the marker takes, a line opens
      // no fence and, inside a paragraph, no other markdown block.
      {"a fence indented four columns inside a paragraph continues it",
       "#' r\n#'        ~~~le\nNULL\n", "#' r ~~~le\nNULL\n"},
      {"lines with an unpaired backtick are kept as written", "#' x`a b` c`d\n#' e`f  g`h\nNULL\n",
       "#' x`a b` c`d\n#' e`f  g`h\nNULL\n"},
      {"a word starting with > never starts a refilled line", "#' aaaa bbbb >cccc\nNULL\n",
       "#' aaaa bbbb >cccc\nNULL\n", 12},
      {"a rule-like word never ends alone on a line", "#' aaaa bbbb ---\nNULL\n",
       "#' aaaa bbbb ---\nNULL\n", 12},
      // `**` and `*` on one line make a rule: words that could be joined so
      // keep their paragraph as written.
      {"runs of one rule character are not joined into a rule", "#' @details **\n#' *\nNULL\n",
       "#' @details **\n#' *\nNULL\n"},
      // Under a markdown reading the `---` line underlines a heading: it is
      // not joined to the text above, whatever mode the block was read in.
      {"a heading underline line stays under its text", "#' aaaa bbbb\n#' ---\nNULL\n",
       "#' aaaa bbbb\n#' ---\nNULL\n", 12},
      {"a heading underline word stays behind the text", "#' aaaa bbbb cccc ===\nNULL\n",
       "#' aaaa bbbb\n#' cccc ===\nNULL\n", 14},
      {"a word across lines stays one multi-line word",
       "#' aaa \\verb{bbb\n#'   ccc} ddd eee fff ggg\nNULL\n",
       "#' aaa\n#' \\verb{bbb\n#'   ccc} ddd\n#' eee fff ggg\nNULL\n", 14},
      {"escaped percent keeps the paragraph in markdown", "#' @md\n#' 50\\% of\n#' it\nNULL\n",
       "#' @md\n#' 50\\% of\n#' it\nNULL\n"},
      {"md with an argument does not switch markdown on", "#' @md x\n#' 50\\% of\n#' it\nNULL\n",
       "#' @md x\n#' 50\\% of it\nNULL\n"},
      {"the later of md and noMd decides", "#' @md\n#' @noMd\n#' 50\\% of\n#' it\nNULL\n",
       "#' @md\n#' @noMd\n#' 50\\% of it\nNULL\n"},
      {"unescaped percent keeps the paragraph outside markdown", "#' 50% of\n#' it\nNULL\n",
       "#' 50% of\n#' it\nNULL\n"},
      {"unbraced code macro keeps the paragraph", "#' see \\code\n#' {x}\nNULL\n",
       "#' see \\code\n#' {x}\nNULL\n"},
      // A lone carriage return ends a line as a line feed does; the output
      // takes the line ending of the file's first line.
      {"lone cr lines refilled as line feed ones", "#' aaa bbb\r#' ccc ddd eee fff\rNULL\r",
       "#' aaa bbb ccc\r#' ddd eee fff\rNULL\r", 16},
      // A tag written verbatim (here inside what reads as a fence) ends at
      // its stop: the line of another marker after it is written once.
      {"a verbatim tag's line of another marker is written once",
       "#' @usage\n#' ~~~\n##' @x'\n#''\nNULL\n", "#' @usage\n#' ~~~\n##' @x'\n#' '\nNULL\n"},
      // A plain comment line inside a tag's text keeps its line.
      {"a comment line inside a tag's text is kept", "#' @x 6\n#\n##' +\nNULL\n",
       "#' @x 6\n#\n##' +\nNULL\n"},
      {"a comment line inside a word list tag is kept", "#' @aliases a\n# c\n#' b\nNULL\n",
       "#' @aliases a\n# c\n#' b\nNULL\n"},
      // roxygen2 opens a tag only right after the marker's one blank: text
      // further in that starts with `@` is written where it opens none.
      {"text starting with @ in a block quote opens no tag", "#'>a\n#'\t @a'\nNULL\n",
       "#' >a\n#'  @a'\nNULL\n"},
      // `#a` opens no heading: the indented line after it continues its
      // paragraph and, moved in, `- a` would open a list.
      {"a line after hash text continues its paragraph", "#' @md\n#'#a\n#'     - a\nNULL\n",
       "#' @md\n#' #a - a\nNULL\n"},
      // The reader pairs macro braces again at each line: a paragraph with
      // an unpaired `\code{` is not refilled.
      {"an unpaired macro brace keeps the paragraph",
       "#' \\code{a bbbbbbbbbbbb \\code{cccccccccccc dddd}\nNULL\n",
       "#' \\code{a bbbbbbbbbbbb \\code{cccccccccccc dddd}\nNULL\n", 20},
      // The rest of a line after a macro that spans lines opens no fence.
      {"a fence after a block macro on its line stays there", "#'\\item{\n#'}~~~\nNULL\n",
       "#' \\item{\n#'}~~~\nNULL\n"},
      // A paragraph goes on past a plain comment line: an indented line
      // after it keeps its indentation, where `>` opens no quote.
      {"an indented line after a comment in a paragraph stays indented",
       "#' @md\n#' a\n# c\n#'     > b\nNULL\n", "#' @md\n#' a\n# c\n#'     > b\nNULL\n"},
      // A line kept on its own for its `#'` is paragraph text to the reader:
      // the indented line after it continues that paragraph.
      {"an indented line after a line kept for its hash stays indented",
       "#' @md\n#' #'\n#'     > b\nNULL\n", "#' @md\n#' #'\n#'     > b\nNULL\n"},
      {"a tag's text after a lone cr stays its own line", "#'@x\r#'6\r##'>", "#' @x\r#' 6\r##' >"},
      {"a lone cr first, then a line feed", "\r#'@o#\n#'#", "#' @o#\r#' #"},
      {"a line feed block in a lone cr file takes the file's line ending",
       "x\r#' a\n#'\n#' b\nNULL\r", "x\r#' a\r#'\r#' b\rNULL\r"},
      {"a lone cr inside a line feed file", "x\n#' @o#\r#'#\nNULL\n", "x\n#' @o#\n#' #\nNULL\n"},
      {"a macro across a lone cr settles in one formatting", "#'\\code{\r#'}  \n#'a",
       "#' \\code{} a"},
      {"a macro holding an empty line keeps its lines", "#'\\code{\n#'\n#'}\nNULL\n",
       "#' \\code{\n#'\n#'}\nNULL\n"},
      {"a macro holding an empty line after text", "#' a \\emph{b\n#'  \n#' c} d\nNULL\n",
       "#' a \\emph{b\n#'  \n#' c} d\nNULL\n"},
      {"a word across a lone cr becomes one across a line feed",
       "x\n#' aaa \\verb{bbb\r#'   ccc} ddd eee fff ggg\r\nNULL\n",
       "x\n#' aaa \\verb{bbb\n#'   ccc} ddd eee fff ggg\nNULL\n"},
      {"example code after lone crs",
       "#' @examples\r#' f(1,2)\r#' \\dontrun{\r#' g( 1 )\r#' }\rNULL\r",
       "#' @examples\r#' f(1, 2)\r#' \\dontrun{\r#'   g(1)\r#' }\rNULL\r"},
  });
}

TEST(RoxygenBlockLayout, Tags) {
  run_cases({
      {"flag with trailing blanks", "#' @export   \nNULL\n", "#' @export\nNULL\n"},
      {"indented @word is text and keeps two spaces", "#'    @export   \nNULL\n",
       "#'  @export\nNULL\n"},
      {"value tag head rebuilt", "#' @rdname   foo\nNULL\n", "#' @rdname foo\nNULL\n"},
      {"word list joined onto one line, never wrapped",
       "#' @importFrom pkg alpha beta\n#' gamma\nNULL\n",
       "#' @importFrom pkg alpha beta gamma\nNULL\n", 20},
      {"param hangs by three spaces", "#' @param x The value to convert into a string.\nNULL\n",
       "#' @param x The value to\n#'   convert into a string.\nNULL\n", 30},
      {"param header leaves no room", "#' @param long_name words here\nNULL\n",
       "#' @param long_name\n#'   words here\nNULL\n", 20},
      // Below the tag line a backtick of the text would pair with the one in
      // the name, a code span across lines that is kept as written.
      {"a backtick in the name keeps the text on the tag line",
       "#' @param a`b `cccccccccccc dd\nNULL\n", "#' @param a`b `cccccccccccc\n#'   dd\nNULL\n",
       20},
      // roxygen2 reads a name up to the first blank: text glued to a quoted
      // name is part of it, and no blank comes between them.
      {"text glued to a quoted name stays glued", "#'@param```````` a b\nNULL\n",
       "#' @param ```````` a b\nNULL\n"},
      {"a glued quoted name in a refilled param", "#'@param`x`yyyy aaa bbb ccc ddd\nNULL\n",
       "#' @param `x`yyyy aaa\n#'   bbb ccc ddd\nNULL\n", 20},
      {"a glued quoted name in a word list", "#' @inheritParams`x`y z\nNULL\n",
       "#' @inheritParams `x`y z\nNULL\n"},
      {"param without description", "#' @param x\nNULL\n", "#' @param x\nNULL\n"},
      {"free text fits on the tag line", "#' @return A data frame.\nNULL\n",
       "#' @return A data frame.\nNULL\n", 40},
      {"free text too long goes below the header",
       "#' @return A data frame with many columns and rows.\nNULL\n",
       "#' @return\n#' A data frame with many columns\n#' and rows.\nNULL\n", 33},
      {"blank line forces the header onto its own line",
       "#' @details First paragraph\n#'\n#' Second paragraph.\nNULL\n",
       "#' @details\n#' First paragraph\n#'\n#' Second paragraph.\nNULL\n"},
      {"param with unescaped percent kept outside markdown",
       "#' @param x 50% of the values are\n#'   kept here\nNULL\n",
       "#' @param x 50% of the values are\n#'   kept here\nNULL\n", 20},
      {"param with escaped percent kept in markdown",
       "#' @md\n#' @param x 50\\% of the values are\n#'   kept here\nNULL\n",
       "#' @md\n#' @param x 50\\% of the values are\n#'   kept here\nNULL\n", 20},
      {"param whose text opens a list is kept",
       "#' @param x text\n#'   - item one\n#'   - item two\nNULL\n",
       "#' @param x text\n#'   - item one\n#'   - item two\nNULL\n"},
      {"filled line starting with a tag-like word gets two spaces",
       "#' @return aaaa bbbb @see cccc\nNULL\n", "#' @return\n#' aaaa bbbb\n#'  @see cccc\nNULL\n",
       14},
      {"a tag-like first word too long for the tag line stays on it",
       "#' @param x @seealso_and_more\nNULL\n", "#' @param x @seealso_and_more\nNULL\n", 20},
      {"a first word starting with @ too long for the tag line stays on it",
       "#' @param x @0aaaaaaaaaaaaaaaaaa\nNULL\n", "#' @param x @0aaaaaaaaaaaaaaaaaa\nNULL\n", 20},
      {"a first word opening a markdown block stays on the tag line",
       "#' @param x #aaaaaaaaaaaaaaaa\nNULL\n", "#' @param x #aaaaaaaaaaaaaaaa\nNULL\n", 20},
      {"a parameter name ending in a backslash keeps its text on its line",
       "#' @param {\\ aaaaaaaaaaaa\nNULL\n", "#' @param {\\ aaaaaaaaaaaa\nNULL\n", 20},
      {"under a header alone on its line a word starting with @ never starts a line",
       "#' @param x aaaaaaaaaaaa @bb cccc\nNULL\n",
       "#' @param x\n#'   aaaaaaaaaaaa @bb\n#'   cccc\nNULL\n", 20},
      {"a heading glued to a tag's name stays glued", "#'@p# x\nNULL\n", "#' @p# x\nNULL\n"},
      {"a tag-like word later in the text hangs like any other",
       "#' @param x aaaa @see bbbb\nNULL\n", "#' @param x aaaa\n#'   @see bbbb\nNULL\n", 20},
      {"free text without words", "#' @return\nNULL\n", "#' @return\nNULL\n"},
      // roxygen2 with markdown reads `# About` after the tag as a heading,
      // which stands on a line of its own; without markdown both are text.
      {"a heading after a tag goes below the header", "#' @details # About\n#'\n#' Text.\nNULL\n",
       "#' @details\n#' # About\n#'\n#' Text.\nNULL\n"},
      // The `#' @` line is text after the macro, not part of the paragraph
      // before it, so the paragraph is refilled whether or not it follows.
      {"a line after a macro that spans lines leaves the paragraph before it refilled",
       "#' @param fun aaa\n#'   bbb: \\enumerate{ \\item{c\n#'   d} }\n#' @\nNULL\n",
       "#' @param fun aaa bbb:\n#' \\enumerate{ \\item{c\n#'   d} }\n#' @\nNULL\n"},
      {"rawNamespace is never joined or refilled",
       "#' @rawNamespace if (x) {\n#'   import(a)\n#' }\nNULL\n",
       "#' @rawNamespace if (x) {\n#'   import(a)\n#' }\nNULL\n", 20},
      {"rawRd lines are copied with their indentation",
       "#' @rawRd \\section{A}{\n#'     text here and more\n#' }\nNULL\n",
       "#' @rawRd \\section{A}{\n#'     text here and more\n#' }\nNULL\n", 20},
      {"usage continuation keeps its indentation", "#' @usage f(x,\n#'          y)\nNULL\n",
       "#' @usage f(x,\n#'          y)\nNULL\n"},
  });
}

TEST(RoxygenBlockLayout, MarkdownBlocksAndFences) {
  run_cases({
      {"fenced code block keeps inner indentation",
       "#' @md\n#'```r\n#'x <- 1\n#'    y <- 2\n#'```\nNULL\n",
       "#' @md\n#' ```r\n#' x <- 1\n#'    y <- 2\n#' ```\nNULL\n"},
      {"table rows trimmed", "#' @md\n#'    | a | b |\n#'  |---|---|\nNULL\n",
       "#' @md\n#' | a | b |\n#' |---|---|\nNULL\n"},
      {"an empty list item after a tag loses its trailing blank", "#' @md\n#' @param x - \nNULL\n",
       "#' @md\n#' @param x\n#' -\nNULL\n"},
      {"unclosed fence copies every later line", "#' @noMd\n#' ```\n#' @param x  a   b\nNULL\n",
       "#' @noMd\n#' ```\n#' @param x  a   b\nNULL\n"},
      // Without `@noMd` the block may be read as markdown, where the fence
      // ends at the tag line, so the tag is a tag.
      {"a fence left open in a markdown reading ends at the next tag",
       "#' ```\n#' @param x  a   b\nNULL\n", "#' ```\n#' @param x a b\nNULL\n"},
      // A backtick after the run makes the line text, not a fence: the tag
      // after it is a tag, and the `##'` line it holds comes out once.
      {"a backtick run with a backtick after it opens no fence", "#'```C`\n#'@e@\n##'x\nNULL\n",
       "#' ```C`\n#' @e @\n##' x\nNULL\n"},
      // Text glued to a tag name opens its first paragraph, and an indented
      // line continues it whatever it starts with: roxygen2 reads `' ~~~`.
      {"an indented fence continues the text glued to a tag", "#'@x'\n#'       ~~~",
       "#' @x'\n#'       ~~~"},
      {"an indented fence with a blank after it is a word of the paragraph",
       "#' @md\n#'r\n#'      ~~~ \n#'~~~\nNULL\n", "#' @md\n#' r ~~~\n#' ~~~\nNULL\n"},
      {"blanks after a name argument are a separator", "#' @md\n##' @param tol      both\nNULL\n",
       "#' @md\n##' @param tol both\nNULL\n"},
      {"code moved off a tag line keeps the line's marker",
       "#' @md\n##' @details      code\n##' more\nNULL\n",
       "#' @md\n##' @details\n##'      code\n##' more\nNULL\n"},
      // A hard line break keeps the paragraph as written; its indented
      // line keeps the indentation that makes it a continuation.
      {"an indented dash after a line stays indented, no heading underline",
       "#' @md\n#'A\n#'      -  \n#' b\nNULL\n", "#' @md\n#' A\n#'      -  \n#' b\nNULL\n"},
      {"an indented line of another marker keeps its indentation", "#'@x'\n##' \t>\nNULL\n",
       "#' @x '\n##' \t>\nNULL\n"},
      {"an indented quote continues a tag's text", "#' @md\n#' @details a\n#'      > q\nNULL\n",
       "#' @md\n#' @details a\n#'      > q\nNULL\n"},
  });
}

// Blocks parsed without markdown, as a file outside a package or one read
// from standard input is: roxygen2 may still read them with markdown, so a
// list keeps its lines and an item's continuation paragraph its indentation.
TEST(RoxygenBlockLayout, ListsKeepTheirItemsWhenMarkdownIsNotKnown) {
  const std::string list = "#' @param x A thing:\n"
                           "#'   * first item, long enough to be reflowed maybe.\n"
                           "#'\n"
                           "#'     The continuation paragraph of the first item.\n"
                           "#'   * second item.\n";
  run_cases({
      {"tag text then a list with a continuation paragraph", list + "NULL\n", list + "NULL\n", 40},
      {"a list in the description",
       "#' Intro:\n#' - a, long enough to wrap here\n#'\n#'   more\n#' - b\nNULL\n",
       "#' Intro:\n#' - a, long enough to wrap here\n#'\n#'   more\n#' - b\nNULL\n", 20},
      {"nested list with its own paragraph",
       "#' @param y\n#' 1. one\n#'    - inner, long enough to wrap\n#'\n#'      inner para\n#' 2. "
       "two\nNULL\n",
       "#' @param y\n#' 1. one\n#'    - inner, long enough to wrap\n#'\n#'      inner para\n#' 2. "
       "two\nNULL\n",
       20},
      {"prose around the list is still refilled", "#' aaa bbb ccc ddd eee\n#'\n#' - item\nNULL\n",
       "#' aaa bbb ccc\n#' ddd eee\n#'\n#' - item\nNULL\n", 16},
  });
}

// A tab reaches the next tab stop: after the one blank roxygen2 drops, a tab
// is four columns, indented code when markdown is on. Without a known setting
// such a line keeps its blanks, and the next pass reads it the same way.
TEST(RoxygenBlockLayout, TabIndentedCodeKeepsItsReadingWhenMarkdownIsNotKnown) {
  run_cases({
      {"two tabs after a tag name", "#'@p\t\t.\t-", "#' @p\n#' \t.\t-"},
      {"after a free-text tag", "#' @details\t\tx y\nNULL\n", "#' @details\n#' \tx y\nNULL\n"},
      {"a space and a tab after the marker", "#' Title\n#'\n#' \tx y\nNULL\n",
       "#' Title\n#'\n#' \tx y\nNULL\n"},
      {"one tab after a tag name is a separator", "#'@p\t.\t-\nNULL\n", "#' @p . -\nNULL\n"},
      {"tabs after an argument separate its description", "#' @param x\t\tdesc\nNULL\n",
       "#' @param x desc\nNULL\n"},
  });
}

// U+00A0, U+202F, U+2009, U+2003 and U+3000 are characters of the text: kept
// as written, and never a place to break a line.
TEST(RoxygenBlockLayout, UnicodeSpacesAreKeptAndNeverBreakALine) {
  run_cases({
      {"no-break space", "#' aaa 10\u00a0kg bbb\nNULL\n", "#' aaa\n#' 10\u00a0kg\n#' bbb\nNULL\n",
       10},
      {"narrow, thin, em and ideographic spaces",
       "#' @param x a\u202fb c\u2009d e\u2003f g\u3000h\nNULL\n",
       "#' @param x\n#'   a\u202fb c\u2009d\n#'   e\u2003f g\u3000h\nNULL\n", 14},
      {"at the end of a line a no-break space is text, not a blank", "#' aaa\u00a0\n#' bbb\nNULL\n",
       "#' aaa\u00a0 bbb\nNULL\n"},
      {"after the marker too", "#'\u00a0aaa\nNULL\n", "#' \u00a0aaa\nNULL\n"},
  });
}

// A vertical tab or form feed is text too: broken at and trimmed, it would
// leave a `#`, `>` or `+` at the start of a line, opening a heading, a quote
// or a list that the source does not have.
TEST(RoxygenBlockLayout, VerticalTabsAndFormFeedsAreTextAndNeverBreakALine) {
  run_cases({
      {"after a tag name", "##'@x\f# <<-e#=#'>\nNULL\n", "##' @x \f# <<-e#=#'>\nNULL\n"},
      {"before a heading, quote or list marker", "#' aaaa bbbb\f# cccc\v> dddd \f+ eeee\nNULL\n",
       "#' aaaa\n#' bbbb\f#\n#' cccc\v>\n#' dddd \f+\n#' eeee\nNULL\n", 12},
      {"a word of its own at the start of a line", "#' aaaaaaaa \f+ b\nNULL\n",
       "#' aaaaaaaa\n#' \f+ b\nNULL\n", 12},
      {"at the end of a line", "#' aaa\f\n#' bbb\nNULL\n", "#' aaa\f bbb\nNULL\n"},
  });
}

// A tag line with text takes the lines after it into its node whatever their
// marker, so `##'` lines stop the tag's text there, as they stop a paragraph.
TEST(RoxygenBlockLayout, ALineOfAnotherMarkerEndsATagsText) {
  run_cases({
      {"tag without text, then two markers", "#' @param x\n#' l\n##'m\nNULL\n",
       "#' @param x l\n##' m\nNULL\n"},
      {"tag with text, then another marker", "#' @param x l\n##' m\nNULL\n",
       "#' @param x l\n##' m\nNULL\n"},
      {"free-text tag", "#' @details\n#' l\n##'m\n#' n\nNULL\n",
       "#' @details l\n##' m\n#' n\nNULL\n"},
  });
}

TEST(RoxygenBlockLayout, ExampleCode) {
  run_cases({
      {"examples formatted as R", "#' @examples\n#' f(1,2)\n#' @export\nNULL\n",
       "#' @examples\n#' f(1, 2)\n#' @export\nNULL\n"},
      {"trailing blank lines held back", "#' @examples\n#' x<-1\n#'\n#'\nNULL\n",
       "#' @examples\n#' x <- 1\n#'\n#'\nNULL\n"},
      {"blank line inside the code stays", "#' @examples\n#' x<-1\n#'\n#' y<-2\nNULL\n",
       "#' @examples\n#' x <- 1\n#'\n#' y <- 2\nNULL\n"},
      {"code that does not parse keeps its indentation", "#' @examples\n#' f(1,\n#'   2\nNULL\n",
       "#' @examples\n#' f(1,\n#'   2\nNULL\n"},
      {"multi-line string inside example code is kept",
       "#' @examples\n#' x <- \"a\n#'   b\"\nNULL\n",
       "#' @examples\n#' x <- \"a\n#'   b\"\nNULL\n"},
      {"double-hash marker kept on formatted lines", "##' @examples\n##' f(1,2)\nNULL\n",
       "##' @examples\n##' f(1, 2)\nNULL\n"},
      {"dontrun block splits the code",
       "#' @examples\n#' f(1,2)\n#' \\dontrun{\n#' g()\n#' }\n#' h(3,4)\nNULL\n",
       "#' @examples\n#' f(1, 2)\n#' \\dontrun{\n#'   g()\n#' }\n#' h(3, 4)\nNULL\n"},
  });
}

// A multi-line \dontrun{}, \donttest{}, \dontshow{} or \testonly{} in an
// example section: a body that parses is formatted as R one indentation
// level inside the macro; one that does not keeps each line's indentation
// relative to the macro.
TEST(RoxygenBlockLayout, ExampleMacros) {
  run_cases({
      {"indented body stays as it is",
       "#' @examples\n#' \\dontrun{\n#'   x <- f(1)\n#'   if (x) {\n#'     g(x)\n#'   }\n"
       "#' }\nNULL\n",
       "#' @examples\n#' \\dontrun{\n#'   x <- f(1)\n#'   if (x) {\n#'     g(x)\n#'   }\n"
       "#' }\nNULL\n"},
      {"body at the macro's column is indented one level",
       "#' @examples\n#' \\donttest{\n#' x<-f(1)\n#' if (x) {\n#' g(x)\n#' }\n#' }\nNULL\n",
       "#' @examples\n#' \\donttest{\n#'   x <- f(1)\n#'   if (x) {\n#'     g(x)\n#'   }\n"
       "#' }\nNULL\n"},
      {"configured indent width",
       "#' @examples\n#' \\dontshow{\n#' if (x) {\n#' g(x)\n#' }\n#' }\nNULL\n",
       "#' @examples\n#' \\dontshow{\n#'     if (x) {\n#'         g(x)\n#'     }\n#' }\nNULL\n", 80,
       4},
      {"body formatted at the width left inside the macro",
       "#' @examples\n#' \\dontrun{\n#' f(aaaa, bbbb, cccc)\n#' }\nNULL\n",
       "#' @examples\n#' \\dontrun{\n#'   f(\n#'     aaaa,\n#'     bbbb,\n#'     cccc\n#'   )\n"
       "#' }\nNULL\n",
       22},
      {"code beside the braces moves inside",
       "#' @examples\n#' \\dontrun{x <- 1\n#'   g(x)}\nNULL\n",
       "#' @examples\n#' \\dontrun{\n#'   x <- 1\n#'   g(x)\n#' }\nNULL\n"},
      {"macro after code on its line starts a line",
       "#' @examples\n#' x <- 1; \\dontrun{\n#'   y<-2\n#' }\nNULL\n",
       "#' @examples\n#' x <- 1\n#' \\dontrun{\n#'   y <- 2\n#' }\nNULL\n"},
      {"multi-line string, blank line and comments kept",
       "#' @examples\n#' \\testonly{\n#'   s <- \"a\n#'    b  \"\n#'\n#'   t <- 3 # why\n"
       "#' }\nNULL\n",
       "#' @examples\n#' \\testonly{\n#'   s <- \"a\n#'    b  \"\n#'\n#'   t <- 3 # why\n"
       "#' }\nNULL\n"},
      {"escaped percent signs formatted as R and written escaped",
       "#' @examples\n#' \\dontrun{\n#' z\\%in\\%w\n#' sprintf(\"50\\%\")\n#' }\nNULL\n",
       "#' @examples\n#' \\dontrun{\n#'   z \\%in\\% w\n#'   sprintf(\"50\\%\")\n#' }\nNULL\n"},
      {"escaped backslash before a percent sign keeps the body as written",
       "#' @examples\n#' \\dontrun{\n#' grepl(\"\\\\%\", x \\%in\\% y)\n#' }\nNULL\n",
       "#' @examples\n#' \\dontrun{\n#' grepl(\"\\\\%\", x \\%in\\% y)\n#' }\nNULL\n"},
      {"body that does not parse keeps its indentation relative to the macro",
       "#' @examples\n#'   \\dontrun{\n#'       f(1,\n#'     2\n#'\n#'   }\nNULL\n",
       "#' @examples\n#' \\dontrun{\n#'     f(1,\n#'   2\n#'\n#' }\nNULL\n"},
      {"line less indented than the macro limits the shift",
       "#' @examples\n#'   \\dontrun{\n#'  f(1,\n#'     2\n#'   }\nNULL\n",
       "#' @examples\n#' \\dontrun{\n#' f(1,\n#'    2\n#'  }\nNULL\n"},
      {"nested macro keeps the lines as written",
       "#' @examples\n#' \\dontrun{\n#'   x <- 1\n#'   \\donttest{\n#'     y <- 2\n#'   }\n"
       "#' }\nNULL\n",
       "#' @examples\n#' \\dontrun{\n#'   x <- 1\n#'   \\donttest{\n#'     y <- 2\n#'   }\n"
       "#' }\nNULL\n"},
      {"macro in an examplesIf section",
       "#' @examplesIf interactive()\n#' \\dontrun{\n#' f(x=1)\n#' }\nNULL\n",
       "#' @examplesIf interactive()\n#' \\dontrun{\n#'   f(x = 1)\n#' }\nNULL\n"},
      {"double-hash marker on every line",
       "##' @examples\n##' \\dontrun{\n##' f(x=1)\n##' }\nNULL\n",
       "##' @examples\n##' \\dontrun{\n##'   f(x = 1)\n##' }\nNULL\n"},
      {"empty macro kept", "#' @examples\n#' \\dontrun{\n#' }\nNULL\n",
       "#' @examples\n#' \\dontrun{\n#' }\nNULL\n"},
  });
}

TEST(RoxygenBlockLayout, IndentedBlockUsesTheRoomLeftAfterTheIndent) {
  const std::string input = "f <- function() {\n  #' aaa bbb ccc ddd\n  NULL\n}\n";
  EXPECT_EQ(format_or_message(input, 16),
            "f <- function() {\n  #' aaa bbb ccc\n  #' ddd\n  NULL\n}\n");
}

} // namespace
} // namespace orvex::formatter

namespace orvex::formatter {
namespace {

/// The layout of the first roxygen block of `text`.
Ir block_layout(IrArena &arena, const cst::ParseResult &parsed, bool roxygen = true) {
  FormatOptions options;
  options.roxygen = roxygen;
  const FormatContext ctx{options, std::nullopt, arena};
  for (const CstElement child : parsed.root().children()) {
    if (child.is_node() && child.kind() == cst::CstKind::ROXYGEN_BLOCK) {
      return format_roxygen_block(child.as_node(), 0, ctx);
    }
  }
  ADD_FAILURE() << "no roxygen block";
  return {};
}

TEST(RoxygenBlockIr, OneLineIsOneText) {
  IrArena arena;
  const auto parsed = parser::core::parse("#' Title\nNULL\n", {});
  const Ir ir = block_layout(arena, parsed);
  ASSERT_EQ(ir.kind(), IrKind::Text);
  EXPECT_EQ(ir.text(), "#' Title");
}

TEST(RoxygenBlockIr, WordAcrossLinesIsMultiLineVerbatim) {
  IrArena arena;
  const auto parsed = parser::core::parse("#' a \\verb{b\n#' c}\nNULL\n", {});
  const Ir ir = block_layout(arena, parsed);
  ASSERT_EQ(ir.kind(), IrKind::Verbatim);
  EXPECT_TRUE(ir.multi_line());
  EXPECT_EQ(ir.text(), "#' a \\verb{b\n#' c}");
}

TEST(RoxygenBlockIr, SwitchOffGivesRawText) {
  IrArena arena;
  const auto parsed = parser::core::parse("#'  a  \n#'b\nNULL\n", {});
  const Ir ir = block_layout(arena, parsed, false);
  ASSERT_EQ(ir.kind(), IrKind::RawText);
  EXPECT_EQ(ir.text(), "#'  a  \n#'b");
}

} // namespace
} // namespace orvex::formatter
