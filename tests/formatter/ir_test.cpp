// Layout IR: the list builders, copies, payload access and the builders'
// refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-base/shared_text.hpp"
#include "orvex-formatter/formatter/ir.hpp"
#include "orvex-parser/cst/builder.hpp"

namespace orvex::formatter {
namespace {

// A compact rendering of a layout's shape: "Concat[Text'a' HardLine]".
std::string shape(Ir ir) {
  // Only Concat recurses. Kinds without a case here, such as Group, Indent or Verbatim, render as
  // "Other", so a test that has to tell those apart must extend this switch first.
  switch (ir.kind()) {
  case IrKind::Text:
    return "Text'" + std::string(ir.text()) + "'";
  case IrKind::Concat: {
    std::string out = "Concat[";
    bool first = true;
    for (Ir item : ir.items()) {
      out += first ? "" : " ";
      out += shape(item);
      first = false;
    }
    return out + "]";
  }
  case IrKind::Line:
    return "Line";
  case IrKind::SoftLine:
    return "SoftLine";
  case IrKind::HardLine:
    return "HardLine";
  case IrKind::BlankLine:
    return "BlankLine";
  case IrKind::Empty:
    return "Empty";
  default:
    return "Other";
  }
}

TEST(IrBuilders, ListShapes) {
  // Legend: the builder's result rendered with `shape`.
  IrArena arena;
  const Ir a = arena.text("a");
  const Ir b = arena.text("b");
  const Ir s = arena.text("s");
  const Ir e = arena.empty();
  const Ir inner = ir::concat2(arena, a, b);
  struct Case {
    const char *name;
    Ir result;
    const char *expected;
  };
  const std::vector<Ir> none;
  // A default-built `Ir{}` has kind Empty without coming from an arena, so the lists mix it with
  // `arena.empty()` to check that both forms are dropped.
  const std::vector<Ir> all_empty{e, Ir{}, e};
  const std::vector<Ir> one_among_empty{e, a, Ir{}};
  const std::vector<Ir> a_empty_b{a, e, b};
  const std::vector<Ir> one{a};
  const std::vector<Ir> just_empty{e};
  const std::vector<Ir> two{a, b};
  // `ir::concat` first drops empty items and then looks at what is left: nothing gives Empty, one
  // item gives that item, more give a Concat. `join_ir` counts an empty item as an item, so a,
  // empty, b with separator s keeps two separators and gives a s s b. `concat_of` on the arena
  // does none of this and stores the list as it is.
  const Case cases[] = {
      {"concat of nothing", ir::concat(arena, none), "Empty"},
      {"concat of empties", ir::concat(arena, all_empty), "Empty"},
      {"concat of one among empties", ir::concat(arena, one_among_empty), "Text'a'"},
      {"concat keeps nested concat", ir::concat2(arena, inner, s),
       "Concat[Concat[Text'a' Text'b'] Text's']"},
      {"concat drops empties", ir::concat(arena, a_empty_b), "Concat[Text'a' Text'b']"},
      {"concat6", ir::concat6(arena, a, e, b, e, s, a), "Concat[Text'a' Text'b' Text's' Text'a']"},
      {"join of nothing", ir::join_ir(arena, none, s), "Empty"},
      {"join of one", ir::join_ir(arena, one, s), "Text'a'"},
      {"join keeps separators around an empty item", ir::join_ir(arena, a_empty_b, s),
       "Concat[Text'a' Text's' Text's' Text'b']"},
      {"join with an empty separator", ir::join_ir(arena, two, e), "Concat[Text'a' Text'b']"},
      {"prefix of nothing", ir::prefix_hard_lines(arena, none), "Empty"},
      {"prefix of one empty item", ir::prefix_hard_lines(arena, just_empty), "HardLine"},
      {"prefix pairs each item", ir::prefix_hard_lines(arena, two),
       "Concat[Concat[HardLine Text'a'] Concat[HardLine Text'b']]"},
      {"plain concat keeps everything", arena.concat_of(a_empty_b),
       "Concat[Text'a' Empty Text'b']"},
      {"plain concat of nothing", arena.concat_of(none), "Concat[]"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(shape(c.result), c.expected) << c.name;
  }
}

TEST(IrBuilders, ConcatOfOneItemReturnsThatNode) {
  IrArena arena;
  const Ir a = arena.text("a");
  // `shape` could not tell a returned node from a new one with the same text, so this compares
  // identity.
  EXPECT_TRUE(same_node(ir::concat(arena, {arena.empty(), a}), a));
  const std::vector<Ir> items{a};
  EXPECT_TRUE(same_node(ir::join_ir(arena, items, arena.line()), a));
}

TEST(IrBuilders, CopiesShareTheNodeAndKeepEveryFlag) {
  IrArena arena;
  const Ir group = arena.group(arena.text("x"), {true, true, true});
  const Ir comment = arena.trailing_comment(" # <1>", true);
  const Ir verbatim = arena.verbatim("a\nb", true);
  const Ir group_copy = ir::ir_clone(group);
  EXPECT_TRUE(same_node(group_copy, group));
  EXPECT_EQ(group_copy.group_flags(), (GroupFlags{true, true, true}));
  EXPECT_TRUE(ir::ir_clone(comment).annotation());
  EXPECT_TRUE(ir::ir_clone(verbatim).multi_line());
  // One flag set between two clear ones shows that each flag is stored apart; the all-true group
  // above could not show a mix-up.
  EXPECT_EQ(arena.group(arena.text("x"), {false, true, false}).group_flags(),
            (GroupFlags{false, true, false}));
  EXPECT_FALSE(arena.trailing_comment(" # c", false).annotation());
  EXPECT_FALSE(arena.verbatim("a", false).multi_line());
}

TEST(IrBuilders, SharedSubtreeHangsUnderSeveralParents) {
  IrArena arena;
  const Ir body = arena.text("body");
  // Both candidates get the same `body` handle as their second item. The identity checks below
  // hold only if building a parent refers to the child and does not copy it.
  const std::vector<Ir> candidates{ir::concat2(arena, arena.text("a "), body),
                                   ir::concat2(arena, arena.text("b "), body)};
  const Ir choice = arena.conditional_group(candidates);
  ASSERT_EQ(choice.candidates().size(), 2U);
  EXPECT_TRUE(same_node(choice.candidates()[0].items()[1], body));
  EXPECT_TRUE(same_node(choice.candidates()[1].items()[1], body));
}

TEST(IrBuilders, TextsStayValidWhileTheArenaGrows) {
  IrArena arena;
  const std::string long_text(100000, 'x');
  const Ir first = arena.text("first");
  // This view points at the arena's own bytes and is taken before the arena grows. The 20000
  // further texts of 29 bytes add 580,000 bytes, so storage that moved on growth would leave the
  // view dangling.
  const std::string_view view = first.text();
  const Ir big = arena.text(long_text);
  for (int i = 0; i < 20000; ++i) {
    arena.text("filler text that fills blocks");
  }
  EXPECT_EQ(view, "first");
  EXPECT_EQ(view.data(), first.text().data());
  EXPECT_EQ(big.text(), long_text);
}

TEST(IrBuilders, PayloadsOfEachVariant) {
  IrArena arena;
  const Ir flat = arena.text("f");
  const Ir broken = arena.text("b");
  const Ir choice = arena.if_break(flat, broken);
  EXPECT_EQ(choice.kind(), IrKind::IfBreak);
  EXPECT_TRUE(same_node(choice.flat(), flat));
  EXPECT_TRUE(same_node(choice.broken(), broken));
  EXPECT_TRUE(same_node(arena.indent(flat).child(), flat));
  EXPECT_TRUE(same_node(arena.break_mode(flat).child(), flat));
  EXPECT_EQ(arena.raw_text("x\ny").text(), "x\ny");
  EXPECT_EQ(ir::lbrace_ir(arena).text(), "{");
  EXPECT_EQ(Ir{}.kind(), IrKind::Empty);
  // The variants' tags are their numbers in declaration order.
  EXPECT_EQ(static_cast<int>(IrKind::Text), 0);
  // Checking the first and the last two numbers catches a kind added or removed in between,
  // because that shifts the kinds after it.
  EXPECT_EQ(static_cast<int>(IrKind::ConditionalGroupAllLines), 14);
  EXPECT_EQ(static_cast<int>(IrKind::Empty), 15);
}

TEST(IrBuilders, RefuseBrokenInvariants) {
  IrArena arena;
  IrArena other;
  const std::vector<Ir> none;
  EXPECT_THROW(arena.conditional_group(none), InvariantError);
  EXPECT_THROW(arena.conditional_group_all_lines(none), InvariantError);
  try {
    arena.conditional_group(none);
  } catch (const InvariantError &error) {
    EXPECT_STREQ(error.what(), "Ir::ConditionalGroup builder rejects empty candidate lists");
  }
  // A Text must stay on one line: the printing rules add its whole length to the current column.
  EXPECT_THROW(arena.text("a\nb"), InvariantError);
  // Nodes of two arenas may not be mixed in one tree, neither by a direct builder nor by the
  // `ir::` helpers.
  EXPECT_THROW(arena.indent(other.text("x")), InvariantError);
  EXPECT_THROW(ir::concat2(arena, arena.text("a"), other.text("b")), InvariantError);
  // Asking a node for a payload it does not have.
  EXPECT_THROW((void)arena.text("a").items(), InvariantError);
  // Payload accessors check the kind, so code must look at `kind()` before it asks for items, text
  // or flags.
  EXPECT_THROW((void)arena.line().text(), InvariantError);
  EXPECT_THROW((void)arena.text("a").group_flags(), InvariantError);
}

TEST(IrBuilders, CountNonCommentElements) {
  // `x`, the comment `# c`, a call node, a space and the comment `# d`:
  // nodes always count, comment tokens never.
  const std::string text = "x# cf # d";
  // Tokens are given as start and end offsets into the text: x is 0..1, "# c" 1..4, f 4..5, the
  // space 5..6 and "# d" 6..9, so they cover all nine bytes in order.
  cst::TreeBuilder builder(SharedText(text), cst::Language::R);
  builder.token(cst::CstKind::IDENT, 0, 1);
  builder.token(cst::CstKind::COMMENT, 1, 4);
  // The identifier f goes inside the call node and so is no child of the root; the root has five
  // children, not six.
  builder.start_node(cst::CstKind::CALL_EXPR);
  builder.token(cst::CstKind::IDENT, 4, 5);
  builder.finish_node();
  builder.token(cst::CstKind::WHITESPACE, 5, 6);
  builder.token(cst::CstKind::COMMENT, 6, 9);
  const auto tree = builder.finish();
  std::vector<cst::CstElement> elements(tree->root().children().begin(),
                                        tree->root().children().end());
  ASSERT_EQ(elements.size(), 5U);
  // Five elements less two comments give three, so whitespace counts as an element here.
  EXPECT_EQ(ir::count_non_comment_elements(elements), 3U);
  EXPECT_EQ(ir::count_non_comment_elements({}), 0U);
}

} // namespace
} // namespace orvex::formatter
