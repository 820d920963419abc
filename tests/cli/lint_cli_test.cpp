// `orvex lint` end to end: exit codes, the three output formats, fixes on
// files and on standard input, the usage errors, and every prefix of the
// statements a user types.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/rindex/index_meta.hpp"
#include "src/rindex/package_index.hpp"
#include "tests/cli/binary_support.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/typed_statements.hpp"

namespace orvex::cli::testing {
namespace {

namespace fs = std::filesystem;

// A DESCRIPTION with every field R requires.
constexpr std::string_view kCompleteDescription = R"(Package: pkg
Version: 0.1.0
Title: A Package
Description: Does things.
Authors@R: person("A", "B", email = "a@b.org", role = c("aut", "cre"))
License: MIT
)";

// Each file reads what it defines, which keeps its names from being unused
// bindings.
constexpr std::string_view kLeftover = "f <- function(x) {\n  browser()\n  x + 1\n}\nf(1)\n";

class LintCliTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_.make_package("pkg", kCompleteDescription);
    dir_.write("pkg/R/clean.R", "g <- function() 1\ng()\n");
  }

  BinaryRun lint(std::vector<std::string> args, std::optional<std::string> stdin_text = {},
                 std::optional<int> cpu = {}) {
    args.insert(args.begin(), "lint");
    BinaryOptions options;
    options.cpu = cpu;
    options.working_directory = dir_.path();
    options.stdin_text = std::move(stdin_text);
    // Keep the run away from any index cache of the machine.
    options.environment["ORVEX_CACHE_DIR"] = dir_ / "cache";
    return run_orvex(args, options);
  }

  orvex::testing::TempDir dir_;
};

TEST_F(LintCliTest, ExitCodesFollowTheFindings) {
  const BinaryRun clean = lint({"--verbose", "pkg"});
  EXPECT_EQ(clean.exit_code, 0) << clean.err;
  EXPECT_EQ(clean.err, "2 file(s) checked, no findings\n");

  dir_.write("pkg/R/debug.R", std::string(kLeftover));
  const BinaryRun found = lint({"--output", "concise", "pkg"});
  EXPECT_EQ(found.exit_code, 1);
  EXPECT_EQ(found.err,
            "pkg/R/debug.R:2:3: warning [browser] leftover `browser()` debugging call\n");
  EXPECT_EQ(found.out, "");

  const BinaryRun unknown = lint({"--select", "no-such-rule", "pkg"});
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_EQ(unknown.err, "error: unknown lint rule: `no-such-rule`\n");

  const BinaryRun missing = lint({"nowhere"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_NE(missing.err.find("error: failed while scanning nowhere: path does not exist"),
            std::string::npos)
      << missing.err;

  dir_.write("pkg/R/broken.R", "f(\n");
  const BinaryRun blocked = lint({"--output", "concise", "pkg/R/broken.R"});
  EXPECT_EQ(blocked.exit_code, 1) << "a syntax error is a finding";
  EXPECT_NE(blocked.err.find("error [syntax-error]"), std::string::npos) << blocked.err;
}

// Whatever the number of threads, a package's report is the same bytes
// with the same exit code: on one CPU every step of the run is on one
// thread, on all of them the files are read, analysed and rendered side by
// side and the package is read ahead. The files define, read and source one
// another, and some have findings of their own.
TEST_F(LintCliTest, OneThreadAndEveryThreadGiveTheSameReport) {
  std::string exports;
  for (int i = 0; i < 48; ++i) {
    const std::string n = std::to_string(i);
    const std::string next = std::to_string((i + 1) % 48);
    std::string text = "f" + n + " <- function(x) {\n  y <- f" + next + "(x)\n";
    if (i % 5 == 0) {
      text += "  browser()\n";
    }
    if (i % 7 == 0) {
      text += "  undefined_" + n + "(y)\n";
    }
    text += "  x == NA\n}\n";
    if (i % 3 == 0) {
      text += "unused_" + n + " <- function() 1\n";
    }
    dir_.write("pkg/R/f" + n + ".R", text);
    if (i % 4 == 0) {
      exports += "export(f" + n + ")\n";
    }
  }
  dir_.write("pkg/NAMESPACE", exports + "importFrom(stats, median)\n");
  dir_.write("pkg/tests/testthat/helper-data.R", "make_data <- function() 1\n");
  dir_.write("pkg/tests/testthat/test-f.R", "x <- make_data()\nf0(x)\n");
  dir_.write("scripts/main.R", "source(\"util.R\")\nhelper(1)\n");
  dir_.write("scripts/util.R", "helper <- function(x) x\nunused <- 2\n");
  const int cpu = orvex::cli::testing::first_allowed_cpu();
  for (const std::vector<std::string> &args :
       std::vector<std::vector<std::string>>{{"--output", "json", "pkg", "scripts"},
                                             {"--output", "concise", "pkg", "scripts"},
                                             {"--output", "json", "pkg/R/f5.R"}}) {
    const BinaryRun every = lint(args);
    const BinaryRun one = lint(args, std::nullopt, cpu);
    EXPECT_EQ(every.exit_code, 1) << args[1];
    EXPECT_EQ(one.exit_code, every.exit_code) << args[1];
    EXPECT_EQ(one.out, every.out) << args[1];
    EXPECT_EQ(one.err, every.err) << args[1];
  }
}

// The JSON report is written as the files are linted; its findings are
// those of the concise report, in the same order: each package's
// DESCRIPTION before its R files, the packages in path order.
TEST_F(LintCliTest, JsonListsTheFindingsInTheOrderOfTheConciseReport) {
  for (const std::string package : {"b", "a"}) {
    // Fields are missing: the DESCRIPTION has findings of its own.
    dir_.make_package(package, "Package: pkg\nVersion: 0.1.0\n");
    for (int i = 0; i < 12; ++i) {
      dir_.write(package + "/R/f" + std::to_string(i) + ".R", std::string(kLeftover));
    }
  }
  const BinaryRun json = lint({"--output", "json", "b", "a"});
  const BinaryRun concise = lint({"--output", "concise", "b", "a"});
  ASSERT_EQ(json.exit_code, 1) << json.err;
  std::vector<std::string> json_paths;
  for (const nlohmann::json &finding : nlohmann::json::parse(json.out)) {
    json_paths.push_back(finding["path"]);
  }
  std::vector<std::string> concise_paths;
  std::size_t start = 0;
  for (std::size_t end = concise.err.find('\n'); end != std::string::npos;
       start = end + 1, end = concise.err.find('\n', start)) {
    const std::string line = concise.err.substr(start, end - start);
    concise_paths.push_back(line.substr(0, line.find(':')));
  }
  EXPECT_EQ(json_paths, concise_paths);
  ASSERT_FALSE(json_paths.empty());
  EXPECT_EQ(json_paths.front(), "a/DESCRIPTION");
}

TEST_F(LintCliTest, JsonIsAnArrayThatReadsBack) {
  const BinaryRun none = lint({"--output", "json", "pkg"});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.out, "[]\n");

  dir_.write("pkg/R/debug.R", std::string(kLeftover));
  const BinaryRun found = lint({"--output", "json", "pkg"});
  ASSERT_EQ(found.exit_code, 1) << found.err;
  const nlohmann::json report = nlohmann::json::parse(found.out);
  ASSERT_EQ(report.size(), 1U);
  const nlohmann::json &finding = report[0];
  EXPECT_EQ(finding["rule"], "browser");
  EXPECT_EQ(finding["severity"], "Warning");
  EXPECT_EQ(finding["path"], "pkg/R/debug.R");
  EXPECT_EQ(finding["range"]["start"], kLeftover.find("browser"));
  EXPECT_EQ(finding["message"]["suggestion"], "Remove the `browser()` call.");
  EXPECT_EQ(finding["fix"]["applicability"], "unsafe");
  EXPECT_EQ(finding["fix"]["content"], "");
}

TEST_F(LintCliTest, PrettyShowsTheSnippetAndTheHelpLine) {
  dir_.write("pkg/R/debug.R", std::string(kLeftover));
  const BinaryRun run = lint({"pkg/R/debug.R"});
  ASSERT_EQ(run.exit_code, 1);
  // The fix `--fix` leaves alone says how to apply it.
  for (const std::string_view part : {"browser", "pkg/R/debug.R", "  browser()", "^^^^^^^^^",
                                      "  = help: Remove the `browser()` call. (unsafe fix: `--fix "
                                      "--unsafe-fixes` applies it)\n"}) {
    EXPECT_NE(run.err.find(part), std::string::npos) << part << "\n" << run.err;
  }
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "no colour off a terminal";
  const BinaryRun coloured = lint({"--color", "always", "pkg/R/debug.R"});
  EXPECT_NE(coloured.err.find('\x1b'), std::string::npos);
}

TEST_F(LintCliTest, FixRewritesTheFileAndReportsWhatRemains) {
  const std::string path = dir_.write(
      "pkg/R/debug.R", std::string(kLeftover) + "while (TRUE) {\n  browser()\n  break\n}\n");
  // Deleting `browser()` is an unsafe fix; rewriting the loop a safe one.
  const BinaryRun safe = lint({"--fix", "--output", "concise", "pkg"});
  EXPECT_EQ(safe.exit_code, 1) << safe.err;
  EXPECT_EQ(read_whole(path), std::string(kLeftover) + "repeat {\n  browser()\n  break\n}\n");
  EXPECT_NE(safe.err.find("pkg/R/debug.R: 1 fix applied (repeat)\n"), std::string::npos)
      << safe.err;
  dir_.write("pkg/R/debug.R", std::string(kLeftover) + "while (TRUE) {\n  browser()\n  break\n}\n");
  const BinaryRun run = lint({"--fix", "--unsafe-fixes", "--output", "concise", "pkg"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_whole(path), "f <- function(x) {\n  x + 1\n}\nf(1)\nrepeat {\n  break\n}\n");
  EXPECT_NE(run.err.find("pkg/R/debug.R: 3 fixes applied (browser, repeat)\n"), std::string::npos)
      << run.err;
  EXPECT_EQ(read_whole(dir_ / "pkg/R/clean.R"), "g <- function() 1\ng()\n");

  dir_.write("pkg/R/one.R", "browser()\nx <- browser()\nx\n");
  const BinaryRun quiet =
      lint({"--fix", "--unsafe-fixes", "--quiet", "--output", "concise", "pkg/R/one.R"});
  EXPECT_EQ(quiet.exit_code, 1) << "the browser() in an assignment has no fix";
  EXPECT_EQ(quiet.err, "pkg/R/one.R:1:6: warning [browser] leftover `browser()` debugging call\n");
  EXPECT_EQ(read_whole(dir_ / "pkg/R/one.R"), "x <- browser()\nx\n");
}

TEST_F(LintCliTest, AFileThatDoesNotParseIsNeverRewritten) {
  // Its syntax error offers `==` for the `=` R refuses, but no fix of a
  // file or a text that does not parse is written.
  const std::string path = dir_.write("pkg/R/broken.R", "if (x = 5) 1\nwhile (TRUE) break\n");
  const BinaryRun run = lint({"--fix", "--unsafe-fixes", "--output", "concise", "pkg/R/broken.R"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(read_whole(path), "if (x = 5) 1\nwhile (TRUE) break\n");
  EXPECT_EQ(run.err, "pkg/R/broken.R:1:7: error [syntax-error] unexpected '='\n");
  const BinaryRun piped = lint({"--fix", "--unsafe-fixes", "--output", "concise", "-"},
                               "if (x = 5) 1\nwhile (TRUE) break\n");
  EXPECT_EQ(piped.exit_code, 1);
  EXPECT_EQ(piped.out, "if (x = 5) 1\nwhile (TRUE) break\n");
}

// Linting only `R/`: a helper that the package's tests, its C code (as R
// code in a string) or a roxygen `\Sexpr{}` calls is used. A package's
// top-level names are never deleted; a local helper whose only caller a fix
// deletes is reported, not deleted in a later pass.
TEST_F(LintCliTest, UnusedBindingsCountThePackagesOtherReadsAndDeletionsDoNotCascade) {
  const std::string path = dir_.write("pkg/R/helpers.R", "tested <- function(x) x + 1\n"
                                                         "called_from_c <- function(x) x * 2\n"
                                                         "in_sexpr <- function() \"1.0\"\n"
                                                         "outer <- function() {\n"
                                                         "  chain_a <- function() chain_b()\n"
                                                         "  chain_b <- function() 1\n"
                                                         "  x <- 2\n"
                                                         "  x\n"
                                                         "}\n");
  dir_.write("pkg/R/doc.R", "#' Version \\Sexpr{pkg:::in_sexpr()}\n#' @name docs\nNULL\n");
  dir_.write("pkg/tests/testthat/test-h.R", "expect_equal(tested(1), 2)\n");
  dir_.write("pkg/src/f.c", "SEXP f(void) { return r_parse(\"called_from_c(x)\"); }\n");
  const BinaryRun run = lint(
      {"--select", "unused-binding", "--fix", "--unsafe-fixes", "--output", "concise", "pkg/R"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(read_whole(path), "tested <- function(x) x + 1\n"
                              "called_from_c <- function(x) x * 2\n"
                              "in_sexpr <- function() \"1.0\"\n"
                              "outer <- function() {\n"
                              "  chain_b <- function() 1\n"
                              "  x <- 2\n"
                              "  x\n"
                              "}\n");
  EXPECT_EQ(run.err, "pkg/R/helpers.R: 1 fix applied (unused-binding)\n"
                     "pkg/R/helpers.R:4:1: warning [unused-binding] top-level binding `outer` is "
                     "assigned but never read\n"
                     "pkg/R/helpers.R:5:3: warning [unused-binding] local binding `chain_b` is "
                     "assigned but never read\n");
}

TEST_F(LintCliTest, AFileThatCannotBeFixedIsOneErrorAndTheRunGoesOn) {
  // An immutable file refuses every write, also root's.
  const std::string locked = dir_.write("a.R", "browser()\n");
  const std::string open = dir_.write("b.R", "browser()\n");
  if (std::system(("chattr +i '" + locked + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "the file system cannot make a file immutable";
  }
  const BinaryRun run = lint({"--fix", "--unsafe-fixes", "--output", "concise", "a.R", "b.R"});
  EXPECT_EQ(std::system(("chattr -i '" + locked + "'").c_str()), 0);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(read_whole(locked), "browser()\n");
  EXPECT_EQ(read_whole(open), "");
  EXPECT_NE(run.err.find("error: a.R: permission denied\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("b.R: 1 fix applied (browser)\n"), std::string::npos) << run.err;
  // The report still comes, with what is left in the file not fixed.
  EXPECT_NE(run.err.find("a.R:1:1: warning [browser]"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("error: 1 file(s) could not be fixed\n"), std::string::npos) << run.err;
}

TEST_F(LintCliTest, StandardInputIsLintedUnderItsGivenName) {
  const BinaryRun plain = lint({"--output", "concise", "-"}, "while (TRUE) break\n");
  EXPECT_EQ(plain.exit_code, 1);
  EXPECT_EQ(plain.err,
            "-:1:1: warning [repeat] `while (TRUE)` is an unconditional loop; use `repeat`\n");

  const BinaryRun fixed =
      lint({"--fix", "--unsafe-fixes", "--output", "json", "--stdin-filename", "x.R", "-"},
           "while (TRUE) break\nbrowser()\n");
  EXPECT_EQ(fixed.exit_code, 0) << fixed.err;
  EXPECT_EQ(fixed.out, "repeat break\n[]\n");

  const BinaryRun syntax = lint({"--stdin-filename", "in.R", "--output", "concise", "-"}, "f(\n");
  EXPECT_EQ(syntax.exit_code, 1);
  EXPECT_TRUE(syntax.err.starts_with("in.R:")) << syntax.err;
}

// The findings of a JSON report as (path, rule, fix applicability) rows.
std::vector<std::string> report_rows(const std::string &json_text) {
  std::vector<std::string> rows;
  for (const nlohmann::json &finding : nlohmann::json::parse(json_text)) {
    std::string row = finding["path"].get<std::string>() + " " + finding["rule"].get<std::string>();
    if (finding.contains("fix") && !finding["fix"].is_null()) {
      row += " " + finding["fix"]["applicability"].get<std::string>();
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

TEST_F(LintCliTest, FixAppliesExactlyTheSafeFixesTheReportOffers) {
  // The index knows a package `masker` that exports its own `any`: in a
  // file that attaches it, `any(is.na(nchar(x)))` is not base R's and
  // `anyNA(nchar(x))` would be another function.
  rindex::PackageIndex masker;
  masker.package = SharedText("masker");
  masker.version = SharedText("1.0");
  masker.lib_path = "/lib";
  rindex::SymbolEntry any;
  any.name = SharedText("any");
  any.kind = rindex::SymbolKind::Function;
  any.exported = true;
  masker.symbols = {any};
  const Path cache(dir_ / "cache");
  ASSERT_TRUE(rindex::write_package_index(cache, masker).has_value());
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  ASSERT_TRUE(rindex::update_index_meta(cache, Pairs{{"masker", "1.0"}}).has_value());

  const std::string masked = "library(masker)\nf <- function(x) any(is.na(nchar(x)))\nf(1)\n";
  const std::string plain = "g <- function(y) any(is.na(nchar(y)))\ng(1)\n";
  const std::string masked_path = dir_.write("pkg/R/masked.R", masked);
  const std::string plain_path = dir_.write("pkg/R/plain.R", plain);

  const BinaryRun report = lint({"--output", "json", "pkg/R"});
  const std::vector<std::string> rows = report_rows(report.out);
  EXPECT_NE(std::ranges::find(rows, "pkg/R/plain.R any-is-na safe"), rows.end()) << report.out;
  for (const std::string &row : rows) {
    EXPECT_FALSE(row.starts_with("pkg/R/masked.R any-is-na")) << row;
  }

  const BinaryRun fixed = lint({"--fix", "--output", "json", "pkg/R"});
  EXPECT_NE(fixed.err.find("pkg/R/plain.R: 1 fix applied"), std::string::npos) << fixed.err;
  EXPECT_EQ(fixed.err.find("masked.R"), std::string::npos) << fixed.err;
  EXPECT_EQ(read_whole(plain_path), "g <- function(y) anyNA(nchar(y))\ng(1)\n");
  EXPECT_EQ(read_whole(masked_path), masked);
  // What remains offers no Safe fix: `--fix` took every one the report had.
  for (const std::string &row : report_rows(fixed.out)) {
    EXPECT_FALSE(row.ends_with(" safe")) << row;
  }
  const BinaryRun again = lint({"--fix", "--output", "json", "pkg/R"});
  EXPECT_EQ(again.out, fixed.out);
  EXPECT_EQ(again.exit_code, fixed.exit_code);
}

TEST_F(LintCliTest, StandardInputNamedInsideAPackageIsLintedAsThatPackageMember) {
  dir_.write("pkg/R/helpers.R", "helper <- function(x) x + 1\n");
  const std::string code = "use <- function(y) helper(y)\nuse(1)\n";
  dir_.write("pkg/R/use.R", code);

  const BinaryRun by_path = lint({"--output", "json", "pkg/R/use.R"});
  const BinaryRun by_stdin =
      lint({"--output", "json", "--stdin-filename", "pkg/R/use.R", "-"}, code);
  EXPECT_EQ(by_stdin.out, by_path.out);
  EXPECT_EQ(by_stdin.exit_code, by_path.exit_code) << by_stdin.err;
  for (const std::string &row : report_rows(by_stdin.out)) {
    EXPECT_FALSE(row.ends_with("undefined-symbol")) << "`helper` is defined in the package";
  }

  // The text from standard input stands in for the file on disk.
  const BinaryRun edited =
      lint({"--output", "concise", "--stdin-filename", "pkg/R/use.R", "-"}, code + "browser()\n");
  EXPECT_EQ(edited.exit_code, 1);
  EXPECT_NE(edited.err.find("pkg/R/use.R:3:1: warning [browser]"), std::string::npos) << edited.err;
  const BinaryRun broken =
      lint({"--output", "concise", "--stdin-filename", "pkg/R/use.R", "-"}, "f(\n");
  EXPECT_EQ(broken.exit_code, 1);
  EXPECT_NE(broken.err.find("pkg/R/use.R:"), std::string::npos) << broken.err;
  EXPECT_NE(broken.err.find("[syntax-error]"), std::string::npos) << broken.err;
}

TEST_F(LintCliTest, UsageErrors) {
  const BinaryRun unsafe = lint({"--unsafe-fixes", "pkg"});
  EXPECT_EQ(unsafe.exit_code, 2);
  EXPECT_NE(unsafe.err.find("`--unsafe-fixes` applies only together with `--fix`"),
            std::string::npos)
      << unsafe.err;
  const BinaryRun mixed = lint({"-", "pkg"});
  EXPECT_EQ(mixed.exit_code, 2);
  EXPECT_NE(mixed.err.find("`-` reads from stdin and cannot be combined with other paths"),
            std::string::npos);
}

// Without a path standard input is read; left empty (a CI step or hook
// that runs `orvex lint` alone) that is an error, not a pass. `-` asks for
// standard input and takes an empty one as an empty text.
TEST_F(LintCliTest, AnEmptyStandardInputReadForWantOfAPathIsAnError) {
  dir_.write("pkg/R/leftover.R", std::string(kLeftover));
  struct Case {
    const char *name;
    std::vector<std::string> args;
    std::string input;
    int exit_code;
    bool told;
  };
  const Case cases[] = {
      {"no path, nothing piped in", {}, "", 2, true},
      {"no path, code piped in", {}, "browser()\n", 1, false},
      {"-, nothing piped in", {"-"}, "", 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const BinaryRun run = lint(c.args, c.input);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(run.err.find("error: no path given and standard input is empty: name the files, "
                           "or `.`") != std::string::npos,
              c.told)
        << run.err;
  }
}

TEST_F(LintCliTest, ControlCharactersFromTheCodeAreEscapedOnTheTerminal) {
  dir_.write("pkg/R/odd\x1b.R", "browser()\n");
  const BinaryRun run = lint({"--output", "concise", "pkg"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
}

TEST_F(LintCliTest, UndefinedSymbolKnowsWhatRsOwnSourcesDefine) {
  // Laid out like R's `src/library/stats`: a NAMESPACE and R code, the
  // DESCRIPTION only a template; native routines registered with a prefix,
  // internal code, string-named methods and names bound by `assign`.
  dir_.write("base/DESCRIPTION.in", "Package: base\nVersion: @VERSION@\n");
  dir_.write("base/NAMESPACE", "useDynLib(stats, .registration = TRUE, .fixes = \"C_\")\n"
                               "importFrom(magrittr,\"%>%\")\n");
  dir_.write("base/R/a.R", "nchar2 <- function(x, type) .Internal(nchar(x, type, FALSE, NA))\n"
                           "fit <- function(x) .Call(C_fit, x) %>% helper()\n"
                           "\"[.money\" <- function(x, i) structure(unclass(x)[i], class = "
                           "\"money\")\n"
                           "assign(\"cache\", new.env())\n");
  dir_.write("base/R/b.R", "`helper` <- function(x) `[.money`(x, 1)\n"
                           "size <- function() length(ls(cache)) + not_defined_anywhere\n");
  const BinaryRun run = lint({"--select", "undefined-symbol", "--output", "concise", "base"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(run.err, "base/R/b.R:2:40: warning [undefined-symbol] no in-scope binding or attached "
                     "package exports `not_defined_anywhere`\n");
}

TEST_F(LintCliTest, AnUnusedDependencyIsFoundWhateverThePathForm) {
  dir_.make_package("ud", "Package: ud\nVersion: 0.1.0\nImports: rlang, tibble\n");
  dir_.write("ud/NAMESPACE", "export(f)\n");
  dir_.write("ud/R/a.R", "f <- function() rlang::abort(\"no\")\n");
  const std::string expected =
      "DESCRIPTION:3:17: warning [unused-dependency] `tibble` is declared in `Imports:` but "
      "nothing in the package uses it\n";
  const std::string absolute = dir_ / "ud";
  // Legend: working directory, the package path given, its prefix in the report.
  const std::tuple<std::string, std::string, std::string> runs[] = {
      {dir_.path(), "ud", "ud/"},
      {dir_.path(), absolute, absolute + "/"},
      {dir_ / "ud", ".", ""},
      {dir_ / "ud/R", "..", "../"},
  };
  for (const auto &[directory, path, prefix] : runs) {
    SCOPED_TRACE(directory + " " + path);
    BinaryOptions options;
    options.working_directory = directory;
    options.environment["ORVEX_CACHE_DIR"] = dir_ / "cache";
    const BinaryRun run =
        run_orvex({"lint", "--select", "unused-dependency", "--output", "concise", path}, options);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.err.find(prefix + expected), std::string::npos) << run.err;
  }
}

// A file linted from inside `R/` or `tests/testthat`, by a path of one
// component, is as much a file of its package as by any other path: the
// package's promises, exports and the testthat attach all reach it.
TEST_F(LintCliTest, APackagesFindingsAreTheSameWhateverTheWorkingDirectory) {
  dir_.make_package("pf", "Package: pf\nVersion: 0.1.0\nRoxygenNote: 7.3.1\n");
  dir_.write("pf/NAMESPACE", "export(use)\n");
  dir_.write("pf/R/fns.R", "h <- function(x) substitute(x)\nhelper <- function() 1\n");
  dir_.write("pf/R/use.R", "#' Use it\n#'\n#' @export\nuse <- function() {\n"
                           "  h(not_a_variable)\n  helper() + nothere\n}\n");
  dir_.write("pf/tests/testthat/test-a.R", "test_that(\"use\", {\n  expect_equal(use(), 1)\n})\n");
  const fs::path root = dir_ / "pf";
  // Each finding with its file made relative to the package root.
  const auto findings = [&](const fs::path &directory, const std::string &path) {
    BinaryOptions options;
    options.working_directory = directory;
    options.environment["ORVEX_CACHE_DIR"] = dir_ / "cache";
    const BinaryRun run = run_orvex(
        {"lint", "--select", "undefined-symbol,roxygen-return", "--output", "concise", path},
        options);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = run.err.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = run.err.substr(start, end - start);
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) {
        continue;
      }
      const fs::path file = fs::weakly_canonical(directory / line.substr(0, colon));
      lines.push_back(fs::relative(file, fs::canonical(root)).string() + line.substr(colon));
    }
    std::ranges::sort(lines);
    return lines;
  };
  const std::vector<std::string> expected{
      "R/use.R:3:4: warning [roxygen-return] exported function is documented without `@return`",
      "R/use.R:6:14: warning [undefined-symbol] no in-scope binding or attached package exports "
      "`nothere`",
  };
  // Legend: working directory, the path given; the findings of R/use.R.
  const std::pair<fs::path, std::string> runs[] = {
      {dir_.path(), "pf"}, {dir_.path(), root.string()}, {root, "."},        {root, "R"},
      {root / "R", "."},   {root / "R", "use.R"},        {root / "R", ".."}, {root / "tests", ".."},
  };
  for (const auto &[directory, path] : runs) {
    SCOPED_TRACE(directory.string() + " " + path);
    EXPECT_EQ(findings(directory, path), expected);
  }
  // The test file reads testthat's names and the package's own.
  BinaryOptions options;
  options.working_directory = root / "tests/testthat";
  options.environment["ORVEX_CACHE_DIR"] = dir_ / "cache";
  const BinaryRun test = run_orvex(
      {"lint", "--select", "undefined-symbol", "--output", "concise", "test-a.R"}, options);
  EXPECT_EQ(test.exit_code, 0) << test.err;
}

TEST_F(LintCliTest, UnsafeFixesKeepAFunctionTheCompiledCodeLooksUp) {
  dir_.make_package("cref", "Package: cref\nVersion: 0.1.0\n");
  dir_.write("cref/NAMESPACE", "useDynLib(cref, .registration = TRUE)\n");
  const std::string source = "handler_call <- function(x) x\ndead <- 1\n";
  const std::string path = dir_.write("cref/R/handlers.R", source);
  dir_.write("cref/src/handlers.c",
             "#include <Rinternals.h>\n"
             "SEXP call_handler(SEXP env) {\n"
             "  return Rf_eval(Rf_lang1(Rf_install(\"handler_call\")), env);\n}\n");
  const BinaryRun run = lint({"--fix", "--unsafe-fixes", "--select",
                              "unused-binding,unused-function", "--output", "concise", "cref"});
  // Only `dead` is reported, and as a package's top-level name it is not
  // deleted either.
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(run.err, "cref/R/handlers.R:2:1: warning [unused-binding] top-level binding `dead` is "
                     "assigned but never read\n");
  EXPECT_EQ(read_whole(path), source);
}

// The code points of UTF-8 `text`, for counting columns of characters.
std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    char32_t value = length == 1 ? byte : byte & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) {
      value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    out.push_back(value);
    i += length;
  }
  return out;
}

TEST_F(LintCliTest, ManyFindingsOnOneLongLineGetTheirOwnColumns) {
  // 2,000 `T`s on line 2, each after a string of a two- or three-byte
  // character, so that a column counted in bytes, or from the wrong
  // place, shows.
  std::string line = "x <- c(";
  std::vector<std::size_t> columns; // 1-based, in characters
  for (int i = 0; i < 2000; ++i) {
    line += i == 0 ? "\"" : ", \"";
    line += i % 2 == 0 ? "\xc3\xa9" : "\xe2\x82\xac";
    line += "\", ";
    columns.push_back(code_points(line).size() + 1);
    line += "T";
  }
  line += ")";
  dir_.write("wide.R", "# \xc3\xa9\n" + line + "\nprint(x)\n");

  const BinaryRun concise =
      lint({"--select", "true-false-symbol", "--output", "concise", "wide.R"});
  std::vector<std::string> expected;
  for (const std::size_t column : columns) {
    expected.push_back("wide.R:2:" + std::to_string(column) +
                       ": warning [true-false-symbol] use `TRUE` instead of `T`");
  }
  std::vector<std::string> got;
  for (std::size_t from = 0; from < concise.err.size();) {
    const std::size_t end = concise.err.find('\n', from);
    got.push_back(concise.err.substr(from, end - from));
    from = end + 1;
  }
  EXPECT_EQ(got, expected);

  // Each snippet names the column and puts its caret under its own `T`, on
  // the line cut around it.
  const BinaryRun pretty = lint({"--select", "true-false-symbol", "wide.R"});
  std::size_t seen = 0;
  std::size_t from = 0;
  while ((from = pretty.err.find(" --> wide.R:", from)) != std::string::npos) {
    const std::size_t end = pretty.err.find('\n', from);
    ASSERT_LT(seen, columns.size());
    EXPECT_EQ(pretty.err.substr(from, end - from),
              " --> wide.R:2:" + std::to_string(columns[seen]));
    // The snippet's line 2, then the caret line below it.
    const std::size_t shown = pretty.err.find("\n2 | ", end);
    const std::size_t shown_end = pretty.err.find('\n', shown + 1);
    const std::size_t carets_end = pretty.err.find('\n', shown_end + 1);
    const std::u32string shown_line =
        code_points(pretty.err.substr(shown + 1, shown_end - shown - 1));
    const std::string caret_line = pretty.err.substr(shown_end + 1, carets_end - shown_end - 1);
    const std::size_t caret = caret_line.find('^');
    ASSERT_NE(caret, std::string::npos) << caret_line;
    ASSERT_LT(caret, shown_line.size());
    EXPECT_EQ(shown_line[caret], U'T') << "finding " << seen;
    ++seen;
    from = end;
  }
  EXPECT_EQ(seen, columns.size());
}

// The lines of `text` that start with `start`.
std::vector<std::string> lines_starting(std::string_view text, std::string_view start) {
  std::vector<std::string> out;
  for (std::size_t from = 0; from < text.size();) {
    std::size_t end = text.find('\n', from);
    end = end == std::string_view::npos ? text.size() : end;
    if (text.substr(from, end - from).starts_with(start)) {
      out.emplace_back(text.substr(from, end - from));
    }
    from = end + 1;
  }
  return out;
}

// Every prefix of every typed statement, cut after each character, with and
// without a line break after it, as files of a package: `lint`, `lint --fix
// --unsafe-fixes` and `format --check` end normally, and fail no file but
// for its syntax errors. The prefixes of the two conditions R refuses go
// through standard input too.
TEST_F(LintCliTest, EveryPrefixOfATypedStatementIsLintedFixedAndChecked) {
  dir_.make_package("typing", kCompleteDescription);
  std::vector<std::string> stdin_texts;
  for (std::size_t s = 0; s < orvex::testing::kTypedStatements.size(); ++s) {
    const std::string statement(orvex::testing::kTypedStatements[s]);
    for (std::size_t end = 1; end <= statement.size(); ++end) {
      if (end < statement.size() && (static_cast<unsigned char>(statement[end]) & 0xC0U) == 0x80U) {
        continue; // inside a multibyte character
      }
      const std::string prefix = statement.substr(0, end);
      const std::string name = "typing/R/s" + std::to_string(s) + "_" + std::to_string(end);
      dir_.write(name + ".R", prefix);
      dir_.write(name + "_nl.R", prefix + "\n");
      if (s < 2) {
        stdin_texts.push_back(prefix + "\n");
      }
    }
  }
  // Every failure but a file's syntax errors is a line "error: ..."; the
  // findings of the concise output are "path:line:column: severity [rule]".
  const auto expect_lint_ends_normally = [](const BinaryRun &run, std::string_view what) {
    EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << what << ": " << run.exit_code << "\n"
                                                          << run.err;
    EXPECT_EQ(lines_starting(run.err, "error"), std::vector<std::string>{}) << what;
  };
  expect_lint_ends_normally(lint({"--output", "concise", "typing"}), "lint");
  expect_lint_ends_normally(lint({"--fix", "--unsafe-fixes", "--output", "concise", "typing"}),
                            "lint --fix --unsafe-fixes");
  for (const std::string &text : stdin_texts) {
    expect_lint_ends_normally(lint({"--fix", "--unsafe-fixes", "--output", "concise", "-"}, text),
                              text);
  }

  // `format --check`: a file fails only where it does not parse, and says
  // where ("error: PATH:LINE:COLUMN: failed to format: ...").
  BinaryOptions options;
  options.working_directory = dir_.path();
  options.environment["ORVEX_CACHE_DIR"] = dir_ / "cache";
  const BinaryRun check = run_orvex({"format", "--check", "typing"}, options);
  EXPECT_TRUE(check.exit_code >= 0 && check.exit_code <= 2) << check.exit_code << "\n" << check.err;
  for (const std::string &line : lines_starting(check.err, "error: ")) {
    const bool located = line.find(".R:") != std::string::npos &&
                         line.find(": failed to format: ") != std::string::npos;
    EXPECT_TRUE(located || line.ends_with("file(s) could not be formatted")) << line;
  }
}

} // namespace
} // namespace orvex::cli::testing
