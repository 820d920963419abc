// The construct rules case by case where a golden file would hide the
// point: the errors and their messages, the layouts that must never put
// code after a comment, the operator table, the layout tests on deep
// layouts, and the internal error for a malformed argument list.
#include <string>

#include "orvex-base/error.hpp"
#include "orvex-formatter/formatter/printer.hpp"
#include "orvex-formatter/formatter/rules/binary.hpp"
#include "orvex-formatter/formatter/rules/expressions.hpp"
#include "orvex-formatter/formatter/rules/helpers.hpp"
#include "orvex-parser/cst/builder.hpp"
#include "tests/formatter/rules_test_support.hpp"

namespace orvex::formatter::rules_test {
namespace {

using cst::CstKind;

// Legend: input, width, the whole formatted text (or "error: " and the
// message).
struct LayoutCase {
  const char *input;
  std::uint64_t width;
  const char *expected;
};

void PrintTo(const LayoutCase &layout, std::ostream *out) { *out << layout.input; }

class RulesLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(RulesLayout, FormatsAsExpected) {
  const LayoutCase &layout = GetParam();
  EXPECT_EQ(format_or_message(layout.input, layout.width), layout.expected)
      << "input: " << layout.input;
}

// Slots that must hold exactly one expression, and what they report.
const LayoutCase kErrors[] = {
    {"(x # c\n<- 1)\n", 80, "error: ambiguous construct for formatter (assignment lhs): x # c\n"},
    {"(- # c\n x)\n", 80, "error: ambiguous construct for formatter (unary operand):  # c\n x"},
    {"x[a # c\n = 1]\n", 80,
     "error: ambiguous construct for formatter (named subset arg name): a # c\n "},
    {"x[a = # c\n 1]\n", 80,
     "error: ambiguous construct for formatter (named subset arg value):  # c\n 1"},
    {"function(a = b c) a\n", 80,
     "error: input does not parse at line 1, column 16: expected ',' between function "
     "parameters"},
};
INSTANTIATE_TEST_SUITE_P(Errors, RulesLayout, ::testing::ValuesIn(kErrors));

// Nothing but a line break may follow a comment: separators and operators
// go before it, or the line breaks.
const LayoutCase kNothingAfterComments[] = {
    // A sticky operator after a comment: the comment moves after the
    // operator and the right operand starts the next line.
    {"(x # c\n$y + 1)\n", 80, "(x$ # c\n  y +\n  1)\n"},
    {"f(x # c\n$y, z)\n", 80, "f(\n  x$ # c\n    y,\n  z\n)\n"},
    // Comma-first style: the comma goes before the comment.
    {"f(x # c\n, y)\n", 80, "f(\n  x, # c\n  y\n)\n"},
    {"f(a = 1 # c\n, y)\n", 80, "f(\n  a = 1, # c\n  y\n)\n"},
    // A comment before a separator in brackets keeps the separator and the
    // next argument as code.
    {"x[# c\n, 1]\n", 80, "x[\n  # c\n  ,\n  1\n]\n"},
    {"x[# a\n# b\n, 1]\n", 80, "x[\n  # a\n  # b\n  ,\n  1\n]\n"},
    // Several comments at a pipe stay separate comments.
    {"(x # a\n# b\n|> f())\n", 80, "(x |> # a\n  # b\n  f())\n"},
    {"(x # a\n# b\n$y)\n", 80, "(x$ # a\n  # b\n  y)\n"},
    // A code annotation after `(` stays there; the comma after it gets a
    // line of its own.
    {"f( # <1>\n, x # c\n)\n", 80, "f( # <1>\n  ,\n  x # c\n)\n"},
};
INSTANTIATE_TEST_SUITE_P(NothingAfterComments, RulesLayout,
                         ::testing::ValuesIn(kNothingAfterComments));

// Parameters with comments are kept line by line, split only where the
// source has a line break token: a string spanning lines stays as written.
const LayoutCase kCommentedParameters[] = {
    {"function(a = \"one\n  two\", # c\n b) a\n", 80,
     "function(\n  a = \"one\n  two\", # c\n  b\n) {\n  a\n}\n"},
    {"function(a, # first\n         b=2) a\n", 80, "function(\n  a, # first\n  b=2\n) {\n  a\n}\n"},
    {"function(a, b # last\n) a\n", 80, "function(\n  a,\n  b # last\n) {\n  a\n}\n"},
    // A `#'` line among the parameters is kept like a comment.
    {"function(a, #' doc\n  b) a\n", 80, "function(\n  a, #' doc\n  b\n) {\n  a\n}\n"},
    // Written before the comma, the comma moves before it, as before a
    // comment; an Rd macro in the line is part of it.
    {"function(a #' doc\n, b) a\n", 80, "function(\n  a, #' doc\n  b\n) {\n  a\n}\n"},
    {"function(a #' \\code{x} y\n, b) a\n", 80,
     "function(\n  a, #' \\code{x} y\n  b\n) {\n  a\n}\n"},
};
INSTANTIATE_TEST_SUITE_P(CommentedParameters, RulesLayout,
                         ::testing::ValuesIn(kCommentedParameters));

// Widths decide between flat, broken and hugged layouts.
const LayoutCase kWidths[] = {
    {"f(aaaa, bbbb)\n", 13, "f(aaaa, bbbb)\n"},
    {"f(aaaa, bbbb)\n", 12, "f(\n  aaaa,\n  bbbb\n)\n"},
    {"alpha + beta + gamma\n", 12, "alpha +\n  beta +\n  gamma\n"},
    {"a * b + c * d\n", 10, "a * b +\n  c * d\n"},
    {"function(x) x + 1\n", 14, "function(x) {\n  x + 1\n}\n"},
    {"lapply(xs, function(x) {\n  y <- x\n  y\n})\n", 30,
     "lapply(xs, function(x) {\n  y <- x\n  y\n})\n"},
    {"f(g(first, second))\n", 12, "f(g(\n  first,\n  second\n))\n"},
    {"x[, 1]\n", 4, "x[,\n  1\n]\n"},
    {"f(a, )\n", 4, "f(\n  a,\n)\n"},
    {"f(x = , y)\n", 6, "f(\n  x = ,\n  y\n)\n"},
    {"f(a, x = )\n", 6, "f(\n  a,\n  x =\n)\n"},
    {"x <- {{ y }}\n", 80, "x <- {{ y }}\n"},
};
INSTANTIATE_TEST_SUITE_P(Widths, RulesLayout, ::testing::ValuesIn(kWidths));

TEST(RulesOperators, PrecedenceLevels) {
  using rules::expressions::binary_precedence;
  const struct {
    CstKind kind;
    const char *text;
    std::optional<unsigned> level;
  } cases[] = {
      {CstKind::QUESTION, "?", 0},
      {CstKind::TILDE, "~", 1},
      {CstKind::OR2, "||", 2},
      {CstKind::AND, "&", 3},
      {CstKind::LESS_THAN, "<", 4},
      {CstKind::MINUS, "-", 5},
      {CstKind::SLASH, "/", 6},
      {CstKind::USER_OP, "%in%", 7},
      {CstKind::USER_OP, "%<>%", 7},
      {CstKind::USER_OP, "%>%", std::nullopt},
      {CstKind::PIPE, "|>", std::nullopt},
      {CstKind::DOLLAR, "$", std::nullopt},
      {CstKind::CARET, "^", std::nullopt},
      {CstKind::WALRUS, ":=", std::nullopt},
  };
  for (const auto &entry : cases) {
    EXPECT_EQ(binary_precedence(entry.kind, entry.text), entry.level) << entry.text;
  }
}

TEST(RulesOperators, CommentTextsJoinRoxygenRuns) {
  const cst::ParseResult parsed = parser::core::parse("x <- #' a\n  # b\n  1\n", {});
  const CstNode assignment = parsed.root().first_child_node();
  const ElementVec children = rules::children_with_tokens_vec(assignment);
  const std::vector<std::string> texts = rules::expressions::operand_comment_texts(children);
  EXPECT_EQ(texts, (std::vector<std::string>{"#' a", "# b"}));
}

// The layout tests walk with an explicit stack: a layout nested far deeper
// than any call stack is answered on a small thread.
TEST(RulesLayoutTests, DeepLayoutsOnSmallStack) {
  run_with_small_stack([] {
    IrArena arena;
    // What the tests look for sits at the bottom, so each walk goes all the
    // way down.
    Ir deep = ir::concat3(arena, arena.hard_line(), arena.group(arena.text("x")),
                          arena.trailing_comment("# c", false));
    Ir shallow = arena.text("x");
    // 50,000 levels: a recursive walk would need several megabytes of stack.
    for (int i = 0; i < 50'000; ++i) {
      deep = ir::concat2(arena, arena.text("y"), arena.indent(deep));
      shallow = ir::concat2(arena, arena.text("y"), arena.indent(shallow));
    }
    EXPECT_TRUE(rules::ir_has_forced_break(deep));
    EXPECT_TRUE(rules::ir_contains_group(deep));
    EXPECT_TRUE(rules::ir_ends_with_comment(deep));
    EXPECT_FALSE(rules::ir_has_forced_break(shallow));
    EXPECT_FALSE(rules::ir_contains_group(shallow));
    EXPECT_FALSE(rules::ir_ends_with_comment(shallow));
  });
}

TEST(RulesLayoutTests, VariantsAnswerAsDocumented) {
  IrArena arena;
  const Ir text = arena.text("x");
  const Ir comment = arena.trailing_comment("# c", false);
  EXPECT_TRUE(rules::ir_has_forced_break(arena.verbatim("# c", true)));
  EXPECT_FALSE(rules::ir_has_forced_break(arena.verbatim("x", false)));
  EXPECT_TRUE(rules::ir_has_forced_break(arena.raw_text("x")));
  EXPECT_TRUE(rules::ir_has_forced_break(arena.group(text, {.should_break = true})));
  EXPECT_FALSE(rules::ir_has_forced_break(arena.if_break(text, arena.hard_line())));
  EXPECT_TRUE(rules::ir_contains_group(arena.if_break(text, arena.group(text))));
  EXPECT_TRUE(rules::ir_contains_group(arena.conditional_group(std::vector<Ir>{text})));
  EXPECT_FALSE(rules::ir_contains_group(arena.verbatim("x", false)));
  EXPECT_TRUE(rules::ir_ends_with_comment(ir::concat3(arena, text, comment, arena.empty())));
  EXPECT_TRUE(rules::ir_ends_with_comment(arena.verbatim("x <- 1\n  # tail", true)));
  EXPECT_FALSE(rules::ir_ends_with_comment(arena.verbatim("# head\nx", true)));
  EXPECT_TRUE(rules::ir_ends_with_comment(arena.if_break(text, comment)));
}

// Only arguments, commas and layout trivia stand directly in an argument
// list; anything else is a broken tree, reported, never dropped.
TEST(RulesArgumentLists, StrayElementIsAnInternalError) {
  const std::string text = "f(# c)";
  cst::TreeBuilder builder(SharedText(text), cst::Language::R);
  builder.start_node(CstKind::CALL_EXPR);
  builder.token(CstKind::IDENT, 0, 1);
  builder.token(CstKind::LPAREN, 1, 2);
  builder.start_node(CstKind::ARG_LIST);
  builder.token(CstKind::COMMENT, 2, 5);
  builder.finish_node();
  builder.token(CstKind::RPAREN, 5, 6);
  builder.finish_node();
  const cst::TreePtr tree = builder.finish();
  IrArena arena;
  const FormatContext ctx{FormatOptions{}, std::nullopt, arena};
  EXPECT_THROW((void)rules::expressions::format_expr(tree->root().first_child_node(), 0, ctx),
               InvariantError);

  const std::string subset = "x[# c]";
  cst::TreeBuilder subset_builder(SharedText(subset), cst::Language::R);
  subset_builder.start_node(CstKind::SUBSET_EXPR);
  subset_builder.token(CstKind::IDENT, 0, 1);
  subset_builder.token(CstKind::LBRACK, 1, 2);
  subset_builder.start_node(CstKind::ARG_LIST);
  subset_builder.token(CstKind::COMMENT, 2, 5);
  subset_builder.finish_node();
  subset_builder.token(CstKind::RBRACK, 5, 6);
  subset_builder.finish_node();
  const cst::TreePtr subset_tree = subset_builder.finish();
  EXPECT_THROW(
      (void)rules::expressions::format_expr(subset_tree->root().first_child_node(), 0, ctx),
      InvariantError);
}

// The parser gives each comment in brackets an argument of its own; a tree
// whose one argument holds several comments keeps them all, in order, and
// the comma after them stays code.
TEST(RulesArgumentLists, CommentOnlyArgumentKeepsEveryComment) {
  const std::string text = "x[# a\n# b\n, 1]";
  cst::TreeBuilder builder(SharedText(text), cst::Language::R);
  builder.start_node(CstKind::SUBSET_EXPR);
  builder.token(CstKind::IDENT, 0, 1);
  builder.token(CstKind::LBRACK, 1, 2);
  builder.start_node(CstKind::ARG_LIST);
  builder.start_node(CstKind::ARG);
  builder.token(CstKind::COMMENT, 2, 5);
  builder.token(CstKind::NEWLINE, 5, 6);
  builder.token(CstKind::COMMENT, 6, 9);
  builder.finish_node();
  builder.token(CstKind::NEWLINE, 9, 10);
  builder.token(CstKind::COMMA, 10, 11);
  builder.token(CstKind::WHITESPACE, 11, 12);
  builder.start_node(CstKind::ARG);
  builder.token(CstKind::INT, 12, 13);
  builder.finish_node();
  builder.finish_node();
  builder.token(CstKind::RBRACK, 13, 14);
  builder.finish_node();
  const cst::TreePtr tree = builder.finish();
  IrArena arena;
  const FormatContext ctx{FormatOptions{}, std::nullopt, arena};
  const FormatResult<Ir> ir =
      rules::expressions::format_expr(tree->root().first_child_node(), 0, ctx);
  ASSERT_TRUE(ir) << format_error_display(ir.error());
  EXPECT_EQ(printer::print(*ir, 80, 2, 0, 0, printer::PrintMode::Break),
            "x[\n  # a\n  # b\n  ,\n  1\n]");
}

} // namespace
} // namespace orvex::formatter::rules_test
