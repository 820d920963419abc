// The ordered top-level events of a file: reads before definitions within a
// statement, captured reads left out, `source()` statements reduced to
// their edge, loose identifiers at the top level, and the order of events
// across the scripts of a fixture package.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-base/file_io.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/project/top_level_events.hpp"
#include "src/semantic/builder.hpp"

namespace orvex::project::source {
namespace {

// Events written compactly: "def x", "read x", "source /p/a.R",
// "source local /p/a.R", "source ?" (no target).
std::string describe(const TopLevelEvent &event) {
  if (const auto *definition = std::get_if<TopLevelEvent::Definition>(&event.value)) {
    return "def " + definition->name;
  }
  if (const auto *read = std::get_if<TopLevelEvent::Read>(&event.value)) {
    return "read " + read->name;
  }
  const SourceEdgeKey &edge = std::get<TopLevelEvent::Source>(event.value).edge;
  return std::string("source ") + (edge.local ? "local " : "") +
         (edge.target ? edge.target->str() : "?");
}

std::vector<std::string> events_of(std::string_view text, const std::optional<Path> &base) {
  const cst::ParseResult parsed = parser::core::parse(text, parser::core::ParseOptions{});
  const semantic::SemanticModel model = semantic::build_semantic_model(parsed.root());
  std::vector<std::string> described;
  for (const TopLevelEvent &event : compute_top_level_events(parsed.root(), base, model)) {
    described.push_back(describe(event));
  }
  return described;
}

using Events = std::vector<std::string>;

TEST(TopLevelEventsTest, StatementsGiveTheirReadsThenTheirDefinitions) {
  const std::optional<Path> base = Path("/p");
  // Legend: file text, its events.
  const struct {
    const char *text;
    Events expected;
  } cases[] = {
      {"y <- x\n", {"read x", "def y"}},
      {"y <- x\nx <- 1\n", {"def y", "def x"}},
      {"f <- function(a) a + b\n", {"def f"}},
      {"source('helpers.R')\n", {"source /p/helpers.R"}},
      {"source(file = 'lib/a.R', local = TRUE)\n", {"source local /p/lib/a.R"}},
      {"source(script)\n", {"source ?"}},
      {"sys.source('helpers.R', env)\n", {"source ?"}},
      {"x <- source('helpers.R')\n", {"read source", "def x"}},
      {"x <- source(helper_path)\n", {"read source", "read helper_path", "def x"}},
      {"z\n", {"read z"}},
      {"z\nz <- 1\n", {"def z"}},
      {"1\n\"text\"\n", {}},
      {"for (i in 1:3) NULL\n", {}},
      // A binding anywhere in the file captures every file-scope read of its
      // name, also one that runs before it.
      {"for (i in 1:3) total <- total + i\n", {"def total"}},
      {"x <- 1\nx <- 2\n", {"def x", "def x"}},
      {"x <<- 1\n", {"def x"}},
      {"1 -> x\n", {"def x"}},
      {"", {}},
      {"# only a comment\n", {}},
      {"print(a, b); a <- 1\n", {"read print", "read b", "def a"}},
      {"out <- c(b, a)\n", {"read c", "read b", "read a", "def out"}},
      {"f(a <- b)\n", {"read f", "read b", "def a"}},
      {"if (ok) f <- g\n", {"read ok", "read g", "def f"}},
      {"local({ inner <- 1 })\n", {"read local", "def inner"}},
      // `<<-` in a function binds in the file scope; the model makes that
      // binding before the one of `g`, whose assignment ends later.
      {"g <- function() { helper <<- 1 }\nhelper\n", {"def helper", "def g"}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(events_of(c.text, base), c.expected) << c.text;
  }
}

TEST(TopLevelEventsTest, ReadsCarryTheirSpansAndTheOtherEventsNone) {
  const std::string text = "y <- x\nsource('a.R')\nz\n";
  const cst::ParseResult parsed = parser::core::parse(text, parser::core::ParseOptions{});
  const semantic::SemanticModel model = semantic::build_semantic_model(parsed.root());
  const std::vector<SpannedTopLevelEvent> events =
      collect_top_level_events(parsed.root(), std::nullopt, model);
  const std::vector<SpannedTopLevelEvent> expected = {
      {TopLevelEvent{TopLevelEvent::Read{"x"}}, TextSpan{5, 6}},
      {TopLevelEvent{TopLevelEvent::Definition{"y"}}, std::nullopt},
      {TopLevelEvent{TopLevelEvent::Source{SourceEdgeKey{Path("a.R"), false}}}, std::nullopt},
      {TopLevelEvent{TopLevelEvent::Read{"z"}}, TextSpan{21, 22}},
  };
  EXPECT_EQ(events, expected);
  EXPECT_EQ(text.substr(5, 1), "x");
  EXPECT_EQ(text.substr(21, 1), "z");
  EXPECT_EQ(compute_top_level_events(parsed.root(), std::nullopt, model).size(), expected.size());
}

TEST(TopLevelEventsTest, EventsAreEqualByAlternativeAndPayload) {
  const TopLevelEvent read_x{TopLevelEvent::Read{"x"}};
  EXPECT_EQ(read_x, TopLevelEvent{TopLevelEvent::Read{"x"}});
  EXPECT_NE(read_x, TopLevelEvent{TopLevelEvent::Definition{"x"}});
  EXPECT_NE(read_x, TopLevelEvent{TopLevelEvent::Read{"X"}});
  const TopLevelEvent doubled{TopLevelEvent::Source{SourceEdgeKey{Path("/p//a.R"), true}}};
  const TopLevelEvent dotted{TopLevelEvent::Source{SourceEdgeKey{Path("/p/./a.R"), true}}};
  EXPECT_EQ(doubled, dotted);
  EXPECT_EQ(read_x.value.index(), 2U);
  EXPECT_EQ(TopLevelEvent{TopLevelEvent::Source{}}.value.index(), 1U);
  EXPECT_EQ(TopLevelEvent{}.value.index(), 0U);
}

TEST(TopLevelEventsTest, BrokenAndDeepTextsStillGiveEvents) {
  // Legend: file text with syntax errors, its events.
  const struct {
    const char *text;
    Events expected;
  } cases[] = {
      {"y <- x +\n", {"read x", "def y"}},
      {"source('a.R'\nz <- 1\n", {}},
      {") x <- 1\n", {"def x"}},
  };
  for (const auto &c : cases) {
    Events events;
    EXPECT_NO_THROW(events = events_of(c.text, std::nullopt)) << c.text;
    for (const std::string &expected : c.expected) {
      EXPECT_NE(std::find(events.begin(), events.end(), expected), events.end())
          << c.text << ": " << expected;
    }
  }
  // A left-nested chain of 100000 operators is one statement: every read of
  // `a`, in text order, then the definition.
  std::string chain = "total <- a";
  for (int i = 0; i < 100000; ++i) {
    chain += " + a";
  }
  Events expected(100001, "read a");
  expected.emplace_back("def total");
  EXPECT_EQ(events_of(chain, std::nullopt), expected);
}

TEST(TopLevelEventsTest, FixtureScriptsKeepTheOrderOfSourcesReadsAndDefinitions) {
  const std::filesystem::path root =
      std::filesystem::path(ORVEX_SOURCE_DIR) / "tests/fixtures/projects/edges_events";
  // Legend: file under the fixture, its events with the file's directory
  // as base (written as seen from the fixture root).
  const struct {
    const char *file;
    Events expected;
  } cases[] = {
      {"R/setup.R", {"read list", "def settings", "def make_greeting"}},
      {"scripts/analysis.R",
       {"read read_input", "read input_path", "def raw", "source R/setup.R", "read make_greeting",
        "read settings", "def greeting", "source local scripts/plots.R", "read print",
        "read draw"}},
      {"scripts/plots.R", {"def draw", "read theme_default"}},
  };
  for (const auto &c : cases) {
    const auto text = read_file((root / c.file).string());
    ASSERT_TRUE(text) << c.file;
    const Path path = Path(c.file);
    EXPECT_EQ(events_of(*text, path.parent()), c.expected) << c.file;
  }
}

} // namespace
} // namespace orvex::project::source
