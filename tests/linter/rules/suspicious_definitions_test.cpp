// The rules about function definitions and the names they take: a local
// function over a base-R name, calls of banned functions, exported
// functions nothing calls, and definitions overwritten before any use.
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
#include "src/ide/single_file.hpp"
#include "src/linter/check/entries.hpp"
#include "src/linter/rule_factories.hpp"
#include "tests/linter/rule_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::linter {
namespace {

using testing::expect_documented;
using testing::expect_marked;
using testing::range_text;
using testing::run_rule;
using testing::unmark;

// The one finding of `rule` on `text`, which must have exactly one.
LintDiagnostic only_finding(const Rule &rule, std::string_view text) {
  const Diagnostics findings = run_rule(rule, text);
  EXPECT_EQ(findings.size(), 1U) << text;
  return findings.empty() ? LintDiagnostic{} : findings.front();
}

// ---------------------------------------------------------- shadowed-builtin

TEST(ShadowedBuiltin, ReportsALocalFunctionOverABaseNameThatIsCalledLater) {
  const std::string_view cases[] = {
      // The documentation example.
      "«c» <- function(x, y) x\nc(2, 3)\n",
      "«paste» = function(...) NULL\npaste(\"a\")\n",
      // A backquoted binding, called as written.
      "«`c`» <- function(x) x\n`c`(1)\n",
      // A call in a nested function still reaches the file's binding.
      "«c» <- function(x) x\nf <- function() c(1)\n",
      // The inner binding captures the inner call; the outer one is never
      // called.
      "f <- function() {\n  «c» <- function(...) 1\n  c(2)\n}\n",
      "c <- function(x) x\nf <- function() {\n  «c» <- function(y) y\n  c(1)\n}\n",
      // The inner binding is not what a file-level call reaches.
      "f <- function() {\n  c <- function(...) 1\n}\nc(2)\n",
      // A value binding: R's lookup in call position skips it.
      "names <- names(x)\nnames(y)\n",
      // Never called afterwards, or only read as a value.
      "c <- function(x, y) x\n",
      "c <- function(x, y) x\nlapply(l, c)\n",
      "c(1)\nc <- function(x) x\n",
      // An earlier value binding is what the scope's name means first.
      "c <- 1\nc <- function(x) x\nc(2)\n",
      // Only `datasets` provides the name.
      "mtcars <- function() 1\nmtcars()\n",
      // Not ordinary assignments: a parameter, a `<<-` binding.
      "f <- function(c) c(1)\n",
      "f <- function() c <<- function(x) x\nc(1)\n",
      // Not a base-R name.
      "my_fun <- function() 1\nmy_fun()\n",
  };
  for (const std::string_view text : cases) {
    expect_marked("shadowed-builtin", text);
  }
}

TEST(ShadowedBuiltin, NamesTheBindingInItsTexts) {
  const std::unique_ptr<Rule> rule = rules::suspicious::make_shadowed_builtin_rule();
  const std::string text = "sum <- function(...) 0\nsum(1, 2)\n";
  const LintDiagnostic finding = only_finding(*rule, text);
  EXPECT_EQ(finding.rule, "shadowed-builtin");
  EXPECT_EQ(finding.message.name, "shadowed-builtin");
  EXPECT_EQ(range_text(text, finding), "sum");
  EXPECT_EQ(finding.message.body,
            "local binding `sum` shadows a base-R name later used in this scope");
  EXPECT_EQ(finding.message.suggestion,
            std::optional<std::string>(
                "Rename the local, or fully qualify the base call (e.g. `base::c`)."));
  EXPECT_FALSE(finding.fix);
  EXPECT_TRUE(rule->node_kinds().empty());
}

TEST(ShadowedBuiltin, DocumentsItself) {
  expect_documented(*rules::suspicious::make_shadowed_builtin_rule(),
                    {.first_sentence =
                         "Flag a local binding to a function whose name is exported by a default R "
                         "package when that name is later called in the same scope (`c <- "
                         "function(...) ...; c(2, 3)`).",
                     .enabled = true});
}

// ------------------------------------------------------ undesirable-function

config::FunctionAdvice
advice(std::initializer_list<std::pair<const std::string, std::string>> rows) {
  return config::FunctionAdvice(rows);
}

// The findings of `undesirable-function` on the unmarked text under the given
// table, which must be exactly at the marked ranges.
Diagnostics expect_undesirable(const config::UndesirableFunctionConfig &table,
                               std::string_view marked) {
  const testing::Marked expected = unmark(marked);
  config::LintConfig lint;
  lint.select = std::vector<std::string>{"undesirable-function"};
  lint.rules.undesirable_function = table;
  auto findings = ide::lint_source_in_memory(Path("-"), expected.text, lint);
  EXPECT_TRUE(findings);
  std::vector<cst::TextSpan> found;
  for (const LintDiagnostic &finding : findings ? *findings : Diagnostics{}) {
    found.push_back(finding.range);
  }
  EXPECT_EQ(found, expected.ranges) << expected.text;
  return findings ? *findings : Diagnostics{};
}

TEST(UndesirableFunction, ReportsCallsOfTheBuiltInSet) {
  const std::string_view cases[] = {
      // The documentation example.
      "«attach»(mtcars)\nmean(mpg)\n",
      "«setwd»(dir)\n",
      "f <- function() {\n  old <- «options»(digits = 3)\n  on.exit(«options»(old))\n}\n",
      "«Sys.setenv»(A = 1)\n«.libPaths»(\"lib\")\n«debugonce»(f)\n",
      "«\"setwd\"»(dir)\n",
      // Qualified, redefined, or bound as a parameter: not base R's call.
      "base::setwd(dir)\n",
      "setwd <- function(d) NULL\nsetwd(dir)\n",
      "f <- function(setwd) setwd(1)\n",
      // Not in the built-in set; `browser()` is another rule's business.
      "browser()\nlibrary(x)\nmean(x)\n",
      // Only calls count.
      "f <- setwd\n",
  };
  for (const std::string_view text : cases) {
    expect_undesirable(config::UndesirableFunctionConfig{}, text);
  }
}

TEST(UndesirableFunction, GivesTheTableAdviceAsTheSuggestion) {
  const std::unique_ptr<Rule> rule = rules::suspicious::make_undesirable_function_rule();
  const std::string text = "setwd(dir)\n";
  const LintDiagnostic finding = only_finding(*rule, text);
  EXPECT_EQ(finding.rule, "undesirable-function");
  EXPECT_EQ(range_text(text, finding), "setwd");
  EXPECT_EQ(finding.message.body, "call to undesirable function `setwd`");
  EXPECT_EQ(finding.message.suggestion,
            std::optional<std::string>("Avoid `setwd()`: use paths relative to the project root."));
  EXPECT_FALSE(finding.fix);
  EXPECT_FALSE(rule->default_enabled());
  EXPECT_EQ(rule->node_kinds(), std::vector<cst::CstKind>{cst::CstKind::CALL_EXPR});
}

TEST(UndesirableFunction, FollowsTheConfiguredTable) {
  using Suggestions = std::vector<std::optional<std::string>>;
  const config::FunctionAdvice filter_all = advice({{"filter_all", "use `across()`"}});
  struct Case {
    config::FunctionAdvice functions;
    config::FunctionAdvice extend;
    std::string_view marked;
    // The suggestion of each finding in order; none: without one.
    Suggestions suggestions;
  };
  const Case cases[] = {
      // An extension with empty advice: reported without a suggestion, and
      // the built-in set stays in force.
      {config::default_undesirable_functions(),
       advice({{"library", ""}}),
       "«library»(x)\n«setwd»(d)\n",
       {std::nullopt, "Avoid `setwd()`: use paths relative to the project root."}},
      // An empty `functions` table and no extension: nothing is banned.
      {{}, {}, "setwd(dir)\nattach(df)\n", {}},
      // `functions` replaces the built-in set.
      {filter_all, {}, "«filter_all»(x)\nsetwd(d)\n", {"Avoid `filter_all()`: use `across()`."}},
      // A name outside base R is reported after `pkg::` too, but not where
      // the file binds it.
      {filter_all, {}, "dplyr::«filter_all»(x)\n", {"Avoid `filter_all()`: use `across()`."}},
      {filter_all, {}, "filter_all <- function(x) x\nfilter_all(y)\n", {}},
      {filter_all, {}, "f <- function(filter_all) filter_all(y)\n", {}},
      // A name in both maps takes the extension's advice.
      {advice({{"setwd", "no"}}),
       advice({{"setwd", "use here::here()"}}),
       "«setwd»(d)\n",
       {"Avoid `setwd()`: use here::here()."}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.marked);
    config::UndesirableFunctionConfig table;
    table.functions = c.functions;
    table.extend_functions = c.extend;
    Suggestions suggestions;
    for (const LintDiagnostic &finding : expect_undesirable(table, c.marked)) {
      EXPECT_TRUE(finding.message.body.starts_with("call to undesirable function `"));
      suggestions.push_back(finding.message.suggestion);
    }
    EXPECT_EQ(suggestions, c.suggestions);
  }
}

TEST(UndesirableFunction, DocumentsItself) {
  expect_documented(*rules::suspicious::make_undesirable_function_rule(),
                    {.first_sentence =
                         "Flag a call to a function the project has banned, with the configured "
                         "alternative as the suggestion.",
                     .enabled = false});
}

// ----------------------------------------------------------- unused-function

TEST(UnusedFunction, ReportsARoxygenExportedFunctionTheFileNeverCalls) {
  const std::string_view cases[] = {
      // The documentation example.
      "#' Add one\n#'\n#' @export\n«add_one» <- function(x) {\n  x + 1\n}\n",
      // A name after the tag is not read: the block documents `add_one`.
      "#' @export other\n«add_one» <- function(x) x\n",
      "#' @export\n«add_one» = function(x) x\n",
      // Only the function under the block is exported.
      "#' @export\n«f» <- function() 1\ng <- function() 2\n",
      // Called in the file.
      "#' @export\nadd_one <- function(x) x + 1\nadd_one(1)\n",
      "#' @export\nadd_one <- function(x) x + 1\nf <- function() add_one(2)\n",
      // Not exported: no tag, or another tag.
      "add_one <- function(x) x + 1\n",
      "#' @exportS3Method\nadd_one <- function(x) x + 1\n",
      "#' @keywords internal\nadd_one <- function(x) x + 1\n",
      // Shaped like an S3 method, hidden, or not a function.
      "#' @export\nprint.myclass <- function(x, ...) NULL\n",
      "#' @export\n.helper <- function() 1\n",
      "#' @export\nx <- 5\n",
      // Not at the file's top level.
      "f <- function() {\n  #' @export\n  g <- function() 1\n  NULL\n}\n",
  };
  for (const std::string_view text : cases) {
    expect_marked("unused-function", text);
  }
}

TEST(UnusedFunction, NamesTheFunctionAndIsOffByDefault) {
  const std::unique_ptr<Rule> rule = rules::suspicious::make_unused_function_rule();
  const std::string text = "#' @export\nadd_one <- function(x) x + 1\n";
  const LintDiagnostic finding = only_finding(*rule, text);
  EXPECT_EQ(finding.rule, "unused-function");
  EXPECT_EQ(range_text(text, finding), "add_one");
  EXPECT_EQ(finding.message.body, "exported function `add_one` is never called");
  EXPECT_EQ(finding.message.suggestion,
            std::optional<std::string>(
                "Remove it, or stop exporting it if it is not part of the public API."));
  EXPECT_FALSE(finding.fix);

  auto unselected = ide::lint_source_in_memory(Path("-"), text, config::LintConfig{});
  ASSERT_TRUE(unselected);
  EXPECT_TRUE(testing::of_rule("unused-function", *unselected).empty());
}

TEST(UnusedFunction, DocumentsItself) {
  expect_documented(
      *rules::suspicious::make_unused_function_rule(),
      {.first_sentence = "Flag an exported function that nothing in the project calls.",
       .enabled = false});
}

// A package whose NAMESPACE exports functions of R/a.R, one of which R/b.R
// calls, with an S3 method it registers and a dotted function it does not.
class UnusedFunctionInAPackage : public ::testing::Test {
protected:
  void SetUp() override {
    dir_.make_package("pkg", "Package: pkg\nVersion: 0.1.0\n");
    dir_.write("pkg/NAMESPACE", "export(add_one)\nexport(called_elsewhere)\nexport(ns_only)\n"
                                "export(format.thing)\nS3method(print, myclass)\n");
    dir_.write("pkg/R/a.R", kA);
    dir_.write("pkg/R/b.R", "run <- function() called_elsewhere()\n");
  }

  // The names `unused-function` reports in R/a.R, linted in its package.
  std::vector<std::string> reported_in_package() const {
    config::LintConfig lint;
    lint.select = std::vector<std::string>{"unused-function"};
    const Path inputs[] = {Path(dir_ / "pkg")};
    auto report = ide::lint_paths(inputs, lint, {}, std::make_shared<rindex::InstalledIndex>());
    EXPECT_TRUE(report);
    std::vector<std::string> names;
    if (!report) {
      return names;
    }
    for (const ide::FileLintResult &result : report->results) {
      if (std::filesystem::path(result.path.str()).filename() != "a.R") {
        EXPECT_TRUE(testing::of_rule("unused-function", result.diagnostics).empty())
            << result.path.str();
        continue;
      }
      for (const LintDiagnostic &finding : result.diagnostics) {
        names.emplace_back(kA.substr(finding.range.start, finding.range.length()));
      }
    }
    return names;
  }

  static constexpr std::string_view kA = "#' @export\n"
                                         "add_one <- function(x) x + 1\n"
                                         "#' @export\n"
                                         "called_elsewhere <- function() 1\n"
                                         "ns_only <- function() 2\n"
                                         "#' @export\n"
                                         "print.myclass <- function(x, ...) NULL\n"
                                         "#' @export\n"
                                         "format.thing <- function(x, ...) NULL\n"
                                         "internal <- function() 3\n";
  orvex::testing::TempDir dir_;
};

TEST_F(UnusedFunctionInAPackage, WithTheProjectTheNamespaceAndOtherFilesDecide) {
  // `called_elsewhere` is read by b.R; `ns_only` is exported by NAMESPACE
  // alone; `format.thing` is no registered method, `print.myclass` is.
  EXPECT_EQ(reported_in_package(),
            (std::vector<std::string>{"add_one", "ns_only", "format.thing"}));
}

TEST_F(UnusedFunctionInAPackage, WithoutAProjectOnlyTheFileDecides) {
  const Diagnostics findings = testing::lint_with({"unused-function"}, kA);
  std::vector<std::string> names;
  for (const LintDiagnostic &finding : findings) {
    names.emplace_back(kA.substr(finding.range.start, finding.range.length()));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"add_one", "called_elsewhere"}));
}

// -------------------------------------------- duplicated-function-definition

TEST(DuplicatedFunctionDefinition, ReportsARedefinitionBeforeAnyUse) {
  const std::string_view cases[] = {
      // The documentation examples.
      "calc <- function(x) {\n  x + 1\n}\n\n«calc» <- function(x) {\n  x * 2\n}\n\ncalc(3)\n",
      "process <- function(data) {\n  clean <- function(x) x[!is.na(x)]\n"
      "  «clean» <- function(x) x[x > 0]\n  clean(data)\n}\n",
      // Three in a row: each pairs with its nearest namesake.
      "f <- function() 1\n«f» <- function() 2\n«f» <- function() 3\n",
      // Names and lists interleaved: a pair is made within each list only,
      // across the block between the two top-level definitions of `f`.
      "f <- function() 1\ng <- function() 1\n{\n  f <- function() 2\n  «f» <- function() 3\n}\n"
      "«g» <- function() 2\n«f» <- function() 4\n",
      // A recursive call inside the first definition is no use.
      "f <- function(n) if (n > 0) f(n - 1) else 0\n«f» <- function(n) 0\n",
      // Other statements between them do not matter; `=` counts.
      "f = function() 1\nx <- 2\n«f» = function() 2\n",
      // Used before being replaced.
      "f <- function() 1\nf()\nf <- function() 2\n",
      "f <- function() 1\ng <- function() f()\nf <- function() 2\n",
      // Not siblings of one statement list.
      "if (x) f <- function() 1 else f <- function() 2\n",
      "g <- function() {\n  f <- function() 1\n}\nh <- function() {\n  f <- function() 2\n}\n",
      "f <- function() 1\n{\n  f <- function() 2\n}\n",
      // The first is not a function definition.
      "f <- 1\nf <- function() 2\n",
      "f <- function() 1\ng <- function() 2\n",
  };
  for (const std::string_view text : cases) {
    expect_marked("duplicated-function-definition", text);
  }
}

TEST(DuplicatedFunctionDefinition, NamesTheLineOfTheEarlierDefinition) {
  const std::unique_ptr<Rule> rule = rules::suspicious::make_duplicated_function_definition_rule();
  struct Case {
    std::string_view text;
    std::vector<std::string_view> bodies;
  };
  const Case cases[] = {
      {"calc <- function(x) {\n  x + 1\n}\n\ncalc <- function(x) {\n  x * 2\n}\n\ncalc(3)\n",
       {"function `calc` is redefined here; the definition on line 1 is never used"}},
      {"process <- function(data) {\n  clean <- function(x) x[!is.na(x)]\n"
       "  clean <- function(x) x[x > 0]\n  clean(data)\n}\n",
       {"function `clean` is redefined here; the definition on line 2 is never used"}},
      {"f <- function() 1\n\nf <- function() 2\nf <- function() 3\n",
       {"function `f` is redefined here; the definition on line 1 is never used",
        "function `f` is redefined here; the definition on line 3 is never used"}},
      // Lines count line feeds only, after multi-byte characters too.
      {"# \xC3\xA9t\xC3\xA9\r\nf <- function() 1\r\nf <- function() 2\r\n",
       {"function `f` is redefined here; the definition on line 2 is never used"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const Diagnostics findings = run_rule(*rule, c.text);
    ASSERT_EQ(findings.size(), c.bodies.size());
    for (std::size_t i = 0; i < findings.size(); ++i) {
      EXPECT_EQ(findings[i].rule, "duplicated-function-definition");
      EXPECT_EQ(findings[i].message.body, c.bodies[i]);
      EXPECT_EQ(findings[i].message.suggestion,
                std::optional<std::string>("Remove the definition that is overwritten, or give "
                                           "one of them a different name."));
      EXPECT_FALSE(findings[i].fix);
    }
  }
}

TEST(DuplicatedFunctionDefinition, DocumentsItself) {
  expect_documented(*rules::suspicious::make_duplicated_function_definition_rule(),
                    {.first_sentence =
                         "Flag a function name defined twice among the same run of statements, "
                         "where the earlier definition is replaced before it is ever used.",
                     .enabled = true});
}

} // namespace
} // namespace orvex::linter

namespace orvex::linter {
namespace {

// A definition is overwritten only within one statement list: two files of
// a package that each define `helper` once are not reported, a file that
// defines it twice is, on its later definition.
TEST(DuplicatedFunctionDefinitionInAPackage, JudgesEachFileOnItsOwn) {
  orvex::testing::TempDir dir;
  dir.make_package("pkg", "Package: pkg\nVersion: 0.1.0\n");
  dir.write("pkg/R/a.R", "helper <- function() 1\n");
  dir.write("pkg/R/b.R", "helper <- function() 2\n");
  dir.write("pkg/R/c.R", "twice <- function() 1\ntwice <- function() 2\n");
  config::LintConfig lint;
  lint.select = std::vector<std::string>{"duplicated-function-definition"};
  const Path inputs[] = {Path(dir / "pkg")};
  auto report = ide::lint_paths(inputs, lint, {}, std::make_shared<rindex::InstalledIndex>());
  ASSERT_TRUE(report);
  std::vector<std::pair<std::string, std::uint32_t>> found;
  for (const ide::FileLintResult &result : report->results) {
    for (const LintDiagnostic &finding : result.diagnostics) {
      found.emplace_back(std::filesystem::path(result.path.str()).filename().string(),
                         finding.range.start);
    }
  }
  EXPECT_EQ(found, (std::vector<std::pair<std::string, std::uint32_t>>{{"c.R", 22}}));
}

} // namespace
} // namespace orvex::linter
