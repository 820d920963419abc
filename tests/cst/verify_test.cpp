// Tree verification: a built tree verifies, and each kind of damage to the
// arena's arrays is reported by the first invariant it breaks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-parser/cst/builder.hpp"
#include "orvex-parser/cst/verify.hpp"
#include "tests/cst/tree_test_access.hpp"

namespace orvex::cst {

namespace {

// "f(x, 1L)\n": tokens f ( x , _ 1L ) \n are 0..7; nodes ARG(x) 0, ARG(1L)
// 1, ARG_LIST 2, CALL_EXPR 3, ROOT 4. ARG_LIST's children ( ARG , _ ARG )
// are slots 2..7 of the child array, and ROOT's (CALL_EXPR, \n) are 10 and 11.
TreePtr call_tree() {
  TreeBuilder builder(SharedText("f(x, 1L)\n"), Language::R);
  builder.start_node(CstKind::CALL_EXPR);
  builder.token(CstKind::IDENT, 0, 1);
  builder.start_node(CstKind::ARG_LIST);
  builder.token(CstKind::LPAREN, 1, 2);
  builder.start_node(CstKind::ARG);
  builder.token(CstKind::IDENT, 2, 3);
  builder.finish_node();
  builder.token(CstKind::COMMA, 3, 4);
  builder.token(CstKind::WHITESPACE, 4, 5);
  builder.start_node(CstKind::ARG);
  builder.token(CstKind::INT, 5, 7);
  builder.finish_node();
  builder.token(CstKind::RPAREN, 7, 8);
  builder.finish_node();
  builder.finish_node();
  builder.token(CstKind::NEWLINE, 8, 9);
  return builder.finish();
}

TEST(Verify, BuiltTreesVerify) {
  EXPECT_TRUE(verify(*call_tree()));
  EXPECT_TRUE(verify(*TreeBuilder(SharedText(), Language::R).finish()));
  // DCF trees reuse small kind numbers; only R trees have their kinds checked.
  TreeBuilder dcf(SharedText("x"), Language::Dcf);
  dcf.token(RawKind{200}, 0, 1);
  EXPECT_TRUE(verify(*dcf.finish()));
}

TEST(Verify, EachDamageIsNamedByTheInvariantItBreaks) {
  // Legend: what is broken, how, and the description `verify` gives.
  struct Case {
    const char *what;
    std::function<void(TreeTestAccess)> damage;
    std::string message;
  };
  const Case cases[] = {
      {"array lengths", [](TreeTestAccess t) { t.token_kinds().push_back(1); },
       "the token arrays have different lengths"},
      {"child array length", [](TreeTestAccess t) { t.children().push_back(0); },
       "the child array holds 13 elements, not 12 (every element but the root once)"},
      {"first start", [](TreeTestAccess t) { t.token_starts()[0] = 1; },
       "the first token starts at byte 1, not 0"},
      {"tiling order", [](TreeTestAccess t) { t.token_starts()[3] = 1; },
       "token 2 ends at byte 1, before its start at byte 2"},
      {"tiling end", [](TreeTestAccess t) { t.token_starts().back() = 8; },
       "the tokens end at byte 8 but the source has 9"},
      {"root kind", [](TreeTestAccess t) { t.node_kinds().back() = 5; },
       "the root has kind 5, not 0"},
      {"inner root kind", [](TreeTestAccess t) { t.node_kinds()[2] = 0; },
       "node 2 has the root's kind 0"},
      {"unknown kind", [](TreeTestAccess t) { t.token_kinds()[4] = 200; },
       "token 4 has unknown kind 200"},
      {"root parent", [](TreeTestAccess t) { t.node_parents().back() = 3; },
       "the root has parent 3"},
      {"child ranges", [](TreeTestAccess t) { t.node_child_begin().back() = 11; },
       "the child ranges do not cover the child array"},
      {"token parent", [](TreeTestAccess t) { t.token_parents()[3] = 3; },
       "node 2: child 2 (token 3) has parent 3"},
      {"child that closes later",
       [](TreeTestAccess t) {
         // ARG_LIST (node 2) claims CALL_EXPR (node 3) as its first child.
         std::swap(t.children()[2], t.children()[10]);
       },
       "node 2: child 0 (node 3) does not close before it"},
      {"tokens out of order",
       [](TreeTestAccess t) {
         // `,` and ` ` trade places.
         std::swap(t.children()[4], t.children()[5]);
       },
       "node 2: child 2 (token 4) stands where token 3 belongs"},
      {"node token range",
       [](TreeTestAccess t) {
         t.node_token_end()[2] = 6;
         t.node_token_counts()[2] = 5;
       },
       "node 2 covers tokens 1..6 but its children end at token 7"},
  };
  for (const Case &c : cases) {
    SyntaxTree damaged = *call_tree();
    c.damage(TreeTestAccess{damaged});
    const auto verified = verify(damaged);
    ASSERT_FALSE(verified) << c.what;
    EXPECT_EQ(verified.error(), c.message) << c.what;
  }
}

TEST(Verify, AnEmptyNodeInTwoSlotsIsCaught) {
  // Slots are not stored, so an empty node standing twice among its
  // parent's children (and its empty sibling in none) breaks no token
  // order; node children must close in the order they stand.
  TreeBuilder builder(SharedText("x"), Language::R);
  builder.start_node(CstKind::ERROR);
  builder.finish_node();
  builder.start_node(CstKind::ERROR);
  builder.finish_node();
  builder.token(CstKind::IDENT, 0, 1);
  SyntaxTree damaged = *builder.finish();
  ASSERT_TRUE(verify(damaged));
  TreeTestAccess{damaged}.children()[1] = TreeTestAccess{damaged}.children()[0];
  const auto verified = verify(damaged);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error(), "node 2: child 1 (node 0) does not close after the node before it");
}

TEST(Verify, TheThrowingFormNamesTheTree) {
  SyntaxTree damaged = *call_tree();
  TreeTestAccess{damaged}.token_starts().back() = 8;
  try {
    verify_or_throw(damaged);
    FAIL() << "no InvariantError";
  } catch (const InvariantError &error) {
    EXPECT_EQ(std::string(error.what()),
              "syntax tree: the tokens end at byte 8 but the source has 9");
  }
  EXPECT_NO_THROW(verify_or_throw(*call_tree()));
}

} // namespace
} // namespace orvex::cst
