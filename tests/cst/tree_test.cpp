// The syntax tree: kinds, events, building, navigation, covering elements,
// splicing, and concurrent reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-parser/cst/builder.hpp"
#include "orvex-parser/cst/event.hpp"
#include "orvex-parser/cst/kind.hpp"
#include "orvex-parser/cst/tree.hpp"
#include "orvex-parser/cst/verify.hpp"
#include "tests/cst/tree_test_access.hpp"

namespace orvex::cst {
namespace {

// A tree written as a list of steps: open a node, a token with its text, close.
struct Step {
  enum { Open, Token, Close } what;
  CstKind kind = CstKind::ERROR;
  std::string_view text = {};
};
Step open(CstKind kind) { return {Step::Open, kind}; }
Step tok(CstKind kind, std::string_view text) { return {Step::Token, kind, text}; }
Step close() { return {Step::Close}; }

struct Built {
  std::string text;
  std::vector<SourceToken> tokens;
  EventList events;
  std::shared_ptr<const SyntaxTree> tree;
};

Built build(const std::vector<Step> &steps) {
  Built b;
  for (const Step &step : steps) {
    switch (step.what) {
    case Step::Open:
      b.events.push_back(TreeEvent::enter(step.kind));
      break;
    case Step::Token: {
      auto start = static_cast<std::uint32_t>(b.text.size());
      b.text += step.text;
      b.tokens.push_back({start, static_cast<std::uint32_t>(b.text.size()), to_raw(step.kind)});
      b.events.push_back(TreeEvent::token(b.tokens.size() - 1));
      break;
    }
    case Step::Close:
      b.events.push_back(TreeEvent::leave());
      break;
    }
  }
  b.tree = build_tree(SharedText(b.text), b.tokens, b.events);
  return b;
}

// "KIND[children]" for nodes, "KIND'text'" for tokens, built with the walk.
std::string dump(CstNode top) {
  std::string out;
  for (WalkEvent event : top.preorder()) {
    switch (event.kind) {
    case WalkEvent::Kind::Enter:
      if (!out.empty() && out.back() != '[') {
        out += ' ';
      }
      out += kind_name(event.element.kind());
      out += '[';
      break;
    case WalkEvent::Kind::Token:
      if (!out.empty() && out.back() != '[') {
        out += ' ';
      }
      out += kind_name(event.element.kind());
      out += '\'';
      out += event.element.text();
      out += '\'';
      break;
    case WalkEvent::Kind::Leave:
      out += ']';
      break;
    }
  }
  return out;
}

// f(x, 1) with trivia, as a call with an argument list.
std::vector<Step> call_steps() {
  return {open(CstKind::CALL_EXPR),
          tok(CstKind::IDENT, "f"),
          open(CstKind::ARG_LIST),
          tok(CstKind::LPAREN, "("),
          open(CstKind::ARG),
          tok(CstKind::IDENT, "x"),
          close(),
          tok(CstKind::COMMA, ","),
          tok(CstKind::WHITESPACE, " "),
          open(CstKind::ARG),
          tok(CstKind::INT, "1L"),
          close(),
          tok(CstKind::RPAREN, ")"),
          close(),
          close(),
          tok(CstKind::NEWLINE, "\n")};
}

TEST(CstKind, RawValuesAndNames) {
  struct Case {
    RawKind raw;
    CstKind kind;
    std::string_view name;
  };
  const Case cases[] = {
      {0, CstKind::ROOT, "ROOT"},
      {63, CstKind::ASSIGN_EQ, "ASSIGN_EQ"},
      {69, CstKind::ERROR, "ERROR"},
      {72, CstKind::WALRUS, "WALRUS"},
      {106, CstKind::ROXYGEN_MD_INDENTED_CODE, "ROXYGEN_MD_INDENTED_CODE"},
      {107, CstKind::ERROR, "ERROR"},
      {65535, CstKind::ERROR, "ERROR"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(kind_from_raw(c.raw), c.kind) << c.raw;
    EXPECT_EQ(kind_name(kind_from_raw(c.raw)), c.name) << c.raw;
  }
  std::set<std::string_view> names;
  for (RawKind raw = 0; raw < kCstKindCount; ++raw) {
    names.insert(kind_name(kind_from_raw(raw)));
  }
  EXPECT_EQ(names.size(), kCstKindCount) << "every kind has a distinct name";
}

TEST(TreeEvent, PushEmptyErrorGivesOneChildlessErrorNode) {
  EventList events;
  push_empty_error(events);
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0], TreeEvent::enter(CstKind::ERROR));
  EXPECT_EQ(events[1], TreeEvent::leave());

  auto tree = build_tree(SharedText(), {}, events);
  CstNode root = tree->root();
  ASSERT_EQ(root.child_count(), 1U);
  CstNode error = root.first_child().as_node();
  EXPECT_EQ(error.kind(), CstKind::ERROR);
  EXPECT_EQ(error.child_count(), 0U);
  EXPECT_TRUE(error.span().empty());
  EXPECT_FALSE(error.first_token());
}

TEST(TreeBuilder, EmptyEventListGivesAnEmptyRoot) {
  auto tree = build_tree(SharedText(), {}, {});
  CstNode root = tree->root();
  EXPECT_EQ(root.kind(), CstKind::ROOT);
  EXPECT_EQ(root.child_count(), 0U);
  EXPECT_EQ(root.span(), (TextSpan{0, 0}));
  EXPECT_FALSE(root.parent());
  EXPECT_EQ(dump(root), "ROOT[]");
}

TEST(TreeBuilder, ShapesAndSpans) {
  Built b = build(call_steps());
  CstNode root = b.tree->root();
  EXPECT_EQ(dump(root), "ROOT[CALL_EXPR[IDENT'f' ARG_LIST[LPAREN'(' ARG[IDENT'x'] COMMA',' "
                        "WHITESPACE' ' ARG[INT'1L'] RPAREN')']] NEWLINE'\n']");
  EXPECT_EQ(root.text(), "f(x, 1L)\n");
  CstNode call = root.first_child_node();
  EXPECT_EQ(call.span(), (TextSpan{0, 8}));
  CstNode args = call.child(1).as_node();
  EXPECT_EQ(args.kind(), CstKind::ARG_LIST);
  EXPECT_EQ(args.text(), "(x, 1L)");
  EXPECT_EQ(args.first_token().text(), "(");
  EXPECT_EQ(args.last_token().text(), ")");
  EXPECT_EQ(args.child_count(), 6U);
  EXPECT_FALSE(args.child(6));
}

TEST(TreeBuilder, EmptyNodesStandWhereTheyAre) {
  // `f()` with an empty argument list, and an empty ERROR node after `+`.
  Built b = build({open(CstKind::CALL_EXPR), tok(CstKind::IDENT, "f"), open(CstKind::ARG_LIST),
                   close(), close(), open(CstKind::BINARY_EXPR), tok(CstKind::IDENT, "x"),
                   tok(CstKind::PLUS, "+"), open(CstKind::ERROR), close(), close()});
  CstNode root = b.tree->root();
  CstNode args = root.first_child_node().child(1).as_node();
  EXPECT_EQ(args.span(), (TextSpan{1, 1}));
  CstNode error = root.child(1).as_node().child(2).as_node();
  EXPECT_EQ(error.kind(), CstKind::ERROR);
  EXPECT_EQ(error.span(), (TextSpan{3, 3}));
  EXPECT_EQ(error.text(), "");
}

TEST(TreeBuilder, MalformedEventsAreInvariantErrors) {
  struct Case {
    const char *what;
    EventList events;
  };
  const std::vector<SourceToken> tokens = {{0, 1, to_raw(CstKind::IDENT)}};
  const Case cases[] = {
      {"leave without enter", {TreeEvent::token(0), TreeEvent::leave()}},
      {"node left open", {TreeEvent::enter(CstKind::ARG), TreeEvent::token(0)}},
      {"token index past the end", {TreeEvent::token(1)}},
      {"token twice", {TreeEvent::token(0), TreeEvent::token(0)}},
      {"token missing", {}},
      {"enter of the root",
       {TreeEvent::enter(CstKind::ROOT), TreeEvent::token(0), TreeEvent::leave()}},
      // Trees keep a kind in one byte; a larger one is never cut short.
      {"node kind above 255", {TreeEvent::enter_raw(300), TreeEvent::token(0), TreeEvent::leave()}},
      {"token kind above 255", {TreeEvent::synthesized_raw(256, 0, 1)}},
  };
  for (const Case &c : cases) {
    EXPECT_THROW(build_tree(SharedText("x"), tokens, c.events), InvariantError) << c.what;
  }
}

TEST(TreeBuilder, SynthesizedTokensAreSlicesOfTheSource) {
  // One lexer token "#' @param x" split into three tree tokens.
  const std::vector<SourceToken> tokens = {{0, 11, to_raw(CstKind::ROXYGEN_TEXT)}};
  EventList events = {TreeEvent::enter(CstKind::ROXYGEN_BLOCK),
                      TreeEvent::synthesized(CstKind::ROXYGEN_MARKER, 0, 2),
                      TreeEvent::synthesized(CstKind::WHITESPACE, 2, 3),
                      TreeEvent::synthesized(CstKind::ROXYGEN_TEXT, 3, 11), TreeEvent::leave()};
  auto tree = build_tree(SharedText("#' @param x"), tokens, events);
  EXPECT_EQ(dump(tree->root()),
            "ROOT[ROXYGEN_BLOCK[ROXYGEN_MARKER'#'' WHITESPACE' ' ROXYGEN_TEXT'@param x']]");
}

// Everything navigation reads of a tree: the shape, every token's parent
// and every node's parent, by id.
std::string structure(const SyntaxTree &tree) {
  std::string out = dump(tree.root());
  for (std::uint32_t i = 0; i < tree.token_count(); ++i) {
    out += ' ' + std::to_string(tree.token(TokenId(i)).parent().id().value());
  }
  out += " |";
  for (std::uint32_t i = 0; i < tree.node_count(); ++i) {
    const CstNode parent = CstNode(&tree, NodeId(i)).parent();
    out += ' ' + (parent ? std::to_string(parent.id().value()) : std::string("-"));
  }
  return out;
}

// Adds `n` one-byte names from byte `at` on.
void add(TreeBuilder &builder, std::uint32_t &at, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i, ++at) {
    builder.token(CstKind::IDENT, at, at + 1);
  }
}

// Adds `n` empty `ERROR` nodes.
void add_empty_nodes(TreeBuilder &builder, int n) {
  for (int i = 0; i < n; ++i) {
    builder.start_node(CstKind::ERROR);
    builder.finish_node();
  }
}

TEST(TreeBuilder, CheckpointsRollBackAndWrapAsIfBuiltStraight) {
  // Each case builds one text twice: once with a part parsed on trial and
  // dropped, or a node opened after its first child, and once straight.
  // The texts are one-byte names; the tokens left at the end go to the root.
  using Build = void (*)(TreeBuilder &, std::uint32_t &);
  struct Case {
    const char *what;
    std::uint32_t length;
    Build trial;
    Build straight;
  };
  const Case cases[] = {
      {"a rollback past the start of a block of 64 tokens", 100,
       [](TreeBuilder &b, std::uint32_t &at) {
         add(b, at, 10);
         const TreeBuilder::Checkpoint cp = b.checkpoint();
         b.start_node(CstKind::ARG);
         add(b, at, 70);
         b.finish_node();
         b.start_node(CstKind::ERROR);
         b.finish_node();
         b.rollback(cp);
         at = 10;
         add(b, at, 5);
       },
       [](TreeBuilder &b, std::uint32_t &at) { add(b, at, 15); }},
      // The block's first token has its parent 70,000 nodes later, and the
      // block covers 70,001 tokens: both are kept apart, and both go. The
      // same token then has a far parent again, another one.
      {"a rollback of a far parent", 70'010,
       [](TreeBuilder &b, std::uint32_t &at) {
         const TreeBuilder::Checkpoint cp = b.checkpoint();
         b.start_node(CstKind::BLOCK_EXPR);
         add(b, at, 1);
         add_empty_nodes(b, 70'000);
         add(b, at, 70'000);
         b.finish_node();
         b.rollback(cp);
         at = 0;
         b.start_node(CstKind::ARG);
         add(b, at, 1);
         add_empty_nodes(b, 70'001);
         add(b, at, 2);
         b.finish_node();
       },
       [](TreeBuilder &b, std::uint32_t &at) {
         b.start_node(CstKind::ARG);
         add(b, at, 1);
         add_empty_nodes(b, 70'001);
         add(b, at, 2);
         b.finish_node();
       }},
      // Node 0 covers 70,001 tokens both times, from another first token.
      {"a rollback of a node of many tokens", 70'010,
       [](TreeBuilder &b, std::uint32_t &at) {
         const TreeBuilder::Checkpoint cp = b.checkpoint();
         b.start_node(CstKind::BLOCK_EXPR);
         add(b, at, 70'001);
         b.finish_node();
         b.rollback(cp);
         at = 0;
         add(b, at, 1);
         b.start_node(CstKind::ARG);
         add(b, at, 70'001);
         b.finish_node();
       },
       [](TreeBuilder &b, std::uint32_t &at) {
         add(b, at, 1);
         b.start_node(CstKind::ARG);
         add(b, at, 70'001);
         b.finish_node();
       }},
      {"a node opened around a token", 3,
       [](TreeBuilder &b, std::uint32_t &at) {
         const TreeBuilder::Checkpoint cp = b.checkpoint();
         add(b, at, 1);
         b.start_node_at(cp, CstKind::CALL_EXPR);
         add(b, at, 1);
         b.finish_node();
       },
       [](TreeBuilder &b, std::uint32_t &at) {
         b.start_node(CstKind::CALL_EXPR);
         add(b, at, 2);
         b.finish_node();
       }},
      {"a node opened around a node, twice", 6,
       [](TreeBuilder &b, std::uint32_t &at) {
         add(b, at, 1);
         const TreeBuilder::Checkpoint cp = b.checkpoint();
         b.start_node(CstKind::ARG);
         add(b, at, 1);
         b.finish_node();
         b.start_node_at(cp, CstKind::BINARY_EXPR);
         add(b, at, 2);
         b.finish_node();
         b.start_node_at(cp, CstKind::CALL_EXPR);
         add(b, at, 1);
         b.finish_node();
       },
       [](TreeBuilder &b, std::uint32_t &at) {
         add(b, at, 1);
         b.start_node(CstKind::CALL_EXPR);
         b.start_node(CstKind::BINARY_EXPR);
         b.start_node(CstKind::ARG);
         add(b, at, 1);
         b.finish_node();
         add(b, at, 2);
         b.finish_node();
         add(b, at, 1);
         b.finish_node();
       }},
      {"a rollback of a node opened around a token", 2,
       [](TreeBuilder &b, std::uint32_t &at) {
         const TreeBuilder::Checkpoint cp = b.checkpoint();
         add(b, at, 1);
         b.start_node_at(cp, CstKind::BINARY_EXPR);
         add(b, at, 1);
         b.rollback(cp);
         at = 0;
         b.start_node(CstKind::ERROR);
         add(b, at, 2);
         b.finish_node();
       },
       [](TreeBuilder &b, std::uint32_t &at) {
         b.start_node(CstKind::ERROR);
         add(b, at, 2);
         b.finish_node();
       }},
  };
  for (const Case &c : cases) {
    const std::string text(c.length, 'a');
    std::string built[2];
    for (int way = 0; way < 2; ++way) {
      TreeBuilder builder(SharedText(text), Language::R);
      std::uint32_t at = 0;
      (way == 0 ? c.trial : c.straight)(builder, at);
      add(builder, at, c.length - at);
      const TreePtr tree = builder.finish();
      const auto verified = verify(*tree);
      ASSERT_TRUE(verified) << c.what << ": " << verified.error();
      built[way] = structure(*tree);
    }
    EXPECT_TRUE(built[0] == built[1]) << c.what;
  }
}

TEST(TreeBuilder, CheckpointsThatDoNotFitAreInvariantErrors) {
  TreeBuilder builder(SharedText("ab"), Language::R);
  const TreeBuilder::Checkpoint before = builder.checkpoint();
  builder.start_node(CstKind::ARG);
  builder.token(CstKind::IDENT, 0, 1);
  const TreeBuilder::Checkpoint inside = builder.checkpoint();
  // A node opened at a checkpoint taken with other nodes open.
  EXPECT_THROW(builder.start_node_at(before, CstKind::CALL_EXPR), InvariantError);
  builder.rollback(before);
  // A checkpoint from past the point rolled back to.
  EXPECT_THROW(builder.rollback(inside), InvariantError);
  builder.token(CstKind::IDENT, 0, 2);
  EXPECT_EQ(dump(builder.finish()->root()), "ROOT[IDENT'ab']");
}

TEST(TreeBuilder, FinishOverCutsTheTextWhereTheTokensEnd) {
  // A parser that read past the part it built.
  {
    TreeBuilder builder(SharedText("x+1;rest"), Language::R);
    builder.token(CstKind::IDENT, 0, 1);
    builder.token(CstKind::PLUS, 1, 2);
    builder.token(CstKind::INT, 2, 3);
    const TreePtr tree = builder.finish_over(SharedText("x+1"));
    EXPECT_EQ(tree->root().text(), "x+1");
    EXPECT_TRUE(verify(*tree));
  }
  TreeBuilder builder(SharedText("x+1;rest"), Language::R);
  builder.token(CstKind::IDENT, 0, 1);
  EXPECT_THROW(builder.finish_over(SharedText("x+")), InvariantError);
}

TEST(Navigation, SiblingsParentsAndTokenOrder) {
  Built b = build(call_steps());
  CstNode root = b.tree->root();
  CstNode call = root.first_child_node();
  CstElement name = call.first_child();
  EXPECT_TRUE(name.is_token());
  EXPECT_EQ(name.parent(), call);
  EXPECT_EQ(name.next_sibling().kind(), CstKind::ARG_LIST);
  EXPECT_FALSE(name.prev_sibling());
  EXPECT_EQ(call.next_sibling().kind(), CstKind::NEWLINE);
  EXPECT_FALSE(call.prev_sibling());
  EXPECT_FALSE(call.next_sibling_node());

  CstNode args = call.child(1).as_node();
  CstNode second_arg = args.first_child_node().next_sibling_node();
  EXPECT_EQ(second_arg.text(), "1L");
  EXPECT_EQ(second_arg.prev_sibling().kind(), CstKind::WHITESPACE);
  EXPECT_EQ(second_arg.prev_sibling_node().text(), "x");

  CstToken comma = b.tree->token_at_offset(3);
  EXPECT_EQ(comma.kind(), CstKind::COMMA);
  EXPECT_EQ(comma.next_token().kind(), CstKind::WHITESPACE);
  EXPECT_EQ(comma.prev_token().text(), "x");
  EXPECT_EQ(comma.prev_token().parent().kind(), CstKind::ARG);
  EXPECT_FALSE(b.tree->token(TokenId(0)).prev_token());
  EXPECT_FALSE(b.tree->token(TokenId(b.tree->token_count() - 1)).next_token());
}

TEST(Navigation, SiblingsInLongChildListsWithEmptyNodes) {
  // An element's place among its siblings is found, not stored: long child
  // lists are searched by where each child starts, which empty nodes share
  // with the token after them. Each token is asked in a shuffled order, so
  // no step follows from the one before.
  TreeBuilder builder(SharedText(std::string(60, 'a')), Language::R);
  std::uint32_t at = 0;
  for (int i = 0; i < 60; ++i) {
    if (i % 3 == 0) {
      builder.start_node(CstKind::ERROR);
      builder.finish_node();
    }
    if (i % 5 == 0) {
      builder.start_node(CstKind::ARG);
      builder.token(CstKind::IDENT, at, at + 1);
      builder.finish_node();
    } else {
      builder.token(CstKind::IDENT, at, at + 1);
    }
    ++at;
  }
  builder.start_node(CstKind::ERROR); // an empty node last
  builder.finish_node();
  const TreePtr tree = builder.finish();
  ASSERT_TRUE(verify(*tree));
  const CstNode root = tree->root();
  const std::vector<CstElement> children(root.children().begin(), root.children().end());
  std::vector<std::size_t> order(children.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (std::size_t i : order) {
    const CstElement child = children[i];
    const CstElement next = i + 1 < children.size() ? children[i + 1] : CstElement();
    const CstElement prev = i > 0 ? children[i - 1] : CstElement();
    EXPECT_EQ(child.next_sibling(), next) << "child " << i;
    EXPECT_EQ(child.prev_sibling(), prev) << "child " << i;
  }
  // The tokens inside the one-child nodes have no siblings.
  EXPECT_FALSE(root.first_child_node().next_sibling_node().first_child().next_sibling());
}

TEST(Navigation, TokenParentsThatCloseFarLaterAndTheRoot) {
  // A token's parent is kept as a short distance from the nodes closed
  // before it; a parent that closes more than 65,533 nodes later, and the
  // root of a large tree, are kept apart. Here `{` and `}` wait for 70,000
  // empty nodes before their block closes, and the tokens around the block
  // belong to the root, whose id is then past that distance too.
  constexpr int kEmptyNodes = 70'000;
  const std::string text = "a\n{}\nb";
  TreeBuilder builder(SharedText(text), Language::R);
  builder.token(CstKind::IDENT, 0, 1);
  builder.token(CstKind::NEWLINE, 1, 2);
  builder.start_node(CstKind::BLOCK_EXPR);
  builder.token(CstKind::LBRACE, 2, 3);
  for (int i = 0; i < kEmptyNodes; ++i) {
    builder.start_node(CstKind::ERROR);
    builder.finish_node();
  }
  builder.token(CstKind::RBRACE, 3, 4);
  builder.finish_node();
  builder.token(CstKind::NEWLINE, 4, 5);
  builder.token(CstKind::IDENT, 5, 6);
  const TreePtr tree = builder.finish();
  const auto verified = verify(*tree);
  ASSERT_TRUE(verified) << verified.error();
  const CstNode root = tree->root();
  const CstNode block = root.first_child_node();
  ASSERT_EQ(block.kind(), CstKind::BLOCK_EXPR);
  for (std::uint32_t id : {0U, 1U, 4U, 5U}) {
    EXPECT_EQ(tree->token(TokenId(id)).parent(), root) << "token " << id;
  }
  const CstToken open = tree->token(TokenId(2));
  const CstToken close = tree->token(TokenId(3));
  EXPECT_EQ(open.parent(), block);
  EXPECT_EQ(close.parent(), block);
  EXPECT_EQ(open.next_sibling().kind(), CstKind::ERROR);
  EXPECT_EQ(close.prev_sibling().kind(), CstKind::ERROR);
  EXPECT_FALSE(close.next_sibling());
  EXPECT_EQ(block.next_sibling(), CstElement(tree->token(TokenId(4))));
}

TEST(Navigation, FarParentsOfNestedNodesThatCloseOutOfTextOrder) {
  // Inner blocks close before the block around them, so the tokens whose
  // parents close far later are noted out of text order: `{{}{}}`, each
  // block with 70,000 empty nodes before its `}`.
  constexpr int kEmptyNodes = 70'000;
  const std::string text = "{{}{}}";
  TreeBuilder builder(SharedText(text), Language::R);
  const auto empties = [&] {
    for (int i = 0; i < kEmptyNodes; ++i) {
      builder.start_node(CstKind::ERROR);
      builder.finish_node();
    }
  };
  builder.start_node(CstKind::BLOCK_EXPR);
  builder.token(CstKind::LBRACE, 0, 1);
  for (std::uint32_t inner : {1U, 3U}) {
    builder.start_node(CstKind::BLOCK_EXPR);
    builder.token(CstKind::LBRACE, inner, inner + 1);
    empties();
    builder.token(CstKind::RBRACE, inner + 1, inner + 2);
    builder.finish_node();
  }
  empties();
  builder.token(CstKind::RBRACE, 5, 6);
  builder.finish_node();
  const TreePtr tree = builder.finish();
  const auto verified = verify(*tree);
  ASSERT_TRUE(verified) << verified.error();
  const CstNode outer = tree->root().first_child_node();
  const CstNode first = outer.first_child_node();
  const CstNode second = first.next_sibling_node();
  const CstNode parents[] = {outer, first, first, second, second, outer};
  for (std::uint32_t id = 0; id < 6; ++id) {
    EXPECT_EQ(tree->token(TokenId(id)).parent(), parents[id]) << "token " << id;
  }
}

TEST(Navigation, ANodeOfManyTokensKeepsItsRange) {
  // A node's token count is kept in two bytes; a node of 65,535 tokens or
  // more is kept apart. The call below covers 70,000 one-byte tokens.
  constexpr std::uint32_t kTokens = 70'000;
  const std::string text(kTokens + 1, 'a');
  TreeBuilder builder(SharedText(text), Language::R);
  builder.start_node(CstKind::CALL_EXPR);
  for (std::uint32_t i = 0; i < kTokens; ++i) {
    builder.token(CstKind::IDENT, i, i + 1);
  }
  builder.finish_node();
  builder.start_node(CstKind::ARG);
  builder.token(CstKind::IDENT, kTokens, kTokens + 1);
  builder.finish_node();
  const TreePtr tree = builder.finish();
  const auto verified = verify(*tree);
  ASSERT_TRUE(verified) << verified.error();
  const CstNode call = tree->root().first_child_node();
  EXPECT_EQ(call.span(), (TextSpan{0, kTokens}));
  EXPECT_EQ(call.first_token().id(), TokenId(0));
  EXPECT_EQ(call.last_token().id(), TokenId(kTokens - 1));
  EXPECT_EQ(call.next_sibling().span(), (TextSpan{kTokens, kTokens + 1}));
  EXPECT_EQ(tree->root().span(), (TextSpan{0, kTokens + 1}));
  EXPECT_EQ(tree->token(TokenId(kTokens - 1)).next_sibling(), CstElement());
  EXPECT_EQ(tree->root().covering_element({5, 9}), CstElement(call));
}

// Token and node ids index different arrays, so neither converts to the
// other nor to a bare integer.
static_assert(!std::is_convertible_v<TokenId, NodeId> && !std::is_convertible_v<NodeId, TokenId>);
static_assert(!std::is_convertible_v<std::uint32_t, NodeId> &&
              !std::is_convertible_v<NodeId, std::uint32_t>);

TEST(Ids, HandlesGiveIdsThatFindThemAgainAndKeySideTables) {
  Built b = build(call_steps()); // "f(x, 1L)\n"
  const SyntaxTree &tree = *b.tree;
  // Nodes close children first: the root has the highest id.
  EXPECT_EQ(tree.root().id(), NodeId(tree.node_count() - 1));
  EXPECT_EQ(tree.node(tree.root().id()), tree.root());
  CstToken comma = tree.token_at_offset(3);
  EXPECT_EQ(comma.id(), TokenId(3));
  EXPECT_EQ(tree.token(comma.id()), comma);
  EXPECT_LT(comma.prev_token().id(), comma.id());
  // `kNone` and ids past the end find nothing.
  EXPECT_TRUE(NodeId().is_none());
  EXPECT_EQ(NodeId(), NodeId::kNone);
  EXPECT_EQ(TokenId::none(), TokenId::kNone);
  EXPECT_FALSE(tree.node(NodeId::kNone));
  EXPECT_FALSE(tree.token(TokenId::kNone));
  EXPECT_FALSE(tree.token(TokenId(tree.token_count())));
  // A side table by node: a vector indexed by `index()`, or a hash map.
  std::vector<std::uint32_t> child_counts(tree.node_count());
  std::unordered_map<NodeId, CstKind> kinds;
  for (WalkEvent event : tree.root().preorder()) {
    if (event.kind == WalkEvent::Kind::Enter) {
      const CstNode node = event.element.as_node();
      child_counts[node.id().index()] = node.child_count();
      kinds[node.id()] = node.kind();
    }
  }
  EXPECT_EQ(child_counts[tree.root().id().index()], 2U);
  EXPECT_EQ(kinds.size(), tree.node_count());
  EXPECT_EQ(kinds.at(comma.parent().id()), CstKind::ARG_LIST);
}

TEST(Navigation, TokenAtOffset) {
  Built b = build(call_steps()); // "f(x, 1L)\n"
  struct Case {
    std::uint32_t offset;
    std::string_view token; // "" for none
  };
  const Case cases[] = {{0, "f"}, {1, "("}, {5, "1L"}, {6, "1L"}, {8, "\n"}, {9, "\n"}, {10, ""}};
  for (const Case &c : cases) {
    CstToken token = b.tree->token_at_offset(c.offset);
    EXPECT_EQ(token ? token.text() : "", c.token) << c.offset;
  }
}

TEST(Navigation, CoveringElement) {
  Built b = build(call_steps()); // "f(x, 1L)\n"
  CstNode root = b.tree->root();
  struct Case {
    TextSpan span;
    std::string_view kind; // "" for none
    std::string_view text;
  };
  const Case cases[] = {
      {{5, 6}, "INT", "1L"}, // inside one token
      {{5, 7}, "INT", "1L"}, // exactly one token
      {{5, 5}, "INT", "1L"}, // empty: the token that starts there
      {{2, 6}, "ARG_LIST", "(x, 1L)"},
      {{0, 2}, "CALL_EXPR", "f(x, 1L)"},
      {{7, 9}, "ROOT", "f(x, 1L)\n"},
      {{9, 9}, "NEWLINE", "\n"}, // empty at the very end: the last token
      {{0, 10}, "", ""},         // past the end
      {{4, 3}, "", ""},          // reversed
  };
  for (const Case &c : cases) {
    CstElement element = root.covering_element(c.span);
    EXPECT_EQ(element ? kind_name(element.kind()) : "", c.kind)
        << c.span.start << ".." << c.span.end;
    EXPECT_EQ(element ? element.text() : "", c.text);
  }
  // Below a subtree, the search stays inside it.
  CstNode args = root.first_child_node().child(1).as_node();
  EXPECT_EQ(args.covering_element({0, 2}), CstElement());
  EXPECT_EQ(args.covering_element({2, 6}), CstElement(args));
}

TEST(Navigation, PreorderSkipsSubtrees) {
  Built b = build(call_steps());
  std::string seen;
  auto walk = b.tree->root().preorder();
  for (auto it = walk.begin(); it != walk.end(); ++it) {
    WalkEvent event = *it;
    if (event.kind == WalkEvent::Kind::Enter) {
      seen += std::string(kind_name(event.element.kind())) + " ";
      if (event.element.kind() == CstKind::ARG_LIST) {
        it.skip_subtree();
      }
    }
  }
  EXPECT_EQ(seen, "ROOT CALL_EXPR ARG_LIST ");
}

TEST(Language, DcfKindsAreNeverReadAsRKinds) {
  const std::vector<SourceToken> tokens = {{0, 7, 7}}; // a DCF FIELD_NAME
  EventList events = {TreeEvent::enter_raw(1), TreeEvent::token(0), TreeEvent::leave()};
  auto tree = build_tree(SharedText("Package"), tokens, events, Language::Dcf);
  EXPECT_EQ(tree->language(), Language::Dcf);
  CstNode record = tree->root().first_child_node();
  EXPECT_EQ(record.raw_kind(), 1);
  EXPECT_THROW((void)record.kind(), InvariantError);
  EXPECT_THROW((void)record.first_token().kind(), InvariantError);
}

// ---------------------------------------------------------------- splicing

TEST(ReplaceElement, SplicesANodeAndShiftsTheRest) {
  Built old = build(call_steps()); // "f(x, 1L)\n"
  // Replace the first argument `x` by `long_name`.
  Built part = build({open(CstKind::ARG), tok(CstKind::IDENT, "long_name"), close()});
  CstNode args = old.tree->root().first_child_node().child(1).as_node();
  CstNode first_arg = args.first_child_node();
  auto tree = replace_element(*old.tree, first_arg, part.tree->root().first_child_node(),
                              SharedText("f(long_name, 1L)\n"));
  EXPECT_EQ(dump(tree->root()),
            "ROOT[CALL_EXPR[IDENT'f' ARG_LIST[LPAREN'(' ARG[IDENT'long_name'] COMMA',' "
            "WHITESPACE' ' ARG[INT'1L'] RPAREN')']] NEWLINE'\n']");
  EXPECT_EQ(tree->token_at_offset(14).text(), "1L");
  // The old tree is unchanged.
  EXPECT_EQ(old.tree->root().text(), "f(x, 1L)\n");
}

TEST(ReplaceElement, TokensRootsAndMismatchedTexts) {
  Built old = build(call_steps());
  Built token_tree = build({tok(CstKind::FLOAT, "2.5")});
  CstToken int_token = old.tree->token_at_offset(5);
  auto tree = replace_element(*old.tree, int_token, token_tree.tree->token(TokenId(0)),
                              SharedText("f(x, 2.5)\n"));
  EXPECT_EQ(tree->token_at_offset(5).kind(), CstKind::FLOAT);
  EXPECT_EQ(tree->root().text(), "f(x, 2.5)\n");

  // Replacing the root by another root gives the other tree's shape.
  Built other = build({tok(CstKind::IDENT, "y")});
  auto whole = replace_element(*old.tree, old.tree->root(), other.tree->root(), SharedText("y"));
  EXPECT_EQ(dump(whole->root()), "ROOT[IDENT'y']");

  EXPECT_THROW(replace_element(*old.tree, int_token, token_tree.tree->token(TokenId(0)),
                               SharedText("f(x, 9.9)\n")),
               InvariantError);
  EXPECT_THROW(
      replace_element(*old.tree, token_tree.tree->token(TokenId(0)), int_token, SharedText("1L")),
      InvariantError);
}

// ----------------------------------------------------------- random trees

// Random balanced event lists over random token texts.
Built random_tree(std::mt19937_64 &random) {
  static constexpr CstKind kNodeKinds[] = {CstKind::CALL_EXPR, CstKind::ARG_LIST,
                                           CstKind::ARG,       CstKind::BINARY_EXPR,
                                           CstKind::ERROR,     CstKind::BLOCK_EXPR};
  static constexpr CstKind kTokenKinds[] = {CstKind::IDENT,   CstKind::WHITESPACE, CstKind::NEWLINE,
                                            CstKind::COMMENT, CstKind::STRING,     CstKind::PLUS};
  std::vector<Step> steps;
  std::vector<std::string> texts; // owns the token texts
  texts.reserve(512);
  int depth = 0;
  const int n = static_cast<int>(random() % 400);
  for (int i = 0; i < n; ++i) {
    switch (random() % 4) {
    case 0:
      if (depth < 40) {
        steps.push_back(open(kNodeKinds[random() % std::size(kNodeKinds)]));
        ++depth;
      }
      break;
    case 1:
      if (depth > 0) {
        steps.push_back(close());
        --depth;
      }
      break;
    default: {
      std::string text(1 + random() % 5, static_cast<char>('a' + random() % 26));
      if (random() % 8 == 0) {
        text = "\xC3\xA9\n"; // multi-byte text and line breaks
      }
      texts.push_back(std::move(text));
      steps.push_back(tok(kTokenKinds[random() % std::size(kTokenKinds)], texts.back()));
      break;
    }
    }
  }
  while (depth-- > 0) {
    steps.push_back(close());
  }
  return build(steps);
}

// Checks that the tree verifies and that navigation agrees with it: the walk
// gives back the text, children and siblings agree, and every token is found
// by its offset and covers its own span.
void check_tree(const Built &b) {
  const SyntaxTree &tree = *b.tree;
  const auto verified = verify(tree);
  ASSERT_TRUE(verified) << verified.error();
  CstNode root = tree.root();
  std::string joined;
  std::uint32_t n_entered = 0;
  for (WalkEvent event : root.preorder()) {
    if (event.kind == WalkEvent::Kind::Enter) {
      ++n_entered;
      CstNode node = event.element.as_node();
      std::uint32_t index = 0;
      CstElement previous;
      for (CstElement child : node.children()) {
        ASSERT_EQ(child, node.child(index));
        ASSERT_EQ(child.parent(), node);
        ASSERT_EQ(child.prev_sibling(), previous);
        if (previous) {
          ASSERT_EQ(previous.next_sibling(), child);
        }
        previous = child;
        ++index;
      }
      ASSERT_EQ(index, node.child_count());
      if (previous) {
        ASSERT_FALSE(previous.next_sibling());
      }
    } else if (event.kind == WalkEvent::Kind::Token) {
      CstToken token = event.element.as_token();
      ASSERT_EQ(token.span().start, static_cast<std::uint32_t>(joined.size()));
      ASSERT_EQ(tree.token_at_offset(token.span().start), token);
      ASSERT_EQ(root.covering_element(token.span()), CstElement(token));
      joined += token.text();
    }
  }
  ASSERT_EQ(joined, b.text);
  ASSERT_EQ(n_entered, tree.node_count());
}

TEST(RandomTrees, TextRoundTripsSpansNestAndNavigationAgrees) {
  std::mt19937_64 random(20261215);
  for (int round = 0; round < 300; ++round) {
    Built b = random_tree(random);
    ASSERT_NO_FATAL_FAILURE(check_tree(b)) << "round " << round;
  }
}

// Any element of `old`'s tree, a token or a node, and the text with
// `part`'s text in its place.
struct SpliceCase {
  CstElement target;
  std::string text;
};

SpliceCase random_splice(const Built &old, const Built &part, std::mt19937_64 &random) {
  std::vector<CstElement> elements;
  for (WalkEvent event : old.tree->root().preorder()) {
    if (event.kind != WalkEvent::Kind::Leave) {
      elements.push_back(event.element);
    }
  }
  const CstElement target = elements[random() % elements.size()];
  return {target,
          old.text.substr(0, target.span().start) + part.text + old.text.substr(target.span().end)};
}

void steps_below(CstNode top, CstElement target, CstElement part, std::vector<Step> &steps);

// The steps that build `element`: a root stands for its children.
void steps_of(CstElement element, std::vector<Step> &steps) {
  if (element.is_token()) {
    steps.push_back(tok(element.kind(), element.text()));
  } else if (!element.parent()) {
    steps_below(element.as_node(), {}, {}, steps);
  } else {
    steps.push_back(open(element.kind()));
    steps_below(element.as_node(), {}, {}, steps);
    steps.push_back(close());
  }
}

// The steps that build what lies below `top`, with `target` (when set) given
// `part` in its place.
void steps_below(CstNode top, CstElement target, CstElement part, std::vector<Step> &steps) {
  for (const CstElement child : top.children()) {
    if (target && child == target) {
      steps_of(part, steps);
    } else if (child.is_token()) {
      steps.push_back(tok(child.kind(), child.text()));
    } else {
      steps.push_back(open(child.kind()));
      steps_below(child.as_node(), target, part, steps);
      steps.push_back(close());
    }
  }
}

// Every element in preorder with its id, its parent's id and its extent:
// two trees read the same here only when their arrays agree.
std::string layout(const SyntaxTree &tree) {
  std::string out;
  for (WalkEvent event : tree.root().preorder()) {
    if (event.kind == WalkEvent::Kind::Leave) {
      continue;
    }
    const CstElement element = event.element;
    const CstNode parent = element.parent();
    out += std::string(kind_name(element.kind())) + "#" +
           std::to_string(element.is_node() ? element.as_node().id().value()
                                            : element.as_token().id().value()) +
           "^" + (parent ? std::to_string(parent.id().value()) : "-") + "@" +
           std::to_string(element.span().start) + "-" + std::to_string(element.span().end) + " ";
  }
  return out;
}

// The part of `part` a splice puts in: its root (its children), or one of
// its nodes or tokens.
CstElement random_part(const Built &part, std::mt19937_64 &random) {
  std::vector<CstElement> elements;
  for (WalkEvent event : part.tree->root().preorder()) {
    if (event.kind != WalkEvent::Kind::Leave) {
      elements.push_back(event.element);
    }
  }
  return random() % 2 == 0 ? CstElement(part.tree->root()) : elements[random() % elements.size()];
}

// A splice gives the tree that building the spliced text whole gives, array
// for array, and keeps every invariant.
TEST(RandomTrees, SplicingAnyElementKeepsTheInvariants) {
  std::mt19937_64 random(7);
  for (int round = 0; round < 600; ++round) {
    Built old = random_tree(random);
    Built part = random_tree(random);
    const CstElement piece = random_part(part, random);
    const std::string piece_text(piece.text());
    auto [target, text] = random_splice(old, part, random);
    text =
        old.text.substr(0, target.span().start) + piece_text + old.text.substr(target.span().end);
    Built spliced;
    spliced.text = text;
    spliced.tree = replace_element(*old.tree, target, piece, SharedText(text));
    ASSERT_NO_FATAL_FAILURE(check_tree(spliced)) << "round " << round;
    std::vector<Step> steps;
    if (target == CstElement(old.tree->root())) {
      steps_of(piece, steps);
    } else {
      steps_below(old.tree->root(), target, piece, steps);
    }
    const Built whole = build(steps);
    ASSERT_EQ(whole.text, text) << "round " << round;
    ASSERT_EQ(layout(*spliced.tree), layout(*whole.tree)) << "round " << round;
    ASSERT_EQ(TreeTestAccess::arrays(*spliced.tree), TreeTestAccess::arrays(*whole.tree))
        << "round " << round;
  }
}

// A tree past the limits of the two-byte fields: a block of more than 65,535
// tokens (its first token kept aside) over more than 65,534 nodes (the
// parents of its early tokens kept aside), with a root token after it.
// Splices that move elements across those limits, either way, give the
// arrays of a whole build.
TEST(ReplaceElement, LongBlocksAndFarParents) {
  std::vector<Step> steps{tok(CstKind::IDENT, "a"), tok(CstKind::NEWLINE, "\n"),
                          open(CstKind::BLOCK_EXPR)};
  // Two tokens and three nodes each.
  const auto items = [&steps](int n) {
    for (int i = 0; i < n; ++i) {
      steps.push_back(tok(CstKind::WHITESPACE, " "));
      steps.push_back(open(CstKind::ARG));
      steps.push_back(open(CstKind::CALL_EXPR));
      steps.push_back(open(CstKind::ERROR));
      steps.push_back(tok(CstKind::IDENT, "x"));
      steps.push_back(close());
      steps.push_back(close());
      steps.push_back(close());
    }
  };
  items(32'000);
  steps.push_back(open(CstKind::BLOCK_EXPR));
  for (int i = 0; i < 3'000; ++i) {
    steps.push_back(tok(CstKind::IDENT, "y"));
  }
  steps.push_back(close());
  items(400);
  steps.push_back(close());
  steps.push_back(tok(CstKind::NEWLINE, "\n"));
  const Built old = build(steps);
  // The block's early tokens and the root's first ones are far from their
  // parents, and the block and the root are long.
  ASSERT_GT(TreeTestAccess::far_parent_count(*old.tree), 0U);
  ASSERT_EQ(TreeTestAccess::large_node_count(*old.tree), 2U);
  const Built small = build({tok(CstKind::IDENT, "z")});
  const Built items_part = [] {
    std::vector<Step> part;
    for (int i = 0; i < 40; ++i) {
      part.push_back(open(CstKind::ARG));
      part.push_back(tok(CstKind::IDENT, "w"));
      part.push_back(close());
    }
    return build(part);
  }();

  const CstNode outer = old.tree->root().first_child_node();
  CstNode inner;
  for (const CstElement child : outer.children()) {
    if (child.is_node() && child.kind() == CstKind::BLOCK_EXPR) {
      inner = child.as_node();
    }
  }
  ASSERT_TRUE(inner);
  const auto check = [](const Built &tree, CstElement target, CstElement piece) {
    const std::string text = tree.text.substr(0, target.span().start) + std::string(piece.text()) +
                             tree.text.substr(target.span().end);
    Built spliced;
    spliced.text = text;
    spliced.tree = replace_element(*tree.tree, target, piece, SharedText(text));
    EXPECT_TRUE(verify(*spliced.tree));
    std::vector<Step> whole_steps;
    steps_below(tree.tree->root(), target, piece, whole_steps);
    const Built whole = build(whole_steps);
    EXPECT_EQ(TreeTestAccess::arrays(*spliced.tree), TreeTestAccess::arrays(*whole.tree));
    return spliced;
  };
  struct Case {
    const char *what;
    CstElement target;
    CstElement piece;
  };
  const Case cases[] = {
      {"the block's first token, far from its parent, by many nodes", outer.first_child(),
       items_part.tree->root()},
      {"a node early in the block by a token", outer.child(1), small.tree->token(TokenId(0))},
      {"the inner block by a token: the outer one falls below the limits", inner,
       small.tree->root()},
      {"a token of the inner block by nodes", inner.child(10), items_part.tree->root()},
      {"the root's first token by nodes", old.tree->root().first_child(),
       items_part.tree->root().first_child_node()},
      {"the root's last token by a token", old.tree->root().last_child(),
       small.tree->token(TokenId(0))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Built spliced = check(old, c.target, c.piece);
    if (c.target == CstElement(inner)) {
      // And back: the inner block in place of the token raises the outer
      // block past the limits again.
      const Built back = [&] {
        const CstNode block = spliced.tree->root().first_child_node();
        CstElement token;
        for (const CstElement child : block.children()) {
          if (child.is_token() && child.text() == "z") {
            token = child;
          }
        }
        return check(spliced, token, inner);
      }();
      EXPECT_EQ(TreeTestAccess::large_node_count(*spliced.tree), 0U); // the root falls too
      EXPECT_EQ(TreeTestAccess::arrays(*back.tree), TreeTestAccess::arrays(*old.tree));
    }
  }
}

TEST(Concurrency, OneTreeWalkedFromEightThreads) {
  std::mt19937_64 random(99);
  std::vector<Step> steps;
  std::vector<std::string> texts;
  texts.reserve(20000);
  for (int i = 0; i < 5000; ++i) {
    steps.push_back(open(CstKind::CALL_EXPR));
    texts.push_back("f" + std::to_string(i));
    steps.push_back(tok(CstKind::IDENT, texts.back()));
    steps.push_back(open(CstKind::ARG_LIST));
    steps.push_back(tok(CstKind::LPAREN, "("));
    steps.push_back(tok(CstKind::RPAREN, ")"));
    steps.push_back(close());
    steps.push_back(close());
    steps.push_back(tok(CstKind::NEWLINE, "\n"));
  }
  Built b = build(steps);
  std::vector<std::size_t> results(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::size_t bytes = 0;
      for (WalkEvent event : b.tree->root().preorder()) {
        if (event.kind == WalkEvent::Kind::Token) {
          bytes += event.element.text().size();
          bytes += event.element.parent().child_count() > 0 ? 0 : 1;
        }
      }
      results[t] = bytes;
    });
  }
  for (auto &thread : threads) {
    thread.join();
  }
  for (std::size_t bytes : results) {
    EXPECT_EQ(bytes, b.text.size());
  }
}

} // namespace
} // namespace orvex::cst
