// The analyses of a document's string literals: their values, the colours
// they spell and how a picked colour is written, and the files they name.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "orvex-parser/parser/core.hpp"
#include "src/ide/color_names.hpp"
#include "src/ide/colors.hpp"
#include "src/ide/links.hpp"
#include "src/ide/string_literals.hpp"
#include "tests/support/required_tool.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::ide {
namespace {

// A parsed text, for the literals of its tree.
struct LiteralText {
  // `text` is declared before `parse`, so it is built first and the parse reads the member, not
  // the parameter it was moved from. With the two members the other way round, the parse would
  // read a string that does not exist yet.
  explicit LiteralText(std::string source)
      : text(std::move(source)), parse(parser::core::parse(text, parser::core::ParseOptions{})) {}
  std::string text;
  cst::ParseResult parse;
  [[nodiscard]] cst::CstNode root() const { return parse.root(); }
};

// Writes each literal as value@start-end in the order of the tree. The span takes in the quotes
// and its end is exclusive: `"abc"` covers offsets 0 to 4 and comes out as abc@0-5.
std::vector<std::string> literal_values(const std::string &text) {
  const LiteralText doc(text);
  std::vector<std::string> out;
  for (const StringLiteral &literal : string_literals(doc.root())) {
    out.push_back(std::string(literal.value) + "@" + std::to_string(literal.span.start) + "-" +
                  std::to_string(literal.span.end));
  }
  return out;
}

TEST(StringLiterals, ValuesAndSpans) {
  using Values = std::vector<std::string>;
  struct Case {
    std::string text;
    Values expected;
  };
  // An empty string, plain or raw, and a string with no closing quote give no literal. Escapes
  // stay as they are written, so `"a\"b"` keeps its backslash. A raw string's span also takes in
  // the r, the dashes and the brackets: `r"--{a}--"` is ten characters long, hence a@0-10.
  const std::vector<Case> cases = {
      {R"("abc")", {"abc@0-5"}}, {"'abc'", {"abc@0-5"}},
      {R"(""; '')", {}},         {R"x(r"(hello)")x", {"hello@0-10"}},
      {"R'[x]'", {"x@0-6"}},     {R"x(r"--{a}--")x", {"a@0-10"}},
      {R"x(r"()")x", {}},        {R"("a\"b")", {R"(a\"b@0-6)"}},
      {"x <- \"abc", {}},        {R"(f("a", 'b'))", {"a@2-5", "b@7-10"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(literal_values(c.text), c.expected);
  }
  // A raw string whose brackets do not match holds no literal.
  EXPECT_EQ(string_literal_value(R"x(r"(a]")x"), "");
  // Here it is the dashes that differ: one before the opening bracket and none after the closing
  // one.
  EXPECT_EQ(string_literal_value(R"x(r"-(a)")x"), "");
  // Absolute values still become candidates, they are only marked as not relative, so six strings
  // give six flags in source order. One letter before a colon counts as a drive, even in "c:x"; a
  // digit does not, so "1:2" is relative.
  const LiteralText doc(
      R"(c("C:/data/x.csv", "c:x", "/etc/x", "\\server\share", "data/x.csv", "1:2"))");
  std::vector<bool> relative;
  for (const LinkCandidate &candidate : link_candidates(doc.root())) {
    relative.push_back(candidate.is_relative);
  }
  EXPECT_EQ(relative, (std::vector<bool>{false, false, false, false, true, true}));
}

TEST(Colors, HexAndNamedValues) {
  struct Case {
    const char *value;
    std::optional<Color> expected;
  };
  const Color red{1, 0, 0, 1};
  const float grey70 = 179.0F / 255.0F;
  // A hex value needs six or eight digits after the #, the last two of eight being the alpha: 80
  // is 128, so 128/255. Names match in any case and in both spellings of grey, but nothing is
  // trimmed, so a space at either end gives no colour.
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
  // Each channel is clamped to 0..1, scaled by 255 and rounded to the nearest byte: 0.5 gives
  // 127.5 and so 80, 0.25 gives 63.75 and so 40. The alpha is left out when its byte is 255, not
  // only when it equals 1: 0.999 gives 254.7, which rounds to 255, while 0.998 gives 254.5 less a
  // little, so fe is written. NaN becomes 0.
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
    // Offset 5 is the opening quote of 'a', so the new text has to keep single quotes. The label
    // itself carries none.
    const auto presentation = color_presentation(c.color, 5, text);
    EXPECT_EQ(presentation.label, c.label);
    EXPECT_EQ(presentation.new_text, std::string("'") + c.label + "'");
  }
  // The new text starts with its quote, so its first character tells which one was chosen. Only a
  // single quote found at the offset is kept; whatever else is there, the answer is a double
  // quote.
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

// The predicate looks for a neighbour pair that is not strictly ascending, so a name that occurs
// twice fails as well as one out of order.
TEST(Colors, TheNameTableIsSortedAndComplete) {
  using color_names::COLOR_NAMES;
  EXPECT_EQ(COLOR_NAMES.front().name, "aliceblue");
  EXPECT_EQ(COLOR_NAMES.back().name, "yellowgreen");
  EXPECT_TRUE(std::adjacent_find(COLOR_NAMES.begin(), COLOR_NAMES.end(),
                                 [](const auto &a, const auto &b) { return !(a.name < b.name); }) ==
              COLOR_NAMES.end());
  // The table holds R's names, not those of CSS: aqua, teal and rebeccapurple are CSS colours that
  // R does not list.
  for (const char *absent : {"transparent", "aqua", "teal", "rebeccapurple"}) {
    EXPECT_FALSE(color_names::find_color_name(absent)) << absent;
  }
  // Maroon tells the two lists apart by value: it is 176, 48, 96 in R, but 128, 0, 0 in CSS.
  const auto maroon = color_names::find_color_name("maroon");
  ASSERT_TRUE(maroon);
  EXPECT_EQ((std::array<int, 3>{maroon->red, maroon->green, maroon->blue}),
            (std::array<int, 3>{176, 48, 96}));
}

// The committed table is what the generator makes from the installed R.
TEST(Colors, TheNameTableIsWhatRGives) {
  // Asked first, so that a machine without R ends at the skip and not at the failing assertion on
  // the generator's exit status.
  if (std::system("Rscript --version >/dev/null 2>&1") != 0) {
    ORVEX_SKIP_MISSING_TOOL("Rscript is not installed");
  }
  const orvex::testing::TempDir dir;
  const std::string generated = dir / "color_names.cpp";
  const std::string command = std::string("Rscript ") + ORVEX_SOURCE_DIR +
                              "/scripts/dump_color_names " + generated + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // Binary mode keeps line endings as they are, so the two files are compared byte for byte.
  const auto read = [](const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(generated), read(std::string(ORVEX_SOURCE_DIR) + "/src/ide/color_names.cpp"));
}

// Records every path the links ask about, and answers from the real file
// system.
class RecordingProbe : public FileProbe {
public:
  [[nodiscard]] std::optional<Path> canonical(const Path &path) const override {
    asked.push_back(path.str());
    return FileProbe::canonical(path);
  }
  [[nodiscard]] FileKind kind(const Path &path) const override {
    asked.push_back(path.str());
    return FileProbe::kind(path);
  }
  // Mutable because the overrides that append to it are const. A path is noted before the real
  // probe is asked, so questions about missing files are recorded too.
  mutable std::vector<std::string> asked;
};

TEST(Links, OnlyFilesInsideTheWorkspaceOrBesideTheDocument) {
  const orvex::testing::TempDir outside;
  const std::string secret = outside.write("secret.txt", "s");
  const orvex::testing::TempDir workspace;
  workspace.write("R/data.csv", "1");
  workspace.write("data/raw.csv", "2");
  workspace.make_directory("R/sub");
  // Both links lie beside the document and differ only in where they lead: this one out of the
  // workspace, the next to a file within it. The location of the link alone therefore cannot
  // decide.
  std::filesystem::create_symlink(secret, workspace / "R/escape.csv");
  std::filesystem::create_symlink(workspace / "data/raw.csv", workspace / "R/inner.csv");
  const Path directory(workspace / "R");

  struct Case {
    const char *name;
    std::string value;
    std::optional<std::string> target;
    /// Refused before any question to the file system.
    bool untouched = false;
  };
  // An expected target is the directory joined with the value as written: ".." stays in it, and a
  // link keeps its own name instead of that of the file it leads to. The cases marked untouched
  // must be refused from the text and the places alone. A missing file, a directory or a link
  // leading out can only be told by asking the disk.
  const std::vector<Case> cases = {
      {"beside the document", "data.csv", workspace / "R/data.csv"},
      {"up and into the workspace", "../data/raw.csv", workspace / "R/../data/raw.csv"},
      {"a link to a file in the workspace", "inner.csv", workspace / "R/inner.csv"},
      {"a directory", "sub", std::nullopt},
      {"a missing file", "missing.csv", std::nullopt},
      {"a link leading out", "escape.csv", std::nullopt},
      {"up out of the workspace", "../../../../../../../../.." + secret, std::nullopt, true},
      {"absolute", secret, std::nullopt, true},
      {"the home directory", "~/secret.txt", std::nullopt, true},
      {"a network path", "//server/share/secret.txt", std::nullopt, true},
      {"a UNC path", "\\\\server\\share", std::nullopt, true},
      {"a URL", "https://example.com/secret.txt", std::nullopt, true},
      {"a file URL", "file://" + secret, std::nullopt, true},
      {"a drive", "C:/secret.txt", std::nullopt, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "read.csv(\"" + c.value + "\")";
    const LiteralText doc(text);
    const auto candidates = link_candidates(doc.root());
    // A new probe for each case, so that `asked` holds the questions of this value alone.
    RecordingProbe probe;
    const auto links =
        document_links(candidates, LinkPlaces{directory, {Path(workspace.path())}}, probe);
    if (c.target) {
      ASSERT_EQ(links.size(), 1U);
      EXPECT_EQ(links[0].target.str(), *c.target);
      // `read.csv(` is nine characters long, so the opening quote is at 9, and the end adds the
      // value and its two quotes. For data.csv, with 8 characters, the span is 9 to 19.
      EXPECT_EQ(links[0].span, (cst::TextSpan{9, static_cast<std::uint32_t>(11 + c.value.size())}));
    } else {
      EXPECT_TRUE(links.empty());
    }
    if (c.untouched) {
      // The message is evaluated only when the expectation fails, and then `asked` has a first
      // element to show.
      EXPECT_TRUE(probe.asked.empty()) << probe.asked.front();
    }
  }

  // Without a directory nothing is asked, not even for a relative name.
  const LiteralText doc("source('data.csv'); source('data.csv')");
  RecordingProbe probe;
  // The same candidates serve both calls below. The second gives a directory but no workspace
  // root, and a file beside the document is still linked.
  const auto candidates = link_candidates(doc.root());
  EXPECT_TRUE(document_links(candidates, LinkPlaces{std::nullopt, {Path(workspace.path())}}, probe)
                  .empty());
  EXPECT_TRUE(probe.asked.empty());
  // The same file twice gives two links.
  EXPECT_EQ(document_links(candidates, LinkPlaces{directory, {}}).size(), 2U);
}

TEST(Links, ValuesThatNeverNameAFile) {
  // Only the text is judged here, without a directory or a probe. Refused are the empty value, a
  // leading slash, backslash or tilde, a drive or scheme before a colon, and control characters
  // such as tab and DEL.
  for (const char *value :
       {"", "/x", "\\x", "~", "~/x", "C:x", "https:x", "file:x", "a\tb", "a\x7f"}) {
    EXPECT_FALSE(is_link_value(value)) << value;
  }
  // "../x" passes at this stage, since whether it leaves the workspace depends on the document's
  // directory, which `document_links` is given.
  for (const char *value : {"x.csv", "data/x.csv", "../x", "1:2", ".hidden"}) {
    EXPECT_TRUE(is_link_value(value)) << value;
  }
}

} // namespace
} // namespace orvex::ide
