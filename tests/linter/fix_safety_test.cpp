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

#include "src/ide/lint_paths.hpp"
#include "src/linter/fix/apply_fixes.hpp"
#include "src/linter/fix/fix_loop.hpp"
#include "src/linter/registry.hpp"
#include "tests/linter/rule_fixture.hpp"
#include "tests/support/required_tool.hpp"
#include "tests/support/temp_dir.hpp"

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
    // Code captured as text however the capturing function is reached:
    // through `...`, by a helper that reads its caller's call or the
    // stack, under another name.
    {"captured_through_dots", R"(lbl <- function(x) deparse(substitute(x))
wrap <- function(...) lbl(...)
print(wrap(T))
print(sprintf("done"))
)"},
    {"captured_in_a_local_value", R"(lbl <- function(x) deparse(substitute(x))
wrap <- function(...) {
  res <- lbl(...)
  res
}
print(wrap(T))
print(sprintf("done"))
)"},
    {"captured_through_many_wrappers", R"(lbl <- function(x) deparse(substitute(x))
w1 <- function(...) lbl(...)
w2 <- function(...) w1(...)
w3 <- function(...) w2(...)
w4 <- function(...) w3(...)
w5 <- function(...) w4(...)
w6 <- function(...) w5(...)
w7 <- function(...) w6(...)
w8 <- function(...) w7(...)
w9 <- function(...) w8(...)
w10 <- function(...) w9(...)
w11 <- function(...) w10(...)
print(w11(T))
print(sprintf("done"))
)"},
    {"caller_call", R"(who <- function() deparse(sys.call(-1))
f <- function(x) who()
print(f(T))
print(sprintf("done"))
)"},
    {"call_stack", R"(whos <- function() deparse(sys.calls()[[1]])
g <- function(x) whos()
print(g(T))
print(sprintf("done"))
)"},
    {"parent_call", R"(whp <- function() deparse(sys.call(sys.parent()))
h <- function(x) whp()
print(h(T))
print(sprintf("done"))
)"},
    {"method_captures", R"(describe <- function(x, ...) UseMethod("describe")
describe.foo <- function(x, ...) cat(deparse(match.call()), "\n")
describe(structure(T, class = "foo"))
print(sprintf("done"))
)"},
    {"aliased_substitute", R"(s <- substitute
f <- function(x) deparse(s(x))
print(f(T))
print(sprintf("done"))
)"},
    {"fetched_substitute", R"(s <- get("substitute")
f <- function(x) deparse(s(x))
print(f(T))
print(sprintf("done"))
)"},
    // Rebinding however `assign` or its kin is reached.
    {"assign_as_value", R"(invisible(lapply("T", assign, FALSE, envir = globalenv()))
print(T)
)",
     false},
    {"assign_mapped", R"(invisible(Map(assign, "T", FALSE, MoreArgs = list(envir = globalenv())))
print(T)
)",
     false},
    {"assign_aliased", R"(a <- assign
a("T", FALSE)
print(T)
)",
     false},
    {"assign_parenthesised", R"((assign)("T", FALSE)
print(T)
)",
     false},
    {"assign_fetched", R"(get("assign")("T", FALSE)
print(T)
)",
     false},
    {"assign_matched", R"(match.fun("assign")("T", FALSE)
print(T)
)",
     false},
    {"rlang_env_bind", R"(if (requireNamespace("rlang", quietly = TRUE)) {
  rlang::env_bind(globalenv(), T = FALSE)
}
print(T)
)",
     false},
    {"rlang_env_poke", R"(if (requireNamespace("rlang", quietly = TRUE)) {
  rlang::env_poke(globalenv(), "T", FALSE)
}
print(T)
)",
     false},
    {"formals_replaced", R"(f <- function(x) x & T
formals(f) <- alist(x = , T = FALSE)
print(f(TRUE))
)",
     false},
    {"assigned_in_namespace", R"(assignInNamespace("T", FALSE, ns = "base")
print(T)
)",
     false},
    {"traced",
     R"(invisible(trace("anyNA", quote(cat("traced\n")), print = FALSE, where = baseenv()))
v <- c(1, NA)
print(any(is.na(nchar(v))))
)",
     false},
    // An S4 method or generic of a name the fix introduces.
    {"s4_method_introduced", R"(setClass("Palette", representation(cols = "character"))
setMethod("nlevels", "Palette", function(x) 99L)
p <- new("Palette", cols = c("a", "b", "c"))
print(length(levels(p)))
)",
     false},
    {"s4_generic_computed", R"(nm <- "nlevels"
setGeneric(nm)
setClass("Palette", representation(cols = "character"))
setMethod(nm, "Palette", function(x) 99L)
p <- new("Palette", cols = c("a", "b", "c"))
print(length(levels(p)))
)",
     false},
    // Functions whose text the file reads.
    {"body_read", R"(f <- function(x) any(is.na(nchar(x)))
print(body(f))
print(sprintf("done"))
)"},
    {"deparse_read", R"(g <- function(x) x & T
cat(deparse(g), sep = "\n")
print(sprintf("done"))
)"},
    {"print_read", R"(h <- function(x) x & T
print(h)
print(sprintf("done"))
)"},
    {"printed_value_read", R"(make <- function() function(x) x & T
print(deparse(make()))
print(sprintf("done"))
)"},
    {"captured_output_read", R"(h <- function(x) x & T
cat(capture.output(h), sep = "\n")
print(sprintf("done"))
)"},
    {"formals_read", R"(k <- function(x = T) x
print(formals(k)$x)
print(sprintf("done"))
)"},
    {"summarised_read", R"(k <- function(x = T) x
str(k)
print(sprintf("done"))
)"},
    {"autoprinted", R"(h <- function(x) x & T
h
print(sprintf("done"))
)"},
    {"printed_value_by_name", R"(f <- function(x) x & T
make <- function() f
print(make())
print(sprintf("done"))
)"},
    {"reader_as_value", R"(fs <- list(function(x) x & T)
invisible(lapply(fs, function(f) print(body(f))))
print(sprintf("done"))
)"},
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

// Legend: what the package's other file does, that file, and how many of
// the four fixes of `R/b.R` stay Safe. `R/b.R` calls the helpers of `R/a.R`
// with `T` and prints `T`; its `run()` prints what they give.
struct SiblingCase {
  std::string_view what;
  std::string_view sibling;
  std::size_t safe;
};

constexpr std::string_view kPackageUser = R"(wrap <- function(...) lbl(...)
show_who <- function(x) who()
run <- function() {
  cat(lbl(T), "\n")
  cat(wrap(T), "\n")
  cat(show_who(T), "\n")
  cat(T, "\n")
}
)";

// A package's files are one namespace: a helper of one file that captures
// the code of its arguments, or reads its caller's call, captures the
// arguments the other files give it, and a file that binds names
// dynamically may bind them for every file.
TEST(FixSafety, APackageFileSeesCaptureAndRebindingInItsSiblings) {
  const SiblingCase cases[] = {
      {"helpers that take values", "lbl <- function(x) x\nwho <- function() 1\n", 4},
      {"helpers that capture",
       "lbl <- function(x) deparse(substitute(x))\n"
       "who <- function() deparse(sys.call(-1))\n",
       1},
      {"a dynamic binding",
       "lbl <- function(x) x\nwho <- function() 1\nnm <- \"T\"\nassign(nm, FALSE)\n", 0},
  };
  for (const SiblingCase &c : cases) {
    SCOPED_TRACE(c.what);
    const orvex::testing::TempDir dir;
    const PackageFile files[] = {
        {"NAMESPACE", "export(run)\n"}, {"R/a.R", c.sibling}, {"R/b.R", kPackageUser}};
    const Diagnostics findings = lint_package_file(dir, files, "R/b.R", {"true-false-symbol"});
    std::vector<const Fix *> fixes;
    std::size_t safe = 0;
    for (const LintDiagnostic &finding : findings) {
      ASSERT_TRUE(finding.fix);
      safe += finding.fix->applicability == Applicability::Safe ? 1 : 0;
      fixes.push_back(&*finding.fix);
    }
    EXPECT_EQ(fixes.size(), 4U);
    EXPECT_EQ(safe, c.safe);
    if (!have_rscript()) {
      continue;
    }
    const std::string fixed = fix::apply_fixes(kPackageUser, fixes, false).text;
    const std::string run =
        "source('" + (dir / "pkg/R/a.R") + "')\nsource('" + (dir / "pkg/R/b.R") + "')\nrun()\n";
    const std::string before = r_output(dir.path(), "before", run);
    dir.write("pkg/R/b.R", fixed);
    EXPECT_EQ(before, r_output(dir.path(), "after", run)) << fixed;
  }
}

// A script's sourced helper is read in its own file: whether it captures
// its arguments is not known where it is called, so the fixes there are
// not Safe; with a helper that is not called, the same fix stays Safe.
TEST(FixSafety, TheArgumentsOfASourcedFunctionMayBeCaptured) {
  // Legend: the script, and whether its one fix stays Safe.
  const std::pair<std::string_view, bool> cases[] = {
      {"source('helpers.R')\nprint(lbl(T))\n", false},
      {"source('helpers.R')\nprint(T)\n", true},
  };
  for (const auto &[script, safe] : cases) {
    SCOPED_TRACE(script);
    const orvex::testing::TempDir dir;
    dir.write("helpers.R", "lbl <- function(x) deparse(substitute(x))\n");
    dir.write("main.R", script);
    config::LintConfig lint;
    lint.select = {"true-false-symbol"};
    const Path inputs[] = {Path(dir.path())};
    auto report = ide::lint_paths(inputs, lint, {}, nullptr);
    ASSERT_TRUE(report);
    std::vector<Applicability> found;
    for (const ide::FileLintResult &result : report->results) {
      if (result.path == Path(dir / "main.R")) {
        for (const LintDiagnostic &finding : result.diagnostics) {
          ASSERT_TRUE(finding.fix);
          found.push_back(finding.fix->applicability);
        }
      }
    }
    EXPECT_EQ(found,
              std::vector<Applicability>{safe ? Applicability::Safe : Applicability::Unsafe});
  }
}

} // namespace
} // namespace orvex::linter::testing
