// The fixture harness itself, on the rules that exist from the start.
#include <gtest/gtest.h>

#include "tests/linter/rule_fixture.hpp"

namespace orvex::linter::testing {
namespace {

TEST(RuleFixture, MarksAreRangesOfTheUnmarkedText) {
  const Marked marked = unmark("a «bc» d «e»");
  EXPECT_EQ(marked.text, "a bc d e");
  EXPECT_EQ(marked.ranges, (std::vector<cst::TextSpan>{{2, 4}, {7, 8}}));
}

TEST(RuleFixture, RunsTheEngineWithTheNamedRules) {
  expect_marked("true-false-symbol", "f <- function() {\n  «T»\n}\n",
                "f <- function() {\n  TRUE\n}\n");
  expect_marked("repeat", "«while (TRUE)» {\n  # keep\n  break\n}\n",
                "repeat {\n  # keep\n  break\n}\n");
  // A directive still silences the rule under test.
  expect_marked("browser", "# orvex-lint skip browser: demo\nbrowser()\n");
}

} // namespace
} // namespace orvex::linter::testing
