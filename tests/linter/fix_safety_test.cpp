// Fixes that must not change what code does: no fix inside quoted code or a
// formula is Safe, whichever rule offers it; a fix that would write `!!` is
// not Safe either; and the Safe fixes that remain give R programs the same
// output before and after (run with R when it is installed).
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "src/linter/fix/fix_loop.hpp"
#include "src/linter/registry.hpp"
#include "tests/linter/rule_fixture.hpp"
#include "tests/support/required_tool.hpp"

namespace orvex::linter::testing {
namespace {

namespace fs = std::filesystem;

// The applicability of the one fix `rule` offers on `code`; none when it
// offers none.
std::optional<Applicability> fix_applicability(std::string_view rule, std::string_view code) {
  const Diagnostics findings = of_rule(rule, lint_with({std::string(rule)}, code));
  for (const LintDiagnostic &finding : findings) {
    if (finding.fix) {
      return finding.fix->applicability;
    }
  }
  return std::nullopt;
}

// Legend: the rule, code where its fix is Safe, and the same code quoted,
// where the finding stays without a fix: the quoted code is a value, which
// any rewrite would change.
struct QuotedCase {
  std::string_view rule;
  std::string_view plain;
  std::string_view quoted;
};

TEST(FixSafety, NoFixInsideQuotedCodeOrAFormula) {
  const QuotedCase cases[] = {
      {"repeat", "while (TRUE) NULL\n", "quote(while (TRUE) NULL)\n"},
      {"repeat", "f <- function() {\n  while (TRUE) break\n  1\n}\n",
       "e <- bquote({\n  while (TRUE) break\n  .(x)\n})\n"},
      {"any-is-na", "any(is.na(nchar(x)))\n", "substitute(any(is.na(nchar(x))))\n"},
      {"any-is-na", "any(is.na(nchar(x)))\n", "expression(any(is.na(nchar(x))))\n"},
      {"outer-negation", "any(!(a && b))\n", "rlang::expr(any(!(a && b)))\n"},
      {"outer-negation", "any(!(a && b))\n", "expr(any(!(a && b)))\n"},
      {"outer-negation", "any(!(a && b))\n", "rlang::quo(any(!(a && b)))\n"},
      {"outer-negation", "any(!(a && b))\n", "exprs(any(!(a && b)), c)\n"},
      {"outer-negation", "any(!(a && b))\n", "quos(y = any(!(a && b)))\n"},
      {"any-is-na", "any(is.na(nchar(x)))\n", "y ~ any(is.na(nchar(x)))\n"},
      // `alist` quotes its arguments too.
      {"true-false-symbol", "x <- T\n", "alist(a = T)\n"},
      // Nested inside a call inside the quotation.
      {"any-is-na", "f(any(is.na(nchar(x))))\n", "quote(f(g(any(is.na(nchar(x))))))\n"},
  };
  for (const QuotedCase &c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(fix_applicability(c.rule, c.plain), Applicability::Safe);
    EXPECT_EQ(fix_applicability(c.rule, c.quoted), std::nullopt);
  }
  // A fix of the quoting call as a whole lies outside its arguments.
  EXPECT_EQ(fix_applicability("any-is-na", "any(is.na(paste(quote(x))))\n"), Applicability::Safe);
}

// A Safe fix assumes that the code it rewrites runs here, as code, and that
// the functions and names it removes or introduces are R's own. Legend: the
// rule, code where its fix is Safe, and code where one of these cannot be
// established, so the fix is Unsafe.
TEST(FixSafety, NoFixIsSafeWhereTheCodeMayMeanSomethingElse) {
  const QuotedCase cases[] = {
      // Evaluated elsewhere, or its text is read.
      {"true-false-symbol", "x <- T\n", "evalq(x <- T, e)\n"},
      {"true-false-symbol", "local(x <- T)\n", "local(x <- T, envir = e)\n"},
      {"true-false-symbol", "x <- T\n", "stopifnot(x == T)\n"},
      {"true-false-symbol", "x <- T\n", "expect_equal(x, T)\n"},
      {"true-false-symbol", "x <- T\n", "testthat::expect_true(T)\n"},
      {"true-false-symbol", "x <- T\n", "rm(T)\n"},
      {"true-false-symbol", "lbl <- function(v) deparse(v)\nlbl(T)\n",
       "lbl <- function(v) deparse(substitute(v))\nlbl(T)\n"},
      {"true-false-symbol", "lbl <- function(...) list(...)\nlbl(T)\n",
       "lbl <- function(...) match.call()\nlbl(T)\n"},
      // Names bound where the file does not show them.
      {"true-false-symbol", "x <- T\n", "load(\"saved.RData\")\nx <- T\n"},
      {"true-false-symbol", "x <- T\n", "attach(list(T = 0))\nx <- T\n"},
      {"true-false-symbol", "x <- T\n", "sys.source(\"a.R\", envir = environment())\nx <- T\n"},
      {"true-false-symbol", "x <- T\n", "list2env(list(T = 0), environment())\nx <- T\n"},
      {"any-is-na", "any(is.na(nchar(x)))\n", "source(\"helpers.R\")\nany(is.na(nchar(x)))\n"},
      // The function the fix introduces may not be R's.
      {"any-is-na", "any(is.na(nchar(x)))\n", "anyNA <- function(x) TRUE\nany(is.na(nchar(x)))\n"},
      {"any-is-na", "any(is.na(nchar(x)))\n",
       "anyNA.cls <- function(x, recursive = FALSE) x\nany(is.na(nchar(x)))\n"},
      {"any-is-na", "library(stats)\nany(is.na(nchar(x)))\n",
       "library(notapkg)\nany(is.na(nchar(x)))\n"},
      {"any-is-na", "f(any(is.na(nchar(x))))\n", "with(d, any(is.na(nchar(x))))\n"},
      {"vector-logic", "if (TRUE & interactive()) 1\n",
       "`&&` <- function(a, b) FALSE\nif (TRUE & interactive()) 1\n"},
      // Bindings made by evaluated text, a computed name, a field of an
      // environment or a `do.call()` of an assignment.
      {"true-false-symbol", "x <- T\n", "eval(parse(text = \"T <- 0\"))\nx <- T\n"},
      {"true-false-symbol", "x <- T\n", "nm <- \"T\"\nassign(nm, 0)\nx <- T\n"},
      {"true-false-symbol", "x <- T\n", "e <- environment()\ne$T <- 0\nx <- T\n"},
      {"true-false-symbol", "x <- T\n", "e <- globalenv()\ne[[\"T\"]] <- 7\nx <- T\n"},
      {"true-false-symbol", "x <- F\n", "do.call(\"<-\", list(\"F\", 1))\nx <- F\n"},
      // A function given an environment made from a list reads its names.
      {"true-false-symbol", "f <- function() T\n",
       "f <- function() T\nenvironment(f) <- list2env(list(T = 0))\n"},
      {"true-false-symbol", "f <- function() T\n",
       "f <- function() T\ne <- as.environment(list(T = 0))\n"},
      // The methods of a reference class or an R6 class read fields by name.
      {"true-false-symbol", "f <- function() T\n",
       "setRefClass(\"A\", fields = list(T = \"numeric\"), methods = list(f = function() T))\n"},
      {"true-false-symbol", "f <- function() T\n",
       "A <- setRefClass(\"A\", fields = list(T = \"numeric\"))\nA$methods(f = function() T)\n"},
      {"true-false-symbol", "f <- function() T\n",
       "R6::R6Class(\"A\", portable = FALSE, public = list(T = 1, f = function() T))\n"},
  };
  for (const QuotedCase &c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(fix_applicability(c.rule, c.plain), Applicability::Safe);
    EXPECT_EQ(fix_applicability(c.rule, c.quoted), Applicability::Unsafe);
  }
  // Inside the method itself the call would dispatch back to it: no fix.
  EXPECT_EQ(
      fix_applicability("any-is-na", "anyNA.cls <- function(x, recursive = FALSE) any(is.na(x))\n"),
      std::nullopt);
  EXPECT_EQ(fix_applicability("length-levels", "nlevels.f <- function(x) length(levels(x))\n"),
            std::nullopt);
}

TEST(FixSafety, AFixThatWouldWriteTwoBangsIsNotSafe) {
  // `!any(!x)` would become `!!all(x)`: injection in quasiquoted code.
  EXPECT_EQ(fix_applicability("outer-negation", "!any(!(a && b))\n"), Applicability::Unsafe);
  EXPECT_EQ(fix_applicability("outer-negation", "! any(!(a && b))\n"), Applicability::Unsafe);
  EXPECT_EQ(fix_applicability("outer-negation", "y <- any(!(a && b))\n"), Applicability::Safe);
}

// ------------------------------------------------------------ against R

bool have_rscript() { return std::system("command -v Rscript > /dev/null 2>&1") == 0; }

// What R prints (standard output and error) running `code` as a script.
std::string r_output(const fs::path &dir, std::string_view name, std::string_view code) {
  const fs::path script = dir / (std::string(name) + ".R");
  {
    std::ofstream out(script);
    out << code;
  }
  const std::string command = "Rscript --vanilla '" + script.string() + "' 2>&1";
  std::string output;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return "<popen failed>";
  }
  std::array<char, 4096> buffer{};
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
    output.append(buffer.data(), n);
  }
  const int status = pclose(pipe);
  output += "\n<exit " + std::to_string(status) + ">\n";
  return output;
}

// `text` with every Safe fix of every rule applied, pass after pass, as
// `--fix` does.
std::string with_every_safe_fix(std::string text) {
  return with_safe_fixes(std::vector<std::string>(all_rule_ids().begin(), all_rule_ids().end()),
                         std::move(text));
}

// Legend: a name, and a program whose output a wrong Safe fix would
// change. Each one also holds code a Safe fix does rewrite, so the
// comparison is about something.
struct Program {
  std::string_view name;
  std::string_view code;
  /// False where the point is that no Safe fix applies at all: a file that
  /// evaluates code or binds names dynamically gets none that removes or
  /// introduces a name.
  bool rewritten = true;
};

constexpr Program kPrograms[] = {
    {"quoted_loop", R"(e <- quote(while (TRUE) NULL)
print(e[[1]])
f <- y ~ any(is.na(nchar(x)))
print(f)
g <- function() {
  while (TRUE) return(1)
}
print(g())
)"},
    {"quoted_browser", R"(x <- 2
e <- bquote({
  browser()
  .(x) + 1
})
print(length(e))
print(e[[2]])
v <- c(1, NA)
print(any(is.na(nchar(v))))
)"},
    {"injection", R"(if (requireNamespace("rlang", quietly = TRUE)) {
  x <- quote(a)
  y <- 2
  print(rlang::expr(!!x == !!y))
  print(rlang::expr(any(!!x)))
} else {
  print(quote(a == 2))
  print(quote(any(a)))
}
a <- 1
b <- 2
print(any(!(a && b)))
)"},
    {"side_effects", R"(f <- function(i, j) {
  if ((mj <- missing(j)) & (mi <- missing(i))) "neither" else if (mi) "no i" else "i"
}
print(f(1))
print(f())
h <- function(a, b) if (missing(a) & !missing(b)) "b only" else "other"
print(h(b = 1))
print(h(1))
k <- function(x) if (missing(x) | is.null(x)) "none" else "some"
print(tryCatch(k(), error = conditionMessage))
g <- function(a, b) if (FALSE & is.null(b)) 1 else 2
print(g(1, {cat("forced\n"); NULL}))
n <- 0
while (TRUE) {
  n <- n + 1
  if (n > 2) break
}
print(n)
)"},
    {"rebound_functions", R"(anyNA <- function(x, recursive = FALSE) "mine"
v <- c(1, NA)
print(any(is.na(nchar(v))))
`&&` <- function(a, b) "mine"
if (TRUE & interactive()) print("no") else print("yes")
print(sprintf("done"))
)"},
    {"method_recursion", R"(is.na.cls <- function(x) is.na(unclass(x))
anyNA.cls <- function(x, recursive = FALSE) any(is.na(x))
v <- structure(c(1, NA), class = "cls")
print(tryCatch(anyNA(v), error = function(e) "error"))
print(sprintf("done"))
)"},
    {"evaluated_elsewhere", R"(e <- list2env(list(T = 0))
print(evalq(T, e))
print(local(T, envir = e))
x <- FALSE
print(tryCatch(stopifnot(x == T), error = conditionMessage))
lbl <- function(v) deparse(substitute(v))
print(lbl(T))
print(alist(a = T)$a)
print(tryCatch(rm(T), warning = conditionMessage, error = conditionMessage))
print(sprintf("done"))
)",
     false},
    {"dynamic_bindings", R"(e <- list(T = 0)
attach(e)
print(T)
detach(e)
print(sprintf("done"))
)",
     false},
    {"indirect_bindings", R"(eval(parse(text = "T <- 0"))
print(T)
e <- environment()
e$F <- 1
print(F)
do.call("<-", list("T", 2))
print(T)
nm <- "F"
assign(nm, 3)
print(F)
)",
     false},
    {"browser_value", R"(f <- function() {
  x <- 1
  browser()
}
print(f())
print(sprintf("done"))
)"},
    {"zero_length", R"(x <- "a"
n <- 0
print(x[1:n])
for (i in 1:length(character(0))) print(i)
z <- c(TRUE, FALSE)
print(any(is.na(nchar(z))))
)"},
};

TEST(FixSafety, SafeFixesKeepWhatRPrints) {
  if (!have_rscript()) {
    ORVEX_SKIP_MISSING_TOOL("Rscript is not on the PATH");
  }
  const fs::path dir = fs::temp_directory_path() / ("orvex_fix_safety_" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const Program &program : kPrograms) {
    SCOPED_TRACE(program.name);
    const std::string fixed = with_every_safe_fix(std::string(program.code));
    if (program.rewritten) {
      EXPECT_NE(fixed, program.code) << "no Safe fix applies: the program shows nothing";
    } else {
      EXPECT_EQ(fixed, program.code);
    }
    const std::string before = r_output(dir, std::string(program.name) + "_before", program.code);
    const std::string after = r_output(dir, std::string(program.name) + "_after", fixed);
    EXPECT_EQ(before, after) << "fixed program:\n" << fixed;
  }
  fs::remove_all(dir);
}

} // namespace
} // namespace orvex::linter::testing
