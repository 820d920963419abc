// The call-rewrite rules: which call shapes they report, the words of their
// findings, what their fixes give and when the fixes are withheld.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/linter/rule_factories.hpp"
#include "src/linter/rules/performance/call_rewrites.hpp"
#include "tests/linter/rule_fixture.hpp"

namespace orvex::linter {
namespace {

using testing::expect_marked;
using testing::FixtureOptions;
using testing::lint_with;
using testing::of_rule;
using testing::parse_r;
using testing::with_fix;

// Shorthands for the case tables. `check_rewrite` reads the applicability twice: to decide whether
// the fixture's own output should change, and to compare it with the finding's fix. A row without
// a fix states one too, but nothing compares it.
constexpr auto kSafe = Applicability::Safe;
constexpr auto kUnsafe = Applicability::Unsafe;

// One marked finding of `rule` and what its fix gives: the whole text after
// the fix, or none when the finding comes without a fix.
struct RewriteCase {
  // The rule's id. It switches the rule on, is compared with the message name and picks the branch
  // in `replaced_shape`.
  std::string_view rule;
  // R source with `«` and `»` around the expected finding. The marks are stripped before the text
  // is compared with a fix's result.
  std::string_view marked;
  // The complete file after the fix, with the lines around the finding, not just the replacement.
  // None also states that the rule must still report the shape, only without a fix.
  std::optional<std::string_view> fixed;
  Applicability applicability;
  // The replacement as the message words it, with generic argument names such as `x`, so it stays
  // the same whatever the row's code calls its arguments. For `matrix-apply` it also encodes which
  // margin and function the row uses.
  std::string_view label;
};

// The shape each rule replaces, as its message names it.
std::string replaced_shape(const RewriteCase &c) {
  // Only the last return needs the source text; the branches before it go by rule id or label.
  const std::string code = testing::unmark(c.marked).text;
  if (c.rule == "which-grepl") {
    return "which(grepl(pattern, x))";
  }
  if (c.rule == "rep-len") {
    return "rep(x, length.out = n)";
  }
  if (c.rule == "list2df") {
    return "do.call(cbind.data.frame, x)";
  }
  if (c.rule == "length-levels") {
    return "length(levels(x))";
  }
  // The label alone gives the shape: "rowSums(x)" starts with "row" and ends with "Sums(x)",
  // giving `apply(x, 1, sum)`, while "colMeans(x)" fails both tests and gives `apply(x, 2, mean)`.
  // A label of another form would silently yield the `2` and `mean` variant.
  if (c.rule == "matrix-apply") {
    return std::string("apply(x, ") + (c.label.starts_with("row") ? "1" : "2") + ", " +
           (c.label.ends_with("Sums(x)") ? "sum" : "mean") + ")";
  }
  // Reached by `system-file`, whose two nestings share one label, so the text has to tell them
  // apart. The search needs `file.path(system.file` written without a space or line break between
  // the two. Any rule id without a branch above also lands here, so a new rule needs its own
  // branch.
  return code.find("file.path(system.file") != std::string::npos
             ? "file.path(system.file(package = pkg), ...)"
             : "system.file(file.path(...), package = pkg)";
}

// Checks one row in two passes: first through the fixture, which covers the marked range and the
// fixing of Safe findings, then by applying the finding's own fix by hand, so that Unsafe fixes
// have their text checked too.
void check_rewrite(const RewriteCase &c, const FixtureOptions &options = {}) {
  SCOPED_TRACE(std::string(c.rule) + ": " + std::string(c.marked));
  // Kept in a named variable because `safe_fixed` may hold a view of its text, which has to stay
  // alive through the `expect_marked` call.
  const testing::Marked unmarked = testing::unmark(c.marked);
  // The fixture applies Safe fixes only; an Unsafe one leaves the text alone.
  const std::optional<std::string_view> safe_fixed =
      c.fixed && c.applicability == kSafe ? c.fixed
                                          : std::optional<std::string_view>(unmarked.text);
  const Diagnostics findings = expect_marked(c.rule, c.marked, safe_fixed, options);
  // Guards the `front()` below, which is undefined on an empty list. A failed assertion here
  // leaves only this helper, so the caller's loop goes on to its next row.
  ASSERT_EQ(findings.size(), 1U);
  const LintDiagnostic &finding = findings.front();
  const std::string label(c.label);
  EXPECT_EQ(finding.message.name, c.rule);
  // For a `length-levels` row this expects "Use `nlevels(x)` instead of `length(levels(x))`.",
  // with the generic `x` even where the code says `levels(df$f)`.
  EXPECT_EQ(finding.message.body, "Use `" + label + "` instead of `" + replaced_shape(c) + "`.");
  EXPECT_EQ(finding.message.suggestion, "Use `" + label + "`.");
  // Both sides must agree on whether there is a fix. After this line a present `finding.fix`
  // implies a present `c.fixed`, which the dereference further down relies on.
  ASSERT_EQ(finding.fix.has_value(), c.fixed.has_value());
  if (!finding.fix) {
    return;
  }
  EXPECT_EQ(finding.fix->applicability, c.applicability);
  EXPECT_EQ(finding.fix->description, "Replace with `" + label + "`");
  // The fix has to cover the reported range exactly, so it can't touch text outside the marked
  // call.
  EXPECT_EQ(finding.fix->start, finding.range.start);
  EXPECT_EQ(finding.fix->end, finding.range.end);
  // Applied directly, whatever the applicability; the fixture run above leaves Unsafe fixes out.
  const std::string fixed = with_fix(unmarked.text, *finding.fix);
  EXPECT_EQ(fixed, *c.fixed);
  // Equality with the expected text would not notice a mistake in the table itself, so the result
  // must also parse as R.
  EXPECT_TRUE(parse_r(fixed).ok()) << fixed;
}

// A text on which `rule` reports nothing.
struct SilentCase {
  std::string_view rule;
  std::string_view text;
};

// Each row runs with only its own rule switched on, and the findings are filtered by that rule
// before the emptiness check, so a finding under another name does not fail the row.
void check_silent(std::span<const SilentCase> cases) {
  for (const SilentCase &c : cases) {
    SCOPED_TRACE(std::string(c.rule) + ": " + std::string(c.text));
    EXPECT_TRUE(of_rule(c.rule, lint_with({std::string(c.rule)}, c.text)).empty());
  }
}

// The fix swaps the name `grepl` for `grep` and drops the outer `which()`, leaving the argument
// text as written, spacing included. A file that defines its own `grep` still gets the finding,
// but the fix falls to Unsafe because the new call would reach that function.
TEST(WhichGrepl, RewritesToGrepCarryingTheArgumentsOver) {
  // Counting positional arguments is not enough to know how they bind. In the row with
  // `ignore.case` and `perl` named, the last `TRUE` is only the third unnamed argument, yet it
  // lands on `fixed` in `grepl` and on `value` in `grep`. The abbreviation `i` fits only
  // `ignore.case` in `grepl`, but both `ignore.case` and `invert` in `grep`.
  constexpr std::string_view kLabel = "grep(pattern, x)";
  // Safe for a literal pattern only: an `NA` pattern makes `grep` give `NA`s
  // where `which(grepl())` gives none.
  const RewriteCase cases[] = {
      {"which-grepl", "i <- «which(grepl(\"^a\", x))»\n", "i <- grep(\"^a\", x)\n", kSafe, kLabel},
      {"which-grepl", "i <- «which(grepl(pattern = \"^a\", x))»\n",
       "i <- grep(pattern = \"^a\", x)\n", kSafe, kLabel},
      {"which-grepl", "grep <- function(...) 0\ni <- «which(grepl(\"^a\", x))»\n",
       "grep <- function(...) 0\ni <- grep(\"^a\", x)\n", kUnsafe, kLabel},
      {"which-grepl", "«which(grepl(p, x, fixed = TRUE))»\n", "grep(p, x, fixed = TRUE)\n", kUnsafe,
       kLabel},
      {"which-grepl", "«which(grepl (p, x))»\n", "grep (p, x)\n", kUnsafe, kLabel},
      {"which-grepl", "«which(\"grepl\"(p, x))»\n", "grep(p, x)\n", kUnsafe, kLabel},
      // The replacement is a call where a call stood: no parentheses needed.
      {"which-grepl", "y <- x[-«which(grepl(p, x))»]\n", "y <- x[-grep(p, x)]\n", kUnsafe, kLabel},
      {"which-grepl", "!«which(grepl(p, x))»\n", "!grep(p, x)\n", kUnsafe, kLabel},
      // A comment inside `grepl`'s parentheses survives in the replacement.
      {"which-grepl", "«which(grepl(p, # the pattern\n  x))»\n", "grep(p, # the pattern\n  x)\n",
       kUnsafe, kLabel},
      // Arguments that bind to the same parameters of `grep`.
      {"which-grepl", "«which(grepl(x = x, p, TRUE))»\n", "grep(x = x, p, TRUE)\n", kUnsafe,
       kLabel},
      {"which-grepl", "«which(grepl(p, x, useBytes = TRUE, TRUE, TRUE))»\n",
       "grep(p, x, useBytes = TRUE, TRUE, TRUE)\n", kUnsafe, kLabel},
      // A comment outside the kept `grepl` call withholds the fix.
      {"which-grepl", "«which(  # keep\n  grepl(p, x))»\n", std::nullopt, kUnsafe, kLabel},
      // A fifth positional argument is `fixed` for `grepl` but `value` for
      // `grep`; an abbreviated name or a `...` may bind differently too.
      {"which-grepl", "«which(grepl(p, x, FALSE, FALSE, TRUE))»\n", std::nullopt, kUnsafe, kLabel},
      {"which-grepl", "«which(grepl(p, x, ignore.case = TRUE, perl = TRUE, TRUE))»\n", std::nullopt,
       kUnsafe, kLabel},
      {"which-grepl", "«which(grepl(p, x, i = TRUE))»\n", std::nullopt, kUnsafe, kLabel},
      {"which-grepl", "f <- function(...) «which(grepl(...))»\n", std::nullopt, kUnsafe, kLabel},
  };
  for (const RewriteCase &c : cases) {
    check_rewrite(c);
  }
}

// The match is purely on shape: a named `x =`, a `base::` prefix or extra parentheses around the
// inner call are enough to stay silent. A definition of `which` or `grepl` in the same file also
// silences the rule, since the call may no longer mean the base function.
TEST(WhichGrepl, LeavesOtherShapesAndNonBaseCallsAlone) {
  const SilentCase cases[] = {
      {"which-grepl", "which(grepl(p, x), arr.ind = TRUE)\n"},
      {"which-grepl", "which(x = grepl(p, x))\n"},
      {"which-grepl", "base::which(grepl(p, x))\n"},
      {"which-grepl", "which(base::grepl(p, x))\n"},
      {"which-grepl", "which((grepl(p, x)))\n"},
      {"which-grepl", "which(grep(p, x))\n"},
      {"which-grepl", "which()\n"},
      {"which-grepl", "grepl <- function(p, x) TRUE\nwhich(grepl(p, x))\n"},
      {"which-grepl", "which <- function(x) x\nwhich(grepl(p, x))\n"},
  };
  check_silent(cases);
}

// The fixes are Unsafe because the two functions are not equal for all input: `rep` keeps the
// names of a named vector, while `rep_len` drops them. Comments inside an argument travel with its
// text; one between the arguments has no place in the new call, so the fix is withheld.
TEST(RepLen, RewritesTheExactShapeAsAnUnsafeFix) {
  constexpr std::string_view kLabel = "rep_len(x, n)";
  const RewriteCase cases[] = {
      {"rep-len", "y <- «rep(x, length.out = n)»\n", "y <- rep_len(x, n)\n", kUnsafe, kLabel},
      // A trailing empty argument is not counted.
      {"rep-len", "«rep(x, length.out = n, )»\n", "rep_len(x, n)\n", kUnsafe, kLabel},
      {"rep-len", "«rep(a + b, length.out = n %/% 2)»\n", "rep_len(a + b, n %/% 2)\n", kUnsafe,
       kLabel},
      {"rep-len", "«rep(f(x # inside\n), length.out = n)»\n", "rep_len(f(x # inside\n), n)\n",
       kUnsafe, kLabel},
      {"rep-len", "«rep(x, # between\n  length.out = n)»\n", std::nullopt, kUnsafe, kLabel},
  };
  for (const RewriteCase &c : cases) {
    check_rewrite(c);
  }
}

// Several of these mean something else. `rep(x, n)` repeats the whole vector, so `rep(1:2, 3)` has
// six elements where `rep_len(1:2, 3)` has three. Others, such as `len = n` or the swapped
// argument order, are equivalent but fall outside the exact shape.
TEST(RepLen, LeavesOtherShapesAndNonBaseCallsAlone) {
  const SilentCase cases[] = {
      {"rep-len", "rep(x, times = 2)\n"},
      {"rep-len", "rep(x, length.out = n, each = 2)\n"},
      {"rep-len", "rep(length.out = n, x)\n"},
      {"rep-len", "rep(x = x, length.out = n)\n"},
      {"rep-len", "rep(x, len = n)\n"},
      {"rep-len", "rep(x, n)\n"},
      {"rep-len", "base::rep(x, length.out = n)\n"},
      {"rep-len", "rep <- function(...) NULL\nrep(x, length.out = n)\n"},
  };
  check_silent(cases);
}

// Fixes here are Unsafe: `cbind.data.frame` recycles shorter columns, while `list2DF` requires
// columns of equal length. The rows run with default fixture options, so those defaults must let a
// rule limited to R 4.0 report.
TEST(List2df, RewritesDoCallOfCbindDataFrame) {
  constexpr std::string_view kLabel = "list2DF(x)";
  const RewriteCase cases[] = {
      {"list2df", "df <- «do.call(cbind.data.frame, x)»\n", "df <- list2DF(x)\n", kUnsafe, kLabel},
      {"list2df", "«do.call(cbind.data.frame, list(a = 1, b = 2))»\n",
       "list2DF(list(a = 1, b = 2))\n", kUnsafe, kLabel},
      {"list2df", "«do.call(cbind.data.frame, # columns\n  x)»\n", std::nullopt, kUnsafe, kLabel},
  };
  for (const RewriteCase &c : cases) {
    check_rewrite(c);
  }
}

// The function has to be passed as the bare name `cbind.data.frame`, and both arguments by
// position. A quoted name, a `base::` prefix, a named `args` or an additional `quote` each keeps
// the rule silent.
TEST(List2df, LeavesOtherShapesAndNonBaseCallsAlone) {
  const SilentCase cases[] = {
      {"list2df", "do.call(\"cbind.data.frame\", x)\n"},
      {"list2df", "do.call(what = cbind.data.frame, args = x)\n"},
      {"list2df", "do.call(cbind.data.frame, args = x)\n"},
      {"list2df", "do.call(cbind.data.frame, x, quote = TRUE)\n"},
      {"list2df", "do.call(cbind, x)\n"},
      {"list2df", "do.call(base::cbind.data.frame, x)\n"},
      {"list2df", "base::do.call(cbind.data.frame, x)\n"},
      {"list2df", "cbind.data.frame <- function(...) NULL\ndo.call(cbind.data.frame, x)\n"},
  };
  check_silent(cases);
}

// `list2DF` does not exist before R 4.0, so suggesting it to a project that supports older
// versions would break that project.
TEST(List2df, ReportsOnlyFromRFourOn) {
  struct VersionCase {
    // The oldest R version the linted project supports, with one, two or three components.
    std::string_view compat_r;
    bool reported;
  };
  // The boundary from both sides: "3.99" must stay below 4.0 despite its large minor part, and a
  // bare "4" must count as 4.0.
  const VersionCase cases[] = {
      {"3.6", false}, {"3.6.3", false}, {"3.99", false}, {"4.0", true},
      {"4", true},    {"4.0.0", true},  {"4.3.1", true},
  };
  for (const VersionCase &c : cases) {
    SCOPED_TRACE(c.compat_r);
    FixtureOptions options;
    options.compat_r = std::string(c.compat_r);
    // Both texts hold the same R code; only the marks differ, and a text without marks expects no
    // finding. No fixed text is given, as the rewrite itself is covered by the rows of the earlier
    // test.
    expect_marked("list2df",
                  c.reported ? "df <- «do.call(cbind.data.frame, x)»\n"
                             : "df <- do.call(cbind.data.frame, x)\n",
                  std::nullopt, options);
  }
}

// Safe by default, because base `nlevels(x)` is itself `length(levels(x))`. A `setMethod` call for
// "levels" anywhere before the finding lowers the fix to Unsafe, whether the generic is named by
// position or as `f =` and with or without `methods::`. The "show" row proves that a method for
// another generic has no such effect.
TEST(LengthLevels, RewritesToNlevels) {
  constexpr std::string_view kLabel = "nlevels(x)";
  const RewriteCase cases[] = {
      {"length-levels", "n <- «length(levels(f))»\n", "n <- nlevels(f)\n", kSafe, kLabel},
      {"length-levels", "if («length(levels(df$f))» > 2) x\n", "if (nlevels(df$f) > 2) x\n", kSafe,
       kLabel},
      {"length-levels", "«length(levels(g(f, # inside\n  x)))»\n", "nlevels(g(f, # inside\n  x))\n",
       kSafe, kLabel},
      {"length-levels", "«length( # outside\n  levels(f))»\n", std::nullopt, kSafe, kLabel},
      // Base `nlevels()` calls base `levels()`, not the file's S4 methods.
      {"length-levels",
       "setMethod(\"levels\", \"Palette\", function(x) x@cols)\nn <- «length(levels(p))»\n",
       "setMethod(\"levels\", \"Palette\", function(x) x@cols)\nn <- nlevels(p)\n", kUnsafe,
       kLabel},
      {"length-levels",
       "methods::setMethod(f = \"levels\", \"P\", function(x) 1)\nn <- «length(levels(p))»\n",
       "methods::setMethod(f = \"levels\", \"P\", function(x) 1)\nn <- nlevels(p)\n", kUnsafe,
       kLabel},
      {"length-levels",
       "setMethod(\"show\", \"P\", function(object) 1)\nn <- «length(levels(p))»\n",
       "setMethod(\"show\", \"P\", function(object) 1)\nn <- nlevels(p)\n", kSafe, kLabel},
  };
  for (const RewriteCase &c : cases) {
    check_rewrite(c);
  }
}

// Both calls must have exactly one unnamed argument, so an empty `levels()` is passed over as
// well. Defining a plain `levels` function silences the rule altogether, unlike the `setMethod`
// rows above, which only weaken the fix.
TEST(LengthLevels, LeavesOtherShapesAndNonBaseCallsAlone) {
  const SilentCase cases[] = {
      {"length-levels", "length(levels(f), 1)\n"},
      {"length-levels", "length(levels(x = f))\n"},
      {"length-levels", "length(levels(f, 1))\n"},
      {"length-levels", "length(x = levels(f))\n"},
      {"length-levels", "length(levels())\n"},
      {"length-levels", "length(base::levels(f))\n"},
      {"length-levels", "levels <- function(x) 1:3\nlength(levels(f))\n"},
  };
  check_silent(cases);
}

// The margin picks `row` or `col` and the function picks `Sums` or `Means`, so each row carries
// its own label instead of sharing a constant. `1` and `1L` are treated alike, and a named `na.rm`
// is carried over to the helper.
TEST(MatrixApply, RewritesToTheDedicatedHelper) {
  const RewriteCase cases[] = {
      {"matrix-apply", "totals <- «apply(x, 1, sum)»\n", "totals <- rowSums(x)\n", kUnsafe,
       "rowSums(x)"},
      {"matrix-apply", "«apply(m, 2L, mean, na.rm = TRUE)»\n", "colMeans(m, na.rm = TRUE)\n",
       kUnsafe, "colMeans(x)"},
      {"matrix-apply", "«apply(m, 2, sum)»\n", "colSums(m)\n", kUnsafe, "colSums(x)"},
      {"matrix-apply", "«apply(m[, -1], 1L, mean)»\n", "rowMeans(m[, -1])\n", kUnsafe,
       "rowMeans(x)"},
      {"matrix-apply", "«apply(x, # rows\n  1, sum)»\n", std::nullopt, kUnsafe, "rowSums(x)"},
  };
  for (const RewriteCase &c : cases) {
    check_rewrite(c);
  }
}

// Extra arguments other than a named `na.rm` block the rewrite because they bind differently.
// `apply(x, 1, sum, TRUE)` calls `sum(r, TRUE)` and adds 1 to each row total, whereas `rowSums(x,
// TRUE)` would take the `TRUE` as `na.rm`. The margin must be written as a literal `1` or `2`,
// with or without `L`; even `1.0` is left alone.
TEST(MatrixApply, LeavesOtherShapesAndNonBaseCallsAlone) {
  const SilentCase cases[] = {
      {"matrix-apply", "apply(x, 3, sum)\n"},
      {"matrix-apply", "apply(x, 1.0, sum)\n"},
      {"matrix-apply", "apply(x, \"1\", sum)\n"},
      {"matrix-apply", "apply(x, c(1, 2), sum)\n"},
      {"matrix-apply", "apply(x, k, sum)\n"},
      {"matrix-apply", "apply(x, MARGIN = 1, sum)\n"},
      {"matrix-apply", "apply(x, 1, sum, TRUE)\n"},
      {"matrix-apply", "apply(x, 1, sum, trim = 0.1)\n"},
      {"matrix-apply", "apply(x, 1, sum, na.rm = TRUE, simplify = FALSE)\n"},
      {"matrix-apply", "apply(x, 1, function(r) sum(r))\n"},
      {"matrix-apply", "apply(x, 1, base::sum)\n"},
      {"matrix-apply", "apply(x, 1, \"sum\")\n"},
      {"matrix-apply", "apply(x, 1, max)\n"},
      {"matrix-apply", "apply(x, 1)\n"},
      {"matrix-apply", "base::apply(x, 1, sum)\n"},
      {"matrix-apply", "sum <- function(...) 0\napply(x, 1, sum)\n"},
      {"matrix-apply", "mean <- function(...) 0\napply(x, 2, mean)\n"},
  };
  check_silent(cases);
}

// Covers both directions. Moving the components out of an inner `file.path` is Safe. The opposite
// nesting is Unsafe: `file.path(system.file(package = "pkg"), "a")` gives a path even when "a"
// does not exist, while `system.file("a", package = "pkg")` then gives an empty string.
TEST(SystemFile, FlattensTheNesting) {
  constexpr std::string_view kLabel = "system.file(..., package = pkg)";
  const RewriteCase cases[] = {
      {"system-file", "p <- «system.file(file.path(\"a\", \"b\"), package = \"pkg\")»\n",
       "p <- system.file(\"a\", \"b\", package = \"pkg\")\n", kSafe, kLabel},
      {"system-file", "«system.file(file.path(dir), package = pkg)»\n",
       "system.file(dir, package = pkg)\n", kSafe, kLabel},
      // The reverse nesting can change the result for a missing file.
      {"system-file", "«file.path(system.file(package = \"pkg\"), \"a\", \"b\")»\n",
       "system.file(\"a\", \"b\", package = \"pkg\")\n", kUnsafe, kLabel},
      // A comment inside a component is kept; one between components is not.
      {"system-file", "«system.file(file.path(f(\"a\" # inside\n), \"b\"), package = \"p\")»\n",
       "system.file(f(\"a\" # inside\n), \"b\", package = \"p\")\n", kSafe, kLabel},
      {"system-file", "«system.file(file.path(\"a\", # between\n  \"b\"), package = \"p\")»\n",
       std::nullopt, kSafe, kLabel},
      // A `package`, `lib.loc` or `mustWork` passed through `...` would
      // bind to `system.file()` once flattened.
      {"system-file", "f <- function(...) «system.file(file.path(...), package = \"p\")»\n",
       std::nullopt, kSafe, kLabel},
      // R refuses an empty argument, which the flattening would drop.
      {"system-file", "«system.file(file.path(\"a\", ), package = \"p\")»\n", std::nullopt, kSafe,
       kLabel},
      {"system-file", "«system.file(file.path(\"a\"), , package = \"p\")»\n", std::nullopt, kSafe,
       kLabel},
  };
  for (const RewriteCase &c : cases) {
    check_rewrite(c);
  }
}

// The call holding `package` must have nothing besides the path part and `package`, in that order,
// so `mustWork` or a leading `package` ends the match. With `file.path` outside, at least one
// component must follow the inner call, and that inner call may name only the package.
TEST(SystemFile, LeavesOtherShapesAndNamedPathArgumentsAlone) {
  const SilentCase cases[] = {
      {"system-file", "file.path(system.file(\"inst\", package = \"p\"), \"a\")\n"},
      {"system-file", "file.path(system.file(package = \"p\"))\n"},
      {"system-file", "file.path(system.file(package = \"p\"), \"a\", fsep = \"\\\\\")\n"},
      {"system-file", "system.file(file.path(\"a\"), package = \"p\", mustWork = TRUE)\n"},
      {"system-file", "system.file(package = \"p\", file.path(\"a\"))\n"},
      {"system-file", "system.file(file.path(), package = \"p\")\n"},
      // `fsep` is no path component, and another name would bind to
      // `system.file`'s own parameters (`p` to `package`).
      {"system-file", "system.file(file.path(\"a\", fsep = \"/\"), package = \"p\")\n"},
      {"system-file", "system.file(file.path(\"a\", \"b\", fsep = \"\\\\\"), package = \"p\")\n"},
      {"system-file", "system.file(file.path(p = \"a\"), package = \"p\")\n"},
      {"system-file", "base::system.file(file.path(\"a\"), package = \"p\")\n"},
      {"system-file", "system.file(base::file.path(\"a\"), package = \"p\")\n"},
      {"system-file", "file.path <- function(...) \"\"\nsystem.file(file.path(\"a\"), package = "
                      "\"p\")\n"},
  };
  check_silent(cases);
}

struct Documented {
  // A plain function pointer to the rule's factory, so the rule is built inside the loop under its
  // own trace.
  std::unique_ptr<Rule> (*make)();
  std::string_view id;
  // Compared as a prefix, which leaves the rest of the description free to change.
  std::string_view first_sentence;
  // The R version the rule's example needs, or none where it shows up at the default settings.
  std::optional<std::string_view> compat_r;
};

// Ties each rule's documentation to its behavior: the example it publishes is linted with that
// rule and has to produce exactly one finding.
TEST(CallRewriteRules, DocumentThemselvesWithExamplesTheyFlag) {
  const Documented rules[] = {
      {rules::performance::make_which_grepl_rule, "which-grepl",
       "Flag `which(grepl(pattern, x))`, which makes two passes where `grep(pattern, x)` directly "
       "returns matching indices.",
       std::nullopt},
      {rules::performance::make_rep_len_rule, "rep-len",
       "Flag the exact `rep(x, length.out = n)` shape, for which `rep_len(x, n)` is the direct "
       "base "
       "primitive.",
       std::nullopt},
      {rules::performance::make_list2df_rule, "list2df",
       "Flag `do.call(cbind.data.frame, x)` in favor of `list2DF(x)` on R 4.0 or newer; exact "
       "arguments and base resolution avoid changing recycling or dispatch behavior.",
       "4.0"},
      {rules::performance::make_length_levels_rule, "length-levels",
       "Flag `length(levels(x))`, for which base `nlevels(x)` expresses the intent directly.",
       std::nullopt},
      {rules::performance::make_matrix_apply_rule, "matrix-apply",
       "Flag `apply(x, 1/2, sum/mean)` when the corresponding `rowSums`, `colSums`, `rowMeans`, or "
       "`colMeans` call is clearer and faster.",
       std::nullopt},
      {rules::performance::make_system_file_rule, "system-file",
       "Flag redundant nesting of base `file.path()` and `system.file()`.", std::nullopt},
  };
  for (const Documented &d : rules) {
    SCOPED_TRACE(d.id);
    const std::unique_ptr<Rule> rule = d.make();
    EXPECT_EQ(rule->id(), d.id);
    EXPECT_EQ(rule->severity(), Severity::Warning);
    EXPECT_TRUE(rule->default_enabled());
    // The engine offers a rule only the node kinds it asks for here, so a rule that needs another
    // kind must change this list as well as its own code.
    EXPECT_EQ(rule->node_kinds(), std::vector<cst::CstKind>{cst::CstKind::CALL_EXPR});
    EXPECT_TRUE(rule->description().starts_with(d.first_sentence)) << rule->description();
    EXPECT_EQ(rule->example_compat().r, d.compat_r);
    EXPECT_FALSE(rule->example_compat().roxygen2);
    const std::vector<RuleExample> examples = rule->examples();
    // Protects the `examples[0]` accesses below. It stands in the test body itself, so a failure
    // ends the whole test and the remaining rules go unchecked.
    ASSERT_EQ(examples.size(), 1U);
    EXPECT_TRUE(examples[0].caption.ends_with(":"));
    EXPECT_TRUE(examples[0].code.ends_with("\n"));
    FixtureOptions options;
    // Without this, the `list2df` example would depend on the fixture's default version instead of
    // the one the rule declares for it.
    if (d.compat_r) {
      options.compat_r = std::string(*d.compat_r);
    }
    EXPECT_EQ(of_rule(d.id, lint_with({std::string(d.id)}, examples[0].code, options)).size(), 1U)
        << examples[0].code;
  }
}

// The rules on trees the engine never hands them (a file with syntax
// errors): every call node, however incomplete, is looked at without harm.
TEST(CallRewriteRules, NeverFailOnIncompleteTrees) {
  // Built once and used for all texts, so a rule that kept state from one broken tree would carry
  // it into the next.
  const std::unique_ptr<Rule> rules[] = {
      rules::performance::make_which_grepl_rule(),  rules::performance::make_rep_len_rule(),
      rules::performance::make_list2df_rule(),      rules::performance::make_length_levels_rule(),
      rules::performance::make_matrix_apply_rule(), rules::performance::make_system_file_rule(),
  };
  const std::string_view texts[] = {
      "which(grepl(\n",
      "which(grepl(p, x)\n",
      "rep(x, length.out = )\n",
      "rep(x, length.out = n, = 2)\n",
      "do.call(cbind.data.frame, )\n",
      "length(levels(()\n",
      "apply(x, 1, , na.rm = )\n",
      "apply(, , sum)\n",
      "system.file(file.path(\"a\", ), package = )\n",
      "file.path(system.file(package = ), )\n",
      "file.path(system.file(package = \"p\"), \"a\" +)\n",
  };
  for (const std::string_view text : texts) {
    SCOPED_TRACE(text);
    // Owns what `parsed` and `context` refer to, so it has to outlive both references and the walk
    // below.
    const testing::TextContext run(text);
    const cst::ParseResult &parsed = run.parsed();
    const RuleContext &context = run.context();
    for (const std::unique_ptr<Rule> &rule : rules) {
      // Fresh for each rule, so the range check below looks only at what this rule reported.
      Diagnostics out;
      // Walks the whole tree and calls `check_node` directly, without filtering by `node_kinds()`.
      // A rule is therefore handed elements of other kinds too and has to turn them away itself.
      for (const cst::WalkEvent event : parsed.root().preorder()) {
        // Leave events are skipped so that a node is not checked a second time on the way out.
        if (event.kind != cst::WalkEvent::Kind::Leave) {
          EXPECT_NO_THROW(rule->check_node(event.element, context, out));
        }
      }
      // Findings on a broken text are allowed and not counted; the only demand is that none
      // reaches past the end of the text, where a caller slicing by that range would go out of
      // bounds.
      for (const LintDiagnostic &finding : out) {
        EXPECT_LE(finding.range.end, text.size());
      }
    }
  }
}

} // namespace
} // namespace orvex::linter
