// The comparison-with-constant rules `equals-na`, `equals-nan` and
// `equals-null`: which comparisons they report and what their fixes write.
#include <gtest/gtest.h>

#include <algorithm>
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

TEST(EqualsNa, ReportsEqualityWithNaAndRewritesItAsIsNa) {
  const RuleCase cases[] = {
      {"«x == NA»\n", "is.na(x)\n"},
      {"«NA == x»\n", "is.na(x)\n"},
      {"if («x == NA_character_») y\n", "if (is.na(x)) y\n"},
      {"«x == NA_integer_» | «y == NA_real_»\n", "is.na(x) | is.na(y)\n"},
      // The operand becomes an argument: never parenthesised, whatever it is
      // or wherever the comparison stands.
      {"«a + b == NA»\n", "is.na(a + b)\n"},
      {"y * («x == NA»)\n", "y * (is.na(x))\n"},
      {"f <- function(x) «x == NA»\n", "f <- function(x) is.na(x)\n"},
      // The operand is taken as written, comments included; a comment
      // elsewhere in the comparison would be lost, so no fix.
      {"f(«x + # why\n  1 == NA»)\n", "f(is.na(x + # why\n  1))\n"},
      {"f(«x == # why\n  NA»)\n", std::nullopt},
      // A file's own `is.na` does not matter: `x == NA` is wrong anyway.
      {"is.na <- function(x) FALSE\n«x == NA»\n", "is.na <- function(x) FALSE\nis.na(x)\n"},
      // Only `==`, and only against the constant itself.
      {"x != NA\n", std::nullopt},
      {"x %in% NA\n", std::nullopt},
      {"NA == NA\n", std::nullopt},
      {"x == \"NA\"\n", std::nullopt},
      {"x == (NA)\n", std::nullopt},
      {"x == y\n", std::nullopt},
  };
  check_rule_cases("equals-na", cases);
}

TEST(EqualsNan, ReportsComparisonsWithNanAndRewritesThemAsIsNan) {
  const RuleCase cases[] = {
      {"if («x == NaN») handle_nan()\n", "if (is.nan(x)) handle_nan()\n"},
      {"«NaN == x»\n", "is.nan(x)\n"},
      // `!=` becomes a `!` expression, where one may stand as it is.
      {"if («x != NaN») y\n", "if (!is.nan(x)) y\n"},
      {"f(«x != NaN»)\n", "f(!is.nan(x))\n"},
      {"(«x != NaN»)\n", "(!is.nan(x))\n"},
      {"y * («x != NaN»)\n", "y * (!is.nan(x))\n"},
      {"«x != NaN» & ok\n", "!is.nan(x) & ok\n"},
      {"z <- «NaN != x»\n", "z <- !is.nan(x)\n"},
      // A function body needs parentheses around a `!` expression.
      {"f <- function(x) «x != NaN»\n", std::nullopt},
      // `%in%` is a test of each element when `NaN` is the table only.
      {"«x %in% NaN»\n", "is.nan(x)\n"},
      {"«NaN %in% x»\n", std::nullopt},
      // The file's own `is.nan` would be called instead.
      {"is.nan <- function(x) FALSE\n«x == NaN»\n", std::nullopt},
      {"«x == # why\n  NaN»\n", std::nullopt},
      {"x == \"NaN\"\n", std::nullopt},
      {"x == (NaN)\n", std::nullopt},
      {"NaN == NaN\n", std::nullopt},
  };
  check_rule_cases("equals-nan", cases);
}

TEST(EqualsNull, ReportsComparisonsWithNullAndRewritesThemAsIsNull) {
  const RuleCase cases[] = {
      {"if («x == NULL») handle_null()\n", "if (is.null(x)) handle_null()\n"},
      {"«NULL == x»\n", "is.null(x)\n"},
      {"«x != NULL» || y\n", "!is.null(x) || y\n"},
      {"!«x != NULL»\n", "!!is.null(x)\n"},
      {"if (a) «x != NULL» else y\n", "if (a) !is.null(x) else y\n"},
      {"f <- function(x) «x != NULL»\n", std::nullopt},
      {"-(«x != NULL»)\n", "-(!is.null(x))\n"},
      // `%in%` with `NULL` is never a null test of `x`.
      {"«x %in% NULL»\n", std::nullopt},
      {"«NULL %in% x»\n", std::nullopt},
      // An `is.null` bound anywhere in the file, at any depth.
      {"f <- function() {\n  g <- function() is.null <- function(x) TRUE\n}\n«x == NULL»\n",
       std::nullopt},
      {"«x != # why\n  NULL»\n", std::nullopt},
      {"x == \"NULL\"\n", std::nullopt},
      {"x == (NULL)\n", std::nullopt},
      {"x %IN% NULL\n", std::nullopt},
  };
  check_rule_cases("equals-null", cases);
}

TEST(ConstantComparisonRules, FixOnlyTheInnermostLinkOfAChain) {
  // Each link is reported; only the first carries a fix, so that the fixes
  // of one pass never copy the chain once per link. The next link is fixed
  // in the next pass, once its operand is a call.
  struct Chain {
    std::string_view rule;
    std::string_view link;
    std::string_view first_fix;
  };
  // (Comparisons do not associate in R: `x == NA == NA` does not parse.)
  const Chain cases[] = {
      {"equals-nan", " %in% NaN", "is.nan(x)"},
      {"equals-nan", " %in% NaN %o% y", "is.nan(x)"},
  };
  for (const Chain &c : cases) {
    SCOPED_TRACE(c.link);
    std::string text = "x";
    for (int i = 0; i < 5; ++i) {
      text += c.link;
    }
    text += "\n";
    const Diagnostics findings = of_rule(c.rule, lint_with({std::string(c.rule)}, text));
    ASSERT_EQ(findings.size(), 5U);
    const auto innermost =
        std::ranges::min_element(findings, [](const LintDiagnostic &a, const LintDiagnostic &b) {
          return a.range.length() < b.range.length();
        });
    for (const LintDiagnostic &finding : findings) {
      if (&finding == &*innermost) {
        ASSERT_TRUE(finding.fix);
        EXPECT_EQ(finding.fix->content, c.first_fix);
      } else {
        EXPECT_FALSE(finding.fix) << finding.fix->content;
      }
    }
  }
}

TEST(ConstantComparisonRules, SayWhatIsWrongAndHowToFixIt) {
  // The fixes change the value (that is their purpose): never Safe.
  const FindingTexts cases[] = {
      {"equals-na", "x == NA\n", "comparison with `NA` is always `NA`; use `is.na()`",
       "Use `is.na(x)`.", "Replace `== NA` with `is.na()`", Applicability::Unsafe},
      {"equals-nan", "x != NaN\n", "comparison with `NaN` does not reliably test for NaN values",
       "Use `is.nan(x)`.", "Use `is.nan()`", Applicability::Unsafe},
      {"equals-null", "x == NULL\n", "comparison with `NULL` does not produce a scalar null test",
       "Use `is.null(x)`.", "Use `is.null()`", Applicability::Unsafe},
  };
  check_finding_texts(cases);
}

TEST(ConstantComparisonRules, DocumentThemselvesWithExamplesTheyFlag) {
  struct Documented {
    std::function<std::unique_ptr<Rule>()> make;
    std::string_view description;
  };
  const Documented cases[] = {
      {rules::correctness::make_equals_na_rule,
       "Flag `x == NA`, which is always `NA` rather than `TRUE`/`FALSE`—almost always a mistake "
       "for `is.na(x)`, which is the autofix."},
      {rules::correctness::make_equals_nan_rule,
       "Flag `==`, `!=`, and `%in%` comparisons with `NaN`; use `is.nan()` to test for NaN "
       "values."},
      {rules::correctness::make_equals_null_rule,
       "Flag `==`, `!=`, and `%in%` comparisons with `NULL`; use `is.null()` for a scalar null "
       "test."},
  };
  for (const Documented &c : cases) {
    const std::unique_ptr<Rule> rule = c.make();
    SCOPED_TRACE(rule->id());
    EXPECT_TRUE(rule->description().starts_with(c.description)) << rule->description();
    EXPECT_TRUE(rule->default_enabled());
    EXPECT_EQ(rule->severity(), Severity::Warning);
    EXPECT_EQ(rule->node_kinds(), std::vector<cst::CstKind>{cst::CstKind::BINARY_EXPR});
    const std::vector<RuleExample> examples = rule->examples();
    ASSERT_EQ(examples.size(), 1U);
    EXPECT_TRUE(examples.front().caption.ends_with(":"));
    EXPECT_FALSE(
        of_rule(rule->id(), lint_with({std::string(rule->id())}, examples.front().code)).empty());
  }
}

} // namespace
} // namespace orvex::linter::testing
