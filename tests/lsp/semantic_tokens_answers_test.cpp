// Semantic tokens as the protocol sends them: five relative integers per
// token, with the positions in the client's units and the tokens no single
// line holds left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/ide/semantic_tokens.hpp"
#include "src/lsp/handlers/structure_answers.hpp"
#include "src/lsp/protocol/navigation.hpp"
#include "tests/ide/parsed_text.hpp"
#include "tests/support/protocol_range.hpp"

namespace orvex::lsp {
namespace {

using ide::testing::ParsedText;
using text::PositionEncoding;

// Checks the integers written for semantic tokens, first from tokens made by hand, then from R
// text that is classified, converted to the client's units and passed to the same writer. Each
// token becomes its line distance from the last token written, its start, its length, its type and
// its modifier bits. The start counts from the last token's start on the same line and from the
// line's beginning otherwise, so a token left out must not move that base.
TEST(SemanticTokens, FiveRelativeIntegersPerToken) {
  using orvex::testing::range;
  using protocol::SemanticToken;
  using Type = protocol::SemanticTokenType;
  // Legend: the tokens in document order; the `data` written.
  const struct {
    const char *name;
    std::vector<SemanticToken> tokens;
    const char *data;
  } cases[] = {
      {"the worked example",
       {{range(0, 4, 0, 7), Type::Variable, 0},
        {range(0, 10, 0, 12), Type::Variable, 0},
        {range(1, 2, 1, 7), Type::Variable, 0}},
       "[0,4,3,1,0,0,6,2,1,0,1,2,5,1,0]"},
      {"types and the definition bit",
       {{range(2, 0, 2, 1), Type::Function, protocol::kDefinitionModifier},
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
  // In the row with tokens left out, the last token starts at 8 and is written as 7, counted from
  // the token at 1 and not from the skipped ones at 4 and 6.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(protocol::write_semantic_tokens(c.tokens).text,
              std::string(R"({"data":)") + c.data + "}");
  }
}

std::string encoded_tokens(const std::string &text, PositionEncoding encoding) {
  const ParsedText doc(text);
  const auto tokens = ide::classify_identifiers(doc.root(), doc.model);
  return protocol::write_semantic_tokens(handlers::protocol_tokens(tokens, doc.index, encoding))
      .text;
}

TEST(SemanticTokens, EncodeRelativePositionsInTheClientsUnits) {
  EXPECT_EQ(encoded_tokens("f <- function(a) a + b", PositionEncoding::Utf16),
            R"({"data":[0,0,1,0,1,0,14,1,2,1,0,3,1,2,0,0,4,1,1,0]})");
  // The emoji takes two UTF-16 units but four UTF-8 bytes, so `x` starts at 11 in the first
  // encoding and at 13 in the second.
  const std::string text = "s <- '\xF0\x9F\x98\x80'; x";
  EXPECT_EQ(encoded_tokens(text, PositionEncoding::Utf16), R"({"data":[0,0,1,1,1,0,11,1,1,0]})");
  EXPECT_EQ(encoded_tokens(text, PositionEncoding::Utf8), R"({"data":[0,0,1,1,1,0,13,1,1,0]})");
  // A backquoted name over two lines is left out.
  EXPECT_EQ(encoded_tokens("`a\nb` <- 1\nz", PositionEncoding::Utf16), R"({"data":[2,0,1,1,0]})");
  // An empty document still gets an answer with an empty `data` array.
  EXPECT_EQ(encoded_tokens("", PositionEncoding::Utf16), R"({"data":[]})");
}

} // namespace
} // namespace orvex::lsp
