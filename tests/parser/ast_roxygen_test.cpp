// Typed views over `#'` blocks: intro section, tag lookup, tag text across
// continuation lines, and comma-separated tag arguments. The trees are built
// by hand in the shapes the roxygen grouper produces (sections, tags and
// paragraphs), so that the views are pinned independently of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvex-parser/ast/roxygen.hpp"
#include "tests/parser/ast_test_support.hpp"

namespace orvex::ast {
namespace {

using testing::Sketch;
using K = CstKind;

// "#' Title\n#'\n#' @param x,y The *value*\n#'   continues.\n#' @export"
cst::TreePtr documented_function_block() {
  Sketch s;
  s.enter(K::ROXYGEN_BLOCK);
  s.enter(K::ROXYGEN_SECTION)
      .enter(K::ROXYGEN_PARAGRAPH)
      .token(K::ROXYGEN_MARKER, "#'")
      .token(K::WHITESPACE, " ")
      .token(K::ROXYGEN_TEXT, "Title")
      .token(K::NEWLINE, "\n")
      .leave()
      .token(K::ROXYGEN_MARKER, "#'")
      .token(K::NEWLINE, "\n")
      .leave();
  // The marker that opens the tag's line sits in the section, beside the tag, but the marker of
  // the continuation line sits inside the tag. Tag text therefore has to leave markers out by
  // itself.
  s.enter(K::ROXYGEN_SECTION)
      .token(K::ROXYGEN_MARKER, "#'")
      .token(K::WHITESPACE, " ")
      .enter(K::ROXYGEN_TAG)
      .token(K::ROXYGEN_AT, "@")
      .token(K::ROXYGEN_TAG_NAME, "param")
      .token(K::WHITESPACE, " ")
      .token(K::ROXYGEN_TAG_ARG, "x,y")
      .token(K::WHITESPACE, " ")
      .token(K::ROXYGEN_TEXT, "The ")
      .enter(K::ROXYGEN_MD_EMPH)
      .token(K::ROXYGEN_MD_DELIM, "*")
      .token(K::ROXYGEN_TEXT, "value")
      .token(K::ROXYGEN_MD_DELIM, "*")
      .leave()
      .token(K::NEWLINE, "\n")
      .token(K::ROXYGEN_MARKER, "#'")
      .token(K::WHITESPACE, "   ")
      .token(K::ROXYGEN_TEXT, "continues.")
      .leave()
      .token(K::NEWLINE, "\n")
      .leave();
  // Nothing follows the tag name here, not even a line break, which makes this the case of a tag
  // without text.
  s.enter(K::ROXYGEN_SECTION)
      .token(K::ROXYGEN_MARKER, "#'")
      .token(K::WHITESPACE, " ")
      .enter(K::ROXYGEN_TAG)
      .token(K::ROXYGEN_AT, "@")
      .token(K::ROXYGEN_TAG_NAME, "export")
      .leave()
      .leave();
  s.leave();
  return s.build();
}

// One block of one tag line: "#' @<name>" followed by `after_name` tokens in
// the tag, then, when `code_line` is set, a paragraph line beside the tag.
cst::TreePtr one_tag_block(std::string_view name,
                           const std::vector<std::pair<K, std::string_view>> &after_name,
                           std::string_view code_line = {}) {
  Sketch s;
  s.enter(K::ROXYGEN_BLOCK)
      .enter(K::ROXYGEN_SECTION)
      .token(K::ROXYGEN_MARKER, "#'")
      .token(K::WHITESPACE, " ")
      .enter(K::ROXYGEN_TAG)
      .token(K::ROXYGEN_AT, "@")
      .token(K::ROXYGEN_TAG_NAME, name);
  // Added while the tag is still open, so these tokens become its children.
  for (const auto &[kind, text] : after_name) {
    s.token(kind, text);
  }
  // Closes the tag first, so that the code paragraph becomes its sibling inside the section and
  // not part of the tag.
  s.leave();
  if (!code_line.empty()) {
    s.token(K::NEWLINE, "\n")
        .enter(K::ROXYGEN_PARAGRAPH)
        .token(K::ROXYGEN_MARKER, "#'")
        .token(K::WHITESPACE, " ")
        .token(K::ROXYGEN_TEXT, code_line)
        .leave();
  }
  s.leave().leave();
  return s.build();
}

RoxygenBlock block_of(const cst::TreePtr &tree) {
  // Relies on the block being the first node under the root, as both builders above make it.
  return *RoxygenBlock::cast(tree->root().first_child_node());
}

std::vector<RoxygenSection> sections_of(RoxygenBlock block) {
  std::vector<RoxygenSection> out;
  for (CstElement element : block.node().children()) {
    // Children that are no section fail the cast and are skipped.
    if (std::optional<RoxygenSection> section = RoxygenSection::cast(element.as_node())) {
      out.push_back(*section);
    }
  }
  return out;
}

// Copies the range into a vector, so that tests can compare all arguments, texts and spans, at
// once.
std::vector<RoxygenTag::CommaArg> args_of(RoxygenTag tag) {
  std::vector<RoxygenTag::CommaArg> out;
  for (const RoxygenTag::CommaArg &arg : tag.comma_separated_args()) {
    out.push_back(arg);
  }
  return out;
}

// The intro is the leading section without a tag. Tags are looked up by bare name, without the `@`
// and with case respected.
TEST(AstRoxygen, BlockWithIntroAndTags) {
  const cst::TreePtr tree = documented_function_block();
  const RoxygenBlock block = block_of(tree);
  const std::vector<RoxygenSection> sections = sections_of(block);
  ASSERT_EQ(sections.size(), 3U);
  ASSERT_TRUE(block.intro_section());
  EXPECT_EQ(block.intro_section()->node(), sections[0].node());
  EXPECT_FALSE(sections[0].tag());
  // Despite its name the check does not need a tag: the title paragraph is enough.
  EXPECT_TRUE(sections[0].has_tag_text());
  EXPECT_TRUE(block.has_tag("param"));
  EXPECT_TRUE(block.has_tag("export"));
  EXPECT_FALSE(block.has_tag("Export"));
  EXPECT_FALSE(block.has_tag("@export"));

  const RoxygenTag param = *sections[1].tag();
  EXPECT_EQ(param.name(), "param");
  // The argument `x,y` is left out and the emphasis delimiters stay. Of the continuation line the
  // marker is dropped, while the line break and its three spaces are kept.
  EXPECT_EQ(param.text(), "The *value*\n   continues.");
  EXPECT_FALSE(param.is_examples());
  // The single token `x,y` at 22..25 is split at the comma at 24 minus 1, so `x` covers 22..23 and
  // `y` 24..25.
  EXPECT_EQ(args_of(param), (std::vector<RoxygenTag::CommaArg>{{"x", {22, 23}}, {"y", {24, 25}}}));
  EXPECT_TRUE(sections[1].has_tag_text());

  const RoxygenTag export_tag = *sections[2].tag();
  EXPECT_FALSE(export_tag.text());
  EXPECT_TRUE(args_of(export_tag).empty());
  EXPECT_FALSE(sections[2].has_tag_text());
}

// With a tag in the first section there is no intro. The two spaces after the tag name alone do
// not count as text.
TEST(AstRoxygen, BlockStartingWithTagHasNoIntro) {
  const cst::TreePtr tree = one_tag_block("export", {{K::WHITESPACE, "  "}});
  const RoxygenBlock block = block_of(tree);
  EXPECT_FALSE(block.intro_section());
  EXPECT_TRUE(block.has_tag("export"));
  EXPECT_FALSE(sections_of(block)[0].tag()->text());
}

// The code of an examples tag lies in a paragraph beside the tag, so the tag itself has no text
// while its section does. Code that asks whether examples are empty must ask the section.
TEST(AstRoxygen, ExamplesKeepTheirCodeBesideTheTag) {
  for (std::string_view name : {"examples", "examplesIf"}) {
    const cst::TreePtr tree = one_tag_block(name, {}, "f()");
    const RoxygenSection section = sections_of(block_of(tree))[0];
    const RoxygenTag tag = *section.tag();
    EXPECT_TRUE(tag.is_examples()) << name;
    EXPECT_FALSE(tag.text()) << name;
    EXPECT_TRUE(section.has_tag_text()) << name;
  }
  // `example` is a different tag: the match is on the two full names and not on a common prefix.
  const cst::TreePtr other = one_tag_block("example", {});
  EXPECT_FALSE(sections_of(block_of(other))[0].tag()->is_examples());
}

// Legend: the tokens after the tag name of `@param`, the comma-separated
// arguments as "text@start..end", and the tag text.
struct TagCase {
  std::vector<std::pair<K, std::string_view>> after_name;
  std::vector<std::string> args;
  std::string text;
};

// In `x,,y` the commas are at 11 and 12, so `y` starts at 13, and the empty piece between them is
// dropped, as is the one after `x,`. The no-break space at the end of `A value` is trimmed. In the
// last row the comment goes together with one of the two line breaks around it, leaving a single
// break and the space after the marker.
TEST(AstRoxygen, TagArgumentsAndText) {
  // The tag name `param` ends at offset 9, so an argument starts at 10.
  const TagCase cases[] = {
      {{{K::WHITESPACE, " "},
        {K::ROXYGEN_TAG_ARG, "x,"},
        {K::WHITESPACE, " "},
        {K::ROXYGEN_TEXT, "y desc"}},
       {"x@10..11"},
       "y desc"},
      {{{K::WHITESPACE, " "}, {K::ROXYGEN_TAG_ARG, "x,,y"}}, {"x@10..11", "y@13..14"}, "<none>"},
      {{{K::WHITESPACE, " "}, {K::ROXYGEN_TEXT, "A value\u00a0"}}, {}, "A value"},
      {{}, {}, "<none>"},
      // A plain comment line among the tag's lines is no part of its text.
      {{{K::WHITESPACE, " "},
        {K::ROXYGEN_TEXT, "one"},
        {K::NEWLINE, "\n"},
        {K::COMMENT, "# note"},
        {K::NEWLINE, "\n"},
        {K::ROXYGEN_MARKER, "#'"},
        {K::WHITESPACE, " "},
        {K::ROXYGEN_TEXT, "two"}},
       {},
       "one\n two"},
  };
  for (const TagCase &c : cases) {
    const cst::TreePtr tree = one_tag_block("param", c.after_name);
    const RoxygenTag tag = *sections_of(block_of(tree))[0].tag();
    std::vector<std::string> got;
    for (const RoxygenTag::CommaArg &arg : args_of(tag)) {
      got.push_back(std::string(arg.text) + "@" + std::to_string(arg.span.start) + ".." +
                    std::to_string(arg.span.end));
    }
    EXPECT_EQ(got, c.args);
    EXPECT_EQ(tag.text().value_or("<none>"), c.text);
  }
}

} // namespace
} // namespace orvex::ast
