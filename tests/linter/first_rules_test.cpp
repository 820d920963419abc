// The `browser` and `repeat` rules: what they report, where, and what their
// fixes leave behind.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/linter/rule_factories.hpp"
#include "tests/linter/rule_harness.hpp"

namespace orvex::linter {
namespace {

using testing::apply_fix;
using testing::parse_r;
using testing::range_text;
using testing::run_rule;

// One expected finding: the text its range covers and, when it carries a
// fix, the whole text after applying it (none: no fix).
struct Expected {
  std::string_view range;
  std::optional<std::string_view> fixed;
};

struct RuleCase {
  std::string_view text;
  std::vector<Expected> findings;
};

// Checks the findings of `rule` on each case, that every fix is safe and
// that the fixed text parses.
void check_cases(const Rule &rule, std::span<const RuleCase> cases, std::string_view message,
                 std::string_view suggestion, std::string_view fix_description,
                 Applicability applicability = Applicability::Safe) {
  for (const RuleCase &c : cases) {
    SCOPED_TRACE(c.text);
    const Diagnostics findings = run_rule(rule, c.text);
    ASSERT_EQ(findings.size(), c.findings.size());
    for (std::size_t i = 0; i < findings.size(); ++i) {
      const LintDiagnostic &finding = findings[i];
      EXPECT_EQ(finding.rule, rule.id());
      EXPECT_EQ(finding.message.name, rule.id());
      EXPECT_EQ(finding.message.body, message);
      EXPECT_EQ(finding.message.suggestion, std::optional<std::string>(suggestion));
      EXPECT_EQ(range_text(c.text, finding), c.findings[i].range);
      ASSERT_EQ(finding.fix.has_value(), c.findings[i].fixed.has_value());
      if (!finding.fix) {
        continue;
      }
      EXPECT_EQ(finding.fix->applicability, applicability);
      EXPECT_EQ(finding.fix->description, fix_description);
      const std::string fixed = apply_fix(c.text, *finding.fix);
      EXPECT_EQ(fixed, *c.findings[i].fixed);
      EXPECT_TRUE(parse_r(fixed).ok()) << fixed;
    }
  }
}

// The documentation of a rule: its first sentence and its examples, each
// of which the rule flags.
void check_documentation(const Rule &rule, std::string_view first_sentence) {
  EXPECT_TRUE(rule.description().starts_with(first_sentence)) << rule.description();
  EXPECT_EQ(rule.severity(), Severity::Warning);
  EXPECT_TRUE(rule.default_enabled());
  ASSERT_FALSE(rule.examples().empty());
  for (const RuleExample &example : rule.examples()) {
    SCOPED_TRACE(example.code);
    EXPECT_TRUE(example.caption.ends_with(":"));
    EXPECT_TRUE(example.code.ends_with("\n"));
    EXPECT_FALSE(run_rule(rule, example.code).empty());
  }
}

TEST(BrowserRule, ReportsBaseBrowserCallsAndDeletesOnlyStatements) {
  const std::unique_ptr<Rule> rule = rules::suspicious::make_browser_rule();
  EXPECT_EQ(rule->id(), "browser");
  const RuleCase cases[] = {
      // The documentation example loses the whole line, indentation included.
      {"f <- function(x) {\n  browser()\n  x + 1\n}\n",
       {{"browser()", "f <- function(x) {\n  x + 1\n}\n"}}},
      // The only statement of a file takes the whole text with it.
      {"browser()\n", {{"browser()", ""}}},
      // A last statement takes the blank line before it too.
      {"x <- 1\n\n  browser()\n", {{"browser()", "x <- 1\n"}}},
      {"browser()\r\nx\r\n", {{"browser()", "x\r\n"}}},
      // The `;` after the call goes with it: R refuses a line that starts
      // with one.
      {"browser(); x\n", {{"browser()", "x\n"}}},
      {"browser() ;x\n", {{"browser()", "x\n"}}},
      // Not a statement of its own: reported, but deleting it would leave
      // a branch, a value or an argument empty.
      {"if (debugging) browser()\n", {{"browser()", std::nullopt}}},
      {"x <- browser()\n", {{"browser()", std::nullopt}}},
      {"f(browser())\n", {{"browser()", std::nullopt}}},
      {"browser() || stop()\n", {{"browser()", std::nullopt}}},
      // Its arguments are evaluated, and a block's last statement is its
      // value: deleting either changes what the code does.
      {"f <- function() {\n  browser(expr = g())\n  1\n}\n",
       {{"browser(expr = g())", std::nullopt}}},
      {"browser(\"here\")\n", {{"browser(\"here\")", std::nullopt}}},
      {"f <- function() {\n  x <- 1\n  browser()\n}\n", {{"browser()", std::nullopt}}},
      {"f <- function() {\n  x <- 1\n  browser() # last\n}\n", {{"browser()", std::nullopt}}},
      // Not base R's `browser`.
      {"browser <- function() NULL\nbrowser()\n", {}},
      {"f <- function(browser) browser()\n", {}},
      {"base::browser()\n", {}},
      {"debugger$browser()\n", {}},
      {"browserText()\n", {}},
  };
  // The debugger does something even under `Rscript`: the fix is unsafe.
  check_cases(*rule, cases, "leftover `browser()` debugging call", "Remove the `browser()` call.",
              "Remove the `browser()` call", Applicability::Unsafe);
}

TEST(BrowserRule, DocumentsItself) {
  check_documentation(*rules::suspicious::make_browser_rule(), "Flag a leftover `browser()` call.");
}

TEST(RepeatRule, ReportsTheHeaderOfWhileTrueAndRewritesIt) {
  const std::unique_ptr<Rule> rule = rules::suspicious::make_repeat_rule();
  EXPECT_EQ(rule->id(), "repeat");
  const RuleCase cases[] = {
      // The documentation example: the header goes, the body stays.
      {"while (TRUE) {\n  poll()\n}\n", {{"while (TRUE)", "repeat {\n  poll()\n}\n"}}},
      {"while(  TRUE  ) next\n", {{"while(  TRUE  )", "repeat next\n"}}},
      // A body right after the `)` keeps a space from the keyword, so that
      // it is not read as one longer name.
      {"while(TRUE)break\n", {{"while(TRUE)", "repeat break\n"}}},
      {"while(TRUE).x <- 1\n", {{"while(TRUE)", "repeat .x <- 1\n"}}},
      {"while(TRUE){}\n", {{"while(TRUE)", "repeat{}\n"}}},
      {"f <- function() {\n  while (TRUE) if (done()) break\n}\n",
       {{"while (TRUE)", "f <- function() {\n  repeat if (done()) break\n}\n"}}},
      // A comment in the header would be lost: reported without a fix.
      {"while # note\n(TRUE) {}\n", {{"while # note\n(TRUE)", std::nullopt}}},
      {"while (TRUE # forever\n) {}\n", {{"while (TRUE # forever\n)", std::nullopt}}},
      // Only the literal `TRUE` alone is an unconditional loop.
      {"while (T) {}\n", {}},
      {"while ((TRUE)) {}\n", {}},
      {"while (TRUE && x) {}\n", {}},
      {"while (FALSE) {}\n", {}},
      {"while (x) {}\n", {}},
      {"repeat {}\n", {}},
  };
  check_cases(*rule, cases, "`while (TRUE)` is an unconditional loop; use `repeat`",
              "Write `repeat` for a loop with no exit condition.",
              "Replace `while (TRUE)` with `repeat`");
}

TEST(RepeatRule, DocumentsItself) {
  check_documentation(*rules::suspicious::make_repeat_rule(),
                      "Flag `while (TRUE)`, an unconditional loop better written as `repeat`.");
}

} // namespace
} // namespace orvex::linter
