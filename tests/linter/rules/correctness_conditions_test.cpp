// The condition rules: constant `if` conditions, redundant `is.numeric()`
// disjunctions, vectorised logic in conditions, non-portable
// `download.file()` modes, duplicate parameters and empty-block
// assignments. What they report, where, with which words, and what their
// fixes leave behind.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/linter/fix/apply_fixes.hpp"
#include "src/linter/rule_factories.hpp"
#include "tests/linter/rule_fixture.hpp"
#include "tests/support/small_stack.hpp"

namespace orvex::linter {
namespace {

using testing::check_rule_cases;
using testing::check_words;
using testing::expect_documented;
using testing::expect_marked;
using testing::FindingWords;
using testing::lint_with;
using testing::RuleCase;

TEST(ConditionRules, DocumentThemselves) {
  expect_documented(
      *rules::correctness::make_if_always_true_rule(),
      {.id = "if-always-true",
       .first_sentence = "Flag an `if` whose condition is the literal `TRUE` or `FALSE`.",
       .severity = Severity::Warning});
  expect_documented(
      *rules::correctness::make_is_numeric_rule(),
      {.id = "is-numeric",
       .first_sentence =
           "Flag `is.numeric(x) || is.integer(x)` (and the vectorized `|` spelling), which is "
           "`is.numeric(x)` for every value but a classed integer vector: `is.numeric()` already "
           "returns `TRUE` for integer vectors, so the disjunction adds only the integer-backed "
           "objects whose class makes `is.numeric()` `FALSE` (`Date`, `POSIXct`, `difftime`), and "
           "it "
           "often suggests a misreading of what `is.numeric()` tests.",
       .severity = Severity::Warning});
  expect_documented(*rules::correctness::make_vector_logic_rule(),
                    {.id = "vector-logic",
                     .first_sentence =
                         "Flag the vectorized `&`/`|` used directly in an `if`/`while` condition, "
                         "where the scalar `&&`/`||` is meant.",
                     .severity = Severity::Warning});
  expect_documented(
      *rules::correctness::make_download_file_rule(),
      {.id = "download-file",
       .first_sentence = "Flag a `download.file()` call whose `mode` is not portable.",
       .severity = Severity::Warning});
  expect_documented(
      *rules::correctness::make_duplicate_formal_rule(),
      {.id = "duplicate-formal",
       .first_sentence = "Flag a function defined with two parameters of the same name.",
       .severity = Severity::Error});
  expect_documented(
      *rules::correctness::make_empty_assignment_rule(),
      {.id = "empty-assignment",
       .first_sentence = "Flag an assignment whose value is an empty block (`x <- {}`).",
       .severity = Severity::Warning});
}

// Every rule of this file, and `boolean-arithmetic`, whose counting forms are
// among the broken texts below, for the checks that concern them all.
std::vector<std::unique_ptr<Rule>> condition_rules() {
  std::vector<std::unique_ptr<Rule>> rules;
  rules.push_back(rules::correctness::make_if_always_true_rule());
  rules.push_back(rules::correctness::make_is_numeric_rule());
  rules.push_back(rules::correctness::make_vector_logic_rule());
  rules.push_back(rules::correctness::make_download_file_rule());
  rules.push_back(rules::correctness::make_duplicate_formal_rule());
  rules.push_back(rules::correctness::make_empty_assignment_rule());
  rules.push_back(rules::performance::make_boolean_arithmetic_rule());
  return rules;
}

// The engine runs no rule on a text with syntax errors, but a rule must not
// fail on the trees they leave either: missing operands, conditions,
// branches and arguments, and ERROR nodes. Every element is handed to every
// rule.
TEST(ConditionRules, BrokenTreesNeverMakeARuleFail) {
  const std::string_view texts[] = {
      "if (TRUE",
      "if (TRUE) else x",
      "if TRUE x",
      "x <- if (FALSE) a else",
      "is.numeric(x) ||",
      "|| is.integer(x)",
      "download.file(",
      "download.file(url, mode = \"w\"",
      "function(x, x",
      "function(, x, x) 1",
      "x <- {",
      "<- {}",
      "sum(x > 0, na.rm = TRUE) >",
      "> 0",
      "length(which()) == 0",
      "if (a & ) x",
      "while (a | ) {}",
      "while a | b {}",
      ") ( ] [ } {",
  };
  const std::vector<std::unique_ptr<Rule>> rules = condition_rules();
  for (const std::string_view text : texts) {
    SCOPED_TRACE(text);
    const testing::TextContext run(text);
    const RuleContext &context = run.context();
    Diagnostics out;
    for (const cst::WalkEvent event : run.parsed().root().preorder()) {
      if (event.kind == cst::WalkEvent::Kind::Leave) {
        continue;
      }
      for (const std::unique_ptr<Rule> &rule : rules) {
        EXPECT_NO_THROW(rule->check_node(event.element, context, out)) << rule->id();
      }
    }
  }
}

// ------------------------------------------------------------ if-always-true

TEST(IfAlwaysTrue, ReportsTheLiteralAndKeepsTheBranchThatRuns) {
  const RuleCase cases[] = {
      {"if («TRUE») x\n", "x\n"},
      // The documentation example: the braces of the kept branch stay.
      {"if («TRUE») {\n  f()\n} else {\n  g()\n}\n", "{\n  f()\n}\n"},
      {"if («FALSE») a else b\n", "b\n"},
      {"if («FALSE») a else if (c) b\n", "if (c) b\n"},
      {"if («FALSE») a\n", "NULL\n"},
      {"f <- function() {\n  if («FALSE») {\n    a\n  }\n  b\n}\n",
       "f <- function() {\n  NULL\n  b\n}\n"},
      // A comment inside the kept branch goes with it.
      {"if («TRUE») {\n  # kept\n  f()\n}\n", "{\n  # kept\n  f()\n}\n"},
      // A comment outside it would be lost: reported without a fix.
      {"if («TRUE») {\n  f()\n} else {\n  # never\n  g()\n}\n", std::nullopt},
      {"if («FALSE») {\n  # never\n  f()\n}\n", std::nullopt},
      {"if («TRUE» # always\n) x\n", std::nullopt},
      {"if («FALSE») a else # the real one\n  b\n", std::nullopt},
      // Where the `if` is an operand, its branch is put in parentheses:
      // `x * if (TRUE) a + b` multiplies by `a + b`.
      {"y <- x * if («TRUE») a + b\n", "y <- x * (a + b)\n"},
      {"y <- -if («FALSE») 1 else a + b\n", "y <- -(a + b)\n"},
      {"y <- !if («TRUE») a & b\n", "y <- !(a & b)\n"},
      // A name, a call or a block is an operand as it stands.
      {"y <- x * if («TRUE») a\n", "y <- x * a\n"},
      {"y <- x * if («TRUE») f(a + b)\n", "y <- x * f(a + b)\n"},
      {"y <- x + if («TRUE») {\n  a\n}\n", "y <- x + {\n  a\n}\n"},
      // A statement, an argument, a branch or a body takes the expression
      // as it is: no parentheses, which would also make an assignment print.
      {"if («TRUE») x <- 1\n", "x <- 1\n"},
      {"f(if («TRUE») a + b)\n", "f(a + b)\n"},
      {"g <- function() if («TRUE») a + b\n", "g <- function() a + b\n"},
      // The `else` belongs to the inner `if` and goes with it.
      {"if (p) if («TRUE») a + b else c\n", "if (p) a + b\n"},
      {"z <- (if («TRUE») a + b)\n", "z <- (a + b)\n"},
      {"y <- if («TRUE») a + b\n", "y <- a + b\n"},
      // An assignment as the value of another is parenthesised.
      {"x <- if («TRUE») y <- 1\n", "x <- (y <- 1)\n"},
      {"x <- if («TRUE») y = 1\n", "x <- (y = 1)\n"},
      // Bare, `a = 1` would name the argument.
      {"f(if («TRUE») a = 1)\n", "f((a = 1))\n"},
      // Nested constant conditions are each reported; the outer fix wins.
      {"if («TRUE») if («FALSE») a else b\n", "if (FALSE) a else b\n"},
      // Only the bare literals.
      {"if ((TRUE)) x\n", std::nullopt},
      {"if (T) x\n", std::nullopt},
      {"if (F) x else y\n", std::nullopt},
      {"if (!FALSE) x\n", std::nullopt},
      {"if (1 == 1) x\n", std::nullopt},
      {"if (TRUE && p) x\n", std::nullopt},
      {"while (TRUE) x\n", std::nullopt},
      {"TRUE\n", std::nullopt},
  };
  check_rule_cases("if-always-true", cases, {.applicability = Applicability::Unsafe});
}

TEST(IfAlwaysTrue, Words) {
  const FindingWords cases[] = {
      {"if (TRUE) x\n", "`if` condition is always `TRUE`",
       "The condition always holds; the branch always runs.",
       "Remove the always-true `if`, keeping its branch"},
      {"if (FALSE) a else b\n", "`if` condition is always `FALSE`",
       "The condition never holds; the branch never runs.",
       "Remove the always-false `if`, keeping the `else` branch"},
      {"if (FALSE) a\n", "`if` condition is always `FALSE`",
       "The condition never holds; the branch never runs.",
       "Replace the always-false `if` with `NULL`"},
  };
  check_words("if-always-true", cases);
}

// --------------------------------------------------------------- is-numeric

TEST(IsNumeric, ReportsTheDisjunctionAndKeepsIsNumeric) {
  const RuleCase cases[] = {
      {"if («is.numeric(x) || is.integer(x)») mean(x)\n", "if (is.numeric(x)) mean(x)\n"},
      {"if («is.integer(x) | is.numeric(x)») f()\n", "if (is.numeric(x)) f()\n"},
      {"«is.numeric(df$a) || is.integer(df$a)»\n", "is.numeric(df$a)\n"},
      {"«is.numeric(x[[1]]) | is.integer(x[[1]])» | ok\n", "is.numeric(x[[1]]) | ok\n"},
      // In a longer chain only the pair is replaced; a call needs no
      // parentheses anywhere.
      {"«is.numeric(x) || is.integer(x)» || is.character(x)\n",
       "is.numeric(x) || is.character(x)\n"},
      {"!(«is.numeric(x) | is.integer(x)»)\n", "!(is.numeric(x))\n"},
      // A comment between the operands would be lost.
      {"«is.numeric(x) ||\n  # or stored as integers\n  is.integer(x)»\n", std::nullopt},
      // Not the same test on the same argument.
      {"is.numeric(x) && is.integer(x)\n", std::nullopt},
      {"is.numeric(x) || is.integer(y)\n", std::nullopt},
      {"is.numeric(x) || is.integer((x))\n", std::nullopt},
      {"is.numeric(x) | is.numeric(x)\n", std::nullopt},
      {"is.integer(x) || is.integer(x)\n", std::nullopt},
      {"is.numeric(x = v) || is.integer(v)\n", std::nullopt},
      {"is.numeric(x, y) || is.integer(x)\n", std::nullopt},
      {"is.numeric(x) || is.double(x)\n", std::nullopt},
      // Not base R's functions.
      {"is.integer <- function(x) FALSE\nis.numeric(x) || is.integer(x)\n", std::nullopt},
      {"f <- function(is.numeric) is.numeric(x) || is.integer(x)\n", std::nullopt},
      {"base::is.numeric(x) || is.integer(x)\n", std::nullopt},
  };
  check_rule_cases("is-numeric", cases, {.applicability = Applicability::Unsafe});
}

TEST(IsNumeric, Words) {
  const FindingWords cases[] = {
      {"is.integer(v) | is.numeric(v)\n",
       "`is.numeric(x) || is.integer(x)` is `is.numeric(x)` except on integer-backed dates and "
       "times (`Date`, `POSIXct`, `difftime`), where only `is.integer()` is `TRUE`",
       "Use `is.numeric(x)`, unless integer-backed dates and times must pass.",
       "Replace the disjunction with `is.numeric(x)`"},
  };
  check_words("is-numeric", cases);
}

// ------------------------------------------------------------- vector-logic

// Operands of unknown length: `&&` refuses a length-2 operand (R >= 4.3)
// and skips its right side, so doubling the operator is Unsafe.
TEST(VectorLogic, ReportsEachVectorisedOperatorOfTheConditionAndDoublesIt) {
  const RuleCase cases[] = {
      {"if (a «&» b) {\n  go()\n}\n", "if (a && b) {\n  go()\n}\n"},
      {"if (a «&» b) go()\n", "if (a && b) go()\n"},
      {"while (!(a «|» b)) step()\n", "while (!(a || b)) step()\n"},
      {"while (a«&»b) {}\n", "while (a&&b) {}\n"},
      {"if (a «&» b «|» c) x\n", "if (a && b || c) x\n"},
      {"if (a && (b «|» c)) x\n", "if (a && (b || c)) x\n"},
      {"if (!a «|» !(b «&» c)) x\n", "if (!a || !(b && c)) x\n"},
      {"if (x > 1 «&» y < 2) z\n", "if (x > 1 && y < 2) z\n"},
      {"if (a «|» # either\n    b) x\n", "if (a || # either\n    b) x\n"},
      // The descent stops at calls, subsets, comparisons and other operators.
      {"if (any(a | b)) x\n", std::nullopt},
      {"if (x[a & b]) y\n", std::nullopt},
      {"if ((a == b) == (c & d)) x\n", std::nullopt},
      {"if (-(a & b)) x\n", std::nullopt},
      {"if (f(x) + (a | b)) x\n", std::nullopt},
      {"if (x) y\n", std::nullopt},
      {"if (a && b || c) x\n", std::nullopt},
      // On a raw operand `&` and `|` test bits; `&&` would be an error.
      {"if (info & as.raw(8)) x\n", std::nullopt},
      {"if ((charToRaw(s) | (as.raw(1)))) x\n", std::nullopt},
      {"if (f(info) «&» as.logical(8)) x\n", std::nullopt},
      // Outside a condition the vectorised operators are what is meant.
      {"x <- a & b\n", std::nullopt},
      {"if (p) a & b\n", std::nullopt},
      {"for (i in a | b) x\n", std::nullopt},
  };
  check_rule_cases("vector-logic", cases, {.applicability = Applicability::Unsafe});
}

TEST(VectorLogic, DoublesTheOperatorSafelyBetweenPureSingleValues) {
  const RuleCase cases[] = {
      {"if (is.null(x) «|» interactive()) z\n", "if (is.null(x) || interactive()) z\n"},
      {"f <- function(a, b) if (missing(a) «&» !TRUE) 1\n",
       "f <- function(a, b) if (missing(a) && !TRUE) 1\n"},
      {"if (length(x) == 0L «|» (TRUE «&» isTRUE(1))) z\n",
       "if (length(x) == 0L || (TRUE && isTRUE(1))) z\n"},
      {"while (length(x) > 1 «&» !interactive()) step()\n",
       "while (length(x) > 1 && !interactive()) step()\n"},
  };
  check_rule_cases("vector-logic", cases, {.applicability = Applicability::Safe});
}

// `&&` skips its right side where the left one decides, and reading a name
// there is an effect: forcing a parameter runs the caller's expression, and
// an unbound name is an error. `missing(x) | is.null(x)` fails for a missing
// `x` where `missing(x) || is.null(x)` is TRUE.
TEST(VectorLogic, ARightOperandThatReadsMakesTheFixUnsafe) {
  const RuleCase cases[] = {
      {"f <- function(x) if (missing(x) «|» is.null(x)) 1\n",
       "f <- function(x) if (missing(x) || is.null(x)) 1\n"},
      {"f <- function(a, b) if (missing(a) «&» !missing(b)) 1\n",
       "f <- function(a, b) if (missing(a) && !missing(b)) 1\n"},
      {"if (is.null(x) «|» length(y$z) == 0L) z\n", "if (is.null(x) || length(y$z) == 0L) z\n"},
      {"while (length(x) > 1 «&» !is.null(y$a)) step()\n",
       "while (length(x) > 1 && !is.null(y$a)) step()\n"},
  };
  check_rule_cases("vector-logic", cases, {.applicability = Applicability::Unsafe});
}

// `&&` skips its right side when the left one is FALSE: an operand that
// calls an unknown function, or a left one that assigns, keeps its finding
// but gets no fix. An operator whose right side assigns is not reported:
// doubling it would skip the assignment and break a later read.
TEST(VectorLogic, OffersNoFixWhereAnOperandHasSideEffects) {
  const RuleCase cases[] = {
      {"f <- function(i, j) {\n  if ((mj <- missing(j)) & (mi <- missing(i))) mi\n}\n",
       std::nullopt},
      {"if ((lx <- length(nx)) | (ly <- length(ny))) lx + ly\n", std::nullopt},
      {"if (a | b & (k <- 1)) k\n", std::nullopt},
      {"if ((k <- 1) «&» a «|» b) k\n", std::nullopt},
      {"if (ok & assign(\"k\", 1)) k\n", std::nullopt},
      {"if (a «&» is.function(function(x) y <- x)) 1\n", std::nullopt},
      {"if (ok «|» stop(\"no\")) x\n", std::nullopt},
      {"if (is.null(x) «&» g(x)) y\n", std::nullopt},
      {"if (is.null(x <- f()) «&» TRUE) y\n", std::nullopt},
      {"if (a & (b = 1)) y\n", std::nullopt},
      {"if (a «|» x %op% y) z\n", std::nullopt},
      // A function the file defines is not base R's, whatever its name.
      {"missing <- function(x) print(x)\nif (missing(a) «&» missing(b)) 1\n", std::nullopt},
  };
  check_rule_cases("vector-logic", cases, {.applicability = Applicability::Unsafe});
}

TEST(VectorLogic, Words) {
  const FindingWords cases[] = {
      {"if (a & b) x\n", "`&` in a condition; use `&&`",
       "Use the scalar `&&` in an `if`/`while` condition.", "Replace `&` with `&&`"},
      {"while (a | b) x\n", "`|` in a condition; use `||`",
       "Use the scalar `||` in an `if`/`while` condition.", "Replace `|` with `||`"},
  };
  check_words("vector-logic", cases);
}

// A chain of 100,000 `|` is walked without recursion, on a worker's stack.
TEST(VectorLogic, WalksDeepChainsWithoutRecursion) {
  std::string text = "if (a";
  for (int i = 0; i < 100000; ++i) {
    text += " | a";
  }
  text += ") x\n";
  const std::unique_ptr<Rule> rule = rules::correctness::make_vector_logic_rule();
  Diagnostics findings;
  test::run_with_small_stack([&] { findings = testing::run_rule(*rule, text); });
  ASSERT_EQ(findings.size(), 100000U);
  EXPECT_EQ(findings.front().range.start, text.rfind('|'));
}

// ------------------------------------------------------------ download-file

TEST(DownloadFile, ReportsModesThatAreNotPortable) {
  const RuleCase cases[] = {
      {"«download.file»(url, destfile)\n", std::nullopt},
      {"«download.file»(url, destfile, method = \"libcurl\")\n", std::nullopt},
      {"«download.file»(url, destfile, quiet = TRUE)\n", std::nullopt},
      {"«\"download.file\"»(url, destfile)\n", std::nullopt},
      {"download.file(url, destfile, «mode = \"w\"»)\n", std::nullopt},
      {"download.file(url, destfile, «mode = 'a'»)\n", std::nullopt},
      {"download.file(url, destfile, \"auto\", FALSE, «\"w\"»)\n", std::nullopt},
      // `curl` and `wget` ignore `mode`, given by name, position or prefix.
      {"download.file(url, destfile, method = \"curl\", «mode = \"wb\"»)\n", std::nullopt},
      {"download.file(url, destfile, \"curl\", «mode = \"wb\"»)\n", std::nullopt},
      {"download.file(url, destfile, meth = \"wget\", «mo = \"wb\"»)\n", std::nullopt},
      {"download.file(url, destfile, «mode = \"w\"», method = \"wget\")\n", std::nullopt},
      {"download.file(url, destfile, method = \"curl\")\n", std::nullopt},
      // Binary modes and other values pass.
      {"download.file(url, destfile, mode = \"wb\")\n", std::nullopt},
      {"download.file(url, destfile, mode = \"ab\")\n", std::nullopt},
      {"download.file(url, destfile, mode = \"wt\")\n", std::nullopt},
      // A value that is not a plain literal is not judged.
      {"download.file(url, destfile, mode = m)\n", std::nullopt},
      {"download.file(url, destfile, mode = r\"(w)\")\n", std::nullopt},
      {"download.file(url, destfile, method = meth, mode = \"w\")\n", std::nullopt},
      {"download.file(url, destfile, method = meth)\n", std::nullopt},
      // Nor a call with an argument left empty.
      {"download.file(url, destfile, mode = )\n", std::nullopt},
      {"download.file(url, , destfile)\n", std::nullopt},
      // Nor another function of the name.
      {"download.file <- function(...) NULL\ndownload.file(url, destfile)\n", std::nullopt},
      {"utils::download.file(url, destfile)\n", std::nullopt},
      {"downloader$download.file(url, destfile)\n", std::nullopt},
  };
  check_rule_cases("download-file", cases, {.applicability = Applicability::Safe});
}

TEST(DownloadFile, Words) {
  const FindingWords cases[] = {
      {"download.file(url, destfile)\n",
       "`download.file()` relies on the default `mode = \"w\"`, which corrupts binary downloads "
       "on Windows",
       "Pass `mode = \"wb\"` (or `mode = \"ab\"` to append).", std::nullopt},
      {"download.file(url, destfile, mode = \"w\")\n",
       "`mode = \"w\"` is text mode, which corrupts binary downloads on Windows",
       "Use `mode = \"wb\"`.", std::nullopt},
      {"download.file(url, destfile, mode = \"a\")\n",
       "`mode = \"a\"` is text mode, which corrupts binary downloads on Windows",
       "Use `mode = \"ab\"`.", std::nullopt},
      {"download.file(url, destfile, method = \"curl\", mode = \"wb\")\n",
       "`mode` is ignored by `download.file(method = \"curl\")`",
       "Drop the `mode` argument, or use a `method` that honors it (`\"curl\"` shells out to an "
       "external downloader).",
       std::nullopt},
      {"download.file(url, destfile, method = \"wget\", mode = \"wb\")\n",
       "`mode` is ignored by `download.file(method = \"wget\")`",
       "Drop the `mode` argument, or use a `method` that honors it (`\"wget\"` shells out to an "
       "external downloader).",
       std::nullopt},
  };
  check_words("download-file", cases);
}

// --------------------------------------------------------- duplicate-formal

TEST(DuplicateFormal, ReportsEveryLaterParameterOfANameAlreadyDeclared) {
  const RuleCase cases[] = {
      {"f <- function(x, y, «x») NULL\n", std::nullopt},
      {"function(a, b = 1, «a» = 2) a\n", std::nullopt},
      {"function(x, «x», «x») x\n", std::nullopt},
      {"\\(x, «x») x\n", std::nullopt},
      {"function(..., «...») 1\n", std::nullopt},
      // Each definition has its own parameters.
      {"function(x) function(x) x\n", std::nullopt},
      {"function(x, y = function(x) x) y\n", std::nullopt},
      {"function(x, X, x1) x\n", std::nullopt},
  };
  check_rule_cases("duplicate-formal", cases, {.applicability = Applicability::Safe});
}

TEST(DuplicateFormal, WordsAndSeverity) {
  const FindingWords cases[] = {
      {"function(a, b, a) a\n", "parameter `a` is declared more than once in this function",
       "Rename one of the parameters.", std::nullopt},
  };
  check_words("duplicate-formal", cases);
  const Diagnostics findings = lint_with({"duplicate-formal"}, "function(x, x) x\n");
  ASSERT_EQ(findings.size(), 1U);
  EXPECT_EQ(findings.front().severity, Severity::Error);
}

// --------------------------------------------------------- empty-assignment

TEST(EmptyAssignment, ReportsAnEmptyBlockAssignedByAnyOperator) {
  const RuleCase cases[] = {
      {"x <- «{}»\n", std::nullopt},
      {"x = «{}»\n", std::nullopt},
      {"«{}» -> x\n", std::nullopt},
      {"x <<- «{}»\n", std::nullopt},
      {"«{ }» ->> x\n", std::nullopt},
      {"x$y <- «{}»\n", std::nullopt},
      // Comments, `;` and line breaks leave a block empty.
      {"x <- «{\n  # filled in later\n}»\n", std::nullopt},
      {"x <- «{ ; }»\n", std::nullopt},
      // Only the inner assignment has the block as its value.
      {"x <- y <- «{}»\n", std::nullopt},
      // A block with an expression, and empty blocks that are no value.
      {"x <- { NULL }\n", std::nullopt},
      {"f <- function() {}\n", std::nullopt},
      {"if (a) {} else b\n", std::nullopt},
      {"x <- if (a) {}\n", std::nullopt},
      {"{}\n", std::nullopt},
  };
  check_rule_cases("empty-assignment", cases, {.applicability = Applicability::Safe});
}

TEST(EmptyAssignment, Words) {
  const FindingWords cases[] = {
      {"x <- {}\n", "assigning an empty block `{}` is the same as assigning `NULL`",
       "Assign `NULL` or a meaningful value instead.", std::nullopt},
  };
  check_words("empty-assignment", cases);
}

} // namespace
} // namespace orvex::linter
