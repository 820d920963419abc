// Document colours: the colours string literals spell, how a picked colour
// is written back, and the table of R's colour names.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "src/ide/color_names.hpp"
#include "src/ide/colors.hpp"
#include "tests/ide/parsed_text.hpp"
#include "tests/support/required_tool.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::ide {
namespace {

using testing::ParsedText;

TEST(Colors, HexAndNamedValues) {
  struct Case {
    const char *value;
    std::optional<Color> expected;
  };
  const Color red{1, 0, 0, 1};
  // Channels are bytes divided by 255: grey70 has byte 179 in all three, and the last two digits
  // of "#00ff0080" are 128 of 255.
  const float grey70 = 179.0F / 255.0F;
  // After the "#", six or eight hex digits of either letter case make a colour; the cases with
  // three, four and seven digits give none. Names ignore letter case as well, but blanks are not
  // trimmed, so " red" and "red " are no colours.
  const std::vector<Case> cases = {
      {"#FF0000", red},
      {"#ff0000", red},
      {"#Ff0000", red},
      {"#00ff0080", Color{0, 1, 0, 128.0F / 255.0F}},
      {"#00ff00", Color{0, 1, 0, 1}},
      {"#f00", std::nullopt},
      {"#ff00", std::nullopt},
      {"#ff00000", std::nullopt},
      {"#gg0000", std::nullopt},
      {"#", std::nullopt},
      {"red", red},
      {"Red", red},
      {"RED", red},
      {"grey70", Color{grey70, grey70, grey70, 1}},
      {"gray70", Color{grey70, grey70, grey70, 1}},
      {"SteelBlue", Color{70.0F / 255, 130.0F / 255, 180.0F / 255, 1}},
      {"dark red", std::nullopt},
      {" red", std::nullopt},
      {"red ", std::nullopt},
      {"transparent", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(color_of_value(c.value), c.expected);
  }
}

TEST(Colors, PresentationLabelsAndQuotes) {
  struct Case {
    Color color;
    const char *label;
  };
  // A channel is clamped to 0..1, scaled by 255 and rounded to the nearest byte: 0.25 gives 63.75,
  // so 64 or hex 40. The alpha pair is left out once it rounds to 255: 0.999 gives 254.7 and no
  // pair, 0.998 gives 254.49 and "fe". A NaN channel counts as 0.
  const std::vector<Case> cases = {
      {{1, 0.5F, 0, 1}, "#ff8000"},
      {{1, 0.5F, 0, 0.5F}, "#ff800080"},
      {{0.25F, 0.75F, 0.2F, 1}, "#40bf33"},
      {{0.1F, 0, 0, 1}, "#1a0000"},
      {{0, 0, 0, 0.999F}, "#000000"},
      {{0, 0, 0, 0.998F}, "#000000fe"},
      {{-0.5F, 1.5F, 0, 1}, "#00ff00"},
      {{0, 0, 0, 0}, "#00000000"},
      {{std::numeric_limits<float>::quiet_NaN(), 0, 0, 1}, "#000000"},
  };
  const std::string text = "x <- 'a'\ny <- \"b\"\nz <- r\"(c)\"";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    // Offset 5 is the single quote that opens 'a', so the new text keeps single quotes.
    const auto presentation = color_presentation(c.color, 5, text);
    EXPECT_EQ(presentation.label, c.label);
    EXPECT_EQ(presentation.new_text, std::string("'") + c.label + "'");
  }
  // The first character of the new text is the quote chosen for that start offset.
  const auto quote_at = [&](std::uint64_t start) {
    return color_presentation({1, 0, 0, 1}, start, text).new_text.front();
  };
  EXPECT_EQ(quote_at(text.find('"')), '"');
  EXPECT_EQ(quote_at(text.find('r')), '"'); // the r of a raw string
  EXPECT_EQ(quote_at(0), '"');              // no string at all
  EXPECT_EQ(quote_at(text.size()), '"');    // past the end
  EXPECT_EQ(color_presentation({1, 0, 0.5F, 1}, text.find('"'), text),
            (ColorPresentation{"#ff0080", "\"#ff0080\""}));
}

TEST(Colors, TheNameTableIsSortedAndComplete) {
  using color_names::COLOR_NAMES;
  EXPECT_EQ(COLOR_NAMES.front().name, "aliceblue");
  EXPECT_EQ(COLOR_NAMES.back().name, "yellowgreen");
  // The search looks for neighbours whose left name is not smaller, so a duplicate fails just as a
  // wrong order does.
  EXPECT_TRUE(std::adjacent_find(COLOR_NAMES.begin(), COLOR_NAMES.end(),
                                 [](const auto &a, const auto &b) { return !(a.name < b.name); }) ==
              COLOR_NAMES.end());
  for (const char *absent : {"transparent", "aqua", "teal", "rebeccapurple"}) {
    EXPECT_FALSE(color_names::find_color_name(absent)) << absent;
  }
  // R's maroon is not the CSS one (128, 0, 0), so a table filled with web colours would fail here.
  const auto maroon = color_names::find_color_name("maroon");
  ASSERT_TRUE(maroon);
  EXPECT_EQ((std::array<int, 3>{maroon->red, maroon->green, maroon->blue}),
            (std::array<int, 3>{176, 48, 96}));
}

// The committed table is what the generator makes from the installed R.
TEST(Colors, TheNameTableIsWhatRGives) {
  // A status other than 0 means there is no Rscript that runs, and then nothing can be generated
  // to compare with.
  if (std::system("Rscript --version >/dev/null 2>&1") != 0) {
    ORVEX_SKIP_MISSING_TOOL("Rscript is not installed");
  }
  const orvex::testing::TempDir dir;
  const std::string generated = dir / "color_names.cpp";
  const std::string command = std::string("Rscript ") + ORVEX_SOURCE_DIR +
                              "/scripts/dump_color_names " + generated + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // Binary mode leaves line ends as they are, so the comparison below is byte for byte: a change
  // of layout fails it as a changed colour does.
  const auto read = [](const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(generated), read(std::string(ORVEX_SOURCE_DIR) + "/src/ide/color_names.cpp"));
}

} // namespace
} // namespace orvex::ide
