// The rules on names and control flow: `unused-binding`, `undefined-symbol`
// and `unreachable-code`, alone and with the project around a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/ide/lint_paths.hpp"
#include "src/ide/single_file.hpp"
#include "src/linter/rule_factories.hpp"
#include "src/linter/rules/correctness/unreachable_code.hpp"
#include "tests/linter/rule_fixture.hpp"
#include "tests/support/small_stack.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::linter {
namespace {

using testing::check_rule_cases;
using testing::expect_documented;
using testing::expect_marked;
using testing::lint_with;
using testing::RuleCase;

// What the rules of this file promise of their fixes: each finding of a
// row with a fixed text carries one, and every fix is Unsafe.
const testing::RuleExpectations kUnsafeFixes{.applicability = Applicability::Unsafe,
                                             .every_finding_fixed = true};

// ---------------------------------------------------------- unused-binding

TEST(UnusedBinding, DocumentsItselfWithAnExampleItFlags) {
  const std::unique_ptr<Rule> rule = rules::correctness::make_unused_binding_rule();
  EXPECT_EQ(rule->id(), "unused-binding");
  EXPECT_TRUE(rule->node_kinds().empty());
  expect_documented(
      *rule, {.first_sentence = "Flag a local binding that is never read in the same file."});
}

TEST(UnusedBinding, ReportsTheNameWithItsWordsAndFix) {
  const Diagnostics findings = expect_marked("unused-binding", "«x» <- 1\ny <- 2\nprint(y)\n");
  ASSERT_EQ(findings.size(), 1U);
  EXPECT_EQ(findings[0].message.name, "unused-binding");
  EXPECT_EQ(findings[0].message.body, "top-level binding `x` is assigned but never read");
  EXPECT_EQ(findings[0].message.suggestion,
            "Remove the assignment, or prefix the name with `.` to mark it intentional.");
  ASSERT_TRUE(findings[0].fix);
  EXPECT_EQ(findings[0].fix->description, "Remove unused binding `x`");

  const Diagnostics local =
      expect_marked("unused-binding", "f <- function() {\n  «y» <- 1\n  2\n}\nf()\n");
  ASSERT_EQ(local.size(), 1U);
  EXPECT_EQ(local[0].message.body, "local binding `y` is assigned but never read");
}

TEST(UnusedBinding, AnAssignmentAFunctionReturnsIsRead) {
  const RuleCase cases[] = {
      // The last expression of a body is the function's value.
      {"f <- function() {\n  x <- g()\n  y <- x + 1\n}\nf()\n", std::nullopt},
      {"f <- function() y <- 1\nf()\n", std::nullopt},
      {"f <- function() { y <- 1; }\nf()\n", std::nullopt},
      // Through the branches of an `if`, parentheses and nested blocks.
      {"f <- function(a) {\n  if (a) y <- 1 else {\n    z <- 2\n  }\n}\nf(1)\n", std::nullopt},
      {"f <- function() {\n  (y <- 1)\n}\nf()\n", std::nullopt},
      // Not the result: followed by a statement, in a condition, in a loop.
      {"f <- function() {\n  «y» <- 1\n  NULL\n}\nf()\n", std::nullopt},
      {"f <- function() {\n  if («y» <- 1) 2\n}\nf()\n", std::nullopt},
      {"f <- function() {\n  for (i in 1:2) «y» <- i\n}\nf()\n", std::nullopt},
      // A top-level statement is no function's value.
      {"if (cond) { «x» <- 1 }\n", std::nullopt},
  };
  check_rule_cases("unused-binding", cases, kUnsafeFixes);
}

// The deletion is offered only where it loses nothing the analysis cannot
// see: the value computes without effects, and the function around it reads
// its frame only by names.
TEST(UnusedBinding, TheDeletionLosesNoEffectAndNoHiddenRead) {
  const RuleCase cases[] = {
      {"f <- function() {\n  «y» <- 1\n  z <- 2\n  z\n}\nf()\n",
       "f <- function() {\n  z <- 2\n  z\n}\nf()\n"},
      {"f <- function() {\n  «g» <- function() h()\n  z <- 2\n  z\n}\nf()\n",
       "f <- function() {\n  z <- 2\n  z\n}\nf()\n"},
      // A call or an assignment in the value: its effects would go too.
      {"f <- function() {\n  «y» <- g()\n  z <- 2\n  z\n}\nf()\n", std::nullopt},
      {"f <- function(fn) {\n  «out» <- switch(fn, a = return(1))\n  z <- 2\n  z\n}\nf(1)\n",
       std::nullopt},
      // The function reads its frame or quoted code by other means.
      {"f <- function() {\n  «kind» <- 1L\n  .Call(C_pipe)\n  2\n}\nf()\n", std::nullopt},
      {"f <- function() {\n  «x_arg» <- \"\"\n  .Call(C_f, environment())\n  2\n}\nf()\n",
       std::nullopt},
      {"f <- function(x) {\n  «args» <- list()\n  y <- eval(parse(text = t))\n  y\n}\nf(1)\n",
       std::nullopt},
      // Past other top-level code too; and a function elsewhere that reads
      // its own frame is no reader of this one.
      {"x <- 1\nprint(x)\nf <- function() {\n  «kind» <- 1L\n  .Call(C_pipe)\n  2\n}\nf()\n",
       std::nullopt},
      {"g <- function() environment()\ng()\nf <- function() {\n  «y» <- 1\n  z <- 2\n  z\n}\nf()\n",
       "g <- function() environment()\ng()\nf <- function() {\n  z <- 2\n  z\n}\nf()\n"},
      // Names that injection and templates read are reads.
      {"f <- function(x) {\n  args <- list()\n  y <- eval(expr(x[!!!args]))\n  y\n}\nf(1)\n",
       std::nullopt},
      {"f <- function() {\n  elt <- 1\n  z <- 2\n  glue::glue(\"{elt} {z}\")\n}\nf()\n",
       std::nullopt},
  };
  check_rule_cases("unused-binding", cases, kUnsafeFixes);
}

TEST(UnusedBinding, ANameLookedUpByItsTextIsRead) {
  const RuleCase cases[] = {
      {"helper <- function() 1\ndo.call(\"helper\", list())\n", std::nullopt},
      {"helper <- function() 1\nf <- match.fun(\"helper\")\nf()\n", std::nullopt},
      {"f <- function() {\n  x <- 1\n  get0(\"x\")\n}\nf()\n", std::nullopt},
      {"x <- 1\nif (exists(x = \"x\")) 2\n", std::nullopt},
      {"helper <- function() 1\ngetFunction(\"helper\")\n", std::nullopt},
      // A roxygen `\\Sexpr` runs when the help is built, after the file.
      {"#' Version \\Sexpr[stage=build]{pkg_version()}.\nf <- function() 1\nf()\n"
       "pkg_version <- function() \"1\"\n",
       std::nullopt},
      // Another name, or one that is no literal, reads nothing.
      {"«helper» <- function() 1\ndo.call(\"other\", list())\n", "do.call(\"other\", list())\n"},
      {"«helper» <- function() 1\nname <- \"helper\"\ndo.call(name, list())\n",
       "name <- \"helper\"\ndo.call(name, list())\n"},
  };
  check_rule_cases("unused-binding", cases, kUnsafeFixes);
}

TEST(UnusedBinding, ExemptsParametersLoopVariablesDotsAndMethods) {
  const RuleCase cases[] = {
      {".x <- 1\n", std::nullopt},
      {"x <<- 1\n", std::nullopt},
      {"f <- function(a) NULL\nf()\n", std::nullopt},
      {"for (i in 1:3) NULL\n", std::nullopt},
      {"x <- 1\nprint(x)\n", std::nullopt},
      {"print.foo <- function(x) x\n", std::nullopt},
      {"`print.foo` <- function(x) x\n", std::nullopt},
      {".print <- function() 1\n", std::nullopt},
      // roxygen2 exports what an `@export` tag names, or the name its block
      // binds: the package's interface, whether or not the NAMESPACE lists
      // it yet. Only the first name of a chain is exported.
      {"#' Add\n#' @export\nadd <- function(x, y) x + y\n", std::nullopt},
      {"#' @export\nk <- 5\n", std::nullopt},
      {"#' @export\n`h i` <- function() 1\n", std::nullopt},
      {"#' @export\nf <- «g» <- function() 1\n", std::nullopt},
      {"#' @export api helper2\nNULL\napi <- function() 1\nhelper2 <- 2\n", std::nullopt},
      {"#' Title\n#' @export\n#' @param x A value.\nuse <- function(x) x\n", std::nullopt},
      // Not a roxygen tag, or a block that documents another name.
      {"# @export\n«add» <- function(x, y) x + y\n", "# @export\n"},
      {"#' @exportS3Method\nNULL\n«fmt» <- function(x) x\n", "#' @exportS3Method\nNULL\n"},
      {"#' @export\nf <- function() {\n  «inner» <- 1\n  2\n}\n", std::nullopt},
      // A dotted name that is no function, or whose only dot ends it.
      {"«print.foo» <- 1\n", ""},
      {"«print.» <- function() 1\n", ""},
  };
  check_rule_cases("unused-binding", cases, kUnsafeFixes);
}

// Reads the model does not link to the binding by position and spelling,
// which R makes all the same.
TEST(UnusedBinding, ReadsThatReachTheBindingAnotherWay) {
  const RuleCase cases[] = {
      // A `<<-` two functions down assigns the frame that has the name.
      {"f <- function() {\n  done <- FALSE\n  g <- function() {\n    h <- function() done <<- "
       "TRUE\n    h()\n    done\n  }\n  g()\n}\nf()\n",
       std::nullopt},
      // Unless a frame between has a binding of its own.
      {"f <- function() {\n  «done» <- FALSE\n  g <- function() {\n    done <- 0\n"
       "    h <- function() done <<- TRUE\n    h()\n    done\n  }\n  g()\n}\nf()\n",
       "f <- function() {\n  g <- function() {\n    done <- 0\n"
       "    h <- function() done <<- TRUE\n    h()\n    done\n  }\n  g()\n}\nf()\n"},
      // One symbol, spelt with quotes, backticks or neither.
      {"\"%fin%\" = function(x, table) match(x, table, 0L) > 0L\ny <- 1 %fin% 2\nprint(y)\n",
       std::nullopt},
      {"f <- function(x) {\n  \"%in2%\" = function(a, b) a\n  x %in2% 1\n}\nf(1)\n", std::nullopt},
      {"`foo` <- 1\nprint(foo)\n", std::nullopt},
      {"f <- function() {\n  «x» <- 1\n  g <- function(x) `x`\n  g(2)\n}\nf()\n",
       "f <- function() {\n  g <- function(x) `x`\n  g(2)\n}\nf()\n"},
      // roxygen2 runs the code of `@eval` tags, over several lines too.
      {"#' @eval make_docs()\nNULL\nmake_docs <- function() \"x\"\n", std::nullopt},
      {"#' Title\n#' @evalRd\n#'   rd_docs(\n#'     \"a\")\n#' @export\nNULL\n"
       "rd_docs <- function(x) x\n",
       std::nullopt},
      {"# @eval make_docs()\nNULL\n«make_docs» <- function() \"x\"\n",
       "# @eval make_docs()\nNULL\n"},
      // A frame given back whole reaches every local by name.
      {"ctor <- function() {\n  a <- 1\n  b <- function() a\n  environment()\n}\nctor()\n",
       std::nullopt},
      {"new_obj <- function() {\n  a <- 1\n  self <- environment()\n  class(self) <- \"obj\"\n"
       "  invisible(self)\n}\nnew_obj()\n",
       std::nullopt},
      {"e <- local({\n  v <- 2\n  environment()\n})\nprint(e)\n", std::nullopt},
      // So is a frame handed to a call that reads its variables by name.
      {"f <- function(x) {\n  hook <- g(x)\n  opts <- as.list(environment())\n  run(opts)\n}\n"
       "f(1)\n",
       std::nullopt},
      {"f <- function() {\n  a <- 1\n  vals <- mget(c(\"a\"), envir = environment())\n  vals\n}\n"
       "f()\n",
       std::nullopt},
      // `.External2()` hands its frame to the routine, which reads the
      // locals by name; a frame without one keeps its findings.
      {"pipe <- function(lhs, rhs) {\n  lhs <- substitute(lhs)\n  kind <- 1L\n"
       "  .External2(magrittr_pipe)\n}\npipe(1, 2)\n",
       std::nullopt},
      {"f <- function() {\n  «kind» <- 1L\n  g <- function() .External2(C_pipe)\n  g()\n}\n"
       "f()\n",
       std::nullopt},
      // A call passes over a nearer binding that may hold a value: R looks
      // a callee up among functions only, so the call may reach the
      // function further out. A nearer function binding is the one called.
      {"margins <- function(vars) vars\nadd <- function(df, margins = TRUE) margins(df)\nadd(1)\n",
       std::nullopt},
      {"result <- function(ok) ok\nf <- function() {\n  result <- g()\n  result(1)\n}\nf()\n",
       std::nullopt},
      {"lengths <- function(x) 1\nf <- function(a) {\n  lengths <- lengths(a)\n  lengths\n}\n"
       "f(1)\n",
       std::nullopt},
      {"«helper» <- function() 1\nf <- function() {\n  helper <- function() 2\n  helper()\n}\n"
       "f()\n",
       "f <- function() {\n  helper <- function() 2\n  helper()\n}\nf()\n"},
      {"«helper» <- function() 1\nf <- function(helper) helper\nf(2)\n",
       "f <- function(helper) helper\nf(2)\n"},
      // A wrapper of glue reads a name its template spells in braces; a
      // string that merely holds the word reads nothing.
      {"f <- function(host) {\n  hint <- code_hint(host)\n  ui_todo(\"call {ui_code(hint)}\")\n}\n"
       "f(1)\n",
       std::nullopt},
      {"f <- function(host) {\n  «hint» <- code_hint(host)\n  ui_todo(\"no hint {hints}\")\n}\n"
       "f(1)\n",
       std::nullopt},
      // Given to a call that does not read it, the frame reaches no local.
      {"f <- function() {\n  «a» <- 1\n  e <- parent.env(environment())\n  e\n}\nf()\n",
       std::nullopt},
      {"f <- function() {\n  «a» <- 1\n  g <- function() environment()\n  g()\n}\nf()\n",
       std::nullopt},
      // Every name of a chain of S3 methods.
      {"format.foo <- print.foo <- function(x, ...) x\n", std::nullopt},
      {"«a.b» <- «c.d» <- 1\n", std::nullopt},
  };
  check_rule_cases("unused-binding", cases, kUnsafeFixes);
}

TEST(UnusedBinding, DeletesOnlyAStatementWhoseRemovalKeepsTheCode) {
  const RuleCase cases[] = {
      {"«x» <- 1\ny <- 2\nprint(y)\n", "y <- 2\nprint(y)\n"},
      // The only statement of a block, one of two in a function body.
      {"if (cond) { «x» <- 1 }\nf()\n", std::nullopt},
      {"f <- function() {\n  «x» <- 1\n  y\n}\nf()\n", std::nullopt},
      // The `;` counts as a child, and goes with the statement.
      {"g <- function() { «x» <- 1; y }\ng()\n", "g <- function() {y }\ng()\n"},
      {"«x» <- 1; y <- 2\nprint(y)\n", "y <- 2\nprint(y)\n"},
      {"f <- function() {\n  «x» <- 1\n  y <- 2\n  y\n}\nf()\n",
       "f <- function() {\n  y <- 2\n  y\n}\nf()\n"},
      {"1 -> «x»\n", ""},
      // Chained, not a statement, the first name another one.
      {"«x» <- y <- 1\nprint(y)\n", std::nullopt},
      {"if (cond) «x» <- 1\n", std::nullopt},
      {"y -> «x»\n", std::nullopt},
      // A comment inside the assignment would go with it.
      {"«x» <- # why\n  1\ny <- 2\nprint(y)\n", std::nullopt},
      {"«x» <- 1 # kept\ny <- 2\nprint(y)\n", "# kept\ny <- 2\nprint(y)\n"},
  };
  check_rule_cases("unused-binding", cases, kUnsafeFixes);
}

// --------------------------------------------------------- undefined-symbol

TEST(UndefinedSymbol, DocumentsItselfWithAnExampleItFlags) {
  const std::unique_ptr<Rule> rule = rules::correctness::make_undefined_symbol_rule();
  EXPECT_EQ(rule->id(), "undefined-symbol");
  EXPECT_TRUE(rule->node_kinds().empty());
  expect_documented(*rule, {.first_sentence =
                                "Flag an identifier read that resolves to no in-scope binding and "
                                "no known package export."});
}

TEST(UndefinedSymbol, ReportsTheReadWithWhatToDoAndNoFix) {
  const Diagnostics findings = expect_marked("undefined-symbol", "total <- «subtotal»\n");
  ASSERT_EQ(findings.size(), 1U);
  EXPECT_EQ(findings[0].message.body, "no in-scope binding or attached package exports `subtotal`");
  EXPECT_EQ(
      findings[0].message.suggestion,
      "Define it, import it from its package, or declare it with `utils::globalVariables()`.");
  EXPECT_FALSE(findings[0].fix);
}

TEST(UndefinedSymbol, JudgesAFileAloneByItsBindingsAndAttachedPackages) {
  const RuleCase cases[] = {
      {"total <- «subtotal»\nprint(«subtotal»)\n", std::nullopt},
      {"f <- function() { print(y); y <- 1 }\n", std::nullopt},
      {"f <- function(a) function() a + «b»\n", std::nullopt},
      {"print(y)\nattach(df)\n", std::nullopt},
      {"load(\"x.rda\")\nprint(y)\n", std::nullopt},
      {"dplyr::filter(df, x > 1)\n", std::nullopt},
      {"d <- data.frame()\nlm(y ~ x, data = d)\n", std::nullopt},
      // A package the built-in list knows resolves its exports; its data
      // sets are not listed, so only a name that is called is judged.
      {"library(dplyr)\nfilter(df, x > 1)\n«nowhere»()\n", std::nullopt},
      {"library(ggplot2)\nhead(mpg)\nprint(diamonds)\nnowhere\n", std::nullopt},
      {"library(ggplot2)\n«ggplot_typo»(mpg)\n", std::nullopt},
      // R's default packages list their data sets.
      {"head(mtcars)\nprint(«mtcars_typo»)\n", std::nullopt},
      // A package the index lacks could export anything.
      {"library(notindexed)\nnowhere\n", std::nullopt},
      {.marked = "«.packageName»\n", .path = "R/zzz.R"},
      // The test directory attaches testthat, and only directly under it.
      {.marked = "expect_equal(1, 1)\n«nowhere»()\n", .path = "tests/testthat/test-a.R"},
      {.marked = "«expect_equal»(1, 1)\n", .path = "tests/test-a.R"},
      {.marked = "«expect_equal»(1, 1)\n", .path = "tests/testthat/sub/test-a.R"},
  };
  check_rule_cases("undefined-symbol", cases, kUnsafeFixes);
}

TEST(UndefinedSymbol, NamesThatCallsAroundThemDefineAreNotReported) {
  const RuleCase cases[] = {
      // R6 binds `self`, `private` and `super` around every method, also in
      // functions nested in a method; elsewhere they are ordinary names.
      {"C <- R6::R6Class(\"C\", public = list(n = 0, add = function() {\n"
       "  self$n <- self$n + 1\n  invisible(self)\n}), private = list(p = function() "
       "private$q),\n  active = list(a = function(value) { g <- function() super$a; g() }))\n",
       std::nullopt},
      {"library(R6)\nC <- R6Class(\"C\", public = list(get = function() self$x))\n", std::nullopt},
      {"f <- function() «self»$n\n", std::nullopt},
      {"C <- R6::R6Class(\"C\", public = list(n = «self»))\n", std::nullopt},
      // The function inside `.Internal` is R's internal code, not an R
      // object; its arguments are read as usual.
      {"f <- function(x) .Internal(bitwiseAnd(x, «y»))\n", std::nullopt},
      {"f <- function(x) .Internal(paste0(list(x), collapse = NULL))\n", std::nullopt},
      {"f <- function(x) «bitwiseAnd»(x, 1L)\n", std::nullopt},
      // The routine of a native call, positional or as `.NAME`.
      {"f <- function(x) .Call(C_fit, x)\n", std::nullopt},
      {"f <- function(x) .External2(.NAME = C_fit, x, «nowhere»)\n", std::nullopt},
      {"f <- function() .External.graphics(C_plot_new, «nowhere»)\n", std::nullopt},
      {"f <- function() .Call.graphics(C_clip, 1)\n", std::nullopt},
      {"f <- function(x) .C(«C_fit»$x, x)\n", std::nullopt},
      // A reference class method sees the object's fields and methods by
      // their bare names; outside the methods they are ordinary names.
      {"Acc <- setRefClass(\"Acc\", fields = list(total = \"numeric\"),\n"
       "  methods = list(add = function(x) { total <<- total + x; show() }))\n",
       std::nullopt},
      {"Acc <- setRefClass(\"Acc\")\nAcc$methods(list(get = function() total))\n", std::nullopt},
      {"Acc <- setRefClass(\"Acc\")\nAcc$methods(get = function() total)\n"
       "f <- function() «total»\n",
       std::nullopt},
      // So do the methods of a non-portable R6 class; a portable one's do not.
      {"C <- R6::R6Class(\"C\", portable = FALSE, public = list(count = 0,\n"
       "  add = function(n = 1) { count <<- count + n; invisible(self) }))\n",
       std::nullopt},
      {"C <- R6::R6Class(\"C\", public = list(count = 0,\n"
       "  get = function() «count»))\n",
       std::nullopt},
      // testthat's `describe()` runs its code where `it()` is defined.
      {"library(testthat)\ndescribe(\"f\", {\n  it(\"works\", expect_true(TRUE))\n"
       "  describe(\"inner\", it(\"too\"))\n})\n",
       std::nullopt},
      {"testthat::describe(\"f\", it(\"works\"))\n", std::nullopt},
      // A name bound to a quoting function quotes as that function does.
      {"f <- local({\n  e <- expression\n  list(e(seconds < 10), q(«minutes»))\n})\n"
       "q <- function(x) x\n",
       std::nullopt},
      {"g <- function() {\n  e <- quote\n  e(x)\n}\nh <- function() «e»(«y»)\n", std::nullopt},
      {"library(testthat)\n«it»(\"works\", expect_true(TRUE))\n", std::nullopt},
  };
  check_rule_cases("undefined-symbol", cases, kUnsafeFixes);
}

TEST(UndefinedSymbol, ArgumentsRDoesNotEvaluateAreNoReads) {
  const RuleCase cases[] = {
      // `rm` names objects; its `list`, `envir`, `pos` and `inherits` are
      // values.
      {"e <- new.env()\nrm(.Random.seed, envir = e)\n", std::nullopt},
      {"rm(gone, also_gone)\nbase::rm(gone)\n", std::nullopt},
      {"rm(list = «names_here»)\n", std::nullopt},
      {"rm(x, envir = «nowhere»)\n", std::nullopt},
      // `alist` and `evalq` keep their code; `evalq`'s environment is a value.
      {"f <- function() NULL\nformals(f) <- alist(e1 = , .x = e1)\n", std::nullopt},
      {"e <- new.env()\nevalq(zz + 1, e)\nevalq(envir = e, expr = yy)\n", std::nullopt},
      {"evalq(zz + 1, «nowhere»)\n", std::nullopt},
      // The operands of `::` called as a function are names.
      {"h <- `::`(utils, \"head\")\ng <- `:::`(stats, \"C_cor\")\n", std::nullopt},
      // With a formula and `data = `, the other arguments are evaluated in
      // the data; without `data` they are values.
      {"d <- data.frame()\nplot(y ~ x, data = d, col = ch, pch = sym)\n", std::nullopt},
      {"d <- data.frame()\nboxplot(formula = y ~ g, data = d, subset = keep)\n", std::nullopt},
      {"plot(y ~ x, col = «ch»)\n", std::nullopt},
      {"d <- data.frame()\nplot(«x_col», data = d, col = «ch»)\n", std::nullopt},
  };
  check_rule_cases("undefined-symbol", cases, kUnsafeFixes);
}

TEST(UndefinedSymbol, NamesTheFileDeclaresOrGuardsAreNotReported) {
  const RuleCase cases[] = {
      // Declared globals, also under a version guard and as `names = `.
      {"utils::globalVariables(c(\"a\", \"b\"))\nf <- function() a + b + «c2»\n", std::nullopt},
      {"if (getRversion() >= \"2.15.1\") utils::globalVariables(\"a\")\nf <- function() a\n",
       std::nullopt},
      {"globalVariables(names = c(\"a\", c(\"b\")), package = \"p\")\nf <- function() a + b\n",
       std::nullopt},
      // Names declared that the text does not spell: any name may be one.
      {"utils::globalVariables(names(shortcuts))\nf <- function() anything\n", std::nullopt},
      {"rex::register_shortcuts(\"pkg\")\nf <- function() space %or% digit\n", std::nullopt},
      {"f <- function(x) utils::globalVariables(x)\ng <- function() anything\n", std::nullopt},
      // A function of another platform's default packages where the file
      // tests the platform; without the test it is undefined here.
      {"if (.Platform$OS.type == \"windows\") shell(\"dir\")\n", std::nullopt},
      {"if (Sys.info()[[\"sysname\"]] == \"Windows\") readRegistry(\"k\")\n", std::nullopt},
      {"f <- function() {\n  if (.Platform$OS.type != \"windows\") return()\n"
       "  winDialog(\"ok\", \"x\")\n}\n",
       std::nullopt},
      {"is_windows <- function() Sys.getenv(\"OS\") == \"Windows_NT\"\n"
       "run <- function(cmd) (if (is_windows()) shell else system)(cmd)\n",
       std::nullopt},
      {"if (xfun::is_windows()) shell.exec(\"a.pdf\")\n", std::nullopt},
      {"«shell»(\"dir\")\n", std::nullopt},
      {"if (.Platform$OS.type == \"windows\") «not_a_base_function»()\n", std::nullopt},
      // A name tested with `exists()`.
      {"if (exists(\"helper\")) helper()\n", std::nullopt},
      {"f <- function() if (exists(\"cfg\", mode = \"list\") && length(cfg)) 1\n", std::nullopt},
      {"«helper»()\n", std::nullopt},
  };
  check_rule_cases("undefined-symbol", cases, kUnsafeFixes);
}

TEST(UndefinedSymbol, DefinitionsByStringNameBindTheName) {
  const RuleCase cases[] = {
      // A quoted or backquoted target binds the name without its quotes, which
      // a read with backquotes names.
      {"\"[.money\" <- function(x, i) unclass(x)[i]\nm <- `[.money`(x = 1, 1)\n", std::nullopt},
      {"`[.money` = function(x, i) 1\nm <- `[.money`(1, 1)\n", std::nullopt},
      {"`f` <- function() 1\nf()\n", std::nullopt},
      {"'g' <- 2\ng\n", std::nullopt},
      // The calls that bind the name their first argument spells.
      {"assign(\"made\", 1)\nprint(made)\n", std::nullopt},
      {"delayedAssign(\"lazy\", 1)\nprint(lazy)\n", std::nullopt},
      {"makeActiveBinding(\"now\", function() 1, environment())\nprint(now)\n", std::nullopt},
      {"f <- function() {\n  assign(\"v\", 1)\n  v\n}\n", std::nullopt},
      {"setGeneric(\"area\", function(shape) standardGeneric(\"area\"))\narea(1)\n", std::nullopt},
      // A name held in a variable is not known; nor is one bound in another
      // function.
      {"nm <- \"x\"\nassign(nm, 1)\nprint(«x»)\n", std::nullopt},
      {"f <- function() assign(\"w\", 1)\ng <- function() «w»\n", std::nullopt},
      {"q <- quote(assign(\"z\", 1))\nprint(«z»)\n", std::nullopt},
  };
  check_rule_cases("undefined-symbol", cases, kUnsafeFixes);
}

TEST(UndefinedSymbol, TestsDirectoryWithoutKnownTestthatIsSilent) {
  // A provider whose index lacks testthat: the test directory's implied
  // attachment then gates the file.
  class NoTestthat final : public semantic::PackageProvider {
  public:
    [[nodiscard]] bool is_base_symbol(std::string_view name) const override {
      return builtin_.is_base_symbol(name);
    }
    [[nodiscard]] semantic::PackageMatch
    resolve_symbol_package(std::string_view name,
                           std::span<const std::string_view> attached) const override {
      return builtin_.resolve_symbol_package(name, attached);
    }
    [[nodiscard]] bool package_exports_known(std::string_view package) const override {
      return package != "testthat" && builtin_.package_exports_known(package);
    }
    [[nodiscard]] std::vector<std::string>
    package_attaches(std::string_view package) const override {
      return builtin_.package_attaches(package);
    }

  private:
    semantic::BuiltinPackageProvider builtin_;
  } provider;
  config::LintConfig lint;
  lint.select = {"undefined-symbol"};
  for (const std::string_view path : {"tests/testthat/test-a.R", "tests/test-a.R"}) {
    SCOPED_TRACE(path);
    const auto findings = ide::lint_text_alone(Path(path), "expect_equal(1, 1)\n", lint, provider);
    ASSERT_TRUE(findings);
    EXPECT_EQ(findings->empty(), path == "tests/testthat/test-a.R");
  }
}

// -------------------------------------------------------- unreachable-code

TEST(UnreachableCode, DocumentsItselfWithExamplesItFlags) {
  const std::unique_ptr<Rule> rule = rules::correctness::make_unreachable_code_rule();
  EXPECT_EQ(rule->id(), "unreachable-code");
  EXPECT_EQ(rule->node_kinds(), std::vector<cst::CstKind>{cst::CstKind::BLOCK_EXPR});
  expect_documented(*rule,
                    {.first_sentence =
                         "Flag statements that follow an unconditional `return()` or "
                         "`stop()` in a block—once either runs, nothing after it in the same "
                         "block can be reached, so the trailing code is dead."});
}

TEST(UnreachableCode, NamesTheTerminatorInItsMessage) {
  struct Case {
    std::string_view marked;
    std::string_view body;
  };
  const Case cases[] = {
      {"f <- function() {\n  return(1)\n  «2»\n}\n", "code after `return()` can never be reached"},
      {"{\n  stop(\"x\")\n  «2»\n}\n", "code after `stop()` can never be reached"},
      {"f <- function() {\n  if (x) return(1) else return(2)\n  «3»\n}\n",
       "code after this `if` can never be reached (both branches exit)"},
  };
  for (const Case &c : cases) {
    const Diagnostics findings = expect_marked("unreachable-code", c.marked);
    ASSERT_EQ(findings.size(), 1U);
    EXPECT_EQ(findings[0].message.body, c.body);
    EXPECT_EQ(findings[0].message.suggestion,
              "Remove the unreachable code, or fix the control flow.");
    ASSERT_TRUE(findings[0].fix);
    EXPECT_EQ(findings[0].fix->description, "Remove the unreachable code");
  }
}

TEST(UnreachableCode, ReportsTheTailAfterTheFirstTerminatorOfABlock) {
  const RuleCase cases[] = {
      {"f <- function() {\n  return(1)\n  «2»\n}\n", "f <- function() {\n  return(1)\n}\n"},
      {"f <- function() {\n  if (x) return(1) else return(2)\n  «3»\n}\n",
       "f <- function() {\n  if (x) return(1) else return(2)\n}\n"},
      {"{ stop(\"x\"); «2» }\n", "{ stop(\"x\");}\n"},
      {"f <- function() { return(1); «2; 3» }\n", "f <- function() { return(1);}\n"},
      {"f <- function() { return(1); «stop(\"x\"); 2» }\n", "f <- function() { return(1);}\n"},
      // The `;` after the last dead statement goes with it.
      {"f <- function() { return(1); «2»; }\n", "f <- function() { return(1);}\n"},
      {"for (i in 1:3) {\n  if (i > 1) next else break\n  «print(i)»\n}\n",
       "for (i in 1:3) {\n  if (i > 1) next else break\n}\n"},
      {"f <- function() {\n  {\n    return(1)\n    «2»\n  }\n}\n",
       "f <- function() {\n  {\n    return(1)\n  }\n}\n"},
      // No terminator: the last statement, a guarded exit, a top-level
      // `return`, a local `stop`.
      {"f <- function() { return(1) }\n", std::nullopt},
      {"f <- function() { if (x) return(1); 2 }\n", std::nullopt},
      {"{ return(1); 2 }\n", std::nullopt},
      {"{\n  if (x) return(1) else return(2)\n  3\n}\n", std::nullopt},
      {"f <- function() { stop <- function(...) NULL; stop(\"x\"); 2 }\n", std::nullopt},
      {"f <- function() {\n  stop <- function(...) NULL\n  if (x) stop(\"a\") else stop(\"b\")\n  "
       "3\n}\n",
       std::nullopt},
      {"f <- function() { base::stop(\"x\"); 2 }\n", std::nullopt},
      {"f <- function() { 1; 2 }\n", std::nullopt},
  };
  check_rule_cases("unreachable-code", cases, kUnsafeFixes);
}

TEST(UnreachableCode, WithholdsTheFixWhenACommentFollowsTheTerminator) {
  const RuleCase cases[] = {
      {"f <- function() {\n  return(1)\n  # note\n  «2»\n}\n", std::nullopt},
      {"f <- function() {\n  return(1)\n  «2 # note\n  3»\n}\n", std::nullopt},
      {"f <- function() {\n  return(1)\n  «2»\n} # after\n", "f <- function() {\n  return(1)\n} "
                                                             "# after\n"},
  };
  check_rule_cases("unreachable-code", cases, kUnsafeFixes);
}

// ------------------------------------------------------------ deep chains

TEST(BindingRules, DeepOperatorChainsStayWithinTheWorkerStack) {
  constexpr int kLinks = 100000;
  std::string chain = "f <- function() {\n  return(1)\n  x <- a";
  for (int i = 1; i < kLinks; ++i) {
    chain += " + a";
  }
  // `x` is not the last statement, so it is no result of `f`.
  chain += "\n  NULL\n}\nf()\n";
  test::run_with_small_stack([&] {
    const Diagnostics findings =
        lint_with({"unused-binding", "undefined-symbol", "unreachable-code"}, chain);
    std::size_t undefined = 0;
    for (const LintDiagnostic &finding : findings) {
      undefined += finding.rule == "undefined-symbol" ? 1 : 0;
    }
    EXPECT_EQ(undefined, static_cast<std::size_t>(kLinks)) << "each read of `a`";
    EXPECT_EQ(testing::of_rule("unused-binding", findings).size(), 1U);
    EXPECT_EQ(testing::of_rule("unreachable-code", findings).size(), 1U);
  });
}

// ----------------------------------------------------- with the project

class PackageProject : public ::testing::Test {
protected:
  // Lints the package under `pkg` with every file linted and a library
  // index that holds one package whose exports cannot be read (with no
  // package at all the run is judged as without an index), and returns the
  // names `rule` reports in `file`.
  std::vector<std::string> reported(std::string_view rule, std::string_view file) const {
    config::LintConfig lint;
    lint.select = {std::string(rule)};
    const Path inputs[] = {Path(dir_ / "pkg")};
    auto index = std::make_shared<rindex::InstalledIndex>();
    index->packages.try_emplace("unreadable", SharedText("1.0"));
    auto report = ide::lint_paths(inputs, lint, {}, index);
    EXPECT_TRUE(report) << (report ? "" : check::display_lint_error(report.error()));
    std::vector<std::string> names;
    if (!report) {
      return names;
    }
    const Path wanted(dir_ / file);
    for (const ide::FileLintResult &result : report->results) {
      if (result.path != wanted) {
        continue;
      }
      for (const LintDiagnostic &finding : result.diagnostics) {
        const std::string &body = finding.message.body;
        const std::size_t open = body.find('`');
        names.push_back(body.substr(open + 1, body.find('`', open + 1) - open - 1));
      }
    }
    std::ranges::sort(names);
    return names;
  }

  orvex::testing::TempDir dir_;
};

// The tests of each rule over a whole package.
class UnusedBindingInAPackage : public PackageProject {};
class UndefinedSymbolInAPackage : public PackageProject {};

// The files of a package other than its R code that refer to its objects,
// each beside a control that nothing refers to.
TEST_F(UnusedBindingInAPackage, NamesThatCompiledCodeAddinsAndTestsReferToAreRead) {
  // Legend: the extra files (path, text) and the names reported in R/a.R.
  struct Case {
    std::string_view what;
    std::vector<std::pair<std::string_view, std::string_view>> files;
    std::vector<std::string> reported;
  };
  const Case cases[] = {
      {"a C file looks the object up by name",
       {{"pkg/src/handlers.c",
         "#include <Rinternals.h>\n// \"dead\" in a comment is no use\n"
         "SEXP call(SEXP env) { return Rf_findVar(Rf_install(\"used\"), env); }\n"}},
       {"dead"}},
      {"a C++ header names it",
       {{"pkg/src/deep/er/names.hpp", "constexpr const char *kName = \"used\";\n"}},
       {"dead"}},
      {"a registration table lists it",
       {{"pkg/src/init.c", "static const R_CallMethodDef entries[] = {\n"
                           "  {\"used\", (DL_FUNC) &used_impl, 1},\n  {NULL, NULL, 0}\n};\n"}},
       {"dead"}},
      {"an RStudio addin binds it",
       {{"pkg/inst/rstudio/addins.dcf", "Name: Use\nBinding: used\nInteractive: false\n"}},
       {"dead"}},
      {"a test calls it through do.call",
       {{"pkg/tests/testthat/test-a.R", "do.call(\"used\", list())\n"}},
       {"dead"}},
      {"a file outside src that is no C source refers to nothing",
       {{"pkg/inst/extra.c.txt", "\"used\"\n"}},
       {"dead", "used"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_ / "pkg");
    dir_.make_package("pkg", "Package: pkg\nVersion: 0.1.0\n");
    dir_.write("pkg/NAMESPACE", "\n");
    dir_.write("pkg/R/a.R", "used <- function() 1\ndead <- function() 2\n");
    for (const auto &[path, text] : c.files) {
      dir_.write(path, text);
    }
    EXPECT_EQ(reported("unused-binding", "pkg/R/a.R"), c.reported);
  }
}

TEST_F(UnusedBindingInAPackage, ATestHelperIsReadByTheTestsOfItsFolder) {
  dir_.make_package("pkg", "Package: pkg\nVersion: 0.1.0\n");
  dir_.write("pkg/NAMESPACE", "\n");
  dir_.write("pkg/R/a.R", "f <- function() 1\nf()\n");
  dir_.write("pkg/tests/testthat/helper-fixtures.R",
             "make_fixture <- function() 1\nunused_helper <- 2\n");
  dir_.write("pkg/tests/testthat/setup-env.R", "setup_value <- 3\n");
  dir_.write("pkg/tests/testthat/test-a.R",
             "test_that(\"x\", {\n  expect_equal(make_fixture(), setup_value)\n})\n");
  EXPECT_EQ(reported("unused-binding", "pkg/tests/testthat/helper-fixtures.R"),
            (std::vector<std::string>{"unused_helper"}));
  EXPECT_EQ(reported("unused-binding", "pkg/tests/testthat/setup-env.R"),
            std::vector<std::string>{});

  // Outside a package only the folder relation ties them; linted alone, the
  // helper brings the tests beside it.
  dir_.write("loose/tests/testthat/helper-fixtures.R", "make_fixture <- function() 1\n");
  dir_.write("loose/tests/testthat/test-a.R", "stopifnot(make_fixture() == 1)\n");
  config::LintConfig lint;
  lint.select = {"unused-binding"};
  for (const std::string &input :
       {dir_ / "loose", dir_ / "loose/tests/testthat/helper-fixtures.R"}) {
    const Path inputs[] = {Path(input)};
    auto report = ide::lint_paths(inputs, lint, {}, nullptr);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->findings, 0U) << input;
  }
}

TEST_F(UnusedBindingInAPackage, SparesTopLevelNamesTheProjectReads) {
  dir_.make_package("pkg", "Package: pkg\nVersion: 0.1.0\n");
  dir_.write("pkg/NAMESPACE", "export(api)\n");
  dir_.write("pkg/R/a.R", "helper <- function() 1\n"
                          "api <- function() 2\n"
                          "lonely <- 3\n"
                          "f <- function() {\n  helper <- 2\n  1\n}\n");
  dir_.write("pkg/R/b.R", "g <- function() helper()\nf()\ng()\n");
  EXPECT_EQ(reported("unused-binding", "pkg/R/a.R"), (std::vector<std::string>{"helper", "lonely"}))
      << "the inner `helper` is judged by the file alone";
}

// R looks a callee up among functions only: a parameter or a local that
// may hold another value is passed over, and the call may reach the
// package's function of that name in another file.
TEST_F(UnusedBindingInAPackage, ACallPastALocalValueReadsAFunctionOfAnotherFile) {
  dir_.make_package("pkg", "Package: pkg\nVersion: 0.1.0\n");
  dir_.write("pkg/R/defs.R", "path <- function(...) 1\n"
                             "result <- function(ok) ok\n"
                             "shadowed <- function() 1\n"
                             "valued <- function() 1\n"
                             "cleared <- NULL\n");
  dir_.write("pkg/R/use.R", "find <- function(path = \".\") path(path, \"a\")\n"
                            "loc <- function() {\n  result <- g()\n  result(result$ok)\n}\n"
                            "own <- function() {\n  shadowed <- function() 2\n  shadowed()\n}\n"
                            "val <- function(valued) valued\n"
                            "clr <- function(cleared) cleared(1)\n"
                            "find()\nloc()\nown()\nval(1)\nclr(2)\n");
  EXPECT_EQ(reported("unused-binding", "pkg/R/defs.R"),
            (std::vector<std::string>{"cleared", "shadowed", "valued"}))
      << "a nearer function, or a read that is no call, reaches no function of another file, "
         "and a call reads no value that is not a function";
}

TEST_F(UndefinedSymbolInAPackage, FollowsArgumentsIntoPackageFunctions) {
  dir_.make_package("pkg", "Package: pkg\nVersion: 0.1.0\n");
  dir_.write("pkg/R/fns.R", "g <- function(x) x + 1\n"
                            "h <- function(x) substitute(x)\n"
                            "d <- function(...) list(...)\n"
                            "w <- function() g(undefined_one)\n");
  dir_.write("pkg/R/use.R", "a <- function() g(undefined_two)\n"
                            "b <- function() h(undefined_three)\n"
                            "c2 <- function() g(h(undefined_four))\n"
                            "d2 <- function() d(undefined_five)\n"
                            "e <- function(xs) lapply(xs, undefined_six)\n"
                            "k <- function() {\n  g <- function(x) x\n  g(undefined_seven)\n}\n"
                            "m <- function() .packageName\n"
                            "n <- function() helper_elsewhere()\n");
  dir_.write("pkg/R/helpers.R", "helper_elsewhere <- function() 1\n");
  dir_.write("pkg/R/gated.R", "library(notindexed)\nz <- function() undefined_eight\n");
  EXPECT_EQ(reported("undefined-symbol", "pkg/R/fns.R"), std::vector<std::string>{"undefined_one"});
  EXPECT_EQ(reported("undefined-symbol", "pkg/R/use.R"),
            (std::vector<std::string>{"undefined_six", "undefined_two"}));
  EXPECT_TRUE(reported("undefined-symbol", "pkg/R/gated.R").empty());
}

TEST_F(UndefinedSymbolInAPackage, ReadsQuotedImportsLikeBareOnes) {
  dir_.make_package("pkg", "Package: pkg\nVersion: 0.1.0\nImports: magrittr, rlang\n");
  dir_.write("pkg/NAMESPACE", "importFrom(magrittr,\"%>%\")\nimportFrom(magrittr,'%<>%')\n"
                              "importFrom(rlang,`%||%`)\nimportFrom(rlang,abort)\n");
  dir_.write("pkg/R/a.R", "f <- function(x) x %>% g() %||% abort(\"no\")\n"
                          "h <- function(x) { x %<>% g(); `%>%`(x, g) }\n"
                          "g <- function(x) x %in% nowhere\n");
  EXPECT_EQ(reported("undefined-symbol", "pkg/R/a.R"), std::vector<std::string>{"nowhere"});
}

TEST_F(UndefinedSymbolInAPackage, SeesStringNamedDefinitionsOfSiblingFiles) {
  dir_.make_package("pkg", "Package: pkg\nVersion: 0.1.0\n");
  dir_.write("pkg/R/a.R", "\"[.money\" <- function(x, i) unclass(x)[i]\n"
                          "assign(\"cache\", new.env())\n"
                          "makeActiveBinding(\"now\", function() Sys.time(), environment())\n"
                          "`plain name` <- 1\n"
                          "`xts` <- function(x) x\n");
  dir_.write("pkg/R/b.R", "f <- function(x) `[.money`(x, 1)\n"
                          "g <- function() list(cache, now, `plain name`, xts(1), not_defined)\n");
  EXPECT_EQ(reported("undefined-symbol", "pkg/R/b.R"), std::vector<std::string>{"not_defined"});
}

TEST_F(UndefinedSymbolInAPackage, SparesPackagesNewerThanTheirExportLists) {
  // vctrs is known by the embedded list alone, which records no version:
  // a DESCRIPTION that asks for a minimum version may use names it lacks.
  dir_.make_package("pkg", "Package: pkg\nVersion: 0.1.0\nImports: vctrs (>= 0.7.1)\n");
  dir_.write("pkg/NAMESPACE", "import(vctrs)\n");
  dir_.write("pkg/R/a.R", "f <- function(x) vec_newer_than_the_list(x)\n");
  EXPECT_TRUE(reported("undefined-symbol", "pkg/R/a.R").empty());
  // Without a version bound the list is taken as the package's.
  dir_.write("pkg/DESCRIPTION", "Package: pkg\nVersion: 0.1.0\nImports: vctrs\n");
  EXPECT_EQ(reported("undefined-symbol", "pkg/R/a.R"),
            std::vector<std::string>{"vec_newer_than_the_list"});
}

TEST_F(UndefinedSymbolInAPackage, TakesGlobalsDeclaredAnywhereInThePackage) {
  struct Case {
    std::string_view what;
    std::string_view declaring;
    std::vector<std::string> reported;
  };
  const Case cases[] = {
      {"names spelled in another file",
       "utils::globalVariables(c(\"gv\", \"other\"))\n",
       {"missing_one"}},
      {"under a version guard",
       "if (getRversion() >= \"2.15.1\") {\n  utils::globalVariables(\"gv\")\n}\n",
       {"missing_one"}},
      {"a call that declares names of its own choosing", "rex::register_shortcuts(\"pkg\")\n", {}},
      {"a package function that declares the names it is given",
       "declare <- function(x) utils::globalVariables(names(x))\n"
       "declare(list(gv = 1))\n",
       {}},
      {"nothing declared", "z <- 1\n", {"gv", "missing_one"}},
      // `.onLoad()` makes package variables in the namespace it is given.
      {"a binding that .onLoad makes by name",
       ".onLoad <- function(lib, pkg) {\n  ns <- asNamespace(pkg)\n"
       "  makeActiveBinding(\"gv\", function() 1, ns)\n}\n",
       {"missing_one"}},
      {"assign and delayedAssign inside a function",
       "init <- function(env) {\n  assign(x = \"gv\", 1, envir = env)\n"
       "  delayedAssign(\"missing_two\", 2, assign.env = env)\n}\n",
       {"missing_one"}},
      {"a name computed at run time",
       "init <- function(env, n) assign(n, 1, envir = env)\n",
       {"gv", "missing_one"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_ / "pkg");
    dir_.make_package("pkg", "Package: pkg\nVersion: 0.1.0\n");
    dir_.write("pkg/R/zzz.R", c.declaring);
    dir_.write("pkg/R/a.R", "f <- function() list(gv, missing_one)\n");
    EXPECT_EQ(reported("undefined-symbol", "pkg/R/a.R"), c.reported);
  }
}

// Names that code binds where the text does not spell them as a binding:
// each case beside a control that binds nothing, whose names stay reported.
TEST_F(UndefinedSymbolInAPackage, TakesNamesBoundOutOfSight) {
  struct Case {
    std::string_view what;
    std::vector<std::pair<std::string_view, std::string_view>> files;
    std::string_view reading;
    std::vector<std::string> reported;
  };
  const Case cases[] = {
      {"a delayed binding made at load time",
       {{"pkg/R/zzz.R", "on_load({\n  lazy_fn %<~% other::fn\n})\n"}},
       "f <- function() list(lazy_fn(), missing_one)\n",
       {"missing_one"}},
      {"a delayed binding inside a function binds in its frame",
       {{"pkg/R/zzz.R", "g <- function() {\n  lazy_fn %<~% other::fn\n  lazy_fn\n}\n"}},
       "f <- function() list(lazy_fn(), missing_one)\n",
       {"lazy_fn", "missing_one"}},
      {"a load-time wrapper of assign called at the top level",
       {{"pkg/R/aaa.R", "onload_assign <- function(name, x) NULL\n"},
        {"pkg/R/b.R", "onload_assign(\"lazy_fn\", function() 1)\n"}},
       "f <- function() list(lazy_fn(), missing_one)\n",
       {"missing_one"}},
      {"the wrapper called inside a function",
       {{"pkg/R/aaa.R", "onload_assign <- function(name, x) NULL\n"},
        {"pkg/R/b.R", "g <- function() onload_assign(\"lazy_fn\", function() 1)\n"}},
       "f <- function() list(lazy_fn(), missing_one)\n",
       {"lazy_fn", "missing_one"}},
      {"getters assigned under a computed name with literal parts",
       {{"pkg/R/opts.R", "make <- function(name, env) {\n"
                         "  getter <- paste0(\"get_\", pkg, \"_opt_\", name)\n"
                         "  assign(getter, function() 1, env)\n"
                         "  assign(paste0(\"set_opt_\", name), function(v) v, envir = env)\n}\n"}},
       "f <- function() list(get_pkg_opt_width(), set_opt_width(1), get_other(), get__opt_x,\n"
       "                     set_opt_, missing_one)\n",
       {"get__opt_x", "get_other", "missing_one", "set_opt_"}},
      {"a computed name whose variable also takes another value",
       {{"pkg/R/opts.R", "make <- function(name, env) {\n"
                         "  getter <- paste0(\"get_opt_\", name)\n"
                         "  if (is.null(env)) getter <- name\n"
                         "  assign(getter, function() 1, env)\n}\n"}},
       "f <- function() list(get_opt_width(), missing_one)\n",
       {"get_opt_width", "missing_one"}},
      {"registered routines whose sources are not at hand",
       {{"pkg/NAMESPACE", "useDynLib(pkg, .registration = TRUE, .fixes = \"C_\")\n"},
        {"pkg/R/b.R", "g <- function() .Call(ffi_run, 1)\n"}},
       "f <- function(h) list(identical(h, ffi_run), C_other, missing_one)\n",
       {"missing_one"}},
      {"registered routines whose sources were read",
       {{"pkg/NAMESPACE", "useDynLib(pkg, .registration = TRUE, .fixes = \"C_\")\n"},
        {"pkg/src/init.c", "static const R_CallMethodDef entries[] = {\n"
                           "  {\"known\", (DL_FUNC) &known, 1},\n  {NULL, NULL, 0}\n};\n"},
        {"pkg/R/b.R", "g <- function() .Call(ffi_run, 1)\n"}},
       "f <- function(h) list(identical(h, ffi_run), C_known, C_other, missing_one)\n",
       {"C_other", "ffi_run", "missing_one"}},
      {"routines of a library that registers nothing",
       {{"pkg/NAMESPACE", "useDynLib(pkg)\n"},
        {"pkg/R/b.R", "g <- function() .Call(ffi_run, 1)\n"}},
       "f <- function(h) list(identical(h, ffi_run), missing_one)\n",
       {"ffi_run", "missing_one"}},
      {"stored functions in a package that replaces their environments",
       {{"pkg/R/c.R", "rebind <- function(fs, env) lapply(fs, function(f) {\n"
                      "  environment(f) <- env\n  f\n})\n"}},
       "funs <- list()\nfuns$new <- function() list(self, portable)\n"
       "funs[[\"get\"]] <- function() inherit\nf <- function() missing_one\n",
       {"missing_one"}},
      {"stored functions in a package that keeps their environments",
       {},
       "funs <- list()\nfuns$new <- function() list(self, portable)\n"
       "f <- function() missing_one\n",
       {"missing_one", "portable", "self"}},
      {"attributes read by an edge or vertex index",
       {{"pkg/R/graph.R", "E <- function(g) g\nV <- function(g) g\nX <- function(g) g\n"}},
       "f <- function(g) list(E(g)[width == 2], V(g)[color == \"red\"], X(g)[size], missing_one)\n",
       {"missing_one", "size"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_ / "pkg");
    dir_.make_package("pkg", "Package: pkg\nVersion: 0.1.0\n");
    for (const auto &[path, text] : c.files) {
      dir_.write(path, text);
    }
    dir_.write("pkg/R/a.R", c.reading);
    EXPECT_EQ(reported("undefined-symbol", "pkg/R/a.R"), c.reported);
  }
}

TEST_F(UndefinedSymbolInAPackage, TakesTheObjectsOfSysdata) {
  for (const std::string_view file :
       {"sysdata-gzip.rda", "sysdata-bzip2.rda", "sysdata-xz.rda", "sysdata-plain.rda"}) {
    SCOPED_TRACE(file);
    std::filesystem::remove_all(dir_ / "pkg");
    dir_.make_package("pkg", "Package: pkg\nVersion: 0.1.0\n");
    dir_.write("pkg/R/a.R",
               "f <- function() list(lookup_table, helper_fn(1), cache_env, not_saved)\n");
    std::filesystem::copy_file(std::filesystem::path(ORVEX_SOURCE_DIR) /
                                   "tests/fixtures/saved_objects" / file,
                               std::filesystem::path(dir_ / "pkg/R/sysdata.rda"));
    EXPECT_EQ(reported("undefined-symbol", "pkg/R/a.R"), std::vector<std::string>{"not_saved"});
  }
  // A file that is no save gives no names, and no failure.
  dir_.write("pkg/R/sysdata.rda", "RDX3\nX\n garbage");
  EXPECT_EQ(reported("undefined-symbol", "pkg/R/a.R"),
            (std::vector<std::string>{"cache_env", "helper_fn", "lookup_table", "not_saved"}));
}

TEST_F(UndefinedSymbolInAPackage, TakesANamespaceWithRCodeAsAPackage) {
  // R's own `src/library/stats` has `DESCRIPTION.in`, made into a
  // DESCRIPTION only when R is built.
  dir_.write("pkg/DESCRIPTION.in", "Package: pkg\nVersion: @VERSION@\n");
  dir_.write("pkg/NAMESPACE", "export(f)\n");
  dir_.write("pkg/R/a.R", "f <- function() helper() + missing_helper()\n");
  dir_.write("pkg/R/b.R", "helper <- function() 1\n");
  EXPECT_EQ(reported("undefined-symbol", "pkg/R/a.R"), std::vector<std::string>{"missing_helper"});
}

} // namespace
} // namespace orvex::linter
