// The two rules that hold a package's code against its DESCRIPTION
// dependencies: `undeclared-dependency` on the R side, `unused-dependency`
// on the DESCRIPTION side.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/ide/lint_paths.hpp"
#include "src/linter/rule_factories.hpp"
#include "src/linter/rules/packaging/undeclared_dependency.hpp"
#include "tests/linter/rule_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::linter {
namespace {

using testing::expect_marked;
using testing::expect_marked_description;
using testing::FixtureOptions;

// The value goes unchanged into `config.select` or a marked-text helper, which limits a run to
// this one rule.
constexpr std::string_view kUndeclared = "undeclared-dependency";
constexpr std::string_view kUnused = "unused-dependency";

// The usual DESCRIPTION for the undeclared side. `rlang` is its only dependency and `mypkg` its
// own name, so an access to `dplyr` or `tidyr` has no declaration to fall back on.
constexpr std::string_view kRlangOnly = "Package: mypkg\nVersion: 0.1.0\nImports: rlang\n";

// A finding as the tests compare it: the file, the text it covers, and its
// message.
struct Reported {
  // Relative to the temporary folder, because that folder's own path differs between runs and
  // could not be written into an expected value.
  std::string file;
  std::string text;
  std::string body;
  // Empty when the finding carries no suggestion, so a comparison cannot tell an absent suggestion
  // from an empty one.
  std::string suggestion;
  // The defaulted comparison covers all four strings. Comparing two vectors of findings therefore
  // checks their number, order and wording along with their place.
  friend bool operator==(const Reported &, const Reported &) = default;
};

// GoogleTest finds this function by argument-dependent lookup when a comparison fails, so it has
// to stay in the same namespace as `Reported`. Without it a failure would print the raw bytes of
// the struct.
void PrintTo(const Reported &reported, std::ostream *out) {
  *out << reported.file << ": `" << reported.text << "` " << reported.body << " / "
       << reported.suggestion;
}

// Lints `inputs` (relative to `dir`) with `rule` alone and returns every
// finding with the text it covers, files relative to `dir`.
std::vector<Reported> lint_under(const orvex::testing::TempDir &dir, std::string_view rule,
                                 const std::vector<std::string> &inputs) {
  config::LintConfig config;
  // With a single rule selected, findings of other rules on the same small package cannot enter
  // the exact comparisons below.
  config.select = {std::string(rule)};
  std::vector<Path> paths;
  for (const std::string &input : inputs) {
    paths.emplace_back(dir / input);
  }
  // The index is default-constructed and nothing here fills it, so the test supplies no installed
  // packages to the run.
  auto report = ide::lint_paths(paths, config, {}, std::make_shared<rindex::InstalledIndex>());
  // An `ASSERT_` macro returns without a value and would not compile in a function that returns a
  // vector. `EXPECT_TRUE` records the failure, and the early return below keeps `report->results`
  // from being read when there is no report.
  EXPECT_TRUE(report) << (report ? "" : check::display_lint_error(report.error()));
  std::vector<Reported> found;
  if (!report) {
    return found;
  }
  // The slash makes the prefix end at a folder boundary: with `/tmp/a/` a file in `/tmp/ab` keeps
  // its full path, while `/tmp/a/mypkg/R/a.R` becomes `mypkg/R/a.R`.
  const std::string prefix = dir.path() + "/";
  for (const ide::FileLintResult &result : report->results) {
    std::string file = result.path.str();
    if (file.starts_with(prefix)) {
      file.erase(0, prefix.size());
    }
    for (const LintDiagnostic &finding : result.diagnostics) {
      std::string text;
      // A result may come without text. The finding is still returned then, with an empty string
      // for what it covers.
      if (result.text) {
        text = std::string(result.text->view().substr(finding.range.start, finding.range.length()));
      }
      found.push_back({file, std::move(text), finding.message.body,
                       std::string(finding.message.suggestion.value_or(""))});
    }
  }
  return found;
}

// ------------------------------------------------- undeclared-dependency

// A package in a temporary folder, for the tests of `undeclared-dependency`.
class UndeclaredDependency : public ::testing::Test {
protected:
  // Lints `marked` as the file `file` of a package whose DESCRIPTION is
  // `description`, without a project: the rule reads the DESCRIPTION from
  // disk.
  Diagnostics expect_in_package(std::string_view description, std::string_view file,
                                std::string_view marked) const {
    // Each call writes the DESCRIPTION again, so one test may go through several descriptions in
    // the same folder. The R source is not written here: the helper gets its text directly, and
    // the path in `options` only says where the file would stand.
    dir_.write("mypkg/DESCRIPTION", description);
    dir_.make_directory("mypkg/R");
    FixtureOptions options;
    options.path = dir_ / ("mypkg/" + std::string(file));
    return expect_marked(kUndeclared, marked, std::nullopt, options);
  }

  std::vector<Reported> lint(std::string_view rule, const std::vector<std::string> &inputs) const {
    return lint_under(dir_, rule, inputs);
  }

  // GoogleTest builds a new fixture object for every test, so each test gets a folder of its own
  // and files from one test cannot declare a package for another.
  orvex::testing::TempDir dir_;
};

// The marks enclose exactly what a finding must cover, which includes the quotes when the package
// is written as a string. Each access counts by itself: the function with
// `requireNamespace("tidyr")` and `tidyr::pivot_longer` expects two findings. The package is found
// by name or position, as in `library(pos = 2, dplyr)`. `methods` and `stats4` come with R and are
// reported all the same, and `Rlang` does not match the declared `rlang`.
TEST_F(UndeclaredDependency, ReportsThePackageOfEachAccessAndLoadingCall) {
  const std::string_view cases[] = {
      "«dplyr»::filter(x)\n",
      "«\"dplyr\"»::filter(x)\n",
      "«dplyr»:::internal()\n",
      "library(«dplyr»)\n",
      "library(«\"dplyr\"»)\n",
      "require(«'dplyr'»)\n",
      "base::library(«dplyr»)\n",
      "library(«dplyr», character.only = FALSE)\n",
      "library(pos = 2, «dplyr»)\n",
      "library(package = «\"dplyr\"»)\n",
      "library(character.only = T, «dplyr»)\n",
      "requireNamespace(«\"tidyr\"»)\n",
      "loadNamespace(package = «'tidyr'»)\n",
      "f <- function() {\n  if (!requireNamespace(«\"tidyr\"», quietly = TRUE)) stop()\n"
      "  «tidyr»::pivot_longer(x)\n}\n",
      "«methods»::setClass(\"A\")\n«stats4»::mle(f)\n",
      "«Rlang»::abort(\"no\")\n",
      "«dplyr»::filter\n",
      "g <- function(x) «purrr»::map(x, «dplyr»::n)\n",
  };
  for (const std::string_view marked : cases) {
    // The assertions run inside a shared helper, so the trace is what tells which snippet of the
    // table failed.
    SCOPED_TRACE(marked);
    expect_in_package(kRlangOnly, "R/a.R", marked);
  }
}

// None of these snippets carries a mark, so a single finding fails the case. They cover the
// declared package, the package itself, R's base packages, and arguments that do not plainly name
// a package: a variable, `...`, `..1`, a computed value, an empty string, a number, or a raw
// string. `requireNamespace("pkg")` passes even though it is a string, because `pkg` counts as a
// usual variable name. `attachNamespace(dplyr)` is not among the loading calls.
TEST_F(UndeclaredDependency, PassesOverWhatNeedsNoDeclaration) {
  const std::string_view cases[] = {
      "rlang::abort(\"no\")\nlibrary(rlang)\n",
      "mypkg::tidy_up()\nmypkg:::helper()\n",
      "utils::head(x)\nstats::sd(x)\nbase::paste(x)\ntools::file_ext(x)\n",
      "library(grDevices)\nrequireNamespace(\"parallel\")\n",
      "library(pkg, character.only = TRUE)\n",
      "requireNamespace(pkg)\nloadNamespace(package)\nrequireNamespace(\"pkg\")\n",
      // These two evaluate their argument: a name is a variable, whatever
      // it is called.
      "for (p in deps) loadNamespace(p)\nrequireNamespace(tidyr)\n"
      "base::loadNamespace(package = dplyr)\n",
      "library(dep_name)\nlibrary(pkgName)\nlibrary(pos)\n",
      // A wrapper passes on what its caller names.
      "quiet <- function(...) suppressMessages(base::library(...))\n"
      "one <- function(...) require(..1)\n",
      "loadNamespace(paste0(\"a\", \"b\"))\nlibrary(x$pkg)\nlibrary(\"\")\n",
      "library()\nlibrary(package = )\nlibrary(1)\nlibrary(r\"(dplyr)\")\n",
      "x$dplyr\nx@dplyr\n",
      "attachNamespace(dplyr)\nfilter(x)\n",
  };
  for (const std::string_view marked : cases) {
    SCOPED_TRACE(marked);
    expect_in_package(kRlangOnly, "R/a.R", marked);
  }
}

TEST_F(UndeclaredDependency, FindsTheDeclarationInEveryDependencyField) {
  // Each of the five fields declares one package, so dropping a field from the lookup makes one
  // access fail. The constraint on `imp (>= 1.0)` must not become part of the name. `R (>= 4.1)`
  // is a demand on R itself, so `R::f()` is still reported.
  const std::string_view description =
      "Package: mypkg\nVersion: 0.1.0\nDepends: R (>= 4.1), dep\nImports: imp (>= 1.0)\n"
      "Suggests: sug\nLinkingTo: link\nEnhances: enh\n";
  expect_in_package(description, "R/a.R",
                    "dep::f()\nimp::f()\nsug::f()\nlink::f()\nenh::f()\nlibrary(sug)\n"
                    "«R»::f()\n«other»::f()\n");
}

TEST_F(UndeclaredDependency, ChecksOnlyFilesDirectlyInR) {
  // The code is the same `dplyr` use that is reported for `R/a.R`; only the path differs.
  // `R/sub/a.R` shows that lying somewhere below `R` is not enough.
  const std::string_view elsewhere[] = {"R/sub/a.R", "tests/testthat/test-a.R", "inst/a.R",
                                        "vignettes/a.R", "a.R"};
  for (const std::string_view file : elsewhere) {
    SCOPED_TRACE(file);
    expect_in_package(kRlangOnly, file, "dplyr::filter(x)\nlibrary(dplyr)\n");
  }
}

TEST_F(UndeclaredDependency, NeedsAPackageWithAName) {
  // A DESCRIPTION is on disk here but has no `Package` field, and that alone silences the rule,
  // although `dplyr` is not in its `Imports`.
  expect_in_package("Version: 0.1.0\nImports: rlang\n", "R/a.R", "dplyr::filter(x)\n");

  FixtureOptions loose;
  // The same code twice more without a package: first in an `R` folder with no DESCRIPTION beside
  // it, then under the default options with no path set by the test.
  loose.path = dir_ / "loose/R/a.R";
  dir_.make_directory("loose/R");
  expect_marked(kUndeclared, "dplyr::filter(x)\n", std::nullopt, loose);
  expect_marked(kUndeclared, "dplyr::filter(x)\n");
}

TEST_F(UndeclaredDependency, SuggestsImportsAndNamespaceAccessForALoadingCall) {
  const Diagnostics access = expect_in_package(kRlangOnly, "R/a.R", "«dplyr»::filter(x)\n");
  // The assertion stops the test here when the count is wrong, so `access[0]` is never read from
  // an empty vector.
  ASSERT_EQ(access.size(), 1U);
  EXPECT_EQ(access[0].message.body,
            "package `dplyr` is used here but is not declared in DESCRIPTION");
  EXPECT_EQ(access[0].message.suggestion, "Add `dplyr` to `Imports:` in DESCRIPTION.");
  EXPECT_FALSE(access[0].fix);
  EXPECT_EQ(access[0].severity, Severity::Warning);

  const Diagnostics call = expect_in_package(kRlangOnly, "R/a.R", "library(«dplyr»)\n");
  ASSERT_EQ(call.size(), 1U);
  // The body is shared by both forms of use; only the suggestion depends on whether the package
  // was reached with `::` or through a loading call.
  EXPECT_EQ(call[0].message.body, access[0].message.body);
  EXPECT_EQ(call[0].message.suggestion,
            "Add `dplyr` to `Imports:` in DESCRIPTION, and reach it with `dplyr::` rather than "
            "attaching it from package code.");
  EXPECT_FALSE(call[0].fix);
}

TEST_F(UndeclaredDependency, DocumentationExampleInAPackage) {
  const std::unique_ptr<Rule> rule = rules::packaging::make_undeclared_dependency_rule();
  const std::vector<ExampleFile> files = rule->example_files();
  // The rule's example needs exactly one companion file. The example code itself becomes
  // `R/summarize.R`, so the two only show a finding when they are put together as one package.
  ASSERT_EQ(files.size(), 1U);
  dir_.write("mypkg/" + std::string(files[0].path), files[0].content);
  dir_.write("mypkg/NAMESPACE", "export(summarize)\n");
  dir_.write("mypkg/R/summarize.R", rule->examples().at(0).code);
  // This file and the test file below use packages that the example must not report, since neither
  // lies directly in `R`. The comparison with a single finding would fail if either were checked.
  dir_.write("mypkg/R/sub/helpers.R", "tidyr::pivot_longer(x)\n");
  dir_.write("mypkg/tests/testthat/test-summarize.R", "library(testthat)\ndplyr::tibble(id = 1)\n");
  EXPECT_EQ(
      lint(kUndeclared, {"mypkg"}),
      (std::vector<Reported>{{"mypkg/R/summarize.R", "dplyr",
                              "package `dplyr` is used here but is not declared in DESCRIPTION",
                              "Add `dplyr` to `Imports:` in DESCRIPTION."}}));
}

TEST_F(UndeclaredDependency, ReadsTheProjectsDescription) {
  // The declarations come from `Suggests` and `Enhances`, and only `a.R` is passed as input, so
  // the rule has to reach the DESCRIPTION without its being linted. `tidyr` and `purrr` are
  // declared and `mypkg::g` is the package itself, which leaves `library(dplyr)` as the one
  // finding.
  dir_.write("mypkg/DESCRIPTION", "Package: mypkg\nVersion: 0.1.0\nSuggests: tidyr\n"
                                  "Enhances: purrr\n");
  dir_.write("mypkg/R/a.R", "f <- function() {\n  requireNamespace(\"tidyr\")\n"
                            "  purrr::map(1, mypkg::g)\n  library(dplyr)\n}\n");
  EXPECT_EQ(lint(kUndeclared, {"mypkg/R/a.R"}),
            (std::vector<Reported>{
                {"mypkg/R/a.R", "dplyr",
                 "package `dplyr` is used here but is not declared in DESCRIPTION",
                 "Add `dplyr` to `Imports:` in DESCRIPTION, and reach it with `dplyr::` rather "
                 "than attaching it from package code."}}));
}

// Both helpers compare whole names with their case. `grDevices` is a base package and `grdevices`
// is not; `pkgName` is a variable name and `pkgname` is not. A looser comparison would silence
// reports on real packages.
TEST(UndeclaredDependencyHelpers, NameListsAndPositionalArguments) {
  using rules::packaging::is_package_variable_name;
  using rules::packaging::is_r_base_package;
  for (const std::string_view name :
       {"base", "compiler", "datasets", "graphics", "grDevices", "grid", "parallel", "splines",
        "stats", "tcltk", "tools", "utils"}) {
    EXPECT_TRUE(is_r_base_package(name)) << name;
  }
  // `methods` and `stats4` ship with R but must stay out of the list, since the first test of this
  // group expects `methods::setClass` and `stats4::mle` to be reported.
  for (const std::string_view name : {"methods", "stats4", "Base", "grdevices", "rlang", ""}) {
    EXPECT_FALSE(is_r_base_package(name)) << name;
  }
  for (const std::string_view name : {"dep_name", "pkgName", "package", "pkg", "pos"}) {
    EXPECT_TRUE(is_package_variable_name(name)) << name;
  }
  for (const std::string_view name : {"Pkg", "pkgname", "packages", "dplyr"}) {
    EXPECT_FALSE(is_package_variable_name(name)) << name;
  }
}

// ----------------------------------------------------- unused-dependency

TEST(UnusedDependency, StaysSilentWithoutThePackageUsage) {
  // The text is linted alone, with no R code to show what is reached. Every import would look
  // unused then, so the expected answer is no finding at all.
  const std::string_view alone[] = {
      "Package: mypkg\nVersion: 0.1.0\nImports: rlang, tibble\n",
      "Package: mypkg\nImports: tibble (>= 3.0.0)\nLinkingTo: cpp11\n",
  };
  for (const std::string_view marked : alone) {
    SCOPED_TRACE(marked);
    expect_marked_description(kUnused, marked);
  }
}

TEST(UnusedDependency, DocumentationExample) {
  const std::unique_ptr<DescriptionRule> rule = rules::packaging::make_unused_dependency_rule();
  // The rule is off by default, so it takes part here only because `lint_under` selects it by
  // name.
  EXPECT_FALSE(rule->default_enabled());
  const orvex::testing::TempDir dir;
  for (const ExampleFile &file : rule->example_files()) {
    dir.write("mypkg/" + std::string(file.path), file.content);
  }
  // For this rule the documented example is the DESCRIPTION, and the companion files supply the
  // rest of the package, the reverse of `undeclared-dependency`.
  dir.write("mypkg/DESCRIPTION", rule->examples().at(0).code);
  EXPECT_EQ(lint_under(dir, kUnused, {"mypkg"}),
            (std::vector<Reported>{
                {"mypkg/DESCRIPTION", "tibble",
                 "`tibble` is declared in `Imports:` but nothing in the package uses it",
                 "Remove `tibble` from `Imports:`, or move it to `Suggests:` if only tests, "
                 "vignettes, or examples need it."}}));
}

TEST(UnusedDependency, ReportsTheImportsNothingReaches) {
  struct Case {
    std::string_view name;
    std::string_view description;
    std::string_view code;
    // The texts the findings cover, in order. An empty list means the DESCRIPTION must stay
    // without findings.
    std::vector<std::string> reported;
    // The default gives every case a NAMESPACE. Without that file the rule reports nothing, and
    // the cases that expect silence would pass without testing anything.
    std::string_view namespace_file = "export(f)\n";
  };
  // In the second case each import from `alpha` to `kappa` is reached by one route only: `::`,
  // `:::`, `requireNamespace`, `library`, `loadNamespace`, `require`, two roxygen tags and two
  // NAMESPACE directives. A route that stops counting shows up as one more name, and `unused`
  // proves that the rule ran at all.
  const Case cases[] = {
      {"a version constraint is not part of the name",
       "Package: mypkg\nImports:\n    rlang,\n    tibble (>= 3.0.0)\n",
       "f <- function() rlang::abort(\"no\")\n",
       {"tibble"}},
      {"every form of reaching a package counts",
       "Package: mypkg\nImports: alpha, beta, gamma, delta, eps, zeta, eta, theta, iota, kappa,\n"
       "    unused\n",
       "f <- function() {\n  alpha::x()\n  beta:::y()\n  if (requireNamespace(\"gamma\")) "
       "library(delta)\n  loadNamespace(\"eps\")\n  require(zeta)\n}\n"
       "#' @importFrom eta z\n#' @import theta\nNULL\n",
       {"unused"},
       "export(f)\nimport(iota)\nimportFrom(kappa, w)\n"},
      {"a package named in a string is kept",
       "Package: mypkg\nImports: tibble\n",
       "f <- function() system.file(package = \"tibble\")\n",
       {}},
      {"a package that also supplies headers is kept",
       "Package: mypkg\nImports: Rcpp\nLinkingTo: Rcpp\n",
       "f <- function() 1\n",
       {}},
      {"defining an S4 class reaches methods",
       "Package: mypkg\nImports: methods\n",
       "setClass(\"A\", representation(x = \"numeric\"))\nf <- function() 1\n",
       {}},
      {"R and the package itself are never reported",
       "Package: mypkg\nImports: R (>= 4.1), mypkg\n",
       "f <- function() 1\n",
       {}},
      {"only Imports is examined",
       "Package: mypkg\nDepends: dep\nSuggests: sug\nLinkingTo: link\nEnhances: enh\n",
       "f <- function() 1\n",
       {}},
      {"of two Imports fields the later counts",
       "Package: mypkg\nImports: early\nImports: late\n",
       "f <- function() 1\n",
       {"late"}},
      {"names compare exactly",
       "Package: mypkg\nImports: Tibble\n",
       "f <- function() tibble::tibble()\n",
       {"Tibble"}},
      {"without Package nothing is reported",
       "Version: 0.1.0\nImports: tibble\n",
       "f <- function() 1\n",
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps the files of the one before from counting as uses.
    const orvex::testing::TempDir dir;
    dir.write("mypkg/DESCRIPTION", c.description);
    dir.write("mypkg/NAMESPACE", c.namespace_file);
    dir.write("mypkg/R/a.R", c.code);
    std::vector<std::string> names;
    for (const Reported &reported : lint_under(dir, kUnused, {"mypkg"})) {
      EXPECT_EQ(reported.file, "mypkg/DESCRIPTION");
      names.push_back(reported.text);
    }
    EXPECT_EQ(names, c.reported);
  }
}

TEST(UnusedDependency, JudgesOnlyAWholelyAnalysedPackage) {
  const orvex::testing::TempDir dir;
  dir.write("mypkg/DESCRIPTION", "Package: mypkg\nVersion: 0.1.0\nImports: testthat\n");
  dir.write("mypkg/NAMESPACE", "export(f)\n");
  dir.write("mypkg/R/a.R", "f <- function() 1\n");
  dir.write("mypkg/tests/testthat/test-a.R", "testthat::expect_equal(f(), 1)\n");

  // The lambda varies only the inputs. The files on disk stay the same, so a difference between
  // the two results below comes from what was passed to the run.
  const auto names = [&](const std::vector<std::string> &inputs) {
    std::vector<std::string> out;
    for (const Reported &reported : lint_under(dir, kUnused, inputs)) {
      out.push_back(reported.text);
    }
    return out;
  };
  EXPECT_EQ(names({"mypkg"}), std::vector<std::string>{}) << "the tests take part";
  // The single use of `testthat` stands in the test file. Leaving that file out of the run removes
  // the use, and the import is reported.
  EXPECT_EQ(names({"mypkg/R", "mypkg/DESCRIPTION"}), std::vector<std::string>{"testthat"})
      << "the tests are not in the run";

  // Without a NAMESPACE the usage is incomplete: nothing is reported.
  const orvex::testing::TempDir bare;
  bare.write("mypkg/DESCRIPTION", "Package: mypkg\nVersion: 0.1.0\nImports: tibble\n");
  bare.write("mypkg/R/a.R", "f <- function() 1\n");
  EXPECT_TRUE(lint_under(bare, kUnused, {"mypkg"}).empty());
}

} // namespace
} // namespace orvex::linter
