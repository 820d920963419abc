// `r-compat`: which syntax is reported under which R floor, where the floor
// comes from, and the lambda's fix.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/ide/lint_paths.hpp"
#include "src/linter/rule_factories.hpp"
#include "tests/linter/rule_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::linter::testing {
namespace {

using orvex::testing::TempDir;

// One suggestion serves every kind of syntax, so the loop over the non-lambda cases compares each
// finding with this same text.
constexpr std::string_view kSuggestion =
    "Raise the floor (`[compat] r` in `orvex.toml`, or `Depends: R (>= …)` in `DESCRIPTION`) or "
    "rewrite with older syntax.";

// Stands for a project that sets `[compat] r` to `r`. The other options keep their defaults, so a
// finding under it depends on this floor alone.
FixtureOptions floor_of(std::string_view r) {
  FixtureOptions options;
  options.compat_r = std::string(r);
  return options;
}

// Builds the expected message: `body("a raw string literal", "4.0.0", "3.6")` gives "a raw string
// literal requires R >= 4.0.0, but this project supports R >= 3.6". `floor` is pasted in
// unchanged, so callers must pass it as the message shows it: `3.6.0` for a setting of `3-6-0`,
// but plain `4` for `4`.
std::string body(std::string_view label, std::string_view required, std::string_view floor) {
  return std::string(label) + " requires R >= " + std::string(required) +
         ", but this project supports R >= " + std::string(floor);
}

TEST(RCompat, ReportsSyntaxNewerThanTheFloor) {
  struct Case {
    std::string_view floor;
    // Source text with each expected finding between « and »; text without marks expects silence.
    // The number of marks must match the size of `bodies`.
    std::string_view marked;
    // The message bodies of the findings, in order.
    std::vector<std::string> bodies;
  };
  // Shared by the cases with floor `4.0` only, because the floor is part of the message; the other
  // floors spell out their own body.
  const std::string pipe = body("the native pipe `|>`", "4.1.0", "4.0");
  const Case cases[] = {
      {"4.0", "y <- c(1, 2) «|>» sum()\nprint(y)\n", {pipe}},
      {"4.0", "x «|>» f() «|>» g()\n", {pipe, pipe}},
      {"3.6", "s <- «r\"(a\\b)\"»\n", {body("a raw string literal", "4.0.0", "3.6")}},
      {"3.6",
       "a <- «R'[x]'»\nb <- «r\"-(x)-\"»\nc <- «R\"{x}\"»\n",
       {body("a raw string literal", "4.0.0", "3.6"), body("a raw string literal", "4.0.0", "3.6"),
        body("a raw string literal", "4.0.0", "3.6")}},
      // Quotes first: ordinary strings holding an r.
      {"3.6", "a <- \"r\"\nb <- 'r'\nc <- \"r'x'\"\n", {}},
      // Equal versions are supported; the placeholder needs more.
      {"4.1",
       "x |> f(y = «_»)\ng <- \\(x) x + 1\n",
       {body("the pipe placeholder `_`", "4.2.0", "4.1")}},
      {"4.1.0", "x |> f()\n", {}},
      {"4",
       "x «|>» f(y = «_»)\n",
       {body("the native pipe `|>`", "4.1.0", "4"),
        body("the pipe placeholder `_`", "4.2.0", "4")}},
      // 4.0.5 is past 4.0.0.
      {"4.0.5", "s <- r\"(x)\"\nx «|>» f()\n", {body("the native pipe `|>`", "4.1.0", "4.0.5")}},
      // The floor is shown as its own components.
      {"3-6-0", "x «|>» f()\n", {body("the native pipe `|>`", "4.1.0", "3.6.0")}},
      {"4.2", "x |> f(y = _)\ns <- r\"(x)\"\ng <- \\(x) x\n", {}},
      // Names that merely hold an underscore, and the word `function`.
      {"3.6", "_x <- 1\nx_ <- 2\n`_` <- 3\nf <- function(x) x\n", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.floor);
    const Diagnostics findings =
        expect_marked("r-compat", c.marked, std::nullopt, floor_of(c.floor));
    // Several cases share a floor, so the source text is added to tell them apart. The check has
    // to stop the test here, since the loop below indexes `bodies` by the position of the finding.
    ASSERT_EQ(findings.size(), c.bodies.size()) << c.marked;
    for (std::size_t i = 0; i < findings.size(); ++i) {
      EXPECT_EQ(findings[i].message.body, c.bodies[i]);
      EXPECT_EQ(findings[i].message.suggestion, std::optional<std::string>(kSuggestion));
      // These constructs are reported without a fix; only the lambda shorthand gets one, tested on
      // its own below.
      EXPECT_FALSE(findings[i].fix);
    }
  }
}

// The lambda needs R 4.1.0, so a floor of `4.0` reports it. In the nested case both shorthands are
// findings of their own, and the expected text has both replaced.
TEST(RCompat, RewritesTheLambdaShorthandToFunction) {
  struct Case {
    std::string_view marked;
    std::string_view fixed;
  };
  const Case cases[] = {
      {"f <- «\\»(x) x + 1\n", "f <- function(x) x + 1\n"},
      {"lapply(xs, «\\»(x) {\n  # keep\n  x\n})\n",
       "lapply(xs, function(x) {\n  # keep\n  x\n})\n"},
      {"g <- «\\»(x) «\\»(y) x + y\n", "g <- function(x) function(y) x + y\n"},
      // A keyword right before the `\` stays a word of its own.
      {"h <- if (a) b else«\\»(x) x\n", "h <- if (a) b else function(x) x\n"},
  };
  for (const Case &c : cases) {
    const Diagnostics findings = expect_marked("r-compat", c.marked, c.fixed, floor_of("4.0"));
    for (const LintDiagnostic &finding : findings) {
      EXPECT_EQ(finding.message.body, body("the lambda shorthand `\\(…)`", "4.1.0", "4.0"));
      // Must be an ASSERT: the next lines dereference the optional fix.
      ASSERT_TRUE(finding.fix);
      EXPECT_EQ(finding.fix->applicability, Applicability::Safe);
      EXPECT_EQ(finding.fix->description, "Replace `\\` with `function`");
    }
  }
}

TEST(RCompat, IsSilentWithoutAFloor) {
  const std::string_view text = "x |> f(y = _)\ns <- r\"(x)\"\ng <- \\(x) x\n";
  // No options are passed, so no floor is set, although the text holds four constructs that a low
  // floor would report.
  expect_marked("r-compat", text);
  // A floor that is not a version is no floor.
  expect_marked("r-compat", text, std::nullopt, floor_of("four"));
}

TEST(RCompat, TakesTheFloorFromTheDescriptionWhenCompatIsUnset) {
  const TempDir dir;
  dir.make_package("pkg", "Package: pkg\nVersion: 0.1\nDepends: R (>= 3.6)\n");
  dir.make_package("norpkg", "Package: norpkg\nVersion: 0.1\nDepends: utils\n");
  FixtureOptions in_package;
  // The path places the text inside `pkg`, whose DESCRIPTION then supplies the floor; `compat_r`
  // is still unset here.
  in_package.path = dir / "pkg/R/a.R";
  expect_marked("r-compat", "s <- «r\"(a\\b)\"»\n", std::nullopt, in_package);
  // `[compat] r` wins over the DESCRIPTION.
  in_package.compat_r = "4.0";
  // Tells the two sources apart: under the DESCRIPTION's 3.6 the raw string would be reported as
  // well, while under 4.0 only the pipe is.
  expect_marked("r-compat", "s <- r\"(a\\b)\"\nx «|>» f()\n", std::nullopt, in_package);
  // A DESCRIPTION without an R dependency gives no floor.
  FixtureOptions no_r;
  no_r.path = dir / "norpkg/R/a.R";
  // Both constructs stay unmarked, so a floor below 4.1 taken from anywhere would show up as a
  // finding.
  expect_marked("r-compat", "s <- r\"(a\\b)\"\nx |> f()\n", std::nullopt, no_r);
}

// The same lookup through `ide::lint_paths`, which reads the package from disk instead of taking a
// text and options from the fixture.
TEST(RCompat, TakesTheFloorFromThePackageInAProjectRun) {
  const TempDir dir;
  dir.make_package("pkg", "Package: pkg\nVersion: 0.1\nDepends: R (>= 4.0.0)\n");
  // The raw string needs exactly the declared 4.0.0 and passes; the pipe needs 4.1.0 and is the
  // one finding expected.
  const std::string text = "y <- x |> f()\ns <- r\"(x)\"\n";
  dir.write("pkg/R/a.R", text);
  const Path inputs[] = {Path(dir / "pkg")};
  config::LintConfig lint;
  // Limits the run to this rule, so that the collected bodies hold no findings of others.
  // `[compat] r` is not set, which leaves the DESCRIPTION as the source of the floor.
  lint.select = {"r-compat"};
  auto report = ide::lint_paths(inputs, lint, {}, std::make_shared<const rindex::InstalledIndex>());
  // Stops before `report->results` is read from a failed run; the error is formatted only when the
  // check fails.
  ASSERT_TRUE(report) << check::display_lint_error(report.error());
  std::vector<std::string> bodies;
  for (const ide::FileLintResult &result : report->results) {
    for (const LintDiagnostic &finding : result.diagnostics) {
      bodies.push_back(finding.message.body);
    }
  }
  // Comparing whole vectors also catches an extra or repeated finding. The floor reads `4.0.0`,
  // with the three components the DESCRIPTION gives.
  EXPECT_EQ(bodies, std::vector<std::string>{body("the native pipe `|>`", "4.1.0", "4.0.0")});
}

TEST(RCompat, DocumentsItself) {
  const std::unique_ptr<Rule> rule = rules::correctness::make_r_compat_rule();
  EXPECT_EQ(rule->id(), "r-compat");
  // Only the opening sentence is pinned; the rest of the description may change freely.
  EXPECT_TRUE(rule->description().starts_with(
      "Flag syntax newer than the project's minimum supported R version."));
  EXPECT_EQ(rule->severity(), Severity::Warning);
  EXPECT_TRUE(rule->default_enabled());
  // The rule is silent without a floor, so its example has to carry one to be flagged at all.
  const ExampleCompat compat = rule->example_compat();
  EXPECT_EQ(compat.r, std::optional<std::string_view>("4.0"));
  EXPECT_FALSE(compat.roxygen2);
  const std::vector<RuleExample> examples = rule->examples();
  // Guards the `examples[0]` reads below.
  ASSERT_EQ(examples.size(), 1U);
  EXPECT_EQ(examples[0].caption, "The native pipe under a declared `R (>= 4.0)` floor (`r = "
                                 "\"4.0\"` under `[compat]` in `orvex.toml`):");
  EXPECT_EQ(examples[0].code, "y <- c(1, 2) |> sum()\nprint(y)\n");
  // The example is flagged under its own floor.
  expect_marked("r-compat", "y <- c(1, 2) «|>» sum()\nprint(y)\n", std::nullopt,
                floor_of(*compat.r));
}

} // namespace
} // namespace orvex::linter::testing
