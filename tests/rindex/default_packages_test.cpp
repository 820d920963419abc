// The default packages and the list of packages to index.
#include "src/rindex/default_packages.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvex::rindex {
namespace {

// Checks that the seven default packages open the list of attached packages, that extra names
// follow them once and in the order given, and that membership is decided by exact spelling. The
// helpers texts and shared convert between SharedText and plain strings, so that the cases can be
// written as literals.
std::vector<std::string> texts(const std::vector<SharedText> &names) {
  std::vector<std::string> result;
  for (const SharedText &name : names) {
    result.push_back(name.str());
  }
  return result;
}

std::vector<SharedText> shared(std::initializer_list<std::string_view> names) {
  std::vector<SharedText> result;
  for (std::string_view name : names) {
    result.emplace_back(name);
  }
  return result;
}

TEST(DefaultAttachedPackages, TheSevenComeFirstAndExtraNamesOnce) {
  struct Case {
    std::vector<SharedText> extra;
    std::vector<std::string> tail;
  };
  const std::vector<std::string> defaults = {"base",     "utils",     "stats",   "methods",
                                             "datasets", "grDevices", "graphics"};
  const Case cases[] = {
      {{}, {}},
      {shared({"dplyr", "stats", "dplyr", "ggplot2"}), {"dplyr", "ggplot2"}},
      {shared({"graphics", "base"}), {}},
      {shared({"Base", "zoo", "base"}), {"Base", "zoo"}},
  };
  for (const Case &c : cases) {
    // The whole list is compared, so the order of the defaults counts too. For the extras dplyr,
    // stats, dplyr, ggplot2 the tail is dplyr, ggplot2: stats is already a default and the second
    // dplyr a repeat. `Base` differs from `base` in case and is kept.
    std::vector<std::string> expected = defaults;
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(texts(default_attached_packages(c.extra)), expected);
  }
}

TEST(DefaultAttachedPackages, MembershipIsExact) {
  struct Case {
    std::string_view name;
    bool is_default;
  };
  const Case cases[] = {{"grDevices", true}, {"grdevices", false}, {"tools", false},
                        {"base", true},      {"Base", false},      {"", false},
                        {"methods", true},   {"stats4", false}};
  for (const Case &c : cases) {
    EXPECT_EQ(is_default_attached_package(c.name), c.is_default) << c.name;
  }
}

} // namespace
} // namespace orvex::rindex
