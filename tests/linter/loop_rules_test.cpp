// The `for` loop header rules: an index read in its own sequence, and an
// index reused by a nested loop.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/linter/rule_factories.hpp"
#include "tests/linter/rule_fixture.hpp"

namespace orvex::linter {
namespace {

using testing::expect_marked;
using testing::range_text;
using testing::run_rule;

// The documentation of a rule: its first sentence, its defaults, and its
// examples, each of which the rule flags.
void check_loop_rule_documentation(const Rule &rule, std::string_view first_sentence) {
  EXPECT_TRUE(rule.description().starts_with(first_sentence)) << rule.description();
  EXPECT_EQ(rule.severity(), Severity::Warning);
  EXPECT_TRUE(rule.default_enabled());
  EXPECT_EQ(rule.node_kinds(), std::vector<cst::CstKind>{cst::CstKind::FOR_EXPR});
  ASSERT_FALSE(rule.examples().empty());
  for (const RuleExample &example : rule.examples()) {
    SCOPED_TRACE(example.code);
    EXPECT_TRUE(example.caption.ends_with(":"));
    EXPECT_TRUE(example.code.ends_with("\n"));
    EXPECT_FALSE(run_rule(rule, example.code).empty());
  }
}

TEST(ForLoopIndexRule, ReportsAnIndexReadInItsOwnSequence) {
  const std::string_view cases[] = {
      // The documentation examples.
      "for («x in x») {\n  print(x)\n}\n",
      "for («i in seq_along(i)») {\n  print(i)\n}\n",
      // One finding per loop, however often the sequence reads the name.
      "for («x in f(x, x)») NULL\n",
      "for («x in rev(x[-1])») NULL\n",
      "for («x in x + y») NULL\n",
      "for («x in\n  x») NULL\n",
      "f <- function(x) {\n  for («x in x») print(x)\n}\n",
      // Each loop on its own: the inner one reads its index in its sequence.
      "for (x in y) for («y in y») NULL\n",
      // A function literal in the sequence has its own frame; a read outside
      // it still counts.
      "for («x in c(x, lapply(l, function(x) x))») NULL\n",
      // Not reads of the old value: a field name, an argument name, a read
      // inside a function literal, a call of a function of that name.
      "for (x in df$x) NULL\n",
      "for (x in list(x = 1)) NULL\n",
      "for (x in lapply(l, function(x) x)) NULL\n",
      "for (x in lapply(l, \\(x) x)) NULL\n",
      "for (c in c(1, 2)) NULL\n",
      // The index read in the body, or another name in the sequence.
      "for (x in y) print(x)\n",
      "for (x in xs) NULL\n",
      "for (i in seq_along(x)) x[i]\n",
  };
  for (const std::string_view text : cases) {
    expect_marked("for-loop-index", text);
  }
}

TEST(ForLoopIndexRule, NamesTheIndexInItsTexts) {
  const std::unique_ptr<Rule> rule = rules::suspicious::make_for_loop_index_rule();
  const std::string text = "for (item in items[item]) NULL\n";
  const Diagnostics findings = run_rule(*rule, text);
  ASSERT_EQ(findings.size(), 1U);
  EXPECT_EQ(findings[0].rule, "for-loop-index");
  EXPECT_EQ(findings[0].message.name, "for-loop-index");
  EXPECT_EQ(range_text(text, findings[0]), "item in items[item]");
  EXPECT_EQ(findings[0].message.body, "loop index `item` is also read in the loop's sequence");
  EXPECT_EQ(
      findings[0].message.suggestion,
      std::optional<std::string>("Rename the loop index so iterating does not overwrite `item`."));
  EXPECT_FALSE(findings[0].fix);
}

TEST(ForLoopIndexRule, DocumentsItself) {
  check_loop_rule_documentation(
      *rules::suspicious::make_for_loop_index_rule(),
      "Flag a `for` loop whose index symbol is also read in its own sequence "
      "expression, as in `for (x in x)` or `for (x in seq_along(x))`.");
}

TEST(ForLoopDupIndexRule, ReportsAnInnerLoopThatReusesAnEnclosingIndex) {
  const std::string_view cases[] = {
      // The documentation example.
      "for (i in 1:10) {\n  for («i in 1:5») {\n    print(i)\n  }\n}\n",
      // An unbraced body is a body too.
      "for (i in 1:3) for («i in 1:2») NULL\n",
      // The walk passes loops with other indexes and finds the outer `i`.
      "for (i in 1:3) { for (j in 1:2) { for («i in 1:4») NULL } }\n",
      // Each inner loop is judged against the nearest namesake: the third
      // loop once, not twice.
      "for (i in a) {\n  for («i in b») {\n    for («i in c») NULL\n  }\n}\n",
      // Inside other constructs of the outer body.
      "for (i in 1:3) {\n  if (ok) {\n    for («i in 1:2») NULL\n  }\n}\n",
      "for (i in 1:3) while (TRUE) for («i in 1:2») break\n",
      // A function literal in the outer body runs in its own frame.
      "for (i in 1:3) { f <- function() for (i in 1:2) NULL }\n",
      "for (i in 1:3) lapply(l, function(x) for (i in x) NULL)\n",
      // Neither loop encloses the other.
      "for (i in 1:3) NULL\nfor (i in 1:2) NULL\n",
      // A loop in the outer loop's header is not in its body.
      "for (i in for (i in 1:2) NULL) NULL\n",
      // Different index names.
      "for (i in 1:3) for (j in 1:2) NULL\n",
  };
  for (const std::string_view text : cases) {
    expect_marked("for-loop-dup-index", text);
  }
}

TEST(ForLoopDupIndexRule, NamesTheIndexInItsTexts) {
  const std::unique_ptr<Rule> rule = rules::suspicious::make_for_loop_dup_index_rule();
  const std::string text = "for (row in rows) {\n  for (row in other) NULL\n}\n";
  const Diagnostics findings = run_rule(*rule, text);
  ASSERT_EQ(findings.size(), 1U);
  EXPECT_EQ(findings[0].rule, "for-loop-dup-index");
  EXPECT_EQ(range_text(text, findings[0]), "row in other");
  EXPECT_EQ(findings[0].message.body,
            "loop index `row` is already the index of an enclosing `for` loop");
  EXPECT_EQ(findings[0].message.suggestion,
            std::optional<std::string>(
                "Rename this loop index so it does not overwrite the enclosing loop's `row`."));
  EXPECT_FALSE(findings[0].fix);
}

TEST(ForLoopDupIndexRule, DocumentsItself) {
  check_loop_rule_documentation(
      *rules::suspicious::make_for_loop_dup_index_rule(),
      "Flag a nested `for` loop that reuses the index variable of an enclosing `for` loop.");
}

} // namespace
} // namespace orvex::linter
