// Folding and selection ranges as the protocol sends them: a fold's kind
// only when it has one; a selection chain written innermost first, each
// range's `parent` the next one out, in the client's units, and a chain far
// deeper than any tree written on a worker's stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "src/lsp/handlers/structure_answers.hpp"
#include "src/lsp/protocol/navigation.hpp"
#include "src/lsp/protocol/positions.hpp"
#include "tests/ide/parsed_text.hpp"
#include "tests/support/protocol_range.hpp"
#include "tests/support/small_stack.hpp"

namespace orvex::lsp {
namespace {

using protocol::Json;
using text::PositionEncoding;

TEST(FoldingRanges, TheKindIsWrittenOnlyWhenThereIsOne) {
  EXPECT_EQ(protocol::encode(protocol::FoldingRange{2, 5, std::nullopt}),
            Json::parse(R"({"startLine": 2, "endLine": 5})"));
  EXPECT_EQ(
      protocol::encode(protocol::FoldingRange{0, 2, protocol::FoldingRangeKind::Comment})["kind"],
      "comment");
}

TEST(SelectionRanges, ChainsLeadOutwardThroughParent) {
  using orvex::testing::range;
  const std::vector<protocol::SelectionRange> ranges{
      {{range(0, 4, 0, 5), range(0, 0, 0, 9), range(0, 0, 2, 0)}},
      {{range(0, 0, 0, 0)}},
  };
  const std::string text = protocol::write_selection_ranges(ranges).text;
  const Json written = Json::parse(text);
  EXPECT_EQ(written, Json::parse(R"([
    {"range": {"start": {"line": 0, "character": 4}, "end": {"line": 0, "character": 5}},
     "parent": {"range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 9}},
                "parent": {"range": {"start": {"line": 0, "character": 0},
                                     "end": {"line": 2, "character": 0}}}}},
    {"range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 0}}}])"));
  EXPECT_EQ(text, written.dump());
  EXPECT_EQ(protocol::write_selection_ranges({}).text, "[]");
}

// The chain of one position as "l:c-l:c" texts, innermost first.
std::vector<std::string> chain(const std::string &text, protocol::Position position,
                               PositionEncoding encoding) {
  const ide::testing::ParsedText doc(text);
  const std::vector<std::uint32_t> offsets{protocol::offset_at(doc.index, position, encoding)};
  const auto chains = ide::selection_ranges(doc.root(), offsets);
  const auto ranges = handlers::protocol_selection_ranges(chains, doc.index, encoding);
  std::vector<std::string> out;
  for (const protocol::Range &range : ranges.at(0).chain) {
    out.push_back(std::to_string(range.start.line) + ":" + std::to_string(range.start.character) +
                  "-" + std::to_string(range.end.line) + ":" + std::to_string(range.end.character));
  }
  return out;
}

TEST(SelectionRanges, CountUtf16UnitsOutsideTheBasicPlane) {
  // "😀" is four bytes and two UTF-16 units.
  const std::string text = "s <- '\xF0\x9F\x98\x80'; x";
  EXPECT_EQ(chain(text, {0, 11}, PositionEncoding::Utf16).front(), "0:11-0:12");
  EXPECT_EQ(chain(text, {0, 13}, PositionEncoding::Utf8).front(), "0:13-0:14");
}

TEST(SelectionRanges, CommentsEndBeforeTheCrOfTheirLineBreak) {
  // A comment token runs up to the LF and so holds the CR of a CRLF pair;
  // the protocol has no position between the two, so its range ends at the
  // end of the line's content.
  const struct {
    const char *text;
    protocol::Position at;
    std::vector<std::string> chain;
  } cases[] = {
      {"# plain\r\nx <- 1\r\n", {0, 3}, {"0:0-0:7", "0:0-2:0"}},
      {"x <- 1 # c\r\n", {0, 8}, {"0:7-0:10", "0:0-1:0"}},
      {"#' @rdname a\t\r\nf <- 1\r\n", {0, 5}, {"0:4-0:10", "0:3-0:13", "0:0-0:13", "0:0-2:0"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(chain(c.text, c.at, PositionEncoding::Utf16), c.chain);
  }
}

TEST(SelectionRanges, DeepChainsFitAWorkerStack) {
  using orvex::testing::range;
  // Far deeper than the parser lets a tree nest (512 levels), so no real
  // chain comes near it.
  constexpr std::uint32_t kDeep = 10'000;
  test::run_with_small_stack([] {
    protocol::SelectionRange chain;
    for (std::uint32_t i = 0; i < kDeep; ++i) {
      chain.chain.push_back(range(kDeep - i, 0, kDeep + i, 0));
    }
    const std::string ranges = protocol::write_selection_ranges(std::vector{chain}).text;
    EXPECT_EQ(ranges.find(R"({"parent":)"), 1u);
    EXPECT_EQ(ranges.substr(ranges.size() - 3), "}}]");
  });
}

} // namespace
} // namespace orvex::lsp
