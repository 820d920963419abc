// Roxygen comment parsing: the name tables, the line scanners, the Rd macro
// expansion in both of its forms, and a randomized check that blocks built
// from roxygen pieces always parse losslessly into nested spans.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-parser/cst/builder.hpp"
#include "orvex-parser/parser/core.hpp"
#include "orvex-parser/parser/dump.hpp"
#include "orvex-parser/parser/roxygen/build.hpp"
#include "orvex-parser/parser/roxygen/group.hpp"
#include "orvex-parser/parser/roxygen/lex.hpp"
#include "orvex-parser/parser/roxygen/rd_macro.hpp"
#include "orvex-parser/parser/roxygen/tables.hpp"
#include "orvex-parser/parser/tree_builder.hpp"
#include "tests/parser/parser_test_support.hpp"
#include "tests/support/small_stack.hpp"

namespace orvex::parser {
namespace {

namespace rlex = roxygen::lex;
namespace tables = roxygen::tables;

// Each row is looked up in three separate functions, so the tables behind them must agree on a
// name. Unknown names are part of the contract too: `foo`, `Rd` and `describeIn` are expected to
// give one argument and content class 2, not an error.
TEST(RoxygenTables, ClassifyNames) {
  // name, argument count, known, content class
  struct Case {
    // Written without the leading backslash, and matched with regard to case.
    const char *name;
    // The number of brace arguments. It is 0 for `R` and `LaTeX`, and 1 for a name the tables do
    // not hold, so a macro of unknown name still has one argument group.
    int n_args;
    // Needed next to the other two answers because those cannot tell a known name from an unknown
    // one: `emph` and `foo` both give one argument and class 2, and differ only here.
    bool known;
    // One of 0, 1 and 2. In these rows only `code` gives 1, and 2 is shared by known names such as
    // `ifelse` and by the unknown ones, so code that tests for 2 must not conclude that the name
    // is unknown.
    int content_class;
  };
  // The three spellings of one name pin down the case rule: `packageDESCRIPTION` and
  // `packageDescription` are both known, while the lower-case `packagedescription` falls to the
  // defaults. A lookup that folded case would make the third one known and fail its row.
  const Case cases[] = {
      {"href", 2, true, 0},
      {"ifelse", 3, true, 2},
      {"bibinfo", 3, true, 0},
      {"R", 0, true, 2},
      {"LaTeX", 0, true, 2},
      {"code", 1, true, 1},
      {"foo", 1, false, 2},
      {"packageDESCRIPTION", 1, true, 0},
      {"packageDescription", 1, true, 0},
      {"packagedescription", 1, false, 2},
      {"Rd", 1, false, 2},
      {"describeIn", 1, false, 2},
      {"verb", 1, true, 0},
      {"I", 1, true, 0},
      {"item", 2, true, 2},
      {"emph", 1, true, 2},
  };
  // The checks do not stop at the first mismatch, so one run lists every row that disagrees; the
  // streamed name is what tells the rows apart.
  for (const Case &c : cases) {
    EXPECT_EQ(tables::rd_macro_arg_count(c.name), c.n_args) << c.name;
    EXPECT_EQ(tables::is_known_rd_macro(c.name), c.known) << c.name;
    EXPECT_EQ(tables::rd_macro_content_class(c.name), c.content_class) << c.name;
  }
  // tag, non-markdown, code tag
  const std::tuple<const char *, bool, bool> tags[] = {
      {"section", true, false},  {"R6method", true, false},     {"S3method", false, false},
      {"param", false, false},   {"description", false, false}, {"details", false, false},
      {"seealso", false, false}, {"examplesIf", true, true},    {"example", false, false},
      {"usage", true, false},    {"rawRd", true, false},
  };
  // The two answers are independent questions: `section` and `usage` take no markdown but are not
  // code, while `examplesIf` is both. `example` is neither, so a lookup by prefix of `examplesIf`
  // would be wrong.
  for (const auto &[tag, non_markdown, code] : tags) {
    EXPECT_EQ(tables::is_non_markdown_tag(tag), non_markdown) << tag;
    EXPECT_EQ(tables::is_code_tag(tag), code) << tag;
  }
}

// The scanners are called straight on short strings, without lexing a block first, so a failure
// here points at the scanner and not at the grouping of lines above it. The table rows list the
// refusals next to the accepted forms, since a scanner that accepts too much changes the tree as
// well.
TEST(RoxygenScanners, WholeLineAndTableTests) {
  using Toggle = rlex::MarkdownToggle;
  // A toggle must be the whole line. At most one blank may stand between the marker and the `@`:
  // `#'@md` and `#' @md` count, `#'  @md` with two does not. Trailing blanks and a carriage return
  // are passed over, so lines that end in CRLF toggle as well, but any other text after the tag or
  // another case gives None.
  const std::pair<const char *, Toggle> toggles[] = {
      {"#' @md", Toggle::On},    {"#' @noMd", Toggle::Off},  {"#'\t@noMd\t", Toggle::Off},
      {"#' @md\r", Toggle::On},  {"#'@md", Toggle::On},      {"##' @md", Toggle::On},
      {"#'  @md", Toggle::None}, {"#' @md x", Toggle::None}, {"#' @MD", Toggle::None},
  };
  for (const auto &[line, answer] : toggles) {
    EXPECT_EQ(rlex::markdown_toggle(line), answer) << line;
  }
  // The answer is for the start of a line taken by itself. `<span>` is refused here although a
  // later block case opens an HTML block with it after a blank line, so that choice depends on the
  // lines around it and is not this scanner's. `</div>` opens a block but `</pre>` does not, and
  // `<![cdata[` is taken in lower case.
  const std::pair<const char *, bool> html_blocks[] = {
      {"<div", true},    {"</div>", true},  {"<hr/>", true},     {"<p class=x>", true},
      {"<span>", false}, {"</pre>", false}, {"<!x", false},      {"<pre>", true},
      {"<!-- c", true},  {"<?x", true},     {"<![cdata[", true}, {"<!DOCTYPE", true},
  };
  for (const auto &[line, opens] : html_blocks) {
    EXPECT_EQ(rlex::scan_html_block_start(line, 0), opens) << line;
  }
  // A row needs a pipe and, in each cell, at least one dash with colons only at the cell's ends.
  // So `-|` is enough, while `|::|` has no dash and `|-:-|` has a colon between dashes.
  const std::pair<const char *, bool> delimiter_rows[] = {
      {"|---|:-:|", true}, {"---|---", true}, {"-|", true},     {"| -- | -- |", true}, {"|", false},
      {"| |", false},      {"|::|", false},   {"|-:-|", false}, {"| a | b |", false},
  };
  for (const auto &[text, is_row] : delimiter_rows) {
    EXPECT_EQ(rlex::is_table_delimiter_row(text), is_row) << text;
  }
  // The outer pipes are borders and make no cells, the blanks around a cell's text are kept, and
  // an escaped pipe neither splits nor loses its backslash. The row therefore gives two cells, ` a
  // ` and ` b \| c `, not three.
  EXPECT_EQ(rlex::split_table_row("| a | b \\| c |"),
            (std::vector<std::string_view>{" a ", " b \\| c "}));
  // The last pipe is escaped, so it is text and must not be dropped as the closing border.
  EXPECT_EQ(rlex::split_table_row("a\\|"), (std::vector<std::string_view>{"a\\|"}));
  // A lone pipe still yields one empty cell; a caller that compares cell counts never sees zero
  // for it.
  EXPECT_EQ(rlex::split_table_row("|"), (std::vector<std::string_view>{""}));
  // The first argument is the opening fence with its info text, the second the line that may close
  // it. Three backticks opened it, so four close it, and blanks after them do no harm.
  EXPECT_TRUE(rlex::is_closing_fence("```r", "````  "));
  // The reverse of the case above: a closer shorter than its opener leaves the block open, which
  // is how a fence of four can hold a line of three.
  EXPECT_FALSE(rlex::is_closing_fence("````", "```"));
  EXPECT_FALSE(rlex::is_closing_fence("~~~", "``` "));
  // Two equal strings without fence characters do not match, so the comparison cannot rest on
  // equal text or equal length alone.
  EXPECT_FALSE(rlex::is_closing_fence("abc", "abc"));
  // The value is the offset just past the construct, counted from the start of the text, and empty
  // where none begins. In `<!-- a -- b -->` the inner `--` does not end the comment, so the answer
  // is the full length 15. `<!-->` is a whole comment of 5 bytes, and `<a =x>` is refused because
  // an attribute has to begin with a name.
  const std::pair<const char *, std::optional<std::size_t>> inline_html[] = {
      {"<!-->", 5},
      {"<!--->", 6},
      {"<!---->", 7},
      {"<!-- a -- b -->", 15},
      {"<!-- a", {}},
      {"<!DOCTYPE html>", 15},
      {"<!DOCTYPEhtml>", {}},
      {"<![CDATA[x]]>", 13},
      {"<?p x ?>", 8},
      {"<a href=\"x\" b='y' c=z d>", 24},
      {"<a/>", 4},
      {"</a >", 5},
      {"<a =x>", {}},
  };
  for (const auto &[text, end] : inline_html) {
    EXPECT_EQ(rlex::scan_inline_html(text, 0), end) << text;
  }
  // The function expects its position to be at a list marker. `x` is none, and the expected answer
  // is an exception that a caller can catch, not a token list with a wrong marker in it.
  EXPECT_THROW(
      {
        lexer::TokenList tokens;
        rlex::lex_md_list_markers(tokens, "x", 0, 0);
      },
      orvex::InvariantError);
}

// The kinds and texts of a subtree, one per line, for comparing two builds.
std::string subtree_dump(const cst::SyntaxTree &tree) { return dump::dump_tree(tree.root()); }

// There are two ways to expand a macro, one writing nodes straight into a builder and one
// recording events to be replayed. Nothing in the code ties them together, so a rule changed in
// one has to be changed in the other; comparing the dumps of both trees is what notices when it
// was not.
TEST(RoxygenRdMacro, TreeAndEventExpansionAgree) {
  const char *texts[] = {
      "\\code{\\link[pkg]{fun}}",
      "\\R",
      "\\href{a/b_c}{the text}",
      "\\url{x}",
      "\\figure{a}{b}",
      "\\code{a \\\\link{b}}",
      "\\ifelse{a}{\\code{b}}{c}",
  };
  for (std::string_view text : texts) {
    // Both builds read this one source, so their spans count from the same first byte and the
    // dumps can be compared as text.
    const SharedText source(text);
    cst::TreeBuilder direct(source, cst::Language::R);
    roxygen::rd_macro::build_rd_macro(direct, text, 0);
    cst::EventList events;
    roxygen::rd_macro::push_rd_macro_events(events, text, 0);
    // The token list is empty here. The recorded events therefore have to carry the pieces of the
    // macro themselves and may not refer to a lexer token by index.
    const auto from_events = tree_builder::build_tree(source, {}, events);
    EXPECT_EQ(subtree_dump(*direct.finish()), subtree_dump(*from_events)) << text;
  }
  // Macro texts the scanner does not take whole still expand: `\R{}` takes
  // its first brace group, and a backslash without a letter is a lone name.
  const std::pair<std::string_view, const char *> direct_only[] = {
      {"\\R{}", "ROOT@0..4\n  ROXYGEN_RD_MACRO@0..4\n    ROXYGEN_RD_MACRO_NAME@0..2 \"\\\\R\"\n"
                "    ROXYGEN_RD_MACRO_DELIM@2..3 \"{\"\n    ROXYGEN_RD_MACRO_DELIM@3..4 \"}\"\n"},
      {"\\%", "ROOT@0..2\n  ROXYGEN_RD_MACRO@0..2\n    ROXYGEN_RD_MACRO_NAME@0..1 \"\\\\\"\n"
              "    ROXYGEN_TEXT@1..2 \"%\"\n"},
      {"\\emph{open", "ROOT@0..10\n  ROXYGEN_RD_MACRO@0..10\n    ROXYGEN_RD_MACRO_NAME@0..5 "
                      "\"\\\\emph\"\n    ROXYGEN_TEXT@5..10 \"{open\"\n"},
      {"\\link[open", "ROOT@0..10\n  ROXYGEN_RD_MACRO@0..10\n    ROXYGEN_RD_MACRO_NAME@0..5 "
                      "\"\\\\link\"\n    ROXYGEN_RD_MACRO_OPT@5..10 \"[open\"\n"},
  };
  // The dumps hold byte ranges, which must join without a gap: in `\emph{open` the name is 0..5
  // and the rest 5..10. An open `{` leaves that rest as plain text, whereas an open `[` in
  // `\link[open` is still taken as an option.
  for (const auto &[text, expected] : direct_only) {
    cst::TreeBuilder direct(SharedText(text), cst::Language::R);
    roxygen::rd_macro::build_rd_macro(direct, text, 0);
    EXPECT_EQ(subtree_dump(*direct.finish()), expected) << text;
  }
}

// Block, list, inline and multi-line macro structure: each case is parsed
// (markdown on or off as given) and its tree compared in the compact form of
// `testing::shape` (`_` whitespace, `nl` line break, `KIND[...]` a node).
struct ShapeCase {
  // Printed with a failed check only; it has no effect on the parse.
  const char *name;
  bool markdown;
  // The inputs have no line break at their end, so the blocks open on the last line are closed by
  // the end of the text and no final `nl` appears in the shape.
  const char *input;
  // Sibling entries are joined by one space and a token's text is printed as it stands. A list
  // marker token includes the blanks after it, so the item `- item` shows as `-  item` with two
  // spaces: one from the marker and one from the join.
  const char *shape;
};

// Two checks are needed because the compact shape shows no byte positions: `check_tree` compares
// the tree with the input and gives an empty string when it has nothing to report, and the shape
// then pins the nesting. Neither stops the loop, so a change of one rule shows all the rows it
// touches.
void expect_shapes(std::span<const ShapeCase> cases) {
  for (const ShapeCase &c : cases) {
    const cst::ParseResult result = core::parse(c.input, core::ParseOptions{c.markdown});
    EXPECT_EQ(testing::check_tree(c.input, result), "") << c.name;
    EXPECT_EQ(testing::shape(result.root()), c.shape) << c.name;
  }
}

// One blank after `#'` is dropped before indentation is measured. In `#'\ttext` the tab is that
// blank and nothing is left, so the line is text; in `#' \tcode` the space is dropped and the tab
// still indents, so it is code. A line's meaning also depends on what is open: `---` under a
// paragraph line makes it a heading, but `- - -` and `***` end the paragraph with a break. A
// delimiter row with one cell under a header of two makes no table.
const ShapeCase kBlockCases[] = {
    {"space_then_tab_is_code", true, "#' \tcode",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_INDENTED_CODE[#' _ code]]]"},
    {"one_tab_is_text", true, "#'\ttext",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ text]]]"},
    {"two_tabs_is_code", true, "#'\t\tcode",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_INDENTED_CODE[#' _ code]]]"},
    {"indented_line_continues_paragraph", true, "#' text\n#'      - not a list",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ text nl #' _ -  not a list]]]"},
    {"lone_dash_underlines", true, "#' Title\n#' -",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_HEADING[#' _ Title nl #' _ -]]]"},
    {"spaced_dashes_break", true, "#' text\n#' - - -",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ text nl] ROXYGEN_MD_THEMATIC_BREAK[#' _ "
     "- - -]]]"},
    {"three_dashes_underline", true, "#' Title\n#' ---",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_HEADING[#' _ Title nl #' _ ---]]]"},
    {"stars_after_text_break", true, "#' text\n#' ***",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ text nl] ROXYGEN_MD_THEMATIC_BREAK[#' _ "
     "***]]]"},
    {"html_tag_stays_in_paragraph", true, "#' text\n#' <span>",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ text nl #' _ <span>]]]"},
    {"html_tag_after_blank_opens_block", true, "#' text\n#'\n#' <span>\n#' more\n#'\n#' after",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ text nl] #' nl ROXYGEN_MD_HTML_BLOCK[#' "
     "_ <span> nl #' _ more] nl #' nl ROXYGEN_PARAGRAPH[#' _ after]]]"},
    {"table_rows_until_blank", true,
     "#' | a | b |\n#' |---|---|\n#' | 1 | 2 |\n#' no pipe\n#'\n#' after",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_TABLE[#' _ | a | b | nl #' _ |---|---| nl #' _ | 1 "
     "| 2 | nl #' _ no pipe] nl #' nl ROXYGEN_PARAGRAPH[#' _ after]]]"},
    {"table_cell_counts_differ", true, "#' | a | b |\n#' |---|",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ | a | b | nl #' _ |---|]]]"},
    {"table_interrupts_paragraph", true, "#' text\n#' | a |\n#' |---|",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ text nl] ROXYGEN_MD_TABLE[#' _ | a | nl "
     "#' _ |---|]]]"},
    {"comment_line_inside_paragraph", true, "#' a\n# plain\n#' b",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ a nl # plain nl #' _ b]]]"},
    {"comment_line_before_underline", true, "#' Title\n# plain\n#' ===",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ Title nl # plain nl #' _ ===]]]"},
    {"tag_then_list", true, "#' @details - item",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[#' _ ROXYGEN_TAG[@ details] ROXYGEN_MD_LIST[_ "
     "ROXYGEN_MD_LIST_ITEM[-  item]]]]"},
    {"tag_then_fence", true, "#' @details ```r\n#' x\n#' ```",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[#' _ ROXYGEN_TAG[@ details] ROXYGEN_MD_CODE_BLOCK[_ ```r nl #' "
     "_ x nl #' _ ```]]]"},
    {"tag_then_heading", true, "#' @details # Head",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[#' _ ROXYGEN_TAG[@ details] ROXYGEN_MD_HEADING[_ # Head]]]"},
    {"tag_then_quote", true, "#' @details > quote\n#' lazy",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[#' _ ROXYGEN_TAG[@ details] ROXYGEN_MD_BLOCK_QUOTE[_ > quote "
     "nl #' _ lazy]]]"},
    {"tag_then_table", true, "#' @details | a |\n#' |---|",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[#' _ ROXYGEN_TAG[@ details] ROXYGEN_MD_TABLE[_ | a | nl #' _ "
     "|---|]]]"},
    {"tag_then_indented_code", true, "#' @details      code",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[#' _ ROXYGEN_TAG[@ details] ROXYGEN_MD_INDENTED_CODE[_ "
     "code]]]"},
    // roxygen2 splits a name off at the blanks after it: no indentation.
    {"blanks_after_a_name_argument_open_no_code", true, "#' @param x      text",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[#' _ ROXYGEN_TAG[@ param _ x _ text]]]"},
    // roxygen2 reads a tag's text on past a plain comment line: the
    // indented line after it continues the text, as in a paragraph.
    {"tag_text_continues_past_a_comment_line", true, "#' @details a\n#\n#'     b",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[#' _ ROXYGEN_TAG[@ details _ a nl # nl #' _ b]]]"},
    // roxygen2 splits the name off: emphasis opens right after it.
    {"emphasis_right_after_the_tag_name", true, "#' @details*a b*",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[#' _ ROXYGEN_TAG[@ details ROXYGEN_MD_EMPH[* a b *]]]]"},
    {"tag_text_and_continuation", true, "#' @details text\n#' more",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[#' _ ROXYGEN_TAG[@ details _ text nl #' _ more]]]"},
    {"tag_then_setext", true, "#' @details Title\n#' ===",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[#' _ ROXYGEN_TAG[@ details] ROXYGEN_MD_HEADING[_ Title nl #' _ "
     "===]]]"},
    {"markdown_off_all_text", false,
     "#' - item\n#' # head\n#'      indented\n#' \\itemize{\n#' \\item x\n#' }",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ - item nl #' _ # head nl #' _ indented "
     "nl] ROXYGEN_RD_MACRO[#' _ \\itemize { nl #' _ ROXYGEN_RD_MACRO[\\item] _ x nl #' _ }]]]"},
};

// A plain `#` line between roxygen lines stays inside the open paragraph and does not end it, but
// it does stand in the way of an underline: `===` after such a line is ordinary text, so no
// heading is made from the line before it.
TEST(RoxygenMarkdownBlocks, LinesOpenOrContinueBlocks) { expect_shapes(kBlockCases); }

// Columns are counted after the one dropped blank. The text of `-   a` starts at column 4: a `-`
// after five blanks is at 4 and nests, one after four blanks is at 3 and is a sibling. For `10.
// c` the text starts at 6, so a `-` at 5 is too shallow for a child and too deep for a sibling,
// and becomes continued text. After a blank line, `2.` at column 4 under `100.  a` belongs to no
// item and is indented code.
const ShapeCase kListCases[] = {
    {"lazy_line_joins_item", true, "#' - item\n#' lazy",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[-  item nl #' _ "
     "lazy]]]]"},
    {"quote_ends_list", true, "#' - item\n#' > quote",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[-  item]] nl "
     "ROXYGEN_MD_BLOCK_QUOTE[#' _ > quote]]]"},
    {"two_cannot_interrupt", true, "#' para\n#' 2. two",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ para nl #' _ 2.  two]]]"},
    {"one_interrupts", true, "#' para\n#' 1. one",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ para nl] ROXYGEN_MD_LIST[#' _ "
     "ROXYGEN_MD_LIST_ITEM[1.  one]]]]"},
    {"empty_item_cannot_interrupt", true, "#' para\n#' -",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_HEADING[#' _ para nl #' _ -]]]"},
    {"ordered_delimiters_differ", true, "#' 1. a\n#' 2) b",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[1.  a]] nl "
     "ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[2)  b]]]]"},
    {"bullets_differ", true, "#' * a\n#' - b",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[*  a]] nl "
     "ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[-  b]]]]"},
    {"same_kind_one_list", true, "#' 1. a\n#' 2. b",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[1.  a] nl #' _ "
     "ROXYGEN_MD_LIST_ITEM[2.  b]]]]"},
    // roxygen2 drops one blank after `#'`: a marker glued to it is a sibling.
    {"marker_glued_to_hash_quote_is_a_sibling", true, "#' * a\n#'\n#'* b",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[*  a] nl #' nl #' "
     "ROXYGEN_MD_LIST_ITEM[*  b]]]]"},
    // ... and its text starts one column further than the raw count says:
    // the line after `#'+` needs two blanks past the one dropped.
    {"marker_glued_to_hash_quote_sets_text_column", true, "#'+\n#'  o",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' ROXYGEN_MD_LIST_ITEM[+]] nl "
     "ROXYGEN_PARAGRAPH[#' _ o]]]"},
    {"width_five_nests", true, "#' -   a\n#'     - b",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[-    a nl "
     "ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[-  b]]]]]]"},
    {"width_four_sibling", true, "#' -   a\n#'    - b",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[-    a] nl #' _ "
     "ROXYGEN_MD_LIST_ITEM[-  b]]]]"},
    {"wide_ordered_continues", true, "#' 10. a\n#'      b",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[10.  a nl #' _ "
     "b]]]]"},
    {"between_child_and_sibling", true, "#' 10.   c\n#'      - d",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[10.    c nl #' _ -  "
     "d]]]]"},
    {"sibling_bound", true, "#' 100.  a\n#'\n#'     2. b",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[100.   a]] nl #' nl "
     "ROXYGEN_MD_INDENTED_CODE[#' _ 2.  b]]]"},
    {"empty_item_ends_at_blank", true, "#' -\n#'\n#'    text",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[-]] nl #' nl "
     "ROXYGEN_PARAGRAPH[#' _ text]]]"},
    {"blank_between_items", true, "#' - a\n#'\n#' - b",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[-  a] nl #' nl #' _ "
     "ROXYGEN_MD_LIST_ITEM[-  b]]]]"},
    {"code_after_blank", true, "#' - a\n#'\n#'        code",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[-  a nl #' nl "
     "ROXYGEN_MD_INDENTED_CODE[#' _ code]]]]]"},
    {"lazy_without_blank", true, "#' - a\n#'        lazy",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[-  a nl #' _ "
     "lazy]]]]"},
    {"html_block_ends_list", true, "#' - a\n#' <div>",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[-  a]] nl "
     "ROXYGEN_MD_HTML_BLOCK[#' _ <div>]]]"},
    {"first_line_code", true, "#' -      code",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[- "
     "ROXYGEN_MD_INDENTED_CODE[      code]]]]]"},
    {"empty_item_code_then_lazy", true, "#' -\n#'         code\n#' lazy",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[- nl "
     "ROXYGEN_MD_INDENTED_CODE[#' _ code] nl #' _ lazy]]]]"},
    {"heading_in_item", true, "#' - Title\n#'   ===",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[- "
     "ROXYGEN_MD_HEADING[ Title nl #' _ ===]]]]]"},
    {"nested_on_marker_line", true, "#' - - a\n#'      b",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[-   "
     "ROXYGEN_MD_LIST[ROXYGEN_MD_LIST_ITEM[-  a nl #' _ b]]]]]]"},
    {"empty_item_nested_then_para", true, "#' -\n#'   - x\n#'\n#'   para",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[- nl "
     "ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[-  x]]]] nl #' nl ROXYGEN_PARAGRAPH[#' _ para]]]"},
    {"item_nested_then_para", true, "#' - y\n#'    - x\n#'\n#'    para",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[-  y nl "
     "ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[-  x]] nl #' nl #' _ para]]]]"},
    {"tag_ends_list", true, "#' - a\n#' @param x y",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[-  a]] nl] "
     "ROXYGEN_SECTION[#' _ ROXYGEN_TAG[@ param _ x _ y]]]"},
    {"fence_in_item", true, "#' - a\n#'    ```\n#'    code\n#'       ```\n#'    ```",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[-  a nl "
     "ROXYGEN_MD_CODE_BLOCK[#' _ ``` nl #' _ code nl #' _ ``` nl #' _ ```]]]]]"},
    {"fence_in_item_closed", true, "#' - a\n#'    ```\n#'    code\n#'      ```\n#' after",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[-  a nl "
     "ROXYGEN_MD_CODE_BLOCK[#' _ ``` nl #' _ code nl #' _ ```] nl #' _ after]]]]"},
};

// Inside an item, indentation counts from the item's own text column. For `- a` that is 2, so a
// fence after seven blanks is at column 6, four too deep to close the block, while one after six
// blanks is at 5, only three deep, and closes it. Measuring from the line start instead would
// treat both alike.
TEST(RoxygenMarkdownLists, ItemsNestContinueAndEnd) { expect_shapes(kListCases); }

// Runs of delimiters are paired piece by piece: of the six and nine stars in
// `foo******bar*********baz`, six on each side make three nested strong nodes and three stay text.
// In `*foo**bar*` the inner `**` could open or close, and a pair of lengths 1 and 2 sums to three,
// so it is left as text. Brackets bind before stars, an inner link keeps the outer brackets from
// being one, and a straight quote beside a star within a word prevents emphasis while a curly one
// does not.
const ShapeCase kInlineCases[] = {
    {"four_kinds", true, "#' *a* **b** _c_ __d__",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ ROXYGEN_MD_EMPH[* a *]   "
     "ROXYGEN_MD_STRONG[** b **]   ROXYGEN_MD_EMPH[_ c _]   ROXYGEN_MD_STRONG[__ d __]]]]"},
    {"triple", true, "#' ***a***",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ ROXYGEN_MD_EMPH[* ROXYGEN_MD_STRONG[** "
     "a **] *]]]]"},
    {"rule_of_three", true, "#' *foo**bar*",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ ROXYGEN_MD_EMPH[* foo ** bar *]]]]"},
    {"strong_with_star", true, "#' **foo*bar**",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ ROXYGEN_MD_STRONG[** foo * bar **]]]]"},
    {"long_runs", true, "#' foo******bar*********baz",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ foo ROXYGEN_MD_STRONG[** "
     "ROXYGEN_MD_STRONG[** ROXYGEN_MD_STRONG[** bar **] **] **] *** baz]]]"},
    {"unmatched_before", true, "#' **a*",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ * ROXYGEN_MD_EMPH[* a *]]]]"},
    {"unmatched_after", true, "#' *a**",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ ROXYGEN_MD_EMPH[* a *] *]]]"},
    {"intraword_underscore", true, "#' snake_case_name",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ snake _ case _ name]]]"},
    {"intraword_star", true, "#' a*b*c",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ a ROXYGEN_MD_EMPH[* b *] c]]]"},
    {"ascii_quotes", true, "#' a*\"b\"*c",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ a * \"b\" * c]]]"},
    {"curly_quotes", true, "#' a*“b”*c",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ a ROXYGEN_MD_EMPH[* “b” *] c]]]"},
    {"no_break_space", true, "#' x * b*",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ x  *  b *]]]"},
    {"macro_inside_emphasis", true, "#' *\\code{x}*",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ ROXYGEN_MD_EMPH[* "
     "ROXYGEN_RD_MACRO[\\code { x }] *]]]]"},
    {"macro_blocks_underscore", true, "#' a_\\code{x}_",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ a _ ROXYGEN_RD_MACRO[\\code { x }] "
     "_]]]"},
    {"emphasis_over_lines", true, "#' *a\n#' b*",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ ROXYGEN_MD_EMPH[* a nl #' _ b *]]]]"},
    {"simple_links", true, "#' [fun()] [pkg::fun()] [a]",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ ROXYGEN_MD_LINK[[ fun() ]]   "
     "ROXYGEN_MD_LINK[[ pkg::fun() ]]   ROXYGEN_MD_LINK[[ a ]]]]]"},
    {"reference_closers", true, "#' [text][ref] [text][] [a][b!c]",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ ROXYGEN_MD_LINK[[ text ][ref]]   "
     "ROXYGEN_MD_LINK[[ text ][]]   ROXYGEN_MD_LINK[[ a ][b!c]]]]]"},
    {"inner_link_wins", true, "#' [a [b] c](u)",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ [ a  ROXYGEN_MD_LINK[[ b ]]  c ](u)]]]"},
    {"code_with_brackets", true, "#' [a `[x]` c]",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ [ a  `[x]`  c ]]]]"},
    {"code_with_brackets_inline", true, "#' [a `[x]` c](u)",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ ROXYGEN_MD_LINK[[ a  `[x]`  c ](u)]]]]"},
    {"code_with_brackets_reference", true, "#' [a `[x]` c][r]",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ ROXYGEN_MD_LINK[[ a  `[x]`  c ][r]]]]]"},
    {"link_over_lines", true, "#' [a\n#' b](u)",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ ROXYGEN_MD_LINK[[ a nl #' _ b ](u)]]]]"},
    {"tail_over_lines", true, "#' [a](\n#' u)",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ ROXYGEN_MD_LINK[[ a ]( nl #' _ u)]]]]"},
    {"brackets_bind_first", true, "#' **[a**](u)",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ ** ROXYGEN_MD_LINK[[ a ** ](u)]]]]"},
    {"reversed_brackets", true, "#' ]a[",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ ] a []]]"},
    {"macro_in_reference", true, "#' [t][\\code{x}]",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ ROXYGEN_MD_LINK[[ t ][\\code{x}]]]]]"},
    {"code_over_lines", true, "#' `a\n#' b`",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ ROXYGEN_MD_CODE[`a nl #' _ b`]]]]"},
    {"code_splits_tokens", true, "#' x `a\n#' b` y",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ x  ROXYGEN_MD_CODE[`a nl #' _ b`]  "
     "y]]]"},
    {"html_over_lines", true, "#' <span\n#' class=\"x\">t</span>",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ ROXYGEN_MD_HTML[<span nl #' _ "
     "class=\"x\">] t </span>]]]"},
    {"examples_untouched", true, "#' @examples *a* `b\n#' c`",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[#' _ ROXYGEN_TAG[@ examples _ *a* `b] nl ROXYGEN_PARAGRAPH[#' "
     "_ c`]]]"},
    {"markdown_off_untouched", false, "#' *a* [b] `c\n#' d`",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ *a* [b] `c nl #' _ d`]]]"},
};

// The last two rows guard the opposite direction: the text of `@examples`, and any text with
// markdown off, must come out without a single markup node, even where a backtick on one line has
// a partner on the next.
TEST(RoxygenInlineMarkup, DelimitersPairAcrossTokensAndLines) { expect_shapes(kInlineCases); }

// What happens to a macro cut off by a tag depends on where it stands. A block macro such as
// `\itemize{` keeps its node and simply has no closing brace, and the macros open inside it end
// with it; an inline `\code{a` in a paragraph goes back to plain text. The escaped `\}` inside
// `\out` closes nothing.
const ShapeCase kMultiLineMacroCases[] = {
    {"itemize_block", true, "#' \\itemize{\n#' \\item one \\code{x}\n#' \\item two\n#' }",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_RD_MACRO[#' _ \\itemize { nl #' _ "
     "ROXYGEN_RD_MACRO[\\item] _ one  ROXYGEN_RD_MACRO[\\code { x }] nl #' _ "
     "ROXYGEN_RD_MACRO[\\item] _ two nl #' _ }]]]"},
    {"text_after_closing_brace", true, "#' \\itemize{\n#' \\item a\n#' } tail",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_RD_MACRO[#' _ \\itemize { nl #' _ "
     "ROXYGEN_RD_MACRO[\\item] _ a nl #' _ }] ROXYGEN_PARAGRAPH[ tail]]]"},
    {"inline_macro_over_lines", true, "#' text \\code{a\n#' b} more",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ text  ROXYGEN_RD_MACRO[\\code { a nl #' "
     "_ b }]  more]]]"},
    {"href_second_argument_open", true, "#' \\href{u}{t\n#' more}",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ ROXYGEN_RD_MACRO[\\href { u } { t nl #' "
     "_ more }]]]]"},
    {"if_with_out", true, "#' \\if{html}{\\out{\n#' <b>x\\}</b>\n#' }}",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_RD_MACRO[#' _ \\if { html } { ROXYGEN_RD_MACRO[\\out { "
     "nl #' _ <b> x\\} </b> nl #' _ }] }]]]"},
    {"block_macro_cut_by_tag", true, "#' \\itemize{\n#' \\item \\emph{a\n#' @param x y",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_RD_MACRO[#' _ \\itemize { nl #' _ "
     "ROXYGEN_RD_MACRO[\\item] _ ROXYGEN_RD_MACRO[\\emph { a]] nl] ROXYGEN_SECTION[#' _ "
     "ROXYGEN_TAG[@ param _ x _ y]]]"},
    {"list_in_describe", true, "#' \\describe{\n#' a\n#'\n#' 1. x\n#' 2. y\n#' }",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_RD_MACRO[#' _ \\describe { nl #' _ a nl #' nl "
     "ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[1.  x] nl #' _ ROXYGEN_MD_LIST_ITEM[2.  y]] nl #' "
     "_ }]]]"},
    {"closing_list_line_not_list", true, "#' \\describe{\n#' a\n#' 1. x}",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_RD_MACRO[#' _ \\describe { nl #' _ a nl #' _ 1.  x "
     "}]]]"},
    {"fence_in_dontrun", true, "#' \\dontrun{\n#' ```r\n#' }",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_RD_MACRO[#' _ \\dontrun { nl ROXYGEN_MD_CODE_BLOCK[#' "
     "_ ```r] nl #' _ }]]]"},
    {"inline_macro_cut_by_tag", true, "#' text \\code{a\n#' @param x y",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_PARAGRAPH[#' _ text  \\code{a nl]] ROXYGEN_SECTION[#' "
     "_ ROXYGEN_TAG[@ param _ x _ y]]]"},
};

// A line that holds the macro's closing brace opens no list: in `1. x}` the number stays text,
// because a list there would swallow the brace. With the brace on a line of its own and a blank
// line before the items, the same kind of line does open one.
TEST(RoxygenMultiLineRdMacros, ArgumentsRunOverLineEnds) { expect_shapes(kMultiLineMacroCases); }

// A fence is closed by a line indented at most three columns after the dropped blank: four blanks
// leave three and close it, five leave four and do not. Only paragraph text goes on lazily in a
// quote, so a line without `>` ends a quote whose fence is still open. Quote markers further in
// are not nested nodes but text of the one quote.
const ShapeCase kCodeHtmlQuoteCases[] = {
    {"pre_block_over_blanks", true, "#' <PRE>\n#' a\n#'\n#' b </Pre>\n#' after",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_HTML_BLOCK[#' _ <PRE> nl #' _ a nl #' nl #' _ b  "
     "</Pre>] nl ROXYGEN_PARAGRAPH[#' _ after]]]"},
    {"pre_block_one_line", true, "#' <pre>x</pre>\n#' after",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_HTML_BLOCK[#' _ <pre>x</pre>] nl "
     "ROXYGEN_PARAGRAPH[#' _ after]]]"},
    {"fence_closed_by_four_spaces", true, "#' ```\n#'    ```\n#' after",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_CODE_BLOCK[#' _ ``` nl #' _ ```] nl "
     "ROXYGEN_PARAGRAPH[#' _ after]]]"},
    {"fence_not_closed_by_five", true, "#' ```\n#'     ```\n#' x",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_CODE_BLOCK[#' _ ``` nl #' _ ``` nl #' _ x]]]"},
    {"fence_cut_by_tag", true, "#' ```\n#' code\n#' @param x y",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_CODE_BLOCK[#' _ ``` nl #' _ code] nl] "
     "ROXYGEN_SECTION[#' _ ROXYGEN_TAG[@ param _ x _ y]]]"},
    {"quote_lazy_line", true, "#' > quote\n#' lazy",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_BLOCK_QUOTE[#' _ > quote nl #' _ lazy]]]"},
    {"quote_fence_ends_at_plain_line", true, "#' > ```\n#' code",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_BLOCK_QUOTE[#' _ > ```] nl ROXYGEN_PARAGRAPH[#' _ "
     "code]]]"},
    {"indented_code_blank_lines_outside", true, "#'     code\n#'\n#'\n#' text",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_INDENTED_CODE[#' _ code] nl #' nl #' nl "
     "ROXYGEN_PARAGRAPH[#' _ text]]]"},
    {"html_in_item_stops_at_shallow_line", true, "#' - <div>\n#'   b\n#' c",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[-   "
     "ROXYGEN_MD_HTML_BLOCK[<div> nl #' _ b] nl #' _ c]]]]"},
    {"html_in_item_keeps_blank_lines", true, "#' - <!--\n#'\n#'   x -->\n#' c",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_LIST[#' _ ROXYGEN_MD_LIST_ITEM[-   "
     "ROXYGEN_MD_HTML_BLOCK[<!-- nl #' nl #' _ x -->] nl #' _ c]]]]"},
    {"quote_after_tag", true, "#' @details > a\n#' lazy",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[#' _ ROXYGEN_TAG[@ details] ROXYGEN_MD_BLOCK_QUOTE[_ > a nl #' "
     "_ lazy]]]"},
    {"nested_quote_markers", true, "#' > > ```\n#' > > x",
     "ROXYGEN_BLOCK[ROXYGEN_SECTION[ROXYGEN_MD_BLOCK_QUOTE[#' _ > > ``` nl #' _ > > x]]]"},
};

// `<PRE>` runs over blank lines up to `</Pre>`, matched without regard to case, and so does a
// comment inside a list item up to its `-->`. A `<div>` in an item has no such end marker: the
// shallower line `c` leaves the HTML block, yet still belongs to the item.
TEST(RoxygenCodeHtmlQuote, BlocksEndWhereTheirRulesSay) { expect_shapes(kCodeHtmlQuoteCases); }

TEST(RoxygenInlineMarkup, LinkCloserKeepsTheSourceBytes) {
  // The closer of `[t][\code{x}]` is cut from the source, so the macro's
  // bytes stay as written instead of a placeholder text.
  const std::string text = "#' [t][\\code{x}] and [a][b `c` d]\n";
  const cst::ParseResult result = core::parse(text, core::ParseOptions{true});
  // Stops the test on a bad tree, since the walk below would only report the consequences.
  ASSERT_EQ(testing::check_tree(text, result), "");
  std::vector<std::string> closers;
  // Walks the tree in source order, which is what lets the closers be compared as one flat list.
  // The event kind is tested first so that entering or leaving a node is passed over and only
  // tokens are looked at.
  for (cst::WalkEvent event : result.root().preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Token &&
        event.element.kind() == cst::CstKind::ROXYGEN_MD_DELIM) {
      closers.emplace_back(event.element.text());
    }
  }
  // Each link gives exactly two delimiter tokens, an opening `[` and one closer that reaches from
  // the first `]` to the last. The code span in the second reference therefore does not show up as
  // a piece of its own.
  EXPECT_EQ(closers, (std::vector<std::string>{"[", "][\\code{x}]", "[", "][b `c` d]"}));
}

TEST(RoxygenBuilders, BrokenPreconditionsThrowInsteadOfAborting) {
  // The dispatch only calls these builders after its own tests; called
  // without them they report the broken invariant as an exception.
  const std::string text = "#' Title\n#' more\n";
  // The text is chosen to fail the builders' tests: the second line is no underline, and neither
  // line has a list marker. Token 0 is the marker of the first line, and the blank after it is
  // token 1.
  const lexer::TokenList tokens = lexer::lex(text, true);
  cst::EventList events;
  // One builder serves all three calls, so each later call also runs on what the one before it
  // left behind when it threw. The events are never read, since a call that throws promises
  // nothing about them.
  roxygen::build::Builder builder(tokens, tokens.size(), events);
  EXPECT_THROW(builder.push_setext_heading(0), InvariantError);
  EXPECT_THROW(builder.push_list(0, roxygen::build::ListStartMode::AtMarker, 1), InvariantError);
  // Points just past the line's marker, where inline text would begin, to reach the variant that
  // starts in the middle of a line.
  std::uint64_t inline_start = 1;
  EXPECT_THROW(builder.push_setext_heading_inline(inline_start), InvariantError);
}

using testing::repeat;

// A builder or grouper that calls itself once per level would run out of stack on these inputs,
// and that ends the process instead of failing a check. Any new recursion over nesting in the
// roxygen code has to stay bounded to get through here.
TEST(RoxygenNesting, DeepMacrosAndListsStayBoundedOnASmallStack) {
  // The counts are matched with care in the `\href` case: 5'000 open `\emph{` and the second
  // argument's own brace need 5'001 closing ones on the next line. One fewer would turn it into
  // another unclosed case.
  const std::string cases[] = {
      // One line of closed macros: one lexer token, expanded by the builder.
      "#' " + repeat("\\code{", 20'000) + "x" + repeat("}", 20'000) + "\n",
      // Unclosed macros inside a paragraph and a block macro.
      "#' a " + repeat("\\emph{", 20'000) + "\n#' b\n",
      "#' \\itemize{\n" + repeat("#' \\item \\code{\n", 5'000) + "#' }\n",
      "#' x \\href{u}{" + repeat("\\emph{", 5'000) + "\n#' " + repeat("}", 5'001) + "\n",
      // Nested lists on one line and over lines.
      "#' " + repeat("- ", 20'000) + "x\n",
      [] {
        std::string text;
        // Every level indents by two more blanks, the width of `- `, so each line starts a list
        // inside the item above it. The text grows with the square of the depth: 2'000 levels
        // already hold about 4 MB of blanks, so doubling the number makes it four times as long.
        for (int level = 0; level < 2'000; ++level) {
          text += "#' " + std::string(static_cast<std::size_t>(level) * 2, ' ') + "- x\n";
        }
        return text;
      }(),
  };
  for (const std::string &text : cases) {
    // Only parsing and checking run on the small stack; the texts are built before, outside it.
    test::run_with_small_stack([&] {
      // With markdown off the dashes are plain text and only the macros nest, so the two passes
      // put the depth in different code.
      for (bool markdown : {false, true}) {
        const cst::ParseResult result = core::parse(text, core::ParseOptions{markdown});
        // Only the first 40 bytes are printed, because the texts reach megabytes.
        EXPECT_EQ(testing::check_tree(text, result), "") << text.substr(0, 40);
      }
    });
  }
}

// Pieces of roxygen lines that reach the lexer's and grouper's corners when
// strung together at random.
constexpr const char *kLineHeads[] = {"#' ",
                                      "#'",
                                      "##' ",
                                      "#'  ",
                                      "  #' ",
                                      "#' @param x ",
                                      "#' @param `a b` ",
                                      "#' @examples ",
                                      "#' @description ",
                                      "#' @md",
                                      "#' @noMd",
                                      "#' @export",
                                      "# plain",
                                      "",
                                      "#' @usage ",
                                      "#' @title ",
                                      "#'     ",
                                      "#'   - ",
                                      "#'    1. ",
                                      "#' > ",
                                      "#' @details ",
                                      "#' @section Title: ",
                                      "#' @param x - "};
// Many pieces are halves, such as `](u)`, `[a](` or `<span`, so that openers and closers meet by
// chance, also across lines. Neighbours join to new forms as well: a single backtick followed by
// two makes a fence of three, and a `\r` that comes last before a line feed makes a CRLF line end.
constexpr const char *kRoxygenPieces[] = {
    "*",
    "**",
    "_",
    "`",
    "``",
    "```",
    "~~~",
    "[",
    "]",
    "](u)",
    "[t](u)",
    "[a!b]",
    "![i](p)",
    "![",
    "<div>",
    "<b>",
    "</b>",
    "<!--",
    "-->",
    "<a:b>",
    "<ab:c>",
    "<x@y.z>",
    "\\code{",
    "\\code{x}",
    "\\link[p]{f}",
    "\\href{u}{t}",
    "\\ifelse{a}{b}{c}",
    "}",
    "{",
    "\\",
    "\\\\",
    "\\R",
    "\\item{",
    "# ",
    "- ",
    "1. ",
    "> ",
    "---",
    "===",
    "| a |",
    "|---|",
    "x",
    " ",
    "\t",
    "é",
    "text ",
    "(",
    ")",
    "\"",
    "'",
    "\r",
    "\\itemize{",
    "\\describe{",
    "\\if{html}{\\out{",
    "\\dontrun{",
    "\\item{a}{",
    "\\item ",
    "[a](",
    "][",
    "<span",
    "class=\"x\">",
    "<pre>",
    "</pre>",
    "<!-- x -->",
    "10. ",
    "* ",
    "+ ",
    "     ",
};

// No particular tree is expected, only what must hold for any input: the tree gives the text back
// and its spans nest. That allows texts nobody would write, and a new piece or line head can be
// added to the tables without working out expected results.
TEST(RoxygenRandomBlocks, ParseLosslesslyWithNestedSpans) {
  for (std::uint32_t seed = 1; seed <= 600; ++seed) {
    // The sequence of this engine is set by the C++ standard, and the numbers are taken from it
    // with `%` instead of a distribution, whose results may differ between libraries. A seed
    // therefore names the same text everywhere, until the tables or the order of the draws change.
    std::mt19937 random(seed);
    std::string text;
    // From 1 to 12 lines, so no text is empty.
    const int n_lines = 1 + static_cast<int>(random() % 12);
    for (int line = 0; line < n_lines; ++line) {
      text += kLineHeads[random() % std::size(kLineHeads)];
      // From 0 to 7 pieces; with none, the head stands alone, which gives bare tags and blank
      // roxygen lines.
      const int n_pieces = static_cast<int>(random() % 8);
      for (int piece = 0; piece < n_pieces; ++piece) {
        text += kRoxygenPieces[random() % std::size(kRoxygenPieces)];
      }
      // About one line in five ends in CRLF, so both line ends occur within one block.
      text += random() % 5 == 0 ? "\r\n" : "\n";
      if (random() % 7 == 0) {
        // Puts a `#'` after code on the same line, where it does not start its line, and breaks
        // the run of roxygen lines around it.
        text += "f(x) #' trailing\n";
      }
    }
    // No random number is drawn in here, so both modes parse the same text.
    for (bool markdown : {false, true}) {
      const cst::ParseResult result = core::parse(text, core::ParseOptions{markdown});
      // The first failure ends the whole test: its seed and text are enough to repeat it, and
      // hundreds of similar reports would hide them.
      ASSERT_EQ(testing::check_tree(text, result), "") << "seed " << seed << ":\n" << text;
    }
  }
}

// The parse puts a block's nodes straight into the tree, and writes them as
// events first only for the inline pass to rewrite; either way the tree is
// the one that the block's events, replayed, give.
TEST(RoxygenRandomBlocks, ParseBuildsTheTreeOfTheReplayedEvents) {
  // Counts the comparisons made, because texts with code are skipped without a word and a test
  // that skipped them all would pass.
  int n_compared = 0;
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    std::mt19937 random(seed);
    std::string text;
    const int n_lines = 1 + static_cast<int>(random() % 12);
    for (int line = 0; line < n_lines; ++line) {
      // Kept in a variable because an empty head decides below that the line gets no pieces.
      const std::string_view head = kLineHeads[random() % std::size(kLineHeads)];
      text += head;
      // Pieces after no head would be R code; the line stays blank.
      const int n_pieces = head.empty() ? 0 : static_cast<int>(random() % 8);
      for (int piece = 0; piece < n_pieces; ++piece) {
        text += kRoxygenPieces[random() % std::size(kRoxygenPieces)];
      }
      text += random() % 5 == 0 ? "\r\n" : "\n";
    }
    for (bool markdown : {false, true}) {
      // Where only comments and blanks stand between the blocks, the parse
      // puts each of their tokens in the root. A text with code (a lone
      // carriage return piece ends a line) is left out.
      const lexer::TokenList tokens = lexer::lex(text, markdown);
      cst::EventList events;
      bool only_comments = true;
      // Rebuilds by hand what the parse does for a text without code. A block's grouper takes as
      // many tokens as the block has and returns the index after them, so the step differs per
      // round; the loop stops at the first token that is code.
      for (std::uint64_t i = 0; i < tokens.size() && only_comments;) {
        const lexer::LexKind kind = tokens.kind(i);
        if (kind == lexer::LexKind::RoxygenMarker) {
          // Appends the block's events to the same list and moves on past its last token. The mode
          // passed here has to be the one the text was lexed with, or the grouper would look for
          // tokens the lexer did not make.
          i = roxygen::group::parse_roxygen_block(tokens, tokens.size(), i, events, markdown);
        } else {
          only_comments = kind == lexer::LexKind::Whitespace || kind == lexer::LexKind::Newline ||
                          kind == lexer::LexKind::Comment;
          // Outside a block no node is open, so the token lands directly in the root. For a token
          // of code this event is pushed too, but the list is then thrown away.
          events.push_back(cst::TreeEvent::token(i));
          ++i;
        }
      }
      // The events stop short of the end of the text in this case, so replaying them would give a
      // partial tree that could not match.
      if (!only_comments) {
        continue;
      }
      // With 400 seeds in two modes this can reach 800, and the final check asks for more than
      // half of that.
      ++n_compared;
      // Here the token list is passed along, since the events name tokens by their index in it; it
      // must be the very list they were made from.
      const auto replayed = tree_builder::build_tree(SharedText(text), tokens, events);
      const cst::ParseResult parsed = core::parse(text, core::ParseOptions{markdown});
      // Kinds, spans and texts are all in the dump, so two trees that nest alike but cut a token
      // differently are told apart.
      ASSERT_EQ(subtree_dump(*parsed.tree), subtree_dump(*replayed))
          << "seed " << seed << ", markdown " << markdown << ":\n"
          << text;
    }
  }
  // Most texts hold no code: the comparison is not left to a few.
  EXPECT_GT(n_compared, 400);
}

// Unlike the random blocks, these files must also parse without a single message, in both modes. A
// new file put in the directory is picked up by itself, so it has to be valid code, not an example
// of an error.
TEST(RoxygenFixtures, DocumentedFilesParseLosslessly) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(ORVEX_SOURCE_DIR) / "tests/fixtures/roxygen";
  std::size_t n_files = 0;
  // The order of the entries is not specified and subdirectories are not entered; the checks do
  // not depend on the order, and the path in each message names the file.
  for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
    // Binary mode keeps carriage returns as they are on platforms that would translate them, so
    // the text is checked byte for byte.
    std::ifstream in(entry.path(), std::ios::binary);
    // The braces make this a variable built from two iterators; with parentheses the line could be
    // read as the declaration of a function.
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (bool markdown : {false, true}) {
      const cst::ParseResult result = core::parse(text, core::ParseOptions{markdown});
      EXPECT_EQ(testing::check_tree(text, result), "") << entry.path();
      // A lossless tree alone would not show this: text with syntax errors also parses losslessly,
      // so the messages are compared with an empty list.
      EXPECT_EQ(testing::messages(result), std::vector<std::string>{}) << entry.path();
    }
    ++n_files;
  }
  // Without this check an empty directory would let the test pass with nothing parsed.
  EXPECT_GT(n_files, 0U) << "no fixtures in " << dir;
}

} // namespace
} // namespace orvex::parser
