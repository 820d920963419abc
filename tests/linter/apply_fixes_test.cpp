// One pass of fix application over a text.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/linter/fix/apply_fixes.hpp"

namespace orvex::linter::fix {
namespace {

struct Case {
  const char *name;
  std::vector<Fix> fixes;
  bool allow_unsafe;
  std::string text;
  std::uint64_t applied;
  std::uint64_t skipped;
};

TEST(ApplyFixes, AppliesNonOverlappingFixesInRangeOrder) {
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

} // namespace
} // namespace orvex::linter::fix
