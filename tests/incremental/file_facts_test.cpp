// The facts one R file gives the file-level queries: its file-scope names
// and their definition kinds, its free, qualified and template-only reads,
// and the packages it attaches, including the one its location implies.
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "src/incremental/file_facts.hpp"
#include "tests/semantic/semantic_test_support.hpp"

namespace orvex::incremental {

void PrintTo(DefKind kind, std::ostream *out) {
  *out << (kind == DefKind::Function ? "Function" : "Value");
}

namespace {

using semantic::testing::analyse;

constexpr DefKind F = DefKind::Function;
constexpr DefKind V = DefKind::Value;

// The name sets of one file, each checked to be a value and not null.
struct NameSets {
  NameSet exports;
  NameSet free_reads;
  NameSet qualified_reads;
  NameSet use_only_reads;
};

NameSets name_sets_of(std::string_view text) {
  const semantic::testing::Analysed analysed = analyse(text);
  const SharedNameSet exports = file_exports(analysed.model);
  const SharedNameSet free_reads = file_free_reads(analysed.model);
  const SharedNameSet qualified_reads = file_qualified_reads(analysed.model);
  const SharedNameSet use_only_reads = file_use_only_reads(analysed.model);
  EXPECT_NE(exports, nullptr);
  EXPECT_NE(free_reads, nullptr);
  EXPECT_NE(qualified_reads, nullptr);
  EXPECT_NE(use_only_reads, nullptr);
  if (!exports || !free_reads || !qualified_reads || !use_only_reads) {
    return {};
  }
  return {*exports, *free_reads, *qualified_reads, *use_only_reads};
}

DefSites def_sites_of(std::string_view text) {
  const semantic::testing::Analysed analysed = analyse(text);
  return file_def_sites(analysed.model, analysed.parsed.root());
}

TEST(FileFactsTest, AFileWithoutCodeGivesEmptySetsAndNoDefinitions) {
  for (const std::string_view text : {"", "\n\n", "# a comment\n", "#' @title roxygen only\n"}) {
    SCOPED_TRACE(text);
    const NameSets sets = name_sets_of(text);
    EXPECT_TRUE(sets.exports.empty());
    EXPECT_TRUE(sets.free_reads.empty());
    EXPECT_TRUE(sets.qualified_reads.empty());
    EXPECT_TRUE(sets.use_only_reads.empty());
    EXPECT_TRUE(def_sites_of(text).empty());
    const semantic::testing::Analysed analysed = analyse(text);
    EXPECT_TRUE(loaded_names(analysed.model, std::nullopt).empty());
    EXPECT_TRUE(loaded_names(analysed.model, Path("R/a.R")).empty());
  }
}

TEST(FileFactsTest, ExportsAreTheNamesBoundAtFileScope) {
  // Legend: R text, expected `file_exports`.
  const struct {
    std::string_view text;
    NameSet exports;
  } cases[] = {
      // Every assignment operator binds, the super-assignments too.
      {"x <- 1\ny = 2\n3 -> z\nw <<- 4\n5 ->> v\n", {"v", "w", "x", "y", "z"}},
      // A name bound twice is listed once.
      {"x <- 1\nx <- 2\nx = 3\n", {"x"}},
      // Parameters, loop variables and names bound in a function body are
      // not file-scope definitions; the loop's body at file scope is.
      {"f <- function(a, b = 1) { inner <- a; for (i in b) i }\n", {"f"}},
      {"for (i in 1:3) total <- i\n", {"total"}},
      {"g <- function() { h <- function() 1 }\n", {"g"}},
      // A quoted target binds its name without the quotes; a backquoted
      // one keeps them as written.
      {"\"s\" <- 1\n`my var` <- 2\n", {"`my var`", "s"}},
      // A dataset named in `data()` is bound where the call stands.
      {"data(iris)\n", {"iris"}},
      // Replacement calls bind nothing new.
      {"x[1] <- 2\nnames(y) <- \"a\"\nz$a <- 1\n", {}},
      {"print(1)\n", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(name_sets_of(c.text).exports, c.exports);
  }
}

TEST(FileFactsTest, DefinitionSitesSayWhetherAFileScopeNameIsEverAFunction) {
  // Legend: R text, expected `file_def_sites`.
  const struct {
    std::string_view text;
    DefSites sites;
  } cases[] = {
      {"g <- 1\n", {{"g", V}}},
      // A function assigned anywhere makes the name a function, before or
      // after a plain value.
      {"f <- function(x) x\nf <- 1\n", {{"f", F}}},
      {"f <- 1\nf <- function(x) x\n", {{"f", F}}},
      // The nearest assignment decides: `k`'s value is the function, `h`'s
      // is the assignment to `k`.
      {"h <- k <- function() 1\n", {{"h", V}, {"k", F}}},
      // Every operator, both directions. A function cannot stand bare on
      // the left of `->`: `function() 3 -> c` assigns `c` inside its body.
      {"a = function() 1\nb <<- function() 2\n3 -> c\n(function() 4) ->> d\n",
       {{"a", F}, {"b", F}, {"c", V}, {"d", V}}},
      {"function() 3 -> c\n", {}},
      // The short form is a function expression too; a function in
      // parentheses or behind a condition is not the value itself.
      {"r <- \\(x) x\n", {{"r", F}}},
      {"p <- (function() 1)\n", {{"p", V}}},
      {"q <- if (TRUE) function() 1 else 2\n", {{"q", V}}},
      // Calls that return functions are values as far as the text says.
      {"m <- memoise(function(x) x)\n", {{"m", V}}},
      // Parameters, loop variables and body bindings do not appear.
      {"f <- function(a) { inner <- function() a }\nfor (i in 1:2) total <- i\n",
       {{"f", F}, {"total", V}}},
      // A binding without an enclosing assignment is a value.
      {"data(iris)\n", {{"iris", V}}},
      {"\"s\" <- function() 1\n", {{"s", F}}},
      // Comments and `#'` lines between the operator and the value are
      // passed over.
      {"f <- # note\n  function() 1\ng <- #' doc\nfunction() 2\n", {{"f", F}, {"g", F}}},
      {"x <-\n", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(def_sites_of(c.text), c.sites);
  }
}

TEST(FileFactsTest, FreeReadsAreTheReadsThatNoScopeOnTheirChainBinds) {
  // Legend: R text, expected `file_free_reads`.
  const struct {
    std::string_view text;
    NameSet free_reads;
  } cases[] = {
      // A file-scope binding captures every read of the file, also one
      // before it.
      {"y\nx <- 1\nprint(x)\n\ny <- 2\n", {"print"}},
      // A name assigned only in another function is free.
      {"f <- function() a\ng <- function() { a <- 1 }\n", {"a"}},
      // An enclosing function's binding captures, wherever it stands.
      {"g <- function() { h <- function() z; z <- 1 }\n", {}},
      // Parameters and loop variables capture their reads.
      {"f <- function(x) x + y\n", {"y"}},
      {"for (i in xs) print(i)\n", {"print", "xs"}},
      {"f <- function(x = y) { y <- 1; x }\n", {}},
      // The package and the name of `pkg::name` are no reads; its
      // arguments are.
      {"dplyr::filter(df)\n", {"df"}},
      {"df <- data.frame()\ndplyr::filter(df)\n", {"data.frame"}},
      // A template string's names are not plain reads.
      {"glue::glue(\"{name}\")\n", {}},
      {"x <- 1\n", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(name_sets_of(c.text).free_reads, c.free_reads);
  }
}

TEST(FileFactsTest, QualifiedReadsAreTheNamesAfterTheNamespaceOperators) {
  // Legend: R text, expected `file_qualified_reads`.
  const struct {
    std::string_view text;
    NameSet qualified_reads;
  } cases[] = {
      {"dplyr::filter(df)\n", {"filter"}},
      {"base:::sum(1)\nstats::sd\nstats::sd(x)\n", {"sd", "sum"}},
      {"f <- function() rlang::abort(\"no\")\n", {"abort"}},
      {"filter(df)\n", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(name_sets_of(c.text).qualified_reads, c.qualified_reads);
  }
}

TEST(FileFactsTest, UseOnlyReadsAreTheTemplateNamesThatReachNoBinding) {
  // Legend: R text, expected `file_use_only_reads`, expected
  // `file_free_reads`.
  const struct {
    std::string_view text;
    NameSet use_only_reads;
    NameSet free_reads;
  } cases[] = {
      {"glue::glue(\"{name}\")\n", {"name"}, {}},
      {"name <- 1\nglue::glue(\"{name} {other}\")\n", {"other"}, {}},
      {"cli::cli_alert(\"{n} files\")\n", {"n"}, {}},
      // A name also read plainly is in both sets.
      {"print(n)\ncli::cli_alert(\"{n} files\")\n", {"n"}, {"n", "print"}},
      {"paste(\"{n}\")\n", {}, {"paste"}},
      // A call past a parameter or a local value of its name may call the
      // package's function of that name; a nearer function, a read that is
      // no call, and a call of a file-scope name are no such use.
      {"f <- function(path) path(1)\n", {"path()"}, {}},
      {"f <- function() {\n  r <- g()\n  r(1)\n}\n", {"r()"}, {"g"}},
      {"g <- function(a) {\n  lengths <- lengths(a)\n  lengths\n}\n", {"lengths()"}, {}},
      {"f <- function() {\n  h <- function() 1\n  h()\n}\n", {}, {}},
      {"f <- function(v) v\n", {}, {}},
      {"k <- 1\nk()\n", {}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const NameSets sets = name_sets_of(c.text);
    EXPECT_EQ(sets.use_only_reads, c.use_only_reads);
    EXPECT_EQ(sets.free_reads, c.free_reads);
  }
}

TEST(FileFactsTest, AFileWithSyntaxErrorsGivesWhatItsTreeHolds) {
  const std::string_view text = "x <- 1\n)\ny <- function() z\nlibrary(dplyr\n";
  const NameSets sets = name_sets_of(text);
  EXPECT_EQ(sets.exports, (NameSet{"x", "y"}));
  EXPECT_TRUE(sets.free_reads.contains("z"));
  EXPECT_EQ(def_sites_of(text), (DefSites{{"x", V}, {"y", F}}));
  const semantic::testing::Analysed analysed = analyse(text);
  EXPECT_EQ(loaded_names(analysed.model, std::nullopt), (NameSet{"dplyr"}));
}

TEST(FileFactsTest, OnlyTheTestthatDirectoryOfATestsDirectoryImpliesTestthat) {
  // Legend: path, whether it implies "testthat".
  const struct {
    std::string_view path;
    bool implied;
  } cases[] = {
      {"tests/testthat/test-a.R", true},
      {"pkg/tests/testthat/test-a.R", true},
      {"/home/me/pkg/tests/testthat/helper-data.R", true},
      {"tests//testthat/./test-a.R", true},
      // The file must stand right in the directory.
      {"tests/testthat/helpers/a.R", false},
      {"testthat/a.R", false},
      {"tests/a.R", false},
      {"tests/testthat", false},
      // Component names compare exactly.
      {"Tests/testthat/test-a.R", false},
      {"tests/Testthat/test-a.R", false},
      {"tests/testthat2/test-a.R", false},
      {"mytests/testthat/test-a.R", false},
      {"", false},
      {"/", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    const std::span<const std::string_view> names = is_testthat_path(Path(c.path));
    if (c.implied) {
      EXPECT_EQ(std::vector(names.begin(), names.end()), std::vector<std::string_view>{"testthat"});
    } else {
      EXPECT_TRUE(names.empty());
    }
  }
}

TEST(FileFactsTest, LoadedNamesAreTheAttachedPackagesAndThoseThePathImplies) {
  // Legend: R text, path (none when empty), expected `loaded_names`.
  const struct {
    std::string_view text;
    std::string_view path;
    NameSet names;
  } cases[] = {
      {"library(dplyr)\nrequire(stringr)\nlibrary(dplyr)\n", "", {"dplyr", "stringr"}},
      {"library(dplyr)\n", "R/a.R", {"dplyr"}},
      // Only attaching calls at file scope attach.
      {"f <- function() library(shiny)\n", "", {}},
      {"requireNamespace(\"jsonlite\")\nloadNamespace(\"zoo\")\nrlang::abort()\n", "", {}},
      // A testthat file attaches testthat, once however often it is named.
      {"", "tests/testthat/test-x.R", {"testthat"}},
      {"library(testthat)\n", "tests/testthat/test-x.R", {"testthat"}},
      {"library(withr)\n", "pkg/tests/testthat/test-x.R", {"testthat", "withr"}},
      {"", "tests/testthat/helpers/a.R", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::string(c.path));
    const semantic::testing::Analysed analysed = analyse(c.text);
    const std::optional<Path> path =
        c.path.empty() ? std::nullopt : std::optional<Path>(Path(c.path));
    EXPECT_EQ(loaded_names(analysed.model, path), c.names);
  }
}

} // namespace
} // namespace orvex::incremental
