// The engine's check of every fix: a fix that would drop a comment of the
// text it replaces, or whose new text would not stand as one element where
// the replaced one stood, is withheld; the finding stays.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "orvex-parser/parser/core.hpp"
#include "src/linter/fix/fix_post_pass.hpp"
#include "tests/linter/rule_fixture.hpp"

namespace orvex::linter::testing {
namespace {

// An edit written into its text: the replaced bytes between « and ».
struct EditCase {
  // The text holds exactly one « » pair. An empty pair, as in `x * y«»`, marks an insertion point
  // where nothing is replaced.
  std::string_view marked;
  // Replaces the marked bytes. An empty string makes the edit a deletion.
  std::string_view content;
  // The answer expected of the check: true if the edit may stand, false if it must be withheld.
  bool kept;
  std::string_view why;
};

// The text without its marks has to parse, but the edited text need not: `x +` is there to be
// refused. Neighbouring rows often differ in one respect, such as the side of the operator. With x
// = 10, a = 3 and b = 2, putting `a - b` for `y` in `x - y` should give 10 - 1 = 9, but the bare
// text `x - a - b` gives 5, so that edit is refused.
constexpr EditCase kEditCases[] = {
    {"x * «y»\n", "a - b", false, "the difference would take `x * a` as its left operand"},
    {"x * «y»\n", "(a - b)", true, "parenthesised, the difference stands where `y` stood"},
    {"«y» * x\n", "a - b", false, "`a - b * x` multiplies `b` alone"},
    {"«y» - x\n", "a - b", true, "`a - b - x` groups as `(a - b) - x`"},
    {"x - «y»\n", "a - b", false, "`x - a - b` subtracts `b` from `x - a`"},
    {"!«x»\n", "a == b", true, "`!a == b` negates the whole comparison, as it negated `x`"},
    {"-«x»\n", "a + b", false, "`-a + b` negates `a` alone"},
    {"y * «»x\n", "-", true, "an insertion that makes an operand of its own"},
    {"f(«x»)\n", "a, b", false, "two arguments where one stood"},
    {"f(«x»)\n", "is.na(x)", true, "a call stands anywhere"},
    {"y <- «x»\n", "a <- b", true, "`y <- a <- b` assigns the inner assignment"},
    {"x * y«»\n", " - b", false, "an insertion that takes the product as an operand"},
    {"y * «»x\n", "a + ", false, "an insertion that splits the product"},
    {"grepl(\"a\", x«»)\n", ", fixed = TRUE", true, "a new argument"},
    {"if («x») y\n", "a # why", false, "the comment would swallow the `)`"},
    {"«f(x # why\n)»\n", "g(x # why\n)", true, "the comment comes along"},
    {"«f(x # why\n)»\n", "g(x)", false, "the comment is dropped"},
    {"f(«a, b»)\n", "b, a", true, "an argument list for one of as many arguments"},
    {"«f(x, # why\n  y)»\n", "g(x, y)", false, "the comment inside the call is dropped"},
    {"«f(x, # why\n  y)»\n", "g(x, # why\n  y)", true, "the comment is kept"},
    {"«f(x, # why\n  y)»\n", "g(\"# why\", y)", false, "a string is no comment"},
    {"{\n  a\n  «b # note\n  »c\n}\n", "", false, "a deletion that drops a comment"},
    {"{\n  a\n  «b\n  »c\n}\n", "", true, "a deletion of a statement"},
    {"x <- 1 «# orvex-lint skip browser: old»\n", "", true,
     "an edit of comments alone keeps the code"},
    {"«while (TRUE)» {\n  break\n}\n", "repeat", true, "a loop of another kind in its place"},
    {"«while (TRUE # forever\n)» {\n  break\n}\n", "repeat", false,
     "the comment in the header is dropped"},
    {"sprintf(«\"100%%\"»)\n", "\"100%\"", true, "one string for another"},
    {"f(\"a«b»c\")\n", "\" - \"", false, "an edit inside a string that breaks it in two"},
    {"x «==» y\n", "!=", true, "one operator for another"},
    {"f(«x»)\n", "x +", false, "the new text does not parse"},
};

// Calls the check directly on a parsed tree, with no rule involved. A malformed row ends the test
// at an ASSERT, while a wrong verdict is reported and the later rows still run.
TEST(FixPostPass, JudgesEachEditByCommentsAndGrouping) {
  for (const EditCase &c : kEditCases) {
    const Marked marked = unmark(c.marked);
    // `ranges[0]` is read below, so a row without a mark must stop here.
    ASSERT_EQ(marked.ranges.size(), 1U) << c.marked;
    // The tree is built from the text before the edit and without the marks, so that the offsets
    // of the range and of the tree agree: in `x * «y»`, `y` is at byte 4 once the mark is gone.
    const cst::ParseResult parsed = parser::core::parse(marked.text, {});
    ASSERT_TRUE(parsed.ok()) << c.marked;
    const FixEdit edit{marked.ranges[0].start, marked.ranges[0].end, c.content};
    EXPECT_EQ(edit_keeps_comments_and_grouping(parsed.root(), edit), c.kept)
        << c.why << "\n"
        << marked.text << "with " << c.content;
  }
}

// Rules whose fixes the engine checks: a comment the rewrite would drop
// withholds the fix, a comment inside the text it keeps does not, and a
// rewrite that parenthesises itself where it must is kept.
struct RuleCase {
  std::string_view rule;
  // Must make the rule report exactly once, whether or not the fix survives.
  std::string_view text;
  // Whether the finding carries a fix. The finding itself is expected either way.
  bool fixed;
};

// Where the comment sits decides the outcome. In `(x == # why\n  NA)` it lies between the
// operands, in text the rewrite discards; in `((x # why\n) == NA)` it lies within the left
// operand, which is carried over whole. The last row has no comment and is about grouping: with a
// = 1 and b = 2, `2 * (a + b)` is 6, but a bare `2 * a + b` would be 4.
constexpr RuleCase kRuleCases[] = {
    {"equals-na", "y <- (x == NA)\n", true},
    {"equals-na", "y <- (x == # why\n  NA)\n", false},
    {"equals-na", "y <- ((x # why\n) == NA)\n", true},
    {"sprintf", "y <- sprintf(\"ready\")\n", true},
    {"sprintf", "y <- sprintf(\"ready\" # why\n)\n", false},
    {"any-is-na", "y <- any(is.na(x))\n", true},
    {"any-is-na", "y <- any( # why\n  is.na(x))\n", false},
    {"any-is-na", "y <- any(is.na(x # why\n))\n", false},
    {"any-is-na", "y <- any(is.na(x)) # why\n", true},
    {"repeat", "while (TRUE) {\n  break\n}\n", true},
    {"repeat", "while (TRUE # forever\n) {\n  break\n}\n", false},
    {"repeat", "while (TRUE) {\n  # forever\n  break\n}\n", true},
    {"class-equals", "y <- class(x) == \"foo\"\n", true},
    {"class-equals", "y <- class(x) == # why\n  \"foo\"\n", false},
    {"comparison-negation", "y <- !(a == b)\n", true},
    {"comparison-negation", "y <- !(a == # why\n  b)\n", false},
    {"if-always-true", "if (TRUE) {\n  f()\n}\n", true},
    {"if-always-true", "if (TRUE) { # why\n  f()\n}\n", true},
    {"if-always-true", "if (TRUE # why\n) {\n  f()\n}\n", false},
    {"if-always-true", "y <- 2 * if (TRUE) a + b else c\n", true},
};

// Goes through the linter with just the row's rule selected, so it covers the rule's own rewrite
// together with the engine's check of it.
TEST(FixPostPass, WithholdsRuleFixesThatDropAComment) {
  for (const RuleCase &c : kRuleCases) {
    const Diagnostics findings = of_rule(c.rule, lint_with({std::string(c.rule)}, c.text));
    // Guards `findings[0]`, and shows that withholding a fix does not remove the finding.
    ASSERT_EQ(findings.size(), 1U) << c.rule << " on\n" << c.text;
    EXPECT_EQ(findings[0].fix.has_value(), c.fixed) << c.rule << " on\n" << c.text;
    if (findings[0].fix) {
      const std::string fixed = with_fix(c.text, *findings[0].fix);
      // Compares the comments of the whole text, so those outside the replaced range count too.
      // For a row without comments, it shows that the fix adds none.
      EXPECT_EQ(comments_of(fixed), comments_of(c.text)) << c.rule << ":\n" << fixed;
    }
  }
}

} // namespace
} // namespace orvex::linter::testing
