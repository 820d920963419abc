// Roxygen topics: which topic a block joins (`@name`, `@rdname`,
// `@describeIn`, the assigned name), what each block documents (its `@param`
// names, the formals of the function after it, title, return section,
// inherited documentation, merging tags), and the reading of `@param` tags.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orvex-parser/parser/core.hpp"
#include "src/project/roxygen_topics.hpp"

namespace orvex::project::roxygen {
namespace {

using cst::CstKind;
using cst::CstNode;
using Strings = std::vector<std::string>;

cst::ParseResult parse(std::string_view text) {
  return parser::core::parse(text, parser::core::ParseOptions{});
}

// Every node of `kind` under `root`, in preorder.
std::vector<CstNode> nodes_of_kind(CstNode root, CstKind kind) {
  std::vector<CstNode> found;
  for (const cst::WalkEvent event : root.preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Enter && event.element.as_node().kind() == kind) {
      found.push_back(event.element.as_node());
    }
  }
  return found;
}

CstNode first_block(const cst::ParseResult &parsed) {
  const std::vector<CstNode> blocks = nodes_of_kind(parsed.root(), CstKind::ROXYGEN_BLOCK);
  EXPECT_FALSE(blocks.empty());
  return blocks.empty() ? CstNode() : blocks.front();
}

// The topic names of a file with the number of members of each.
std::map<std::string, std::size_t> topic_sizes(const RoxygenTopics &topics) {
  std::map<std::string, std::size_t> sizes;
  for (const auto &[name, members] : topics) {
    sizes[name] = members.size();
  }
  return sizes;
}

TEST(RoxygenTopics, BlocksMergedByRdnameJoinTheTopicOfTheirTarget) {
  const auto parsed = parse("#' Add\n#' @param x,y Numbers.\n#' @return Sum.\n"
                            "add <- function(x, y) x + y\n\n"
                            "#' @rdname add\n#' @param z Extra.\n"
                            "add3 <- function(x, y, z) NULL\n");
  const RoxygenTopics expected = {
      {"add",
       {
           // params, formals, has_title, has_return, inherits, merged
           {{"x", "y"}, Strings{"x", "y"}, true, true, false, false},
           {{"z"}, Strings{"x", "y", "z"}, false, false, false, true},
       }},
  };
  EXPECT_EQ(collect_roxygen_topics(parsed.root()), expected);
}

TEST(RoxygenTopics, BlocksAreGroupedByTopicInDocumentOrderAtAnyDepth) {
  // Legend: file text, topic names with their number of members.
  const struct {
    const char *text;
    std::map<std::string, std::size_t> expected;
  } cases[] = {
      {"#' @describeIn shapes Area of a circle.\narea.circle <- function(r) pi * r^2\n"
       "#' @describeIn shapes Area of a square.\narea.square <- function(a) a^2\n"
       "#' Shapes\n#' @name shapes\nNULL\n",
       {{"shapes", 3}}},
      // Blocks without a topic name are left out.
      {"#' Data\nNULL\n#' Package\n\"_PACKAGE\"\n#' Trailing\n", {}},
      // A block inside a call's braces counts as one at top level does.
      {"local({\n  #' Inner\n  g = function(...) 1\n})\n#' Outer\nh <- 1\n", {{"g", 1}, {"h", 1}}},
      // Topics come out in byte order, whatever the document order.
      {"#' b\nb <- 1\n#' B\nB <- 2\n#' a\na <- 3\n", {{"B", 1}, {"a", 1}, {"b", 1}}},
      // Two blocks back to back: the first documents the second, not code.
      {"#' First\n\n#' Second\nf <- function() 1\n", {{"f", 1}}},
      // Broken code around a block stops nothing.
      {"f <- function( {\n#' Doc\ng <- function(x) x\n", {{"g", 1}}},
      // A block two blocks deep, inside a function.
      {"outer <- function() {\n  if (TRUE) {\n    #' Deep\n    deep <- function() 1\n  }\n}\n",
       {{"deep", 1}}},
      // More than one hash before the quote marks a roxygen line too.
      {"##' Doc\nf <- function() 1\n", {{"f", 1}}},
      // A `#'` inside a string or a plain comment is no block.
      {"x <- \"#' not a block\"\ny <- 1 # #' nor this\n#' Doc\nf <- 1\n", {{"f", 1}}},
  };
  for (const auto &c : cases) {
    const auto parsed = parse(c.text);
    EXPECT_EQ(topic_sizes(collect_roxygen_topics(parsed.root())), c.expected) << c.text;
  }
}

TEST(RoxygenTopics, MembersOfATopicComeInDocumentOrderAcrossDepths) {
  const auto parsed = parse("#' A\n#' @rdname t\na <- function(x) x\n"
                            "local({\n  #' B\n  #' @rdname t\n  b <- function(y) y\n})\n"
                            "#' C\n#' @rdname t\nc <- function(z) z\n");
  const RoxygenTopics topics = collect_roxygen_topics(parsed.root());
  ASSERT_EQ(topics.size(), 1U);
  Strings formals;
  for (const TopicMember &member : topics.at("t")) {
    ASSERT_TRUE(member.formals);
    formals.insert(formals.end(), member.formals->begin(), member.formals->end());
  }
  EXPECT_EQ(formals, (Strings{"x", "y", "z"}));
}

TEST(RoxygenTopics, TopicNamePrefersNameThenRdnameThenDescribeInThenTheAssignedName) {
  // Legend: file text, topic name of its first block.
  const struct {
    const char *text;
    std::optional<std::string> expected;
  } cases[] = {
      {"#' @rdname a\n#' @name b\nf <- 1\n", "b"},
      {"#' @name b\n#' @rdname a\nf <- 1\n", "b"},
      {"#' @rdname a\n#' @rdname b\nf <- 1\n", "a"},
      {"#' @describeIn shapes Area.\n#' @rdname a\nf <- 1\n", "a"},
      {"#' @describeIn first One.\n#' @describeIn second Two.\nf <- 1\n", "first"},
      {"#' @describeIn shapes Area of a circle.\narea.circle <- function(r) r\n", "shapes"},
      // A naming tag without text is passed over.
      {"#' @name\n#' @rdname\n#' @describeIn\nf <- 1\n", "f"},
      {"#' @rdname\n#' @rdname b\nf <- 1\n", "b"},
      {"#' @name\n#' @name c\nf <- 1\n", "c"},
      // The whole text of `@name`, but only the first word of `@describeIn`.
      {"#' @name two words\nNULL\n", "two words"},
      {"#' @name shapes\nNULL\n", "shapes"},
      {"#' @rdname helpers\nNULL\n", "helpers"},
      // `@noRd` and `@aliases` do not name or drop a topic.
      {"#' Internal\n#' @noRd\nhelper <- function() 1\n", "helper"},
      {"#' @aliases alias1 alias2\nNULL\n", std::nullopt},
      // Without naming tags, the name that the following assignment binds.
      {"#' Doc\nf <<- function(a) a\n", "f"},
      {"#' Doc\nf = function(a) a\n", "f"},
      {"#' Doc\n\"quoted\" <- function(a) a\n", "quoted"},
      {"#' Doc\n# a plain comment\nf <- 1\n", "f"},
      {"#' Doc\nx -> y\n", std::nullopt},
      {"#' Doc\nx ->> y\n", std::nullopt},
      {"#' Doc\nf := function() 1\n", std::nullopt},
      {"#' Doc\nx$y <- 1\n", std::nullopt},
      {"#' Doc\nfunction(x) x\n", std::nullopt},
      {"#' Doc\nNULL\n", std::nullopt},
      {"#' Doc\n\"_PACKAGE\"\n", std::nullopt},
      {"#' Doc\n", std::nullopt},
      {"#' Doc\n\n#' Next\nf <- 1\n", std::nullopt},
  };
  for (const auto &c : cases) {
    const auto parsed = parse(c.text);
    EXPECT_EQ(roxygen_topic_name(first_block(parsed)), c.expected) << c.text;
  }
}

TEST(RoxygenTopics, MemberFieldsComeFromTheTagsAndTheFunctionAfterTheBlock) {
  const std::optional<Strings> no_function;
  // Legend: file text, member of its first block: params, formals,
  // has_title, has_return, inherits, merged, aliases.
  const struct {
    const char *text;
    TopicMember expected;
  } cases[] = {
      {"#' Add\n#' @param x,y Numbers.\n#' @return Sum.\nadd <- function(x, y) x + y\n",
       {{"x", "y"}, Strings{"x", "y"}, true, true, false, false}},
      // `\ldots` as the argument names the dots; parameter names keep order
      // across tags, and default values are not part of the formals.
      {"#' @param b,a Numbers.\n#' @param \\ldots Passed on.\n#' @returns Nothing.\n"
       "f <- function(a, b = 2, ...) NULL\n",
       {{"b", "a", "..."}, Strings{"a", "b", "..."}, false, true, false, false}},
      // A name on the line after `@param` is read from the text.
      {"#' @param\n#'   x the x\n#' @param\n#' a,\\ldots\nf <- function(x, ...) x\n",
       {{"x", "a"}, Strings{"x", "..."}, false, false, false, false}},
      // `@param` with nothing, or nothing readable, documents no name.
      {"#' @param\n#' @param\n#' ,\n#' @param x\nf <- function() 1\n",
       {{"x"}, Strings{}, false, false, false, false}},
      // A function without an assignment still has formals.
      {"#' Doc\nfunction(x) x\n", {{}, Strings{"x"}, true, false, false, false}},
      {"#' Doc\n\\(x, y) x\n", {{}, Strings{"x", "y"}, true, false, false, false}},
      // No function after the block: no formals at all.
      {"#' Doc\nf <- 1\n", {{}, no_function, true, false, false, false}},
      {"#' Doc\nf <- g <- function(x) x\n", {{}, no_function, true, false, false, false}},
      {"#' Doc\nf := function(x) x\n", {{}, no_function, true, false, false, false}},
      {"#' Doc\n(function(x) x) -> f\n", {{}, no_function, true, false, false, false}},
      {"#' Doc\nNULL\n", {{}, no_function, true, false, false, false}},
      // A block of tags alone has a title only through `@title`.
      {"#' @export\n#' @keywords internal\nf <- 1\n",
       {{}, no_function, false, false, false, false}},
      {"#' @title Adds\n#' @export\nf <- 1\n", {{}, no_function, true, false, false, false}},
      {"#'\n#' @export\nf <- 1\n", {{}, no_function, false, false, false, false}},
      // Documentation taken from elsewhere.
      {"#' @inheritParams other\nf <- 1\n", {{}, no_function, false, false, true, false}},
      {"#' @usage f(x)\nf <- 1\n", {{}, no_function, false, false, true, false}},
      {"#' @inherit other\nf <- 1\n", {{}, no_function, false, false, true, false}},
      {"#' @inheritSection other Details\nf <- 1\n", {{}, no_function, false, false, true, false}},
      {"#' @inheritDotParams other\nf <- 1\n", {{}, no_function, false, false, true, false}},
      {"#' @template shared\nf <- 1\n", {{}, no_function, false, false, true, false}},
      {"#' @inheritparams other\nf <- 1\n", {{}, no_function, false, false, false, false}},
      {"#' @templateVar x 1\nf <- 1\n", {{}, no_function, false, false, false, false}},
      // Merging tags, with or without a usable topic name.
      {"#' @rdname add\nf <- 1\n", {{}, no_function, false, false, false, true}},
      {"#' @describeIn add Also.\nf <- 1\n", {{}, no_function, false, false, false, true}},
      {"#' @rdname\nf <- 1\n", {{}, no_function, false, false, false, true}},
      {"#' @name add\nf <- 1\n", {{}, no_function, false, false, false, false}},
      // Further names of the topic, each word of every `@aliases` tag.
      {"#' Doc\n#' @aliases f2  f3\n#' @aliases f4\nf <- 1\n",
       {{}, no_function, true, false, false, false, {"f2", "f3", "f4"}}},
      {"#' Doc\n#' @aliases f2\n#'   f3\nf <- 1\n",
       {{}, no_function, true, false, false, false, {"f2", "f3"}}},
  };
  for (const auto &c : cases) {
    const auto parsed = parse(c.text);
    EXPECT_EQ(topic_member(first_block(parsed)), c.expected) << c.text;
  }
}

TEST(RoxygenTopics, NextDocumentedElementIsTheFirstNodeAfterTheBlock) {
  // Legend: file text, kind of the element after the first block (ROOT for none).
  const struct {
    const char *text;
    CstKind expected;
  } cases[] = {
      {"#' Doc\nf <- 1\n", CstKind::ASSIGNMENT_EXPR},
      {"#' Doc\n# comment\n\n  f(1)\n", CstKind::CALL_EXPR},
      {"#' Doc\nfunction(x) x\n", CstKind::FUNCTION_EXPR},
      {"#' Doc\n\n#' Next\nf <- 1\n", CstKind::ROXYGEN_BLOCK},
      {"#' Doc\nNULL\n", CstKind::ROOT},
      {"#' Doc\n\"_PACKAGE\"\n", CstKind::ROOT},
      {"#' Doc\n", CstKind::ROOT},
      {"{\n  #' Doc\n}\n", CstKind::ROOT},
  };
  for (const auto &c : cases) {
    const auto parsed = parse(c.text);
    const CstNode next = next_documented_element(first_block(parsed));
    EXPECT_EQ(next ? next.kind() : CstKind::ROOT, c.expected) << c.text;
  }
}

TEST(RoxygenTopics, DocumentedAssignmentAndFunction) {
  const auto parsed = parse("#' Doc\nf <<- function(a) a\n");
  const CstNode block = first_block(parsed);
  const auto assignment = documented_assignment(block);
  ASSERT_TRUE(assignment);
  EXPECT_EQ(assignment->text(), "f <<- function(a) a");
  const auto function = documented_function(block);
  ASSERT_TRUE(function);
  EXPECT_EQ(function->text(), "function(a) a");

  const auto bare = parse("#' Doc\nfunction(x) x\n");
  EXPECT_FALSE(documented_assignment(first_block(bare)));
  EXPECT_TRUE(documented_function(first_block(bare)));
}

// The result of `split_first_word` with the names as strings only.
struct ParamTagShape {
  ParamTagKind kind;
  Strings names;
  bool has_description;
  friend bool operator==(const ParamTagShape &, const ParamTagShape &) = default;
};

std::ostream &operator<<(std::ostream &out, const ParamTagShape &shape) {
  out << "kind " << static_cast<int>(shape.kind) << ", names [";
  for (const std::string &name : shape.names) {
    out << name << ";";
  }
  return out << "], description " << shape.has_description;
}

TEST(RoxygenTopics, ParamSectionsReadTheirNamesAndWhetherTheyAreDescribed) {
  // Legend: a roxygen block whose first section is read, the expected
  // reading (none: not an `@param` section).
  const struct {
    const char *text;
    std::optional<ParamTagShape> expected;
  } cases[] = {
      {"#' @param x,y Numbers.\n", ParamTagShape{ParamTagKind::Named, {"x", "y"}, true}},
      {"#' @param x\n", ParamTagShape{ParamTagKind::Named, {"x"}, false}},
      {"#' @param x\n#' More about x.\n", ParamTagShape{ParamTagKind::Named, {"x"}, true}},
      {"#' @param \\ldots Passed on.\n", ParamTagShape{ParamTagKind::Named, {"..."}, true}},
      {"#' @param a,,b, Both.\n", ParamTagShape{ParamTagKind::Named, {"a", "b"}, true}},
      {"#' @param\n", ParamTagShape{ParamTagKind::Empty, {}, false}},
      // No argument token: the first word of the text after the tag.
      {"#' @param\n#'   x the x\n", ParamTagShape{ParamTagKind::Named, {"x"}, true}},
      {"#' @param\n#' a,b\n", ParamTagShape{ParamTagKind::Named, {"a", "b"}, false}},
      {"#' @param\n#' a,b\n#' more\n", ParamTagShape{ParamTagKind::Named, {"a", "b"}, true}},
      {"#' @param\n#' c\n#'\n#' Second.\n", ParamTagShape{ParamTagKind::Named, {"c"}, true}},
      // An Rd macro is no text: `\ldots` here is not read as a name.
      {"#' @param\n#' \\ldots\n", ParamTagShape{ParamTagKind::Unreadable, {}, false}},
      {"#' @param\n#' a,\\ldots\n", ParamTagShape{ParamTagKind::Named, {"a"}, false}},
      {"#' @param\n#' ,\n", ParamTagShape{ParamTagKind::Unreadable, {}, false}},
      {"#' @param\n#' ,,\n#' x\n", ParamTagShape{ParamTagKind::Unreadable, {}, false}},
      // Not `@param` sections.
      {"#' Title\n", std::nullopt},
      {"#' @params x Numbers.\n", std::nullopt},
      {"#' @return x\n", std::nullopt},
  };
  for (const auto &c : cases) {
    const auto parsed = parse(c.text);
    const std::vector<CstNode> sections = nodes_of_kind(parsed.root(), CstKind::ROXYGEN_SECTION);
    ASSERT_FALSE(sections.empty()) << c.text;
    const std::optional<ParamTag> tag = split_first_word(sections.front());
    std::optional<ParamTagShape> shape;
    if (tag) {
      shape = ParamTagShape{tag->kind, {}, tag->has_description};
      for (const ParamTagName &name : tag->names) {
        shape->names.push_back(name.name);
      }
    }
    EXPECT_EQ(shape, c.expected) << c.text;
  }
}

TEST(RoxygenTopics, ParamNamesCarryTheirSpansInTheFile) {
  {
    const std::string text = "#' @param x, \\ldots Numbers.\n";
    const auto parsed = parse(text);
    const auto tag = split_first_word(nodes_of_kind(parsed.root(), CstKind::ROXYGEN_SECTION)[0]);
    ASSERT_TRUE(tag);
    // `@param x, \ldots` has the argument `x,` alone: the space ends it.
    const std::vector<ParamTagName> expected = {{"x", {10, 11}}};
    EXPECT_EQ(tag->names, expected);
  }
  {
    const std::string text = "#' @param\n#'   a,b the a and b\n";
    const auto parsed = parse(text);
    const auto tag = split_first_word(nodes_of_kind(parsed.root(), CstKind::ROXYGEN_SECTION)[0]);
    ASSERT_TRUE(tag);
    const auto a = static_cast<std::uint32_t>(text.find("a,b"));
    const std::vector<ParamTagName> expected = {{"a", {a, a + 1}}, {"b", {a + 2, a + 3}}};
    EXPECT_EQ(tag->names, expected);
  }
}

TEST(RoxygenTopics, SplitParamNamesCutsAtCommasAndTrims) {
  // Legend: word, offset of its first byte, expected names.
  const struct {
    const char *word;
    std::uint32_t offset;
    std::vector<ParamTagName> expected;
  } cases[] = {
      {"x", 5, {{"x", {5, 6}}}},
      {"a,b", 10, {{"a", {10, 11}}, {"b", {12, 13}}}},
      {"a, b", 10, {{"a", {10, 11}}, {"b", {13, 14}}}},
      {"a,,b,", 0, {{"a", {0, 1}}, {"b", {3, 4}}}},
      {",", 0, {}},
      {"", 0, {}},
      {"\\ldots", 2, {{"\\ldots", {2, 8}}}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(split_param_names(c.word, c.offset), c.expected) << c.word;
  }
}

TEST(RoxygenTopics, TextTokensAndParagraphsOfASection) {
  const std::string text = "#' @param\n#' a,b\n#' more\n#'\n#' Second.\n";
  const auto parsed = parse(text);
  const CstNode section = nodes_of_kind(parsed.root(), CstKind::ROXYGEN_SECTION)[0];
  const auto at = [&](std::string_view piece) {
    return static_cast<std::uint32_t>(text.find(piece));
  };

  const cst::CstToken first = find_roxygen_text_after(section, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.text(), "a,b");
  EXPECT_EQ(find_roxygen_text_after(section, at("a,b") + 1).text(), "more");
  EXPECT_EQ(find_roxygen_text_after(section, at("Second.")).text(), "Second.");
  EXPECT_FALSE(find_roxygen_text_after(section, at("Second.") + 1));

  EXPECT_TRUE(find_roxygen_text_in(section, first));
  const cst::CstToken last = find_roxygen_text_after(section, at("Second."));
  EXPECT_FALSE(find_roxygen_text_in(section, last));

  EXPECT_EQ(count_roxygen_paragraphs(section.first_child_node()), 2U);
  EXPECT_EQ(count_roxygen_paragraphs(CstNode()), 0U);
}

TEST(RoxygenTopics, NodesOfOtherKindsGiveNothing) {
  const auto parsed = parse("#' Doc\n#' @param x X.\nf <- function(x) x\n");
  const CstNode assignment = nodes_of_kind(parsed.root(), CstKind::ASSIGNMENT_EXPR)[0];
  const CstNode section = nodes_of_kind(parsed.root(), CstKind::ROXYGEN_SECTION)[1];
  EXPECT_FALSE(roxygen_topic_name(assignment));
  EXPECT_FALSE(next_documented_element(assignment));
  EXPECT_FALSE(documented_function(section));
  EXPECT_EQ(topic_member(assignment), TopicMember{});
  EXPECT_FALSE(roxygen_block_has_title(assignment));
  EXPECT_FALSE(roxygen_block_inherits(assignment));
  EXPECT_FALSE(split_first_word(assignment));
  EXPECT_TRUE(collect_roxygen_topics(CstNode()).empty());
}

TEST(RoxygenTopics, LongOperatorChainsDoNotDeepenTheWalk) {
  std::string text = "#' Doc\nf <- function(x) x\nvalue <- 1";
  for (int i = 0; i < 100000; ++i) {
    text += " + 1";
  }
  text += "\n#' Last\ng <- 2\n";
  const auto parsed = parse(text);
  const std::map<std::string, std::size_t> expected = {{"f", 1}, {"g", 1}};
  EXPECT_EQ(topic_sizes(collect_roxygen_topics(parsed.root())), expected);
}

} // namespace
} // namespace orvex::project::roxygen
