// Colour answers as the protocol sends them: channels written widened from
// single precision and read back to the nearest float, ranges over the whole
// literal in the client's units, and presentations that edit the range the
// client asked about.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "src/ide/colors.hpp"
#include "src/ide/string_literals.hpp"
#include "src/lsp/handlers/color_answers.hpp"
#include "src/lsp/protocol/codec.hpp"
#include "src/lsp/protocol/navigation.hpp"
#include "tests/ide/parsed_text.hpp"

namespace orvex::lsp {
namespace {

using ide::testing::ParsedText;
using protocol::Json;
using text::PositionEncoding;

TEST(Colors, ComponentsAreWrittenWidenedNotRounded) {
  const Json written = protocol::encode(protocol::Color{0.2f, 1.0f, 0.0f, 0.5f});
  EXPECT_EQ(written.dump(), R"({"alpha":0.5,"blue":0.0,"green":1.0,"red":0.20000000298023224})");
  // Reading: any number, to the nearest float; beyond the float range the
  // value is clamped first rather than converted as it stands.
  const struct {
    const char *json;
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
    const auto color = protocol::decode<protocol::Color>(Json::parse(
        std::string(R"({"red": )") + c.json + R"(, "green": 0, "blue": 0, "alpha": 1})"));
    ASSERT_TRUE(color);
    EXPECT_EQ(color->red, c.red);
  }
}

// Colours go out with ranges in the client's encoding.
std::vector<protocol::ColorInformation> colors(const ParsedText &doc, PositionEncoding encoding) {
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
  const ParsedText doc(text);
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

} // namespace
} // namespace orvex::lsp
