// From a file to its package: the nearest enclosing root among a set, the
// value a per-root table holds for it, the package name and version floors
// read from disk; the range of one of two tree elements, and the
// package-name rule.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-base/error.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/project/package_lookups.hpp"
#include "tests/project/project_test_support.hpp"

namespace orvex::project {
namespace {

namespace fs = std::filesystem;
using testing::kFixtures;

TEST(PackageLookupsTest, TheNearestProperAncestorInTheSetWins) {
  const RootSet roots = {Path("/w/pkg"), Path("/w/pkg/inst/inner"), Path("rel/pkg")};
  // Legend: path, expected root (empty: none).
  const struct {
    const char *path;
    const char *expected;
  } cases[] = {
      {"/w/pkg/R/a.R", "/w/pkg"},
      {"/w/pkg/inst/scripts/run.R", "/w/pkg"},
      {"/w/pkg/inst/inner/R/x.R", "/w/pkg/inst/inner"},
      {"/w/pkg/inst/inner", "/w/pkg"}, // a root itself is never tried
      {"/w/pkg", ""},
      {"/w//pkg/./R/a.R", "/w/pkg"}, // components compare, not texts
      {"/w/pkg2/R/a.R", ""},
      {"/w/other/a.R", ""},
      {"rel/pkg/R/a.R", "rel/pkg"},
      {"a.R", ""},
      {"/", ""},
      {"", ""},
  };
  for (const auto &c : cases) {
    const std::optional<Path> found = nearest_ancestor_entry(Path(c.path), roots);
    EXPECT_EQ(found.value_or(Path()), Path(c.expected)) << c.path;
  }
  EXPECT_EQ(nearest_ancestor_entry(Path("/w/pkg/R/a.R"), RootSet{}), std::nullopt);
}

TEST(PackageLookupsTest, APathFindsTheValueOfItsEnclosingRoot) {
  // DESCRIPTION files in file order; a root listed twice is found at its
  // first index.
  const std::vector<Path> roots = {Path("/w/b"), Path("/w/a"), Path("/w/a/inst/nested"),
                                   Path("/w/a")};
  EXPECT_EQ(description_index_for_path(roots, Path("/w/a/R/f.R")), 1U);
  EXPECT_EQ(description_index_for_path(roots, Path("/w/a/inst/scripts/s.R")), 1U);
  EXPECT_EQ(description_index_for_path(roots, Path("/w/a/inst/nested/R/f.R")), 2U);
  EXPECT_EQ(description_index_for_path(roots, Path("/w/b/R/f.R")), 0U);
  EXPECT_EQ(description_index_for_path(roots, Path("/w/c/R/f.R")), std::nullopt);
  EXPECT_EQ(description_index_for_path({}, Path("/w/a/R/f.R")), std::nullopt);

  const std::map<Path, std::string> usage = {{Path("/w/a"), "outer"},
                                             {Path("/w/a/inst/nested"), "inner"}};
  const std::string *outer = value_for_path(usage, Path("/w/a/R/f.R"));
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer, &usage.at(Path("/w/a"))); // a reference into the table
  const std::string *inner = value_for_path(usage, Path("/w/a/inst/nested/tests/t.R"));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(*inner, "inner");
  EXPECT_EQ(value_for_path(usage, Path("/w/a")), nullptr);
  EXPECT_EQ(value_for_path(usage, Path("/w/b/R/f.R")), nullptr);
}

TEST(PackageLookupsTest, TheRangeIsThatOfTheFirstElementWhenPresent) {
  const cst::ParseResult parsed = parser::core::parse("x <- f(a, b)\n", {});
  const cst::CstNode statement = parsed.root().first_child_node();
  ASSERT_TRUE(statement);
  const cst::CstToken first = statement.first_token();
  const cst::CstToken last = statement.last_token();
  EXPECT_EQ(node_range_or(cst::CstElement(first), statement), (cst::TextSpan{0, 1}));
  EXPECT_EQ(node_range_or(std::nullopt, statement), (cst::TextSpan{0, 12}));
  EXPECT_EQ(node_range_or(std::nullopt, last), (cst::TextSpan{11, 12}));
}

TEST(PackageLookupsTest, PackageNamesFollowRsStrictRule) {
  // Legend: name, valid.
  const struct {
    const char *name;
    bool valid;
  } cases[] = {
      {"ab", true},   {"data.table", true}, {"R6", true},    {"a", false},
      {"1ab", false}, {"ab-c", false},      {"ab_c", false}, {"ab.", false},
      {".ab", false}, {"", false},          {"a b", false},  {"\xc3\xa9t\xc3\xa9", false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(is_valid_package_name(c.name), c.valid) << c.name;
  }
}

} // namespace
} // namespace orvex::project
