// The child iterator and the system-macro view: macro nodes and stored
// macros (a marker followed by its expansion) read as one item, every other
// shape as plain nodes, and the paths of what is walked.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillon/view/rd_children.hpp"
#include "quillon/view/system_macro.hpp"
#include "tests/quillon/rd_test_support.hpp"

namespace orvex::quillon {
namespace {

using namespace orvex::quillon::test;

// The three definitions are compared as exact text. A leading space, a longer option or http in
// place of https already makes a marker fail to match, so keep them character for character. The
// argument is not part of them: it follows the definition directly in the marker's text and takes
// the place of #1 in the expansion.
const std::string kDoiDefinition = "\\Sexpr[results=rd]{tools:::Rd_expr_doi(\"#1\")}";
const std::string kCranDefinition = "\\href{https://CRAN.R-project.org/package=#1}{\\pkg{#1}}";
const std::string kSspaceDefinition = "\\ifelse{latex}{\\out{~}}{ }";

// The stored marker of a macro as R's Rd parser writes it.
Node marker(const std::string &macro, std::vector<Str> strings, Node source = srcref()) {
  // A marker that folds has exactly the two attributes set here. The case with an added class
  // attribute stays two plain nodes, so another attribute here would break every stored-macro case
  // that expects a fold.
  return leaf("USERMACRO", std::move(strings))
      .attr("srcref", std::move(source))
      .attr("macro", Node::strings({macro}));
}

// The stored expansions, with the attributes R gives them.
Node doi_expansion(const std::string &doi, const std::string &option = "results=rd") {
  // The DOI is put where the definition has #1, so "10.1/x" gives the code
  // tools:::Rd_expr_doi("10.1/x"). The option is a parameter so that a case can change Rd_option
  // alone and leave the code as it is.
  return tagged("\\Sexpr",
                {leaf("RCODE", {"tools:::Rd_expr_doi(\"" + doi + "\")"}).attr("srcref", srcref())})
      .attr("Rd_option", text(option).attr("srcref", srcref()))
      .attr("srcref", srcref())
      .attr("dynamicFlag", Node::integer({10}));
}
Node cran_expansion(const std::string &package) {
  // The package name is needed twice, once at the end of the address and once inside \pkg, because
  // the definition has #1 in both places. Each argument of \href is a list of its own.
  return tagged("\\href",
                {Node::list({leaf("VERB", {"https://CRAN.R-project.org/package=" + package})}),
                 Node::list({tagged("\\pkg", {text(package)})})})
      .attr("srcref", srcref());
}
Node sspace_expansion() {
  // The three lists are the condition, the branch for latex and the branch for everything else.
  // Unlike the other two expansions, this one is built without a source reference.
  return tagged("\\ifelse",
                {Node::list({text("latex")}), Node::list({tagged("\\out", {leaf("VERB", {"~"})})}),
                 Node::list({text(" ")})});
}

RdDocument document_of(std::vector<Node> elements) {
  auto document = convert(std::move(elements));
  // The function returns a value, so it cannot use an ASSERT macro, which needs a void function.
  // It records the failure and hands back an empty document instead of reading a result that holds
  // an error.
  if (!document) {
    ADD_FAILURE() << document.error().message();
    return {};
  }
  // The explicit move is needed because the returned expression is a dereference, which C++ would
  // otherwise copy from.
  return std::move(*document);
}

// Every item of a cursor, described: "Doi(10.1/x) 0+2", "Node TopLevel(3)".
std::vector<std::string> walk(RdChildren cursor) {
  // The cursor is taken by value, so the walk runs on a copy and the caller's own cursor stays
  // where it was. ItemsCarryTheirSourceAndBorrowFromTheDocument relies on this when it steps
  // through a cursor it has already walked.
  std::vector<std::string> items;
  while (auto item = rd_children_next(cursor)) {
    std::string text;
    // An item is of one kind, and as gives null for the others, so the first non-null branch names
    // it. The text is copied into a string of its own here, since the item holds only a view.
    if (const auto *doi = item->as<RdDoiItem>()) {
      text = "Doi(" + std::string(doi->doi) + ")";
    } else if (const auto *cran = item->as<RdCranPkgItem>()) {
      text = "CranPkg(" + std::string(cran->package) + ")";
    } else if (item->as<RdSspaceItem>() != nullptr) {
      text = "Sspace";
    } else if (const auto *i = item->as<RdIItem>()) {
      text = "I(" + std::to_string(i->children.size()) + ")";
    } else if (const auto *node = item->as<RdNodeItem>()) {
      text = "Node " + to_debug_string(node->path);
    }
    // Plain nodes have no macro source and get no suffix. For macros the suffix is the position of
    // the first element covered and the number of elements: "1+2" covers elements 1 and 2.
    if (const RdMacroSource *source = item->macro_source()) {
      text += " " + std::to_string(source->first) + "+" + std::to_string(source->count);
    }
    items.push_back(text);
  }
  return items;
}

std::string top(std::size_t i) {
  // Uses the same debug form as walk, so the two strings can be compared: top(3) gives "Node
  // RdAstPath { segments: [TopLevel(3)] }".
  return "Node " + to_debug_string(RdAstPath{{RdAstSegment::top_level(i)}});
}

TEST(SystemMacroTest, MacroNodesAndStoredMacrosFoldToOneItem) {
  // Written out by hand because marker() sets only two attributes. Strings, source reference and
  // macro name are those of a marker that folds, so the class alone must stop the fold.
  const Node marker_with_class = leaf("USERMACRO", {kDoiDefinition, "10.1/x"})
                                     .attr("srcref", srcref())
                                     .attr("macro", Node::strings({"\\doi"}))
                                     .attr("class", Node::strings({"x"}));
  // Attributes and source file have the shape that is accepted elsewhere; only the number of
  // integers is different, eight instead of six.
  const Node eight_integers =
      Node::integer({1, 1, 1, 5, 1, 5, 1, 1})
          .attr("srcfile",
                Node::environment(Node::empty_env(), Node::null(), Node::null(), Node::null()))
          .attr("class", Node::strings({"srcref"}));
  // Here the count of six is right, but the third integer is R's missing value, which is enough to
  // refuse the reference.
  const Node integers_with_na =
      Node::integer({1, 1, rds::kNaInteger, 5, 1, 5})
          .attr("srcfile",
                Node::environment(Node::empty_env(), Node::null(), Node::null(), Node::null()))
          .attr("class", Node::strings({"srcref"}));
  // Of the four references and markers built by hand, this is the one that folds: six integers,
  // with the source file given as a persistent name and not as an environment. Its attributes are
  // also added in the other order, class before srcfile.
  const Node persistent_file = Node::integer({1, 1, 1, 5, 1, 5})
                                   .attr("class", Node::strings({"srcref"}))
                                   .attr("srcfile", Node::persistent(247, {"file.Rd"}));
  // An environment is accepted as the source file, but not the global one.
  const Node global_file = Node::integer({1, 1, 1, 5, 1, 5})
                               .attr("srcfile", Node::global_env())
                               .attr("class", Node::strings({"srcref"}));
  // Legend: the top-level elements, the items they are walked as.
  const struct {
    std::string_view name;
    std::vector<Node> elements;
    // A folded pair gives one string for two elements, and later positions still count elements,
    // not items. In "stored doi" the text after the pair is therefore top(3), and there is no
    // top(2).
    std::vector<std::string> items;
  } cases[] = {
      {"doi node", {tagged("\\doi", {text("10.1/x")})}, {"Doi(10.1/x) 0+1"}},
      {"doi node with an option",
       {tagged("\\doi", {text("10.1/x")}).attr("Rd_option", Node::strings({"o"}))},
       {top(0)}},
      {"doi node with two children", {tagged("\\doi", {text("10.1/"), text("x")})}, {top(0)}},
      {"doi node with a code child", {tagged("\\doi", {leaf("RCODE", {"x"})})}, {top(0)}},
      {"CRAN package node", {tagged("\\CRANpkg", {text("MASS")})}, {"CranPkg(MASS) 0+1"}},
      {"sspace node", {tagged("\\sspace", {})}, {"Sspace 0+1"}},
      {"sspace node with a child", {tagged("\\sspace", {text(" ")})}, {top(0)}},
      {"I node", {tagged("\\I", {text("a"), leaf("RCODE", {"b"})})}, {"I(2) 0+1"}},
      {"I node without children", {tagged("\\I", {})}, {"I(0) 0+1"}},
      {"stored doi",
       {text("See "), marker("\\doi", {kDoiDefinition, "10.1/x"}), doi_expansion("10.1/x"),
        text(".")},
       {top(0), "Doi(10.1/x) 1+2", top(3)}},
      {"stored CRAN package",
       {marker("\\CRANpkg", {kCranDefinition, "MASS"}), cran_expansion("MASS")},
       {"CranPkg(MASS) 0+2"}},
      {"stored sspace",
       {marker("\\sspace", {kSspaceDefinition}), sspace_expansion()},
       {"Sspace 0+2"}},
      {"marker strings joined",
       {marker("\\doi", {kDoiDefinition.substr(0, 10), kDoiDefinition.substr(10), "10.1/x"}),
        doi_expansion("10.1/x")},
       {"Doi(10.1/x) 0+2"}},
      {"source file as a persistent name",
       {marker("\\doi", {kDoiDefinition, "d"}, persistent_file), doi_expansion("d")},
       {"Doi(d) 0+2"}},
      {"expansion with a longer option",
       {marker("\\doi", {kDoiDefinition, "10.1/x"}),
        doi_expansion("10.1/x", "results=rd,stage=build")},
       {top(0), top(1)}},
      {"expansion code differing in one character",
       {marker("\\doi", {kDoiDefinition, "10.1/x"}), doi_expansion("10.1/y")},
       {top(0), top(1)}},
      {"definition with a longer option",
       {marker("\\doi", {"\\Sexpr[results=rd,stage=build]{tools:::Rd_expr_doi(\"#1\")}", "10.1/x"}),
        doi_expansion("10.1/x")},
       {top(0), top(1)}},
      {"definition with white space",
       {marker("\\doi", {" " + kDoiDefinition, "10.1/x"}), doi_expansion("10.1/x")},
       {top(0), top(1)}},
      {"marker of another macro's expansion",
       {marker("\\CRANpkg", {kDoiDefinition, "10.1/x"}), doi_expansion("10.1/x")},
       {top(0), top(1)}},
      {"marker of an unknown macro",
       {marker("\\PR", {"\\Sexpr[results=rd]{tools:::Rd_expr_PR(#1)}", "1"}), doi_expansion("1")},
       {top(0), top(1)}},
      {"sspace marker with text after",
       {marker("\\sspace", {kSspaceDefinition, "x"}), sspace_expansion()},
       {top(0), top(1)}},
      {"marker last in its list",
       {text("a"), marker("\\doi", {kDoiDefinition, "10.1/x"})},
       {top(0), top(1)}},
      {"marker with a third attribute",
       {marker_with_class, doi_expansion("10.1/x")},
       {top(0), top(1)}},
      {"source reference of eight integers",
       {marker("\\doi", {kDoiDefinition, "10.1/x"}, eight_integers), doi_expansion("10.1/x")},
       {top(0), top(1)}},
      {"source reference with NA",
       {marker("\\doi", {kDoiDefinition, "10.1/x"}, integers_with_na), doi_expansion("10.1/x")},
       {top(0), top(1)}},
      {"source file in the global environment",
       {marker("\\doi", {kDoiDefinition, "10.1/x"}, global_file), doi_expansion("10.1/x")},
       {top(0), top(1)}},
      {"marker without source reference",
       {leaf("USERMACRO", {kDoiDefinition, "10.1/x"}).attr("macro", Node::strings({"\\doi"})),
        doi_expansion("10.1/x")},
       {top(0), top(1)}},
  };
  // A near miss must come back as both of its elements, with nothing dropped or half folded. In
  // "expansion code differing in one character" the marker says 10.1/x and the expansion 10.1/y,
  // so the walk gives top(0) and top(1).
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The document is kept in a variable because the cursor and its items borrow from it. If the
    // conversion fails, the document is empty, and the comparison below fails too, since every
    // case expects at least one item.
    const RdDocument document = document_of(c.elements);
    EXPECT_EQ(walk(RdChildren::top_level(document)), c.items);
  }
}

TEST(SystemMacroTest, ItemsCarryTheirSourceAndBorrowFromTheDocument) {
  const RdDocument document = document_of(
      {tagged("\\description", {text("See "), marker("\\doi", {kDoiDefinition, "10.1/x"}),
                                doi_expansion("10.1/x"), tagged("\\I", {text("a"), text("b")})})});
  RdChildren top_level = RdChildren::top_level(document);
  // Each call moves the cursor it is given past the item it returns. Once the list is used up the
  // result is empty, which the second call on this cursor checks.
  const auto description = rd_children_next(top_level);
  ASSERT_TRUE(description);
  const auto *node = description->as<RdNodeItem>();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(to_debug_string(node->path), "RdAstPath { segments: [TopLevel(0)] }");
  EXPECT_FALSE(rd_children_next(top_level));

  // The children of top-level node 0 are at TopLevel(0), Child(j); the
  // stored doi covers children 1 and 2, so the \I node is child 3.
  RdChildren children = RdChildren::children_of(node->path, *node->node);
  // This walk uses up a copy, so children still stands before child 0 for the steps below.
  EXPECT_EQ(walk(children),
            (std::vector<std::string>{"Node RdAstPath { segments: [TopLevel(0), Child(0)] }",
                                      "Doi(10.1/x) 1+2", "I(2) 3+1"}));

  // Steps over the text "See " at child 0; its item is not needed.
  rd_children_next(children);
  const auto doi = rd_children_next(children);
  ASSERT_TRUE(doi);
  // The item's own path is that of the marker, child 1, followed by the parent's path. The numbers
  // are the first element covered, the count of two, and the position within the parent. The final
  // true says the item was folded from a stored pair.
  const RdMacroSource expected_doi{rd_child_path(node->path, 1), node->path, 1, 2, 1, true, true};
  EXPECT_EQ(*doi->macro_source(), expected_doi);
  // The DOI is a view into the marker's text.
  const auto &marker_text =
      std::get<RdText>(
          std::get<RdGeneric>((*node->node->children())[1].variant).children[0].variant)
          .text;
  // A copy would compare equal to "10.1/x" as well, so the addresses are checked: the view must
  // begin inside the marker's text. For the same reason items must not be used after their
  // document is gone.
  EXPECT_GE(doi->as<RdDoiItem>()->doi.data(), marker_text.data());
  EXPECT_LT(doi->as<RdDoiItem>()->doi.data(), marker_text.data() + marker_text.size());

  // The previous step took marker and expansion together, so the next item is child 3, not child
  // 2.
  const auto i = rd_children_next(children);
  ASSERT_TRUE(i);
  const auto *i_item = i->as<RdIItem>();
  ASSERT_NE(i_item, nullptr);
  EXPECT_FALSE(i_item->source.folded);
  EXPECT_EQ(i_item->source.path, rd_child_path(node->path, 3));
  EXPECT_EQ(
      walk(RdChildren::children_of(*i_item)),
      (std::vector<std::string>{"Node RdAstPath { segments: [TopLevel(0), Child(3), Child(0)] }",
                                "Node RdAstPath { segments: [TopLevel(0), Child(3), Child(1)] }"}));
  EXPECT_FALSE(rd_children_next(children));
}

TEST(SystemMacroTest, CursorBaseAndParentShapePaths) {
  const RdDocument document = document_of({text("a"), tagged("\\doi", {text("d")}), text("b")});
  // A cursor over part of a list, its positions counted from 10.
  RdChildren top_level{
      RdNodeCursor{std::span(document.nodes).subspan(1), std::nullopt, 10, 0, false}};
  // The span leaves out element 0, so \doi is at 0 in it and "b" at 1. The macro's first position
  // is counted within the span and stays 0, while the path adds the base: 10 + 1 = 11.
  EXPECT_EQ(walk(top_level), (std::vector<std::string>{"Doi(d) 0+1", top(11)}));

  // With a parent path the positions become Child segments below it. Counted from 2, the three
  // elements are Child(2), Child(3) and Child(4).
  RdChildren below{
      RdNodeCursor{document.nodes, RdAstPath{{RdAstSegment::top_level(4)}}, 2, 0, true}};
  const auto first = rd_children_next(below);
  ASSERT_TRUE(first);
  EXPECT_EQ(to_debug_string(first->as<RdNodeItem>()->path),
            "RdAstPath { segments: [TopLevel(4), Child(2)] }");
  const auto doi = rd_children_next(below);
  ASSERT_TRUE(doi);
  // Position in the list and position in the path differ here: \doi is element 1 of the cursor's
  // list, but with the base of 2 it is Child(3). The count is 1 and the last value false because a
  // macro node stands alone and nothing was folded.
  const RdMacroSource expected{RdAstPath{{RdAstSegment::top_level(4), RdAstSegment::child(3)}},
                               RdAstPath{{RdAstSegment::top_level(4)}},
                               1,
                               1,
                               3,
                               true,
                               false};
  EXPECT_EQ(doi->as<RdDoiItem>()->source, expected);

  // A leaf has no children to walk.
  EXPECT_TRUE(walk(RdChildren::children_of(RdAstPath{}, document.nodes.front())).empty());
}

TEST(SystemMacroTest, DefinitionsAndExpansions) {
  // Legend: macro name, text, the argument, or none.
  const struct {
    std::string_view name;
    std::string text;
    // None and an empty argument mean different things. The whole definition with nothing after it
    // matches with "", while a definition that lacks its first character does not match.
    std::optional<std::string_view> argument;
  } definitions[] = {
      {"\\doi", kDoiDefinition + "10.1/x", "10.1/x"},
      {"\\doi", kDoiDefinition, ""},
      {"\\doi", kDoiDefinition.substr(1), std::nullopt},
      {"\\CRANpkg", kCranDefinition + "MASS", "MASS"},
      {"\\CRANpkg", "\\href{http://CRAN.R-project.org/package=#1}{\\pkg{#1}}MASS", std::nullopt},
      {"\\sspace", kSspaceDefinition, ""},
      {"\\sspace", kSspaceDefinition + " ", std::nullopt},
      {"\\PR", "\\Sexpr[results=rd]{tools:::Rd_expr_PR(#1)}1", std::nullopt},
      {"doi", kDoiDefinition + "x", std::nullopt},
  };
  for (const auto &c : definitions) {
    SCOPED_TRACE(c.text);
    // \sspace takes no argument, so even one space after its definition is refused. The name must
    // include the backslash, which is why "doi" fails although its text is right.
    EXPECT_EQ(match_system_macro_definition(c.name, c.text), c.argument);
  }

  // The nodes are used by index below: 0 is the DOI, 1 the package link, 2 the space and 3 a plain
  // text that is no expansion.
  const RdDocument expansions =
      document_of({doi_expansion("d"), cran_expansion("p"), sspace_expansion(), text("x")});
  EXPECT_TRUE(is_system_macro_expansion("\\doi", "d", expansions.nodes[0]));
  // The shape alone is not enough: the argument must be the one written into the expansion, which
  // here holds "d" and not "e".
  EXPECT_FALSE(is_system_macro_expansion("\\doi", "e", expansions.nodes[0]));
  EXPECT_TRUE(is_system_macro_expansion("\\CRANpkg", "p", expansions.nodes[1]));
  EXPECT_FALSE(is_system_macro_expansion("\\CRANpkg", "q", expansions.nodes[1]));
  EXPECT_TRUE(is_system_macro_expansion("\\sspace", "", expansions.nodes[2]));
  EXPECT_FALSE(is_system_macro_expansion("\\sspace", "", expansions.nodes[3]));
  // A name that is not a known system macro gives false, even with a node that passes for \doi.
  EXPECT_FALSE(is_system_macro_expansion("\\PR", "d", expansions.nodes[0]));
}

TEST(SystemMacroTest, PathDebugForm) {
  // walk and top build their strings with this form, and several expectations above spell it out,
  // so a change to it shows up in those tests as well.
  EXPECT_EQ(to_debug_string(RdAstPath{}), "RdAstPath { segments: [] }");
  EXPECT_EQ(to_debug_string(RdAstPath{{RdAstSegment::top_level(0), RdAstSegment::child(2)}}),
            "RdAstPath { segments: [TopLevel(0), Child(2)] }");
  // An option segment has no index, because it names the node's option and not a place in a list.
  EXPECT_EQ(to_debug_string(RdAstPath{{RdAstSegment::top_level(1), RdAstSegment::option()}}),
            "RdAstPath { segments: [TopLevel(1), Option] }");
  // The child segment is added at the end of a path, and the parent's segments stay as they were.
  EXPECT_EQ(rd_child_path(RdAstPath{{RdAstSegment::top_level(1)}}, 4),
            (RdAstPath{{RdAstSegment::top_level(1), RdAstSegment::child(4)}}));
}

} // namespace
} // namespace orvex::quillon
