// The questions asked of a model: visible names, the binding under an
// identifier, the occurrences of a variable, top-level definitions, free
// reads, and where a remembered identifier lies after an edit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "orvex-parser/parser/core.hpp"
#include "src/semantic/builder.hpp"
#include "src/semantic/queries.hpp"

#include "tests/semantic/semantic_test_support.hpp"

namespace orvex::semantic {
namespace {

using testing::analyse;
using testing::Analysed;

std::uint32_t offset_of(std::string_view text, std::string_view what, std::size_t nth = 0) {
  std::size_t at = text.find(what);
  for (std::size_t i = 0; i < nth; ++i) {
    at = text.find(what, at + 1);
  }
  EXPECT_NE(at, std::string_view::npos) << what;
  return static_cast<std::uint32_t>(at);
}

TEST(SemanticQueries, VisibleNamesAreInnermostFirstAndEachOnce) {
  const std::string text = "f <- function(a) { b <- a }\na <- 2\n";
  const Analysed a = analyse(text);
  const std::vector<VisibleName> inside = {{"a", BindingKind::Parameter},
                                           {"b", BindingKind::Assignment},
                                           {"f", BindingKind::Assignment}};
  EXPECT_EQ(visible_bindings_at(a.model, offset_of(text, "b <-")), inside);
  // The function's end is still inside it; past the text is the file.
  EXPECT_EQ(visible_bindings_at(a.model, offset_of(text, "}") + 1), inside);
  const std::vector<VisibleName> file = {{"f", BindingKind::Assignment},
                                         {"a", BindingKind::Assignment}};
  EXPECT_EQ(visible_bindings_at(a.model, 10'000), file);
  EXPECT_EQ(visible_bindings_at(a.model, 0), file);
}

TEST(SemanticQueries, IdentifiersResolveThroughTheScopeChain) {
  struct Case {
    const char *text;
    const char *at;          // the identifier asked about (first occurrence)
    std::size_t nth;         // which occurrence of `at`
    std::optional<int> want; // the binding, or none
  };
  const Case cases[] = {
      // Free in `read_bindings`, but the file scope binds it.
      {"print(x)\nx <- 1\n", "x", 0, 0},
      {"g <- function() x\n", "x", 0, std::nullopt},
      // A bound name is its own binding.
      {"x <- 1\nx <- 2\n", "x", 1, 1},
      // The first binding of the nearest scope that binds the name.
      {"x <- 0\nf <- function() { x <- 1; x }\n", "x", 2, 1},
      {"x <- 1; f(\"x\", 2)\n", "\"x\"", 0, std::nullopt},
      {"x <- 1; f(x, 2)\n", "2", 0, std::nullopt},
      {"a %in% b\n", "%in%", 0, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const Analysed a = analyse(c.text);
    const std::uint32_t offset = offset_of(c.text, c.at, c.nth);
    const std::optional<ResolvedIdentifier> resolved =
        resolve_identifier_at(a.parsed.root(), a.model, offset);
    ASSERT_EQ(resolved.has_value(), c.want.has_value());
    if (resolved) {
      EXPECT_EQ(resolved->binding, static_cast<BindingId>(*c.want));
      EXPECT_EQ(resolved->name, c.at);
      EXPECT_EQ(resolved->range.start, offset);
    }
  }
  // Between two tokens the identifier wins: the offset just after `x` in `x)`.
  const std::string text = "x <- 1; f(x)\n";
  const Analysed a = analyse(text);
  const auto resolved = resolve_identifier_at(a.parsed.root(), a.model, offset_of(text, "x)") + 1);
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(resolved->binding, 0U);
}

TEST(SemanticQueries, OccurrencesGatherEveryBindingOfTheVariable) {
  const std::string text = "x <- 1; x <- 2; print(x)\ng <- function(x) x\n";
  const Analysed a = analyse(text);
  const cst::TextSpan first{0, 1};
  const cst::TextSpan second{8, 9};
  const cst::TextSpan read{22, 23};
  // The read reaches both bindings, but is listed once.
  for (const BindingId id : {0U, 1U}) {
    EXPECT_EQ(symbol_occurrences(a.model, id), (SymbolOccurrences{{first, second}, {read}}));
  }
  // The parameter `x` is another variable.
  const auto param = resolve_identifier_at(a.parsed.root(), a.model, offset_of(text, "x) x"));
  ASSERT_TRUE(param.has_value());
  const SymbolOccurrences own = symbol_occurrences(a.model, param->binding);
  EXPECT_EQ(own.definitions.size(), 1U);
  EXPECT_EQ(own.reads.size(), 1U);
  EXPECT_EQ(related_bindings(a.model, 0).size(), 2U);
}

TEST(SemanticQueries, TopLevelDefinitionsAndFreeReads) {
  const std::string text = "g <- function(p) { h <- 1; p }\n"
                           "for (i in 1:2) i\n"
                           "print(x)\n"
                           "x <- 1\n"
                           "h <- 2\n"
                           "y ~ z\n"
                           "f(w)\n";
  const Analysed a = analyse(text);
  EXPECT_EQ(top_level_definition_range(a.model, "g"), (cst::TextSpan{0, 1}));
  EXPECT_EQ(top_level_definition_range(a.model, "h"),
            (cst::TextSpan{offset_of(text, "h <- 2"), offset_of(text, "h <- 2") + 1}));
  EXPECT_EQ(top_level_definition_range(a.model, "p"), std::nullopt);
  EXPECT_EQ(top_level_definition_range(a.model, "i"), std::nullopt);
  EXPECT_EQ(top_level_definition_range(a.model, "nothing"), std::nullopt);
  // The file scope binds `x`, so its read above the binding is not free.
  EXPECT_TRUE(free_read_ranges(a.model, "x").empty());
  const std::uint32_t z = offset_of(text, "z");
  EXPECT_EQ(free_read_ranges(a.model, "z"), (std::vector<cst::TextSpan>{{z, z + 1}}));
  // Names: ordinary free reads only, in read order (the formula's are not).
  EXPECT_EQ(free_read_names(a.model), (std::vector<std::string_view>{"print", "f", "w"}));
  EXPECT_TRUE(name_bound_in_scope_chain(a.model, 1, "h"));
  EXPECT_TRUE(name_bound_in_scope_chain(a.model, 1, "x"));
  EXPECT_FALSE(name_bound_in_scope_chain(a.model, 0, "p"));
  EXPECT_FALSE(name_bound_in_scope_chain(a.model, 0, "unknown"));
}

std::string read_fixture(const char *relative) {
  std::ifstream in(std::filesystem::path(ORVEX_SOURCE_DIR) / relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The anchor of the identifier at `offset`, as a rename would record it.
RenameAnchor anchor_at(const std::string &text, std::uint32_t offset) {
  const cst::ParseResult parsed = parser::core::parse(text, parser::core::ParseOptions{});
  const cst::CstToken token = ident_token_at_offset(parsed.root(), offset);
  EXPECT_EQ(token.kind(), cst::CstKind::IDENT);
  const cst::CstNode node = token.parent();
  const cst::TextSpan span = node.span();
  return RenameAnchor{text,
                      std::nullopt,
                      {span.start, span.length(), node.kind()},
                      token.span().start - span.start};
}

std::string replaced(std::string text, std::size_t at, std::size_t length, std::string_view with) {
  return text.replace(at, length, with);
}

TEST(SemanticQueries, RenameAnchorsFollowEditsOfRealisticFiles) {
  struct File {
    const char *path;
    const char *identifier; // its first occurrence is anchored
    std::size_t nth;
  };
  const File files[] = {
      {"tests/fixtures/sample_package/R/tally.R", "values, sum", 0},
      {"tests/fixtures/roxygen/summarise.R", "summarise <-", 0},
      {"tests/fixtures/example.R", "x[!is.na", 0},
  };
  for (const File &file : files) {
    SCOPED_TRACE(file.path);
    const std::string text = read_fixture(file.path);
    ASSERT_FALSE(text.empty());
    const std::uint32_t offset = offset_of(text, file.identifier, file.nth);
    const RenameAnchor anchor = anchor_at(text, offset);
    // Unchanged: where it was.
    EXPECT_EQ(remap_node_after_edit(text, anchor), offset);
    // A line inserted at the top moves it by its length.
    const std::string line = "helper <- function() NULL\n";
    EXPECT_EQ(remap_node_after_edit(line + text, anchor), offset + line.size());
    // An edit after the node leaves it; one inside it loses it.
    EXPECT_EQ(remap_node_after_edit(text + "\nz <- 1\n", anchor), offset);
    EXPECT_EQ(remap_node_after_edit(replaced(text, offset, 1, "Q"), anchor), std::nullopt);
    // Recorded edits are followed one by one when they give the new text.
    RenameAnchor with_edits = anchor;
    with_edits.edits =
        std::vector<parser::reparse::TextChange>{{0, 0, "a <- 1\n"}, {0, 0, "# note\n"}};
    EXPECT_EQ(remap_node_after_edit("# note\na <- 1\n" + text, with_edits), offset + 14);
    // Edits that do not give the new text are ignored for the one change.
    with_edits.edits = std::vector<parser::reparse::TextChange>{{0, 0, "zzz"}};
    EXPECT_EQ(remap_node_after_edit(line + text, with_edits), offset + line.size());
  }
}

// An insertion that ends exactly at the node's start moves the node; one at
// its end leaves it; a change that leaves no node of the same span and kind
// there loses it.
TEST(SemanticQueries, RenameAnchorsAtTheNodesEdges) {
  const std::string text = "f(alpha, beta)\n";
  const std::uint32_t offset = offset_of(text, "beta");
  const RenameAnchor anchor = anchor_at(text, offset); // the ARG `beta`
  ASSERT_EQ(anchor.node.kind, cst::CstKind::ARG);
  EXPECT_EQ(remap_node_after_edit(replaced(text, offset, 0, "  "), anchor), offset + 2);
  EXPECT_EQ(remap_node_after_edit(replaced(text, offset + 4, 0, ", gamma"), anchor), offset);
  EXPECT_EQ(remap_node_after_edit("g(alpha, beta)\n", anchor), offset);
  // The argument grows into `beta + 1`: no `ARG` of the old span is left.
  EXPECT_EQ(remap_node_after_edit(replaced(text, offset + 4, 0, " + 1"), anchor), std::nullopt);
}

} // namespace
} // namespace orvex::semantic
