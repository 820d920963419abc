// One pass of fix application over a text.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/linter/fix/apply_fixes.hpp"
#include "src/linter/fix/fix_loop.hpp"

namespace orvex::linter::fix {
namespace {

// One call of `apply_fixes`: the fixes in the order they are handed over, and the text and counts
// expected back.
struct Case {
  const char *name;
  std::vector<Fix> fixes;
  bool allow_unsafe;
  std::string text;
  std::uint64_t applied;
  // Counts fixes turned away for their range or for a clash with another fix. An unsafe fix left
  // out because `allow_unsafe` is false is in neither count.
  std::uint64_t skipped;
};

TEST(ApplyFixes, AppliesNonOverlappingFixesInRangeOrder) {
  // Each digit is its own offset and ranges are half-open, so 2 to 4 covers `23`. Fixes go by
  // start, then by the order given: with B on 4 to 6 and A on 2 to 5, A goes first and ends at 5,
  // B starts before that and is skipped, which leaves `01A56789`.
  const std::string input = "0123456789";
  const Case cases[] = {
      {"no fix", {}, false, input, 0, 0},
      {"unsafe left out", {Fix::unsafe_edit(0, 1, "x", "")}, false, input, 0, 0},
      {"unsafe allowed", {Fix::unsafe_edit(0, 1, "x", "")}, true, "x123456789", 1, 0},
      {"two insertions at one offset keep their order",
       {Fix::safe(3, 3, "a", ""), Fix::safe(3, 3, "b", "")},
       false,
       "012ab3456789",
       2,
       0},
      {"same range: the first given wins",
       {Fix::safe(2, 4, "X", ""), Fix::safe(2, 4, "Y", "")},
       false,
       "01X456789",
       1,
       1},
      {"touching ranges both apply",
       {Fix::safe(5, 7, "B", ""), Fix::safe(2, 5, "A", "")},
       false,
       "01AB789",
       2,
       0},
      {"overlap: the later start is skipped",
       {Fix::safe(4, 6, "B", ""), Fix::safe(2, 5, "A", "")},
       false,
       "01A56789",
       1,
       1},
      {"nested: the outer starts first and wins",
       {Fix::safe(3, 4, "B", ""), Fix::safe(2, 8, "A", "")},
       false,
       "01A89",
       1,
       1},
      {"append at the end", {Fix::safe(10, 10, "!", "")}, false, "0123456789!", 1, 0},
      {"past the end is skipped", {Fix::safe(9, 11, "!", "")}, false, input, 0, 1},
      {"reversed range is skipped", {Fix::safe(5, 4, "!", "")}, false, input, 0, 1},
      {"deletion", {Fix::safe(0, 10, "", "")}, false, "", 1, 0},
      {"an unsafe fix allowed makes an overlapping safe one skip",
       {Fix::safe(3, 5, "S", ""), Fix::unsafe_edit(2, 4, "U", "")},
       true,
       "01U456789",
       1,
       1},
  };
  for (const Case &c : cases) {
    std::vector<const Fix *> fixes;
    // The loop variable has to be a reference: the pointers must lead to the fixes the case owns,
    // not to copies that end with each turn. Their order is kept because it decides ties.
    for (const Fix &fix : c.fixes) {
      fixes.push_back(&fix);
    }
    const FixResult result = apply_fixes(input, fixes, c.allow_unsafe);
    EXPECT_EQ(result.text, c.text) << c.name;
    EXPECT_EQ(result.applied, c.applied) << c.name;
    EXPECT_EQ(result.skipped, c.skipped) << c.name;
  }
}

// Two edits that touch where the text breaks between words, whose texts
// would run into one name (`repeat` then `function` for `while (TRUE)\(x)`):
// the later waits for the next pass. Where the text had no break, or a
// text ends in no name character, both apply.
TEST(ApplyFixes, DefersATouchingEditThatWouldJoinTwoNames) {
  // `while (TRUE)` covers 0 to 12 and the backslash 12 to 13, so the first two cases touch at 12,
  // between `)` and the backslash. The third touches at 2, inside `while`, where the old text was
  // one word already.
  const std::string input = "while (TRUE)\\(x) x";
  const Case cases[] = {
      {"the joined names wait",
       {Fix::safe(0, 12, "repeat", ""), Fix::safe(12, 13, "function", "")},
       false,
       "repeat\\(x) x",
       1,
       1},
      {"a text apart applies",
       {Fix::safe(0, 12, "repeat ", ""), Fix::safe(12, 13, "function", "")},
       false,
       "repeat function(x) x",
       2,
       0},
      {"inside one word both apply",
       {Fix::safe(0, 2, "W", ""), Fix::safe(2, 5, "ILE", "")},
       false,
       "WILE (TRUE)\\(x) x",
       2,
       0},
  };
  for (const Case &c : cases) {
    std::vector<const Fix *> fixes;
    for (const Fix &fix : c.fixes) {
      fixes.push_back(&fix);
    }
    const FixResult result = apply_fixes(input, fixes, c.allow_unsafe);
    EXPECT_EQ(result.text, c.text) << c.name;
    EXPECT_EQ(result.applied, c.applied) << c.name;
    EXPECT_EQ(result.skipped, c.skipped) << c.name;
  }
}

TEST(ApplyFixes, SkipsAnEditThatWouldSplitACharacter) {
  // The accented letter takes bytes 1 and 2, so an edit starting at 2 would leave its first byte
  // alone. The second hex escape ends before `z` because `z` is no hex digit.
  const std::string input = "a\xC3\xA9z"; // aéz
  const Fix inside = Fix::safe(2, 3, "x", "");
  const Fix whole = Fix::safe(1, 3, "e", "");
  const Fix *split[] = {&inside};
  const FixResult refused = apply_fixes(input, split, false);
  EXPECT_EQ(refused.text, input);
  EXPECT_EQ(refused.skipped, 1U);
  const Fix *good[] = {&whole};
  EXPECT_EQ(apply_fixes(input, good, false).text, "aez");
}

// A finding over the whole text whose fix replaces it with `replacement`.
Diagnostics fixing_to(std::string_view text, std::string replacement) {
  Diagnostics findings;
  // The fix is a safe one, so the loop applies it even though the tests pass false for unsafe
  // fixes.
  findings.push_back(make_diagnostic("browser", {0, static_cast<std::uint32_t>(text.size())},
                                     "body", std::nullopt,
                                     Fix::safe(0, text.size(), std::move(replacement), "")));
  return findings;
}

TEST(FixLoop, NeverHandsOnATextThatDoesNotParse) {
  // The callback lints the text it is given. Its fix leaves a parenthesis open, so the loop keeps
  // the text from before the pass, counts nothing as applied and reports the fix as withheld.
  const FixLoopOutcome outcome = fix_until_stable(
      "x <- 1\n", false, [](const std::string &text) -> std::optional<Diagnostics> {
        return fixing_to(text, "x <- (\n");
      });
  EXPECT_EQ(outcome.text, "x <- 1\n");
  EXPECT_EQ(outcome.applied, 0U);
  EXPECT_TRUE(outcome.withheld);
}

TEST(FixLoop, StopsAfterTenPassesOrWhenNothingIsLeftToFix) {
  int passes = 0;
  const FixLoopOutcome endless =
      fix_until_stable("x\n", false, [&](const std::string &text) -> std::optional<Diagnostics> {
        ++passes;
        // The text grows by one line each pass and never settles, so only the limit ends the loop.
        return fixing_to(text, text + "x\n");
      });
  // The callback runs once per pass, with no further call after the last one allowed.
  EXPECT_EQ(passes, kMaxFixPasses);
  EXPECT_EQ(endless.applied, static_cast<std::uint64_t>(kMaxFixPasses));
  // Running into the limit is not the same as withholding a fix.
  EXPECT_FALSE(endless.withheld);

  passes = 0;
  const FixLoopOutcome settled =
      fix_until_stable("a\n", false, [&](const std::string &text) -> std::optional<Diagnostics> {
        ++passes;
        if (text == "b\n") {
          return Diagnostics{};
        }
        return fixing_to(text, "b\n");
      });
  EXPECT_EQ(settled.text, "b\n");
  // The first call turns `a` into `b`; the second finds nothing, and that is what ends the loop.
  EXPECT_EQ(passes, 2);

  // No value means the lint itself failed, unlike an empty list, which means nothing is left to
  // fix. The loop then ends with the text it had.
  const FixLoopOutcome failed = fix_until_stable(
      "a\n", false, [](const std::string &) -> std::optional<Diagnostics> { return std::nullopt; });
  EXPECT_EQ(failed.text, "a\n");
  EXPECT_EQ(failed.applied, 0U);
}

} // namespace
} // namespace orvex::linter::fix
