// Every Safe rewrite checked against R itself. Each case of the table is
// code that one rule rewrites; R evaluates the code before and after the
// rule's fixes, and the value, its visibility, the printed output, the
// messages, warnings and errors (with the function each names as its call)
// must be identical. Three placeholders stand for operands:
//
// - `x` and `y` are any value at all: logical, integer, double, `NA`,
//   `NaN`, character, factor, dates, `difftime`, named and zero-length
//   vectors, `NULL`, a list, a data frame, a matrix, raw and complex
//   vectors, a function, an environment, a symbol, an expression vector, a
//   `POSIXlt`, strings invalid in UTF-8, and objects of classes with methods
//   (an S3 class with `Ops`, `length`, `is.na` and `duplicated` methods, S4
//   classes whose comparisons return numbers or objects). A case over them
//   proves that the rule's Safe condition holds however the code's own
//   operands are built from them. Each such case runs twice: linted alone,
//   and linted after code that defines methods for `length`,
//   `as.character`, `nchar`, `is.numeric` and an S4 `levels` (as a project
//   that makes such objects would), where the values include objects of
//   those classes too.
//   Where the project defines such a method, a rule must not take the
//   generic's value as built by construction.
// - `u` and `v` are the operands the rewrite acts on, and range over the
//   operand kinds the rule's metadata says its rewrite holds for. The rule's
//   fix is applied whatever its applicability (on a bare name it is
//   usually Unsafe): the case proves the declared kinds.
// - `p` is a regular expression pattern.
//
// A case marked `NotSafe` or `Unsound` is one where the rule must offer no
// Safe fix; for an `Unsound` one, the comment beside it says why, and R
// shows the rewrite the rule offers instead changing what the code does.
// Adding a case is one line of the table.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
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

// Whether the rule must offer a Safe fix to a case: `Safe`, it must;
// `NotSafe`, it must not; `Unsound`, it must not, and the rewrite it offers
// instead (if any) is shown in R to change what the code does, for some
// value, with the project's methods defined.
enum class Expect : std::uint8_t { Safe, NotSafe, Unsound };

// Legend: the rule; one R expression it rewrites, over the placeholders
// `x`, `y` (any value), `u`, `v` (the rule's operand kinds) and `p` (a
// pattern); and whether its fix is Safe there.
struct RewriteCase {
  std::string_view rule;
  std::string_view code;
  Expect expect = Expect::Safe;
};

// Formats at R's limit of 8,192 bytes and one byte over it, which R refuses.
const std::string kFormatAtLimit = "sprintf(\"" + std::string(8192, 'a') + "\")";
const std::string kFormatOverLimit = "sprintf(\"" + std::string(8193, 'a') + "\")";

const RewriteCase kRewrites[] = {
    {"equals-na", "x == NA", Expect::NotSafe},
    {"equals-na", "NA != x", Expect::NotSafe},
    {"equals-nan", "x == NaN", Expect::NotSafe},
    {"equals-nan", "x %in% NaN", Expect::NotSafe},
    {"equals-null", "x == NULL", Expect::NotSafe},
    {"sprintf", R"(sprintf("ready: 100%%"))"},
    {"vector-logic", R"(if (x & y) "a" else "b")", Expect::NotSafe},
    {"vector-logic", R"(if (is.null(x) | length(y) == 0) "a" else "b")", Expect::NotSafe},
    {"vector-logic", R"(if (is.null(x) | is.null(y)) "a" else "b")", Expect::NotSafe},
    {"vector-logic", R"(while (is.null(x) & TRUE) break)"},
    {"is-numeric", "is.numeric(x) || is.integer(x)", Expect::NotSafe},
    {"is-numeric", "is.integer(x) || is.numeric(x)", Expect::NotSafe},
    {"redundant-ifelse", "ifelse(x, TRUE, FALSE)", Expect::NotSafe},
    {"redundant-ifelse", "ifelse(x, FALSE, TRUE)", Expect::NotSafe},
    {"redundant-ifelse", "ifelse(x > y, TRUE, FALSE)", Expect::NotSafe},
    {"redundant-ifelse", "ifelse(is.na(x), TRUE, FALSE)", Expect::NotSafe},
    {"redundant-ifelse", "ifelse(!x, TRUE, FALSE)", Expect::NotSafe},
    {"redundant-ifelse", "ifelse(length(x) > 0 && TRUE, TRUE, FALSE)", Expect::NotSafe},
    {"redundant-ifelse", "ifelse(!(is.null(x) || TRUE), FALSE, TRUE)", Expect::NotSafe},
    {"true-false-symbol", "c(T, F)"},
    {"true-false-symbol", "x & T"},
    {"comparison-negation", "!(x == y)", Expect::NotSafe},
    {"comparison-negation", "!(x > y)", Expect::NotSafe},
    {"comparison-negation", "!(x != y)", Expect::NotSafe},
    {"outer-negation", "any(!x)", Expect::NotSafe},
    {"outer-negation", "all(!x)", Expect::NotSafe},
    {"outer-negation", "any(!(x == y))", Expect::NotSafe},
    {"outer-negation", "all(!is.na(x))", Expect::NotSafe},
    {"outer-negation", "any(!(is.null(x) && TRUE), !(is.null(y) || FALSE))"},
    {"r-compat", "(\\(a) a + 1)(x)"},
    {"any-is-na", "any(is.na(x))", Expect::NotSafe},
    {"any-is-na", "any(is.na(c(x)))", Expect::NotSafe},
    {"any-is-na", "any(is.na(unlist(x)))", Expect::NotSafe},
    {"any-is-na", "any(is.na(nchar(x)))"},
    {"any-is-na", "any(is.na(as.character(x)))", Expect::NotSafe},
    {"any-is-na", "any(is.na(sapply(x, identity)))", Expect::NotSafe},
    {"any-duplicated", "any(duplicated(x))", Expect::NotSafe},
    {"crossprod", "t(x) %*% y", Expect::NotSafe},
    {"crossprod", "x %*% t(y)", Expect::NotSafe},
    {"fixed-regex", R"(grepl("abc", x))", Expect::NotSafe},
    {"fixed-regex", R"(sub("a", "b", x))", Expect::NotSafe},
    {"fixed-regex", R"(gsub("/", "\\\\", x))", Expect::NotSafe},
    {"fixed-regex", R"(regexpr("a", x))", Expect::NotSafe},
    {"fixed-regex", R"(strsplit(x, "a"))", Expect::NotSafe},
    {"fixed-regex", R"(grep("a", x, value = TRUE))", Expect::NotSafe},
    {"which-grepl", R"(which(grepl("^a", x)))"},
    {"which-grepl", "which(grepl(p, x))", Expect::NotSafe},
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
    // Values of generics the project may give methods: Safe where it
    // defines none, and not where it does.
    {"vector-logic", "if (length(x) > 1 | FALSE) 1 else 2"},
    {"vector-logic", "if (NROW(x) == 0 & TRUE) 1 else 2"},
    {"vector-logic", "if (is.numeric(x) | FALSE) 1 else 2"},
    {"any-is-na", "any(is.na(paste(x, y)))"},
    {"any-is-na", "any(is.na(vapply(x, is.null, NA)))"},
    {"any-is-na", "any(is.na(lapply(x, identity)))"},
    // The rewrites over the operand kinds they are declared to hold for.
    {"vector-logic", "if (u | v) 1 else 2"},
    {"vector-logic", "if (u & v) 1 else 2"},
    {"any-is-na", "any(is.na(u))"},
    {"outer-negation", "any(!u)"},
    {"outer-negation", "all(!u)"},
    {"redundant-ifelse", "ifelse(u, TRUE, FALSE)"},
    {"redundant-ifelse", "ifelse(u, FALSE, TRUE)"},
    // A string is no logical value: `||` takes `TRUE` without looking right,
    // where `|` refuses the string.
    {"vector-logic", "(function(w) if (missing(w) | NA_character_) 1 else 2)()", Expect::Unsound},
    // A `length` method may return anything: `c(FALSE, FALSE) | FALSE` is a
    // condition `if` refuses, and `||` takes its first element.
    {"vector-logic",
     "{\n  length.pair <- function(x) c(1L, 2L)\n  if (length(x) == 0 | FALSE) 1 else 2\n}",
     Expect::Unsound},
    // `ifelse()` forces its condition in its own frame: `sys.calls()` lists
    // it, and an error of the condition (a name not bound, an argument that
    // fails) names `ifelse(...)` as its call.
    {"redundant-ifelse", "ifelse(is.null(not_bound) || TRUE, TRUE, FALSE)", Expect::Unsound},
    {"redundant-ifelse", R"((function(w) ifelse(is.null(w) || TRUE, TRUE, FALSE))(stop("no")))",
     Expect::Unsound},
    {"redundant-ifelse", "ifelse(length(sys.calls()) > 0L && TRUE, TRUE, FALSE)", Expect::NotSafe},
    {"redundant-ifelse", "ifelse(TRUE && NA, TRUE, FALSE)"},
    {"redundant-ifelse", "ifelse((FALSE || NA), FALSE, TRUE)"},
    // What `...` holds may bind to `system.file()`'s own parameters once
    // flattened (`package`, `mustWork`), and `fsep` is no path component.
    {"system-file", R"((function(...) system.file(file.path(...), package = "stats"))(x))",
     Expect::Unsound},
    {"system-file", R"(system.file(file.path("a", "b", fsep = "/"), package = "stats"))",
     Expect::Unsound},
    // Base `nlevels()` calls base `levels()`, not the project's S4 method.
    {"length-levels",
     "{\n  setMethod(\"levels\", \"Palette\", function(x) x@v)\n  length(levels(x))\n}",
     Expect::Unsound},
    // A call on the right of a pipe takes the left side as its first
    // argument: rewritten, its other arguments bind elsewhere, or no call is
    // left for the pipe (`"a" |> "ready"` does not parse).
    {"sprintf", R"("a" |> sprintf("ready"))", Expect::NotSafe},
    {"which-grepl", R"(c(TRUE, FALSE) |> which(grepl("a", c("ab", "b"))))", Expect::NotSafe},
    {"length-levels", "factor(\"a\") %>% length(levels(.))", Expect::NotSafe},
    {"true-false-symbol", "c(1, NA) |> mean(na.rm = T)"},
    // ... and the left side is an argument as code.
    {"true-false-symbol", "T |> data.frame()", Expect::Unsound},
    {"true-false-symbol", "{\n  f <- function(x) deparse(substitute(x))\n  T |> f()\n}",
     Expect::Unsound},
    {"true-false-symbol", "c(1, NA) |> (\\(v) is.na(v)[T])()"},
    {"r-compat", "c(1, NA) |> (\\(v) v + 1)()"},
    // R's own functions that keep the text of their arguments: a column or
    // a label named by it, the call a model or a test keeps.
    {"true-false-symbol", "data.frame(1, T)", Expect::Unsound},
    {"true-false-symbol", "t.test(c(1, 2, 4, T))$data.name", Expect::Unsound},
    {"true-false-symbol", "lm(b ~ a, data.frame(a = 1:3, b = c(1, 3, 2)), model = T)$call",
     Expect::Unsound},
    {"length-levels", "data.frame(length(levels(factor(\"a\"))))", Expect::Unsound},
    {"length-levels", "hist(length(levels(factor(\"a\"))), plot = FALSE)$xname", Expect::Unsound},
    {"sprintf", R"(data.frame(sprintf("100%%")))", Expect::Unsound},
    {"true-false-symbol", "{\n  wrap <- function(...) data.frame(...)\n  wrap(1, T)\n}",
     Expect::Unsound},
    {"true-false-symbol", "suppressWarnings(require(stats, quietly = T))"},
    {"true-false-symbol", "ggplot2::vars(F)", Expect::NotSafe},
    // Their other arguments are values.
    {"true-false-symbol", "data.frame(a = 1:2, stringsAsFactors = F)"},
    {"true-false-symbol", "hist(c(1, 2, 2), plot = F)$xname"},
    {"true-false-symbol", "t.test(c(1, 2, 4), conf.level = 0.9, var.equal = T)$data.name"},
    // rlang's readers of the caller's code name the argument in messages.
    {"true-false-symbol", "{\n  f <- function(x) rlang::caller_arg(x)\n  f(T)\n}", Expect::Unsound},
    {"true-false-symbol", "{\n  g <- function(a) rlang::call_match()\n  g(T)\n}", Expect::Unsound},
    // Where data.table is attached, a subset's brackets may read the
    // table's columns.
    {"true-false-symbol", "{\n  library(data.table)\n  function(d) d[T == 1]\n}", Expect::NotSafe},
    {"true-false-symbol", "data.frame(a = 1:2)[T, ]"},
    // `T()` looks up a function named `T`: no shorthand for `TRUE`.
    {"true-false-symbol", "tryCatch(T(), error = conditionMessage)", Expect::NotSafe},
    // R refuses a format over its limit and an empty argument.
    {"sprintf", kFormatAtLimit},
    {"sprintf", kFormatOverLimit, Expect::Unsound},
    {"sprintf", R"(sprintf("100%%", ))", Expect::Unsound},
};

// The classes whose methods no rule can see: code from anywhere may hand
// such objects over, so no rule may trust an operator or a conversion of an
// operand it cannot prove plain.
constexpr std::string_view kForeignClasses = R"oracle(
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
)oracle";

// Methods a project defines for generics whose values rules take as built
// by construction where no method is defined: `length` returning `NULL` or
// two numbers, `as.character` and `nchar` returning an expression,
// `is.numeric` returning two values, and an S4 `levels`.
// The cases over `x` and `y` are linted a second time after this code.
constexpr std::string_view kProjectMethods = R"oracle(
length.odd <- function(x) NULL
as.character.odd <- function(x, ...) expression(a, b)
is.numeric.odd <- function(x) c(TRUE, FALSE)
nchar.odd <- function(x, ...) expression(a)
length.pair <- function(x) c(1L, 2L)
setClass("Palette", representation(v = "character"))
setMethod("levels", "Palette", function(x) x@v)
)oracle";

// The values, by kind; the evaluation of one piece of code; and the
// comparison of each case before and after over every combination of the
// operands it reads. One line "DIFF\t..." per difference, one line
// "SHOWN\t..." or "UNSHOWN\t..." per unsound case, then "checked N".
constexpr std::string_view kOracle = R"oracle(
kinds <- list(
  "logical-scalar" = list(true = TRUE, false = FALSE, na = NA),
  "numeric-scalar" = list(one = 1, zero = 0, nan = NaN, int_one = 1L, na_real = NA_real_,
                          na_int = NA_integer_),
  logical = list(lgl = c(TRUE, FALSE, NA), true = TRUE, false = FALSE, na = NA,
                 lgl0 = logical(0), named_lgl = c(a = TRUE, b = NA)),
  character = list(chr = c("a", "b", NA), chr_true = "TRUE", empty_chr = "",
                   path = c("a/b", "c\\d"), chr0 = character(0), na_chr = NA_character_,
                   invalid_utf8 = c("\xff\xfeab", "ab")),
  atomic = list(int = 1:3, int_na = c(1L, NA), dbl = c(1.5, 0, NA, NaN), named = c(a = 1, b = 2),
                dbl0 = numeric(0), mat = matrix(1:4, 2), raw = as.raw(c(0, 1)), cplx = c(1i, NA),
                fct = factor(c("a", "b", "a")), date = as.Date("2024-01-01"),
                int_date = structure(19000L, class = "Date"),
                posixct = as.POSIXct("2024-01-01", tz = "UTC"),
                difftime = structure(5L, units = "secs", class = "difftime")),
  list = list(null = NULL, list = list(1, "a"), df = data.frame(a = 1:2, b = c("x", "y")),
              posixlt = as.POSIXlt("2024-01-01", tz = "UTC")),
  any = list(fun = function() 1, env = new.env(), sym = quote(a), expr = expression(1, NA),
             sapply_expr = sapply(1:2, function(i) expression(i)),
             money = money(c(1, 1)), s4 = new("Amount", v = 1),
             num = structure(c(1, 2), class = "num"), flags = new("Flags", v = c(TRUE, NA)))
)
# What each kind takes in besides its own values.
within <- list("logical-scalar" = character(0), "numeric-scalar" = character(0),
               logical = "logical-scalar", character = character(0),
               atomic = c("logical", "numeric-scalar", "character"), list = character(0),
               any = c("atomic", "list"), "no-operand" = character(0))
values_of <- function(kind) {
  out <- kinds[[kind]]
  for (inner in within[[kind]]) out <- c(values_of(inner), out)
  out[!duplicated(names(out))]
}
# The objects of the classes `kProjectMethods` gives methods, made once
# the first case that needs them has defined the methods.
project_values <- NULL
patterns <- list(lit = "a", anchored = "^a", na = NA_character_, bad = "[",
                 backslash = "\\\\", empty = "", dots = "a.c")

# A condition's call is compared by the function it names: the one whose
# frame raised it. A function the rewrite itself swaps (`grepl` for `grep`)
# counts as the same; any other change (a frame `ifelse()` adds around its
# condition, or takes away) is a difference.
observe <- function(code, bindings, swapped) {
  env <- new.env(parent = globalenv())
  for (name in names(bindings)) assign(name, bindings[[name]], envir = env)
  conditions <- character(0)
  error <- NA_character_
  res <- NULL
  called <- function(condition) {
    call <- conditionCall(condition)
    if (!is.call(call)) return("")
    callee <- paste(deparse(call[[1]]), collapse = " ")
    paste0(" in ", if (is.name(call[[1]]) && callee %in% swapped) "<swapped>" else callee)
  }
  output <- capture.output({
    res <- withCallingHandlers(
      tryCatch(withVisible(eval(parse(text = code, keep.source = FALSE)[[1]], env)),
               error = function(e) { error <<- paste0(conditionMessage(e), called(e)); NULL }),
      warning = function(w) {
        conditions <<- c(conditions, paste0("warning: ", conditionMessage(w), called(w)))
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

any_value <- values_of("any")
checked <- 0L
for (case in cases) {
  if (case$with_methods && is.null(project_values)) {
    eval(parse(text = case$methods), globalenv())
    project_values <- list(odd = structure(list(1, 2), class = "odd"),
                           pair = structure(1, class = "pair"),
                           palette = new("Palette", v = c("r", "g", "b")))
  }
  pool_of <- function(name) switch(name,
    p = patterns,
    u = , v = { out <- list(); for (k in case$kinds) out <- c(out, values_of(k)); out[!duplicated(names(out))] },
    if (case$with_methods) c(any_value, project_values) else any_value)
  operands <- intersect(c("x", "y", "u", "v", "p"), all.names(parse(text = case$before)))
  pools <- lapply(operands, function(name) names(pool_of(name)))
  grid <- if (length(operands)) expand.grid(pools, stringsAsFactors = FALSE)
          else data.frame(row.names = 1L)
  names_before <- all.names(parse(text = case$before))
  names_after <- all.names(parse(text = case$after))
  swapped <- union(setdiff(names_before, names_after), setdiff(names_after, names_before))
  differences <- 0L
  for (row in seq_len(nrow(grid))) {
    bindings <- list()
    for (i in seq_along(operands)) {
      bindings[operands[i]] <- list(pool_of(operands[i])[[grid[row, i]]])
    }
    before <- observe(case$before, bindings, swapped)
    after <- observe(case$after, bindings, swapped)
    checked <- checked + 1L
    if (!identical(before, after) && case$unsound) {
      differences <- differences + 1L
      break
    }
    if (!identical(before, after) && differences < 3L) {
      differences <- differences + 1L
      label <- if (length(operands)) paste(operands, unlist(grid[row, ]), sep = "=", collapse = ", ") else "-"
      cat("DIFF\t", case$name, "\t", label, "\t", shown(before), "\t", shown(after), "\n", sep = "")
    }
  }
  if (case$unsound) cat(if (differences) "SHOWN\t" else "UNSHOWN\t", case$name, "\n", sep = "")
}
cat("checked", checked, "\n")
)oracle";

// `code` with the fixes of `rule` applied, pass after pass: the Safe ones,
// or with `unsafe` all of them.
std::string with_fixes_of(std::string_view rule, std::string text, bool unsafe) {
  // `r-compat` rewrites the syntax newer than the R version a project
  // supports: its cases are linted for R 4.0.
  FixtureOptions options;
  if (rule == "r-compat") {
    options.compat_r = "4.0.0";
  }
  return with_fixes({std::string(rule)}, std::move(text), options, unsafe);
}

std::string with_safe_fixes_of(std::string_view rule, std::string text) {
  return with_fixes_of(rule, std::move(text), false);
}

// True when `code` reads the placeholder `name`: the one-letter word
// outside string literals.
bool reads_placeholder(std::string_view code, char name) {
  char quote = 0;
  for (std::size_t at = 0; at < code.size(); ++at) {
    const auto is_word = [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_';
    };
    if (quote != 0) {
      if (code[at] == '\\') {
        ++at;
      } else if (code[at] == quote) {
        quote = 0;
      }
      continue;
    }
    if (code[at] == '"' || code[at] == '\'') {
      quote = code[at];
      continue;
    }
    if (code[at] == name && (at == 0 || !is_word(code[at - 1])) &&
        (at + 1 == code.size() || !is_word(code[at + 1]))) {
      return true;
    }
  }
  return false;
}

const RuleMetadata *metadata_of(std::string_view rule) {
  for (const RuleMetadata *metadata : all_rule_metadata()) {
    if (metadata->id == rule) {
      return metadata;
    }
  }
  return nullptr;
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

// The R names of the kinds `rule` declares, as an R character vector.
std::string declared_kinds(std::string_view rule) {
  std::string out = "c(";
  if (const RuleMetadata *metadata = metadata_of(rule)) {
    for (const OperandKind kind : metadata->holds_for) {
      out += (out.size() > 2 ? ", \"" : "\"") + std::string(operand_kind_name(kind)) + "\"";
    }
  }
  return out.size() > 2 ? out + ")" : "character(0)";
}

// One R case: `before` and `after` compared over the operand pools.
std::string r_case(const RewriteCase &c, std::string_view label, const std::string &before,
                   const std::string &after, bool with_methods) {
  return "  list(name = " +
         r_raw_string(std::string(c.rule) + std::string(label) + ": " + std::string(c.code)) +
         ", before = " + r_raw_string(before) + ", after = " + r_raw_string(after) +
         ", kinds = " + declared_kinds(c.rule) +
         ", with_methods = " + (with_methods ? "TRUE" : "FALSE") +
         ", unsound = " + (c.expect == Expect::Unsound ? "TRUE" : "FALSE") +
         ", methods = " + r_raw_string(kProjectMethods) + "),\n";
}

TEST(FixOracle, SafeRewritesKeepValueOutputWarningsAndErrorsForEveryOperand) {
  if (std::system("command -v Rscript > /dev/null 2>&1") != 0) {
    ORVEX_SKIP_MISSING_TOOL("Rscript is not on the PATH");
  }
  std::string cases = "cases <- list(\n";
  std::size_t rewritten = 0;
  // The cases linted with the project's methods come last: R defines the
  // methods before the first of them, so that the cases before see none.
  std::string with_methods;
  std::string unsound;
  for (const RewriteCase &c : kRewrites) {
    SCOPED_TRACE(std::string(c.rule) + ": " + std::string(c.code));
    const std::string code = std::string(c.code) + "\n";
    const bool on_kinds = reads_placeholder(c.code, 'u') || reads_placeholder(c.code, 'v');
    const std::string fixed = with_fixes_of(c.rule, code, on_kinds);
    if (c.expect != Expect::Safe) {
      EXPECT_EQ(with_safe_fixes_of(c.rule, code), code) << "a Safe fix where none holds";
      const std::string offered = with_fixes_of(c.rule, code, true);
      if (c.expect == Expect::Unsound && offered != code) {
        unsound += r_case(c, " (unsound)", code, offered, true);
      }
      continue;
    }
    if (fixed == code) {
      ADD_FAILURE() << (on_kinds ? "no fix" : "no Safe fix") << " of the rule applies";
      continue;
    }
    ++rewritten;
    cases += r_case(c, "", code, fixed, false);
    if (on_kinds) {
      continue;
    }
    // The same code in a project that defines methods for `length`,
    // `as.character` and `levels`: a Safe fix that the rule still offers
    // there must hold for objects of those classes too.
    const std::string prefix = std::string(kProjectMethods) + "\n";
    const std::string in_project = with_safe_fixes_of(c.rule, prefix + code);
    if (!in_project.starts_with(prefix)) {
      ADD_FAILURE() << "the rule rewrites the project's methods";
      continue;
    }
    const std::string fixed_in_project = in_project.substr(prefix.size());
    if (fixed_in_project != code) {
      with_methods += r_case(c, " (with methods)", code, fixed_in_project, true);
    }
  }
  cases += with_methods + unsound + "  NULL)\ncases <- Filter(Negate(is.null), cases)\n";
  if (rewritten == 0) {
    return;
  }
  const fs::path script =
      fs::temp_directory_path() / ("orvex_fix_oracle_" + std::to_string(getpid()) + ".R");
  std::ofstream(script) << cases << kForeignClasses << kOracle;
  const std::string output = run_rscript(script);
  fs::remove(script);

  std::istringstream lines(output);
  std::string line;
  bool finished = false;
  while (std::getline(lines, line)) {
    if (line.starts_with("DIFF\t")) {
      ADD_FAILURE() << "a Safe fix changes what the code does:\n" << line;
    } else if (line.starts_with("UNSHOWN\t")) {
      ADD_FAILURE() << "no value shows why the rewrite is unsound:\n" << line;
    } else if (line.starts_with("checked ")) {
      finished = true;
    }
  }
  EXPECT_TRUE(finished) << output;
}

// Every rule that can offer a Safe fix states the operand kinds its rewrite
// holds for. The table covers every such rule that rewrites R code (the
// DESCRIPTION rules edit fields, the meta rules suppression comments): each
// has a case whose Safe fix applies, and a rule whose kinds are operands has
// a case over them, so a new rule, or one whose fix became Safe, cannot go
// unproven.
TEST(FixOracle, EveryRuleWithASafeFixStatesItsKindsAndHasACase) {
  for (const RuleMetadata *metadata : all_rule_metadata()) {
    const bool safe =
        std::ranges::find(metadata->fixes, Applicability::Safe) != metadata->fixes.end();
    if (!safe) {
      continue;
    }
    SCOPED_TRACE(metadata->id);
    EXPECT_FALSE(metadata->holds_for.empty()) << "a Safe fix with no `holds_for`";
    if (metadata->category == RuleCategory::Meta || metadata->id.starts_with("description-")) {
      continue;
    }
    const auto of_rule = [&](const RewriteCase &c) {
      return c.rule == metadata->id && c.expect == Expect::Safe;
    };
    EXPECT_TRUE(std::ranges::any_of(kRewrites, [&](const RewriteCase &c) {
      return of_rule(c) && !reads_placeholder(c.code, 'u') && !reads_placeholder(c.code, 'v');
    })) << "no case of the table gets a Safe fix of this rule";
    const bool has_operands = std::ranges::none_of(metadata->holds_for, [](OperandKind kind) {
      return kind == OperandKind::NoOperand || kind == OperandKind::Any;
    });
    if (has_operands) {
      EXPECT_TRUE(std::ranges::any_of(kRewrites, [&](const RewriteCase &c) {
        return of_rule(c) && reads_placeholder(c.code, 'u');
      })) << "no case of the table checks the rewrite over the kinds it holds for";
    }
  }
}

} // namespace
} // namespace orvex::linter::testing
