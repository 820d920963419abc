// Roxygen comment parsing: the name tables, the line scanners, the Rd macro
// expansion in both of its forms, and a randomized check that blocks built
// from roxygen pieces always parse losslessly into nested spans.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-parser/cst/builder.hpp"
#include "orvex-parser/parser/core.hpp"
#include "orvex-parser/parser/dump.hpp"
#include "orvex-parser/parser/roxygen/lex.hpp"
#include "orvex-parser/parser/roxygen/rd_macro.hpp"
#include "orvex-parser/parser/roxygen/tables.hpp"
#include "orvex-parser/parser/tree_builder.hpp"
#include "tests/parser/parser_test_support.hpp"

namespace orvex::parser {
namespace {

namespace rlex = roxygen::lex;
namespace tables = roxygen::tables;

TEST(RoxygenTables, ClassifyNames) {
  // name, argument count, known, content class
  struct Case {
    const char *name;
    int n_args;
    bool known;
    int content_class;
  };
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
  for (const auto &[tag, non_markdown, code] : tags) {
    EXPECT_EQ(tables::is_non_markdown_tag(tag), non_markdown) << tag;
    EXPECT_EQ(tables::is_code_tag(tag), code) << tag;
  }
}

TEST(RoxygenScanners, WholeLineAndTableTests) {
  using Toggle = rlex::MarkdownToggle;
  const std::pair<const char *, Toggle> toggles[] = {
      {"#' @md", Toggle::On},    {"#' @noMd", Toggle::Off},  {"#'\t@noMd\t", Toggle::Off},
      {"#' @md\r", Toggle::On},  {"#'@md", Toggle::On},      {"##' @md", Toggle::On},
      {"#'  @md", Toggle::None}, {"#' @md x", Toggle::None}, {"#' @MD", Toggle::None},
  };
  for (const auto &[line, answer] : toggles) {
    EXPECT_EQ(rlex::markdown_toggle(line), answer) << line;
  }
  const std::pair<const char *, bool> html_blocks[] = {
      {"<div", true},    {"</div>", true},  {"<hr/>", true},     {"<p class=x>", true},
      {"<span>", false}, {"</pre>", false}, {"<!x", false},      {"<pre>", true},
      {"<!-- c", true},  {"<?x", true},     {"<![cdata[", true}, {"<!DOCTYPE", true},
  };
  for (const auto &[line, opens] : html_blocks) {
    EXPECT_EQ(rlex::scan_html_block_start(line, 0), opens) << line;
  }
  const std::pair<const char *, bool> delimiter_rows[] = {
      {"|---|:-:|", true}, {"---|---", true}, {"-|", true},     {"| -- | -- |", true}, {"|", false},
      {"| |", false},      {"|::|", false},   {"|-:-|", false}, {"| a | b |", false},
  };
  for (const auto &[text, is_row] : delimiter_rows) {
    EXPECT_EQ(rlex::is_table_delimiter_row(text), is_row) << text;
  }
  EXPECT_EQ(rlex::split_table_row("| a | b \\| c |"),
            (std::vector<std::string_view>{" a ", " b \\| c "}));
  EXPECT_EQ(rlex::split_table_row("a\\|"), (std::vector<std::string_view>{"a\\|"}));
  EXPECT_EQ(rlex::split_table_row("|"), (std::vector<std::string_view>{""}));
  EXPECT_TRUE(rlex::is_closing_fence("```r", "````  "));
  EXPECT_FALSE(rlex::is_closing_fence("````", "```"));
  EXPECT_FALSE(rlex::is_closing_fence("~~~", "``` "));
  EXPECT_FALSE(rlex::is_closing_fence("abc", "abc"));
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
  EXPECT_THROW(
      {
        lexer::TokenList tokens;
        rlex::lex_md_list_markers(tokens, "x", 0, 0);
      },
      orvex::InvariantError);
}

// The kinds and texts of a subtree, one per line, for comparing two builds.
std::string subtree_dump(const cst::SyntaxTree &tree) { return dump::dump_tree(tree.root()); }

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
    const SharedText source(text);
    cst::TreeBuilder direct(source, cst::Language::R);
    roxygen::rd_macro::build_rd_macro(direct, text, 0);
    cst::EventList events;
    roxygen::rd_macro::push_rd_macro_events(events, text, 0);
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
  for (const auto &[text, expected] : direct_only) {
    cst::TreeBuilder direct(SharedText(text), cst::Language::R);
    roxygen::rd_macro::build_rd_macro(direct, text, 0);
    EXPECT_EQ(subtree_dump(*direct.finish()), expected) << text;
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
                                      "#' @title "};
constexpr const char *kPieces[] = {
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
};

TEST(RoxygenRandomBlocks, ParseLosslesslyWithNestedSpans) {
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    std::string text;
    const int n_lines = 1 + static_cast<int>(random() % 12);
    for (int line = 0; line < n_lines; ++line) {
      text += kLineHeads[random() % std::size(kLineHeads)];
      const int n_pieces = static_cast<int>(random() % 8);
      for (int piece = 0; piece < n_pieces; ++piece) {
        text += kPieces[random() % std::size(kPieces)];
      }
      text += random() % 5 == 0 ? "\r\n" : "\n";
      if (random() % 7 == 0) {
        text += "f(x) #' trailing\n";
      }
    }
    for (bool markdown : {false, true}) {
      const cst::ParseResult result = core::parse(text, core::ParseOptions{markdown});
      ASSERT_EQ(testing::check_tree(text, result), "") << "seed " << seed << ":\n" << text;
    }
  }
}

TEST(RoxygenFixtures, DocumentedFilesParseLosslessly) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(ORVEX_SOURCE_DIR) / "tests/fixtures/roxygen";
  std::size_t n_files = 0;
  for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (bool markdown : {false, true}) {
      const cst::ParseResult result = core::parse(text, core::ParseOptions{markdown});
      EXPECT_EQ(testing::check_tree(text, result), "") << entry.path();
      EXPECT_EQ(testing::messages(result), std::vector<std::string>{}) << entry.path();
    }
    ++n_files;
  }
  EXPECT_GT(n_files, 0U) << "no fixtures in " << dir;
}

} // namespace
} // namespace orvex::parser
