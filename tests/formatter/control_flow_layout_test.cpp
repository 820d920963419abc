// The layouts of `if`/`else` and the loops, the comments between their
// parts, the loop bodies the statement list puts back together, and deep
// nesting on a small stack.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_test_support.hpp"
#include "orvex-base/shared_text.hpp"
#include "orvex-formatter/formatter/printer.hpp"
#include "orvex-formatter/formatter/rules/control_flow.hpp"
#include "orvex-parser/cst/builder.hpp"
#include "orvex-parser/parser/core.hpp"

namespace orvex::formatter {
namespace {

using cst::CstKind;
using engine_test::format_or_message;

// Legend: a name for the case, the input, and the formatted text.
struct LayoutCase {
  // Both expectations of a case print this when they fail, so it has to tell the case apart from
  // its neighbours in the table.
  const char *name;
  const char *input;
  // This text is also used as input in a second pass, so it must be a layout that formats to
  // itself, not merely the right answer for `input`.
  const char *expected;
};

// The cases turn on where the `if` stands. As a statement it takes braces even when short, while
// as a value it may stay on one line: `if (a) b else c` is braced at the top level but kept after
// `z <-`. The last expression of a function body counts as a value, but an `if` with another
// expression after it in a block is a statement. An `else if` or a then branch that is itself an
// `if` forces braces in value position too, however short the line is.
const LayoutCase kIfCases[] = {
    {"statement if is braced", "if (x) y\n", "if (x) {\n  y\n}\n"},
    {"statement if-else is braced", "if (a) b else c\n", "if (a) {\n  b\n} else {\n  c\n}\n"},
    {"value if stays on one line", "z <- if (a) b else c\n", "z <- if (a) b else c\n"},
    {"value if too wide takes braces",
     "z <- if (aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa) bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb else "
     "ccccccccccccccc\n",
     "z <- if (aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa) {\n  bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n} else {\n"
     "  ccccccccccccccc\n}\n"},
    {"else if ladder in value position is braced", "z <- if (a) b else if (c) d else e\n",
     "z <- if (a) {\n  b\n} else if (c) {\n  d\n} else {\n  e\n}\n"},
    {"value if without else stays", "w <- if (a) b\n", "w <- if (a) b\n"},
    {"then branch that is an if is wrapped", "w <- if (a) if (b) c\n",
     "w <- if (a) {\n  if (b) c\n}\n"},
    {"compact with a forced break is kept", "x <- if (a) {\nb\n} else c\n",
     "x <- if (a) {\n  b\n} else {\n  c\n}\n"},
    {"last expression of a block is a value", "f <- function() {\n  g()\n  if (a) b else c\n}\n",
     "f <- function() {\n  g()\n  if (a) b else c\n}\n"},
    {"if before a name in a block is a statement", "{\n  if (a) b\n  z\n}\n",
     "{\n  if (a) {\n    b\n  }\n  z\n}\n"},
    {"comment in the condition breaks the header", "if (x # why\n) y\n",
     "if (\n  x # why\n) {\n  y\n}\n"},
    {"comments inside and after a condition over lines keep their order",
     "if (\n  2 > #here\n  3 #\n  ) #\n  FALSE\n",
     "if (\n  2 > #here\n    3 #\n) {\n  #\n  FALSE\n}\n"},
    {"comment before the then block", "if (a) # c\n{\n  b\n}\n", "if (a) {\n  # c\n  b\n}\n"},
    {"comment after the then expression with else", "{\n  if (x) y # note\n  else z\n  w\n}\n",
     "{\n  if (x) {\n    y # note\n  } else {\n    z\n  }\n  w\n}\n"},
    {"comment after the then block's brace", "if (a) {\n  b\n} # t\nelse c\n",
     "if (a) {\n  b\n  # t\n} else {\n  c\n}\n"},
    {"comment on a later line moves into the else block",
     "{\n  if (a) {\n    b\n  }\n  # later\n  else c\n  w\n}\n",
     "{\n  if (a) {\n    b\n  } else {\n    # later\n    c\n  }\n  w\n}\n"},
    {"comment between else and its branch", "x <- if (a) b else # c\n  d\n",
     "x <- if (a) {\n  b\n} else {\n  # c\n  d\n}\n"},
    {"comment in a value branch rules out one line", "x <- if (a) b else c # t\n",
     "x <- if (a) b else c # t\n"},
};

// In `for` and `while` the closing parenthesis decides where a comment goes: one before it moves
// above the loop, one after it opens the body. The exception is a comment between the operands of
// the condition or sequence, which can't leave the header. In `while # a (2 > # b 3 # c ) # d`
// over several lines, `# a` goes above, `# b` stays, and `# c` and `# d` go into the body, so
// reading order is kept. `repeat` has no header to lift comments from, so its comments open the
// body.
const LayoutCase kLoopCases[] = {
    {"for body gets braces", "for (x in xs) print(x)\n", "for (x in xs) {\n  print(x)\n}\n"},
    {"while comment before the block", "while (ok) # poll\n{\n  go\n}\n",
     "while (ok) {\n  # poll\n  go\n}\n"},
    {"repeat body gets braces", "repeat break\n", "repeat {\n  break\n}\n"},
    {"comment before an unbraced body", "for (i in x) # c\n  y\n",
     "for (i in x) {\n  # c\n  y\n}\n"},
    // Comments in a header go right above the loop, with no empty line
    // between them and the header.
    {"comments in the for header go above", "for ( # a\n  i in x # b\n) y\n",
     "# a\n# b\nfor (i in x) {\n  y\n}\n"},
    {"comments in the while condition go above", "while (# a\n  x # b\n) y\n",
     "# a\n# b\nwhile (x) {\n  y\n}\n"},
    {"one comment above and one from the header", "# a\nfor (i in x # b\n) y\n",
     "# a\n# b\nfor (i in x) {\n  y\n}\n"},
    {"three comments with the header's", "# a\n# b\nwhile (x # c\n) y\n",
     "# a\n# b\n# c\nwhile (x) {\n  y\n}\n"},
    {"comment before the while paren goes above", "while # a\n(x) y\n",
     "# a\nwhile (x) {\n  y\n}\n"},
    // A comment inside the condition stays in the header, so the header's
    // later comments open the body, to keep the comments in their order.
    {"comments after one inside the while condition open the body",
     "while (\n  2 > #here\n  3 #\n  ) #\n  FALSE\n",
     "while (\n  2 > #here\n    3\n) {\n  #\n  #\n  FALSE\n}\n"},
    {"comments before one inside the while condition still go above",
     "while # a\n(2 > # b\n 3 # c\n) # d\n{\n  y\n}\n",
     "# a\nwhile (\n  2 > # b\n    3\n) {\n  # c\n  # d\n  y\n}\n"},
    {"comments after one inside the for sequence open the body",
     "for (i in\n  2 > #here\n  3 #\n  ) #\n  FALSE\n",
     "for (i in 2 > #here\n  3) {\n  #\n  #\n  FALSE\n}\n"},
    {"repeat comment before its block", "repeat # r\n{\n  x\n}\n", "repeat {\n  # r\n  x\n}\n"},
    {"empty loop body", "for (i in x) {}\n", "for (i in x) {}\n"},
    {"long while condition breaks",
     "while (aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa) y\n",
     "while (\n  aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n) "
     "{\n"
     "  y\n}\n"},
    {"long for header never breaks",
     "for (iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii in xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx) "
     "y\n",
     "for (iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii in xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx) "
     "{\n  y\n}\n"},
};

TEST(ControlFlowLayout, IfElse) {
  for (const LayoutCase &c : kIfCases) {
    EXPECT_EQ(format_or_message(c.input), c.expected) << c.name;
    // Formatting the expected text again must change nothing. For example, the braces added to `if
    // (x) y` in the first pass must be left as they are in the second.
    EXPECT_EQ(format_or_message(c.expected), c.expected) << c.name << " (again)";
  }
}

TEST(ControlFlowLayout, Loops) {
  for (const LayoutCase &c : kLoopCases) {
    EXPECT_EQ(format_or_message(c.input), c.expected) << c.name;
    // The second pass matters most for the moved comments: once `# a` and `# b` stand above the
    // loop, they must stay there, without an empty line slipping in or a further move.
    EXPECT_EQ(format_or_message(c.expected), c.expected) << c.name << " (again)";
  }
}

// The one-line form is chosen by the width left after the text before the `if`, not by the width
// of the `if` alone. The same 17-character `if (a) bb else cc` is used twice, behind a short name
// and a long one.
TEST(ControlFlowLayout, ValueIfPicksItsFormWhereItStarts) {
  FormatOptions narrow;
  narrow.line_width = 30;
  // `x <- ` takes 5 columns, so the line is 22 wide and fits in 30.
  EXPECT_EQ(format_or_message("x <- if (a) bb else cc\n", narrow), "x <- if (a) bb else cc\n");
  // `long_name_here <- ` takes 18 columns, so one line would be 35 wide. The `if` would fit in 30
  // by itself, so a choice made without its starting column would wrongly keep it on one line.
  EXPECT_EQ(format_or_message("long_name_here <- if (a) bb else cc\n", narrow),
            "long_name_here <- if (a) {\n  bb\n} else {\n  cc\n}\n");
}

// A slot needs an expression; a comment alone can't stand in for one. The formatter must return an
// error that names the slot and quotes the text, rather than lay out an empty condition.
TEST(ControlFlowLayout, ConditionSlotOfOnlyAComment) {
  const cst::ParseResult parsed = parser::core::parse("# c\n", {});
  IrArena arena;
  const FormatContext ctx{FormatOptions{}, std::nullopt, arena};
  // The comment is a token and not a node, so it is fetched with `first_child()`, where the other
  // tests use `first_child_node()`.
  const ElementVec elements = {parsed.root().first_child()};
  FormatResult<Ir> slot =
      rules::control_flow::format_slot_with_comments(elements, "if condition", 1, ctx);
  // This has to stop the test on success, because `slot.error()` below is meaningful only for a
  // failed result.
  ASSERT_FALSE(slot);
  EXPECT_EQ(format_error_display(slot.error()),
            "ambiguous construct for formatter (if condition): # c");
}

// Each loop formatter is handed a call node and must answer with an error quoting the node's
// source. The messages differ: `for` and `while` reject the node as an invalid expression of their
// kind, while `repeat` reports that its keyword is missing.
TEST(ControlFlowLayout, ExtractorsRefuseOtherNodes) {
  const cst::ParseResult parsed = parser::core::parse("f(x)\n", {});
  const CstNode call = parsed.root().first_child_node();
  namespace cf = rules::control_flow;
  EXPECT_EQ(format_error_display(cf::format_for(call).error()),
            "ambiguous construct for formatter (invalid for expression node): f(x)");
  EXPECT_EQ(format_error_display(cf::format_while(call).error()),
            "ambiguous construct for formatter (invalid while expression node): f(x)");
  EXPECT_EQ(format_error_display(cf::format_repeat(call).error()),
            "ambiguous construct for formatter (missing 'repeat' keyword): f(x)");
}

// ---------------------------------------------------------------------------
// Loop bodies left outside the loop

// A tree built token by token: "(" opens a node of the given kind, ")"
// closes it, anything else is a token of that kind and text.
struct Step {
  // `Open` and `Close` must balance over a whole step list, since each `Close` ends the node
  // opened last.
  enum class Kind { Open, Token, Close } kind;
  CstKind syntax_kind = CstKind::ERROR;
  // Stays empty for `Open` and `Close`, which lets `build` append the text of every step without
  // looking at its kind.
  const char *text = "";
};

Step open(CstKind kind) { return {Step::Kind::Open, kind, ""}; }
Step tok(CstKind kind, const char *text) { return {Step::Kind::Token, kind, text}; }
// `ERROR` is just a filler here: `build` doesn't read the kind of a `Close` step.
Step close() { return {Step::Kind::Close, CstKind::ERROR, ""}; }

// The text is kept beside the tree because `format_tree` takes both, and they must describe the
// same bytes.
struct BuiltTree {
  std::string source;
  cst::TreePtr tree;
};

// Works in two passes over the steps. The first joins the token texts into the source, which the
// builder needs in full at the start; the second replays the steps, passing each token as a byte
// range into that source. The steps don't open a root: the nodes they open at the outer level
// become children of the root of the finished tree.
BuiltTree build(const std::vector<Step> &steps) {
  BuiltTree out;
  for (const Step &step : steps) {
    out.source += step.text;
  }
  cst::TreeBuilder builder(SharedText(out.source), cst::Language::R);
  std::uint32_t position = 0;
  for (const Step &step : steps) {
    switch (step.kind) {
    case Step::Kind::Open:
      builder.start_node(step.syntax_kind);
      break;
    case Step::Kind::Close:
      builder.finish_node();
      break;
    case Step::Kind::Token: {
      // For `for (` the ranges are 0 to 3, 3 to 4 and 4 to 5. The end is exclusive and becomes the
      // next token's start, so the tokens cover the source without gaps or overlaps. Whitespace
      // and newlines therefore need steps of their own.
      const auto end = position + static_cast<std::uint32_t>(std::string_view(step.text).size());
      builder.token(step.syntax_kind, position, end);
      position = end;
      break;
    }
    }
  }
  out.tree = builder.finish();
  return out;
}

// Spells `for (i in x)` and leaves the `FOR_EXPR` node open. The caller must add `close()`, and
// where it does so decides whether what follows is inside the loop or beside it.
std::vector<Step> for_header() {
  return {open(CstKind::FOR_EXPR),   tok(CstKind::FOR_KW, "for"),   tok(CstKind::WHITESPACE, " "),
          tok(CstKind::LPAREN, "("), tok(CstKind::IDENT, "i"),      tok(CstKind::WHITESPACE, " "),
          tok(CstKind::IN_KW, "in"), tok(CstKind::WHITESPACE, " "), tok(CstKind::IDENT, "x"),
          tok(CstKind::RPAREN, ")")};
}

// Turns a failure into text, so that a comparison with the expected layout shows the formatter's
// message instead of just failing.
std::string format_built(const std::vector<Step> &steps) {
  const BuiltTree built = build(steps);
  FormatResult<std::string> out = format_tree(built.tree->root(), {}, built.source);
  return out ? *out : "error: " + format_error_display(out.error());
}

// In these trees the loop or `if` node ends before its body, which follows as a sibling. The cases
// vary what stands between the two: a comment on its own line, an empty line, a comment on the
// header's line, or a comment inside the node.
TEST(ControlFlowLayout, PutsDetachedBodiesBackTogether) {
  const Step nl = tok(CstKind::NEWLINE, "\n");
  std::vector<Step> for_loop = for_header();
  // `close()` comes first, so the comment and `body` land outside the loop node. Both must still
  // end up between its braces, in their order.
  for (const Step &step :
       {close(), nl, tok(CstKind::COMMENT, "# c"), nl, tok(CstKind::IDENT, "body"), nl}) {
    for_loop.push_back(step);
  }
  EXPECT_EQ(format_built(for_loop), "for (i in x) {\n  # c\n  body\n}\n");

  std::vector<Step> separated = for_header();
  // Two newlines make an empty line, which cuts the tie: the loop gets an empty `{}` and `body`
  // remains a separate statement.
  for (const Step &step : {close(), nl, nl, tok(CstKind::IDENT, "body"), nl}) {
    separated.push_back(step);
  }
  EXPECT_EQ(format_built(separated), "for (i in x) {}\n\nbody\n");

  const std::vector<Step> while_loop = {open(CstKind::WHILE_EXPR),
                                        tok(CstKind::WHILE_KW, "while"),
                                        tok(CstKind::LPAREN, "("),
                                        tok(CstKind::IDENT, "ok"),
                                        tok(CstKind::RPAREN, ")"),
                                        close(),
                                        tok(CstKind::WHITESPACE, " "),
                                        tok(CstKind::COMMENT, "# t"),
                                        nl,
                                        tok(CstKind::IDENT, "go"),
                                        nl};
  // A comment on the header's own line, outside the node, ends up after the closing brace, unlike
  // the comment on its own line in the `for` case, which goes into the body.
  EXPECT_EQ(format_built(while_loop), "while (ok) {\n  go\n} # t\n");

  // `# r` is inside the node and `# s` outside it, so the body's leading comments come from two
  // places and must be joined in source order.
  const std::vector<Step> repeat_loop = {open(CstKind::REPEAT_EXPR),
                                         tok(CstKind::REPEAT_KW, "repeat"),
                                         tok(CstKind::WHITESPACE, " "),
                                         tok(CstKind::COMMENT, "# r"),
                                         close(),
                                         nl,
                                         tok(CstKind::COMMENT, "# s"),
                                         nl,
                                         tok(CstKind::IDENT, "step"),
                                         nl};
  EXPECT_EQ(format_built(repeat_loop), "repeat {\n  # r\n  # s\n  step\n}\n");

  // The comment is the last token inside the `if` node, and an empty line precedes `b`. Unlike in
  // the `for` case above, the empty line doesn't keep the body out, and it is dropped from the
  // output.
  const std::vector<Step> if_statement = {open(CstKind::IF_EXPR),
                                          tok(CstKind::IF_KW, "if"),
                                          tok(CstKind::WHITESPACE, " "),
                                          tok(CstKind::LPAREN, "("),
                                          tok(CstKind::IDENT, "a"),
                                          tok(CstKind::RPAREN, ")"),
                                          tok(CstKind::WHITESPACE, " "),
                                          tok(CstKind::COMMENT, "# note"),
                                          close(),
                                          nl,
                                          nl,
                                          tok(CstKind::IDENT, "b"),
                                          nl};
  EXPECT_EQ(format_built(if_statement), "if (a) {\n  # note\n  b\n}\n");
}

// The tree is built by hand to fix the comment as the last token of the `IF_EXPR` node, and the
// `if` is formatted directly, without the parentheses around it.
TEST(ControlFlowLayout, ValueIfWithACommentInsideIsNeverOneLine) {
  // `(if (a) b else c # t` and `)` on the next line, with the comment inside
  // the `if`: a one-line text would end in the comment and swallow the `)`.
  const Step nl = tok(CstKind::NEWLINE, "\n");
  const Step ws = tok(CstKind::WHITESPACE, " ");
  const BuiltTree built = build({open(CstKind::PAREN_EXPR),
                                 tok(CstKind::LPAREN, "("),
                                 open(CstKind::IF_EXPR),
                                 tok(CstKind::IF_KW, "if"),
                                 ws,
                                 tok(CstKind::LPAREN, "("),
                                 tok(CstKind::IDENT, "a"),
                                 tok(CstKind::RPAREN, ")"),
                                 ws,
                                 tok(CstKind::IDENT, "b"),
                                 ws,
                                 tok(CstKind::ELSE_KW, "else"),
                                 ws,
                                 tok(CstKind::IDENT, "c"),
                                 ws,
                                 tok(CstKind::COMMENT, "# t"),
                                 close(),
                                 nl,
                                 tok(CstKind::RPAREN, ")"),
                                 close(),
                                 nl});
  // The first step down reaches the parenthesized expression, the second the `if` inside it; the
  // `(` token between them is passed over.
  const CstNode if_node = built.tree->root().first_child_node().first_child_node();
  ASSERT_EQ(if_node.kind(), CstKind::IF_EXPR);
  IrArena arena;
  const FormatContext ctx{FormatOptions{}, std::nullopt, arena};
  FormatResult<Ir> ir = rules::control_flow::format_if_statement(if_node, 0, ctx);
  ASSERT_TRUE(ir);
  // The kind is checked as well as the text: printing shows just the form that was picked, while
  // this shows that a one-line form was not on offer at all.
  EXPECT_EQ(ir->kind(), IrKind::Concat) << "no one-line candidate";
  // The comment ends its line and the brace follows on the next, so whatever comes after the `if`
  // can't be drawn into the comment.
  EXPECT_EQ(printer::print(*ir, 80, 2, 0, 0, printer::PrintMode::Break),
            "if (a) {\n  b\n} else {\n  c # t\n}");
}

// ---------------------------------------------------------------------------
// Deep nesting

TEST(ControlFlowLayout, DeepNestingOnASmallStack) {
  // Legend: a name, the text opening one level, the innermost text, the
  // text closing one level, and how many levels.
  const struct {
    const char *name;
    const char *open;
    const char *inner;
    const char *close;
    // Counts repeats of `open`, not nested constructs. A level of the `if`-in-blocks case nests an
    // `if` and a block, so its 250 levels make 500 constructs, as many as the other cases have.
    int depth;
  } cases[] = {
      {"value ifs", "if (a) ", "b", "", 500},
      {"value if-else ladders", "if (a) b else ", "c", "", 500},
      {"statement ifs in blocks", "if (a) {\n", "b\n", "}\n", 250},
      {"blocks", "{\n", "x\n", "}\n", 500},
      {"loops", "for (i in x) ", "y", "", 500},
  };
  for (const auto &c : cases) {
    // The assignment puts the outermost construct in value position, where an `if` has a one-line
    // form to weigh against the braced one.
    std::string text = "v <- ";
    // With a depth of 2, the value `if` case becomes `v <- if (a) if (a) b`, and the block case
    // gets two `{` lines, `x` and two `}` lines.
    for (int i = 0; i < c.depth; ++i) {
      text += c.open;
    }
    text += c.inner;
    for (int i = 0; i < c.depth; ++i) {
      text += c.close;
    }
    text += "\n";
    // Checked first, on the normal stack, so that an error from the small-stack run below can't
    // simply be a syntax error in the generated text.
    ASSERT_TRUE(parser::core::parse(text, {}).ok()) << c.name;
    // Declared outside the lambda so that the checks can run on the test's own stack after the
    // formatting is done.
    std::string result;
    engine_test::run_with_small_stack([&] { result = format_or_message(text); });
    // The braces the layout adds can nest the output beyond what the parser
    // reads back, so only the first pass is checked here.
    EXPECT_FALSE(result.starts_with("error:")) << c.name << ": " << result.substr(0, 200);
  }
}

} // namespace
} // namespace orvex::formatter
