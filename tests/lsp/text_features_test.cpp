// Every answer computed from one document's text alone (folds, selection
// chains, semantic tokens, highlights and colours) on texts nested far deeper
// than the parser lets a tree nest, and on long flat chains, on a worker's
// stack. What each answers is tested in the file of its feature
// (folding_and_selection_ranges_answers_test.cpp, …).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/ide/colors.hpp"
#include "src/ide/semantic_tokens.hpp"
#include "src/ide/string_literals.hpp"
#include "src/lsp/handlers/structure_answers.hpp"
#include "src/lsp/protocol/navigation.hpp"
#include "src/lsp/protocol/positions.hpp"
#include "tests/ide/parsed_text.hpp"
#include "tests/support/small_stack.hpp"

namespace orvex::lsp {
namespace {

using text::PositionEncoding;

// Deep nesting (which the parser cuts off into error nodes) and long flat
// chains (which it does not, and which are as deep in the tree as they are
// long) fit a worker's stack.
TEST(TextFeatures, DeepNestingFitsAWorkersStack) {
  constexpr int kDepth = 100000;
  const std::vector<std::string> texts = {
      std::string(kDepth, '(') + "x" + std::string(kDepth, ')'),
      std::string(kDepth, '{') + "\n" + std::string(kDepth, '}'),
      [] {
        std::string text;
        for (int i = 0; i < kDepth; ++i) {
          text += "f(";
        }
        text += "'red'";
        return text + std::string(kDepth, ')');
      }(),
      [] {
        std::string text = "x <- a";
        for (int i = 0; i < kDepth; ++i) {
          text += i % 2 == 0 ? " + a" : " |> f()";
        }
        return text;
      }(),
  };
  for (const std::string &text : texts) {
    test::run_with_small_stack([&] {
      const ide::testing::ParsedText doc(text);
      const std::vector<std::uint32_t> offsets{
          protocol::offset_at(doc.index, {0, kDepth}, PositionEncoding::Utf16)};
      (void)ide::folding_ranges(doc.root(), doc.index);
      EXPECT_EQ(handlers::protocol_selection_ranges(ide::selection_ranges(doc.root(), offsets),
                                                    doc.index, PositionEncoding::Utf16)
                    .size(),
                1U);
      const auto tokens = ide::classify_identifiers(doc.root(), doc.model);
      EXPECT_FALSE(protocol::write_semantic_tokens(
                       handlers::protocol_tokens(tokens, doc.index, PositionEncoding::Utf16))
                       .text.empty());
      (void)ide::highlights_at(doc.root(), doc.model, kDepth);
      const auto literals = ide::string_literals(doc.root());
      (void)ide::find_document_colors(literals, doc.index);
    });
  }
}

} // namespace
} // namespace orvex::lsp
