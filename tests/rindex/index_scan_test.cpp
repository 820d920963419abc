// The packages R sources refer to, for the index: the calls and namespace
// accesses of one text, and the scan of input paths that adds the declared
// dependencies of the packages holding the files, on small trees written
// to a scratch directory.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "src/rindex/index_scan.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::rindex {
namespace {

namespace fs = std::filesystem;
using file_discovery::DiscoveryError;
using file_discovery::DiscoverySettings;
using Names = std::vector<std::string>;

using ScratchDirectory = orvex::testing::TempDir;

project::SortedNames names_of(std::string_view text) {
  project::SortedNames names;
  collect_file_names(text, names);
  return names;
}

std::expected<Names, DiscoveryError> scan(const std::vector<Path> &inputs) {
  return scan_index_inputs(inputs, DiscoverySettings{});
}

TEST(IndexScanTest, AFileGivesThePackagesItAttachesAndReaches) {
  // Legend: R text, expected names.
  const struct {
    std::string_view text;
    project::SortedNames names;
  } cases[] = {
      {"library(dplyr)\nx <- stringr::str_detect(s, \"a\")\nrequireNamespace(\"jsonlite\")\n",
       {"dplyr", "jsonlite", "stringr"}},
      {"require(MASS)\nloadNamespace('Rcpp')\npkg:::hidden()\n", {"MASS", "Rcpp", "pkg"}},
      // A package loaded inside a function is reached, though not attached.
      {"f <- function() { library(shiny); utils::head(x) }\n", {"shiny", "utils"}},
      // Each package once, however often it is named.
      {"library(rlang)\nrlang::abort()\nrlang:::warn()\n", {"rlang"}},
      // A syntax error early in the text leaves the later calls in the tree.
      {")\nlibrary(dplyr)\n", {"dplyr"}},
      {"library(dplyr\nf <- function(\n", {"dplyr"}},
      // A namespace call names a package only by a string; roxygen tags and
      // strings name none.
      {"requireNamespace(pkg)\n", {}},
      {"#' @importFrom rlang abort\nx <- \"dplyr\"\n", {}},
      {"x <- 1\n", {}},
      {"", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(names_of(c.text), c.names);
  }
}

TEST(IndexScanTest, AFileAddsToTheNamesAlreadyGathered) {
  project::SortedNames names{"cli", "zoo"};
  collect_file_names("library(dplyr)\ncli::cli_alert(\"hi\")\n", names);
  EXPECT_EQ(names, (project::SortedNames{"cli", "dplyr", "zoo"}));
}

TEST(IndexScanTest, PackageFilesAddTheDependenciesOfTheirDescriptionOnce) {
  ScratchDirectory scratch;
  scratch.make_package("pkg", "Package: pkg\nDepends: R (>= 4.1), methods\n"
                              "Imports: dplyr (>= 1.0), rlang\nSuggests: testthat\n"
                              "LinkingTo: cpp11\n");
  scratch.write("pkg/R/a.R", "library(dplyr)\ncli::cli_abort(\"x\")\n");
  scratch.write("pkg/R/b.R", "rlang::abort(\"x\")\n");
  scratch.write("pkg/tests/testthat/test-a.R", "testthat::expect_true(TRUE)\n");
  // A file outside every package contributes only its own references.
  scratch.write("scripts/run.R", "requireNamespace(\"jsonlite\")\n");
  // A DESCRIPTION without an R directory makes no package.
  scratch.write("loose/DESCRIPTION", "Package: loose\nImports: zoo\n");
  scratch.write("loose/x.R", "1\n");
  const fs::path root = scratch.path();
  // Legend: input paths below the scratch directory, expected names.
  const struct {
    std::vector<std::string> inputs;
    Names names;
  } cases[] = {
      {{""}, {"cli", "cpp11", "dplyr", "jsonlite", "methods", "rlang", "testthat"}},
      {{"pkg/R/b.R"}, {"cpp11", "dplyr", "methods", "rlang", "testthat"}},
      {{"scripts"}, {"jsonlite"}},
      {{"scripts/run.R", "pkg/tests"},
       {"cpp11", "dplyr", "jsonlite", "methods", "rlang", "testthat"}},
      {{"loose"}, {}},
  };
  for (const auto &c : cases) {
    std::vector<Path> inputs;
    for (const std::string &input : c.inputs) {
      inputs.emplace_back(input.empty() ? root : root / input);
    }
    SCOPED_TRACE(inputs.front().str());
    EXPECT_EQ(scan(inputs), c.names);
  }
}

TEST(IndexScanTest, AFileTakesTheDependenciesOfItsNearestPackage) {
  ScratchDirectory scratch;
  scratch.make_package("outer", "Package: outer\nImports: rlang\n");
  scratch.write("outer/R/a.R", "x <- 1\n");
  scratch.make_package("outer/inst/inner", "Package: inner\nImports: vctrs\n");
  scratch.write("outer/inst/inner/R/b.R", "y <- 1\n");
  EXPECT_EQ(scan({Path(scratch / "outer/inst/inner/R/b.R")}), (Names{"vctrs"}));
  EXPECT_EQ(scan({Path(scratch / "outer/R/a.R")}), (Names{"rlang"}));
}

TEST(IndexScanTest, FilesThatCannotBeReadAsTextAddNothing) {
  ScratchDirectory scratch;
  scratch.write("a.R", "library(dplyr)\n");
  scratch.write("latin1.R", "library(stringr)\n# caf\xe9\n");
  // A DESCRIPTION that is not UTF-8 gives the package no dependencies.
  scratch.write("pkg/DESCRIPTION", "Package: pkg\nImports: \xff\xfe\n");
  scratch.make_directory("pkg/R");
  scratch.write("pkg/R/b.R", "utils::head(1)\n");
  EXPECT_EQ(scan({Path(scratch.path())}), (Names{"dplyr", "utils"}));
}

TEST(IndexScanTest, NoRFilesGiveNoNames) {
  ScratchDirectory scratch;
  scratch.make_package("pkg", "Package: pkg\nImports: rlang\n");
  scratch.write("notes.txt", "library(dplyr)\n");
  EXPECT_EQ(scan({Path(scratch.path())}), Names{});
}

TEST(IndexScanTest, AMissingInputPathIsTheDiscoveryError) {
  ScratchDirectory scratch;
  scratch.write("a.R", "library(dplyr)\n");
  const Path missing(scratch / "missing");
  EXPECT_EQ(
      scan({Path(scratch.path()), missing}),
      std::unexpected(DiscoveryError{DiscoveryError::PathFailed{missing, "path does not exist"}}));
}

TEST(IndexScanTest, PackageFactsAreReadOncePerPackage) {
  const ScratchDirectory scratch;
  const std::filesystem::path pkg = fs::path(scratch.path()) / "pkg";
  std::filesystem::create_directories(pkg / "R");
  std::ofstream(pkg / "DESCRIPTION") << "Package: demo\nVersion: 1.0\n";
  std::filesystem::create_directories(fs::path(scratch.path()) / "loose");

  DescriptionCache cache;
  const auto a = package_facts_for_file(cache, Path(pkg / "R" / "a.R"));
  const auto b = package_facts_for_file(cache, Path(pkg / "R" / "b.R"));
  EXPECT_EQ(a->package, std::optional<std::string>("demo"));
  EXPECT_EQ(a, b);
  EXPECT_EQ(cache.size(), 1U);

  const auto loose =
      package_facts_for_file(cache, Path(fs::path(scratch.path()) / "loose" / "s.R"));
  EXPECT_EQ(*loose, project::description::DescriptionFacts{});
  EXPECT_EQ(cache.size(), 1U);
}

} // namespace
} // namespace orvex::rindex
