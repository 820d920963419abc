// The call-argument rules `missing-argument`, `duplicated-arguments` and
// `rep-times-ignored`, and `internal-function` on `:::` accesses, in and out
// of packages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/ide/lint_paths.hpp"
#include "src/linter/rule_factories.hpp"
#include "tests/linter/rule_fixture.hpp"
#include "tests/support/required_tool.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::linter::testing {
namespace {

using orvex::testing::TempDir;

// The texts every finding of a rule carries: the message body (when it is
// the same for every finding) and the suggestion; never a fix.
struct ArgumentTexts {
  std::optional<std::string_view> body;
  std::string_view suggestion;
};

void expect_texts(const Diagnostics &findings, const ArgumentTexts &texts) {
  for (const LintDiagnostic &finding : findings) {
    if (texts.body) {
      EXPECT_EQ(finding.message.body, *texts.body);
    }
    EXPECT_EQ(finding.message.suggestion, std::optional<std::string>(texts.suggestion));
    EXPECT_FALSE(finding.fix) << finding.message.body;
  }
}

// The documented first sentence, defaults, and an example that the rule
// flags when linted on its own.
void expect_documented_example(const Rule &rule, std::string_view first_sentence,
                               std::string_view caption, std::string_view code) {
  SCOPED_TRACE(rule.id());
  EXPECT_TRUE(rule.description().starts_with(first_sentence)) << rule.description();
  EXPECT_EQ(rule.severity(), Severity::Warning);
  EXPECT_TRUE(rule.default_enabled());
  const std::vector<RuleExample> examples = rule.examples();
  ASSERT_EQ(examples.size(), 1U);
  EXPECT_EQ(examples[0].caption, caption);
  EXPECT_EQ(examples[0].code, code);
  EXPECT_FALSE(of_rule(rule.id(), lint_with({std::string(rule.id())}, code)).empty());
  EXPECT_FALSE(rule.example_compat().r);
  EXPECT_TRUE(rule.example_extra_rules().empty());
  EXPECT_TRUE(rule.example_files().empty());
}

// A snippet, with the findings of one rule marked, and whether R can run it
// on its own (base R only, so that its verdict means something).
struct ArgumentCase {
  std::string_view marked;
  bool runs_in_r = true;
};

// Each snippet the table lets R run: the error message of evaluating it in a
// fresh environment where `x` is 1, or "" when it runs. One R process for
// the whole table.
std::vector<std::string> r_errors(std::span<const ArgumentCase> cases, const TempDir &dir) {
  const std::string script = dir.path() + "/run.R";
  const std::string out = dir.path() + "/out.txt";
  std::vector<std::string> files;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    files.push_back(dir.path() + "/case" + std::to_string(i) + ".R");
    std::ofstream(files.back(), std::ios::binary) << unmark(cases[i].marked).text;
  }
  {
    std::ofstream r(script);
    r << "files <- commandArgs(trailingOnly = TRUE)\n"
      << "res <- vapply(files, function(f) tryCatch({\n"
      << "  env <- new.env(); assign('x', 1, env)\n"
      << "  for (e in parse(f, keep.source = FALSE)) eval(e, env); ''\n"
      << "}, error = function(e) gsub('\\n', ' ', conditionMessage(e))), character(1))\n"
      << "writeLines(res, '" << out << "')\n";
  }
  std::string command = "Rscript --vanilla '" + script + "'";
  for (const std::string &file : files) {
    command += " '" + file + "'";
  }
  command += " > /dev/null 2>&1";
  std::vector<std::string> errors;
  if (std::system(command.c_str()) != 0) {
    return errors;
  }
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) {
    errors.push_back(line);
  }
  return errors;
}

bool rscript_on_path() { return std::system("command -v Rscript > /dev/null 2>&1") == 0; }

// Runs every case of the table that R can run, and checks that R fails on
// exactly the cases where the rule reports something, with `error_part` in
// its message.
void expect_r_agrees(std::string_view rule, std::span<const ArgumentCase> cases,
                     std::string_view error_part) {
  SCOPED_TRACE(rule);
  std::vector<ArgumentCase> runnable;
  for (const ArgumentCase &c : cases) {
    if (c.runs_in_r) {
      runnable.push_back(c);
    }
  }
  const TempDir dir;
  const std::vector<std::string> errors = r_errors(runnable, dir);
  ASSERT_EQ(errors.size(), runnable.size()) << "R did not run the cases";
  for (std::size_t i = 0; i < runnable.size(); ++i) {
    SCOPED_TRACE(runnable[i].marked);
    const bool reported = !unmark(runnable[i].marked).ranges.empty();
    EXPECT_EQ(!errors[i].empty(), reported) << "R: " << errors[i];
    if (reported) {
      EXPECT_NE(errors[i].find(error_part), std::string::npos) << errors[i];
    }
  }
}

// Empty arguments: reported only to the functions that evaluate their `...`
// like `list(...)`, trailing ones included; valid elsewhere.
constexpr ArgumentCase kMissingArgumentCases[] = {
    {"paste(\"a\", «,» \"b\")\n"},
    {"list(x, «,» 1)\n"},
    {"list(x«,» )\n"},
    {"list(«,» x)\n"},
    {"list(x,\n  «,»x)\n"},
    {"data.frame(a = x«,» )\n"},
    {"sum(x, «,» «,» x)\n"},
    {"c(1, a = «,» 2)\n"},
    {"base::list(x«,» )\n"},
    {"cbind(x, «,» x)\n"},
    {"file.path(\"a\"«,» )\n"},
    // Nested calls are judged each on its own.
    {"list(list(x«,» ), 1)\n"},
    {"identity(list(x«,» ))\n"},
    // Quoting functions keep the empty symbol.
    {"alist(x, , drop = FALSE)\n"},
    {"quote(g(, 1))\n"},
    {"bquote(f(, x))\n"},
    {"expression(f(, 1))\n"},
    {"f <- function(x) substitute(x)\nf(g(, 1))\n"},
    // Closures whose formals take the empty argument, or give it a default.
    {"setNames(, x)\n"},
    {"matrix(, 1)\nrep(1, , 1)\nseq(1, )\n"},
    {"paste(\"a\", sep = )\n"},
    // Subscripts, subsetting methods and unknown functions.
    {"m <- matrix(1:4, 2)\nm[, 1]\nm[1, ]\n"},
    {"`[.data.table`(dt, , 1)\n", false},
    {"f(a, , b)\ng(a, )\n", false},
    // A local function of the same name.
    {"list <- function(...) 1\nlist(x, )\n"},
    {"list()\nc()\n"},
    // A comment after an argument is no empty argument.
    {"x <- 1\nlist(a = 1, # why\n  b = x # last\n)\n"},
    {"x <- 1\nc(x, # why\n  x)\n"},
    {"list(x, # why\n«,» 1)\n"},
    {"x <- 1\nlist(a = x,\n  #' doc\n  b = x)\n"},
};

TEST(MissingArgument, ReportsEmptyArgumentsOnlyWhereRRejectsThem) {
  for (const ArgumentCase &c : kMissingArgumentCases) {
    const Diagnostics findings = expect_marked("missing-argument", c.marked);
    for (const LintDiagnostic &finding : findings) {
      EXPECT_TRUE(finding.message.body == "call contains an empty argument before this comma" ||
                  finding.message.body == "call contains an empty argument after this comma")
          << finding.message.body;
    }
    expect_texts(findings, {std::nullopt, "Supply the intended argument explicitly."});
  }
  // The comma after the empty slot, or the last comma for a trailing one.
  EXPECT_EQ(lint_with({"missing-argument"}, "list(1, , 2)\n").front().message.body,
            "call contains an empty argument before this comma");
  EXPECT_EQ(lint_with({"missing-argument"}, "list(1, )\n").front().message.body,
            "call contains an empty argument after this comma");
}

TEST(MissingArgument, ReportsExactlyTheCallsRRejects) {
  if (!rscript_on_path()) {
    ORVEX_SKIP_MISSING_TOOL("Rscript is not on the PATH");
  }
  // "argument 2 is empty" from the builtins, "argument is missing, with no
  // default" from the closures that evaluate `list(...)`.
  std::vector<ArgumentCase> cases(std::begin(kMissingArgumentCases),
                                  std::end(kMissingArgumentCases));
  expect_r_agrees("missing-argument", cases, "argument");
}

TEST(MissingArgument, DocumentsItself) {
  expect_documented_example(*rules::correctness::make_missing_argument_rule(),
                            "Flag an empty, non-trailing call argument such as `f(a, , b)`.",
                            "The second call argument is missing:", "paste(\"a\", , \"b\")\n");
}

// Repeated names: reported only where R's matching binds one formal twice.
constexpr ArgumentCase kDuplicatedArgumentCases[] = {
    {"f <- function(a, b) 1\nf(a = 1, «a» = 2)\n"},
    {"f <- function(a, b) 1\nf(\"a\" = 1, «a» = 2)\n"},
    {"f <- function(a) 1\nf(a = 1, «a» = 2, «a» = 3)\n"},
    // A prefix of a formal before the dots binds it partially.
    {"g <- function(abc, ...) 1\ng(a = 1, «a» = 2)\n"},
    {"k <- function(xy, z) 1\nk(x = 1, «x» = 2)\n"},
    // Formals after the dots bind only by their full name.
    {"h <- function(..., abc) 1\nh(a = 1, a = 2)\n"},
    {"h <- function(..., abc) 1\nh(abc = 1, «abc» = 2)\n"},
    // Closures of the default packages, bare or with their package.
    {"paste(\"a\", sep = \"\", «sep» = \"-\")\n"},
    {"mean(x = 1, «x» = 2)\n"},
    {"base::mean(x = 1, «x» = 2)\n"},
    {"lapply(1, FUN = identity, «FUN» = identity)\n"},
    {"outer <- function() {\n  inner <- function(n) n\n  inner(n = 1, «n» = 2)\n}\nouter()\n"},
    // Names that go to `...` are kept, each with its value.
    {"c(i = 1, i = 2)\nbase::c(a = 1, a = 2)\n"},
    {"list(a = 1, a = 2)\ndata.frame(a = 1, a = 2)\n"},
    {"structure(1, class = \"a\", class = \"b\")\n"},
    {"paste(\"a\", se = \"\", se = \"-\")\n"},
    {"f <- function(a, b) 1\nf(a = 1, b = 2)\nf(1, 1)\n"},
    // A redefined callee, an unknown one, a primitive.
    {"mean <- function(...) 1\nmean(x = 1, x = 2)\n"},
    {"mutate(y = 2, y = y + 1)\ndiv(class = \"a\", class = \"b\")\nobj$m(a = 1, a = 2)\n", false},
    {"rep_len(1, length.out = 2, «length.out» = 3)\n"},
    // Primitives match in C code, each its own way, and are left alone,
    // although `rep` fails here as a closure would.
    {"rep(1, times = 2, times = 3)\n", false},
};

TEST(DuplicatedArguments, ReportsNamesRMatchesToOneFormalTwice) {
  for (const ArgumentCase &c : kDuplicatedArgumentCases) {
    const Diagnostics findings = expect_marked("duplicated-arguments", c.marked);
    expect_texts(findings, {std::nullopt, "Remove or rename the duplicate argument."});
    for (const LintDiagnostic &finding : findings) {
      EXPECT_TRUE(finding.message.body.ends_with("` is supplied more than once in this call"))
          << finding.message.body;
    }
  }
}

TEST(DuplicatedArguments, ReportsExactlyTheCallsRRejects) {
  if (!rscript_on_path()) {
    ORVEX_SKIP_MISSING_TOOL("Rscript is not on the PATH");
  }
  std::vector<ArgumentCase> cases(std::begin(kDuplicatedArgumentCases),
                                  std::end(kDuplicatedArgumentCases));
  expect_r_agrees("duplicated-arguments", cases, "matched by multiple actual arguments");
}

TEST(DuplicatedArguments, DocumentsItself) {
  expect_documented_example(
      *rules::correctness::make_duplicated_arguments_rule(),
      "Flag a call that supplies the same argument name more than once (`f(a = 1, a = 2)`).",
      "The argument `x` is supplied twice:", "mean(x = 1, x = 2)\n");
}

TEST(RepTimesIgnored, ReportsTimesBesideALengthOut) {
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

TEST(RepTimesIgnored, LeavesALocallyDefinedRepAlone) {
  expect_marked("rep-times-ignored",
                "rep <- function(x, times, length.out) x\nrep(x, times = 2, length.out = 10)\n");
  expect_marked("rep-times-ignored", "f <- function(rep) rep(x, times = 2, length.out = 10)\n");
}

TEST(RepTimesIgnored, DocumentsItself) {
  expect_documented_example(
      *rules::correctness::make_rep_times_ignored_rule(),
      "Flag a base `rep()` call that supplies both `times` and `length.out`.",
      "`length.out` normally overrides `times`:", "rep(x, times = 2, length.out = 10)\n");
}

TEST(InternalFunction, ReportsTripleColonAccessOutsideAnyPackage) {
  struct Case {
    std::string_view marked;
    std::string_view body;
    std::string_view suggestion;
  };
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
    ASSERT_EQ(findings.size(), 1U) << c.marked;
    EXPECT_EQ(findings[0].message.body, c.body);
    EXPECT_EQ(findings[0].message.suggestion, std::optional<std::string>(c.suggestion));
    EXPECT_FALSE(findings[0].fix);
  }
  expect_marked("internal-function", "utils::head(x)\nx <- base::paste\n");
  // Quoted code and formulas are data; the callee of a quoting call is not.
  expect_marked("internal-function", "q <- quote(pkg:::f(x))\nb <- bquote(g(pkg:::h(.(y))))\n"
                                     "m <- y ~ pkg:::s(x)\nz <- «rlang:::expr»(a)\n");
}

// The package the file belongs to, read from its DESCRIPTION on disk when
// the file is linted alone.
TEST(InternalFunction, SkipsTheFilesOwnPackageReadFromDisk) {
  const TempDir dir;
  dir.make_package("mypkg", "Package: mypkg\nVersion: 0.1.0\n");
  const std::string text = "mypkg:::internal_fn()\n«otherpkg:::internal_fn»()\n";
  for (const std::string_view file : {"mypkg/R/a.R", "mypkg/tests/testthat/test-a.R"}) {
    FixtureOptions options;
    options.path = dir / file;
    expect_marked("internal-function", text, std::nullopt, options);
  }
  // Outside the package, its own name is another package's.
  FixtureOptions outside;
  outside.path = dir / "script.R";
  expect_marked("internal-function", "«mypkg:::internal_fn»()\n", std::nullopt, outside);
}

// A whole-package run: the package's facts name it.
TEST(InternalFunction, SkipsTheFilesOwnPackageInAProjectRun) {
  const TempDir dir;
  dir.make_package("mypkg", "Package: mypkg\nVersion: 0.1.0\n");
  dir.write("mypkg/R/a.R", "f <- function() mypkg:::g()\nh <- function() otherpkg:::g()\n");
  dir.write("mypkg/tests/testthat/test-a.R", "mypkg:::g()\n");
  // A DESCRIPTION without a name: nothing is its own package.
  dir.make_package("noname", "Version: 0.1.0\n");
  dir.write("noname/R/b.R", "noname:::g()\n");
  const Path inputs[] = {Path(dir.path())};
  config::LintConfig lint;
  lint.select = {"internal-function"};
  auto report = ide::lint_paths(inputs, lint, {}, std::make_shared<const rindex::InstalledIndex>());
  ASSERT_TRUE(report) << check::display_lint_error(report.error());
  std::vector<std::string> flagged;
  for (const ide::FileLintResult &result : report->results) {
    for (const LintDiagnostic &finding : result.diagnostics) {
      ASSERT_TRUE(result.text);
      flagged.push_back(
          std::string(result.path.str().substr(dir.path().size() + 1)) + ": " +
          std::string(result.text->view().substr(finding.range.start, finding.range.length())));
    }
  }
  EXPECT_EQ(flagged,
            (std::vector<std::string>{"mypkg/R/a.R: otherpkg:::g", "noname/R/b.R: noname:::g"}));
}

TEST(InternalFunction, DocumentsItself) {
  expect_documented_example(
      *rules::correctness::make_internal_function_rule(),
      "Flag `pkg:::name`, which reaches past a package's namespace to an object it "
      "never exported.",
      "Calling an unexported function through `:::`:", "utils:::.getHelpFile(path)\n");
}

} // namespace
} // namespace orvex::linter::testing
