// Typed views over `if`, `for`, `while` and `repeat`: the element ranges of
// each part, the comments between the parts, and broken headers.
#include <gtest/gtest.h>

#include <string>

#include "orvex-parser/ast/control_flow.hpp"
#include "tests/parser/ast_test_support.hpp"

namespace orvex::ast {
namespace {

using parser::testing::parse_text;
using testing::first_node;
using testing::show;
using testing::show_all;

// Legend: the source, then the condition, then- and else-elements joined by
// `|` (whitespace `_`, line break `nl`; "<none>" for none).
struct IfCase {
  std::string source;
  std::string condition;
  std::string then_branch;
  std::string else_branch;
};

// Trivia stays in the ranges, so the joined strings pin where each one starts and ends. In the
// second row the then-range runs from `)` up to `else`: space, comment, line break, indent, `b`,
// space. The unclosed `if (a b` still yields an IF_EXPR, but all three of its ranges are none.
TEST(AstIf, BranchElementsKeepTrivia) {
  const IfCase cases[] = {
      {"if (a) b else c", "a", "_|b|_", "_|c"},
      {"if (a) # c1\n  b else # c2\n  c", "a", "_|# c1|nl|_|b|_", "_|# c2|nl|_|c"},
      {"if (a) b", "a", "_|b", "<none>"},
      {"if ( a ) b", "_|a|_", "_|b", "<none>"},
      {"if (a b", "<none>", "<none>", "<none>"},
  };
  for (const IfCase &c : cases) {
    const cst::ParseResult result = parse_text(c.source);
    const std::optional<IfExpr> expr = IfExpr::cast(first_node(result.root(), CstKind::IF_EXPR));
    ASSERT_TRUE(expr) << c.source;
    EXPECT_EQ(show_all(expr->condition_elements()), c.condition) << c.source;
    EXPECT_EQ(show_all(expr->then_elements()), c.then_branch) << c.source;
    EXPECT_EQ(show_all(expr->else_elements()), c.else_branch) << c.source;
    EXPECT_EQ(show(expr->if_token()), "if") << c.source;
    // Ties the token to the range: the three rows without else-elements must also lack the `else`
    // token.
    EXPECT_EQ(bool(expr->else_token()), c.else_branch != "<none>") << c.source;
  }
}

// `# c0` stands before `(` and `# c1` inside the parentheses after `i`, yet both count as comments
// before the header, which leaves the header elements as `i`, `in` and `x`. `# c2` follows `)` and
// so goes with the body.
TEST(AstFor, CommentsHeaderAndBody) {
  const cst::ParseResult result = parse_text("for # c0\n(i # c1\nin x) # c2\ny");
  const ForExpr loop = *ForExpr::cast(first_node(result.root(), CstKind::FOR_EXPR));
  EXPECT_EQ(show_all(loop.comments_before_header()), "# c0|# c1");
  EXPECT_EQ(show_all(loop.header_elements()), "i|in|x");
  EXPECT_EQ(show_all(loop.comments_before_body()), "# c2");
  EXPECT_EQ(show(loop.body()), "y");
  EXPECT_EQ(show(loop.for_token()), "for");
  // parts() gathers the same pieces in one struct and also splits the header at `in`, so `i` and
  // `x` come apart here while header_elements() returns them together.
  const std::optional<ForParts> parts = loop.parts();
  ASSERT_TRUE(parts);
  EXPECT_EQ(show_all(parts->variable), "i");
  EXPECT_EQ(show_all(parts->sequence), "x");
  EXPECT_EQ(show_all(parts->comments_before_header), "# c0|# c1");
  EXPECT_EQ(show_all(parts->comments_before_body), "# c2");
  EXPECT_EQ(show(parts->body), "y");
  ASSERT_TRUE(loop.rparen_index());
  // The result for `)` carries the index of its opening parenthesis as `first`, which must agree
  // with what lparen_index() finds.
  EXPECT_EQ(loop.rparen_index()->first, *loop.lparen_index());
}

TEST(AstFor, BrokenHeaders) {
  // Without `in` the parser leaves empty ERROR nodes in the header: no parts,
  // while the body is still found.
  const cst::ParseResult no_in = parse_text("for (i) x");
  const ForExpr loop = *ForExpr::cast(first_node(no_in.root(), CstKind::FOR_EXPR));
  EXPECT_FALSE(loop.parts());
  EXPECT_EQ(show(loop.body()), "x");
  // Without parentheses nothing keyed on them is found.
  const cst::ParseResult bare = parse_text("for i in x y");
  const ForExpr unparenthesised = *ForExpr::cast(first_node(bare.root(), CstKind::FOR_EXPR));
  EXPECT_FALSE(unparenthesised.lparen_index());
  EXPECT_FALSE(unparenthesised.header_elements());
  EXPECT_FALSE(unparenthesised.comments_before_header());
  EXPECT_FALSE(unparenthesised.comments_before_body());
  EXPECT_FALSE(unparenthesised.body());
  EXPECT_FALSE(unparenthesised.parts());
  // A loop without body keeps its parts; the parser marks the missing body
  // with an empty ERROR node, which is the body.
  const cst::ParseResult no_body = parse_text("for (i in x)");
  const ForExpr empty = *ForExpr::cast(first_node(no_body.root(), CstKind::FOR_EXPR));
  ASSERT_TRUE(empty.parts());
  EXPECT_EQ(element_kind(empty.parts()->body), CstKind::ERROR);
}

// `# c1` comes after `x` but still inside the parentheses, so it is listed before the condition
// and left out of the condition elements.
TEST(AstWhile, PartsAndMissingParenthesis) {
  const cst::ParseResult result = parse_text("while # c0\n(x # c1\n) # c\n  y");
  const WhileExpr loop = *WhileExpr::cast(first_node(result.root(), CstKind::WHILE_EXPR));
  EXPECT_EQ(show_all(loop.condition_elements()), "x");
  EXPECT_EQ(show_all(loop.comments_before_condition()), "# c0|# c1");
  EXPECT_EQ(show_all(loop.comments_before_body()), "# c");
  EXPECT_EQ(show(loop.body()), "y");
  const std::optional<WhileParts> parts = loop.parts();
  ASSERT_TRUE(parts);
  EXPECT_EQ(show_all(parts->condition), "x");
  EXPECT_EQ(show(parts->body), "y");

  // Here `(` is present and `)` is not. The condition, the body and both comment lists depend on
  // the closing parenthesis, so all of them are none although `x` and `y` are in the source.
  const cst::ParseResult unclosed = parse_text("while (x y");
  const WhileExpr broken = *WhileExpr::cast(first_node(unclosed.root(), CstKind::WHILE_EXPR));
  EXPECT_FALSE(broken.rparen_index());
  EXPECT_FALSE(broken.condition_elements());
  EXPECT_FALSE(broken.comments_before_condition());
  EXPECT_FALSE(broken.comments_before_body());
  EXPECT_FALSE(broken.body());
  EXPECT_FALSE(broken.parts());
}

// `repeat` has no header, so the body is found by passing over the trivia after the keyword. The
// second source shows that a `#'` line is passed over like a plain comment.
TEST(AstRepeat, BodyAfterComment) {
  const cst::ParseResult result = parse_text("repeat # c\n{}");
  const RepeatExpr loop = *RepeatExpr::cast(first_node(result.root(), CstKind::REPEAT_EXPR));
  EXPECT_EQ(element_kind(loop.body()), CstKind::BLOCK_EXPR);
  const cst::ParseResult roxygen = parse_text("repeat #' d\nbreak");
  const RepeatExpr other = *RepeatExpr::cast(first_node(roxygen.root(), CstKind::REPEAT_EXPR));
  EXPECT_EQ(show(other.body()), "break");
}

} // namespace
} // namespace orvex::ast
