// The item helpers of the help harvest (text, tag, children and the first
// generic node of an item of a help page) and the R text of doubles and
// character values.
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/rindex/rd_text.hpp"
#include "src/rindex/rds.hpp"
#include "tests/rindex/rd_help_support.hpp"
#include "tests/support/rds_writer.hpp"

namespace orvex::rindex {
namespace {

using namespace orvex::rindex::test;
using quillon::RdAstPath;
using quillon::RdAstSegment;
using quillon::RdChildItem;
using quillon::RdChildren;

// Every item of a cursor as its path's debug form, and the text it carries.
std::vector<std::string> walk(RdChildren cursor) {
  // The cursor is a by-value parameter, so walking it to the end does not advance the caller's.
  std::vector<std::string> items;
  while (std::optional<RdChildItem> item = quillon::rd_children_next(cursor)) {
    // Stays empty for an item that carries no text, and the row then ends in the space after its
    // path.
    std::string text;
    append_item_text(*item, text);
    // Kept for items that have neither a node path nor a macro source, such as the elements of a
    // raw list.
    std::string where = "raw";
    if (const auto *node = item->as<quillon::RdNodeItem>()) {
      where = quillon::to_debug_string(node->path);
    } else if (const quillon::RdMacroSource *source = item->macro_source()) {
      where = quillon::to_debug_string(source->path);
    }
    items.push_back(where + " " + text);
  }
  return items;
}

// Appends without looking for an attribute of the same name, so nested calls give attributes in
// call order, inner first, and can store one name twice.
RObject with_attribute(RObject object, const char *name, RObject value) {
  object.attributes().push_back(RAttribute{SharedText(name), std::move(value)});
  return object;
}

// The item keeps a pointer to `object`, which must outlive it. A temporary argument is good until
// the end of the full expression, which is enough for the checks that pass one inline.
RdChildItem raw_item(const RObject &object) {
  return RdChildItem{quillon::RdRawValueItem{&object}};
}

TEST(AppendItemText, LeavesAndFoldedMacrosCarryTextElementsDoNot) {
  const struct {
    const char *what;
    Node element;
    bool carries;
    std::string text;
  } cases[] = {
      {"text", text("a  b"), true, "a  b"},
      {"R code", rcode("f(x)"), true, "f(x)"},
      {"verbatim", verb("v"), true, "v"},
      {"comment", comment("% c"), true, "% c"},
      {"\\doi", tagged("\\doi", {text("10.1/x")}), true, "10.1/x"},
      {"\\CRANpkg", tagged("\\CRANpkg", {text("MASS")}), true, "MASS"},
      {"\\sspace", tagged("\\sspace", {}), true, " "},
      {"\\I", tagged("\\I", {text("a")}), false, ""},
      {"an element", tagged("\\code", {text("x")}), false, ""},
      {"a group", group({text("x")}), false, ""},
      {"a generic node", unsupported("\\code", {text("x")}), false, ""},
  };
  for (const auto &test : cases) {
    const quillon::RdDocument document = document_of({test.element});
    // With ">" in place first, a row that carries nothing also proves that the string was left
    // untouched.
    std::string out = ">";
    EXPECT_EQ(append_item_text(first_item(document), out), test.carries) << test.what;
    EXPECT_EQ(out, ">" + test.text) << test.what;
  }
}

TEST(AppendItemText, ARawCharacterVectorCarriesItsNonNaElementsBackToBack) {
  // The result depends on the type and not on the length: a character vector that is empty or all
  // NA still returns true and adds nothing, while an integer vector returns false. NA leaves no
  // gap or separator, so a, NA, b reads "ab".
  const struct {
    const char *what;
    RObject object;
    bool carries;
    std::string text;
  } cases[] = {
      {"a, NA, b", RObject::str({"a", std::nullopt, "b"}), true, "ab"},
      {"one NA", RObject::str({std::nullopt}), true, ""},
      {"no element", RObject::str({}), true, ""},
      {"an integer vector", RObject::integer({1}), false, ""},
      {"a list", RObject::list({}), false, ""},
  };
  for (const auto &test : cases) {
    std::string out;
    EXPECT_EQ(append_item_text(raw_item(test.object), out), test.carries) << test.what;
    EXPECT_EQ(out, test.text) << test.what;
  }
}

TEST(ItemRdTag, ElementsAndGenericNodesHaveTagsLeavesGroupsAndMacrosNone) {
  // A group is an untagged list and has no tag, while a brace group is tagged LIST. Folded macros
  // report none, although they were written as tagged elements.
  const struct {
    const char *what;
    Node element;
    std::optional<std::string> tag;
  } cases[] = {
      {"an element", tagged("\\code", {text("x")}), "\\code"},
      {"an unlisted tag", tagged("\\NAME", {}), "\\NAME"},
      {"a brace group", tagged("LIST", {text("x")}), "LIST"},
      {"a generic node with a tag", unsupported("\\strong", {}), "\\strong"},
      {"a generic node without one", Node::integer({1}), std::nullopt},
      {"text", text("x"), std::nullopt},
      {"a group", group({}), std::nullopt},
      {"\\doi", tagged("\\doi", {text("10.1/x")}), std::nullopt},
      {"\\sspace", tagged("\\sspace", {}), std::nullopt},
      {"\\I", tagged("\\I", {text("x")}), std::nullopt},
  };
  for (const auto &test : cases) {
    const quillon::RdDocument document = document_of({test.element});
    // The item is a temporary that is gone after this statement, yet the view is read in the next
    // one. The tag must therefore refer to storage that outlives the item, such as the document.
    const std::optional<std::string_view> tag = item_rd_tag(first_item(document));
    EXPECT_EQ(tag ? std::optional<std::string>(*tag) : std::nullopt, test.tag) << test.what;
  }
}

TEST(ItemRdTag, ARawObjectIsTaggedByItsFirstRdTagAttributeAlone) {
  // Two attributes of the same name, the NA one first. The lookup must stop at the first and not
  // go on to the usable tag behind it.
  const RObject na_then_tag =
      with_attribute(with_attribute(RObject::list({}), "Rd_tag", RObject::str({std::nullopt})),
                     "Rd_tag", RObject::str({"\\code"}));
  // Within the attribute the first element counts, so {"\\code", "x"} gives \code. The name must
  // match in full: Rd_tags is a different attribute.
  const struct {
    const char *what;
    RObject object;
    std::optional<std::string> tag;
  } cases[] = {
      {"a tag", with_attribute(RObject::list({}), "Rd_tag", RObject::str({"\\code", "x"})),
       "\\code"},
      {"after another attribute",
       with_attribute(with_attribute(RObject::str({"a"}), "names", RObject::str({"n"})), "Rd_tag",
                      RObject::str({"TEXT"})),
       "TEXT"},
      {"an NA first tag, a good second one", na_then_tag, std::nullopt},
      {"an empty tag vector", with_attribute(RObject::list({}), "Rd_tag", RObject::str({})),
       std::nullopt},
      {"a tag that is no string",
       with_attribute(RObject::list({}), "Rd_tag", RObject::integer({1})), std::nullopt},
      {"a near name", with_attribute(RObject::list({}), "Rd_tags", RObject::str({"\\code"})),
       std::nullopt},
      {"no attribute", RObject::list({}), std::nullopt},
  };
  for (const auto &test : cases) {
    const std::optional<std::string_view> tag = item_rd_tag(raw_item(test.object));
    EXPECT_EQ(tag ? std::optional<std::string>(*tag) : std::nullopt, test.tag) << test.what;
  }
}

TEST(ItemChildren, ElementsAndGroupsWalkTheirChildrenUnderTheirOwnPath) {
  const quillon::RdDocument document =
      document_of({text("skip"), tagged("\\code", {text("a"), group({text("b")})})});
  RdChildren top = RdChildren::top_level(document);
  // Skips the text leaf, so that the element under test is the second node and its path starts
  // with TopLevel(1), not with an index that could be a default.
  quillon::rd_children_next(top);
  const RdChildItem code = *quillon::rd_children_next(top);
  const std::optional<RdChildren> children = item_children(code);
  ASSERT_TRUE(children.has_value());
  // The group is listed but not entered: its row has a path and no text, and "b" does not appear.
  EXPECT_EQ(walk(*children), (std::vector<std::string>{
                                 "RdAstPath { segments: [TopLevel(1), Child(0)] } a",
                                 "RdAstPath { segments: [TopLevel(1), Child(1)] } ",
                             }));
}

TEST(ItemChildren, TheContentOfIIsWalkedUnderThePathOfTheINode) {
  // At the top level, and as the second child of an element.
  const quillon::RdDocument top_level = document_of({tagged("\\I", {text("a"), text("b")})});
  const RdChildItem macro = first_item(top_level);
  // Without this check an ordinary element would pass the path comparison below just as well.
  ASSERT_NE(macro.as<quillon::RdIItem>(), nullptr);
  EXPECT_EQ(walk(*item_children(macro)),
            (std::vector<std::string>{"RdAstPath { segments: [TopLevel(0), Child(0)] } a",
                                      "RdAstPath { segments: [TopLevel(0), Child(1)] } b"}));

  const quillon::RdDocument nested =
      document_of({tagged("\\emph", {text("x"), tagged("\\I", {text("c")})})});
  // The item is a temporary, but the cursor is used after it is gone and may rely on `nested`
  // alone.
  RdChildren emph = *item_children(first_item(nested));
  // Steps over "x", which makes \I Child(1). Its content "c" is then Child(0) below that, giving
  // TopLevel(0), Child(1), Child(0).
  quillon::rd_children_next(emph);
  const RdChildItem inner = *quillon::rd_children_next(emph);
  ASSERT_NE(inner.as<quillon::RdIItem>(), nullptr);
  EXPECT_EQ(
      walk(*item_children(inner)),
      (std::vector<std::string>{"RdAstPath { segments: [TopLevel(0), Child(1), Child(0)] } c"}));
}

TEST(ItemChildren, LeavesGenericNodesAndFoldedMacrosHaveNone) {
  const Node elements[] = {text("x"), unsupported("\\code", {text("x")}),
                           tagged("\\doi", {text("10.1/x")}), tagged("\\sspace", {})};
  for (const Node &element : elements) {
    const quillon::RdDocument document = document_of({element});
    EXPECT_FALSE(item_children(first_item(document)).has_value())
        << quillon::describe(document.nodes.front());
  }
}

TEST(ItemChildren, ARawListWalksItsElementsAndOtherRawObjectsHaveNone) {
  // Named because the raw item points at it while the walk runs.
  const RObject list = RObject::list(
      {RObject::str({"a"}), RObject::integer({1}), RObject::str({"b", std::nullopt})});
  // Raw elements have no path. The integer is still listed, with empty text, and the NA after "b"
  // is dropped.
  EXPECT_EQ(walk(*item_children(raw_item(list))),
            (std::vector<std::string>{"raw a", "raw ", "raw b"}));
  // A character vector carries text of its own but has no children; a list is the other way round.
  EXPECT_FALSE(item_children(raw_item(RObject::str({"a"}))).has_value());
  EXPECT_FALSE(item_children(raw_item(RObject::integer({1}))).has_value());
}

TEST(NodeCursor, PathsExtendTheParentOrStandAloneFromTheBase) {
  const quillon::RdDocument document = document_of({text("a"), text("b")});
  // The third argument is the index given to the first node, so the two nodes become 2 and 3. With
  // true they are children below the base path.
  EXPECT_EQ(walk(node_cursor(path_of({RdAstSegment::top_level(4)}), document.nodes, 2, true)),
            (std::vector<std::string>{"RdAstPath { segments: [TopLevel(4), Child(2)] } a",
                                      "RdAstPath { segments: [TopLevel(4), Child(3)] } b"}));
  // With false the base path is ignored and the same indexes become top-level ones.
  EXPECT_EQ(walk(node_cursor(path_of({RdAstSegment::top_level(4)}), document.nodes, 2, false)),
            (std::vector<std::string>{"RdAstPath { segments: [TopLevel(2)] } a",
                                      "RdAstPath { segments: [TopLevel(3)] } b"}));
}

TEST(FirstGenericPath, TheFirstGenericNodeInDocumentOrder) {
  using S = RdAstSegment;
  const struct {
    const char *what;
    Node element;
    std::optional<RdAstPath> path;
  } cases[] = {
      {"none", tagged("\\arguments", {text("a"), item({text("x")}, {rcode("y")})}), std::nullopt},
      {"the item itself", unsupported("\\code", {unsupported("\\emph", {})}),
       path_of({S::top_level(0)})},
      {"in a group, the second child",
       tagged("\\description", {text("a"), group({unsupported("\\x", {})})}),
       path_of({S::top_level(0), S::child(1), S::child(0)})},
      {"the first of two",
       tagged("\\usage", {group({text("a"), unsupported("\\x", {})}), unsupported("\\y", {})}),
       path_of({S::top_level(0), S::child(0), S::child(1)})},
      {"inside \\I", tagged("\\title", {tagged("\\I", {text("a"), unsupported("\\x", {})})}),
       path_of({S::top_level(0), S::child(0), S::child(1)})},
      {"a leaf", text("x"), std::nullopt},
      {"a folded macro", tagged("\\doi", {text("10.1/x")}), std::nullopt},
  };
  for (const auto &test : cases) {
    const quillon::RdDocument document = document_of({test.element});
    EXPECT_EQ(first_generic_path(first_item(document)), test.path) << test.what;
  }
}

TEST(FirstGenericPath, RawObjectsHoldNone) {
  // A raw list does have children to walk, but its non-character element is not counted as a
  // generic node.
  const RObject list = RObject::list({RObject::integer({1})});
  EXPECT_FALSE(first_generic_path(raw_item(list)).has_value());
}

TEST(DeparseDouble, RTextOfNumbers) {
  // Fixed notation at any size, where R itself would print 1e+15. Negative zero loses its sign,
  // 1/3 gets the 16 digits needed to read back the same value, and R's NA for doubles prints as
  // NaN.
  const struct {
    double value;
    const char *text;
  } cases[] = {
      {3, "3"},
      {-0.0, "0"},
      {-42, "-42"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {-2.25, "-2.25"},
      {1e-7, "0.0000001"},
      {999999999999999, "999999999999999"},
      {1e15, "1000000000000000"},
      {-1e15, "-1000000000000000"},
      {2.5e20, "250000000000000000000"},
      {1.0 / 3, "0.3333333333333333"},
      {std::numeric_limits<double>::infinity(), "Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {orvex::test::rds::na_real(), "NaN"},
  };
  for (const auto &test : cases) {
    std::string out = "x=";
    deparse_double(out, test.value);
    EXPECT_EQ(out, std::string("x=") + test.text) << test.text;
  }
}

TEST(DeparseDouble, TheSmallestAndLargestDoublesReadBack) {
  // The extremes need hundreds of digits without an exponent: the smallest has 323 zeros between
  // the point and its first digit. Failure messages are therefore cut to 40 characters.
  for (const double value :
       {std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::min()}) {
    std::string out;
    deparse_double(out, value);
    EXPECT_EQ(out.find('e'), std::string::npos) << out.substr(0, 40);
    // Exact equality is intended, since the digits written must identify the same double.
    EXPECT_EQ(std::strtod(out.c_str(), nullptr), value) << out.substr(0, 40);
  }
}

TEST(DeparseString, QuotesAndEscapesOnlyWhatRQuotes) {
  // Quote, backslash, tab, line feed and carriage return are escaped; other bytes, such as the
  // bell or UTF-8 letters, are copied as they are. A missing value is the bare NA_character_,
  // which keeps it apart from the quoted string "NA".
  const struct {
    std::optional<std::string> text;
    std::string deparsed;
  } cases[] = {
      {"a\"b\t", "\"a\\\"b\\t\""},
      {std::nullopt, "NA_character_"},
      {"", "\"\""},
      {"line\nfeed\rreturn", "\"line\\nfeed\\rreturn\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"bell\a", "\"bell\a\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"NA", "\"NA\""},
  };
  for (const auto &test : cases) {
    std::string out;
    // The branches need a common type, hence the explicit optional. The view points into the row,
    // which outlives the call.
    deparse_string(out, test.text ? std::optional<std::string_view>(*test.text) : std::nullopt);
    EXPECT_EQ(out, test.deparsed);
  }
}

} // namespace
} // namespace orvex::rindex
