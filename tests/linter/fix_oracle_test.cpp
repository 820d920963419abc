// Every Safe rewrite checked against R itself. Each case is code that one
// rule rewrites; the rule's Safe fixes are applied to it, and R evaluates the
// code before and after with the operands `x`, `y` and `p` bound to each
// value of a matrix of kinds (logical, integer, double, `NA`, `NaN`,
// character, factor, dates, `difftime`, named and zero-length vectors,
// `NULL`, a list, a data frame, a matrix, an S3 object with methods, an S4
// object with only `==`, raw and complex vectors, a function, an
// environment, a symbol, an expression vector, a `POSIXlt`, classes whose
// comparisons return numbers or objects, strings invalid in UTF-8). The value, its visibility, the
// printed output, the messages, warnings and errors must be identical. A rewrite that holds only
// for some operands is not Safe: the rule must offer it as Unsafe, or not at
// all. Adding a case is one line of the table.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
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

// Legend: the rule, and one R expression it rewrites with a Safe fix where
// the fix is sound. The operands are `x`, `y` and `p` (a pattern).
struct RewriteCase {
  std::string_view rule;
  std::string_view code;
};

constexpr RewriteCase kRewrites[] = {
    {"equals-na", "x == NA"},
    {"equals-na", "NA != x"},
    {"equals-nan", "x == NaN"},
    {"equals-nan", "x %in% NaN"},
    {"equals-null", "x == NULL"},
    {"sprintf", R"(sprintf("ready: 100%%"))"},
    {"vector-logic", R"(if (x & y) "a" else "b")"},
    {"vector-logic", R"(if (is.null(x) | length(y) == 0) "a" else "b")"},
    {"vector-logic", R"(if (is.null(x) | is.null(y)) "a" else "b")"},
    {"vector-logic", R"(while (is.null(x) & TRUE) break)"},
    {"is-numeric", "is.numeric(x) || is.integer(x)"},
    {"is-numeric", "is.integer(x) || is.numeric(x)"},
    {"redundant-ifelse", "ifelse(x, TRUE, FALSE)"},
    {"redundant-ifelse", "ifelse(x, FALSE, TRUE)"},
    {"redundant-ifelse", "ifelse(x > y, TRUE, FALSE)"},
    {"redundant-ifelse", "ifelse(is.na(x), TRUE, FALSE)"},
    {"redundant-ifelse", "ifelse(!x, TRUE, FALSE)"},
    {"redundant-ifelse", "ifelse(length(x) > 0 && TRUE, TRUE, FALSE)"},
    {"redundant-ifelse", "ifelse(!(is.null(x) || TRUE), FALSE, TRUE)"},
    {"true-false-symbol", "c(T, F)"},
    {"true-false-symbol", "x & T"},
    {"comparison-negation", "!(x == y)"},
    {"comparison-negation", "!(x > y)"},
    {"comparison-negation", "!(x != y)"},
    {"outer-negation", "any(!x)"},
    {"outer-negation", "all(!x)"},
    {"outer-negation", "any(!(x == y))"},
    {"outer-negation", "all(!is.na(x))"},
    {"outer-negation", "any(!(is.null(x) && TRUE), !(is.null(y) || FALSE))"},
    {"r-compat", "(\\(a) a + 1)(x)"},
    {"any-is-na", "any(is.na(x))"},
    {"any-is-na", "any(is.na(c(x)))"},
    {"any-is-na", "any(is.na(unlist(x)))"},
    {"any-is-na", "any(is.na(nchar(x)))"},
    {"any-is-na", "any(is.na(as.character(x)))"},
    {"any-is-na", "any(is.na(sapply(x, identity)))"},
    {"any-duplicated", "any(duplicated(x))"},
    {"crossprod", "t(x) %*% y"},
    {"crossprod", "x %*% t(y)"},
    {"fixed-regex", R"(grepl("abc", x))"},
    {"fixed-regex", R"(sub("a", "b", x))"},
    {"fixed-regex", R"(gsub("/", "\\\\", x))"},
    {"fixed-regex", R"(regexpr("a", x))"},
    {"fixed-regex", R"(strsplit(x, "a"))"},
    {"fixed-regex", R"(grep("a", x, value = TRUE))"},
    {"which-grepl", R"(which(grepl("^a", x)))"},
    {"which-grepl", "which(grepl(p, x))"},
    {"which-grepl", R"(which(grepl("a", x, ignore.case = TRUE)))"},
    {"which-grepl", R"(which(grepl("a.c", x, perl = TRUE)))"},
    {"which-grepl", R"(which(grepl("a", x, fixed = TRUE)))"},
    {"system-file", R"(system.file(file.path("R", x), package = "stats"))"},
    {"sprintf", R"(sprintf(fmt = "plain"))"},
    {"true-false-symbol", "if (T) x else y"},
    {"true-false-symbol", "F | x"},
    {"repeat",
     "{\n  i <- 0\n  while (TRUE) {\n    i <- i + 1\n    if (i < 3) next\n    break\n  }\n  i\n}"},
    {"length-levels", "length(levels(x))"},
    {"system-file", R"(system.file(file.path("a", "b"), package = "stats"))"},
    {"repeat", "{\n  i <- 0\n  while (TRUE) {\n    i <- i + 1\n    if (i > 2) break\n  }\n  i\n}"},
};

// The operands, the evaluation of one piece of code, and the comparison of
// each case before and after over every combination of the operands it
// reads. One line "DIFF\t..." per difference, then "checked N".
constexpr std::string_view kOracle = R"oracle(
suppressPackageStartupMessages(library(methods))
setClass("Amount", representation(v = "numeric"))
setMethod("==", signature("Amount", "ANY"), function(e1, e2) e1@v == e2)
money <- function(v) structure(list(v = v), class = "money")
print.money <- function(x, ...) cat("<money", x$v, ">\n")
format.money <- function(x, ...) paste0("$", x$v)
duplicated.money <- function(x, incomparables = FALSE, ...) rep(TRUE, length(x$v))
is.na.money <- function(x) rep(TRUE, length(x$v))
Ops.money <- function(e1, e2) {
  v <- function(e) if (inherits(e, "money")) e$v else e
  get(.Generic)(v(e1), v(e2))
}
length.money <- function(x) length(x$v)
# A class whose comparisons return numbers, and an S4 class whose
# comparisons and negation return objects of the class.
Ops.num <- function(e1, e2) {
  v <- get(.Generic)(unclass(e1), if (missing(e2)) NULL else unclass(e2))
  if (is.logical(v)) as.numeric(v) else v
}
setClass("Flags", representation(v = "logical"))
setMethod("Compare", signature("Flags", "ANY"), function(e1, e2) new("Flags", v = callGeneric(e1@v, e2)))
setMethod("!", "Flags", function(x) new("Flags", v = !x@v))
setMethod("Summary", "Flags", function(x, ..., na.rm = FALSE) callGeneric(x@v, ..., na.rm = na.rm))

values <- list(
  lgl = c(TRUE, FALSE, NA), true = TRUE, false = FALSE, na = NA, int = 1:3,
  int_na = c(1L, NA), dbl = c(1.5, 0, NA, NaN), zero = 0, one = 1, nan = NaN,
  chr = c("a", "b", NA), chr_true = "TRUE", empty_chr = "", path = c("a/b", "c\\d"),
  fct = factor(c("a", "b", "a")), date = as.Date("2024-01-01"),
  int_date = structure(19000L, class = "Date"),
  posixct = as.POSIXct("2024-01-01", tz = "UTC"),
  difftime = structure(5L, units = "secs", class = "difftime"),
  named = c(a = 1, b = 2), lgl0 = logical(0), dbl0 = numeric(0), chr0 = character(0),
  null = NULL, list = list(1, "a"), df = data.frame(a = 1:2, b = c("x", "y")),
  mat = matrix(1:4, 2), money = money(c(1, 1)), s4 = new("Amount", v = 1),
  raw = as.raw(c(0, 1)), cplx = c(1i, NA), fun = function() 1, env = new.env(),
  sym = quote(a), expr = expression(1, NA), posixlt = as.POSIXlt("2024-01-01", tz = "UTC"),
  num = structure(c(1, 2), class = "num"), flags = new("Flags", v = c(TRUE, NA)),
  invalid_utf8 = c("\xff\xfeab", "ab")
)
patterns <- list(lit = "a", anchored = "^a", na = NA_character_, bad = "[",
                 backslash = "\\\\", empty = "", dots = "a.c")

observe <- function(code, bindings) {
  env <- new.env(parent = globalenv())
  for (name in names(bindings)) assign(name, bindings[[name]], envir = env)
  conditions <- character(0)
  error <- NA_character_
  res <- NULL
  output <- capture.output({
    res <- withCallingHandlers(
      tryCatch(withVisible(eval(parse(text = code, keep.source = FALSE)[[1]], env)),
               error = function(e) { error <<- conditionMessage(e); NULL }),
      warning = function(w) {
        conditions <<- c(conditions, paste("warning:", conditionMessage(w)))
        invokeRestart("muffleWarning")
      },
      message = function(m) {
        conditions <<- c(conditions, paste("message:", conditionMessage(m)))
        invokeRestart("muffleMessage")
      })
  })
  list(value = if (is.null(res)) NULL else res$value,
       visible = if (is.null(res)) NA else res$visible,
       error = error, conditions = conditions, output = output)
}

shown <- function(o) {
  text <- if (!is.na(o$error)) paste("error:", o$error)
          else paste(deparse(o$value, width.cutoff = 60L), collapse = " ")
  if (length(o$conditions)) text <- paste(text, "|", paste(o$conditions, collapse = "; "))
  gsub("[\t\n]", " ", substr(text, 1, 200))
}

checked <- 0L
for (case in cases) {
  operands <- intersect(c("x", "y", "p"), all.names(parse(text = case$before)))
  pools <- lapply(operands, function(name) if (name == "p") names(patterns) else names(values))
  grid <- if (length(operands)) expand.grid(pools, stringsAsFactors = FALSE)
          else data.frame(row.names = 1L)
  differences <- 0L
  for (row in seq_len(nrow(grid))) {
    bindings <- list()
    for (i in seq_along(operands)) {
      pool <- if (operands[i] == "p") patterns else values
      bindings[operands[i]] <- list(pool[[grid[row, i]]])
    }
    before <- observe(case$before, bindings)
    after <- observe(case$after, bindings)
    checked <- checked + 1L
    if (!identical(before, after) && differences < 3L) {
      differences <- differences + 1L
      label <- if (length(operands)) paste(operands, unlist(grid[row, ]), sep = "=", collapse = ", ") else "-"
      cat("DIFF\t", case$name, "\t", label, "\t", shown(before), "\t", shown(after), "\n", sep = "")
    }
  }
}
cat("checked", checked, "\n")
)oracle";

// `code` with the Safe fixes of `rule` applied, pass after pass.
std::string with_safe_fixes_of(std::string_view rule, std::string text) {
  // `r-compat` rewrites the syntax newer than the R version a project
  // supports: its cases are linted for R 4.0.
  FixtureOptions options;
  if (rule == "r-compat") {
    options.compat_r = "4.0.0";
  }
  return with_safe_fixes({std::string(rule)}, std::move(text), options);
}

// An R raw string holding `text`.
std::string r_raw_string(std::string_view text) { return "r\"---(" + std::string(text) + ")---\""; }

std::string run_rscript(const fs::path &script) {
  const std::string command = "Rscript --vanilla '" + script.string() + "' 2>&1";
  std::string output;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return "popen failed";
  }
  std::array<char, 4096> buffer{};
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
    output.append(buffer.data(), n);
  }
  pclose(pipe);
  return output;
}

TEST(FixOracle, SafeRewritesKeepValueOutputWarningsAndErrorsForEveryOperand) {
  if (std::system("command -v Rscript > /dev/null 2>&1") != 0) {
    ORVEX_SKIP_MISSING_TOOL("Rscript is not on the PATH");
  }
  std::string cases = "cases <- list(\n";
  std::size_t rewritten = 0;
  for (const RewriteCase &c : kRewrites) {
    const std::string code = std::string(c.code) + "\n";
    const std::string fixed = with_safe_fixes_of(c.rule, code);
    if (fixed == code) {
      continue; // no Safe fix here: nothing to prove
    }
    ++rewritten;
    cases += "  list(name = " + r_raw_string(std::string(c.rule) + ": " + std::string(c.code)) +
             ", before = " + r_raw_string(code) + ", after = " + r_raw_string(fixed) + "),\n";
  }
  cases += "  NULL)\ncases <- Filter(Negate(is.null), cases)\n";
  if (rewritten == 0) {
    return;
  }
  const fs::path script =
      fs::temp_directory_path() / ("orvex_fix_oracle_" + std::to_string(getpid()) + ".R");
  std::ofstream(script) << cases << kOracle;
  const std::string output = run_rscript(script);
  fs::remove(script);

  std::istringstream lines(output);
  std::string line;
  bool finished = false;
  while (std::getline(lines, line)) {
    if (line.starts_with("DIFF\t")) {
      ADD_FAILURE() << "a Safe fix changes what the code does:\n" << line;
    } else if (line.starts_with("checked ")) {
      finished = true;
    }
  }
  EXPECT_TRUE(finished) << output;
}

// The table covers every rule that can offer a Safe fix to R code (the
// DESCRIPTION rules edit fields, the meta rules suppression comments): each
// has a case whose Safe fix applies, so a new rule, or one whose fix became
// Safe, cannot go unproven.
TEST(FixOracle, EveryRuleWithASafeFixToRCodeHasACase) {
  for (const RuleMetadata *metadata : all_rule_metadata()) {
    const bool safe =
        std::ranges::find(metadata->fixes, Applicability::Safe) != metadata->fixes.end();
    if (!safe || metadata->category == RuleCategory::Meta ||
        metadata->id.starts_with("description-")) {
      continue;
    }
    SCOPED_TRACE(metadata->id);
    EXPECT_TRUE(std::ranges::any_of(kRewrites, [&](const RewriteCase &c) {
      const std::string code = std::string(c.code) + "\n";
      return c.rule == metadata->id && with_safe_fixes_of(c.rule, code) != code;
    })) << "no case of the table gets a Safe fix of this rule";
  }
}

} // namespace
} // namespace orvex::linter::testing
