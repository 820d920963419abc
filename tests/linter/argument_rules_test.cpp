// The call-argument rules `missing-argument`, `duplicated-arguments` and
// `rep-times-ignored`, and `internal-function` on `:::` accesses, in and out
// of packages.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/linter/check/lint_paths.hpp"
#include "src/linter/rules/correctness/duplicated_arguments.hpp"
#include "src/linter/rules/correctness/internal_function.hpp"
#include "src/linter/rules/correctness/missing_argument.hpp"
#include "src/linter/rules/correctness/rep_times_ignored.hpp"
#include "tests/linter/rule_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::linter::testing {
namespace {

using orvex::testing::TempDir;

// The texts every finding of a rule carries: the message body (when it is
// the same for every finding) and the suggestion; never a fix.
struct Texts {
  // Left empty by a rule whose message names the argument; that test compares the bodies itself.
  std::optional<std::string_view> body;
  std::string_view suggestion;
};

// An empty list passes, since cases that expect no finding come through here too. The number of
// findings has to be checked elsewhere.
void expect_texts(const Diagnostics &findings, const Texts &texts) {
  for (const LintDiagnostic &finding : findings) {
    if (texts.body) {
      EXPECT_EQ(finding.message.body, *texts.body);
    }
    // Compared as an optional, so a finding without a suggestion fails the check instead of being
    // read as if it had one.
    EXPECT_EQ(finding.message.suggestion, std::optional<std::string>(texts.suggestion));
    EXPECT_FALSE(finding.fix) << finding.message.body;
  }
}

// The documented first sentence, defaults, and an example that the rule
// flags when linted on its own.
void expect_documented(const Rule &rule, std::string_view first_sentence, std::string_view caption,
                       std::string_view code) {
  SCOPED_TRACE(rule.id());
  // Only the opening is compared, so the rest of a description can change without touching these
  // tests.
  EXPECT_TRUE(rule.description().starts_with(first_sentence)) << rule.description();
  EXPECT_EQ(rule.severity(), Severity::Warning);
  EXPECT_TRUE(rule.default_enabled());
  const std::vector<RuleExample> examples = rule.examples();
  // An assertion rather than an expectation, because the lines below index the first example.
  ASSERT_EQ(examples.size(), 1U);
  EXPECT_EQ(examples[0].caption, caption);
  EXPECT_EQ(examples[0].code, code);
  // The example is linted with this rule alone selected, so it has to be flagged without help from
  // the other rules, or from the extra rules and files checked for below.
  EXPECT_FALSE(of_rule(rule.id(), lint_with({std::string(rule.id())}, code)).empty());
  EXPECT_FALSE(rule.example_compat().r);
  EXPECT_TRUE(rule.example_extra_rules().empty());
  EXPECT_TRUE(rule.example_files().empty());
}

TEST(MissingArgumentRule, ReportsTheCommaAfterAnEmptyNonTrailingArgument) {
  // The marks « and » enclose what a finding must cover, here the comma that follows an empty
  // argument. In `f(a, , , b)` the first comma follows `a` and is left alone, while the second and
  // third each follow an empty argument and are both reported. In `f(a, )` no comma follows the
  // empty argument, so nothing is.
  const std::string_view cases[] = {
      "paste(\"a\", «,» \"b\")\n",
      "f(«,» a)\n",
      "f( «,» a)\n",
      "f(a, «,» «,» b)\n",
      "f(a,\n  «,»b)\n",
      "f(a\n, «,» b)\n",
      "g(f(a, «,» b), )\n",
      // Trailing empty arguments.
      "f(a, )\nf(a,)\nf()\n",
      // Named arguments without a value.
      "f(a = , b)\nalist(x = , y = )\n",
      // Empty subscripts.
      "x[, 1]\nx[[1, ]]\nm[[i, ]]\nx[, , 1]\n",
      // Inside a subscript, a call's arguments are still a call's.
      "x[f(a, «,» b), ]\n",
  };
  for (const std::string_view marked : cases) {
    expect_texts(expect_marked("missing-argument", marked),
                 {"call contains an empty argument before this comma",
                  "Supply the intended argument explicitly."});
  }
}

TEST(MissingArgumentRule, DocumentsItself) {
  expect_documented(*rules::correctness::make_missing_argument_rule(),
                    "Flag an empty, non-trailing call argument such as `f(a, , b)`.",
                    "The second call argument is missing:", "paste(\"a\", , \"b\")\n");
}

TEST(DuplicatedArgumentsRule, ReportsEveryRepeatOfANameButNotTheFirst) {
  struct Case {
    std::string_view marked;
    // One name for each finding, in the order the findings are returned; the loop below pairs them
    // by index.
    std::vector<std::string> names;
  };
  // Quotes do not set names apart, but case does, so `a` and `A` are two names. A name given
  // without a value still counts as a repeat, while an argument passed by position has no name to
  // repeat. With `a` given three times, the second and third are reported and the first is not.
  const Case cases[] = {
      {"list(a = 1, «a» = 2)\n", {"a"}},
      {"list(a = 1, «\"a\"» = 2)\n", {"a"}},
      {"list('a' = 1, «a» = 2)\n", {"a"}},
      {"list(a = 1, b = 2, «a» = 3, «a» = 4)\n", {"a", "a"}},
      {"f(x = 1, y = 2, «x» = 3, «y» = 4)\n", {"x", "y"}},
      {"data.frame(a = 1, «a» = )\n", {"a"}},
      // Any callee but `c`, resolved or not.
      {"stats::setNames(a = 1, «a» = 2)\nobj$method(a = 1, «a» = 2)\nf()(a = 1, «a» = 2)\n",
       {"a", "a", "a"}},
      // Each call on its own: a nested call's names are not the outer call's.
      {"list(a = list(a = 1), b = 2)\n", {}},
      {"c(a = 1, a = 2)\nbase::c(a = 1, a = 2)\n", {}},
      {"f(a = 1, A = 2)\nf(x, x)\nf(a = 1, a)\n", {}},
  };
  for (const Case &c : cases) {
    const Diagnostics findings = expect_marked("duplicated-arguments", c.marked);
    // The body is left open here because it names the repeated argument; it is compared below.
    expect_texts(findings, {std::nullopt, "Remove or rename the duplicate argument."});
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(findings.size(), c.names.size()) << c.marked;
    for (std::size_t i = 0; i < findings.size(); ++i) {
      EXPECT_EQ(findings[i].message.body,
                "argument `" + c.names[i] + "` is supplied more than once in this call");
    }
  }
}

TEST(DuplicatedArgumentsRule, DocumentsItself) {
  expect_documented(
      *rules::correctness::make_duplicated_arguments_rule(),
      "Flag a call that supplies the same argument name more than once (`f(a = 1, a = 2)`).",
      "The argument `a` is supplied twice:", "list(a = 1, a = 2)\n");
}

TEST(RepTimesIgnoredRule, ReportsTimesBesideALengthOut) {
  // The finding covers the name `times`, whichever of the two arguments comes first, and only the
  // first `times` when there are several. The values are not weighed: `length.out = NA` is
  // reported like any other. With `length.out = , length.out = 3` the first one is empty and
  // decides, so nothing is reported.
  const std::string_view cases[] = {
      "rep(x, «times» = 2, length.out = 10)\n",
      "rep(x, length.out = 10, «times» = 2)\n",
      "rep(x, «times» = 2, length.out = 10, times = 3)\n",
      "y <- rep(x, «times» = n, each = 2, length.out = NA)\n",
      // Names are exact: no positional `times`, no partial `length.out`.
      "rep(x, 2, length.out = 10)\nrep(x, times = 2, len = 10)\nrep(x, times = 2, length = 10)\n",
      // An empty `length.out` counts as absent, and the first one decides.
      "rep(x, times = 2, length.out = )\nrep(x, times = 2, length.out = , length.out = 3)\n",
      "rep(x, times = 2)\nrep_len(x, times = 2, length.out = 10)\n",
      // A callee written with its package is left alone.
      "other::rep(x, times = 2, length.out = 10)\nbase::rep(x, times = 2, length.out = 10)\n",
  };
  for (const std::string_view marked : cases) {
    expect_texts(expect_marked("rep-times-ignored", marked),
                 {"`times` is normally ignored when `length.out` is supplied",
                  "Remove `times` after confirming `length.out` is always valid."});
  }
}

TEST(RepTimesIgnoredRule, LeavesALocallyDefinedRepAlone) {
  // Without marks no finding is expected. The file defines its own `rep` at top level, so the call
  // does not reach the base function, and its `times` may well be used.
  expect_marked("rep-times-ignored",
                "rep <- function(x, times, length.out) x\nrep(x, times = 2, length.out = 10)\n");
  // A parameter called `rep` hides the base function in the same way, though nothing shows what it
  // will hold.
  expect_marked("rep-times-ignored", "f <- function(rep) rep(x, times = 2, length.out = 10)\n");
}

TEST(RepTimesIgnoredRule, DocumentsItself) {
  expect_documented(
      *rules::correctness::make_rep_times_ignored_rule(),
      "Flag a base `rep()` call that supplies both `times` and `length.out`.",
      "`length.out` normally overrides `times`:", "rep(x, times = 2, length.out = 10)\n");
}

TEST(InternalFunctionRule, ReportsTripleColonAccessOutsideAnyPackage) {
  struct Case {
    std::string_view marked;
    std::string_view body;
    std::string_view suggestion;
  };
  // The finding covers the access as written, without the parentheses of a call. The message gives
  // the plain form, so `pkg ::: helper` and the quoted spelling both read `pkg:::helper`.
  const Case cases[] = {
      {"«utils:::.getHelpFile»(path)\n",
       "`utils:::.getHelpFile` uses an unexported object, which may change or disappear without "
       "notice",
       "Use an exported function from `utils`, or ask upstream to export `.getHelpFile`."},
      {"f <- «stats:::Pillai»\n",
       "`stats:::Pillai` uses an unexported object, which may change or disappear without notice",
       "Use an exported function from `stats`, or ask upstream to export `Pillai`."},
      {"x <- «pkg ::: helper»(1)\n",
       "`pkg:::helper` uses an unexported object, which may change or disappear without notice",
       "Use an exported function from `pkg`, or ask upstream to export `helper`."},
      {"«\"pkg\":::\"helper\"»\n",
       "`pkg:::helper` uses an unexported object, which may change or disappear without notice",
       "Use an exported function from `pkg`, or ask upstream to export `helper`."},
  };
  for (const Case &c : cases) {
    const Diagnostics findings = expect_marked("internal-function", c.marked);
    // Stops the test before the first finding is read from an empty list.
    ASSERT_EQ(findings.size(), 1U) << c.marked;
    EXPECT_EQ(findings[0].message.body, c.body);
    EXPECT_EQ(findings[0].message.suggestion, std::optional<std::string>(c.suggestion));
    EXPECT_FALSE(findings[0].fix);
  }
  // Access through `::` reaches exported objects only and is not reported.
  expect_marked("internal-function", "utils::head(x)\nx <- base::paste\n");
}

// The package the file belongs to, read from its DESCRIPTION on disk when
// the file is linted alone.
TEST(InternalFunctionRule, SkipsTheFilesOwnPackageReadFromDisk) {
  const TempDir dir;
  dir.make_package("mypkg", "Package: mypkg\nVersion: 0.1.0\n");
  // The access to the other package must still be flagged, which shows that the rule ran and
  // skipped only the file's own package.
  const std::string text = "mypkg:::internal_fn()\n«otherpkg:::internal_fn»()\n";
  // One file lies directly in `R` and the other two directories down in the tests; both have to
  // find the same DESCRIPTION above them.
  for (const std::string_view file : {"mypkg/R/a.R", "mypkg/tests/testthat/test-a.R"}) {
    FixtureOptions options;
    options.path = dir / file;
    expect_marked("internal-function", text, std::nullopt, options);
  }
  // Outside the package, its own name is another package's.
  FixtureOptions outside;
  // The script lies beside the package directory, not in it, so the package's DESCRIPTION is not
  // above it.
  outside.path = dir / "script.R";
  expect_marked("internal-function", "«mypkg:::internal_fn»()\n", std::nullopt, outside);
}

// A whole-package run: the package's facts name it.
TEST(InternalFunctionRule, SkipsTheFilesOwnPackageInAProjectRun) {
  const TempDir dir;
  dir.make_package("mypkg", "Package: mypkg\nVersion: 0.1.0\n");
  dir.write("mypkg/R/a.R", "f <- function() mypkg:::g()\nh <- function() otherpkg:::g()\n");
  dir.write("mypkg/tests/testthat/test-a.R", "mypkg:::g()\n");
  // A DESCRIPTION without a name: nothing is its own package.
  dir.make_package("noname", "Version: 0.1.0\n");
  // The directory has the very name used in the access, and the access is flagged all the same: a
  // package's name comes from its DESCRIPTION, not from its directory.
  dir.write("noname/R/b.R", "noname:::g()\n");
  // The one input is the directory that holds both packages, so a single run has to keep their
  // names apart.
  const Path inputs[] = {Path(dir.path())};
  config::LintConfig lint;
  lint.select = {"internal-function"};
  // The index is made empty here, so the test lists no installed packages for the run.
  auto report =
      check::lint_paths(inputs, lint, {}, std::make_shared<const rindex::InstalledIndex>());
  // The report has to hold a value before its results are read; if the run failed, its error is
  // shown instead.
  ASSERT_TRUE(report) << check::display_lint_error(report.error());
  std::vector<std::string> flagged;
  for (const check::FileLintResult &result : report->results) {
    for (const LintDiagnostic &finding : result.diagnostics) {
      ASSERT_TRUE(result.text);
      // Each entry is the path below the temporary directory, where the added 1 skips the slash,
      // followed by the source text the finding covers.
      flagged.push_back(
          std::string(result.path.str().substr(dir.path().size() + 1)) + ": " +
          std::string(result.text->view().substr(finding.range.start, finding.range.length())));
    }
  }
  // The whole list is compared in order, so it also shows that the package's own access in `a.R`
  // and the one in its test file gave no finding, and that the results of `mypkg` come before
  // those of `noname`.
  EXPECT_EQ(flagged,
            (std::vector<std::string>{"mypkg/R/a.R: otherpkg:::g", "noname/R/b.R: noname:::g"}));
}

TEST(InternalFunctionRule, DocumentsItself) {
  expect_documented(
      *rules::correctness::make_internal_function_rule(),
      "Flag `pkg:::name`, which reaches past a package's namespace to an object it "
      "never exported.",
      "Calling an unexported function through `:::`:", "utils:::.getHelpFile(path)\n");
}

} // namespace
} // namespace orvex::linter::testing
