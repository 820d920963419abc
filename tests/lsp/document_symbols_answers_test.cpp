// Document symbols as the protocol sends them: children nested only where
// there are some, keys in byte order, an outline far deeper than any tree
// written on a worker's stack, and the outline of a text computed once
// through the cell its document holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "src/lsp/protocol/navigation.hpp"
#include "tests/lsp/document_reads.hpp"
#include "tests/support/protocol_range.hpp"
#include "tests/support/small_stack.hpp"

namespace orvex::lsp {
namespace {

TEST(DocumentSymbols, NestedChildrenOnlyWhenThereAreSome) {
  using orvex::testing::range;
  using protocol::DocumentSymbol;
  using protocol::SymbolKind;
  std::vector<DocumentSymbol> symbols;
  symbols.emplace_back("f", SymbolKind::Function, range(0, 0, 3, 1), range(0, 0, 0, 1),
                       std::vector<DocumentSymbol>{
                           {"a", SymbolKind::Variable, range(1, 2, 1, 8), range(1, 2, 1, 3)},
                           {"b", SymbolKind::Function, range(2, 2, 2, 9), range(2, 2, 2, 3)}});
  symbols.emplace_back("x", SymbolKind::Variable, range(4, 0, 4, 6), range(4, 0, 4, 1));
  const protocol::Json written =
      protocol::Json::parse(protocol::write_document_symbols(symbols).text);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0]["kind"], 12);
  ASSERT_EQ(written[0]["children"].size(), 2u);
  EXPECT_EQ(written[0]["children"][1]["name"], "b");
  EXPECT_FALSE(written[0]["children"][0].contains("children"));
  EXPECT_FALSE(written[1].contains("children"));
  EXPECT_EQ(written[1]["selectionRange"], protocol::encode(range(4, 0, 4, 1)));
  // The text is what the value writer gives: keys in byte order.
  EXPECT_EQ(protocol::write_document_symbols(symbols).text, written.dump());
  EXPECT_EQ(protocol::write_document_symbols({}).text, "[]");
}

TEST(DocumentSymbols, DeepNestingFitsAWorkerStack) {
  using orvex::testing::range;
  using protocol::DocumentSymbol;
  using protocol::SymbolKind;
  // Far deeper than the parser lets a tree nest (512 levels), so no real
  // outline comes near it.
  constexpr std::uint32_t kDeep = 10'000;
  test::run_with_small_stack([] {
    DocumentSymbol root("f0", SymbolKind::Function, range(0, 0, kDeep, 0), range(0, 0, 0, 2));
    DocumentSymbol *innermost = &root;
    for (std::uint32_t i = 1; i < kDeep; ++i) {
      innermost->children.emplace_back("f" + std::to_string(i), SymbolKind::Function,
                                       range(i, 0, kDeep, 0), range(i, 0, i, 2));
      innermost = &innermost->children.back();
    }
    const std::string symbols = protocol::write_document_symbols(std::span(&root, 1)).text;
    EXPECT_EQ(symbols.find(R"([{"children":[{"children":)"), 0u);
    EXPECT_NE(symbols.find(R"("name":"f9999")"), std::string::npos);
    // `root` and its 9,999 descendants are destroyed on leaving, on a loop.
  });
}

TEST_F(DocumentReadsTest, TheOutlineOfATextIsComputedOnceThroughItsCell) {
  const handlers::Document document = open("f <- function(x) {\n  y <- 1\n}\n", true);
  const Request symbols = request(protocol::RequestMethod::DocumentSymbol,
                                  &handlers::document_symbols, protocol::DocumentSymbolParams{});
  const auto cell = std::make_shared<handlers::DocumentOutline>();
  const auto with_outline = [&](handlers::SharedOutline outline) {
    handlers::Document held = document;
    held.outline = std::move(outline);
    return run(&db_, true, held, symbols);
  };
  const Json first = with_outline(cell);
  ASSERT_TRUE(first.is_array());
  bool computed_again = false;
  (void)cell->get_or_fill([&] {
    computed_again = true;
    return std::vector<protocol::DocumentSymbol>{};
  });
  EXPECT_FALSE(computed_again) << "the request filled the cell";
  EXPECT_EQ(first, with_outline(nullptr));
  // A filled cell is the answer: nothing is computed again.
  const auto filled = std::make_shared<handlers::DocumentOutline>();
  (void)filled->get_or_fill([] {
    protocol::DocumentSymbol symbol;
    symbol.name = "kept";
    return std::vector<protocol::DocumentSymbol>{std::move(symbol)};
  });
  const Json kept = with_outline(filled);
  ASSERT_TRUE(kept.is_array());
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_EQ(kept[0]["name"], "kept");
}

} // namespace
} // namespace orvex::lsp
