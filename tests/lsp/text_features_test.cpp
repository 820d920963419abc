// The answers computed from one document's text as the protocol sends
// them: selection chains and semantic tokens in the client's units, and
// colours and links.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvex-parser/parser/core.hpp"
#include "src/ide/colors.hpp"
#include "src/ide/links.hpp"
#include "src/ide/string_literals.hpp"
#include "src/lsp/handlers/color_answers.hpp"
#include "src/lsp/handlers/structure_answers.hpp"
#include "src/lsp/protocol/codec.hpp"
#include "src/lsp/protocol/file_uri.hpp"
#include "src/lsp/protocol/positions.hpp"
#include "src/semantic/builder.hpp"
#include "tests/support/required_tool.hpp"
#include "tests/support/small_stack.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::lsp::features {
namespace {

using protocol::Json;
using text::PositionEncoding;

struct Doc {
  explicit Doc(const std::string &text)
      : parsed(parser::core::parse(SharedText(text), parser::core::ParseOptions{})),
        model(semantic::build_semantic_model(parsed.root())),
        index(text::LineIndex::create(text).value()) {}
  cst::ParseResult parsed;
  semantic::SemanticModel model;
  text::LineIndex index;
  [[nodiscard]] cst::CstNode root() const { return parsed.root(); }
};

// The chain of one position as "l:c-l:c" texts, innermost first.
std::vector<std::string> chain(const std::string &text, protocol::Position position,
                               PositionEncoding encoding) {
  const Doc doc(text);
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

std::string encoded_tokens(const std::string &text, PositionEncoding encoding) {
  const Doc doc(text);
  const auto tokens = ide::classify_identifiers(doc.root(), doc.model);
  return protocol::write_semantic_tokens(handlers::protocol_tokens(tokens, doc.index, encoding))
      .text;
}

TEST(SemanticTokens, EncodeRelativePositionsInTheClientsUnits) {
  EXPECT_EQ(encoded_tokens("f <- function(a) a + b", PositionEncoding::Utf16),
            R"({"data":[0,0,1,0,1,0,14,1,2,1,0,3,1,2,0,0,4,1,1,0]})");
  const std::string text = "s <- '\xF0\x9F\x98\x80'; x";
  EXPECT_EQ(encoded_tokens(text, PositionEncoding::Utf16), R"({"data":[0,0,1,1,1,0,11,1,1,0]})");
  EXPECT_EQ(encoded_tokens(text, PositionEncoding::Utf8), R"({"data":[0,0,1,1,1,0,13,1,1,0]})");
  // A backquoted name over two lines is left out.
  EXPECT_EQ(encoded_tokens("`a\nb` <- 1\nz", PositionEncoding::Utf16), R"({"data":[2,0,1,1,0]})");
  EXPECT_EQ(encoded_tokens("", PositionEncoding::Utf16), R"({"data":[]})");
}

// Colours and links go out with ranges in the client's encoding.
std::vector<protocol::ColorInformation> colors(const Doc &doc, PositionEncoding encoding) {
  const auto literals = ide::string_literals(doc.root());
  return handlers::color_informations(ide::find_document_colors(literals, doc.index), doc.index,
                                      encoding);
}

TEST(Colors, ChannelsGoOutInSinglePrecision) {
  EXPECT_EQ(
      protocol::encode(handlers::protocol_color(*ide::color_of_value("#00ff0080")))["alpha"].dump(),
      "0.501960813999176");
}

TEST(Colors, RangesCoverTheWholeLiteral) {
  const std::string text = "a <- \"red\"\nb <- r\"(#00FF00)\"\nc('\xF0\x9F\x98\x80', 'red', 'red')";
  const Doc doc(text);
  const Json utf16 = protocol::encode(colors(doc, PositionEncoding::Utf16));
  const Json utf8 = protocol::encode(colors(doc, PositionEncoding::Utf8));
  ASSERT_EQ(utf16.size(), 4U);
  EXPECT_EQ(utf16[0]["range"],
            Json::parse(R"({"start":{"line":0,"character":5},"end":{"line":0,"character":10}})"));
  EXPECT_EQ(utf16[1]["range"],
            Json::parse(R"({"start":{"line":1,"character":5},"end":{"line":1,"character":17}})"));
  EXPECT_EQ(utf16[2]["range"]["start"]["character"], 8);
  EXPECT_EQ(utf8[2]["range"]["start"]["character"], 10);
  EXPECT_EQ(utf16[3]["range"]["start"]["character"], 15);
  EXPECT_EQ(protocol::encode(handlers::color_informations({}, doc.index, PositionEncoding::Utf16)),
            Json::array());
}

// The edit replaces the client's range; its start, in the client's
// encoding, picks the quote.
TEST(Colors, PresentationsEditTheRequestedRange) {
  const std::string text = "x <- 'a'\ny <- \"b\"\nz <- r\"(c)\"";
  const auto index = text::LineIndex::create(text).value();
  const auto presentation = [&](const protocol::Color &color, const protocol::Range &range) {
    return handlers::color_presentation_answer(color, range, text, index, PositionEncoding::Utf16);
  };
  const protocol::Range range{{0, 5}, {0, 8}};
  const auto single = presentation({1, 0.5F, 0, 1}, range);
  EXPECT_EQ(single.label, "#ff8000");
  EXPECT_EQ(single.text_edit.new_text, "'#ff8000'");
  EXPECT_EQ(single.text_edit.range, range);
  const auto quote_at = [&](protocol::Position start) {
    return presentation({1, 0, 0, 1}, {start, start}).text_edit.new_text.front();
  };
  EXPECT_EQ(quote_at({1, 5}), '"');
  EXPECT_EQ(quote_at({9, 0}), '"'); // past the end
  EXPECT_EQ(protocol::encode(std::vector{presentation({1, 0, 0.5F, 1}, {{1, 5}, {1, 8}})}),
            Json::parse(R"([{"label": "#ff0080", "textEdit": {"newText": "\"#ff0080\"",
              "range": {"start": {"line": 1, "character": 5},
                        "end": {"line": 1, "character": 8}}}}])"));
}

TEST(Links, GoOutAsFileUrisOverTheWholeLiteral) {
  const testing::TempDir workspace;
  workspace.write("R/data.csv", "1");
  const Doc doc("read.csv(\"data.csv\")");
  const auto candidates = ide::link_candidates(doc.root());
  const auto links = handlers::link_answers(
      ide::document_links(candidates, ide::LinkPlaces{Path(workspace / "R"), {}}), doc.index,
      PositionEncoding::Utf16);
  ASSERT_EQ(links.size(), 1U);
  EXPECT_EQ(links[0].target.text(),
            protocol::path_to_file_uri(Path(workspace / "R/data.csv"))->text());
  EXPECT_EQ(links[0].range, (protocol::Range{{0, 9}, {0, 19}}));
}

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
      const Doc doc(text);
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
} // namespace orvex::lsp::features
