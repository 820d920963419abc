// The readability rules `true-false-symbol`, `comparison-negation`,
// `outer-negation`, `string-boundary` and `unnecessary-nesting`: what they
// report and what their fixes write.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/linter/rule_factories.hpp"
#include "tests/linter/rule_fixture.hpp"

namespace orvex::linter::testing {
namespace {

TEST(TrueFalseSymbol, ReplacesUnboundShorthandsWithTheLiterals) {
  const RuleCase cases[] = {
      {"x <- «T»\ny <- «F»\n", "x <- TRUE\ny <- FALSE\n"},
      {"f(«T», na.rm = «F»)\n", "f(TRUE, na.rm = FALSE)\n"},
      // A binding of the file's scope counts before or after the read, and
      // a parameter binds the name inside its function.
      {"T <- 0; x <- T\n", std::nullopt},
      {"f <- function() T\nT <- 1\n", std::nullopt},
      {"f <- function(F) !F\n", std::nullopt},
      // A binding inside another function binds nothing here.
      {"g <- function() {\n  T <- 1\n}\nx <- «T»\n", "g <- function() {\n  T <- 1\n}\nx <- TRUE\n"},
      // Other names, argument names and `$` fields are not reads of `T`.
      {"TRUE; True; TT; FALSE\n", std::nullopt},
      {"f(T = 1)\nx$F\n", std::nullopt},
      // Code that reads columns by bare name reads the field or element
      // the file names so; plain code still reads base R's `T`.
      {"fit$T <- V\nwith(fit, sum(a * (T %*% a)))\n", std::nullopt},
      {"d <- list(F = 1:3)\nwith(d, F + 1)\n", std::nullopt},
      {"fit$T <- V\nx <- «T»\n", "fit$T <- V\nx <- TRUE\n"},
  };
  check_rule_cases("true-false-symbol", cases);
}

TEST(TrueFalseSymbol, RewritesNamesInNonStandardCodeOnlyAsAnUnsafeFix) {
  // In data-masked code `T` may be a column of the data.
  const Diagnostics masked = expect_marked("true-false-symbol", "dplyr::filter(d, x == «T»)\n");
  ASSERT_EQ(masked.size(), 1U);
  ASSERT_TRUE(masked.front().fix);
  EXPECT_EQ(masked.front().fix->applicability, Applicability::Unsafe);
  EXPECT_EQ(masked.front().fix->content, "TRUE");
  // A formula is a value: the finding stays, without a fix.
  const Diagnostics formula = expect_marked("true-false-symbol", "lm(y ~ «T», data = d)\n");
  ASSERT_EQ(formula.size(), 1U);
  EXPECT_FALSE(formula.front().fix);
}

TEST(ComparisonNegation, RewritesANegatedComparisonAsTheOppositeOne) {
  const RuleCase cases[] = {
      {"if («!(a == b)») stop()\n", "if (a != b) stop()\n"},
      {"«!(a != b)»\n", "a == b\n"},
      {"«!x < y»\n", "x >= y\n"},
      {"«!(a<=b)»\n", "a > b\n"},
      {"«!(a > b)»\n", "a <= b\n"},
      {"«!(a >= f(b))»\n", "a < f(b)\n"},
      {"«!( a ==\n  b )»\n", "a != b\n"},
      // Where the surroundings bind more tightly than a comparison, the
      // result keeps parentheses.
      {"x * «!(a == b)»\n", "x * (a != b)\n"},
      {"-«!(a == b)»\n", "-(a != b)\n"},
      {"f <- function(a, b) «!(a == b)»\n", "f <- function(a, b) (a != b)\n"},
      // Elsewhere it needs none.
      {"«!(a == b)» & c\n", "a != b & c\n"},
      {"z <- «!(a < b)»\n", "z <- a >= b\n"},
      {"x[«!(a == b)»]\n", "x[a != b]\n"},
      // A comment anywhere in the negation would be lost.
      {"«!(a == # why\n  b)»\n", std::nullopt},
      {"«! # why\n  (a == b)»\n", std::nullopt},
      // No comparison directly under the `!`.
      {"!(x)\n", std::nullopt},
      {"!f(x)\n", std::nullopt},
      {"!(a & b)\n", std::nullopt},
      {"!(a + b)\n", std::nullopt},
      {"-(a == b)\n", std::nullopt},
      {"!((a == b))\n", std::nullopt},
      // A run of `!` injects its operand in quasiquoted code: `!!x == y` is
      // no negated comparison, however it nests.
      {"!!(a == b)\n", std::nullopt},
      {"!!x == !!y\n", std::nullopt},
      {"rlang::expr(!!x == !!y)\n", std::nullopt},
      {"dplyr::filter(df, !!col == 1)\n", std::nullopt},
      {"!!!xs == 1\n", std::nullopt},
      {"! !x < y\n", std::nullopt},
      // A method that makes one comparison from the other: the opposite
      // operator would call the method again.
      {"Ops.crs <- function(e1, e2) if (.Generic == \"!=\") !(e1 == e2) else TRUE\n", std::nullopt},
      {"`!=.money` <- function(e1, e2) {\n  !(unclass(e1) == unclass(e2))\n}\n", std::nullopt},
      {"setMethod(\"!=\", \"Money\", function(e1, e2) !(e1 == e2))\n", std::nullopt},
      {"setMethod(f = \"Compare\", \"Money\", function(e1, e2) !(e1 < e2))\n", std::nullopt},
      // Other methods and functions are judged as ever.
      {"print.crs <- function(x, ...) «!(x == 1)»\n", "print.crs <- function(x, ...) (x != 1)\n"},
      {"setMethod(\"show\", \"Money\", function(object) «!(object == 1)»)\n",
       "setMethod(\"show\", \"Money\", function(object) (object != 1))\n"},
  };
  check_rule_cases("comparison-negation", cases);
}

TEST(OuterNegation, MovesTheNegationOutOfAnyAndAll) {
  const RuleCase cases[] = {
      {"«any(!x)»\n", "!all(x)\n"},
      {"«all(!a, !b)»\n", "!any(a, b)\n"},
      {"«any(!x, na.rm = TRUE)»\n", "!all(x, na.rm = TRUE)\n"},
      {"«all(na.rm = TRUE, !x)»\n", "!any(na.rm = TRUE, x)\n"},
      {"«any(! x)»\n", "!all( x)\n"},
      {"«any(!x == y)»\n", "!all(x == y)\n"},
      // A comment is no argument of its own, and stays.
      {"«any(!x # why\n)»\n", "!all(x # why\n)\n"},
      {"«all(!x, # why\n  !y)»\n", "!any(x, # why\n  y)\n"},
      {"if («any(!ok)») stop()\n", "if (!all(ok)) stop()\n"},
      {"«all(!x)» & y\n", "!any(x) & y\n"},
      // The callee is matched by name, namespace and quotes aside.
      {"«base::all(!x)»\n", "!base::any(x)\n"},
      {"«\"any\"(!x)»\n", "!all(x)\n"},
      // A masked `any` or `all` is another function: the finding stays, the
      // fix is withheld; so for a package other than base.
      {"any <- function(...) TRUE\n«any(!x)»\n", std::nullopt},
      {"all <- function(...) TRUE\n«any(!x)»\n", std::nullopt},
      {"«mypkg::any(!x)»\n", std::nullopt},
      // Where a `!` expression would need parentheses, no fix.
      {"-«any(!x)»\n", std::nullopt},
      {"«any(!x)»[1]\n", std::nullopt},
      {"f <- function(x) «any(!x)»\n", std::nullopt},
      {"y + «all(!x)»\n", std::nullopt},
      // Every positional argument must be negated, and the only name
      // allowed is `na.rm`.
      {"any(!x, y)\n", std::nullopt},
      // An empty argument, last or not, makes a call R refuses.
      {"any(!x, )\n", std::nullopt},
      {"any(!x, , !y)\n", std::nullopt},
      {"any(x)\n", std::nullopt},
      {"any(!x, foo = 1)\n", std::nullopt},
      {"any(-x)\n", std::nullopt},
      {"any()\n", std::nullopt},
      {"any(na.rm = TRUE)\n", std::nullopt},
      {"anyNA(!x)\n", std::nullopt},
      {"x$any(!y)\n", std::nullopt},
      // `!!x` injects `x` in quasiquoted code; it negates nothing.
      {"any(!!x)\n", std::nullopt},
      {"all(!x, !!!ys)\n", std::nullopt},
  };
  check_rule_cases("outer-negation", cases);
}

TEST(StringBoundary, RewritesSingleAnchoredFixedPatternsAsPrefixAndSuffixTests) {
  const RuleCase cases[] = {
      {"«grepl(\"^abc\", x)»\n", "startsWith(x, \"abc\")\n"},
      {"«grepl('abc$', x)»\n", "endsWith(x, 'abc')\n"},
      {"«grepl(\"^abc\", x, )»\n", "startsWith(x, \"abc\")\n"},
      {"«grepl(\"^it's\", names(y))»\n", "startsWith(names(y), \"it's\")\n"},
      // A comment inside an argument stays; one outside them would be lost.
      {"«grepl(\"^abc\", f(x, # note\n  1))»\n", "startsWith(f(x, # note\n  1), \"abc\")\n"},
      {"«grepl(\"^abc\", # note\n  x)»\n", std::nullopt},
      // A file with its own `startsWith` would call that instead.
      {"startsWith <- function(x, p) NULL\n«grepl(\"^abc\", x)»\n", std::nullopt},
      // Anchored at both ends or at neither, or only an anchor.
      {"grepl(\"^abc$\", x)\n", std::nullopt},
      {"grepl(\"^\", x)\n", std::nullopt},
      {"grepl(\"$\", x)\n", std::nullopt},
      {"grepl(\"\", x)\n", std::nullopt},
      {"grepl(\"abc\", x)\n", std::nullopt},
      // Not a fixed literal.
      {"grepl(\"^a.c\", x)\n", std::nullopt},
      {"grepl(\"^a\\\\.c\", x)\n", std::nullopt},
      {"grepl(r\"(^abc)\", x)\n", std::nullopt},
      {"grepl(p, x)\n", std::nullopt},
      // Not the two positional arguments alone.
      {"grepl(\"^abc\", x, fixed = TRUE)\n", std::nullopt},
      {"grepl(pattern = \"^abc\", x)\n", std::nullopt},
      {"grepl(\"^abc\")\n", std::nullopt},
      // Not base R's `grepl`.
      {"grepl <- function(p, x) TRUE\ngrepl(\"^abc\", x)\n", std::nullopt},
      {"f <- function(grepl) grepl(\"^abc\", x)\n", std::nullopt},
      {"base::grepl(\"^abc\", x)\n", std::nullopt},
  };
  check_rule_cases("string-boundary", cases);
}

TEST(UnnecessaryNesting, JoinsTheConditionsOfAnIfThatIsTheWholeBodyOfAnother) {
  const RuleCase cases[] = {
      {"if (a) {\n  «if» (b) {\n    do_thing()\n  }\n}\n", "if (a && b) {\n    do_thing()\n  }\n"},
      {"if (a) «if» (b) x\n", "if (a && b) x\n"},
      // Conditions that are not primary expressions are parenthesised.
      {"if (x > 1) { «if» (y || z) f() }\n", "if ((x > 1) && (y || z)) f()\n"},
      {"if (is.null(x)) { «if» (flag) f() }\n", "if (is.null(x) && flag) f()\n"},
      {"if (!a) «if» (b <- g()) x\n", "if ((!a) && (b <- g())) x\n"},
      {"if (x[[1]]) «if» ((y)) f()\n", "if (x[[1]] && (y)) f()\n"},
      // Semicolons inside the braces are passed over.
      {"if (a) { ; «if» (b) f() }\n", "if (a && b) f()\n"},
      // A comment in the inner body stays; one beside the `if`s would be
      // lost.
      {"if (a) {\n  «if» (b) {\n    # keep\n    f()\n  }\n}\n",
       "if (a && b) {\n    # keep\n    f()\n  }\n"},
      {"if (a) { # why\n  «if» (b) f()\n}\n", std::nullopt},
      {"if (a) {\n  «if» (b) f()\n  # after\n}\n", std::nullopt},
      // An `else` on either `if`, or anything beside the inner `if`.
      {"if (a) { if (b) f() } else g()\n", std::nullopt},
      {"if (a) { if (b) f() else g() }\n", std::nullopt},
      {"if (a) { g(); if (b) f() }\n", std::nullopt},
      {"if (a) {\n  if (b) f()\n  g()\n}\n", std::nullopt},
      {"if (a) { f() }\n", std::nullopt},
      {"if (a) {}\n", std::nullopt},
  };
  check_rule_cases("unnecessary-nesting", cases);
}

TEST(UnnecessaryNesting, ReportsEachLinkOfANestedChain) {
  const Diagnostics findings = expect_marked("unnecessary-nesting", "if (a) «if» (b) «if» (c) x\n");
  ASSERT_EQ(findings.size(), 2U);
  for (const LintDiagnostic &finding : findings) {
    ASSERT_TRUE(finding.fix);
    EXPECT_TRUE(parser::core::parse(with_fix("if (a) if (b) if (c) x\n", *finding.fix), {}).ok());
  }
}

TEST(ReadabilityRules, SayWhatIsWrongAndHowToFixIt) {
  const FindingTexts cases[] = {
      {"true-false-symbol", "x <- T\n", "use `TRUE` instead of `T`",
       "`T`/`F` are rebindable; prefer the reserved literals.", "Replace `T` with `TRUE`",
       Applicability::Safe},
      {"true-false-symbol", "x <- F\n", "use `FALSE` instead of `F`",
       "`T`/`F` are rebindable; prefer the reserved literals.", "Replace `F` with `FALSE`",
       Applicability::Safe},
      {"comparison-negation", "!(a < b)\n",
       "negated comparison is clearer as the opposite operator",
       "Flip the comparison instead of negating it.", "Rewrite as `>=`", Applicability::Unsafe},
      // `any()` warns when it coerces a number that `!` coerced silently:
      // Safe only for operands that are logical by construction.
      {"outer-negation", "any(!x)\n",
       "negating an aggregation is clearer with the negation outside",
       "`any(!x)` is `!all(x)`; `all(!x)` is `!any(x)`.", "Rewrite as `!all(...)`",
       Applicability::Unsafe},
      {"outer-negation", "all(!(a > b))\n",
       "negating an aggregation is clearer with the negation outside",
       "`any(!x)` is `!all(x)`; `all(!x)` is `!any(x)`.", "Rewrite as `!any(...)`",
       Applicability::Unsafe},
      {"string-boundary", "grepl(\"^a\", x)\n",
       "single-anchor `grepl()` is the clearer `startsWith()`", "Use `startsWith()`.",
       "Replace `grepl(...)` with `startsWith(...)`", Applicability::Unsafe},
      {"string-boundary", "grepl(\"a$\", x)\n",
       "single-anchor `grepl()` is the clearer `endsWith()`", "Use `endsWith()`.",
       "Replace `grepl(...)` with `endsWith(...)`", Applicability::Unsafe},
      {"unnecessary-nesting", "if (a) if (b) x\n",
       "this `if` is nested in another `if` with no `else`",
       "Combine the two conditions with `&&` to drop a level of nesting.",
       "Combine the nested `if` conditions with `&&`", Applicability::Unsafe},
  };
  check_finding_texts(cases);
}

TEST(ReadabilityRules, DocumentThemselvesWithExamplesTheyFlag) {
  struct Documented {
    std::function<std::unique_ptr<Rule>()> make;
    std::string_view first_paragraph;
    std::vector<cst::CstKind> kinds;
  };
  const Documented cases[] = {
      {rules::readability::make_true_false_symbol_rule,
       "Prefer the reserved literals `TRUE`/`FALSE` over the rebindable base symbols `T`/`F`.\n\n",
       {}},
      {rules::readability::make_comparison_negation_rule,
       "Flag a negated comparison—`!(a == b)`, `!x < y`—which reads more clearly as the opposite "
       "comparison (`a != b`, `x >= y`).\n\n",
       {cst::CstKind::UNARY_EXPR}},
      {rules::readability::make_outer_negation_rule,
       "Flag `any(!x)`/`all(!x)`, which by De Morgan's law read more clearly with the negation "
       "pulled outside: `!all(x)` and `!any(x)`.\n\n",
       {cst::CstKind::CALL_EXPR}},
      {rules::readability::make_string_boundary_rule,
       "Flag `grepl(\"^abc\", x)` and `grepl(\"abc$\", x)`, single-anchored fixed-string matches "
       "that are the clearer `startsWith(x, \"abc\")` and `endsWith(x, \"abc\")`—they state the "
       "prefix/suffix test directly and skip regex compilation.\n\n",
       {cst::CstKind::CALL_EXPR}},
      {rules::readability::make_unnecessary_nesting_rule,
       "Flag an `if` whose entire body is a second `if`—the two could be a single `if` with the "
       "conditions joined by `&&`, dropping a needless level of nesting.",
       {cst::CstKind::IF_EXPR}},
  };
  for (const Documented &c : cases) {
    const std::unique_ptr<Rule> rule = c.make();
    SCOPED_TRACE(rule->id());
    EXPECT_TRUE(rule->description().starts_with(c.first_paragraph)) << rule->description();
    EXPECT_TRUE(rule->default_enabled());
    EXPECT_EQ(rule->severity(), Severity::Warning);
    EXPECT_EQ(rule->node_kinds(), c.kinds);
    const std::vector<RuleExample> examples = rule->examples();
    ASSERT_EQ(examples.size(), 1U);
    EXPECT_TRUE(examples.front().caption.ends_with(":"));
    EXPECT_TRUE(examples.front().code.ends_with("\n"));
    EXPECT_FALSE(
        of_rule(rule->id(), lint_with({std::string(rule->id())}, examples.front().code)).empty());
  }
}

} // namespace
} // namespace orvex::linter::testing
