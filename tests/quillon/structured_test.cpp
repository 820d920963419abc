// The Rd document model: which variant each stored element becomes, what a
// generic node keeps, options, tags, the text of error paths, and a
// document nested as deep as the decoder allows.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillon/rds/structured.hpp"
#include "tests/quillon/rd_test_support.hpp"
#include "tests/support/small_stack.hpp"

namespace orvex::quillon {
namespace {

using namespace orvex::quillon::test;
using rds::Enc;

// Matching is by exact spelling: case, the leading backslash and trailing spaces all count, so
// "\\NAME", "name" and "\\name " are each Unlisted although "\\name" is Name. The empty text
// parses as well, to Unlisted, rather than failing. "TEXT" is Unlisted while "LIST" has a kind of
// its own, because text leaves become separate node variants and a brace group stays a tagged
// node.
TEST(RdTagTest, KnownTagsCompareExactlyAndOthersAreUnlisted) {
  // Legend: text, the kind it parses to.
  const struct {
    std::string_view text;
    RdTagKind kind;
  } cases[] = {
      {"#ifdef", RdTagKind::IfDef},      {"\\name", RdTagKind::Name},
      {"\\CRANpkg", RdTagKind::CRANpkg}, {"\\I", RdTagKind::I},
      {"\\ldots", RdTagKind::Ldots},     {"LIST", RdTagKind::List},
      {"\\NAME", RdTagKind::Unlisted},   {"\\cranpkg", RdTagKind::Unlisted},
      {"name", RdTagKind::Unlisted},     {"", RdTagKind::Unlisted},
      {"TEXT", RdTagKind::Unlisted},     {"\\name ", RdTagKind::Unlisted},
  };
  for (const auto &c : cases) {
    // The expectations below are shared by all rows, so the trace is what names the failing row.
    SCOPED_TRACE(c.text);
    const RdTag tag = RdTag::parse(c.text);
    EXPECT_EQ(tag.kind(), c.kind);
    // The spelling must survive parsing even when the kind is Unlisted. The kind alone could not
    // give back "\\cranpkg" or the empty text.
    EXPECT_EQ(rd_tag_name(tag), c.text);
  }
  EXPECT_EQ(RdTag::known(RdTagKind::Sexpr).name(), "\\Sexpr");
  // Pins the number behind the enumerator. A change to the list of kinds that shifts List shows up
  // here, even where the code that uses the names still compiles.
  EXPECT_EQ(static_cast<int>(RdTagKind::List), 82);
  // Two unlisted tags share one kind, so equality has to look at the text too; comparing kinds
  // alone would make "\\foo" equal "\\bar".
  EXPECT_EQ(RdTag::parse("\\foo"), RdTag::parse("\\foo"));
  EXPECT_NE(RdTag::parse("\\foo"), RdTag::parse("\\bar"));
}

TEST(RdDocumentTest, RootMustBeAList) {
  // Calls the converter directly, because `convert` wraps its elements in a list and could never
  // produce a root of another type.
  const auto not_list = rd_document_from_rds(decoded(Node::strings({"x"})));
  ASSERT_FALSE(not_list);
  EXPECT_NE(not_list.error().as<RootNotList>(), nullptr);
  EXPECT_EQ(not_list.error().message(), "root Rd object must be a list at document root");

  // A list without elements is a valid page with no nodes, not an error.
  const auto empty = convert({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->nodes.empty());

  // The root's own attributes are not read.
  const auto classed = rd_document_from_rds(
      decoded(Node::list({text("a")}).attr("class", Node::strings({"Rd"})).attr("x", text("y"))));
  ASSERT_TRUE(classed);
  // Neither the class nor the extra "x" attribute changes the result. The same "x" on an element
  // below the root would make that element generic.
  EXPECT_EQ(classed->nodes, (RdNodes{text_node("a")}));
}

// Builds an expected generic node. The defaults let most rows give just a tag and children; a row
// that expects an option must pass the value explicitly, as `std::nullopt` when there is none,
// since the option comes last.
RdNode generic(std::optional<std::string> tag, RdNodes children,
               std::vector<RdValueAttribute> attributes = {},
               std::optional<RdValueData> value = std::nullopt,
               std::optional<RdNodes> option = std::nullopt) {
  // The members are initialised by position, in the order children, attributes, tag, option,
  // value, which differs from the order of the parameters. Keep the two in step when either
  // changes.
  return RdNode{RdGeneric{std::move(children), std::move(attributes), std::move(tag),
                          std::move(option), std::move(value)}};
}
// A character value without attributes of its own; `std::nullopt` stands for an NA string, which
// is kept here although the text of a leaf skips it.
RdValue characters(std::vector<std::optional<std::string>> values) {
  return RdValue{{}, RdCharacters{std::move(values)}};
}
// The converted form of `srcref()`.
RdValue srcref_value() {
  // The attributes are listed in the order in which `srcref()` attaches them, srcfile before
  // class, because they are compared as a sequence. The source file's environment is reduced to
  // the reference kind Other; none of its contents appear in the result.
  return RdValue{
      {{"srcfile", RdValue{{}, RdEnv{marlet::EnvRef::Other}}}, {"class", characters({"srcref"})}},
      RdIntegers{{1, 1, 1, 5, 1, 5}}};
}

// A leaf or tagged list keeps its specific variant while its attributes are the expected ones for
// its tag; otherwise it becomes generic, and the attributes are kept. For example, the strings
// "a", NA, "b" tagged TEXT give the text "ab", but the same strings without a tag give a generic
// node around that text. A VERB leaf with a macro also turns generic, yet its child is still
// verbatim. If the tag is repeated, NA or two strings long, the node counts as untagged and the
// tag attributes themselves are kept. In attribute values a logical NA is stored as 2.
TEST(RdDocumentTest, ElementsBecomeTheirVariants) {
  // Legend: one stored element, the node it converts to.
  const struct {
    std::string_view name;
    Node element;
    RdNode expected;
  } cases[] = {
      {"text leaf", text("a"), text_node("a")},
      {"code leaf", leaf("RCODE", {"x <- 1"}), RdNode{RdRCode{"x <- 1"}}},
      {"verbatim leaf", leaf("VERB", {"v"}), RdNode{RdVerb{"v"}}},
      {"comment leaf", leaf("COMMENT", {"% c"}), RdNode{RdComment{"% c"}}},
      {"leaf strings joined, NA skipped", leaf("TEXT", {"a", Str::na(), "b"}), text_node("ab")},
      {"leaf with a source reference", text("a").attr("srcref", srcref()), text_node("a")},
      {"Latin-1 text", leaf("TEXT", {Str("caf\xE9", Enc::Latin1)}), text_node("caf\xC3\xA9")},
      {"tagged list", tagged("\\code", {text("x")}),
       tagged_node(RdTagKind::Code, {text_node("x")})},
      {"unlisted tag", tagged("\\foo", {}),
       RdNode{RdTagged{{}, std::nullopt, RdTag::parse("\\foo")}}},
      {"tag in another case is unlisted", tagged("\\Code", {}),
       RdNode{RdTagged{{}, std::nullopt, RdTag::parse("\\Code")}}},
      {"untagged list", Node::list({text("a"), text("b")}),
       group_node({text_node("a"), text_node("b")})},
      {"brace group with its class",
       tagged("LIST", {text("x")}).attr("class", Node::strings({"Rd"})),
       tagged_node(RdTagKind::List, {text_node("x")})},
      {"href with class and file",
       tagged("\\href", {})
           .attr("class", Node::strings({"Rd"}))
           .attr("Rdfile", Node::strings({"f.Rd"})),
       tagged_node(RdTagKind::Href, {})},
      {"dynamic flag", tagged("\\Sexpr", {}).attr("dynamicFlag", Node::integer({4})),
       tagged_node(RdTagKind::Sexpr, {})},
      {"nested",
       tagged("\\arguments", {tagged("\\item", {Node::list({text("x")}), Node::list({})})}),
       tagged_node(RdTagKind::Arguments,
                   {tagged_node(RdTagKind::Item, {group_node({text_node("x")}), group_node({})})})},
      {"untagged strings are generic", Node::strings({"a", Str::na(), "b"}),
       generic(std::nullopt, {text_node("ab")})},
      {"list tagged as text is generic", tagged("TEXT", {text("a")}),
       generic("TEXT", {text_node("a")})},
      {"strings tagged otherwise are generic with a text leaf", leaf("\\code", {"x"}),
       generic("\\code", {text_node("x")})},
      {"macro attribute makes a leaf generic",
       leaf("VERB", {"v"}).attr("srcref", srcref()).attr("macro", Node::strings({"\\m"})),
       generic("VERB", {RdNode{RdVerb{"v"}}},
               {{"srcref", srcref_value()}, {"macro", characters({"\\m"})}})},
      {"two tags are generic and kept", text("a").attr("Rd_tag", Node::strings({"RCODE"})),
       generic(std::nullopt, {text_node("a")},
               {{"Rd_tag", characters({"TEXT"})}, {"Rd_tag", characters({"RCODE"})}})},
      {"NA tag is generic and kept",
       Node::strings({"a"}).attr("Rd_tag", Node::strings({Str::na()})),
       generic(std::nullopt, {text_node("a")}, {{"Rd_tag", characters({std::nullopt})}})},
      {"tag of two strings is generic",
       Node::strings({"a"}).attr("Rd_tag", Node::strings({"TEXT", "TEXT"})),
       generic(std::nullopt, {text_node("a")}, {{"Rd_tag", characters({"TEXT", "TEXT"})}})},
      {"class on another tag is generic", tagged("\\code", {}).attr("class", Node::strings({"Rd"})),
       generic("\\code", {}, {{"class", characters({"Rd"})}})},
      {"class other than Rd is generic", tagged("LIST", {}).attr("class", Node::strings({"x"})),
       generic("LIST", {}, {{"class", characters({"x"})}})},
      {"href class without a file is generic",
       tagged("\\href", {}).attr("class", Node::strings({"Rd"})),
       generic("\\href", {}, {{"class", characters({"Rd"})}})},
      {"file on a brace group is generic",
       tagged("LIST", {}).attr("class", Node::strings({"Rd"})).attr("Rdfile", Node::strings({"f"})),
       generic("LIST", {}, {{"class", characters({"Rd"})}, {"Rdfile", characters({"f"})}})},
      {"NA dynamic flag is generic",
       tagged("\\Sexpr", {}).attr("dynamicFlag", Node::integer({rds::kNaInteger})),
       generic("\\Sexpr", {}, {{"dynamicFlag", RdValue{{}, RdIntegers{{std::nullopt}}}}})},
      {"dynamic flag on strings is generic", text("a").attr("dynamicFlag", Node::integer({1})),
       generic("TEXT", {text_node("a")}, {{"dynamicFlag", RdValue{{}, RdIntegers{{1}}}}})},
      {"payload of another kind is the value",
       Node::integer({1, 2}).attr("Rd_tag", Node::strings({"\\x"})),
       generic("\\x", {}, {}, RdIntegers{{1, 2}})},
      {"NULL", Node::null(), generic(std::nullopt, {}, {}, RdNull{})},
      {"symbol", Node::symbol("s"), generic(std::nullopt, {}, {}, RdSymbol{"s"})},
      {"environment", Node::global_env(),
       generic(std::nullopt, {}, {}, RdEnv{marlet::EnvRef::Global})},
      {"persistent name", Node::persistent(247, {"p", Str::na()}),
       generic(std::nullopt, {}, {}, RdPersist{{"p", std::nullopt}})},
      {"nested attribute values",
       text("a").attr("x", Node::list({Node::logical({1, rds::kNaInteger}),
                                       Node::strings({"s"}).attr("k", Node::real({2}))})),
       generic("TEXT", {text_node("a")},
               {{"x", RdValue{{},
                              RdList{{RdValue{{}, RdLogicals{{1, 2}}},
                                      RdValue{{{"k", RdValue{{}, RdReals{{RdReal::finite(2)}}}}},
                                              RdCharacters{{"s"}}}}}}}})},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto document = convert({c.element});
    ASSERT_TRUE(document) << document.error().message();
    ASSERT_EQ(document->nodes.size(), 1U);
    // A mismatch is printed through `describe`, which gives the names of a generic node's
    // attributes and whether it has a value, but not their contents. Two nodes that differ just in
    // those contents therefore print alike.
    EXPECT_EQ(document->nodes.front(), c.expected);
  }
}

// The shape of the option decides how many nodes it gives. Strings are joined into one leaf, so
// "lab", "el" becomes "label", and the leaf is code when the owner is tagged RCODE. A plain
// untagged list is spread into its elements; a list with a tag, an unexpected attribute or an
// option of its own stays whole as one node. A tagged list can hold an option and remain tagged,
// while a leaf or an untagged list with an option becomes generic.
TEST(RdDocumentTest, OptionsComeFromTheFirstOptionAttribute) {
  // Legend: one stored element, the node it converts to.
  const struct {
    std::string_view name;
    Node element;
    RdNode expected;
  } cases[] = {
      {"character option is one leaf",
       tagged("\\item", {}).attr("Rd_option", Node::strings({"lab", "el"})),
       tagged_node(RdTagKind::Item, {}, RdNodes{text_node("label")})},
      {"character option of a code element is code",
       leaf("RCODE", {"x"}).attr("Rd_option", Node::strings({"o"})),
       generic("RCODE", {RdNode{RdRCode{"x"}}}, {}, std::nullopt, RdNodes{RdNode{RdRCode{"o"}}})},
      {"untagged list of two texts is a two-node option",
       tagged("\\Sexpr", {leaf("RCODE", {"1"})})
           .attr("Rd_option", Node::list({text("results=rd"), text(",stage=build")})),
       tagged_node(RdTagKind::Sexpr, {RdNode{RdRCode{"1"}}},
                   RdNodes{text_node("results=rd"), text_node(",stage=build")})},
      {"tagged list is a one-node option",
       tagged("\\item", {}).attr("Rd_option", tagged("\\code", {text("x")})),
       tagged_node(RdTagKind::Item, {}, RdNodes{tagged_node(RdTagKind::Code, {text_node("x")})})},
      {"list with an unexpected attribute is a one-node option",
       tagged("\\item", {})
           .attr("Rd_option", Node::list({text("x")}).attr("macro", Node::strings({"m"}))),
       tagged_node(
           RdTagKind::Item, {},
           RdNodes{generic(std::nullopt, {text_node("x")}, {{"macro", characters({"m"})}})})},
      {"list with an option of its own is a one-node option",
       tagged("\\item", {})
           .attr("Rd_option", Node::list({text("x")}).attr("Rd_option", Node::strings({"y"}))),
       tagged_node(RdTagKind::Item, {},
                   RdNodes{generic(std::nullopt, {text_node("x")}, {}, std::nullopt,
                                   RdNodes{text_node("y")})})},
      {"other payload is a one-node option",
       tagged("\\item", {}).attr("Rd_option", Node::integer({3})),
       tagged_node(RdTagKind::Item, {}, RdNodes{generic(std::nullopt, {}, {}, RdIntegers{{3}})})},
      {"second option is ignored",
       tagged("\\item", {})
           .attr("Rd_option", Node::strings({"first"}))
           .attr("Rd_option", Node::strings({"second"})),
       tagged_node(RdTagKind::Item, {}, RdNodes{text_node("first")})},
      {"second option is not kept by a generic node",
       tagged("\\item", {})
           .attr("Rd_option", Node::strings({"first"}))
           .attr("macro", Node::strings({"m"}))
           .attr("Rd_option", Node::strings({"second"})),
       generic("\\item", {}, {{"macro", characters({"m"})}}, std::nullopt,
               RdNodes{text_node("first")})},
      {"untagged list with an option is generic",
       Node::list({text("a")}).attr("Rd_option", Node::strings({"o"})),
       generic(std::nullopt, {text_node("a")}, {}, std::nullopt, RdNodes{text_node("o")})},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto document = convert({c.element});
    ASSERT_TRUE(document) << document.error().message();
    // Checked with an assertion that stops the test, since `front()` on an empty vector is
    // undefined.
    ASSERT_EQ(document->nodes.size(), 1U);
    EXPECT_EQ(document->nodes.front(), c.expected);
  }
}

// NA is itself a NaN in R's storage, so the two can only be told apart by bit pattern. The model
// records which it was as a kind, and this test expects both to survive decoding and conversion as
// different values.
TEST(RdDocumentTest, GenericValuesClassifyDoubles) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const auto document =
      convert({text("a").attr("x", Node::real({1, nan, inf, -inf, rds::na_real(), -0.0}))});
  ASSERT_TRUE(document) << document.error().message();
  // The attribute "x" is what makes the text leaf generic and so keeps the numbers. On any other
  // variant `std::get` would throw.
  const auto &attributes = std::get<RdGeneric>(document->nodes.front().variant).attributes;
  ASSERT_EQ(attributes.size(), 1U);
  const auto *reals = attributes.front().value.as<RdReals>();
  ASSERT_NE(reals, nullptr);
  // Infinities carry their sign in the kind and 0 as their number. The stored -0.0 matches
  // `finite(0)` because finite values are compared as numbers.
  EXPECT_EQ(reals->values, (std::vector<RdReal>{RdReal::finite(1),
                                                RdReal::classify(nan),
                                                {RdReal::Kind::PositiveInfinity, 0},
                                                {RdReal::Kind::NegativeInfinity, 0},
                                                RdReal::na(),
                                                RdReal::finite(0)}));
  // NaNs equal each other and 0 equals -0, by kind and number.
  EXPECT_EQ(RdReal::classify(nan), RdReal::classify(-nan));
  EXPECT_EQ(RdReal::finite(0.0), RdReal::finite(-0.0));
  // Being finite or NA is part of equality, whatever the number is.
  EXPECT_NE(RdReal::finite(1), RdReal::na());
}

// Indices in a path count from 0 and include skipped strings: in "fine", NA, bad the failing one
// is character[2]. The part in brackets names the innermost tagged element, so text inside \\emph
// inside \\code reports TEXT. After it comes the innermost attribute: a bad string in the names of
// "x" reports @names, while one in a list held by "x" reports @x. When the tag itself cannot be
// converted there is no tag to name, and just @Rd_tag is given.
TEST(RdDocumentTest, StringsThatDoNotConvertNameWhereTheyAre) {
  // Legend: the page's elements, the error message.
  const Str bad_utf8("a\xFF", Enc::Utf8);
  const struct {
    std::string_view name;
    // A whole page rather than one element, so that a row can put the bad string behind others and
    // check the top-level index.
    std::vector<Node> elements;
    std::string_view message;
  } cases[] = {
      {"character option of the third element",
       {text("a"), text("b"),
        tagged("\\item", {}).attr("Rd_option", Node::strings({"ok", bad_utf8}))},
       "invalid Utf8 string encoding at top-level[2] / @option / character[1] (\\item, "
       "@Rd_option)"},
      {"leaf text",
       {leaf("TEXT", {"fine", Str::na(), bad_utf8})},
       "invalid Utf8 string encoding at top-level[0] / character[2] (TEXT)"},
      {"child of a child",
       {tagged("\\code", {tagged("\\emph", {leaf("TEXT", {bad_utf8})})})},
       "invalid Utf8 string encoding at top-level[0] / child[0] / child[0] / character[0] (TEXT)"},
      {"the tag itself",
       {Node::strings({"a"}).attr("Rd_tag", Node::strings({bad_utf8}))},
       "invalid Utf8 string encoding at top-level[0] / character[0] (@Rd_tag)"},
      {"bytes never convert",
       {leaf("VERB", {Str("x", Enc::Bytes)})},
       "invalid Bytes string encoding at top-level[0] / character[0] (VERB)"},
      {"generic attribute",
       {text("a").attr("macro", Node::strings({bad_utf8}))},
       "invalid Utf8 string encoding at top-level[0] / @attr(macro) / value / character[0] "
       "(TEXT, @macro)"},
      {"attribute of an attribute value",
       {text("a").attr("x", Node::integer({1}).attr("names", Node::strings({"n", bad_utf8})))},
       "invalid Utf8 string encoding at top-level[0] / @attr(x) / value / @attr(names) / value / "
       "character[1] (TEXT, @names)"},
      {"list in an attribute value",
       {text("a").attr("x", Node::list({Node::null(), Node::strings({bad_utf8})}))},
       "invalid Utf8 string encoding at top-level[0] / @attr(x) / value / list[1] / character[0] "
       "(TEXT, @x)"},
      {"untagged strings",
       {Node::strings({bad_utf8})},
       "invalid Utf8 string encoding at top-level[0] / character[0]"},
      {"inside a list option",
       {tagged("\\item", {}).attr("Rd_option", Node::list({text("x"), leaf("TEXT", {bad_utf8})}))},
       "invalid Utf8 string encoding at top-level[0] / @option / child[1] / character[0] (TEXT, "
       "@Rd_option)"},
      {"persistent name of a generic value",
       {Node::persistent(247, {bad_utf8})},
       "invalid Utf8 string encoding at top-level[0] / character[0]"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto document = convert(c.elements);
    ASSERT_FALSE(document);
    // The error's type is checked apart from its message, since callers can branch on the type
    // without reading the text.
    EXPECT_NE(document.error().as<InvalidStringEncoding>(), nullptr);
    EXPECT_EQ(document.error().message(), c.message);
  }
}

// Formats paths built by hand, without any conversion. No segments at all reads "document root",
// and the tag and the attribute are independent: either may be missing, and with neither the
// brackets disappear.
TEST(RdDocumentTest, PathTextForms) {
  using Segment = RdsPathSegment;
  // Legend: segments, tag, attribute, the text.
  const struct {
    std::vector<Segment> segments;
    std::optional<std::string> tag;
    std::optional<std::string> attribute;
    std::string_view text;
  } cases[] = {
      {{}, std::nullopt, std::nullopt, "document root"},
      {{Segment::top_level(3), Segment::child(0), Segment::option(), Segment::string_item(1)},
       "\\item",
       "Rd_option",
       "top-level[3] / child[0] / @option / character[1] (\\item, @Rd_option)"},
      {{Segment::top_level(0), Segment::attr("srcref"), Segment::attr_value(),
        Segment::list_item(2)},
       std::nullopt,
       "srcref",
       "top-level[0] / @attr(srcref) / value / list[2] (@srcref)"},
      {{Segment::top_level(1)}, "TEXT", std::nullopt, "top-level[1] (TEXT)"},
      {{}, "TEXT", std::nullopt, "document root (TEXT)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // The outer parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // commas inside them would split the macro's arguments.
    EXPECT_EQ((RdsPath{c.segments, c.tag, c.attribute}.to_string()), c.text);
  }
  EXPECT_EQ((StructuredError{UnsupportedValue{RdsPath{{Segment::top_level(0)}, {}, {}}}}.message()),
            "unsupported R value at top-level[0]");
}

// Each page is decoded on the ordinary stack and converted on a small one, so a conversion that
// used stack in proportion to the nesting would overflow here. The number of levels is then
// counted, to show that nothing was cut off on the way down.
TEST(RdDocumentTest, DeepDocumentsConvertOnAWorkerStack) {
  // Tagged nodes, generic nodes, options and attribute values nested as
  // deep as the decoder reads (5000 levels, two per option). Written as
  // bytes: the writer itself recurses on nesting.
  const auto nested = [](int depth, const std::string &open, const std::string &inner,
                         const std::string &close) {
    // With depth 2 the result is open, open, inner, close, close. Each `close` therefore holds
    // what follows a list's elements, such as its attributes.
    std::string bytes;
    for (int i = 0; i < depth; ++i) {
      bytes += open;
    }
    bytes += inner;
    for (int i = 0; i < depth; ++i) {
      bytes += close;
    }
    return bytes;
  };
  const auto object = [](const Node &node) {
    // A new writer for each piece keeps its bytes independent of what was written before, so one
    // piece can be repeated thousands of times and joined to others in any order.
    rds::Writer writer(3, "UTF-8", false);
    writer.write(node);
    return writer.take();
  };
  const auto word = [](std::uint32_t value) {
    rds::Writer writer(3, "UTF-8", false);
    writer.word(value);
    return writer.take();
  };
  // Supplies the bytes that begin every page; the other pieces are appended to it and must not
  // bring a header of their own.
  rds::Writer header;
  const std::string tag_symbol = object(Node::symbol("Rd_tag"));
  const std::string option_symbol = object(Node::symbol("Rd_option"));
  // A one-element list with attributes: the element, then the attribute
  // list's cells and its end.
  const std::string list_open = word(19 | 0x200) + word(1);
  // Comes after the list's one element. The first word opens an attribute cell, followed by the
  // cell's name and value, and the last word ends the attribute list.
  const std::string tagged_close =
      word(2 | 0x400) + tag_symbol + object(Node::strings({"\\code"})) + word(254);
  // The same as the tagged ending plus a macro attribute, which is not expected on a list and so
  // sends every level through the generic conversion.
  const std::string generic_close =
      word(2 | 0x400) + tag_symbol + object(Node::strings({"\\code"})) + word(2 | 0x400) +
      object(Node::symbol("macro")) + object(Node::strings({"m"})) + word(254);
  // A list of no elements whose attribute list is left open at the value of Rd_option. The next
  // level is written as that value, and a single end word per level closes it. Having no tag, each
  // such list becomes a generic node.
  const std::string option_open = word(19 | 0x200) + word(0) + word(2 | 0x400) + option_symbol;
  // The innermost leaf sets the limit for the tagged page. With the root at level 0, the 4997
  // lists take levels 1 to 4997, the leaf 4998, its attribute cell 4999 and the tag's value 5000.
  const std::string text_bytes = object(text("x"));
  // Legend: the page, the levels of nodes below its first node.
  const struct {
    std::string_view name;
    std::string page;
    // Steps from the page's first node to the innermost one. Of 4997 nested lists the first is the
    // starting point, so 4996 steps reach the last list and one more reaches the leaf.
    int levels;
  } cases[] = {
      {"tagged",
       header.data() + word(19) + word(1) + nested(4997, list_open, text_bytes, tagged_close),
       4997},
      {"generic",
       header.data() + word(19) + word(1) + nested(4997, list_open, text_bytes, generic_close),
       4997},
      {"options",
       header.data() + word(19) + word(1) +
           nested(2498, option_open, object(Node::strings({"o"})), word(254)),
       2498},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto value = marlet::decode_rds(c.page);
    ASSERT_TRUE(value) << value.error().message();
    // The document is local to the lambda, so its destruction must fit the small stack as well as
    // its conversion. A failed assertion inside leaves just the lambda; the loop then goes on to
    // the next page.
    orvex::test::run_with_small_stack([&] {
      const auto document = rd_document_from_rds(*value);
      ASSERT_TRUE(document) << document.error().message();
      // Down the first child, or the option of a node without children.
      int levels = 0;
      const RdNode *node = &document->nodes.front();
      while (true) {
        const RdNodes *below = node->children();
        // On the options page the lists are empty, so the child list exists but leads nowhere, and
        // the walk has to continue through the option. Just generic nodes are looked at, as the
        // lists there carry no tag.
        if (below != nullptr && below->empty()) {
          const auto *generic = node->as<RdGeneric>();
          below = generic != nullptr && generic->option ? &*generic->option : nullptr;
        }
        // Reached with null for a node that has no child list or no option to follow, and in
        // either case the innermost node has been found.
        if (below == nullptr || below->empty()) {
          break;
        }
        node = &below->front();
        ++levels;
      }
      EXPECT_EQ(levels, c.levels);
    });
  }

  // A list nested in an attribute value of a generic node: the element's
  // attribute cells are levels 2 and 3, the second one's value level 4.
  rds::Writer element(3, "UTF-8", false);
  // Written by hand up to its single string, with the attributes promised but not yet supplied.
  // They are appended below, because the value of the second is raw nested bytes that no `Node`
  // describes.
  element.word(16 | 0x200);
  element.word(1);
  element.char_sxp(rds::Str("x"));
  // The order is the element, the Rd_tag cell, the "x" cell with the nested lists as its value,
  // and the end of the attribute list. The nested lists have no attributes, so their closing piece
  // is empty, and the innermost one holds a NULL. They take levels 4 to 4999, and the NULL takes
  // level 5000.
  const std::string page = header.data() + word(19) + word(1) + element.take() + word(2 | 0x400) +
                           tag_symbol + object(Node::strings({"TEXT"})) + word(2 | 0x400) +
                           object(Node::symbol("x")) +
                           nested(4996, word(19) + word(1), word(254), "") + word(254);
  auto value = marlet::decode_rds(page);
  ASSERT_TRUE(value) << value.error().message();
  orvex::test::run_with_small_stack([&] {
    const auto document = rd_document_from_rds(*value);
    ASSERT_TRUE(document) << document.error().message();
    const auto *generic = document->nodes.front().as<RdGeneric>();
    ASSERT_NE(generic, nullptr);
    // Rd_tag was used up as the node's tag and is not repeated among the attributes, which leaves
    // "x".
    ASSERT_EQ(generic->attributes.size(), 1U);
    int levels = 0;
    const RdValue *below = &generic->attributes.front().value;
    // Stops at the innermost NULL, which is not a list. Unlike the walk over nodes above, this
    // counts the lists themselves, starting with the attribute's own value, so 4996 nested lists
    // give 4996.
    while (const auto *list = below->as<RdList>()) {
      ASSERT_EQ(list->values.size(), 1U);
      below = &list->values.front();
      ++levels;
    }
    EXPECT_EQ(levels, 4996);
  });
}

} // namespace
} // namespace orvex::quillon
