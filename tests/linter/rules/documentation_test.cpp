// The roxygen documentation rules: titles and return values of the help
// topics blocks generate, `@param` coverage, unknown tags, example code that
// does not parse, and syntax the targeted roxygen2 version reads otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/config/lint_config.hpp"
#include "src/ide/lint_paths.hpp"
#include "src/linter/rule_factories.hpp"
#include "src/linter/rules/documentation/roxygen2_compat.hpp"
#include "src/linter/rules/documentation/roxygen_examples.hpp"
#include "src/linter/rules/documentation/roxygen_param.hpp"
#include "src/linter/rules/documentation/roxygen_unknown_tag.hpp"
#include "tests/linter/rule_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::linter {
namespace {

using testing::FixtureOptions;
using testing::of_rule;

// roxygen2 reads the `R/` files of a package whose DESCRIPTION names it,
// and the roxygen rules report only there: their cases are linted as
// `R/a.R` of such a package, the one the rules' examples stand in.
const std::string &roxygen_package_file() {
  static const orvex::testing::TempDir dir;
  static const std::string path = [] {
    for (const ExampleFile &file :
         rules::documentation::make_roxygen_title_rule()->example_files()) {
      dir.write("mypkg/" + std::string(file.path), file.content);
    }
    std::filesystem::create_directories(dir / "mypkg/R");
    return dir / "mypkg/R/a.R";
  }();
  return path;
}

bool is_roxygen_rule(std::string_view rule) { return rule.starts_with("roxygen-"); }

FixtureOptions in_package(std::string_view rule, FixtureOptions options) {
  if (is_roxygen_rule(rule) && options.path == "-") {
    options.path = roxygen_package_file();
  }
  return options;
}

Diagnostics lint_in_package(const std::vector<std::string> &rules, std::string_view text,
                            const FixtureOptions &options = {}) {
  const bool roxygen = std::ranges::any_of(rules, is_roxygen_rule);
  return testing::lint_with(rules, text, roxygen ? in_package("roxygen-", options) : options);
}

Diagnostics expect_marked_in_package(std::string_view rule, std::string_view marked,
                                     std::optional<std::string_view> fixed = std::nullopt,
                                     const FixtureOptions &options = {}) {
  return testing::expect_marked(rule, marked, fixed, in_package(rule, options));
}

// The bodies of `rule`'s findings on `text`, in the engine's order.
std::vector<std::string> bodies(std::string_view rule, std::string_view text,
                                const FixtureOptions &options = {}) {
  std::vector<std::string> out;
  for (const LintDiagnostic &finding :
       of_rule(rule, lint_in_package({std::string(rule)}, text, options))) {
    out.push_back(finding.message.body);
  }
  return out;
}

// A rule's documentation: its first sentence and defaults, and each example,
// under the rule's own example settings, flagged by the rule without a fix.
void check_documented_rule(const Rule &rule, std::string_view first_sentence) {
  SCOPED_TRACE(rule.id());
  EXPECT_TRUE(rule.description().starts_with(first_sentence)) << rule.description();
  EXPECT_EQ(rule.severity(), Severity::Warning);
  EXPECT_TRUE(rule.default_enabled());
  FixtureOptions options;
  if (const ExampleCompat compat = rule.example_compat(); compat.roxygen2) {
    options.compat_roxygen2 = std::string(*compat.roxygen2);
  }
  ASSERT_FALSE(rule.examples().empty());
  for (const RuleExample &example : rule.examples()) {
    SCOPED_TRACE(example.code);
    EXPECT_TRUE(example.caption.ends_with(":"));
    const Diagnostics findings =
        of_rule(rule.id(), lint_in_package({std::string(rule.id())}, example.code, options));
    ASSERT_FALSE(findings.empty());
    for (const LintDiagnostic &finding : findings) {
      EXPECT_FALSE(finding.fix.has_value());
      EXPECT_TRUE(finding.message.suggestion.has_value());
    }
  }
}

TEST(DocumentationRules, DescribeThemselvesWithExamplesTheyFlag) {
  check_documented_rule(*rules::documentation::make_roxygen_title_rule(),
                        "Flag a documented function whose roxygen block has no title.");
  check_documented_rule(*rules::documentation::make_roxygen_return_rule(),
                        "Flag an `@export`ed function documented without `@return`.");
  check_documented_rule(*rules::documentation::make_roxygen_param_rule(),
                        "Flag `@param` documentation that does not match the documented function.");
  check_documented_rule(*rules::documentation::make_roxygen_unknown_tag_rule(),
                        "Flag roxygen tags that roxygen2 does not understand.");
  check_documented_rule(*rules::documentation::make_roxygen_examples_rule(),
                        "Flag `@examples` code that does not parse.");
  check_documented_rule(
      *rules::documentation::make_roxygen2_compat_rule(),
      "Flag documentation constructs mismatched with the project's roxygen2 version.");
}

// ------------------------------------------------------------ roxygen-title

// roxygen2 reads the files directly in `R/` of a package whose DESCRIPTION
// names it; elsewhere `#'` lines are comments (a package documented by
// hand, a test file, a knitr spin script) and no roxygen rule reports.
TEST(DocumentationRules, ReportOnlyWhereRoxygen2ReadsTheFile) {
  const orvex::testing::TempDir dir;
  dir.make_package("note", "Package: note\nVersion: 1\nRoxygenNote: 7.3.2\n");
  dir.make_package("options", "Package: options\nVersion: 1\nRoxygen: list(markdown = TRUE)\n");
  dir.make_package("config", "Package: config\nVersion: 1\nConfig/roxygen2/markdown: TRUE\n");
  dir.make_package("by_hand", "Package: by_hand\nVersion: 1\nImports: rlang\n");
  struct Case {
    std::string path;
    bool reported;
  };
  const Case cases[] = {
      {dir / "note/R/a.R", true},
      {dir / "options/R/a.R", true},
      {dir / "config/R/a.R", true},
      {dir / "by_hand/R/a.R", false},
      {dir / "note/tests/testthat/test-a.R", false},
      {dir / "note/R/sub/a.R", false},
      {dir / "note/inst/a.R", false},
      {"-", false},
  };
  for (const auto &make : {rules::documentation::make_roxygen_title_rule,
                           rules::documentation::make_roxygen_return_rule,
                           rules::documentation::make_roxygen_param_rule,
                           rules::documentation::make_roxygen_unknown_tag_rule,
                           rules::documentation::make_roxygen_examples_rule}) {
    const std::unique_ptr<Rule> rule = make();
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(rule->id()) + " in " + c.path);
      FixtureOptions options;
      options.path = c.path;
      for (const RuleExample &example : rule->examples()) {
        const Diagnostics findings = of_rule(
            rule->id(), testing::lint_with({std::string(rule->id())}, example.code, options));
        EXPECT_EQ(!findings.empty(), c.reported) << example.code;
      }
    }
  }
}

TEST(RoxygenTitle, ReportsATitlelessTopicAtTheFirstMarker) {
  const std::string_view cases[] = {
      // The documentation example.
      "«#'» @param x A number.\n#' @export\nadd_one <- function(x) x + 1\n",
      "#' Add one\n#' @export\nadd_one <- function(x) x + 1\n",
      "#' @title Add one\n#' @export\nadd_one <- function(x) x + 1\n",
      // An export with no documentation at all is an undocumented export.
      "«#'» @export\nf <- function() 1\n",
      // Documented but not exported still needs a title.
      "«#'» @param x A number.\nf <- function(x) x\n",
      // Only directives, no export: nothing is documented.
      "#' @importFrom stats median\n#' @importFrom utils head\nf <- function(x) x\n",
      "#' @useDynLib pkg, .registration = TRUE\n#' @noMd\nf <- function(x) x\n",
      // Tags that index a page make none: roxygen2 writes no `.Rd` file and
      // warns nothing. A `@param` makes one, which lacks its title.
      "#' @keywords internal\nf <- function(x) x\n",
      "#' @concept stuff\n#' @family helpers\n#' @seealso g\n#' @aliases ff\nf <- function(x) x\n",
      "«#'» @keywords internal\n#' @param x A number.\nf <- function(x) x\n",
      // Blocks that merge into another topic, inherit or stay out of the help.
      "#' @param x A number.\n#' @rdname other\n#' @export\nf <- function(x) x\n",
      "#' @param x A number.\n#' @describeIn other Its method.\nf <- function(x) x\n",
      "#' @inheritParams g\n#' @export\nf <- function(x) x\n",
      "#' @template shared\nf <- function(x) x\n",
      "#' @param x A number.\n#' @noRd\nf <- function(x) x\n",
      // A title on a block that merges into the topic, before or after.
      "#' @param x A number.\n#' @export\nf <- function(x) x\n\n"
      "#' Shared title\n#' @return A number.\n#' @rdname f\ng <- function(y) y\n",
      "#' Shared title\n#' @name f\nNULL\n\n#' @param x A number.\n#' @name f\n"
      "f <- function(x) x\n",
      // An export that another topic lists in `@aliases` is documented there;
      // one that a topic merely mentions is not.
      "#' Helpers\n#' @aliases f g\n#' @name helpers\nNULL\n\n#' @export\nf <- function() 1\n",
      "#' Helpers\n#' @seealso f\n#' @name helpers\nNULL\n\n«#'» @export\nf <- function() 1\n",
      // Not a function.
      "#' @export\nx <- 1\n",
      // Without a project no S3 method is known to be registered.
      "«#'» @export\nprint.foo <- function(x, ...) x\n",
      // Blocks inside a function body are judged too.
      "g <- function() {\n  «#'» @param x A number.\n  f <- function(x) x\n  f\n}\n",
  };
  for (const std::string_view marked : cases) {
    expect_marked_in_package("roxygen-title", marked);
  }
  EXPECT_EQ(bodies("roxygen-title", "#' @export\nf <- function() 1\n"),
            std::vector<std::string>{"documentation block has no title"});
  const Diagnostics findings = of_rule(
      "roxygen-title", lint_in_package({"roxygen-title"}, "#' @export\nf <- function() 1\n"));
  ASSERT_EQ(findings.size(), 1U);
  EXPECT_EQ(findings[0].message.suggestion,
            std::optional<std::string>("Add a leading prose line (the first paragraph becomes the "
                                       "title) or an explicit `@title`."));
}

TEST(RoxygenTopicRules, ReadTheBlocksBeforeAnObjectAsOne) {
  // roxygen2 gives an object every `#'` line between it and the code before
  // it: a blank line or a plain comment between two runs does not split the
  // documentation. Each case is checked under the three rules at once.
  struct Case {
    std::string_view text;
    bool undocumented;
  };
  const Case cases[] = {
      {"#' Add one\n#'\n#' @param x A number.\n#' @return A number.\n\n#' @export\n"
       "add_one <- function(x) x + 1\n",
       false},
      {"#' Add one\n\n# A plain comment.\n\n#' @param x A number.\n\n#' @return A number.\n"
       "#' @export\nadd_one <- function(x) x + 1\n",
       false},
      // A tag of an earlier part counts for the whole run.
      {"#' @noRd\n\n#' @export\nadd_one <- function(x) x + 1\n", false},
      // Code between the blocks ends the run: the first documents `NULL`,
      // and of the second roxygen2 makes no topic, which only its missing
      // title reports.
      {"#' Add one\n#' @param x A number.\n#' @return A number.\nNULL\n\n#' @export\n"
       "add_one <- function(x) x + 1\n",
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const Diagnostics all =
        lint_in_package({"roxygen-title", "roxygen-param", "roxygen-return"}, c.text);
    EXPECT_EQ(of_rule("roxygen-title", all).size(), c.undocumented ? 1U : 0U);
    EXPECT_EQ(of_rule("roxygen-param", all).size(), 0U);
    EXPECT_EQ(of_rule("roxygen-return", all).size(), 0U);
  }
}

// ----------------------------------------------------------- roxygen-return

TEST(RoxygenReturn, ReportsTheExportTagOfATopicWithoutAReturnValue) {
  const std::string_view cases[] = {
      // The documentation example.
      "#' Add one\n#' @param x A number.\n#' «@export»\nadd_one <- function(x) x + 1\n",
      "#' Add one\n#' @return A number.\n#' @export\nadd_one <- function(x) x + 1\n",
      "#' Add one\n#' @returns A number.\n#' @export\nadd_one <- function(x) x + 1\n",
      // Only the exact `@export` counts, and only the first is reported.
      "#' Print\n#' @exportS3Method base::print\n#' «@export»\nprint.foo <- function(x, ...) x\n",
      "#' Print\n#' @exportS3Method base::print\nprint.foo <- function(x, ...) x\n",
      "#' Add one\n#' «@export»\n#' @export\nadd_one <- function(x) x + 1\n",
      // Not exported, or not a function.
      "#' Add one\n#' @param x A number.\nadd_one <- function(x) x + 1\n",
      "#' A constant\n#' @export\nx <- 1\n",
      // Merging, inheriting and unrendered blocks.
      "#' Add one\n#' @rdname other\n#' @export\nadd_one <- function(x) x + 1\n",
      "#' Add one\n#' @describeIn other Adds.\n#' @export\nadd_one <- function(x) x + 1\n",
      "#' Add one\n#' @inherit other\n#' @export\nadd_one <- function(x) x + 1\n",
      "#' Add one\n#' @noRd\n#' @export\nadd_one <- function(x) x + 1\n",
      // A `@return` on a block that merges into the topic satisfies it.
      "#' @param x A number.\n#' @export\nf <- function(x) x\n\n"
      "#' Shared title\n#' @return A number.\n#' @rdname f\ng <- function(y) y\n",
      "#' Add one\n#' @param x A number.\n#' «@export»\nf <- function(x) x\n\n"
      "#' @return Another topic's value.\n#' @rdname g\ng <- function(y) y\n",
      // Without a project no S3 method is known to be registered.
      "#' Print\n#' «@export»\nprint.foo <- function(x, ...) x\n",
      // roxygen2 makes no topic of a block without a title or a documenting
      // tag: there is no help page to describe the value in.
      "#' @export\nf <- function(x) x\n",
      "#' @keywords internal\n#' @export\nf <- function(x) x\n",
  };
  for (const std::string_view marked : cases) {
    expect_marked_in_package("roxygen-return", marked);
  }
  const Diagnostics findings =
      of_rule("roxygen-return",
              lint_in_package({"roxygen-return"}, "#' Add\n#' @export\nf <- function() 1\n"));
  ASSERT_EQ(findings.size(), 1U);
  EXPECT_EQ(findings[0].message.body, "exported function is documented without `@return`");
  EXPECT_EQ(findings[0].message.suggestion,
            std::optional<std::string>("Add `@return` (or `@returns`) describing the value."));
}

// ------------------------------------------------------------ roxygen-param

TEST(RoxygenParam, MatchesParamsAgainstTheFormalsOfTheTopic) {
  const std::string_view cases[] = {
      // The documentation example: `z` matches nothing, `y` is undocumented.
      "#' Add two numbers\n#' @param x The first number.\n#' @param «z» The other one.\n"
      "#' @export\nadd <- function(x, «y») x + y\n",
      // Duplicates within one tag and across tags.
      "#' Title\n#' @param x,«x» Twice.\nf <- function(x) x\n",
      "#' Title\n#' @param x The x.\n#' @param «x» Again.\nf <- function(x) x\n",
      // A bare `@param`; names without a description still document.
      "#' Title\n#' «@param»\nf <- function() 1\n",
      "#' Title\n#' «@param x,y»\nf <- function(x, y) x\n",
      // `\ldots` documents the dots.
      "#' Title\n#' @param \\ldots Passed on.\nf <- function(...) 1\n",
      "#' Title\n#' @param \\dots Passed on.\nf <- function(...) 1\n",
      "#' Title\nf <- function(«...») 1\n",
      // A non-syntactic formal is documented by its name without backticks.
      "#' Title\n#' @param _data The data.\n#' @param ... More.\n"
      "transform.sf <- function(`_data`, ...) `_data`\n",
      "#' Title\n#' @param «data» The data.\nf <- function(«`_data`») 1\n",
      // A `@param` whose text yields no name may document any formal.
      "#' Title\n#' @param\n#'   `code`\nf <- function(x) x\n",
      // A block without tags is judged like any other.
      "#' Title\nf <- function(«a») a\n",
      // Inheriting blocks are exempt from coverage, not from duplicates.
      "#' Title\n#' @inheritParams g\n#' @param z Z.\n#' @param «z» Again.\nf <- function(x) x\n",
      // Blocks joined by `@rdname` pool their formals into the owner's topic.
      "#' Title\n#' @param x The x.\n#' @param y The y.\nf <- function(x) x\n\n"
      "#' @rdname f\ng <- function(y) y\n",
      "#' Title\n#' @param x The x.\nf <- function(x) x\n\n"
      "#' @describeIn f Another.\n#' @param y The y.\ng <- function(y, z) y\n",
      // A member documenting no function may document anything.
      "#' Title\n#' @param x The x.\n#' @param q The q.\nf <- function(x) x\n\n"
      "#' @rdname f\nNULL\n",
      // Only imports; not a function; no topic at all (no title, no
      // documenting tag): nothing to document the arguments in.
      "#' @importFrom stats median\nf <- function(x) x\n",
      "#' @export\nf <- function(x) x\n",
      "#' @keywords internal\n#' @export\nf <- function(x) x\n",
      "#' Title\n#' @param x The x.\nx <- 1\n",
      "#' Title\n#' @param x The x.\n#' @param «x» Again.\nx <- 1\n",
      "#' Title\n#' @param x The x.\n#' @noRd\nf <- function(x, y) x\n",
      // Without a project a titleless method is judged like any function.
      "#' @param x An object.\n#' @param «y» Nothing.\nprint.foo <- function(x, «...») x\n",
  };
  for (const std::string_view marked : cases) {
    expect_marked_in_package("roxygen-param", marked);
  }
}

TEST(RoxygenParam, NamesTheShapeOfEachFinding) {
  struct Case {
    std::string_view text;
    std::vector<std::string> bodies;
  };
  const Case cases[] = {
      {"#' Title\n#' @param x The x.\n#' @param z Other.\nf <- function(x, y) x\n",
       {"`@param z` does not match a formal argument of the documented function",
        "formal argument `y` is not documented with `@param`"}},
      {"#' Title\n#' @param x,x Twice.\nf <- function(x) x\n",
       {"`@param x` is documented more than once"}},
      {"#' Title\n#' @param\nf <- function() 1\n", {"`@param` requires a name and description"}},
      {"#' Title\n#' @param x,y\nf <- function(x, y) x\n", {"`@param x, y` has no description"}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(bodies("roxygen-param", c.text), c.bodies) << c.text;
  }
}

// ------------------------------------------------------- roxygen-unknown-tag

TEST(RoxygenUnknownTag, ReportsTagsOutsideTheKnownSetExactly) {
  struct Case {
    std::string_view tag;
    bool reported;
  };
  const Case cases[] = {
      {"exprot", true},     {"export", false},      {"returns", false},    {"R6method", false},
      {"prop", false},      {"Export", true},       {"includeRmd", false}, {"S3method", true},
      {"useDynLib", false}, {"templateVar", false}, {"parma", true},
  };
  for (const Case &c : cases) {
    const std::string tag = "@" + std::string(c.tag);
    const std::string marked =
        "#' Title\n#' " + (c.reported ? "«" + tag + "»" : tag) + " value\nf <- function() 1\n";
    expect_marked_in_package("roxygen-unknown-tag", marked);
  }
  EXPECT_EQ(bodies("roxygen-unknown-tag", "#' @exprot\nf <- 1\n"),
            std::vector<std::string>{"`@exprot` is not a tag roxygen2 understands"});
}

// ---------------------------------------------------------- roxygen-examples

TEST(RoxygenExamples, ReportsTheFirstSyntaxErrorOfEachSnippetInPlace) {
  const std::string_view cases[] = {
      // The documentation example: the unclosed call is reported on its line.
      "#' Add one\n#' @examples\n#' add_one«(»1\n#' @export\nadd_one <- function(x) x + 1\n",
      "#' Add one\n#' @examples\n#' add_one(1)\n#' add_one(2)\nadd_one <- function(x) x + 1\n",
      // Code on the tag line itself.
      "#' Add one\n#' @examples add_one(1)\nadd_one <- function(x) x + 1\n",
      // Inside an Rd wrapper the code is still parsed.
      "#' Add one\n#' @examples\n#' \\dontrun{\n#'   add_one(1 «+» )\n#' }\nf <- 1\n",
      "#' Add one\n#' @examples\n#' \\donttest{\n#'   add_one(1)\n#' }\n#' \\dontshow{x <- 1}\n"
      "f <- 1\n",
      // Rd-escaped braces stand for braces of the code: a block opened in
      // one `\dontshow{}` and closed in another, as `@examplesIf` writes it.
      "#' Add one\n#' @examples\n#' \\dontshow{if (interactive()) \\{}\n#' add_one(1)\n"
      "#' \\dontshow{\\}}\nf <- 1\n",
      "#' Add one\n#' @examples\n#' \\dontshow{if (FALSE) \\{ }\n#' 1 «+» )\n"
      "#' \\dontshow{ \\} }\nf <- 1\n",
      // A bare `#'` gives a blank line; `#'x` keeps the `x`.
      "#' Add one\n#' @examples\n#'x <- 1\n#'\n#' y <- x\nf <- 1\n",
      "#' Add one\n#' @examples\n#'x «)»\nf <- 1\n",
      // Nothing to parse.
      "#' Add one\n#' @examples\nf <- 1\n",
      "#' Add one\n#' @examples\n#'\n#'   \n#' @export\nf <- 1\n",
      // Each section is reported on its own.
      "#' Add one\n#' @examples\n#' 1 «+» )\n#' @examples\n#' g«(»\nf <- 1\n",
      // An `@examplesIf` condition and its code are parsed apart.
      "#' Add one\n#' @examplesIf interactive«(»\n#' add_one(1)\nf <- 1\n",
      "#' Add one\n#' @examplesIf interactive()\n#' add_one(1)\nf <- 1\n",
      // Not example sections.
      "#' Add one\n#' @param x add_one(\n#' @usage f(\nf <- 1\n",
  };
  for (const std::string_view marked : cases) {
    expect_marked_in_package("roxygen-examples", marked);
  }
}

TEST(RoxygenExamples, LabelsTheSnippetInTheMessage) {
  const Diagnostics condition = of_rule(
      "roxygen-examples", lint_in_package({"roxygen-examples"},
                                          "#' T\n#' @examplesIf interactive(\n#' 1 + )\nf <- 1\n"));
  ASSERT_EQ(condition.size(), 2U);
  EXPECT_TRUE(condition[0].message.body.starts_with("`@examplesIf` condition does not parse: "))
      << condition[0].message.body;
  EXPECT_TRUE(condition[1].message.body.starts_with("example code does not parse: "))
      << condition[1].message.body;
  EXPECT_EQ(condition[0].message.suggestion,
            std::optional<std::string>("`R CMD check` runs example code; fix the syntax error."));
}

TEST(RoxygenExamples, MapsPositionsOfCrlfFiles) {
  const std::string text = "#' T\r\n#' @examples\r\n#' x <- 1\r\n#' y <- )\r\nf <- 1\r\n";
  const Diagnostics findings =
      of_rule("roxygen-examples", lint_in_package({"roxygen-examples"}, text));
  ASSERT_EQ(findings.size(), 1U);
  EXPECT_EQ(text.substr(findings[0].range.start, findings[0].range.length()), "<-");
}

// ----------------------------------------------------------- roxygen2-compat

// The findings of `rules`, by file name and then as the text they cover, of
// a lint run over the package at `root`.
std::map<std::string, std::vector<std::string>>
package_findings(const std::string &root, const std::vector<std::string> &rules) {
  config::LintConfig lint;
  lint.select = rules;
  const Path inputs[] = {Path(root)};
  auto report = ide::lint_paths(inputs, lint, {}, std::make_shared<rindex::InstalledIndex>());
  EXPECT_TRUE(report);
  std::map<std::string, std::vector<std::string>> out;
  if (!report) {
    return out;
  }
  for (const ide::FileLintResult &result : report->results) {
    const std::string name = std::filesystem::path(result.path.str()).filename().string();
    for (const LintDiagnostic &finding : result.diagnostics) {
      out[name].push_back(std::string(finding.rule) + ": " + finding.message.body);
    }
  }
  return out;
}

TEST(Roxygen2Compat, FlagsNewSyntaxBelowEightAndMultiLineValuesFromIt) {
  struct Case {
    std::optional<std::string> version;
    std::string_view marked;
  };
  const std::string_view example =
      "#' Add one\n#' @inheritParams other «-verbose»\nadd_one <- function(x) x + 1\n";
  const std::string_view example_unmarked =
      "#' Add one\n#' @inheritParams other -verbose\nadd_one <- function(x) x + 1\n";
  const Case cases[] = {
      // The documentation example, and the same block at or above 8.0.0 or
      // with no version at all.
      {"7.3.2", example},
      {"8.0.0", example_unmarked},
      {"8.1", example_unmarked},
      {"8", example_unmarked},
      {std::nullopt, example_unmarked},
      {"not a version", example_unmarked},
      {"7.3.2", "#' Add one\n#' @inheritParams other\nadd_one <- function(x) x + 1\n"},
      // Tags only 8.0.0 knows.
      {"7.3.2", "#' A class\n#' «@R6method» new\n#' «@prop» name A name.\nx <- 1\n"},
      {"8.0.0", "#' A class\n#' @R6method new\n#' @prop name A name.\nx <- 1\n"},
      // Backtick-quoted names with spaces.
      {"7.3.2", "#' T\n#' @param «`a b`» A value.\nf <- function(`a b`) 1\n"},
      {"7.3.2", "#' T\n#' @param `ab` A value.\nf <- function(`ab`) 1\n"},
      {"8.0.0", "#' T\n#' @param `a b` A value.\nf <- function(`a b`) 1\n"},
      // Render-time code spans need markdown.
      {"7.3.2", "#' @md\n#' Uses «`Rd \\code{x}`» and `Rdx y` and `Rd`.\nx <- 1\n"},
      {"8.0.0", "#' @md\n#' Uses `Rd \\code{x}`.\nx <- 1\n"},
      // Single-line tags whose value runs on, from 8.0.0 on.
      {"8.0.0", "#' T\n#' «@rdname» shared\n#'   topic\nf <- function() 1\n"},
      {"8.0.0", "#' T\n#' @param x A long\n#'   description.\nf <- function(x) x\n"},
      {"7.3.2", "#' T\n#' @rdname shared\n#'   topic\nf <- function() 1\n"},
      {"8.0.0", "#' T\n#' @rdname shared\nf <- function() 1\n"},
  };
  for (const Case &c : cases) {
    FixtureOptions options;
    options.compat_roxygen2 = c.version;
    SCOPED_TRACE(c.version.value_or("(none)"));
    expect_marked_in_package("roxygen2-compat", c.marked, std::nullopt, options);
  }
}

TEST(Roxygen2Compat, NamesTheTargetedVersion) {
  struct Case {
    std::string version;
    std::string_view text;
    std::string body;
  };
  const Case cases[] = {
      {"7.3-2", "#' T\n#' @inheritParams other -verbose\nf <- 1\n",
       "`@inheritParams` argument filters require roxygen2 >= 8.0.0; older versions silently "
       "misread them as argument names (this project targets 7.3.2)"},
      {"7.3.2", "#' T\n#' @prop name A name.\nf <- 1\n",
       "`@prop` requires roxygen2 >= 8.0.0 (this project targets 7.3.2)"},
      {"7.1", "#' T\n#' @param `a b` A value.\nf <- 1\n",
       "a backtick-quoted name with spaces requires roxygen2 >= 8.0.0 (this project targets 7.1)"},
      {"7.3.2", "#' @md\n#' Uses `Rd \\code{x}`.\nx <- 1\n",
       "an `Rd expr` render-time code span requires roxygen2 >= 8.0.0; older versions render it "
       "as literal code (this project targets 7.3.2)"},
      {"8.0", "#' T\n#' @importFrom stats\n#'   median\nf <- 1\n",
       "roxygen2 8.0.0 warns when `@importFrom`'s value spans multiple lines (this project targets "
       "roxygen2 8.0)"},
  };
  for (const Case &c : cases) {
    FixtureOptions options;
    options.compat_roxygen2 = c.version;
    EXPECT_EQ(bodies("roxygen2-compat", c.text, options), std::vector<std::string>{c.body})
        << c.text;
  }
}

TEST(Roxygen2Compat, ReadsTheVersionFromThePackageDescription) {
  struct Case {
    std::string_view fields;
    std::vector<std::string> found;
  };
  const std::string prop = "roxygen2-compat: `@prop` requires roxygen2 >= 8.0.0 (this project "
                           "targets 7.2.1)";
  const Case cases[] = {
      {"RoxygenNote: 7.2.1\n", {prop}},
      {"Config/roxygen2/version: 7.2.1\nRoxygenNote: 8.0.0\n", {prop}},
      {"RoxygenNote: 8.0.0\n", {}},
      {"", {}},
  };
  for (const Case &c : cases) {
    orvex::testing::TempDir dir;
    dir.make_package("pkg", "Package: pkg\nVersion: 0.1.0\n" + std::string(c.fields));
    dir.write("pkg/R/a.R", "#' A class\n#' @prop name A name.\nx <- 1\n");
    const auto found = package_findings(dir / "pkg", {"roxygen2-compat"});
    const auto a = found.find("a.R");
    EXPECT_EQ(a == found.end() ? std::vector<std::string>{} : a->second, c.found) << c.fields;
  }
}

// ------------------------------------------------------ a package's topics

// A topic spread over two files, and S3 methods the NAMESPACE registers.
class DocumentedPackage : public ::testing::Test {
protected:
  void SetUp() override {
    dir_.make_package("pkg", "Package: pkg\nVersion: 0.1.0\nRoxygenNote: 7.3.2\n");
    dir_.write("pkg/NAMESPACE", "export(f)\nS3method(print, foo)\nS3method(format, foo)\n"
                                "S3method(summary, foo)\n");
    // `@method` registers the method, like `@export`; it documents nothing.
    dir_.write("pkg/R/summary.R",
               "#' @method summary foo\n#' @export\nsummary.foo <- function(object, ...) 1\n");
    dir_.write("pkg/R/a.R", kOwner);
    dir_.write("pkg/R/b.R", "#' Shared title\n#' @return A value.\n#' @rdname f\n"
                            "g <- function(y) y\n");
    dir_.write("pkg/R/methods.R", kMethods);
  }

  static constexpr std::string_view kOwner =
      "#' @param x The x.\n#' @param y The y of `g`.\n#' @export\nf <- function(x) x\n";
  static constexpr std::string_view kMethods = "#' @export\nprint.foo <- function(x, ...) x\n"
                                               "#' @export\n`format.foo` <- function(x, ...) x\n";
  const std::vector<std::string> rules_{"roxygen-title", "roxygen-return", "roxygen-param"};
  orvex::testing::TempDir dir_;
};

TEST_F(DocumentedPackage, TheWholeTopicAndTheNamespaceDecide) {
  EXPECT_EQ(package_findings(dir_ / "pkg", rules_),
            (std::map<std::string, std::vector<std::string>>{}));
}

TEST_F(DocumentedPackage, AFileAloneSeesOnlyItsOwnBlocks) {
  std::vector<std::string> owner;
  for (const LintDiagnostic &finding : lint_in_package(rules_, kOwner)) {
    owner.push_back(std::string(finding.rule) + ": " + finding.message.body);
  }
  EXPECT_EQ(owner, (std::vector<std::string>{
                       "roxygen-title: documentation block has no title",
                       "roxygen-param: `@param y` does not match a formal argument of the "
                       "documented function",
                       "roxygen-return: exported function is documented without `@return`",
                   }));
  const Diagnostics methods = lint_in_package(rules_, kMethods);
  // Blocks of `@export` alone make no topic: only their missing titles
  // are reported.
  EXPECT_EQ(of_rule("roxygen-title", methods).size(), 2U);
  EXPECT_EQ(of_rule("roxygen-return", methods).size(), 0U);
}

TEST_F(DocumentedPackage, ATitledMethodIsStillJudged) {
  dir_.write("pkg/R/methods.R", "#' Print a foo\n#' @param x A foo.\n#' @export\n"
                                "print.foo <- function(x, ...) x\n");
  EXPECT_EQ(package_findings(dir_ / "pkg", rules_),
            (std::map<std::string, std::vector<std::string>>{
                {"methods.R",
                 {"roxygen-return: exported function is documented without `@return`",
                  "roxygen-param: formal argument `...` is not documented with `@param`"}}}));
}

} // namespace
} // namespace orvex::linter
