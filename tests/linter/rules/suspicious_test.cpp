// The suspicious rules about misplaced assignments, `all.equal()` tests,
// redundant logical literals, `return` inside a pipe, leftover `browser()`
// calls, `while (TRUE)`, and `for` loop indices read in their own sequence or
// reused by a nested loop: what they report, where, and what their fixes
// leave behind. The rules over function definitions have a file of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/linter/registry.hpp"
#include "src/linter/rule_factories.hpp"
#include "src/linter/rules/suspicious/pipe_return.hpp"
#include "tests/linter/rule_fixture.hpp"

namespace orvex::linter::testing {
namespace {

// What the registry and the rule itself say: the id, the default, the
// first sentence of the description, and examples the rule flags.
void check_documentation(std::unique_ptr<Rule> rule, std::string_view id, bool enabled,
                         std::string_view first_sentence) {
  SCOPED_TRACE(id);
  EXPECT_EQ(rule->id(), id);
  EXPECT_EQ(rule->severity(), Severity::Warning);
  EXPECT_EQ(rule->default_enabled(), enabled);
  EXPECT_TRUE(rule->description().starts_with(first_sentence)) << rule->description();
  EXPECT_TRUE(is_known_rule_id(id));
  const std::vector<RuleExample> examples = rule->examples();
  ASSERT_EQ(examples.size(), 1U);
  EXPECT_TRUE(examples[0].caption.ends_with(":"));
  EXPECT_TRUE(examples[0].code.ends_with("\n"));
  EXPECT_FALSE(of_rule(id, lint_with({std::string(id)}, examples[0].code)).empty())
      << examples[0].code;
}

TEST(SuspiciousRules, DocumentThemselves) {
  check_documentation(rules::suspicious::make_assignment_in_condition_rule(),
                      "assignment-in-condition", true,
                      "Flag an assignment (`<-`, `<<-`, `->`, `->>`, `:=`) used as the direct "
                      "condition of an `if`/`while`.");
  check_documentation(rules::suspicious::make_implicit_assignment_rule(), "implicit-assignment",
                      false,
                      "Flag an assignment (`<-`, `=`, `<<-`, `->`, `->>`) nested inside a call "
                      "or subscript argument, e.g. `mean(x <- 1:10)`.");
  check_documentation(rules::suspicious::make_function_return_assignment_rule(),
                      "function-return-assignment", true,
                      "Flag an assignment passed directly to base `return()`.");
  check_documentation(rules::suspicious::make_all_equal_rule(), "all-equal", true,
                      "Flag `all.equal()` used directly as a condition, negated, or passed to "
                      "`isFALSE()`.");
  check_documentation(rules::suspicious::make_redundant_equals_rule(), "redundant-equals", true,
                      "Flag comparison to a logical literal: `x == TRUE` can usually be written "
                      "as `x`, and `x == FALSE` as `!x`.");
  check_documentation(rules::suspicious::make_redundant_ifelse_rule(), "redundant-ifelse", true,
                      "Flag `ifelse(c, TRUE, FALSE)` (which is just `c`) and "
                      "`ifelse(c, FALSE, TRUE)` (which is `!c`).");
  check_documentation(rules::suspicious::make_pipe_return_rule(), "pipe-return", true,
                      "Flag base `return` used directly on the right-hand side of the magrittr "
                      "pipe `%>%`, whether written as `return()` or a bare name.");
}

// R refuses an `=` assignment as a condition: the file does not parse, and
// the syntax error on the `=` offers `==`, with parentheses around a side
// that `==` would bind differently and the text between the sides (comments
// included) kept. Legend: the code, and the text once the fix is applied
// (none: the syntax error carries no fix).
TEST(AssignmentInCondition, EqualsIsASyntaxErrorThatOffersEquality) {
  const struct {
    std::string_view code;
    std::optional<std::string_view> fixed;
  } cases[] = {
      {"if (x = 5) print(x)\n", "if (x == 5) print(x)\n"},
      {"while (x = next_value()) {}\n", "while (x == next_value()) {}\n"},
      {"if (x=5) 1 else 2\n", "if (x==5) 1 else 2\n"},
      {"if (x = a & b) 1\n", "if (x == (a & b)) 1\n"},
      {"if (x = !y) 1\n", "if (x == (!y)) 1\n"},
      {"if (a | b = 5) 1\n", "if ((a | b) == 5) 1\n"},
      {"if (a < b = 5) 1\n", "if ((a < b) == 5) 1\n"},
      {"if (x = y <- 3) 1\n", "if (x == (y <- 3)) 1\n"},
      {"if (x = # note\n  a | b) 1\n", "if (x == # note\n  (a | b)) 1\n"},
      {"if (x = y + 1) 1\n", "if (x == y + 1) 1\n"},
      {"if (a$b = -1) 1\n", "if (a$b == -1) 1\n"},
      {"if (a) if (b = 1) 2\n", "if (a) if (b == 1) 2\n"},
      // Other places R refuses `=`: no guess there.
      {"f(a = b = 1)\n", std::nullopt},
      {"for (i in x = 5) i\n", std::nullopt},
      {"function(x = y = 1) x\n", std::nullopt},
      // The condition still being typed, its parenthesis open: there is no
      // condition yet to compare, so no fix (and no crash looking for one).
      {"while (i = 1\n", std::nullopt},
      {"if (a = b", std::nullopt},
      {"if (a = b\n", std::nullopt},
      {"if (x) 1 else if (a = b", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    const Diagnostics findings =
        of_rule("syntax-error", lint_with({"assignment-in-condition"}, c.code));
    // An open parenthesis adds an error of its own, on the keyword before
    // the one on `=`: the errors come in the order of the text.
    ASSERT_GE(findings.size(), 1U);
    EXPECT_TRUE(std::ranges::is_sorted(findings, {}, [](const LintDiagnostic &finding) {
      return std::pair(finding.range.start, finding.range.end);
    }));
    const auto equals = std::ranges::find(findings, "unexpected '='",
                                          [](const LintDiagnostic &f) { return f.message.body; });
    ASSERT_NE(equals, findings.end());
    EXPECT_EQ(c.code.substr(equals->range.start, equals->range.end - equals->range.start), "=");
    for (const LintDiagnostic &other : findings) {
      if (&other != &*equals) {
        EXPECT_FALSE(other.fix.has_value()) << other.message.body;
      }
    }
    ASSERT_EQ(equals->fix.has_value(), c.fixed.has_value());
    if (c.fixed) {
      ASSERT_EQ(findings.size(), 1U);
      EXPECT_EQ(equals->fix->applicability, Applicability::Unsafe);
      EXPECT_EQ(equals->fix->description, "Replace `=` with `==`");
      const std::string fixed = with_fix(std::string(c.code), *equals->fix);
      EXPECT_EQ(fixed, *c.fixed);
      EXPECT_TRUE(parser::core::parse(fixed, {}).ok()) << fixed;
    }
  }
  // A parenthesised assignment parses and is meant; so are the others.
  const RuleCase meant[] = {
      {"if ((x = 5)) 1\n"}, {"if (f(x <- 1)) 1\n"},    {"if (x == 5) 1\n"},
      {"if (a) x <- 1\n"},  {"while (TRUE) x <- 1\n"}, {"for (i in x <- 1:3) i\n"},
  };
  check_rule_cases("assignment-in-condition", meant,
                   {"assignment used as a condition: its assigned value is what is tested",
                    "Move the assignment before the condition, or wrap it in parentheses if it is "
                    "intended.",
                    Applicability::Safe,
                    {}});
}

TEST(AssignmentInCondition, DoesNotGuessATypoForTheOtherOperators) {
  // `if (n <- length(x))` tests the value it keeps; no `==` is suggested
  // and no fix offered, and the parenthesised form is the accepted one.
  const RuleCase cases[] = {
      {"if («n <- length(x)») n\n"}, {"while («x <- next_value()») {}\n"},
      {"if («y <<- 1») z\n"},        {"if («x := 1») z\n"},
      {"if («1 -> x») z\n"},         {"if ((n <- length(x))) n\n"},
  };
  check_rule_cases("assignment-in-condition", cases,
                   {"assignment used as a condition: its assigned value is what is tested",
                    "Move the assignment before the condition, or wrap it in parentheses if it is "
                    "intended.",
                    Applicability::Safe,
                    {}});
}

TEST(ImplicitAssignment, ReportsAssignmentsThatAreWholeArguments) {
  const RuleCase cases[] = {
      {"mean(«x <- 1:10»)\n"},
      {"x[«i <- 2»]\n"},
      {"x[[«i <- 2»]]\n"},
      {"f(1, y = «2 -> z»)\n"},
      {"f(a = «x <- 1»)\n"},
      {"f(«1 -> x»)\n"},
      {"f(«x <<- 1»)\n"},
      // The condition of an `if` inside a call's argument is still an
      // argument; a bare condition is not.
      {"if (f(«x <- 1»)) 1\n"},
      {"if (x <- 1) 1\n"},
      // `:=` belongs to data.table and rlang; named arguments are no
      // assignments; parentheses make an expression of the argument.
      {"dt[, y := 1]\n"},
      {"f(a := 1)\n"},
      {"f(a = 1)\n"},
      {"f((x <- 1))\n"},
      {"f(g(x) + (y <- 1))\n"},
      {"x <- f(1)\n"},
      {"function(x = y <- 1) x\n"},
  };
  check_rule_cases("implicit-assignment", cases,
                   {"assignment nested in a call argument; assign on its own line",
                    "Move the assignment to its own statement.",
                    Applicability::Safe,
                    {}});
}

TEST(ImplicitAssignment, IsDisabledUnlessSelected) {
  // `select` names the rules in force; a run with another rule only does
  // not report it.
  const Diagnostics findings = lint_with({"assignment-in-condition"}, "mean(x <- 1:10)\n");
  EXPECT_TRUE(of_rule("implicit-assignment", findings).empty());
}

TEST(FunctionReturnAssignment, ReportsTheAssignmentPassedToBaseReturn) {
  const RuleCase cases[] = {
      {"f <- function() return(«result <- compute()»)\n"},
      {"f <- function() return(«1 -> x»)\n"},
      {"f <- function() return(«x <<- 1», )\n"},
      // No assignment as the sole unnamed argument.
      {"f <- function() return(x)\n"},
      {"f <- function() return((x <- 1))\n"},
      {"f <- function() return(x <- 1, y)\n"},
      {"f <- function() return(value = x <- 1)\n"},
      {"f <- function() {\n  return(x = 1)\n}\n"},
      {"f <- function() return()\n"},
      {"f <- function() invisible(x <- 1)\n"},
      // Not base R's `return`.
      {"return <- function(x) x\nreturn(x <- 1)\n"},
      {"f <- function(return) return(x <- 1)\n"},
      {"f <- function() base::return(x <- 1)\n"},
  };
  check_rule_cases("function-return-assignment", cases,
                   {"assignment inside `return()` has a side effect",
                    "Move the assignment before `return()` or return the value directly.",
                    Applicability::Safe,
                    {}});
}

TEST(AllEqual, ReportsAllEqualTestedAsALogical) {
  const RuleCase cases[] = {
      {"if («all.equal(actual, expected)») pass()\n",
       "if (isTRUE(all.equal(actual, expected))) pass()\n"},
      {"if ( «all.equal(a, b)» ) 1\n", "if ( isTRUE(all.equal(a, b)) ) 1\n"},
      {"if («(all.equal(a, b))») 1\n", "if (isTRUE((all.equal(a, b)))) 1\n"},
      {"while («all.equal(a, b)») step()\n", "while (isTRUE(all.equal(a, b))) step()\n"},
      // Negated: reported once, by the `!` and not by the `if` around it.
      {"«!all.equal(a, b)»\n", "!isTRUE(all.equal(a, b))\n"},
      {"if («!all.equal(a, b)») x\n", "if (!isTRUE(all.equal(a, b))) x\n"},
      {"«!(all.equal(a, b))»\n", "!isTRUE((all.equal(a, b)))\n"},
      {"«isFALSE(all.equal(a, b))»\n", "!isTRUE(all.equal(a, b))\n"},
      {"if («isFALSE(all.equal(a, b))») x\n", "if (!isTRUE(all.equal(a, b))) x\n"},
      {"«isFALSE((all.equal(a, b)))»\n", "!isTRUE((all.equal(a, b)))\n"},
      // `!` binds more loosely than the call it replaces.
      {"«isFALSE(all.equal(a, b))» + 1\n", "(!isTRUE(all.equal(a, b))) + 1\n"},
      {"x * «isFALSE(all.equal(a, b))»\n", "x * (!isTRUE(all.equal(a, b)))\n"},
      {"y & «isFALSE(all.equal(a, b))»\n", "y & !isTRUE(all.equal(a, b))\n"},
      // A fix that would drop a comment is withheld.
      {"«isFALSE(all.equal(a, b) # note\n)»\n"},
      {"«! # note\n  all.equal(a, b)»\n"},
      {"«!all.equal(a, # note\n  b)»\n", "!isTRUE(all.equal(a, # note\n  b))\n"},
      {"if («all.equal(a, # note\n  b)») 1\n", "if (isTRUE(all.equal(a, # note\n  b))) 1\n"},
      // Forms that do test equality, or do not test at all.
      {"isTRUE(all.equal(a, b))\n"},
      {"x <- all.equal(a, b)\n"},
      {"isFALSE(x = all.equal(a, b))\n"},
      {"-all.equal(a, b)\n"},
      {"if (all.equal(a, b) && y) 1\n"},
      {"if (isTRUE(all.equal(a, b))) 1\n"},
      // Not base R's functions.
      {"all.equal <- function(a, b) TRUE\nif (all.equal(a, b)) 1\n"},
      {"isFALSE <- function(x) TRUE\nisFALSE(all.equal(a, b))\n"},
      {"if (pkg::all.equal(a, b)) 1\n"},
      {"base::isFALSE(all.equal(a, b))\n"},
  };
  check_rule_cases("all-equal", cases,
                   {"`all.equal()` does not return `FALSE` for unequal objects",
                    "Use `isTRUE(all.equal(...))` to test equality.",
                    Applicability::Unsafe,
                    {"Test `all.equal()` with `isTRUE()`"}});
}

TEST(RedundantEquals, ReportsComparisonsWithALogicalLiteral) {
  // Each case stands in a function whose parameters `x`, `y`, `z`, `a`, `b`
  // and `ready` default to logical values: operands known to be logical.
  const RuleCase bodies[] = {
      {"if («ready == TRUE») go()\n", "if (ready) go()\n"},
      {"if («TRUE == ready») go()\n", "if (ready) go()\n"},
      {"«x == FALSE»\n", "!x\n"},
      {"«FALSE == x»\n", "!x\n"},
      {"«is.na(x) == FALSE»\n", "!is.na(x)\n"},
      {"«(a & b) == FALSE»\n", "!(a & b)\n"},
      {"«base::isTRUE(x) == FALSE»\n", "!base::isTRUE(x)\n"},
      // The literal on the right decides: `TRUE` is kept, `FALSE` dropped.
      {"«TRUE == FALSE»\n", "!TRUE\n"},
      // `!` would bind differently to this operand: no fix.
      {"«a %in% b == FALSE»\n"},
      {"«(x > 1) == FALSE» & y\n", "!(x > 1) & y\n"},
      {"«TRUE == !x»\n", "!x\n"},
      // Where the comparison stood, the replacement gets parentheses when
      // it would bind differently.
      {"z + («x == FALSE»)\n", "z + (!x)\n"},
      {"y & «x == FALSE»\n", "y & !x\n"},
      {"!«x == FALSE»\n", "!!x\n"},
      {"f <- function(x = TRUE) «x == FALSE»\n", "f <- function(x = TRUE) (!x)\n"},
      {"«a %in% b == TRUE»\n", "a %in% b\n"},
      {"y & «(a | b) == TRUE»\n", "y & (a | b)\n"},
      {"y & «TRUE == (a | b)»\n", "y & (a | b)\n"},
      {"z & «TRUE == !x»\n", "z & !x\n"},
      {"(«x == TRUE») == y\n", "(x) == y\n"},
      // A comment outside the kept operand withholds the fix; one inside
      // it does not.
      {"«x == # note\n  TRUE»\n"},
      {"«identical(a, # note\n  b) == TRUE»\n", "identical(a, # note\n  b)\n"},
      // Not an `==` with `TRUE` or `FALSE` themselves.
      {"x != TRUE\n"},
      {"x == T\n"},
      {"x == F\n"},
      {"x == \"TRUE\"\n"},
      {"x == (TRUE)\n"},
      {"x == y\n"},
      {"x <- TRUE\n"},
      // Not known to be logical: a number or a string compares by coercion
      // (`2 == TRUE` is FALSE, `!"a"` an error), so the comparison may be
      // meant.
      {"f(x) == FALSE\n"},
      {"x[1] == FALSE\n"},
      {"a + b == TRUE\n"},
      {"-x == FALSE\n"},
      {"x$y == TRUE\n"},
      {"count == TRUE\n"},
      {"g <- function(x) x == FALSE\n"},
      {"g <- function(x = 1) x == TRUE\n"},
  };
  constexpr std::string_view kHead = "h <- function(x = FALSE, y = TRUE, z = TRUE, a = FALSE,"
                                     " b = TRUE, ready = FALSE) {\n";
  std::vector<std::string> texts;
  texts.reserve(2 * std::size(bodies));
  std::vector<RuleCase> cases;
  for (const RuleCase &body : bodies) {
    texts.push_back(std::string(kHead) + std::string(body.marked) + "}\n");
    RuleCase wrapped{texts.back()};
    if (body.fixed) {
      texts.push_back(std::string(kHead) + std::string(*body.fixed) + "}\n");
      wrapped.fixed = texts.back();
    }
    cases.push_back(wrapped);
  }
  check_rule_cases("redundant-equals", cases,
                   {"comparison with a logical literal is redundant",
                    "Use the expression directly, or negate it.",
                    Applicability::Unsafe,
                    {"Drop redundant `== TRUE`", "Replace `== FALSE` with `!`"}});
}

TEST(RedundantIfelse, ReportsIfelseReturningItsCondition) {
  const RuleCase cases[] = {
      {"flag <- «ifelse(cond, TRUE, FALSE)»\n", "flag <- cond\n"},
      {"flag <- «ifelse(cond, FALSE, TRUE)»\n", "flag <- !cond\n"},
      // Safe only for a condition that is TRUE, FALSE or NA by construction:
      // a comparison or `!` may dispatch to a method and return another type
      // (`!` of a raw vector is raw).
      {"«ifelse(x > 0, TRUE, FALSE)»\n", "x > 0\n"},
      {"«ifelse(!x, TRUE, FALSE)»\n", "!x\n"},
      // Logical by construction, but reading `a` inside `ifelse()`'s frame:
      // a name not bound fails with `ifelse(...)` as its call.
      {"«ifelse(a && b, TRUE, FALSE)»\n", "(a && b)\n"},
      {"«ifelse(!(a || b), TRUE, FALSE)»\n", "!(a || b)\n"},
      {"«ifelse((a && b), FALSE, TRUE)»\n", "!(a && b)\n"},
      {"`&&` <- function(a, b) 1\n«ifelse(a && b, TRUE, FALSE)»\n",
       "`&&` <- function(a, b) 1\n(a && b)\n"},
      {"«ifelse(is.na(x), FALSE, TRUE)»\n", "!is.na(x)\n"},
      {"«ifelse((x > 0), FALSE, TRUE)»\n", "!(x > 0)\n"},
      // A function of the file named `ifelse` is not base R's.
      {"ifelse <- function(test, yes, no) yes\n«ifelse(x > 0, TRUE, FALSE)»\n",
       "ifelse <- function(test, yes, no) yes\nx > 0\n"},
      // `!` would bind differently to the condition: no fix.
      {"«ifelse(x > 0, FALSE, TRUE)»\n"},
      {"«ifelse(-x, FALSE, TRUE)»\n"},
      // A qualified callee is matched too.
      {"«base::ifelse(cond, TRUE, FALSE)»\n", "cond\n"},
      // The replacement keeps its meaning where the call stood.
      {"«ifelse(x > 0, TRUE, FALSE)» + 1\n", "(x > 0) + 1\n"},
      {"«ifelse(cond, FALSE, TRUE)» + 1\n", "(!cond) + 1\n"},
      {"y & «ifelse(a | b, TRUE, FALSE)»\n", "y & (a | b)\n"},
      {"y & «ifelse(a == b, TRUE, FALSE)»\n", "y & a == b\n"},
      {"y & «ifelse(cond, FALSE, TRUE)»\n", "y & !cond\n"},
      {"x[«ifelse(cond, FALSE, TRUE)»]\n", "x[!cond]\n"},
      {"«ifelse(x > 0, TRUE, FALSE)»$a\n", "(x > 0)$a\n"},
      {"«ifelse(a <- b, TRUE, FALSE)» -> z\n", "(a <- b) -> z\n"},
      // A comment outside the condition would be lost.
      {"«ifelse(cond, # note\n  TRUE, FALSE)»\n"},
      {"«ifelse(f(a, # note\n  b), TRUE, FALSE)»\n", "f(a, # note\n  b)\n"},
      // Other branches, other argument counts, named arguments.
      {"ifelse(cond, TRUE, NA)\n"},
      {"ifelse(cond, TRUE, TRUE)\n"},
      {"ifelse(cond, T, F)\n"},
      {"ifelse(cond, TRUE)\n"},
      {"ifelse(cond, TRUE, FALSE, extra)\n"},
      {"ifelse(cond, TRUE, FALSE, )\n"},
      {"ifelse(cond, , TRUE, FALSE)\n"},
      {"ifelse(, TRUE, FALSE)\n"},
      {"ifelse(test = c, yes = TRUE, no = FALSE)\n"},
      {"ifelse(c, TRUE, no = FALSE)\n"},
      {"ifelse(c, (TRUE), FALSE)\n"},
      {"if_else(cond, TRUE, FALSE)\n"},
  };
  check_rule_cases(
      "redundant-ifelse", cases,
      {"`ifelse()` returning `TRUE`/`FALSE` is redundant",
       "Use the condition directly, or negate it.",
       Applicability::Unsafe,
       {"Replace `ifelse()` with the condition", "Replace `ifelse()` with the negated condition"}});
}

TEST(PipeReturn, ReportsReturnStagesOfMagrittrPipes) {
  const RuleCase cases[] = {
      // One finding, though the tree holds two nested `%>%` expressions.
      {"f <- function(x) {\n  x %>% sum() %>% «return()»\n  FALSE\n}\n"},
      {"x %>% «return»\n"},
      {"x %>% «return(.)»\n"},
      {"x %>% f() %>% «return()» %>% g() %>% «return()»\n"},
      {"x |> f() %>% «return()»\n"},
      // The right side of a pipe is a chain of its own.
      {"x %>% (y %>% «return()»)\n"},
      {"x %>% f(y %>% «return()»)\n"},
      // The native pipe, other operators, other callees.
      {"x %in% return()\n"},
      {"x %<>% return()\n"},
      {"x %>% returns()\n"},
      {"x %>% (function(v) return(v))\n"},
      {"x %>% base::return()\n"},
      {"return(x %>% sum())\n"},
      // The file's own `%>%` or `return`.
      {"`%>%` <- function(lhs, rhs) rhs\nx %>% return()\n"},
      {"return <- function(x) x\nx %>% return()\nx %>% return\n"},
  };
  check_rule_cases("pipe-return", cases,
                   {"`return` after `%>%` does not exit the surrounding function",
                    "Wrap the pipeline in `return()`, or assign and return its result.",
                    Applicability::Safe,
                    {}});
  // R refuses `return()` on the right of the native pipe: the text does not
  // parse, so there is nothing to report.
  EXPECT_FALSE(parser::core::parse("x |> return()\n", {}).ok());
  EXPECT_TRUE(of_rule("pipe-return", lint_with({"pipe-return"}, "x |> return()\n")).empty());
}

TEST(PipeReturn, TakesChainsApartFromTheOutermostPipe) {
  const cst::ParseResult parsed = parser::core::parse("x %>% f() |> g() %>% return()\n", {});
  ASSERT_TRUE(parsed.ok());
  std::vector<cst::CstNode> pipes;
  for (const cst::WalkEvent event : parsed.root().preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Enter && event.element.is_node() &&
        ast::element_kind(event.element) == cst::CstKind::BINARY_EXPR) {
      pipes.push_back(event.element.as_node());
    }
  }
  ASSERT_EQ(pipes.size(), 3U);
  const std::optional<rules::suspicious::PipeChain> chain = rules::suspicious::pipe_chain(pipes[0]);
  ASSERT_TRUE(chain);
  EXPECT_EQ(chain->head.text(), "x");
  std::vector<std::string_view> stages;
  std::vector<bool> magrittr;
  for (const rules::suspicious::PipeStage &stage : chain->stages) {
    stages.push_back(stage.rhs.text());
    magrittr.push_back(stage.is_magrittr);
  }
  EXPECT_EQ(stages, (std::vector<std::string_view>{"f()", "g()", "return()"}));
  EXPECT_EQ(magrittr, (std::vector<bool>{true, false, true}));
  // The inner pipes are the left operands of pipes: no chains of their own.
  EXPECT_FALSE(rules::suspicious::pipe_chain(pipes[1]));
  EXPECT_FALSE(rules::suspicious::pipe_chain(pipes[2]));
}

TEST(PipeReturn, WalksLongChainsWithoutRecursion) {
  std::string text = "x";
  for (int i = 0; i < 100000; ++i) {
    text += " %>% f()";
  }
  text += " %>% return()\n";
  const Diagnostics findings = of_rule("pipe-return", lint_with({"pipe-return"}, text));
  ASSERT_EQ(findings.size(), 1U);
  EXPECT_EQ(text.substr(findings[0].range.start, findings[0].range.length()), "return()");
}

// ------------------------------------------------------------------ browser

TEST(Browser, ReportsBaseBrowserCallsAndDeletesOnlyStatements) {
  const std::unique_ptr<Rule> rule = rules::suspicious::make_browser_rule();
  EXPECT_EQ(rule->id(), "browser");
  const RuleCase cases[] = {
      // The documentation example loses the whole line, indentation included.
      {"f <- function(x) {\n  «browser()»\n  x + 1\n}\n", "f <- function(x) {\n  x + 1\n}\n"},
      // The only statement of a file takes the whole text with it.
      {"«browser()»\n", ""},
      // A last statement takes the blank line before it too.
      {"x <- 1\n\n  «browser()»\n", "x <- 1\n"},
      {"«browser()»\r\nx\r\n", "x\r\n"},
      // The `;` after the call goes with it: R refuses a line that starts
      // with one.
      {"«browser()»; x\n", "x\n"},
      {"«browser()» ;x\n", "x\n"},
      // Not a statement of its own: reported, but deleting it would leave
      // a branch, a value or an argument empty.
      {"if (debugging) «browser()»\n", std::nullopt},
      {"x <- «browser()»\n", std::nullopt},
      {"f(«browser()»)\n", std::nullopt},
      {"«browser()» || stop()\n", std::nullopt},
      // Its arguments are evaluated, and a block's last statement is its
      // value: deleting either changes what the code does.
      {"f <- function() {\n  «browser(expr = g())»\n  1\n}\n", std::nullopt},
      {"«browser(\"here\")»\n", std::nullopt},
      {"f <- function() {\n  x <- 1\n  «browser()»\n}\n", std::nullopt},
      {"f <- function() {\n  x <- 1\n  «browser()» # last\n}\n", std::nullopt},
      // Not base R's `browser`.
      {"browser <- function() NULL\nbrowser()\n"},
      {"f <- function(browser) browser()\n"},
      {"base::browser()\n"},
      {"debugger$browser()\n"},
      {"browserText()\n"},
      // Built as code to open the debugger in a chosen frame: not left over.
      // Spliced in by `.()` or `!!`, it runs where it stands.
      {"eval_bare(quote(browser()), env = frame)\n"},
      {"e <- substitute(browser(skipCalls = skip), list(skip = 2))\n"},
      {"e <- bquote(f(.(«browser()»)))\n", std::nullopt},
      {"e <- rlang::expr(f(!!«browser()»))\n", std::nullopt},
  };
  // The debugger does something even under `Rscript`: the fix is unsafe.
  check_rule_cases(rule->id(), cases,
                   {"leftover `browser()` debugging call",
                    "Remove the `browser()` call.",
                    Applicability::Unsafe,
                    {"Remove the `browser()` call"}});
}

TEST(Browser, DocumentsItself) {
  expect_documented(*rules::suspicious::make_browser_rule(),
                    {.first_sentence = "Flag a leftover `browser()` call."});
}

// ------------------------------------------------------------------- repeat

TEST(Repeat, ReportsTheHeaderOfWhileTrueAndRewritesIt) {
  const std::unique_ptr<Rule> rule = rules::suspicious::make_repeat_rule();
  EXPECT_EQ(rule->id(), "repeat");
  const RuleCase cases[] = {
      // The documentation example: the header goes, the body stays.
      {"«while (TRUE)» {\n  poll()\n}\n", "repeat {\n  poll()\n}\n"},
      {"«while(  TRUE  )» next\n", "repeat next\n"},
      // A body right after the `)` keeps a space from the keyword, so that
      // it is not read as one longer name.
      {"«while(TRUE)»break\n", "repeat break\n"},
      {"«while(TRUE)».x <- 1\n", "repeat .x <- 1\n"},
      {"«while(TRUE)»{}\n", "repeat{}\n"},
      {"f <- function() {\n  «while (TRUE)» if (done()) break\n}\n",
       "f <- function() {\n  repeat if (done()) break\n}\n"},
      // A comment in the header would be lost: reported without a fix.
      {"«while # note\n(TRUE)» {}\n", std::nullopt},
      {"«while (TRUE # forever\n)» {}\n", std::nullopt},
      // Only the literal `TRUE` alone is an unconditional loop.
      {"while (T) {}\n"},
      {"while ((TRUE)) {}\n"},
      {"while (TRUE && x) {}\n"},
      {"while (FALSE) {}\n"},
      {"while (x) {}\n"},
      {"repeat {}\n"},
  };
  check_rule_cases(rule->id(), cases,
                   {"`while (TRUE)` is an unconditional loop; use `repeat`",
                    "Write `repeat` for a loop with no exit condition.",
                    Applicability::Safe,
                    {"Replace `while (TRUE)` with `repeat`"}});
}

TEST(Repeat, DocumentsItself) {
  expect_documented(
      *rules::suspicious::make_repeat_rule(),
      {.first_sentence = "Flag `while (TRUE)`, an unconditional loop better written as `repeat`."});
}

// ---------------------------------------- for-loop-index, for-loop-dup-index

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

TEST(ForLoopIndex, ReportsAnIndexReadInItsOwnSequence) {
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

TEST(ForLoopIndex, NamesTheIndexInItsTexts) {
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

TEST(ForLoopIndex, DocumentsItself) {
  check_loop_rule_documentation(
      *rules::suspicious::make_for_loop_index_rule(),
      "Flag a `for` loop whose index symbol is also read in its own sequence "
      "expression, as in `for (x in x)` or `for (x in seq_along(x))`.");
}

TEST(ForLoopDupIndex, ReportsAnInnerLoopThatReusesAnEnclosingIndex) {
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

TEST(ForLoopDupIndex, NamesTheIndexInItsTexts) {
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

TEST(ForLoopDupIndex, DocumentsItself) {
  check_loop_rule_documentation(
      *rules::suspicious::make_for_loop_dup_index_rule(),
      "Flag a nested `for` loop that reuses the index variable of an enclosing `for` loop.");
}

} // namespace
} // namespace orvex::linter::testing
