// Navigation and document results: the shapes written, the semantic-token
// encoding, colours, and the nested results on a worker's stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/lsp/protocol/navigation.hpp"
#include "tests/support/protocol_range.hpp"
#include "tests/support/small_stack.hpp"

namespace orvex::lsp::protocol {
namespace {

using orvex::testing::range;

// The parse result is dereferenced unchecked, so `uri` has to be one that parses. The range covers
// the first character of `line`.
Location location(const std::string &uri, std::uint32_t line) {
  return Location{*Uri::parse(uri), range(line, 0, line, 1)};
}

// Each token is written as line delta, start delta, length, type and modifier bits. The start
// delta counts from the previous token's start when both share a line, and from column 0
// otherwise. In the first case the second token starts at 10 - 4 = 6, while the third, one line
// down, keeps its own column 2.
TEST(SemanticTokens, FiveRelativeIntegersPerToken) {
  using Type = SemanticTokenType;
  // Legend: the tokens in document order; the `data` written.
  const struct {
    const char *name;
    // The third case mixes in a token crossing lines, an empty one and one that ends before it
    // starts. None of them may move the base for the next delta: the last token is written with 8
    // - 1 = 7, counted from the parameter at column 1.
    std::vector<SemanticToken> tokens;
    const char *data;
  } cases[] = {
      {"the worked example",
       {{range(0, 4, 0, 7), Type::Variable, 0},
        {range(0, 10, 0, 12), Type::Variable, 0},
        {range(1, 2, 1, 7), Type::Variable, 0}},
       "[0,4,3,1,0,0,6,2,1,0,1,2,5,1,0]"},
      {"types and the definition bit",
       {{range(2, 0, 2, 1), Type::Function, kDefinitionModifier},
        {range(2, 5, 2, 8), Type::Namespace, 0}},
       "[2,0,1,0,1,0,5,3,4,0]"},
      {"multi-line and empty tokens left out, deltas skip them",
       {{range(0, 1, 0, 2), Type::Parameter, 0},
        {range(0, 4, 1, 2), Type::Variable, 0},
        {range(0, 6, 0, 6), Type::Variable, 0},
        {range(3, 5, 3, 4), Type::Variable, 0},
        {range(0, 8, 0, 9), Type::Property, 0}},
       "[0,1,1,2,0,0,7,1,3,0]"},
      {"none", {}, "[]"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The comparison is on the exact text, so spacing counts as well as the numbers.
    EXPECT_EQ(write_semantic_tokens(c.tokens).text, std::string(R"({"data":)") + c.data + "}");
  }
}

TEST(Definitions, OneIsAnObjectTwoAreAnArray) {
  const std::vector<Location> two{location("file:///a.R", 1), location("file:///b.R", 2)};
  EXPECT_EQ(serialize_definition({}), Json(nullptr));
  EXPECT_TRUE(serialize_definition(std::span(two).first(1)).is_object());
  EXPECT_EQ(serialize_definition(std::span(two).first(1))["uri"], "file:///a.R");
  EXPECT_EQ(serialize_definition(two), encode(two));
  EXPECT_TRUE(serialize_definition(two).is_array());
  // No result and an empty result stay distinct: `nullopt` gives null, an empty vector gives `[]`.
  EXPECT_EQ(serialize_locations(std::nullopt), Json(nullptr));
  EXPECT_EQ(serialize_locations(std::vector<Location>{}), Json::array());
}

TEST(Colors, ComponentsAreWrittenWidenedNotRounded) {
  // 0.2 has no exact float, so widening to double shows the digits 0.20000000298023224. The other
  // three components are exact in binary and print short.
  const Json written = encode(Color{0.2f, 1.0f, 0.0f, 0.5f});
  EXPECT_EQ(written.dump(), R"({"alpha":0.5,"blue":0.0,"green":1.0,"red":0.20000000298023224})");
  // Reading: any number, to the nearest float; beyond the float range the
  // value is clamped first rather than converted as it stands.
  const struct {
    const char *json;
    // -3 and 2 come back unchanged, so reading does not limit a component to 0 through 1. The
    // largest 64-bit unsigned integer rounds to the nearest float, 2^64.
    float red;
  } cases[] = {
      {"1", 1.0f},
      {"-3", -3.0f},
      {"0.2", 0.2f},
      {"2", 2.0f},
      {"1e300", std::numeric_limits<float>::max()},
      {"-1e300", -std::numeric_limits<float>::max()},
      {"18446744073709551615", 1.8446744e19f},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.json);
    const auto color = decode<Color>(Json::parse(std::string(R"({"red": )") + c.json +
                                                 R"(, "green": 0, "blue": 0, "alpha": 1})"));
    ASSERT_TRUE(color);
    EXPECT_EQ(color->red, c.red);
  }
}

TEST(NavigationResults, WrittenShapes) {
  EXPECT_EQ(encode(DocumentHighlight{range(0, 0, 0, 1), DocumentHighlightKind::Write})["kind"], 3);
  // With no kind the key is left out rather than written as null; comparing the whole object shows
  // that.
  EXPECT_EQ(encode(FoldingRange{2, 5, std::nullopt}),
            Json::parse(R"({"startLine": 2, "endLine": 5})"));
  EXPECT_EQ(encode(FoldingRange{0, 2, FoldingRangeKind::Comment})["kind"], "comment");
  EXPECT_EQ(encode(InlayHint{{4, 9}, "1.2.0", {MarkupKind::Markdown, "**`cli`** 1.2.0"}}),
            Json::parse(R"({"label": "1.2.0", "paddingLeft": true,
              "position": {"line": 4, "character": 9},
              "tooltip": {"kind": "markdown", "value": "**`cli`** 1.2.0"}})"));
  EXPECT_EQ(encode(DocumentLink{range(1, 2, 1, 9), *Uri::parse("file:///p/data.csv")})["target"],
            "file:///p/data.csv");
  EXPECT_EQ(encode(WorkspaceSymbol{"f", SymbolKind::Function, location("file:///a.R", 1)})["kind"],
            12);
  EXPECT_EQ(serialize_prepare_rename(PrepareRenameResult{range(0, 0, 0, 3), "foo"})["placeholder"],
            "foo");
  EXPECT_EQ(serialize_prepare_rename(std::nullopt), Json(nullptr));
}

TEST(DocumentSymbols, NestedChildrenOnlyWhenThereAreSome) {
  std::vector<DocumentSymbol> symbols;
  symbols.emplace_back("f", SymbolKind::Function, range(0, 0, 3, 1), range(0, 0, 0, 1),
                       std::vector<DocumentSymbol>{
                           {"a", SymbolKind::Variable, range(1, 2, 1, 8), range(1, 2, 1, 3)},
                           {"b", SymbolKind::Function, range(2, 2, 2, 9), range(2, 2, 2, 3)}});
  symbols.emplace_back("x", SymbolKind::Variable, range(4, 0, 4, 6), range(4, 0, 4, 1));
  const Json written = Json::parse(write_document_symbols(symbols).text);
  // Asserting the sizes first keeps the indexing below within the arrays.
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0]["kind"], 12);
  ASSERT_EQ(written[0]["children"].size(), 2u);
  EXPECT_EQ(written[0]["children"][1]["name"], "b");
  EXPECT_FALSE(written[0]["children"][0].contains("children"));
  EXPECT_FALSE(written[1].contains("children"));
  EXPECT_EQ(written[1]["selectionRange"], encode(range(4, 0, 4, 1)));
  // The text is what the value writer gives: keys in byte order.
  EXPECT_EQ(write_document_symbols(symbols).text, written.dump());
  EXPECT_EQ(write_document_symbols({}).text, "[]");
}

TEST(SelectionRanges, ChainsLeadOutwardThroughParent) {
  // A chain lists its ranges innermost first, and each following range becomes the `parent` of the
  // one before. The last has no `parent`, so a chain of one range gives a lone `range`.
  const std::vector<SelectionRange> ranges{
      {{range(0, 4, 0, 5), range(0, 0, 0, 9), range(0, 0, 2, 0)}},
      {{range(0, 0, 0, 0)}},
  };
  const std::string text = write_selection_ranges(ranges).text;
  const Json written = Json::parse(text);
  EXPECT_EQ(written, Json::parse(R"([
    {"range": {"start": {"line": 0, "character": 4}, "end": {"line": 0, "character": 5}},
     "parent": {"range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 9}},
                "parent": {"range": {"start": {"line": 0, "character": 0},
                                     "end": {"line": 2, "character": 0}}}}},
    {"range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 0}}}])"));
  EXPECT_EQ(text, written.dump());
  EXPECT_EQ(write_selection_ranges({}).text, "[]");
}

// Far deeper than the parser lets a tree nest (512 levels), so no real
// result comes near it.
constexpr std::uint32_t kDeep = 10'000;

// A writer that recursed once per level would need 10,000 nested calls here, which is what the
// small stack is meant to catch.
TEST(NestedResults, DeepChainsFitAWorkerStack) {
  test::run_with_small_stack([] {
    SelectionRange chain;
    for (std::uint32_t i = 0; i < kDeep; ++i) {
      chain.chain.push_back(range(kDeep - i, 0, kDeep + i, 0));
    }
    const std::string ranges = write_selection_ranges(std::vector{chain}).text;
    // "parent" sorts before "range", so the nesting opens right after the bracket, at offset 1.
    // The deep text is checked by its pieces and not parsed back.
    EXPECT_EQ(ranges.find(R"({"parent":)"), 1u);
    EXPECT_EQ(ranges.substr(ranges.size() - 3), "}}]");

    DocumentSymbol root("f0", SymbolKind::Function, range(0, 0, kDeep, 0), range(0, 0, 0, 2));
    // This pointer stays valid because each `children` vector receives just one element, so no
    // later append moves the symbol it points to.
    DocumentSymbol *innermost = &root;
    for (std::uint32_t i = 1; i < kDeep; ++i) {
      innermost->children.emplace_back("f" + std::to_string(i), SymbolKind::Function,
                                       range(i, 0, kDeep, 0), range(i, 0, i, 2));
      innermost = &innermost->children.back();
    }
    // The span views `root` in place, so the deep tree is not copied to be written.
    const std::string symbols = write_document_symbols(std::span(&root, 1)).text;
    // "children" sorts before the other keys, so the nested arrays open first and the innermost
    // symbol's name comes before those of its ancestors.
    EXPECT_EQ(symbols.find(R"([{"children":[{"children":)"), 0u);
    EXPECT_NE(symbols.find(R"("name":"f9999")"), std::string::npos);
    // `root` and its 9,999 descendants are destroyed on leaving, on a loop.
  });
}

} // namespace
} // namespace orvex::lsp::protocol
