// The markers of annotated test texts: points, ranges, names, the escapes
// that let R's own `^`, `[[` and `$` through, and positions in each unit.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/annotations.hpp"

namespace orvex::testing {
namespace {

// Legend: the annotated text, the plain text, the unnamed points, the
// unnamed ranges, and the points and ranges named "a".
struct MarkerCase {
  const char *annotated;
  std::string code;
  std::vector<std::uint32_t> points;
  std::vector<Span> ranges;
  std::vector<std::uint32_t> a_points = {};
  std::vector<Span> a_ranges = {};
};

TEST(Annotations, MarkersLeaveThePlainTextAndTheirOffsets) {
  const std::vector<MarkerCase> cases = {
      {"", "", {}, {}},
      {"x <- 1", "x <- 1", {}, {}},
      {"^x", "x", {0}, {}},
      {"x^", "x", {1}, {}},
      {"f(^a, ^b)", "f(a, b)", {2, 5}, {}},
      {"[[abc]]", "abc", {}, {{0, 3}}},
      {"x[[]]y", "xy", {}, {{1, 1}}},
      {"[[a [[b]] c]]", "a b c", {}, {{0, 5}, {2, 3}}},
      {"[[a^b]]", "ab", {1}, {{0, 2}}},
      {"$a^x ^y", "x y", {2}, {}, {0}},
      {"$a[[x]] [[y]]", "x y", {}, {{2, 3}}, {}, {{0, 1}}},
      {"$a[[x $a^y]]", "x y", {}, {}, {2}, {{0, 3}}},
      // R's own characters, escaped.
      {"x\\^2 + ^y", "x^2 + y", {6}, {}},
      {"l\\[[1\\]]^", "l[[1]]", {6}, {}},
      {"[[l\\[[1\\]]]]", "l[[1]]", {}, {{0, 6}}},
      {"a\\$a^", "a$a", {3}, {}},
      // A `$` no marker follows is text; so is `$` before a name and a space.
      {"a$b + ^1", "a$b + 1", {6}, {}},
      {"a$a ^", "a$a ", {4}, {}},
      {"$^x", "$x", {1}, {}},
      // Other backslashes stay, so R escapes read as written.
      {R"(gsub("\\d", "\n", ^x))", R"(gsub("\\d", "\n", x))", {18}, {}},
      {R"("\\\^"^)", R"("\\^")", {5}, {}},
      {"x\\", "x\\", {}, {}},
  };
  for (const MarkerCase &c : cases) {
    SCOPED_TRACE(c.annotated);
    const Annotations annotations(c.annotated);
    EXPECT_EQ(annotations.code(), c.code);
    EXPECT_EQ(annotations.points(), c.points);
    EXPECT_EQ(annotations.ranges(), c.ranges);
    EXPECT_EQ(annotations.points("a"), c.a_points);
    EXPECT_EQ(annotations.ranges("a"), c.a_ranges);
  }
}

TEST(Annotations, ALookupOfOtherThanOneMarkerAndAnUnbalancedRangeThrow) {
  const Annotations two("^x^ [[y]]");
  EXPECT_THROW((void)two.point(), std::invalid_argument);
  EXPECT_THROW((void)two.point("missing"), std::invalid_argument);
  EXPECT_THROW((void)two.range("missing"), std::invalid_argument);
  EXPECT_EQ(two.range(), (Span{2, 3}));
  EXPECT_THROW(Annotations("x]]"), std::invalid_argument);
  EXPECT_THROW(Annotations("[[x"), std::invalid_argument);
  EXPECT_THROW(Annotations("[[x]] ]]"), std::invalid_argument);
}

TEST(Annotations, PositionsCountColumnsInTheUnitAsked) {
  // "é" is two UTF-8 bytes and one UTF-16 unit; "😀" four bytes, two units.
  const Annotations code("a\n\xC3\xA9^b\xF0\x9F\x98\x80^\n^");
  const std::vector<std::uint32_t> points = code.points();
  ASSERT_EQ(points.size(), 3U);
  const struct {
    ColumnUnit unit;
    LineColumn after_e;
    LineColumn after_emoji;
  } cases[] = {
      {ColumnUnit::Utf8Bytes, {1, 2}, {1, 7}},
      {ColumnUnit::Utf16Units, {1, 1}, {1, 4}},
      {ColumnUnit::CodePoints, {1, 1}, {1, 3}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.unit));
    EXPECT_EQ(code.position(0, c.unit), (LineColumn{0, 0}));
    EXPECT_EQ(code.position(points[0], c.unit), c.after_e);
    EXPECT_EQ(code.position(points[1], c.unit), c.after_emoji);
    EXPECT_EQ(code.position(points[2], c.unit), (LineColumn{2, 0}));
  }
  EXPECT_THROW((void)code.position(points[2] + 1, ColumnUnit::Utf8Bytes), std::invalid_argument);
}

} // namespace
} // namespace orvex::testing
