// The answers computed from one document's text: selection chains and
// semantic tokens in the client's units, string literals, colours and
// links.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "src/lsp/features/analysis.hpp"
#include "src/lsp/features/color_names.hpp"
#include "src/lsp/features/colors.hpp"
#include "src/lsp/features/links.hpp"
#include "src/lsp/features/string_literals.hpp"
#include "src/lsp/handlers/structure_answers.hpp"
#include "src/lsp/protocol/codec.hpp"
#include "src/lsp/protocol/file_uri.hpp"
#include "src/lsp/protocol/positions.hpp"
#include "tests/support/required_tool.hpp"
#include "tests/support/small_stack.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::lsp::features {
namespace {

using protocol::Json;
using text::PositionEncoding;

struct Doc {
  explicit Doc(std::string text)
      : analysis(SharedText(text)), index(text::LineIndex::create(text).value()) {}
  TextAnalysis analysis;
  text::LineIndex index;
  [[nodiscard]] cst::CstNode root() const { return analysis.root(); }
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
  const auto tokens = ide::classify_identifiers(doc.root(), doc.analysis.model());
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

std::vector<std::string> literal_values(const std::string &text) {
  const Doc doc(text);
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
  EXPECT_EQ(string_literal_value(R"x(r"-(a)")x"), "");
  const Doc doc(R"(c("C:/data/x.csv", "c:x", "/etc/x", "\\server\share", "data/x.csv", "1:2"))");
  std::vector<bool> relative;
  for (const LinkCandidate &candidate : link_candidates(doc.root())) {
    relative.push_back(candidate.is_relative);
  }
  EXPECT_EQ(relative, (std::vector<bool>{false, false, false, false, true, true}));
}

TEST(Colors, HexAndNamedValues) {
  struct Case {
    const char *value;
    std::optional<protocol::Color> expected;
  };
  const protocol::Color red{1, 0, 0, 1};
  const float grey70 = 179.0F / 255.0F;
  const std::vector<Case> cases = {
      {"#FF0000", red},
      {"#ff0000", red},
      {"#Ff0000", red},
      {"#00ff0080", protocol::Color{0, 1, 0, 128.0F / 255.0F}},
      {"#00ff00", protocol::Color{0, 1, 0, 1}},
      {"#f00", std::nullopt},
      {"#ff00", std::nullopt},
      {"#ff00000", std::nullopt},
      {"#gg0000", std::nullopt},
      {"#", std::nullopt},
      {"red", red},
      {"Red", red},
      {"RED", red},
      {"grey70", protocol::Color{grey70, grey70, grey70, 1}},
      {"gray70", protocol::Color{grey70, grey70, grey70, 1}},
      {"SteelBlue", protocol::Color{70.0F / 255, 130.0F / 255, 180.0F / 255, 1}},
      {"dark red", std::nullopt},
      {" red", std::nullopt},
      {"red ", std::nullopt},
      {"transparent", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(color_of_value(c.value), c.expected);
  }
  // Channels go out in single precision.
  EXPECT_EQ(protocol::encode(*color_of_value("#00ff0080"))["alpha"].dump(), "0.501960813999176");
}

TEST(Colors, RangesCoverTheWholeLiteral) {
  const std::string text = "a <- \"red\"\nb <- r\"(#00FF00)\"\nc('\xF0\x9F\x98\x80', 'red', 'red')";
  const Doc doc(text);
  const auto literals = string_literals(doc.root());
  const Json utf16 =
      protocol::encode(find_document_colors(literals, doc.index, PositionEncoding::Utf16));
  const Json utf8 =
      protocol::encode(find_document_colors(literals, doc.index, PositionEncoding::Utf8));
  ASSERT_EQ(utf16.size(), 4U);
  EXPECT_EQ(utf16[0]["range"],
            Json::parse(R"({"start":{"line":0,"character":5},"end":{"line":0,"character":10}})"));
  EXPECT_EQ(utf16[1]["range"],
            Json::parse(R"({"start":{"line":1,"character":5},"end":{"line":1,"character":17}})"));
  EXPECT_EQ(utf16[2]["range"]["start"]["character"], 8);
  EXPECT_EQ(utf8[2]["range"]["start"]["character"], 10);
  EXPECT_EQ(utf16[3]["range"]["start"]["character"], 15);
  EXPECT_EQ(protocol::encode(find_document_colors({}, doc.index, PositionEncoding::Utf16)),
            Json::array());
}

TEST(Colors, PresentationLabelsAndQuotes) {
  struct Case {
    protocol::Color color;
    const char *label;
  };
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
  const auto index = text::LineIndex::create(text).value();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const protocol::Range range{{0, 5}, {0, 8}};
    const auto presentation =
        color_presentation(c.color, range, text, index, PositionEncoding::Utf16);
    EXPECT_EQ(presentation.label, c.label);
    EXPECT_EQ(presentation.text_edit.new_text, std::string("'") + c.label + "'");
    EXPECT_EQ(presentation.text_edit.range, range);
  }
  const auto quote_at = [&](protocol::Position start) {
    return color_presentation({1, 0, 0, 1}, {start, start}, text, index, PositionEncoding::Utf16)
        .text_edit.new_text.front();
  };
  EXPECT_EQ(quote_at({1, 5}), '"');
  EXPECT_EQ(quote_at({2, 5}), '"'); // the r of a raw string
  EXPECT_EQ(quote_at({0, 0}), '"'); // no string at all
  EXPECT_EQ(quote_at({9, 0}), '"'); // past the end
  EXPECT_EQ(protocol::encode(std::vector{color_presentation({1, 0, 0.5F, 1}, {{1, 5}, {1, 8}}, text,
                                                            index, PositionEncoding::Utf16)}),
            Json::parse(R"([{"label": "#ff0080", "textEdit": {"newText": "\"#ff0080\"",
              "range": {"start": {"line": 1, "character": 5},
                        "end": {"line": 1, "character": 8}}}}])"));
}

TEST(Colors, TheNameTableIsSortedAndComplete) {
  using color_names::COLOR_NAMES;
  EXPECT_EQ(COLOR_NAMES.front().name, "aliceblue");
  EXPECT_EQ(COLOR_NAMES.back().name, "yellowgreen");
  EXPECT_TRUE(std::adjacent_find(COLOR_NAMES.begin(), COLOR_NAMES.end(),
                                 [](const auto &a, const auto &b) { return !(a.name < b.name); }) ==
              COLOR_NAMES.end());
  for (const char *absent : {"transparent", "aqua", "teal", "rebeccapurple"}) {
    EXPECT_FALSE(color_names::find_color_name(absent)) << absent;
  }
  const auto maroon = color_names::find_color_name("maroon");
  ASSERT_TRUE(maroon);
  EXPECT_EQ((std::array<int, 3>{maroon->red, maroon->green, maroon->blue}),
            (std::array<int, 3>{176, 48, 96}));
}

// The committed table is what the generator makes from the installed R.
TEST(Colors, TheNameTableIsWhatRGives) {
  if (std::system("Rscript --version >/dev/null 2>&1") != 0) {
    ORVEX_SKIP_MISSING_TOOL("Rscript is not installed");
  }
  const testing::TempDir dir;
  const std::string generated = dir / "color_names.cpp";
  const std::string command = std::string("Rscript ") + ORVEX_SOURCE_DIR +
                              "/scripts/dump_color_names " + generated + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto read = [](const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(generated),
            read(std::string(ORVEX_SOURCE_DIR) + "/src/lsp/features/color_names.cpp"));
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
  mutable std::vector<std::string> asked;
};

TEST(Links, OnlyFilesInsideTheWorkspaceOrBesideTheDocument) {
  const testing::TempDir outside;
  const std::string secret = outside.write("secret.txt", "s");
  const testing::TempDir workspace;
  workspace.write("R/data.csv", "1");
  workspace.write("data/raw.csv", "2");
  workspace.make_directory("R/sub");
  std::filesystem::create_symlink(secret, workspace / "R/escape.csv");
  std::filesystem::create_symlink(workspace / "data/raw.csv", workspace / "R/inner.csv");
  const Path directory(workspace / "R");
  const auto uri = [](const std::string &path) {
    return protocol::path_to_file_uri(Path(path))->text();
  };

  struct Case {
    const char *name;
    std::string value;
    std::optional<std::string> target;
    /// Refused before any question to the file system.
    bool untouched = false;
  };
  const std::vector<Case> cases = {
      {"beside the document", "data.csv", uri(workspace / "R/data.csv")},
      {"up and into the workspace", "../data/raw.csv", uri(workspace / "R/../data/raw.csv")},
      {"a link to a file in the workspace", "inner.csv", uri(workspace / "R/inner.csv")},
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
    const Doc doc(text);
    const auto candidates = link_candidates(doc.root());
    RecordingProbe probe;
    const auto links = document_links(candidates, LinkPlaces{directory, {Path(workspace.path())}},
                                      doc.index, PositionEncoding::Utf16, probe);
    if (c.target) {
      ASSERT_EQ(links.size(), 1U);
      EXPECT_EQ(links[0].target.text(), *c.target);
      EXPECT_EQ(links[0].range,
                (protocol::Range{{0, 9}, {0, static_cast<std::uint32_t>(11 + c.value.size())}}));
    } else {
      EXPECT_TRUE(links.empty());
    }
    if (c.untouched) {
      EXPECT_TRUE(probe.asked.empty()) << probe.asked.front();
    }
  }

  // Without a directory nothing is asked, not even for a relative name.
  const Doc doc("source('data.csv'); source('data.csv')");
  RecordingProbe probe;
  const auto candidates = link_candidates(doc.root());
  EXPECT_TRUE(document_links(candidates, LinkPlaces{std::nullopt, {Path(workspace.path())}},
                             doc.index, PositionEncoding::Utf16, probe)
                  .empty());
  EXPECT_TRUE(probe.asked.empty());
  // The same file twice gives two links.
  EXPECT_EQ(
      document_links(candidates, LinkPlaces{directory, {}}, doc.index, PositionEncoding::Utf16)
          .size(),
      2U);
}

TEST(Links, ValuesThatNeverNameAFile) {
  for (const char *value :
       {"", "/x", "\\x", "~", "~/x", "C:x", "https:x", "file:x", "a\tb", "a\x7f"}) {
    EXPECT_FALSE(is_link_value(value)) << value;
  }
  for (const char *value : {"x.csv", "data/x.csv", "../x", "1:2", ".hidden"}) {
    EXPECT_TRUE(is_link_value(value)) << value;
  }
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
      const auto tokens = ide::classify_identifiers(doc.root(), doc.analysis.model());
      EXPECT_FALSE(protocol::write_semantic_tokens(
                       handlers::protocol_tokens(tokens, doc.index, PositionEncoding::Utf16))
                       .text.empty());
      (void)ide::highlights_at(doc.root(), doc.analysis.model(), kDepth);
      const auto literals = string_literals(doc.root());
      (void)find_document_colors(literals, doc.index, PositionEncoding::Utf16);
    });
  }
}

TEST(Analysis, OneParsePerTextAndOnlyLiveTexts) {
  AnalysisCache cache(2);
  const SharedText first("x <- 1");
  const SharedText second("y <- 2");
  const SharedAnalysis a = cache.get(first);
  EXPECT_EQ(cache.get(first), a);
  // Equal bytes in other storage are another text.
  const SharedText copy("x <- 1");
  const SharedAnalysis c = cache.get(copy);
  EXPECT_NE(c, a);
  // A third text goes over the capacity of two: the least recently used
  // went.
  const SharedAnalysis b = cache.get(second);
  EXPECT_EQ(cache.get(copy), c);
  EXPECT_EQ(cache.get(second), b);
  const SharedAnalysis again = cache.get(first);
  EXPECT_NE(again, a);
  // Only the live text stays.
  const std::vector<AnalysisCache::LiveText> live{{"", second}};
  cache.retain_only(live);
  EXPECT_EQ(cache.get(second), b);
  EXPECT_NE(cache.get(first), again);
  // The analysis a job holds stays valid after the cache lets it go.
  EXPECT_EQ(a->text().view(), "x <- 1");
}

TEST(Analysis, ANewTextOfADocumentIsParsedFromTheLastOne) {
  AnalysisCache cache;
  const std::string before = "f <- function(x) {\n  x + 1\n}\ng <- function() {\n  2\n}\n";
  const std::string after = "f <- function(x) {\n  y <- x + 1\n  y\n}\ng <- function() {\n  2\n}\n";
  const SharedText before_text(before);
  const SharedText closed_text("x");
  const SharedAnalysis old = cache.get(before_text, "file:///a.R");
  const SharedAnalysis closed = cache.get(closed_text, "file:///b.R");
  // The document now holds the new text, not yet analysed: its last text
  // stays to start from, while the closed document's goes.
  const SharedText now(after);
  const std::vector<AnalysisCache::LiveText> live{{"file:///a.R", now}};
  cache.retain_only(live);
  EXPECT_EQ(cache.get(before_text, "file:///a.R"), old);
  EXPECT_NE(cache.get(closed_text, "file:///b.R"), closed);
  const SharedAnalysis edited = cache.get(now, "file:///a.R");
  // Once the new text has its analysis, the last one goes too.
  cache.retain_only(live);
  EXPECT_EQ(cache.get(now, "file:///a.R"), edited);
  EXPECT_NE(cache.get(before_text, "file:///a.R"), old);
  const Doc fresh(after);
  EXPECT_EQ(edited->text().view(), after);
  const auto index = text::LineIndex::create(after).value();
  EXPECT_EQ(ide::folding_ranges(edited->root(), index),
            ide::folding_ranges(fresh.root(), fresh.index));
  EXPECT_EQ(ide::classify_identifiers(edited->root(), edited->model()),
            ide::classify_identifiers(fresh.root(), fresh.analysis.model()));
}

TEST(Analysis, ConcurrentRequestsShareOneParse) {
  AnalysisCache cache;
  const SharedText text(std::string(200000, '#'));
  std::vector<SharedAnalysis> seen(8);
  std::vector<std::thread> threads;
  for (auto &slot : seen) {
    threads.emplace_back([&cache, &text, &slot] { slot = cache.get(text); });
  }
  for (auto &thread : threads) {
    thread.join();
  }
  for (const auto &analysis : seen) {
    EXPECT_EQ(analysis, seen.front());
  }
}

} // namespace
} // namespace orvex::lsp::features
