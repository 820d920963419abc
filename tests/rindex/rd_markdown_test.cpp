// Rd to markdown: the inline markers, content without markup, plain text,
// paragraphs and white space, and the depth a page may have.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "src/rindex/rd_markdown.hpp"
#include "tests/rindex/rd_help_support.hpp"
#include "tests/support/small_stack.hpp"

namespace orvex::rindex {
namespace {

using namespace orvex::rindex::test;

// Renders hand-built Rd elements and compares the text, mostly from tables of cases. An element
// becomes a one-node document, its first item goes to the markdown or plain text function, and the
// result is held against the row. The first two tests share this row type and run both functions
// on the same element, which shows where markdown departs from plain text. Two further tests feed
// strings straight to the white space helpers, and the last renders very deep pages on a small
// stack.
struct RenderCase {
  const char *what;
  Node element;
  /// `rd_inline_markdown` of the element.
  std::string markdown;
  /// `rd_plain_text` of the element.
  std::string plain;
};

TEST(RdMarkdown, ElementsRenderAsTheirMarkersAroundTheirContent) {
  // Content inside a marker is trimmed and its white space collapsed, so "f(a,\n  b)" becomes
  // `f(a, b)`, while plain text keeps it as written. Content that collapses to nothing gets no
  // markers: an emph around one space gives "" and not "* *". Tag names are matched by case, so
  // \Code adds no marker and its trailing space survives.
  const RenderCase cases[] = {
      {"code", tagged("\\code", {rcode("x")}), "`x`", "x"},
      {"strong code", tagged("\\strong", {tagged("\\code", {rcode("x")})}), "**`x`**", "x"},
      {"bold", tagged("\\bold", {text("b")}), "**b**", "b"},
      {"emph", tagged("\\emph", {text("e")}), "*e*", "e"},
      {"verb", tagged("\\verb", {verb("v")}), "`v`", "v"},
      {"samp", tagged("\\samp", {verb("s")}), "`s`", "s"},
      {"kbd", tagged("\\kbd", {verb("k")}), "`k`", "k"},
      {"env", tagged("\\env", {text("HOME")}), "`HOME`", "HOME"},
      {"option", tagged("\\option", {text("-v")}), "`-v`", "-v"},
      {"command", tagged("\\command", {text("ls")}), "`ls`", "ls"},
      {"an emph holding a space", tagged("\\emph", {text(" ")}), "", " "},
      {"an empty code", tagged("\\code", {}), "", ""},
      {"code over two lines", tagged("\\code", {rcode("f(a,\n  b)")}), "`f(a, b)`", "f(a,\n  b)"},
      {"code with padding", tagged("\\code", {rcode("  x  ")}), "`x`", "  x  "},
      {"a marker name in another case", tagged("\\Code", {rcode("x ")}), "x ", "x "},
  };
  for (const RenderCase &test : cases) {
    // Kept in a named variable because the item refers into the document and must not outlive it.
    const quillon::RdDocument document = document_of({test.element});
    // The leading ">" proves that the functions append to the string and do not replace what it
    // holds.
    std::string markdown = ">";
    rd_inline_markdown(first_item(document), markdown);
    EXPECT_EQ(markdown, ">" + test.markdown) << test.what;
    std::string plain = ">";
    rd_plain_text(first_item(document), plain);
    EXPECT_EQ(plain, ">" + test.plain) << test.what;
  }
}

TEST(RdMarkdown, OtherElementsGiveTheirContentAloneAndEmptyOnesNothing) {
  // Without a marker there is no trimming or collapsing, so " a \n b " comes back unchanged in
  // both forms. Arguments are joined with nothing between them, "print" and "lm" giving "printlm".
  // Markdown characters in text are not escaped. A generic node gives nothing, even though it has
  // a child with text.
  const RenderCase cases[] = {
      {"a link", tagged("\\link", {text("lm")}), "lm", "lm"},
      {"a link with an option", tagged("\\link", {text("glm")}).attr("Rd_option", text("stats")),
       "glm", "glm"},
      {"a package", tagged("\\pkg", {text("MASS")}), "MASS", "MASS"},
      {"double quotes", tagged("\\dQuote", {text("q")}), "q", "q"},
      {"single quotes", tagged("\\sQuote", {text("q")}), "q", "q"},
      {"white space kept", tagged("\\pkg", {text(" a \n b ")}), " a \n b ", " a \n b "},
      {"\\dots", tagged("\\dots", {}), "...", "..."},
      {"\\ldots", tagged("\\ldots", {}), "...", "..."},
      {"\\R", tagged("\\R", {}), "R", "R"},
      {"\\cr", tagged("\\cr", {}), "", ""},
      {"a method", tagged("\\method", {group({text("print")}), group({text("lm")})}), "printlm",
       "printlm"},
      {"a comment", comment("% note"), "", ""},
      {"a comment inside text", group({text("a "), comment("% note"), text("\nb")}), "a \nb",
       "a \nb"},
      {"markdown characters", text("a*b_c`d` **e**"), "a*b_c`d` **e**", "a*b_c`d` **e**"},
      {"\\sspace", tagged("\\sspace", {}), " ", " "},
      {"\\doi", tagged("\\doi", {text("10.1/x")}), "10.1/x", "10.1/x"},
      {"\\CRANpkg", tagged("\\CRANpkg", {text("MASS")}), "MASS", "MASS"},
      {"\\I", tagged("\\I", {text("a "), tagged("\\code", {rcode("b")})}), "a `b`", "a b"},
      {"a generic node", unsupported("\\code", {rcode("x")}), "", ""},
      {"text around code", group({text("use "), tagged("\\code", {rcode("x")}), text(" here")}),
       "use `x` here", "use x here"},
  };
  for (const RenderCase &test : cases) {
    const quillon::RdDocument document = document_of({test.element});
    std::string markdown;
    rd_inline_markdown(first_item(document), markdown);
    EXPECT_EQ(markdown, test.markdown) << test.what;
    std::string plain;
    rd_plain_text(first_item(document), plain);
    EXPECT_EQ(plain, test.plain) << test.what;
  }
}

TEST(RdMarkdown, ChildrenMarkdownIsTheContentWithoutTheItemsOwnMarker) {
  // Collapsing belongs to the marker, so "x  y" keeps both spaces once the marker is left out;
  // nested elements such as the emph keep theirs. Leaves and folded macros have no children to
  // walk and give their own text instead.
  const struct {
    const char *what;
    Node element;
    std::string markdown;
  } cases[] = {
      {"code", tagged("\\code", {rcode("x  y")}), "x  y"},
      {"a section",
       tagged("\\title", {text("The "), tagged("\\emph", {text("best")}), text(" fit")}),
       "The *best* fit"},
      {"a leaf renders itself", text("t"), "t"},
      {"a folded macro renders itself", tagged("\\doi", {text("10.1/x")}), "10.1/x"},
      {"a generic node has no content", unsupported("\\title", {text("t")}), ""},
  };
  for (const auto &test : cases) {
    const quillon::RdDocument document = document_of({test.element});
    EXPECT_EQ(rd_children_markdown(first_item(document)), test.markdown) << test.what;
  }
}

TEST(MarkdownParagraphs, BlankLinesSeparateParagraphsAndLineBreaksBecomeSpaces) {
  // A line holding just white space counts as blank, and a no-break space (C2 A0) is white space
  // too. The literal before "b" is split because a hex escape takes in all hex digits after it,
  // and b is one.
  const struct {
    std::string text;
    std::string paragraphs;
  } cases[] = {
      {"first\n\nthird", "first\n\nthird"},
      {"first\n \t \nthird", "first\n\nthird"},
      {"one\ntwo  words\n  three", "one two words three"},
      {"a\n\n\n\nb", "a\n\nb"},
      {"\n\n a \n\n", "a"},
      {"", ""},
      {" \n\t\n", ""},
      {"a\n\xC2\xA0\nb", "a\n\nb"},
      {"a\xC2\xA0\xC2\xA0"
       "b",
       "a b"},
      {"x\r\ny", "x y"},
  };
  for (const auto &test : cases) {
    EXPECT_EQ(markdown_paragraphs(test.text), test.paragraphs) << test.text;
  }
}

TEST(CollapseWhitespace, OneLineWithSingleSpaces) {
  // Blank lines get no special treatment, unlike in markdown_paragraphs: "a\n\nb" becomes "a b".
  // U+3000, U+2028 and U+0085 count as spaces, the zero-width U+200B does not, and a byte that is
  // not valid UTF-8 passes through unchanged.
  const struct {
    std::string text;
    std::string collapsed;
  } cases[] = {
      {"  a \t b\n", "a b"},
      {"", ""},
      {" \n ", ""},
      {"a\n\nb", "a b"},
      {"\xE3\x80\x80x\xE2\x80\xA8y\xC2\x85z", "x y z"},
      {"keep\xE2\x80\x8Bzero-width", "keep\xE2\x80\x8Bzero-width"},
      {"bad \xFF byte", "bad \xFF byte"},
  };
  for (const auto &test : cases) {
    EXPECT_EQ(collapse_whitespace(test.text), test.collapsed) << test.text;
  }
}

// A page of `depth` nested `tag` elements around one text leaf, built
// directly (the model's conversion has its own depth test).
quillon::RdDocument nested_page(int depth, quillon::RdTagKind tag) {
  // Built from the inside out: the leaf comes first and each round wraps the node so far in one
  // more element, so depth 2 gives tag(tag(x)).
  quillon::RdNode node{quillon::RdText{"x"}};
  for (int i = 0; i < depth; ++i) {
    quillon::RdNodes children;
    // Moved, since a copy would duplicate the whole subtree in every round; `node` is assigned
    // again right after.
    children.push_back(std::move(node));
    node = quillon::RdNode{
        quillon::RdTagged{std::move(children), std::nullopt, quillon::RdTag::known(tag)}};
  }
  quillon::RdDocument document;
  document.nodes.push_back(std::move(node));
  return document;
}

TEST(RdMarkdown, APageAsDeepAsTheDecoderAllowsRendersOnAWorkerStack) {
  // Both pages are built, and later destroyed, on the test's own stack, so the small stack is used
  // for rendering alone.
  const quillon::RdDocument code = nested_page(5000, quillon::RdTagKind::Code);
  const quillon::RdDocument link = nested_page(5000, quillon::RdTagKind::Link);
  orvex::test::run_with_small_stack([&] {
    std::string markdown;
    rd_inline_markdown(first_item(code), markdown);
    // Each of the 5000 levels adds one backtick on either side of the leaf, so a skipped level
    // would show in the length.
    EXPECT_EQ(markdown, std::string(5000, '`') + "x" + std::string(5000, '`'));
    std::string plain;
    rd_plain_text(first_item(link), plain);
    EXPECT_EQ(plain, "x");
    EXPECT_EQ(rd_children_markdown(first_item(link)), "x");
  });
}

} // namespace
} // namespace orvex::rindex
