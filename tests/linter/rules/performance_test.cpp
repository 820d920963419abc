// The performance rules `any-is-na`, `coalesce`, `crossprod`, `nzchar`,
// `lengths`, `seq`, `sort`, `fixed-regex`, `class-equals`, `any-duplicated`
// and `boolean-arithmetic`: what they report, when they keep quiet, and what
// their fixes write. The call rewrites have a file of their own.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/linter/rule_factories.hpp"
#include "tests/linter/rule_fixture.hpp"

namespace orvex::linter::testing {
namespace {

TEST(AnyIsNa, RewritesTheCleanShapeAsAnyNA) {
  const RuleCase cases[] = {
      {"if («any(is.na(x))») stop()\n", "if (anyNA(x)) stop()\n"},
      {"«any(is.na(df$a[1:3]))»\n", "anyNA(df$a[1:3])\n"},
      {"ok <- !«any(is.na(x & y))»\n", "ok <- !anyNA(x & y)\n"},
      // A comment inside `x` is kept with it.
      {"«any(is.na(f(a, # why\n  b)))»\n", "anyNA(f(a, # why\n  b))\n"},
      // Anywhere else in the call it would be lost.
      {"«any( # why\n  is.na(x))»\n", std::nullopt},
      {"«any(is.na(x) # why\n)»\n", std::nullopt},
      // Other arguments, names or spellings are another call.
      {"any(is.na(x), na.rm = TRUE)\n", std::nullopt},
      {"any(is.na(x, y))\n", std::nullopt},
      {"any(x = is.na(v))\n", std::nullopt},
      {"any(is.na(x = v))\n", std::nullopt},
      {"any(!is.na(x))\n", std::nullopt},
      {"all(is.na(x))\n", std::nullopt},
      {"any(is.nan(x))\n", std::nullopt},
      {"base::any(is.na(x))\n", std::nullopt},
      {"any(base::is.na(x))\n", std::nullopt},
      {"any(is.na())\n", std::nullopt},
      // The file's own `any` or `is.na` is not base R's.
      {"is.na <- function(x) FALSE\nany(is.na(x))\n", std::nullopt},
      {"any <- function(...) TRUE\nany(is.na(x))\n", std::nullopt},
      // R refuses an empty argument to either call: the rewrite would hide
      // the error.
      {"«any(is.na(x), )»\n", std::nullopt},
      {"«any(is.na(x, ))»\n", std::nullopt},
      // `anyNA(...)` would read a second value in `...` as its `recursive`
      // flag, where `is.na(...)` fails.
      {"f <- function(...) «any(is.na(...))»\n", std::nullopt},
      {"f <- function(...) «any(is.na(..1))»\n", "f <- function(...) anyNA(..1)\n"},
  };
  // `x` may hold a function, an environment or a symbol, for which
  // `is.na()` warns and `anyNA()` fails: the fix is unsafe.
  check_rule_cases("any-is-na", cases,
                   {.applicability = Applicability::Unsafe, .keep_comments = false});
}

TEST(AnyIsNa, IsSafeForAVectorByConstruction) {
  const RuleCase cases[] = {
      {"«any(is.na(as.numeric(\"1\")))»\n", "anyNA(as.numeric(\"1\"))\n"},
      {"«any(is.na(vapply(l, f, 1)))»\n", "anyNA(vapply(l, f, 1))\n"},
      {"«any(is.na(lapply(l, f)))»\n", "anyNA(lapply(l, f))\n"},
      {"«any(is.na(paste(x)))»\n", "anyNA(paste(x))\n"},
      {"ok <- !«any(is.na(1 + 2L))»\n", "ok <- !anyNA(1 + 2L)\n"},
      {"«any(is.na((-1)))»\n", "anyNA((-1))\n"},
      {"«any(is.na(nchar(x) > 1))»\n", "anyNA(nchar(x) > 1)\n"},
      {"«any(is.na(NA_real_))»\n", "anyNA(NA_real_)\n"},
  };
  check_rule_cases("any-is-na", cases,
                   {.applicability = Applicability::Safe, .keep_comments = false});
  // The file's own `paste` may return anything; `c()` of an expression is
  // one, and `unlist()` gives back a function as it is. `sapply()`
  // simplifies a list of expressions to an expression vector, and an
  // operator or a conversion of a classed value may dispatch to an `Ops` or
  // `as.character` method that returns a function: `is.na()` of it warns,
  // where `anyNA()` fails.
  const RuleCase masked[] = {
      {"paste <- function(...) list\n«any(is.na(paste(a)))»\n",
       "paste <- function(...) list\nanyNA(paste(a))\n"},
      {"«any(is.na(c(a, b)))»\n", "anyNA(c(a, b))\n"},
      {"«any(is.na(unlist(l)))»\n", "anyNA(unlist(l))\n"},
      {"«any(is.na(sapply(1:2, function(i) expression(a))))»\n",
       "anyNA(sapply(1:2, function(i) expression(a)))\n"},
      {"«any(is.na(as.numeric(s)))»\n", "anyNA(as.numeric(s))\n"},
      {"«any(is.na(as.character(h)))»\n", "anyNA(as.character(h))\n"},
      {"ok <- !«any(is.na(x + y))»\n", "ok <- !anyNA(x + y)\n"},
      {"«any(is.na((-x)))»\n", "anyNA((-x))\n"},
      {"«any(is.na(x > 1))»\n", "anyNA(x > 1)\n"},
      {"«any(is.na(x == 1))»\n", "anyNA(x == 1)\n"},
      {"«any(is.na(!x))»\n", "anyNA(!x)\n"},
  };
  check_rule_cases("any-is-na", masked,
                   {.applicability = Applicability::Unsafe, .keep_comments = false});
}

TEST(Coalesce, RewritesANullFallbackAsTheCoalescingOperator) {
  const RuleCase cases[] = {
      {"y <- «if (is.null(x)) default else x»\n", "y <- x %||% default\n"},
      {"y <- «if (!is.null(x)) x else default»\n", "y <- x %||% default\n"},
      {"f(«if (is.null(x)) y else x»)\n", "f(x %||% y)\n"},
      {"«if (is.null(opts[[\"a\"]])) list() else opts[[\"a\"]]»\n", "opts[[\"a\"]] %||% list()\n"},
      {"y <- «if (is.null(x))\n  \"none\" else\n  x»\n", "y <- x %||% \"none\"\n"},
      {"ok <- a & «if (is.null(x)) y else x»\n", "ok <- a & x %||% y\n"},
      {"!«if (is.null(x)) y else x»\n", "!x %||% y\n"},
      // A branch that is no primary expression would need parentheses.
      {"«if (!is.null(opts$a)) opts$a else 1»\n", std::nullopt},
      {"«if (is.null(x)) { y } else x»\n", std::nullopt},
      {"«if (is.null(x)) y + 1 else x»\n", std::nullopt},
      {"«if (is.null(x)) function() 1 else x»\n", std::nullopt},
      // So would the `if` where it stands.
      {"g <- function(x) «if (is.null(x)) 0 else x»\n", std::nullopt},
      {"z %>% «if (is.null(x)) y else x»\n", std::nullopt},
      {"-«if (is.null(x)) y else x»\n", std::nullopt},
      // A comment anywhere inside the `if` withholds the fix.
      {"«if (is.null(x)) y else # why\n  x»\n", std::nullopt},
      {"«if (is.null(x # why\n)) y else x»\n", std::nullopt},
      {"«if (is.null(x)) # why\n  y else x»\n", std::nullopt},
      // The value branch must be the tested value, as written.
      {"if (is.null(x)) y else z\n", std::nullopt},
      {"if (is.null(x)) x else y\n", std::nullopt},
      {"if (!is.null(x)) y else x\n", std::nullopt},
      {"if (is.null(x)) y else (x)\n", std::nullopt},
      {"if (is.null(x[1])) y else x[ 1 ]\n", std::nullopt},
      {"if (is.null(x)) y else x + 1\n", std::nullopt},
      // Other shapes of condition.
      {"if (is.null(x)) y\n", std::nullopt},
      {"if (!(is.null(x))) x else y\n", std::nullopt},
      {"if ((is.null(x))) y else x\n", std::nullopt},
      {"if (is.null(x, y)) y else x\n", std::nullopt},
      {"if (is.null(x = v)) y else v\n", std::nullopt},
      {"if (base::is.null(x)) y else x\n", std::nullopt},
      {"if (is.na(x)) y else x\n", std::nullopt},
      {"if (is.null(x) || z) y else x\n", std::nullopt},
      {"is.null <- function(x) TRUE\nif (is.null(x)) y else x\n", std::nullopt},
      // The operator's own definition is written this way.
      {"`%||%` <- function(x, y) if (is.null(x)) y else x\n", std::nullopt},
      {"`%||%` <- function(x, y) {\n  if (is.null(x)) y else x\n}\n", std::nullopt},
      {"\"%||%\" <- 1\ny <- «if (is.null(x)) 2 else x»\n", "\"%||%\" <- 1\ny <- x %||% 2\n"},
  };
  check_rule_cases("coalesce", cases,
                   {.applicability = Applicability::Unsafe, .keep_comments = false});
}

TEST(Crossprod, RewritesTransposedProductsAsCrossprod) {
  const RuleCase cases[] = {
      {"a <- «t(x) %*% y»\n", "a <- crossprod(x, y)\n"},
      {"b <- «x %*% t(y)»\n", "b <- tcrossprod(x, y)\n"},
      // The same name on both sides takes the one-argument form.
      {"«t(x) %*% x»\n", "crossprod(x)\n"},
      {"«x %*% t(x)»\n", "tcrossprod(x)\n"},
      {"«t(m[1, ]) %*% m[1, ]»\n", "crossprod(m[1, ], m[1, ])\n"},
      {"«t(x) %*% t(y)»\n", "crossprod(x, t(y))\n"},
      {"«t(x) %*% (y + 1)»\n", "crossprod(x, (y + 1))\n"},
      {"z <- w + «a %*% t(b)»\n", "z <- w + tcrossprod(a, b)\n"},
      {"«t(x)%*%y»\n", "crossprod(x, y)\n"},
      // Comments inside the operands travel with them.
      {"«t(x # rows\n) %*% y»\n", std::nullopt},
      {"«t(f(x # rows\n)) %*% g(y # cols\n)»\n", "crossprod(f(x # rows\n), g(y # cols\n))\n"},
      // One next to the operator would be lost.
      {"«t(x) %*% # why\n  y»\n", std::nullopt},
      {"a <- («t(x) # why\n  %*% y»)\n", std::nullopt},
      // Other calls, operators and spellings.
      {"t(x, y) %*% z\n", std::nullopt},
      {"t(x = a) %*% b\n", std::nullopt},
      {"x %*% y\n", std::nullopt},
      {"t(x) %o% y\n", std::nullopt},
      {"t(x) * y\n", std::nullopt},
      {"base::t(x) %*% y\n", std::nullopt},
      {"(t(x)) %*% y\n", std::nullopt},
      {"t <- function(x) x\nt(x) %*% y\n", std::nullopt},
      // `t(x, )` is an error the rewrite would hide.
      {"«t(x, ) %*% y»\n", std::nullopt},
  };
  check_rule_cases("crossprod", cases,
                   {.applicability = Applicability::Unsafe, .keep_comments = false});
}

TEST(Nzchar, RewritesCountTestsOfNcharAsNzchar) {
  const RuleCase cases[] = {
      {"keep <- x[«nchar(x) > 0»]\n", "keep <- x[nzchar(x)]\n"},
      {"if («nchar(s) == 0L») stop()\n", "if (!nzchar(s)) stop()\n"},
      // Every spelling of the two tests, either side.
      {"«nchar(s) != 0»\n", "nzchar(s)\n"},
      {"«nchar(s) >= 1»\n", "nzchar(s)\n"},
      {"«0 < nchar(s)»\n", "nzchar(s)\n"},
      {"«0 != nchar(s)»\n", "nzchar(s)\n"},
      {"«1L <= nchar(s)»\n", "nzchar(s)\n"},
      {"«nchar(s) <= 0»\n", "!nzchar(s)\n"},
      {"«nchar(s) < 1»\n", "!nzchar(s)\n"},
      {"«0 == nchar(s)»\n", "!nzchar(s)\n"},
      {"«0 >= nchar(s)»\n", "!nzchar(s)\n"},
      {"«1 > nchar(s)»\n", "!nzchar(s)\n"},
      {"nchar(s) > 0.0\n", std::nullopt},
      // Where the `!` of the empty test fits as it is.
      {"y <- «nchar(s) == 0» & ok\n", "y <- !nzchar(s) & ok\n"},
      {"f(«nchar(s) == 0»)\n", "f(!nzchar(s))\n"},
      {"(«nchar(s) == 0») * 2\n", "(!nzchar(s)) * 2\n"},
      {"!«nchar(s) == 0»\n", "!!nzchar(s)\n"},
      // Where it does not, only the non-empty test is rewritten.
      {"is_empty <- function(s) «nchar(s) == 0»\n", std::nullopt},
      {"has_text <- function(s) «nchar(s) > 0»\n", "has_text <- function(s) nzchar(s)\n"},
      // A comment inside `x` stays; one elsewhere withholds the fix.
      {"«nchar(f(a # why\n)) > 0»\n", "nzchar(f(a # why\n))\n"},
      {"«nchar(s) > # why\n  0»\n", std::nullopt},
      // Other literals, operators and calls.
      {"nchar(s) == 0 + n\n", std::nullopt},
      {"nchar(s) > 1\n", std::nullopt},
      {"nchar(s) >= 0\n", std::nullopt},
      {"nchar(s) == 1\n", std::nullopt},
      {"nchar(s) < 0\n", std::nullopt},
      {"nchar(x) > 0.5\n", std::nullopt},
      {"nchar(x) > 00\n", std::nullopt},
      {"nchar(x) > \"0\"\n", std::nullopt},
      {"nchar(x) > n\n", std::nullopt},
      {"nchar(x, type = \"bytes\") > 0\n", std::nullopt},
      {"nchar(x, \"bytes\") > 0\n", std::nullopt},
      {"base::nchar(x) > 0\n", std::nullopt},
      {"length(x) > 0\n", std::nullopt},
      {"nchar <- function(x) 0\nnchar(x) > 0\n", std::nullopt},
      // `nchar(x, )` is an error the rewrite would hide.
      {"«nchar(x, ) > 0»\n", std::nullopt},
  };
  check_rule_cases("nzchar", cases,
                   {.applicability = Applicability::Unsafe, .keep_comments = false});
}

TEST(Lengths, RewritesSapplyOfLengthAsLengths) {
  const RuleCase cases[] = {
      {"n <- «sapply(x, length)»\n", "n <- lengths(x)\n"},
      {"«sapply(df$a[-1], length)»\n", "lengths(df$a[-1])\n"},
      {"«sapply(f(x # why\n), length)»\n", "lengths(f(x # why\n))\n"},
      {"«sapply(x, # why\n  length)»\n", std::nullopt},
      // Any other shape of call.
      {"sapply(x, FUN = length)\n", std::nullopt},
      {"sapply(X = x, length)\n", std::nullopt},
      {"sapply(x, length, USE.NAMES = FALSE)\n", std::nullopt},
      {"sapply(x, \"length\")\n", std::nullopt},
      {"sapply(x, nchar)\n", std::nullopt},
      {"sapply(x, base::length)\n", std::nullopt},
      {"sapply(length, x)\n", std::nullopt},
      {"lapply(x, length)\n", std::nullopt},
      {"base::sapply(x, length)\n", std::nullopt},
      // The file's own `length` or `sapply` is not base R's.
      {"length <- function(x) 1\nsapply(x, length)\n", std::nullopt},
      {"f <- function(x, length) sapply(x, length)\n", std::nullopt},
      {"sapply <- function(...) 1\nsapply(x, length)\n", std::nullopt},
      // An empty argument reaches `length` and fails there.
      {"«sapply(x, length, )»\n", std::nullopt},
  };
  check_rule_cases("lengths", cases,
                   {.applicability = Applicability::Unsafe, .keep_comments = false});
}

TEST(Seq, RewritesRangesUpToALengthAsSeqAlongAndSeqLen) {
  const RuleCase cases[] = {
      {"for (i in «1:length(x)») print(x[i])\n", "for (i in seq_along(x)) print(x[i])\n"},
      {"for (j in «1:n») f(j)\n", "for (j in seq_len(n)) f(j)\n"},
      {"«1L:nrow(df)»\n", "seq_len(nrow(df))\n"},
      {"«1:ncol(m)»\n", "seq_len(ncol(m))\n"},
      {"«1:NROW(v)»\n", "seq_len(NROW(v))\n"},
      {"«1:NCOL(v)»\n", "seq_len(NCOL(v))\n"},
      {"«1:.n»\n", "seq_len(.n)\n"},
      {"«1:length(x$a)»\n", "seq_along(x$a)\n"},
      {"x[«1:length(x)»]\n", "x[seq_along(x)]\n"},
      // `:` binds more tightly than `-`: this is `(1:n) - 1`.
      {"«1:n» - 1\n", "seq_len(n) - 1\n"},
      {"«1 : length( x )»\n", "seq_along(x)\n"},
      {"«1:nrow(\n  df\n)»\n", "seq_len(nrow(\n  df\n))\n"},
      // The name is not looked up.
      {"n <- 0\n«1:n»\n", "n <- 0\nseq_len(n)\n"},
      // A comment between the operands would be lost.
      {"«1:\n  # why\n  n»\n", std::nullopt},
      {"«1:length(x # why\n)»\n", std::nullopt},
      // One inside the kept text travels with it.
      {"«1:length(f(x # why\n))»\n", "seq_along(f(x # why\n))\n"},
      {"«1:nrow(df # why\n)»\n", "seq_len(nrow(df # why\n))\n"},
      // Literal ranges, computed bounds and other starts.
      {"1:10\n", std::nullopt},
      {"1:(n - 1)\n", std::nullopt},
      {"0:n\n", std::nullopt},
      {"2:n\n", std::nullopt},
      {"1.0:n\n", std::nullopt},
      {"01:n\n", std::nullopt},
      {"-1:n\n", std::nullopt},
      {"n:1\n", std::nullopt},
      {"1:\"n\"\n", std::nullopt},
      // Constants and `...` arguments are no counts.
      {"1:T\n", std::nullopt},
      {"1:TRUE\n", std::nullopt},
      {"1:Inf\n", std::nullopt},
      {"1:NA_integer_\n", std::nullopt},
      {"f <- function(...) 1:...\n", std::nullopt},
      {"f <- function(...) 1:..1\n", std::nullopt},
      // Other calls and shapes of call.
      {"1:length(x, y)\n", std::nullopt},
      {"1:length(x = v)\n", std::nullopt},
      {"1:nchar(s)\n", std::nullopt},
      {"1:base::length(x)\n", std::nullopt},
      {"1:length(x)[1]\n", std::nullopt},
      {"nrow <- function(x) 2\n1:nrow(m)\n", std::nullopt},
      // `length(x, )` is an error the rewrite would hide; `nrow(x, )` stays
      // in the replacement, error and all.
      {"«1:length(x, )»\n", std::nullopt},
      {"«1:nrow(x, )»\n", "seq_len(nrow(x, ))\n"},
      // A bound known to be positive: guarded by the `if` around the range,
      // or the size of one of R's datasets or constant vectors.
      {"if (length(x) > 0) for (i in 1:length(x)) f(i)\n", std::nullopt},
      {"if (length(x) >= 1L && ok) {\n  y <- 1:length(x)\n}\n", std::nullopt},
      {"if (0 < n) 1:n\n", std::nullopt},
      {"if (n != 0) 1:n\n", std::nullopt},
      {"if (nrow(d)) 1:nrow(d)\n", std::nullopt},
      {"if ((length(x) == 2)) 1:length(x)\n", std::nullopt},
      {"for (j in 1:nrow(iris)) f(j)\n", std::nullopt},
      {"1:length(letters)\n", std::nullopt},
      // A guard that says nothing of this bound, or stands in the else
      // branch, or a dataset's name the file binds itself.
      {"if (length(y) > 0) «1:length(x)»\n", "if (length(y) > 0) seq_along(x)\n"},
      {"if (length(x) > 0) 1 else «1:length(x)»\n", "if (length(x) > 0) 1 else seq_along(x)\n"},
      {"if (length(x) >= 0) «1:length(x)»\n", "if (length(x) >= 0) seq_along(x)\n"},
      {"if (length(x) > 0 || ok) «1:length(x)»\n", "if (length(x) > 0 || ok) seq_along(x)\n"},
      {"iris <- x[0, ]\n«1:nrow(iris)»\n", "iris <- x[0, ]\nseq_len(nrow(iris))\n"},
      // A statement before the range that leaves on a zero bound, or the
      // `else` of a test for zero.
      {"f <- function(n) {\n  if (n == 0) return(NULL)\n  1:n\n}\n", std::nullopt},
      {"f <- function(x) {\n  if (length(x) < 1) stop(\"empty\")\n  for (i in 1:length(x)) "
       "g(i)\n}\n",
       std::nullopt},
      {"f <- function(x) {\n  if (is.null(x) || !length(x)) {\n    warning(\"none\")\n"
       "    return(invisible())\n  }\n  y <- x + 1\n  1:length(x)\n}\n",
       std::nullopt},
      {"f <- function(x) {\n  stopifnot(is.list(x), length(x) > 0)\n  1:length(x)\n}\n",
       std::nullopt},
      {"for (k in ks) {\n  if (n <= 0) next\n  g(1:n)\n}\n", std::nullopt},
      {"if (length(x) > 0) {\n  y <- 1\n} else stop()\n1:length(x)\n", std::nullopt},
      {"if (n == 0) NULL else 1:n\n", std::nullopt},
      {"if (!length(x)) NULL else {\n  1:length(x)\n}\n", std::nullopt},
      {"if (length(x)) 1:length(x)\n", std::nullopt},
      // Emptiness tested by another name: rlang's `is_empty()`.
      {"if (!is_empty(group_names)) {\n  out <- out[-(1:length(group_names))]\n}\n", std::nullopt},
      {"f <- function(x) {\n  if (rlang::is_empty(x)) return()\n  1:length(x)\n}\n", std::nullopt},
      {"if (is_empty(y)) NULL else «1:length(x)»\n", "if (is_empty(y)) NULL else seq_along(x)\n"},
      {"if (!is.null(x)) «1:length(x)»\n", "if (!is.null(x)) seq_along(x)\n"},
      // A name whose one value is at least one.
      {"n <- max(1, k)\n1:n\n", std::nullopt},
      {"n <- length(x) + 1\n1:n\n", std::nullopt},
      {"f <- function(x) {\n  k <- NROW(x)\n  n <- (1L + k)\n  1:n\n}\n", std::nullopt},
      {"n <- 3\nfor (i in 1:n) g(i)\n", std::nullopt},
      // A guard that may not hold where the range runs: the bound changes
      // after it, the statement does not leave, the test leaves zero
      // possible, the guard stands outside the function, or the bound
      // calls what may answer otherwise the second time.
      {"f <- function(n) {\n  if (n == 0) return(NULL)\n  n <- n - 1\n  «1:n»\n}\n",
       "f <- function(n) {\n  if (n == 0) return(NULL)\n  n <- n - 1\n  seq_len(n)\n}\n"},
      {"if (n == 0) return()\nfor (k in 1:2) {\n  «1:n»\n  n <- 0\n}\n",
       "if (n == 0) return()\nfor (k in 1:2) {\n  seq_len(n)\n  n <- 0\n}\n"},
      {"if (length(x) == 0) return()\nfor (x in xs) «1:length(x)»\n",
       "if (length(x) == 0) return()\nfor (x in xs) seq_along(x)\n"},
      {"if (n > 0) {\n  n <- 0\n  «1:n»\n}\n", "if (n > 0) {\n  n <- 0\n  seq_len(n)\n}\n"},
      {"if (n == 0) warning(\"empty\")\n«1:n»\n", "if (n == 0) warning(\"empty\")\nseq_len(n)\n"},
      {"if (n == 0 && strict) stop()\n«1:n»\n", "if (n == 0 && strict) stop()\nseq_len(n)\n"},
      {"if (n > 5) NULL else «1:n»\n", "if (n > 5) NULL else seq_len(n)\n"},
      {"if (n != 0) NULL else «1:n»\n", "if (n != 0) NULL else seq_len(n)\n"},
      {"if (length(y) == 0) stop()\n«1:length(x)»\n", "if (length(y) == 0) stop()\nseq_along(x)\n"},
      {"if (n > 0) f <- function() «1:n»\n", "if (n > 0) f <- function() seq_len(n)\n"},
      {"if (length(g(x)) == 0) stop()\n«1:length(g(x))»\n",
       "if (length(g(x)) == 0) stop()\nseq_along(g(x))\n"},
      // A value that may be zero, or a name with more than one value.
      {"n <- max(0, k)\n«1:n»\n", "n <- max(0, k)\nseq_len(n)\n"},
      {"n <- length(x)\n«1:n»\n", "n <- length(x)\nseq_len(n)\n"},
      {"n <- length(x) - 1\n«1:n»\n", "n <- length(x) - 1\nseq_len(n)\n"},
      {"n <- max(1, k)\nif (a) n <- 0\n«1:n»\n", "n <- max(1, k)\nif (a) n <- 0\nseq_len(n)\n"},
      {"n <- 1\nf <- function() n <<- 0\n«1:n»\n", "n <- 1\nf <- function() n <<- 0\nseq_len(n)\n"},
      {"max <- min\nn <- max(1, k)\n«1:n»\n", "max <- min\nn <- max(1, k)\nseq_len(n)\n"},
      {"n <- 3\nn[1] <- 0\n«1:n»\n", "n <- 3\nn[1] <- 0\nseq_len(n)\n"},
  };
  // Unsafe: where the count is zero the rewrite changes the result, which
  // is its purpose but not what the code did (`x[1:n]` keeps `x[1]`).
  check_rule_cases("seq", cases, {.applicability = Applicability::Unsafe, .keep_comments = false});
}

TEST(Seq, ShowsTheRangeAndReplacementOnOneLine) {
  struct Shown {
    std::string_view code;
    std::string_view body;
    std::string_view suggestion;
    std::string_view fix_description;
  };
  const Shown cases[] = {
      {"for (i in 1:length(x)) print(x[i])\n",
       "`1:length(x)` counts down (`1:0`) when the length is zero; `seq_along(x)` handles empty "
       "input",
       "Use `seq_along(x)`.", "Replace `1:length(x)` with `seq_along(x)`"},
      {"1 : length( x )\n",
       "`1:length( x )` counts down (`1:0`) when the length is zero; `seq_along(x)` handles empty "
       "input",
       "Use `seq_along(x)`.", "Replace `1:length( x )` with `seq_along(x)`"},
      {"1L:nrow(\n  df\n)\n",
       "`1L:nrow( df )` counts down (`1:0`) when the length is zero; `seq_len(nrow( df ))` "
       "handles empty input",
       "Use `seq_len(nrow( df ))`.", "Replace `1L:nrow( df )` with `seq_len(nrow( df ))`"},
      {"1:n\n",
       "`1:n` counts down (`1:0`) when the length is zero; `seq_len(n)` handles empty input",
       "Use `seq_len(n)`.", "Replace `1:n` with `seq_len(n)`"},
  };
  for (const Shown &c : cases) {
    SCOPED_TRACE(c.code);
    const Diagnostics findings = of_rule("seq", lint_with({"seq"}, c.code));
    ASSERT_EQ(findings.size(), 1U);
    EXPECT_EQ(findings.front().message.body, c.body);
    EXPECT_EQ(findings.front().message.suggestion, std::optional<std::string>(c.suggestion));
    ASSERT_TRUE(findings.front().fix);
    EXPECT_EQ(findings.front().fix->description, c.fix_description);
  }
}

TEST(Sort, RewritesTheFirstOfASortAsMinOrMax) {
  const RuleCase cases[] = {
      {"smallest <- «sort(x)[1]»\n", "smallest <- min(x)\n"},
      {"largest <- «sort(x, decreasing = TRUE)[1]»\n", "largest <- max(x)\n"},
      {"«sort(x, decreasing = FALSE)[1L]»\n", "min(x)\n"},
      {"«sort(decreasing = TRUE, x)[1]»\n", "max(x)\n"},
      {"«sort(df$a)[1]»\n", "min(df$a)\n"},
      {"«sort(x)[1, ]»\n", "min(x)\n"},
      {"sort(x)[1.0]\n", std::nullopt},
      {"«sort(f(x # why\n))[1]»\n", "min(f(x # why\n))\n"},
      // A comment outside `x` would be lost.
      {"«sort(x, # why\n  decreasing = TRUE)[1]»\n", std::nullopt},
      {"«sort(x)[1 # why\n]»\n", std::nullopt},
      // Other indices, subsets and arguments.
      {"sort(x)[2]\n", std::nullopt},
      {"sort(x)[1:2]\n", std::nullopt},
      {"sort(x)[[1]]\n", std::nullopt},
      {"sort(x)[i = 1]\n", std::nullopt},
      {"sort(x)[1, 2]\n", std::nullopt},
      {"sort(x)[\"1\"]\n", std::nullopt},
      {"sort(x, TRUE)[1]\n", std::nullopt},
      {"sort(x, decreasing = T)[1]\n", std::nullopt},
      {"sort(x, decreasing = 1)[1]\n", std::nullopt},
      {"sort(x, decreasing = d)[1]\n", std::nullopt},
      {"sort(x, na.last = TRUE)[1]\n", std::nullopt},
      {"sort()[1]\n", std::nullopt},
      {"rev(sort(x))[1]\n", std::nullopt},
      {"(sort(x))[1]\n", std::nullopt},
      {"base::sort(x)[1]\n", std::nullopt},
      {"sort <- function(x) x\nsort(x)[1]\n", std::nullopt},
  };
  check_rule_cases("sort", cases, {.applicability = Applicability::Unsafe, .keep_comments = false});
}

// ------------------------------------------------------------ fixed-regex

TEST(FixedRegex, ReportsALiteralPatternAndAddsFixed) {
  const RuleCase cases[] = {
      {"grepl(«\"abc\"», x)\n", "grepl(\"abc\", x, fixed = TRUE)\n"},
      {"gsub(«\"-\"», \"_\", x)\n", "gsub(\"-\", \"_\", x, fixed = TRUE)\n"},
      // The new argument follows the last one, before a comment or a line
      // break ahead of the `)`.
      {"gsub(«\"-\"», \"_\", x # note\n)\n", "gsub(\"-\", \"_\", x, fixed = TRUE # note\n)\n"},
      {"gsub(«\"-\"», \"_\",\n  x\n)\n", "gsub(\"-\", \"_\",\n  x, fixed = TRUE\n)\n"},
      // Every one of the seven functions.
      {"sub(«\"a\"», \"b\", x)\n", "sub(\"a\", \"b\", x, fixed = TRUE)\n"},
      // `fixed = TRUE` makes the replacement literal too.
      {"gsub(«\"/\"», \"\\\\\\\\\", p)\n", "gsub(\"/\", \"\\\\\\\\\", p, fixed = TRUE)\n"},
      {"sub(«\"a\"», to, x)\n", "sub(\"a\", to, x, fixed = TRUE)\n"},
      {"grep(«'a b'», x, value = TRUE)\n", "grep('a b', x, value = TRUE, fixed = TRUE)\n"},
      {"regexpr(«\"a\"», text)\n", "regexpr(\"a\", text, fixed = TRUE)\n"},
      {"gregexpr(«\"a\"», text)\n", "gregexpr(\"a\", text, fixed = TRUE)\n"},
      {"regexec(«\"a\"», text)\n", "regexec(\"a\", text, fixed = TRUE)\n"},
      {"\"grepl\"(«\"abc\"», x)\n", "\"grepl\"(\"abc\", x, fixed = TRUE)\n"},
      // A comment beside an argument takes no position; an empty slot does,
      // and leaves its formal at the default.
      {"grepl( # lines\n  «\"abc\"», x)\n", "grepl( # lines\n  \"abc\", x, fixed = TRUE)\n"},
      {"grepl(«\"abc\"», x, )\n", "grepl(\"abc\", x, fixed = TRUE, )\n"},
      // Empty slots already take all six formals of `grepl`.
      {"grepl(«\"abc\"», x, , , , )\n"},
  };
  // Unsafe everywhere: text invalid in the session's encoding is matched
  // by its bytes only as a regular expression.
  check_rule_cases("fixed-regex", cases,
                   {.suggestion = "Add `fixed = TRUE`.", .applicability = Applicability::Unsafe});
}

TEST(FixedRegex, NamesTheCalleeInTheMessage) {
  const RuleCase cases[] = {
      {"gsub(«\"-\"», \"_\", x)\n",
       "gsub(\"-\", \"_\", x, fixed = TRUE)\n",
       {},
       "`gsub()` with a literal pattern should use `fixed = TRUE`"},
      {"regexec(«\"a\"», s)\n",
       "regexec(\"a\", s, fixed = TRUE)\n",
       {},
       "`regexec()` with a literal pattern should use `fixed = TRUE`"},
  };
  check_rule_cases("fixed-regex", cases, {.applicability = Applicability::Unsafe});
  const Diagnostics findings = expect_marked("fixed-regex", "grepl(«\"abc\"», x)\n");
  ASSERT_EQ(findings.size(), 1U);
  ASSERT_TRUE(findings[0].fix);
  EXPECT_EQ(findings[0].fix->description, "Add `fixed = TRUE`");
}

TEST(FixedRegex, FindsThePatternAsRMatchesArguments) {
  const RuleCase cases[] = {
      // By exact name, wherever it stands: the first positional argument is
      // then the replacement or the subject, not the pattern.
      {"gsub(pattern = \"a.b\", \"_\", x)\n"},
      {"gsub(\"_\", pattern = \"a.b\", x)\n"},
      {"gsub(pattern = «\"-\"», \".\", x)\n", "gsub(pattern = \"-\", \".\", x, fixed = TRUE)\n"},
      {"grepl(pattern = «\"abc\"», x)\n", "grepl(pattern = \"abc\", x, fixed = TRUE)\n"},
      {"grepl(x = y, «\"abc\"»)\n", "grepl(x = y, \"abc\", fixed = TRUE)\n"},
      {"sub(replacement = \".\", «\"-\"», x)\n",
       "sub(replacement = \".\", \"-\", x, fixed = TRUE)\n"},
      // By a unique abbreviation.
      {"grepl(pat = «\"abc\"», x)\n", "grepl(pat = \"abc\", x, fixed = TRUE)\n"},
      {"sub(r = \".\", pa = «\"-\"», x)\n", "sub(r = \".\", pa = \"-\", x, fixed = TRUE)\n"},
      // A subject that is itself a literal is not the pattern.
      {"grepl(x = \"abc\", \"a.c\")\n"},
      // Arguments R rejects: an ambiguous abbreviation (`pattern` or
      // `perl`), an unknown name, one positional argument too many.
      {"grepl(p = \"abc\", x)\n"},
      {"grepl(\"abc\", x, nonsense = 1)\n"},
      {"grepl(\"abc\", x, FALSE, FALSE, FALSE, FALSE, FALSE)\n"},
      // `...` could hold any argument, `fixed` among them.
      {"f <- function(...) grepl(\"abc\", ...)\n"},
      {"f <- function(...) grepl(\"abc\", x, ...)\n"},
  };
  check_rule_cases("fixed-regex", cases, {.applicability = Applicability::Unsafe});
}

TEST(FixedRegex, LeavesAloneCallsThatAlreadyChooseAMatcher) {
  const RuleCase cases[] = {
      {"grepl(\"abc\", x, fixed = FALSE)\n"},
      {"grepl(\"abc\", x, perl = TRUE)\n"},
      {"grep(\"abc\", x, ignore.case = TRUE)\n"},
      // Abbreviated names mean the same formals.
      {"grepl(\"abc\", x, ignore = TRUE)\n"},
      {"grepl(\"abc\", x, fix = TRUE)\n"},
      {"sub(\"a\", \"b\", x, pe = TRUE)\n"},
      // By position: the fourth argument of `grepl` is `perl`.
      {"grepl(\"abc\", x, FALSE, TRUE)\n"},
      {"grepl(\"abc\", x, , TRUE)\n"},
  };
  check_rule_cases("fixed-regex", cases, {.applicability = Applicability::Safe});
}

TEST(FixedRegex, ReportsOnlyPlainLiteralsOfBaseR) {
  const RuleCase cases[] = {
      {"grepl(\"a.b\", x)\n"},
      {"sub(\"^x\", \"\", y)\n"},
      {"grepl(\"a\\\\.b\", x)\n"},
      {"grepl(\"(a|b)\", x)\n"},
      {"grepl(\"\", x)\n"},
      {"grepl(pat, x)\n"},
      {"grepl(paste0(\"a\", b), x)\n"},
      {"grepl((\"abc\"), x)\n"},
      {"grepl(r\"(abc)\", x)\n"},
      {"grepl()\n"},
      {"regmatches(x, \"abc\")\n"},
      {"stringr::str_detect(x, \"abc\")\n"},
      {"base::grepl(\"abc\", x)\n"},
      {"grepl <- function(pattern, x) TRUE\ngrepl(\"abc\", x)\n"},
      {"f <- function(grepl) grepl(\"abc\", x)\n"},
  };
  check_rule_cases("fixed-regex", cases, {.applicability = Applicability::Safe});
}

TEST(FixedRegex, DocumentsItself) {
  expect_documented(
      *rules::performance::make_fixed_regex_rule(),
      {.first_sentence =
           "Flag a base-R regex call (`grepl`, `grep`, `sub`, `gsub`, `regexpr`, "
           "`gregexpr`, `regexec`) whose pattern is a plain string literal with no regex "
           "metacharacter, and add `fixed = TRUE`—it skips regex compilation and states "
           "that the pattern is a literal.",
       .n_examples = 1,
       .n_findings = 1});
}

// ----------------------------------------------------------- class-equals

const RuleExpectations kClassEquals{
    "comparing `class(x)` to a string is fragile—`class()` returns a vector; `inherits()` asks "
    "directly",
    "Use `inherits(x, \"cls\")` (or `!inherits(x, \"cls\")`).", Applicability::Unsafe};

TEST(ClassEquals, RewritesComparisonsToInherits) {
  const RuleCase cases[] = {
      {"if («class(x) == \"factor\"») levels(x)\n", "if (inherits(x, \"factor\")) levels(x)\n"},
      {"«\"factor\" == class(x)»\n", "inherits(x, \"factor\")\n"},
      {"«\"factor\" %in% class(x)»\n", "inherits(x, \"factor\")\n"},
      {"«class(x) %in% 'factor'»\n", "inherits(x, 'factor')\n"},
      {"«class(df[[i]]) == \"Date\"»\n", "inherits(df[[i]], \"Date\")\n"},
      {"y <- «class(x) != \"data.frame\"»\n", "y <- !inherits(x, \"data.frame\")\n"},
      {"«class(x) != \"a\"» && ok\n", "!inherits(x, \"a\") && ok\n"},
      {"!«class(x) != \"a\"»\n", "!!inherits(x, \"a\")\n"},
      {"f(«class(x) != \"a\"»)\n", "f(!inherits(x, \"a\"))\n"},
      // `inherits()` is a call: it fits wherever the comparison stood.
      {"is_a <- function(x) «class(x) == \"a\"»\n", "is_a <- function(x) inherits(x, \"a\")\n"},
      {"(«class(x) == \"a\"») + 1\n", "(inherits(x, \"a\")) + 1\n"},
      // The object of a subset, not its index: still a test.
      {"(«class(x) == \"a\"»)[1]\n", "(inherits(x, \"a\"))[1]\n"},
      // `!inherits()` would need parentheses in a function body.
      {"not_a <- function(x) «class(x) != \"a\"»\n"},
      // A comment inside the argument is kept; one elsewhere would be lost.
      {"«class({\n  x # the object\n}) == \"a\"»\n", "inherits({\n  x # the object\n}, \"a\")\n"},
      {"«class(x # the object\n) == \"a\"»\n"},
      {"«class(x) == # the class\n  \"a\"»\n"},
      // The file's own `inherits` would be called instead.
      {"inherits <- function(x, what) FALSE\n«class(x) == \"a\"»\n"},
  };
  check_rule_cases("class-equals", cases, kClassEquals);
  const Diagnostics plain = expect_marked("class-equals", "«class(x) == \"a\"»\n");
  ASSERT_EQ(plain.size(), 1U);
  ASSERT_TRUE(plain[0].fix);
  EXPECT_EQ(plain[0].fix->description, "Replace the `class()` comparison with `inherits(...)`");
  const Diagnostics negated = expect_marked("class-equals", "«class(x) != \"a\"»\n");
  ASSERT_EQ(negated.size(), 1U);
  ASSERT_TRUE(negated[0].fix);
  EXPECT_EQ(negated[0].fix->description, "Replace the `class()` comparison with `!inherits(...)`");
}

TEST(ClassEquals, ReportsOnlyTheCleanShapeOfBaseClass) {
  const RuleCase cases[] = {
      {"class(x)[1] == \"foo\"\n"},
      {"class(x, y) == \"foo\"\n"},
      {"class(x = y) == \"foo\"\n"},
      {"class(x) == cls\n"},
      {"class(x) == c(\"a\", \"b\")\n"},
      {"class(x) == r\"(a)\"\n"},
      {"class(x) > \"a\"\n"},
      {"class(x) %IN% \"a\"\n"},
      {"oldClass(x) == \"a\"\n"},
      {"\"a\" == \"b\"\n"},
      {"base::class(x) == \"a\"\n"},
      {"class <- function(x) \"a\"\nclass(x) == \"a\"\n"},
      // An index that filters the class vector tests nothing.
      {"class(o) <- class(o)[class(o) != \"AsIs\"]\n"},
      {"cl <- class(x)[!(class(x) %in% \"a\") & class(x) != \"b\"]\n"},
      {"y[[class(x) == \"a\"]]\n"},
  };
  check_rule_cases("class-equals", cases, {.applicability = Applicability::Safe});
}

TEST(ClassEquals, DocumentsItself) {
  expect_documented(
      *rules::performance::make_class_equals_rule(),
      {.first_sentence =
           "Flag comparisons of `class(x)` against a string literal—`class(x) == "
           "\"cls\"`, `class(x) != \"cls\"`, and the `%in%` membership spellings—which "
           "are `inherits(x, \"cls\")` (or its negation)",
       .n_examples = 1,
       .n_findings = 1});
}

// --------------------------------------------------------- any-duplicated

const RuleExpectations kAnyDuplicated{
    "`any(duplicated(x))` is the faster, clearer `anyDuplicated(x) > 0`",
    "Use `anyDuplicated(x) > 0`.", Applicability::Unsafe};

TEST(AnyDuplicated, RewritesToAnyDuplicatedWhereAComparisonFits) {
  const RuleCase cases[] = {
      {"if («any(duplicated(x))») stop()\n", "if (anyDuplicated(x) > 0) stop()\n"},
      {"!«any(duplicated(x))»\n", "!anyDuplicated(x) > 0\n"},
      {"y <- «any(duplicated(df$id))»\n", "y <- anyDuplicated(df$id) > 0\n"},
      {"«any(duplicated(x))» -> y\n", "anyDuplicated(x) > 0 -> y\n"},
      {"«any(duplicated(x))» || z\n", "anyDuplicated(x) > 0 || z\n"},
      {"stopifnot(!«any(duplicated(ids))»)\n", "stopifnot(!anyDuplicated(ids) > 0)\n"},
      {"{\n  «any(duplicated(x))»\n}\n", "{\n  anyDuplicated(x) > 0\n}\n"},
      // A context binding tighter than a comparison would need parentheses.
      {"«any(duplicated(x))» + 1\n"},
      {"-«any(duplicated(x))»\n"},
      {"«any(duplicated(x))» == FALSE\n"},
      {"function(x) «any(duplicated(x))»\n"},
      // A comment inside `x` stays; one elsewhere in the call would go.
      {"«any(duplicated({\n  x # ids\n}))»\n", "anyDuplicated({\n  x # ids\n}) > 0\n"},
      {"«any(duplicated(x # ids\n))»\n"},
      {"«any( # any\n  duplicated(x))»\n"},
      // The file's own `anyDuplicated` would be called instead.
      {"anyDuplicated <- function(x) 0L\n«any(duplicated(x))»\n"},
  };
  check_rule_cases("any-duplicated", cases, kAnyDuplicated);
  const Diagnostics findings = expect_marked("any-duplicated", "«any(duplicated(x))»\n");
  ASSERT_EQ(findings.size(), 1U);
  ASSERT_TRUE(findings[0].fix);
  EXPECT_EQ(findings[0].fix->description,
            "Replace `any(duplicated(x))` with `anyDuplicated(x) > 0`");
}

TEST(AnyDuplicated, ReportsOnlyTheCleanShapeOfBaseR) {
  const RuleCase cases[] = {
      {"any(duplicated(x), na.rm = TRUE)\n"},
      {"any(duplicated(x, fromLast = TRUE))\n"},
      {"any(duplicated(x = y))\n"},
      {"any(!duplicated(x))\n"},
      {"any(duplicated)\n"},
      {"all(duplicated(x))\n"},
      {"base::any(duplicated(x))\n"},
      {"any(base::duplicated(x))\n"},
      {"duplicated <- function(x) x\nany(duplicated(x))\n"},
      {"f <- function(any) any(duplicated(x))\n"},
  };
  check_rule_cases("any-duplicated", cases, {.applicability = Applicability::Safe});
}

TEST(AnyDuplicated, DocumentsItself) {
  expect_documented(
      *rules::performance::make_any_duplicated_rule(),
      {.first_sentence =
           "Flag `any(duplicated(x))`, which is the purpose-built `anyDuplicated(x) > "
           "0`—faster (it short-circuits and builds no intermediate logical vector) "
           "and clearer.",
       .n_examples = 1,
       .n_findings = 1});
}

// ------------------------------------------------------ boolean-arithmetic

TEST(BooleanArithmetic, ReportsCountsComparedWithZeroOrOneAndRewritesThemWithAny) {
  const RuleCase cases[] = {
      {"if («length(which(ok)) == 0») stop()\n", "if (!any(ok, na.rm = TRUE)) stop()\n"},
      {"«sum(x > 0, na.rm = TRUE) > 0»\n", "any(x > 0, na.rm = TRUE)\n"},
      {"«0 < sum(na.rm = TRUE, is.na(y))»\n", "any(na.rm = TRUE, is.na(y))\n"},
      // Every comparison that tests for none or for some, either way round.
      {"y <- «length(which(p)) <= 0»\n", "y <- !any(p, na.rm = TRUE)\n"},
      {"y <- «length(which(p)) < 1L»\n", "y <- !any(p, na.rm = TRUE)\n"},
      {"y <- «0L == length(which(p))»\n", "y <- !any(p, na.rm = TRUE)\n"},
      {"y <- «0 >= length(which(p))»\n", "y <- !any(p, na.rm = TRUE)\n"},
      {"y <- «1 > length(which(p))»\n", "y <- !any(p, na.rm = TRUE)\n"},
      {"y <- «length(which(p)) != 0»\n", "y <- any(p, na.rm = TRUE)\n"},
      {"y <- «0 != length(which(p))»\n", "y <- any(p, na.rm = TRUE)\n"},
      {"y <- «length(which(p)) >= 1»\n", "y <- any(p, na.rm = TRUE)\n"},
      {"y <- «1 <= length(which(p))»\n", "y <- any(p, na.rm = TRUE)\n"},
      // The forms of a logical argument of `sum()`.
      {"«sum(!done, na.rm = TRUE) > 0»\n", "any(!done, na.rm = TRUE)\n"},
      {"«sum(((a | b)), na.rm = TRUE) > 0»\n", "any(((a | b)), na.rm = TRUE)\n"},
      {"«sum(grepl(\"a\", s), na.rm = TRUE) != 0»\n", "any(grepl(\"a\", s), na.rm = TRUE)\n"},
      {"«sum(is.na(x), , na.rm = TRUE) > 0»\n", "any(is.na(x), , na.rm = TRUE)\n"},
      // The `sum()` call keeps its layout, comments inside it included.
      {"«sum(x > 0, # positives\n    na.rm = TRUE) > 0»\n",
       "any(x > 0, # positives\n    na.rm = TRUE)\n"},
      // A comment outside the kept text would be lost.
      {"«length(which(p # flags\n)) == 0»\n", std::nullopt},
      {"«sum(x > 0, na.rm = TRUE) > # none\n  0»\n", std::nullopt},
      // A negation needs a place that takes it as it is.
      {"f <- function(p) «length(which(p)) == 0»\n", std::nullopt},
      {"f <- function(p) «length(which(p)) > 0»\n", "f <- function(p) any(p, na.rm = TRUE)\n"},
      {"x * («length(which(p)) == 0»)\n", "x * (!any(p, na.rm = TRUE))\n"},
      {"«length(which(p)) == 0» & ok\n", "!any(p, na.rm = TRUE) & ok\n"},
      {"!«length(which(p)) == 0»\n", "!!any(p, na.rm = TRUE)\n"},
      // `any` must be base R's for the rewrite.
      {"any <- function(...) TRUE\n«length(which(p)) > 0»\n", std::nullopt},
      // Not an existence test.
      {"length(which(p)) == 1\n", std::nullopt},
      {"length(which(p)) > 1\n", std::nullopt},
      {"length(which(p)) >= 0\n", std::nullopt},
      {"0 > length(which(p))\n", std::nullopt},
      {"length(which(p)) == 0.5\n", std::nullopt},
      {"length(which(p)) == x\n", std::nullopt},
      // Not the counting forms.
      {"length(p) == 0\n", std::nullopt},
      {"length(which(p, arr.ind = TRUE)) == 0\n", std::nullopt},
      {"length(which(p), 2) == 0\n", std::nullopt},
      {"nrow(which(p)) == 0\n", std::nullopt},
      {"sum(ok, na.rm = TRUE) > 0\n", std::nullopt},
      {"sum(x > 0) > 0\n", std::nullopt},
      {"sum(x > 0, na.rm = T) > 0\n", std::nullopt},
      {"sum(x > 0, na.rm = FALSE) > 0\n", std::nullopt},
      {"sum(x > 0, y > 0, na.rm = TRUE) > 0\n", std::nullopt},
      {"sum(x > 0, na.rm = TRUE, w = 1) > 0\n", std::nullopt},
      {"sum(x + 0, na.rm = TRUE) > 0\n", std::nullopt},
      {"sum(-x, na.rm = TRUE) > 0\n", std::nullopt},
      {"sum(my_test(x), na.rm = TRUE) > 0\n", std::nullopt},
      // Not base R's functions.
      {"length <- function(x) 0\nlength(which(p)) > 0\n", std::nullopt},
      {"which <- function(x) x\nlength(which(p)) > 0\n", std::nullopt},
      {"sum <- function(...) 0\nsum(x > 0, na.rm = TRUE) > 0\n", std::nullopt},
      {"grepl <- function(...) 1\nsum(grepl(\"a\", s), na.rm = TRUE) > 0\n", std::nullopt},
      {"base::sum(x > 0, na.rm = TRUE) > 0\n", std::nullopt},
  };
  check_rule_cases("boolean-arithmetic", cases, {.applicability = Applicability::Unsafe});
}

TEST(BooleanArithmetic, Words) {
  const FindingWords cases[] = {
      {"length(which(p)) == 0\n", "counting logical values is less direct than `!any(...)`",
       "Use `!any(...)` with `na.rm = TRUE`.", "Replace the empty-count test with `!any(...)`"},
      {"sum(p > 1, na.rm = TRUE) > 0\n", "counting logical values is less direct than `any(...)`",
       "Use `any(...)` with `na.rm = TRUE`.", "Replace the positive-count test with `any(...)`"},
  };
  check_words("boolean-arithmetic", cases);
}

TEST(BooleanArithmetic, DocumentsItself) {
  expect_documented(
      *rules::performance::make_boolean_arithmetic_rule(),
      {.id = "boolean-arithmetic",
       .first_sentence =
           "Flag arithmetic existence tests such as `length(which(p)) == 0` and "
           "`sum(p, na.rm = TRUE) > 0` when `any(p, na.rm = TRUE)` states the intent more directly "
           "and avoids materializing indices or counting matches.",
       .severity = Severity::Warning});
}

TEST(PerformanceRules, SayWhatIsWrongAndHowToFixIt) {
  const FindingTexts cases[] = {
      {"any-is-na", "any(is.na(v))\n", "`any(is.na(x))` is the faster, clearer `anyNA(x)`",
       "Use `anyNA(x)`.", "Replace `any(is.na(x))` with `anyNA(x)`", Applicability::Unsafe},
      {"coalesce", "if (!is.null(a)) a else b\n",
       "`if (is.null(x)) y else x` is the null-coalescing `x %||% y`", "Use `x %||% y`.",
       "Replace the `if`/`else` with `%||%`", Applicability::Unsafe},
      {"crossprod", "t(a) %*% b\n", "`t(x) %*% y` is the faster, clearer `crossprod(x, y)`",
       "Use `crossprod(x, y)`.", "Replace `t(x) %*% y` with `crossprod(x, y)`",
       Applicability::Unsafe},
      // The labels stay the same for the one-argument form.
      {"crossprod", "a %*% t(a)\n", "`x %*% t(y)` is the faster, clearer `tcrossprod(x, y)`",
       "Use `tcrossprod(x, y)`.", "Replace `x %*% t(y)` with `tcrossprod(x, y)`",
       Applicability::Unsafe},
      {"nzchar", "nchar(a) > 0\n", "comparing `nchar()` to zero is the faster, clearer `nzchar()`",
       "Use `nzchar(x)` for non-empty, `!nzchar(x)` for empty.",
       "Replace the `nchar()` comparison with `nzchar(...)`", Applicability::Unsafe},
      {"nzchar", "nchar(a) == 0\n", "comparing `nchar()` to zero is the faster, clearer `nzchar()`",
       "Use `nzchar(x)` for non-empty, `!nzchar(x)` for empty.",
       "Replace the `nchar()` comparison with `!nzchar(...)`", Applicability::Unsafe},
      {"lengths", "sapply(v, length)\n", "`sapply(x, length)` is the faster, clearer `lengths(x)`",
       "Use `lengths(x)`.", "Replace `sapply(x, length)` with `lengths(x)`", Applicability::Unsafe},
      {"seq", "1:length(v)\n",
       "`1:length(v)` counts down (`1:0`) when the length is zero; `seq_along(v)` handles empty "
       "input",
       "Use `seq_along(v)`.", "Replace `1:length(v)` with `seq_along(v)`", Applicability::Unsafe},
      {"sort", "sort(v)[1]\n", "`sort(x)[1]` sorts everything to read one extreme — use `min(x)`",
       "Use `min(x)`.", "Replace the `sort(...)[1]` subset with `min(...)`", Applicability::Unsafe},
      {"sort", "sort(v, decreasing = TRUE)[1]\n",
       "`sort(x)[1]` sorts everything to read one extreme — use `max(x)`", "Use `max(x)`.",
       "Replace the `sort(...)[1]` subset with `max(...)`", Applicability::Unsafe},
  };
  check_finding_texts(cases);
}

TEST(PerformanceRules, DocumentThemselvesWithExamplesTheyFlag) {
  struct Documented {
    std::function<std::unique_ptr<Rule>()> make;
    std::string_view first_sentence;
    cst::CstKind kind;
  };
  const Documented cases[] = {
      {rules::performance::make_any_is_na_rule,
       "Flag `any(is.na(x))`, which is the purpose-built `anyNA(x)`—faster (it short-circuits and "
       "builds no intermediate logical vector) and clearer.\n\n",
       cst::CstKind::CALL_EXPR},
      {rules::performance::make_coalesce_rule,
       "Flag `if (is.null(x)) y else x` (and its mirror `if (!is.null(x)) x else y`), which is the "
       "null-coalescing `x %||% y`—shorter, and it evaluates `x` once instead of twice.\n\n",
       cst::CstKind::IF_EXPR},
      {rules::performance::make_crossprod_rule,
       "Flag `t(x) %*% y` and `x %*% t(y)`, which are the purpose-built `crossprod(x, y)` and "
       "`tcrossprod(x, y)`—faster (they go straight to BLAS and never materialize the transpose "
       "that `t()` builds) and clearer.\n\n",
       cst::CstKind::BINARY_EXPR},
      {rules::performance::make_nzchar_rule,
       "Flag comparisons of `nchar(x)` against zero—`nchar(x) > 0`, `nchar(x) >= 1`, "
       "`nchar(x) != 0`, and their mirrored and negated spellings—which are the purpose-built "
       "`nzchar(x)` (or `!nzchar(x)` for the empty test): faster, and it states the intent "
       "directly.\n\n",
       cst::CstKind::BINARY_EXPR},
      {rules::performance::make_lengths_rule,
       "Flag `sapply(x, length)`, which is the purpose-built `lengths(x)`—faster (a single C pass "
       "instead of an R call per element) and clearer.\n\n",
       cst::CstKind::CALL_EXPR},
      {rules::performance::make_seq_rule,
       "Flag colon ranges from `1` up to a length—`1:length(x)`, `1:nrow(x)`, or `1:n`—which "
       "silently count *down* when that length is zero (`1:0` is `c(1L, 0L)`, not an empty "
       "sequence), a classic off-by-one bug for loops over possibly-empty input.\n\n",
       cst::CstKind::BINARY_EXPR},
      {rules::performance::make_sort_rule,
       "Flag `sort(x)[1]`, which sorts the whole vector just to read one extreme — the "
       "purpose-built `min(x)` (or `max(x)` for `decreasing = TRUE`) finds it in a single pass "
       "and states the intent directly.\n\n",
       cst::CstKind::SUBSET_EXPR},
  };
  for (const Documented &c : cases) {
    const std::unique_ptr<Rule> rule = c.make();
    SCOPED_TRACE(rule->id());
    EXPECT_TRUE(rule->description().starts_with(c.first_sentence)) << rule->description();
    EXPECT_TRUE(rule->default_enabled());
    EXPECT_EQ(rule->severity(), Severity::Warning);
    EXPECT_EQ(rule->node_kinds(), std::vector<cst::CstKind>{c.kind});
    const std::vector<RuleExample> examples = rule->examples();
    ASSERT_EQ(examples.size(), 1U);
    EXPECT_TRUE(examples.front().caption.ends_with(":"));
    EXPECT_TRUE(examples.front().code.ends_with("\n"));
    // Every line of the example is flagged.
    const Diagnostics findings =
        of_rule(rule->id(), lint_with({std::string(rule->id())}, examples.front().code));
    std::size_t lines = 0;
    for (const char ch : examples.front().code) {
      lines += ch == '\n' ? 1 : 0;
    }
    EXPECT_EQ(findings.size(), lines);
  }
}

TEST(PerformanceRules, NeverFailOnBrokenTrees) {
  // The engine lints no file with syntax errors, but the rules must not
  // fail on one either: missing operands, branches and arguments are no
  // match.
  const std::string_view texts[] = {
      "any(is.na(\n",
      "any(is.na(x)\n",
      "if (is.null(x)) else x\n",
      "if (is.null()) y else\n",
      "if (!) x else y\n",
      "t(x) %*%\n",
      "%*% t(y)\n",
      "nchar(x) >\n",
      "> 0\n",
      "sapply(x,\n",
      "1:\n",
      ":n\n",
      "1:length(\n",
      "sort(x)[\n",
      "sort(x)[1\n",
      "[1]\n",
      "sort(x, decreasing = )[1]\n",
  };
  const std::function<std::unique_ptr<Rule>()> makers[] = {
      rules::performance::make_any_is_na_rule, rules::performance::make_coalesce_rule,
      rules::performance::make_crossprod_rule, rules::performance::make_nzchar_rule,
      rules::performance::make_lengths_rule,   rules::performance::make_seq_rule,
      rules::performance::make_sort_rule,
  };
  for (const std::string_view text : texts) {
    SCOPED_TRACE(text);
    const TextContext run(text);
    const cst::ParseResult &parsed = run.parsed();
    const RuleContext &context = run.context();
    for (const auto &make : makers) {
      const std::unique_ptr<Rule> rule = make();
      Diagnostics out;
      // Every element, of any kind, and the null element.
      rule->check_node(cst::CstElement(), context, out);
      for (const cst::WalkEvent event : parsed.root().preorder()) {
        if (event.kind != cst::WalkEvent::Kind::Leave) {
          EXPECT_NO_THROW(rule->check_node(event.element, context, out));
        }
      }
      for (const LintDiagnostic &finding : out) {
        EXPECT_LE(finding.range.end, text.size());
        if (finding.fix) {
          EXPECT_LE(finding.fix->end, text.size());
        }
      }
    }
  }
}

} // namespace
} // namespace orvex::linter::testing
