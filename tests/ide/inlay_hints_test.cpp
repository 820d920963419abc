// Inlay hints: the installed version after each dependency entry of a
// DESCRIPTION file that ends in the requested range.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "src/ide/description_features.hpp"
#include "tests/support/description_index.hpp"

namespace orvex::ide {
namespace {

TEST(DescriptionInlayHints, FollowEachInstalledEntryEndingInTheRange) {
  const auto index = orvex::testing::description_test_index();
  const std::string text = "Depends: R (>= 4.1)\nImports: dplyr (>= 1.0), gone\nSuggests: dplyr\n";
  const std::vector<DescriptionInlayHint> all =
      description_inlay_hints(text, 0, static_cast<std::uint32_t>(text.size()), *index);
  ASSERT_EQ(all.size(), 2U);
  // Line 1, column 23: after the constraint.
  EXPECT_EQ(all[0].offset, 43U);
  EXPECT_EQ(all[0].label, "1.1.4");
  EXPECT_EQ(all[0].tooltip_markdown, "**`dplyr`** 1.1.4\n\nA Grammar of Data Manipulation");
  // Line 2, column 15.
  EXPECT_EQ(all[1].offset, 65U);

  const auto third_line = static_cast<std::uint32_t>(text.find("Suggests"));
  const std::vector<DescriptionInlayHint> part =
      description_inlay_hints(text, third_line, static_cast<std::uint32_t>(text.size()), *index);
  ASSERT_EQ(part.size(), 1U);
  EXPECT_EQ(part[0].offset, 65U);
}

} // namespace
} // namespace orvex::ide
