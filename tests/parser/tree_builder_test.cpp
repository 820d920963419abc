// Replaying events into trees: nesting, forward links, and the invariant
// errors of malformed event lists.
#include "orvex-parser/parser/tree_builder.hpp"

#include <gtest/gtest.h>

#include "orvex-base/error.hpp"
#include "tests/parser/parser_test_support.hpp"

namespace orvex::parser::tree_builder {
namespace {

using cst::CstKind;
using cst::TreeEvent;

// The tests hand build_tree a text, its tokens and an event list, then inspect the tree from its
// root. The lists are written by hand or filled by push_empty_error and push_token_events, so no
// grammar takes part. Token events carry indices into the token list, and the ROOT node comes from
// the builder, not from an event. A malformed list must end in InvariantError.
TEST(TreeBuilder, EmptyEventsGiveAChildlessRoot) {
  auto tree = build_tree(SharedText(), {}, {});
  EXPECT_EQ(tree->root().kind(), CstKind::ROOT);
  EXPECT_EQ(tree->root().child_count(), 0U);
  EXPECT_EQ(tree->root().span(), (cst::TextSpan{0, 0}));
}

TEST(TreeBuilder, EmptyErrorNodeHasAnEmptySpan) {
  cst::EventList events;
  // The two events pushed here yield a node without tokens, which is why an empty text and token
  // list are enough.
  cst::push_empty_error(events);
  ASSERT_EQ(events.size(), 2U);
  auto tree = build_tree(SharedText(), lexer::TokenList{}, events);
  const cst::CstNode error = tree->root().first_child_node();
  ASSERT_TRUE(error);
  EXPECT_EQ(error.kind(), CstKind::ERROR);
  EXPECT_EQ(error.child_count(), 0U);
  EXPECT_TRUE(error.span().empty());
}

TEST(TreeBuilder, ForwardLinksOpenTheOutermostNodeFirst) {
  // `a+b`: the token `a` is wrapped in a BINARY_EXPR, then that in a
  // PAREN_EXPR whose Enter was appended last and reached through links.
  const std::string text = "a+b";
  const lexer::TokenList tokens = lexer::lex(text, false);
  cst::EventList events = {
      TreeEvent::enter(CstKind::BINARY_EXPR), // links to the forwarded Enter below
      TreeEvent::token(0),
      TreeEvent::forwarded_enter(CstKind::PAREN_EXPR),
      TreeEvent::token(1),
      TreeEvent::token(2),
      TreeEvent::leave(),
      TreeEvent::leave(),
  };
  // The forwarded Enter is event 2. Following this link opens PAREN_EXPR before BINARY_EXPR, and
  // the forwarded Enter opens nothing again when the replay gets to it, so two Leave events close
  // everything.
  events[0].payload = 2;
  auto tree = build_tree(SharedText(text), tokens, events);
  EXPECT_EQ(testing::shape(tree->root()), "PAREN_EXPR[BINARY_EXPR[a + b]]");
}

TEST(TreeBuilder, TokensBecomeTheirTreeKinds) {
  const std::string text = "\\(x)";
  const lexer::TokenList tokens = lexer::lex(text, false);
  cst::EventList events;
  // One event per token with no Enter around them puts the tokens directly under the root.
  lexer::push_token_events(events, 0, tokens.size());
  auto tree = build_tree(SharedText(text), tokens, events);
  EXPECT_EQ(tree->root().first_child().kind(), CstKind::FUNCTION_KW);
}

TEST(TreeBuilder, MalformedEventsBreakAnInvariant) {
  const std::string text = "ab";
  // `ab` is a single identifier, so token(0) covers the whole text and token(5) has nothing to
  // refer to.
  const lexer::TokenList tokens = lexer::lex(text, false);
  struct Case {
    const char *name;
    cst::EventList events;
  };
  TreeEvent bad_link = TreeEvent::enter(CstKind::BINARY_EXPR);
  // The list using this link has three events, so 7 points past its end.
  bad_link.payload = 7;
  const Case cases[] = {
      {"token index past the end", {TreeEvent::token(5)}},
      {"leave without open node", {TreeEvent::token(0), TreeEvent::leave()}},
      {"node left open", {TreeEvent::enter(CstKind::ARG), TreeEvent::token(0)}},
      {"root opened by the events",
       {TreeEvent::enter(CstKind::ROOT), TreeEvent::token(0), TreeEvent::leave()}},
      {"token twice", {TreeEvent::token(0), TreeEvent::token(0)}},
      {"forward link past the events", {bad_link, TreeEvent::token(0), TreeEvent::leave()}},
  };
  for (const Case &c : cases) {
    EXPECT_THROW(build_tree(SharedText(text), tokens, c.events), InvariantError) << c.name;
  }
}

} // namespace
} // namespace orvex::parser::tree_builder
