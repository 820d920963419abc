// Definition and reference answers as the client reads them: one location
// is an object, more are an array, none is null.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/lsp/protocol/navigation.hpp"
#include "tests/support/protocol_range.hpp"

namespace orvex::lsp::protocol {
namespace {

using orvex::testing::range;

Location location(const std::string &uri, std::uint32_t line) {
  return Location{*Uri::parse(uri), range(line, 0, line, 1)};
}

TEST(Definitions, OneIsAnObjectTwoAreAnArray) {
  const std::vector<Location> two{location("file:///a.R", 1), location("file:///b.R", 2)};
  EXPECT_EQ(serialize_definition({}), Json(nullptr));
  EXPECT_TRUE(serialize_definition(std::span(two).first(1)).is_object());
  EXPECT_EQ(serialize_definition(std::span(two).first(1))["uri"], "file:///a.R");
  EXPECT_EQ(serialize_definition(two), encode(two));
  EXPECT_TRUE(serialize_definition(two).is_array());
  EXPECT_EQ(serialize_locations(std::nullopt), Json(nullptr));
  EXPECT_EQ(serialize_locations(std::vector<Location>{}), Json::array());
}

} // namespace
} // namespace orvex::lsp::protocol
