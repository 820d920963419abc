// Statement lines: how a file's and a block's statements are split, joined
// and laid out, with blank lines, semicolons, comments and braces.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_test_support.hpp"
#include "orvex-formatter/formatter/engine.hpp"
#include "orvex-formatter/formatter/printer.hpp"
#include "orvex-formatter/formatter/render.hpp"
#include "orvex-formatter/formatter/rules/helpers.hpp"
#include "orvex-parser/parser/core.hpp"

namespace orvex::formatter {
namespace {

using engine_test::format_or_message;

// Legend: a name for the case, the input, and the formatted text.
struct StatementLinesCase {
  const char *name;
  const char *input;
  const char *expected;
};

// Each expected text is also fed back in as input by FormattingTwiceChangesNothing, so a new row
// needs an output that formats to itself. For aligned comments the widest code sets the column:
// `longer` takes six columns and one space, so `x` gets six spaces to bring its comment to the
// same place.
const StatementLinesCase kLineCases[] = {
    {"semicolon splits a line", "x; y\n", "x\ny\n"},
    {"semicolon at end of line leaves an empty line", "x;\ny\n", "x\n\ny\n"},
    {"blank lines collapse to one", "x\n\n\n\ny\n", "x\n\ny\n"},
    {"blank lines at the file's ends are dropped", "\n\nx\n\n\n", "x\n"},
    {"trailing comment keeps one space", "x    # note\n", "x # note\n"},
    {"consecutive trailing comments align", "x # a\nlonger # b\n", "x      # a\nlonger # b\n"},
    {"own-line comment prints as written", "  #   spaced  comment\nx\n",
     "#   spaced  comment\nx\n"},
    {"empty braces", "{   }\n", "{}\n"},
    {"braces holding only white space", "{\n\n   \n}\n", "{}\n"},
    {"block holding only a comment", "{ # why\n}\n", "{ # why\n}\n"},
    {"block holding only a comment line", "{\n# why\n}\n", "{\n  # why\n}\n"},
    {"block body one level deeper", "{\nx\n\n\ny\n}\n", "{\n  x\n\n  y\n}\n"},
    {"blank lines at a block's ends are dropped", "{\n\nx\n\n}\n", "{\n  x\n}\n"},
    {"code annotation stays after the brace", "{ # <12>\nx\n}\n", "{ # <12>\n  x\n}\n"},
    {"other comment after the brace stays after it", "{ # note\nx\n}\n", "{ # note\n  x\n}\n"},
    {"format directive after the brace moves inside", "{ # orvex-format skip\nx  <-  1\n}\n",
     "{\n  # orvex-format skip\nx  <-  1\n}\n"},
    {"code annotation after a statement on the brace's line", "{ x # <3>\n}\n",
     "{\n  x # <3>\n}\n"},
    {"nested blocks", "{\n{\nx\n}\n}\n", "{\n  {\n    x\n  }\n}\n"},
    // Comment lines stay right above the statement under them, however
    // many there are and wherever the loop's header comments go.
    {"two comments above a loop stay above it", "# a\n# b\nfor (i in x) y\n",
     "# a\n# b\nfor (i in x) {\n  y\n}\n"},
    {"one comment above a loop stays above it", "# a\nwhile (x) y\n", "# a\nwhile (x) {\n  y\n}\n"},
    {"three comments above a loop stay above it", "# a\n# b\n# c\nrepeat x\n",
     "# a\n# b\n# c\nrepeat {\n  x\n}\n"},
    {"two comments above other code stay above it", "# a\n# b\nx\n", "# a\n# b\nx\n"},
    {"two comments above a loop with two header comments stay above it",
     "# a\n# b\nfor ( # c\ni in x # d\n) y\n", "# a\n# b\n# c\n# d\nfor (i in x) {\n  y\n}\n"},
};

TEST(EngineStatementLines, LayoutsLines) {
  for (const StatementLinesCase &c : kLineCases) {
    EXPECT_EQ(format_or_message(c.input), c.expected) << c.name;
  }
}

// Formats the expected texts instead of the inputs, so a layout that drifts on a second run fails
// here. The aligned row shows why this matters: padding has to be worked out from the code's
// width, since adding it to the spaces already there would push the comments further right each
// time.
TEST(EngineStatementLines, FormattingTwiceChangesNothing) {
  for (const StatementLinesCase &c : kLineCases) {
    EXPECT_EQ(format_or_message(c.expected), c.expected) << c.name;
  }
}

// With the option off, even the spacing inside a roxygen line survives, as in `#'   Title`. In the
// braces case the block stays at four spaces although the statement after it sits at two.
TEST(EngineStatementLines, RoxygenBlockKeepsItsIndentationWhenCopied) {
  FormatOptions options;
  options.roxygen = false;
  const char *top_level = "#'   Title\n#' @param x  it\nf\n";
  EXPECT_EQ(format_or_message(top_level, options), top_level);
  const char *text = "{\n    #' Title\n    #'   @param x it\n  x\n}\n";
  EXPECT_EQ(format_or_message(text, options), text);
}

// No options are passed, so this relies on roxygen formatting being on by default.
TEST(EngineStatementLines, FormattedRoxygenBlockTakesTheBlockIndentation) {
  // With roxygen formatting on, a block inside braces is laid out at the
  // indentation of the statements around it.
  EXPECT_EQ(format_or_message("{\n    #' Title\n    #' @param x it\n  x\n}\n"),
            "{\n  #' Title\n  #' @param x it\n  x\n}\n");
}

// A parsed tree and the context of one formatting run over it.
struct Parsed {
  cst::ParseResult parse;
  IrArena arena;
  // Must stay declared after `arena`: members are initialised in the order of their declaration,
  // and this initializer takes the arena.
  FormatContext ctx{FormatOptions{}, std::nullopt, arena};

  // Diagnostics are not looked at here, so pass text that parses.
  explicit Parsed(std::string_view text) : parse(parser::core::parse(text, {})) {}
  // The children include tokens as well as nodes, so indices count line breaks too: in `x\ny\n`,
  // `y` is at index 2.
  ElementVec root_children() const { return rules::children_with_tokens_vec(parse.root()); }
  // The numbers are fixed here and not read from `ctx`, so a test that changes the context's
  // options does not change how this prints.
  std::string print(Ir ir) const {
    return printer::print(ir, 80, 2, 0, 0, printer::PrintMode::Break);
  }
};

// Breaks before `a` and after `c` leave no entry. Between statements, a mixed run counts once: the
// three line breaks and the `;` before `b` give one empty entry, and so do the `;;` and the line
// break after it. The space before the comment is not part of the line's text, hence `a# c`.
TEST(EngineStatementLines, SplitLinesGivesOneBlankEntryPerRun) {
  Parsed parsed("\n\na # c\n\n\n;b;;\nc\n\n");
  FormatResult<std::vector<StatementLine>> lines = split_lines(parsed.root_children(), "root");
  ASSERT_TRUE(lines);
  std::vector<std::string> texts;
  for (const StatementLine &line : *lines) {
    texts.push_back(elements_text(line));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"a# c", "", "b", "", "c"}));
}

TEST(EngineStatementLines, SplitLinesRefusesTwoStatementsOnOneLine) {
  // The parser never builds such a line; hand the splitter one directly.
  Parsed parsed("x\ny\n");
  ElementVec children = parsed.root_children();
  // Leaves out index 1, the line break between `x` and `y`, so nothing separates the two
  // statements. That is also why the message ends in `xy`.
  ElementVec two_on_one = {children[0], children[2]};
  FormatResult<std::vector<StatementLine>> lines = split_lines(two_on_one, "block body");
  ASSERT_FALSE(lines);
  EXPECT_EQ(format_error_display(lines.error()),
            "ambiguous construct for formatter (block body): xy");
}

// Both too much and too little are refused: first `x` together with its comment, then an empty
// slot. The message carries the caller's label and the slot's source, which is why nothing follows
// the colon in the second one.
TEST(EngineStatementLines, SingleSlotNeedsExactlyOneElement) {
  Parsed parsed("x # c\n");
  ElementVec children = parsed.root_children();
  FormatResult<Ir> slot = format_single_slot(children, "call argument", 0, parsed.ctx);
  ASSERT_FALSE(slot);
  EXPECT_EQ(format_error_display(slot.error()),
            "ambiguous construct for formatter (call argument): x # c\n");
  FormatResult<Ir> none = format_single_slot({}, "call argument", 0, parsed.ctx);
  ASSERT_FALSE(none);
  EXPECT_EQ(format_error_display(none.error()),
            "ambiguous construct for formatter (call argument): ");
}

// `format_line` makes its own check and does not count on `split_lines` having separated the
// statements. Here it gets the whole root, line breaks included.
TEST(EngineStatementLines, LineWithTwoExpressionsIsAmbiguous) {
  Parsed parsed("x\ny\n");
  ElementVec children = parsed.root_children();
  FormatResult<Ir> line = format_line(children, 0, parsed.ctx);
  ASSERT_FALSE(line);
  EXPECT_EQ(format_error_display(line.error()),
            "ambiguous construct for formatter (line expression): x\ny\n");
}

TEST(EngineStatementLines, CurlyCurlyBody) {
  Parsed parsed("value\n");
  ElementVec children = parsed.root_children();
  FormatResult<std::string> body = format_curly_curly_body(children, 1, parsed.ctx);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, "value");
  // The two rounds cover zero expressions and two. The line break in `children` does not count as
  // one, as the successful call above shows.
  for (const ElementVec &elements : {ElementVec{}, children}) {
    // The elements of a braced list are const, so the slot must be a copy before anything can be
    // added to it.
    ElementVec slot = elements;
    if (!slot.empty()) {
      slot.push_back(children[0]); // two expressions
    }
    FormatResult<std::string> bad = format_curly_curly_body(slot, 0, parsed.ctx);
    ASSERT_FALSE(bad);
    // `get_if` gives null for any other kind of error, so this checks the kind first and then the
    // label.
    const auto *ambiguous = std::get_if<FormatError::Ambiguous>(&bad.error().value);
    ASSERT_NE(ambiguous, nullptr);
    EXPECT_EQ(ambiguous->label, "curly-curly inner body");
  }
}

// An annotation is `#`, a space, and digits in angle brackets, with nothing but spaces after it.
// Each false row breaks one part of that: no digits, no space, a letter among the digits, text
// after the bracket, or no brackets.
TEST(EngineStatementLines, TrailingCommentAnnotationFlag) {
  // Legend: the comment text and whether it is a code annotation.
  const struct {
    const char *text;
    bool annotation;
  } cases[] = {
      {"# <1>", true}, {"# <123>", true}, {"# <4>   ", true}, {"# <>", false},
      {"#<1>", false}, {"# <1a>", false}, {"# <1> x", false}, {"# note", false},
  };
  IrArena arena;
  for (const auto &c : cases) {
    const Ir ir = trailing_comment_ir(arena, c.text);
    ASSERT_EQ(ir.kind(), IrKind::TrailingComment);
    // The space between code and comment is part of the node's own text, and spaces at the
    // comment's end are kept.
    EXPECT_EQ(ir.text(), std::string(" ") + c.text);
    EXPECT_EQ(ir.annotation(), c.annotation) << c.text;
  }
}

// The root is not a block and has no opening brace; the answer is an error, not an empty list that
// could pass for an empty block.
TEST(EngineStatementLines, BlockInnerElementsOfNonBlock) {
  Parsed parsed("f(x)\n");
  FormatResult<ElementVec> inner = render::block_inner_elements(parsed.parse.root());
  ASSERT_FALSE(inner);
  EXPECT_EQ(format_error_display(inner.error()),
            "ambiguous construct for formatter (missing '{' in block): f(x)\n");
}

// Lead comments go before the first statement and tail comments after the last, in the order
// given, each on its own line at the body's indentation.
TEST(EngineStatementLines, BlockTakesLeadAndTailComments) {
  Parsed parsed("{\nx\n}\n");
  const CstNode block = parsed.parse.root().first_child_node();
  const std::string_view lead[] = {"# first"};
  const std::string_view tail[] = {"# last", "# very last"};
  FormatResult<Ir> ir = render::format_block(block, 0, parsed.ctx, lead, tail);
  ASSERT_TRUE(ir);
  EXPECT_EQ(parsed.print(*ir), "{\n  # first\n  x\n  # last\n  # very last\n}");
}

TEST(EngineStatementLines, HelpersOverElements) {
  Parsed parsed("x # one\n# two\n");
  const ElementVec children = parsed.root_children();
  EXPECT_EQ(comment_texts(children), (std::vector<std::string_view>{"# one", "# two"}));
  // White space and line breaks count as elements here; just the two comments are left out.
  EXPECT_EQ(count_non_comment_elements(children), children.size() - 2);
  // The cursor shared by the next three calls: each one resumes where the last stopped, so their
  // order matters, and the third finds nothing left.
  std::size_t position = 0;
  EXPECT_EQ(next_comment_text(children, &position), "# one");
  EXPECT_EQ(next_comment_text(children, &position), "# two");
  EXPECT_EQ(next_comment_text(children, &position), std::nullopt);
  EXPECT_EQ(single_line_comment_text(children[0]), std::nullopt);
  // Comments are significant, white space and line breaks are not: `x` and the two comments make
  // three.
  EXPECT_EQ(significant_elements(children).size(), 3U);
}

} // namespace
} // namespace orvex::formatter
