// The packages one file reaches: the model's package lists, the roxygen
// import tags and their words, the strings that name packages, and the S4
// definition calls that need "methods".
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "orvex-parser/parser/core.hpp"
#include "src/project/package_references.hpp"
#include "src/semantic/builder.hpp"
#include "tests/support/small_stack.hpp"

namespace orvex::project::deps {
namespace {

using Names = std::set<std::string>;

PackageReferences references_of(std::string_view text) {
  const cst::ParseResult parsed = parser::core::parse(text, parser::core::ParseOptions{});
  const semantic::SemanticModel model = semantic::build_semantic_model(parsed.root());
  return collect_package_references(parsed.root(), model);
}

TEST(PackageReferencesTest, CodeReferencesAreTheModelsPackagesOnceEachInByteOrder) {
  // Legend: R text, expected `code_refs`.
  const struct {
    std::string_view text;
    Names code_refs;
  } cases[] = {
      {"dplyr::mutate(x)\nrlang::abort()\ndplyr::filter(x)\nlibrary(rlang)\nlibrary(cli)\n",
       {"cli", "dplyr", "rlang"}},
      {"f <- function() { requireNamespace(\"zoo\"); utils:::head(x) }\n", {"utils", "zoo"}},
      // Byte order puts capitals first.
      {"loadNamespace('Rcpp')\nrequire(MASS)\ncli::a\nZZ::b\n", {"MASS", "Rcpp", "ZZ", "cli"}},
      {"x <- 1\n", {}},
      {"", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(references_of(c.text).code_refs, c.code_refs);
  }
}

TEST(PackageReferencesTest, RoxygenImportTagsNameTheirPackages) {
  // Legend: R text, expected `roxygen_imports`.
  const struct {
    std::string_view text;
    Names imports;
  } cases[] = {
      // The "from" tags take their first valid word, the others every one.
      {"#' @importFrom rlang abort warn\nNULL\n", {"rlang"}},
      {"#' @import rlang vctrs\nNULL\n", {"rlang", "vctrs"}},
      {"#' @importClassesFrom Matrix dgCMatrix\nNULL\n", {"Matrix"}},
      {"#' @importMethodsFrom Matrix show\nNULL\n", {"Matrix"}},
      {"#' @depends stats4 methods\nNULL\n", {"methods", "stats4"}},
      // Every valid word counts, the directive's own name included.
      {"#' @rawNamespace import(data.table)\nNULL\n", {"data.table", "import"}},
      {"#' @rawNamespace if (getRversion() >= \"4.0\") importFrom(utils, head)\nNULL\n",
       {"getRversion", "head", "if", "importFrom", "utils"}},
      // The opening quote ends an empty first word, so rlang is the first
      // valid one.
      {"#' @importFrom \"rlang\" abort\nNULL\n", {"rlang"}},
      {"#' @importFrom 'rlang',abort\nNULL\n", {"rlang"}},
      // Words too short or starting with a digit are not names.
      {"#' @importFrom a b\nNULL\n", {}},
      {"#' @importFrom 1pkg rlang\nNULL\n", {"rlang"}},
      {"#' @import x 2b ok\nNULL\n", {"ok"}},
      // R's rule refuses a trailing dot.
      {"#' @import pkg. pkg.b\nNULL\n", {"pkg.b"}},
      // Unicode white space separates words like a space does.
      {"#' @import rlang\u00A0vctrs\u3000cli\nNULL\n", {"cli", "rlang", "vctrs"}},
      // Tag names match exactly, case included.
      {"#' @ImportFrom rlang abort\nNULL\n", {}},
      {"#' @imports rlang\nNULL\n", {}},
      {"#' @export\n#' @param rlang a package\nf <- function(rlang) 1\n", {}},
      // A tag's words go on over its continuation lines, as roxygen2
      // reads them: the package of a "from" tag may stand on the next line.
      {"#' @import rlang\n#'   vctrs\nNULL\n", {"rlang", "vctrs"}},
      {"#' @importFrom\n#'   cli cli_abort\nNULL\n", {"cli"}},
      {"#' @import rlang\n#' vctrs\n#' @export\n#' cli\nNULL\n", {"rlang", "vctrs"}},
      // An import tag without words names nothing.
      {"#' @import\nNULL\n", {}},
      // Several blocks and tags add up.
      {"#' Title\n#' @import cli\n#' @importFrom glue glue\nf <- 1\n\n#' @import rlang\ng <- 2\n",
       {"cli", "glue", "rlang"}},
      // Plain comments are no roxygen.
      {"# @import rlang\nNULL\n", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(references_of(c.text).roxygen_imports, c.imports);
  }
}

TEST(PackageReferencesTest, StringsThatArePackageNamesAreMentions) {
  // Legend: R text, expected `string_mentions`.
  const struct {
    std::string_view text;
    Names mentions;
  } cases[] = {
      {"x <- \"dplyr\"\n", {"dplyr"}},
      {"f('ggplot2', list(a = \"stats4\"))\n", {"ggplot2", "stats4"}},
      {"c(\"my package\", \"x\", \"1abc\", \"\", '', \"a-b\", \"pkg.\")\n", {}},
      // Escapes and raw strings never qualify.
      {"c(\"dp\\x6cyr\", r\"(dplyr)\", R'[rlang]')\n", {}},
      // Backquoted names are identifiers, not strings.
      {"`dplyr` <- 1\n", {}},
      // Strings anywhere count, also as callee, in a function or a formula.
      {"\"rlang\"(1)\nf <- function(x = \"cli\") y ~ \"zoo\"\n", {"cli", "rlang", "zoo"}},
      // Comments and roxygen text are not strings.
      {"# \"dplyr\"\n#' \"rlang\"\nNULL\n", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(references_of(c.text).string_mentions, c.mentions);
  }
}

TEST(PackageReferencesTest, S4DefinitionCallsNeedMethods) {
  // Legend: R text, whether the file uses "methods".
  const struct {
    std::string_view text;
    bool uses_methods;
  } cases[] = {
      {"setClass(\"A\", representation(x = \"numeric\"))\n", true},
      {"setMethod(\"show\", \"A\", function(object) 1)\n", true},
      {"setGeneric(\"area\", function(shape) standardGeneric(\"area\"))\n", true},
      {"setValidity(\"A\", function(object) TRUE)\n", true},
      {"methods::setRefClass(\"Account\")\n", true},
      {"methods:::setClass(\"A\")\n", true},
      {"\"setGeneric\"(\"f\")\n", true},
      {"f <- function() { if (a) { setClass(\"Deep\") } }\n", true},
      {"setOldClass(\"x\")\n", false},
      {"R6::R6Class(\"Dog\")\n", false},
      {"SetClass(\"A\")\nsetclass(\"A\")\n", false},
      {"x <- setClass\n", false},
      {"f()(\"setClass\")\n", false},
      {"", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(references_of(c.text).uses_methods, c.uses_methods);
  }
}

TEST(PackageReferencesTest, AFileWithoutRoxygenOrS4CallsStillHasItsCodeReferences) {
  const PackageReferences references = references_of("library(cli)\nx <- 1\n");
  EXPECT_EQ(references.code_refs, (Names{"cli"}));
  EXPECT_TRUE(references.roxygen_imports.empty());
  EXPECT_TRUE(references.string_mentions.empty());
  EXPECT_FALSE(references.uses_methods);
  EXPECT_EQ(references_of(""), PackageReferences{});
}

TEST(PackageReferencesTest, BrokenTextsGiveWhatTheyHold) {
  // Unclosed calls and stray operators leave ERROR nodes; what parsed still
  // counts.
  const PackageReferences references =
      references_of("#' @import rlang\nsetClass(\"A\",\nx <- ) ] \"cli\"\n");
  EXPECT_EQ(references.roxygen_imports, (Names{"rlang"}));
  EXPECT_TRUE(references.uses_methods);
  EXPECT_TRUE(references.string_mentions.contains("cli"));
}

TEST(PackageReferencesTest, LongOperatorChainsStayWithinTheWorkerStack) {
  std::string text = "x <- \"dplyr\"";
  for (int i = 0; i < 100000; ++i) {
    text += " + \"rlang\"";
  }
  text += "\nif (a) 1";
  for (int i = 0; i < 20000; ++i) {
    text += " else if (b) setClass(\"Deep\")";
  }
  text += "\n";
  test::run_with_small_stack([&] {
    const PackageReferences references = references_of(text);
    EXPECT_EQ(references.string_mentions, (Names{"Deep", "dplyr", "rlang"}));
    EXPECT_TRUE(references.uses_methods);
  });
}

} // namespace
} // namespace orvex::project::deps
