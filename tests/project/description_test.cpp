// DESCRIPTION facts: dependencies with their lower bounds, the R version of
// the first R entry of Depends, the roxygen version and options, Collate
// files, and the rules for repeated and missing fields.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/project/description.hpp"
#include "tests/cli/cli_test_support.hpp"

namespace orvex::project::description {
namespace {

// Each test passes DESCRIPTION text straight to description_facts_from_text, without a file on
// disk, and compares fields of the returned DescriptionFacts. Versions are compared as lists of
// numeric components, and the helper wraps such a list in an optional so that a table row can
// expect either a version or none.
std::optional<VersionNumber> version(std::vector<std::uint32_t> components) {
  return VersionNumber{std::move(components)};
}

TEST(DescriptionFactsTest, DependsGivesTheRVersionAndTheOtherPackages) {
  const DescriptionFacts facts = description_facts_from_text(
      "Package: pkg\nDepends: R (>= 4.1.0), methods\nImports: rlang (== 1.1.0),\n"
      "    vctrs (> 0.6)\nLinkingTo: cpp11\nSuggests: testthat (>= 3.0.0)\nEnhances: data.table\n");
  EXPECT_EQ(facts.package, std::optional<std::string>("pkg"));
  EXPECT_EQ(facts.minimum_r_version, version({4, 1, 0}));
  // Entries are grouped by field in a fixed order, not in text order: testthat from Suggests
  // precedes cpp11 from LinkingTo, although the text has LinkingTo first. `> 0.6` gives the bound
  // 0.6, as `>=` would, while `== 1.1.0` gives none. The R entry is not listed.
  const std::vector<DescriptionDependency> expected = {
      {"methods", std::nullopt, DependencyField::Depends},
      {"rlang", std::nullopt, DependencyField::Imports},
      {"vctrs", "0.6", DependencyField::Imports},
      {"testthat", "3.0.0", DependencyField::Suggests},
      {"cpp11", std::nullopt, DependencyField::LinkingTo},
      {"data.table", std::nullopt, DependencyField::Enhances},
  };
  EXPECT_EQ(facts.dependencies, expected);
}

// A dash separates components like a dot, so `4.1-2` reads as 4, 1, 2. A trailing dot, a letter,
// or 4294967296, one more than 32 bits can hold, voids the whole version. An R entry without a
// usable lower bound still ends the search, so a later `R (>= 4.0)` is not consulted.
TEST(DescriptionFactsTest, OnlyTheFirstREntryOfDependsGivesTheRVersion) {
  // Legend: DESCRIPTION text, expected minimum R version.
  const struct {
    const char *text;
    std::optional<VersionNumber> expected;
  } cases[] = {
      {"Depends: R (>= 4.1-2)\n", version({4, 1, 2})},
      {"Depends: R (> 3.6)\n", version({3, 6})},
      {"Depends: R (>= 4.1.)\n", std::nullopt},
      {"Depends: R (>= 4.x)\n", std::nullopt},
      {"Depends: R\n", std::nullopt},
      {"Depends: R (<= 5.0), R (>= 4.0)\n", std::nullopt},
      {"Depends: R, R (>= 4.0)\n", std::nullopt},
      {"Imports: R (>= 4.0)\n", std::nullopt},
      {"Depends: R (>= 4294967296.0)\n", std::nullopt},
  };
  for (const auto &c : cases) {
    const DescriptionFacts facts = description_facts_from_text(c.text);
    EXPECT_EQ(facts.minimum_r_version, c.expected) << c.text;
    // R is not a package dependency, even under Imports or when its version cannot be read.
    EXPECT_TRUE(facts.dependencies.empty()) << c.text;
  }
}

// The config field decides as soon as it is present: `seven` gives no version instead of falling
// back to the 7.2.0 of RoxygenNote.
TEST(DescriptionFactsTest, TheRoxygenVersionPrefersTheConfigField) {
  // Legend: DESCRIPTION text, expected roxygen version.
  const struct {
    const char *text;
    std::optional<VersionNumber> expected;
  } cases[] = {
      {"Config/roxygen2/version: 7.3.2\nRoxygenNote: 7.2.0\n", version({7, 3, 2})},
      {"Config/roxygen2/version: seven\nRoxygenNote: 7.2.0\n", std::nullopt},
      {"RoxygenNote: 7.3.2.9000\n", version({7, 3, 2, 9000})},
      {"RoxygenNote:   7.1.1  \n", version({7, 1, 1})},
      {"Title: x\n", std::nullopt},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(description_facts_from_text(c.text).roxygen_version, c.expected) << c.text;
  }
}

TEST(DescriptionFactsTest, CollateFieldsAddTheirFilesInFieldOrder) {
  const DescriptionFacts facts = description_facts_from_text(
      "Collate: 'a.R' \"b.R\"\n    c.R ''\ncollate: x.R\nCollate.unix: 'unix.R'\n");
  // Field names are case-sensitive, so the x.R of `collate` is missing, while `Collate.unix` adds
  // its file after those of `Collate`. Quoted and bare names both count, also on a continuation
  // line.
  EXPECT_EQ(facts.collate, (std::vector<std::string>{"a.R", "b.R", "c.R", "unix.R"}));
}

TEST(DescriptionFactsTest, TheFirstOccurrenceOfARepeatedFieldCounts) {
  const DescriptionFacts facts = description_facts_from_text(
      "Package: first\nPackage: second\nRoxygen: list(markdown = TRUE)\nRoxygen: list()\n"
      "Imports: a\nImports: b\n");
  EXPECT_EQ(facts.package, std::optional<std::string>("first"));
  EXPECT_EQ(facts.roxygen_options, std::optional<std::string>("list(markdown = TRUE)"));
  // Repeated fields are not merged: the `b` of the second Imports is dropped.
  ASSERT_EQ(facts.dependencies.size(), 1u);
  EXPECT_EQ(facts.dependencies[0].package, "a");
}

TEST(DescriptionFactsTest, EmptyValuesAndMalformedLines) {
  const DescriptionFacts facts =
      description_facts_from_text("Package:\nthis is not a field\nRoxygen:\nImports: cli\n");
  EXPECT_EQ(facts.package, std::nullopt);
  // A Roxygen field without a value still counts as present, whereas a Package field without one
  // reads as absent. The line that is no field does not keep the later ones from being read.
  EXPECT_EQ(facts.roxygen_options, std::optional<std::string>(""));
  ASSERT_EQ(facts.dependencies.size(), 1u);
  EXPECT_EQ(facts.dependencies[0].package, "cli");
  EXPECT_EQ(description_facts_from_text(""), DescriptionFacts{});
}

} // namespace
} // namespace orvex::project::description
