// Dotted version numbers: which texts are versions, how they display and
// how they order.
#include <gtest/gtest.h>

#include "orvex-base/version_number.hpp"

namespace orvex {
namespace {

// Parses each text and, where that succeeds, displays the result again, which shows the normal
// form: "04.01" comes back as "4.1" and "4.1-2" as "4.1.2". Parsed values are then compared with
// each other.
TEST(VersionNumber, ParseDisplayAndOrder) {
  struct Case {
    const char *text;
    const char *display; // nullptr: not a version
  };
  const Case cases[] = {
      {"4.1", "4.1"},
      {"7.3.2", "7.3.2"},
      {"4", "4"},
      {"4-1", "4.1"},
      {"04.01", "4.1"},
      {"4.1-2", "4.1.2"},
      {"4294967295", "4294967295"},
      {"", nullptr},
      {".", nullptr},
      {"4.", nullptr},
      {".4", nullptr},
      {"4..1", nullptr},
      {"4.x", nullptr},
      {"4.1a", nullptr},
      {"+4.1", nullptr},
      {"4_1", nullptr},
      {"4.1.0-rc1", nullptr},
      {"4294967296", nullptr},
      {" 4.1", nullptr},
      {"4.1 ", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    auto version = parse_version(c.text);
    if (c.display == nullptr) {
      EXPECT_FALSE(version.has_value());
    } else {
      // Stops the test here on a failed parse, because the next line dereferences the optional.
      ASSERT_TRUE(version.has_value());
      EXPECT_EQ(display_version(*version), c.display);
    }
  }
  // Dereferences unchecked, so pass only texts that parse.
  auto v = [](const char *text) { return *parse_version(text); };
  // Missing trailing components compare as zeros.
  EXPECT_EQ(v("4.1"), v("4.1.0"));
  EXPECT_EQ(v("4.1"), v("4.1.0.0"));
  EXPECT_LT(v("4.1"), v("4.1.1"));
  // Components order as numbers: 10 is above 9, though as text "4.10" sorts before "4.9".
  EXPECT_GT(v("4.10"), v("4.9"));
  EXPECT_LT(v("4.0.5"), v("4.1"));
  EXPECT_GT(v("10"), v("9.9.9"));
  EXPECT_EQ(display_version(VersionNumber{}), "");
}

} // namespace
} // namespace orvex
