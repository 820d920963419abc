// The rules that recognise a call or comparison shape and the literal inside
// it: `fixed-regex`, `class-equals`, `any-duplicated` and `sprintf`. Each
// case marks the range the rule reports and gives the text its fix leaves,
// or none when the finding carries no fix.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "src/linter/registry.hpp"
#include "src/linter/rule_factories.hpp"
#include "src/linter/rules/correctness/sprintf.hpp"
#include "tests/linter/rule_fixture.hpp"

namespace orvex::linter::testing {
namespace {

// ------------------------------------------------------------ fixed-regex

TEST(FixedRegexRule, ReportsALiteralPatternAndAddsFixed) {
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

TEST(FixedRegexRule, NamesTheCalleeInTheMessage) {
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

TEST(FixedRegexRule, FindsThePatternAsRMatchesArguments) {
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

TEST(FixedRegexRule, LeavesAloneCallsThatAlreadyChooseAMatcher) {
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

TEST(FixedRegexRule, ReportsOnlyPlainLiteralsOfBaseR) {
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

TEST(FixedRegexRule, DocumentsItself) {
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

TEST(ClassEqualsRule, RewritesComparisonsToInherits) {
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

TEST(ClassEqualsRule, ReportsOnlyTheCleanShapeOfBaseClass) {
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

TEST(ClassEqualsRule, DocumentsItself) {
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

TEST(AnyDuplicatedRule, RewritesToAnyDuplicatedWhereAComparisonFits) {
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

TEST(AnyDuplicatedRule, ReportsOnlyTheCleanShapeOfBaseR) {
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

TEST(AnyDuplicatedRule, DocumentsItself) {
  expect_documented(
      *rules::performance::make_any_duplicated_rule(),
      {.first_sentence =
           "Flag `any(duplicated(x))`, which is the purpose-built `anyDuplicated(x) > "
           "0`—faster (it short-circuits and builds no intermediate logical vector) "
           "and clearer.",
       .n_examples = 1,
       .n_findings = 1});
}

// ---------------------------------------------------------------- sprintf

constexpr std::string_view kPointless = "`sprintf()` is pointless because the format has no fields";

std::string missing(int number) {
  return "`sprintf()` format references missing argument " + std::to_string(number);
}

std::string excess(int count) {
  return "`sprintf()` has " + std::to_string(count) + " excess argument(s)";
}

std::string invalid(std::string_view conversion) {
  return "invalid `sprintf()` conversion `" + std::string(conversion) + "`";
}

// A `RuleCase` whose body is computed.
struct SprintfCase {
  std::string_view marked;
  std::string body;
  std::optional<std::string_view> fixed = std::nullopt;
};

void check_sprintf(std::span<const SprintfCase> cases) {
  for (const SprintfCase &c : cases) {
    const RuleCase plain{c.marked, c.fixed, std::nullopt, c.body};
    check_rule_cases("sprintf", std::span<const RuleCase>(&plain, 1),
                     {.applicability = Applicability::Safe});
  }
}

TEST(SprintfRule, ReplacesAFormatWithoutFieldsByTheLiteral) {
  const SprintfCase cases[] = {
      {"label <- «sprintf(\"ready: 100%%\")»\n", std::string(kPointless),
       "label <- \"ready: 100%\"\n"},
      {"«sprintf('ready')»\n", std::string(kPointless), "'ready'\n"},
      {"«sprintf(\"50%%%%\")»\n", std::string(kPointless), "\"50%%\"\n"},
      // Other escapes stay as written.
      {"«sprintf(\"a\\tb %%\")»\n", std::string(kPointless), "\"a\\tb %\"\n"},
      {"«sprintf(fmt = \"done\")»\n", std::string(kPointless), "\"done\"\n"},
      {"x <- «sprintf(\"done\")»[1]\n", std::string(kPointless), "x <- \"done\"[1]\n"},
      // An escape that stands for `%` cannot be written back as it is.
      {"«sprintf('a\\x25\\x25b')»\n", std::string(kPointless)},
      // The fix would lose the comment.
      {"«sprintf(\"done\" # why\n)»\n", std::string(kPointless)},
      // A bare string there would be read as a name.
      {"«sprintf(\"f\")»(x)\n", std::string(kPointless)},
      {"«sprintf(\"f\")» <- 1\n", std::string(kPointless)},
      // R refuses an empty argument with an error, which the literal would
      // turn into a value.
      {"«sprintf(\"100%%\", )»\n", std::string(kPointless)},
  };
  check_sprintf(cases);
  // So it refuses a format over 8,192 bytes.
  const std::string longest(8192, 'a');
  const std::string too_long = longest + "a";
  const std::string at_limit = "«sprintf(\"" + longest + "\")»\n";
  const std::string at_limit_fixed = "\"" + longest + "\"\n";
  const std::string over = "«sprintf(\"" + too_long + "\")»\n";
  const SprintfCase lengths[] = {
      {at_limit, std::string(kPointless), at_limit_fixed},
      {over, std::string(kPointless)},
  };
  check_sprintf(lengths);
  const Diagnostics findings = expect_marked("sprintf", "«sprintf('ready')»\n");
  ASSERT_EQ(findings.size(), 1U);
  EXPECT_EQ(findings[0].message.suggestion, "Use the string literal directly.");
  ASSERT_TRUE(findings[0].fix);
  EXPECT_EQ(findings[0].fix->description, "Replace `sprintf()` with the literal");
}

TEST(SprintfRule, ComparesReferencedAndSuppliedArguments) {
  const SprintfCase cases[] = {
      {"sprintf(«'%s'»)\n", missing(1)},
      {"sprintf(«'%s %s'», x)\n", missing(2)},
      {"sprintf(«'%2$s'», x)\n", missing(2)},
      {"sprintf(«'%99$s'», x)\n", missing(99)},
      {"sprintf(«'%*d'», 5L)\n", missing(2)},
      {"sprintf(«'%1$s%2$s'», x)\n", missing(2)},
      {"«sprintf('%s', x, y)»\n", excess(1)},
      {"«sprintf('%2$s', x, y)»\n", excess(1)},
      {"«sprintf('%5$s', a, b, c, d, e)»\n", excess(4)},
      // Numbered and unnumbered conversions: `%s` takes the first argument.
      {"«sprintf('%1$s %s', x, y)»\n", excess(1)},
      {"«sprintf('%s %1$s', x, y)»\n", excess(1)},
      {"«sprintf('%1$*d', 1L, 2L)»\n", excess(1)},
      {"«sprintf('%.*3$s', x, y, 2L)»\n", excess(1)},
      {"«sprintf('%*s', 3L, a, b)»\n", excess(1)},
      {"sprintf('%2$s %1$s', x, y)\n", ""},
      {"sprintf('%*d', 5, x)\n", ""},
      {"sprintf('%.*f', 2L, x)\n", ""},
      {"sprintf('%*2$d', x, 5L)\n", ""},
      {"sprintf('%2$*1$d', 5L, x)\n", ""},
      {"sprintf('%1$.*2$s', x, 2L)\n", ""},
      {"sprintf('%s %2$s %s', a, b)\n", ""},
      {"sprintf(\"%s: %s\", a, b)\n", ""},
      {"sprintf('%5.*d', 5L, x)\n", ""},
      // Named data arguments count like the others.
      {"sprintf('%s', x = 1)\n", ""},
      {"«sprintf('%s', x = 1, y = 2)»\n", excess(1)},
      // A comment beside an argument is none; an empty slot supplies nothing.
      {"sprintf( # why\n  «'%s'»)\n", missing(1)},
      {"«sprintf('%s', x # why\n, y)»\n", excess(1)},
      {"sprintf(«'%s %s'», x, )\n", missing(2)},
  };
  check_sprintf(cases);
  const Diagnostics findings = expect_marked("sprintf", "sprintf(«'%s'»)\n");
  ASSERT_EQ(findings.size(), 1U);
  EXPECT_EQ(findings[0].message.suggestion, "Supply every argument referenced by the format.");
  EXPECT_FALSE(findings[0].fix);
  const Diagnostics extra = expect_marked("sprintf", "«sprintf('%s', x, y)»\n");
  ASSERT_EQ(extra.size(), 1U);
  EXPECT_EQ(extra[0].message.suggestion, "Remove arguments that the format does not use.");
  EXPECT_FALSE(extra[0].fix);
}

TEST(SprintfRule, ReportsConversionsRRejects) {
  const SprintfCase cases[] = {
      {"sprintf(«'%y'», x)\n", invalid("%y")},
      {"sprintf(«'100%'», x)\n", invalid("%<end>")},
      {"sprintf(«'%5.'», x)\n", invalid("%<end>")},
      {"sprintf(«'%5'», x)\n", invalid("%<end>")},
      {"sprintf(«'%-'», x)\n", invalid("%<end>")},
      {"sprintf(«'%1$'», x)\n", invalid("%<end>")},
      {"sprintf(«'%s%'», x)\n", invalid("%<end>")},
      // R's conversions are `aAdifeEgGosxX`: not `c`, `u` or `F`.
      {"sprintf(«'%c'», 65L)\n", invalid("%c")},
      {"sprintf(«'%u'», 1L)\n", invalid("%u")},
      {"sprintf(«'%F'», 1)\n", invalid("%F")},
      {"sprintf(«'%p'», x)\n", invalid("%p")},
      // No length modifiers, no `'` flag, no percent after a width.
      {"sprintf(«'%ld'», 1L)\n", invalid("%l")},
      {"sprintf(«\"%'d\"», 1L)\n", invalid("%'")},
      {"sprintf(«'%5%'», x)\n", invalid("%%")},
      // One `*` per conversion.
      {"sprintf(«'%*.*f'», 5L, 2L, x)\n", invalid("%*")},
      // Positions run from 1 to 99; other digits before `$` are a width.
      {"sprintf(«'%100$s'», x)\n", invalid("%$")},
      {"sprintf(«'%0$s'», x)\n", invalid("%$")},
      {"sprintf(«'%01$s'», x)\n", invalid("%$")},
      {"sprintf(«'%$s'», x)\n", invalid("%$")},
      {"sprintf(«'%*$s'», 2L, x)\n", invalid("%$")},
      {"sprintf(«'%1$1$s'», x)\n", invalid("%$")},
      // Decoded escapes: `\x25` is a `%`, `\a` a control character.
      {"sprintf(«'done\\x25'»)\n", invalid("%<end>")},
      {"sprintf(«'%\\a'», x)\n", invalid("%\a")},
      {"sprintf('%-08.3f', x)\n", ""},
      {"sprintf('%% %s', x)\n", ""},
      {"sprintf('%#x %+d % d %o %X %i', a, b, c, d, e, f)\n", ""},
      {"sprintf('%a %A %e %E %g %G', a, b, c, d, e, f)\n", ""},
      {"sprintf('%.s', x)\n", ""},
      {"sprintf('\\x25s', x)\n", ""},
      {"sprintf('\\45s', x)\n", ""},
      {"sprintf('\\u0025s \\u{25}s \\U00000025s', a, b, c)\n", ""},
  };
  check_sprintf(cases);
  const Diagnostics findings = expect_marked("sprintf", "sprintf(«'%y'», x)\n");
  ASSERT_EQ(findings.size(), 1U);
  EXPECT_EQ(findings[0].message.suggestion, "Use a conversion supported by base `sprintf()`.");
  EXPECT_FALSE(findings[0].fix);
}

TEST(SprintfRule, ReadsTheFormatAsRMatchesIt) {
  const SprintfCase cases[] = {
      {"sprintf(fmt = '%d', 1L)\n", ""},
      {"sprintf(1L, fmt = '%d')\n", ""},
      {"sprintf(f = «'%d %d'», 1L)\n", missing(2)},
      {"sprintf(x, fm = «'%s %s %s'», y)\n", missing(3)},
      // `f =` names the format: the first argument is data.
      {"sprintf('%s', f = x)\n", ""},
      // A `c()` of literals: each element against the same arguments.
      {"sprintf(c('%s', '%s %s'), x, y)\n", ""},
      {"sprintf(«c('%s', '%s %s')», x)\n", missing(2)},
      {"«sprintf(c('%s', '%s'), x, y)»\n", excess(1)},
      {"sprintf(c('%s', «'%y'»), x)\n", invalid("%y")},
      {"sprintf(«c('%s', # both\n  '%s %s')», x)\n", missing(2)},
      {"«sprintf(c(), x)»\n", excess(1)},
      // Formats that are not literals.
      {"sprintf(msg, x)\n", ""},
      {"sprintf(r'(%s)', x)\n", ""},
      {"sprintf(paste0('%', 's'), x)\n", ""},
      {"sprintf(c('%s', fmt), x)\n", ""},
      {"sprintf(c('%s', ), x)\n", ""},
      {"sprintf()\n", ""},
      {"sprintf(fmt = )\n", ""},
      // `...` may hold any number of arguments: only the format is judged.
      {"f <- function(...) sprintf('%s %s', ...)\n", ""},
      {"f <- function(...) sprintf('done', ...)\n", ""},
      {"f <- function(...) sprintf('%s', x, y, ...)\n", ""},
      {"f <- function(...) sprintf(«'%y'», ...)\n", invalid("%y")},
      // Not base R's `sprintf`.
      {"sprintf <- function(...) NULL\nsprintf('%s')\n", ""},
      {"f <- function(sprintf) sprintf('%s')\n", ""},
      {"base::sprintf('%s')\n", ""},
      {"c <- function(...) NULL\nsprintf(c('%s'))\n", ""},
  };
  check_sprintf(cases);
}

TEST(SprintfRule, DocumentsItself) {
  expect_documented(*rules::correctness::make_sprintf_rule(),
                    {.first_sentence =
                         "Validate literal formats passed to base `sprintf()`: flag invalid "
                         "conversions, definitely missing or excess arguments, and a call whose "
                         "format contains no fields.",
                     .n_examples = 1,
                     .n_findings = 1});
}

// The decoder and scanner on their own: what a format references.
TEST(SprintfFormat, DecodesEscapesAsRReadsThem) {
  struct DecodeCase {
    std::string_view contents;
    std::string_view text;
    bool escaped_percent;
  };
  const DecodeCase cases[] = {
      {"a%%b", "a%%b", false},
      {"\\x25s", "%s", true},
      {"\\x41\\x4", "A\x04", false},
      {"\\xg", "g", false},
      {"\\45", "%", true},
      {"\\1015", "A5", false},
      {"\\777", "", false},
      {"\\u0025 \\u{25} \\U{00000025}", "% % %", true},
      {"\\u00e9", "\xC3\xA9", false},
      {"\\n\\t\\\\\\\"", "\n\t\\\"", false},
      {"\\q", "q", false},
      {"tail\\", "tail\\", false},
  };
  for (const DecodeCase &c : cases) {
    SCOPED_TRACE(c.contents);
    const rules::correctness::DecodedFormat decoded =
        rules::correctness::decode_format_literal(c.contents);
    EXPECT_EQ(decoded.text, c.text);
    EXPECT_EQ(decoded.escaped_percent, c.escaped_percent);
  }
}

TEST(SprintfFormat, ScansConversionsAndTheArgumentsTheyTake) {
  struct ScanCase {
    std::string_view format;
    std::set<std::uint64_t> referenced;
    std::size_t conversions;
    std::optional<std::string_view> invalid = std::nullopt;
  };
  const ScanCase cases[] = {
      {"plain", {}, 0},          {"%%", {}, 0},
      {"%s: %s", {1, 2}, 2},     {"%5$s", {5}, 1},
      {"%2$s %s %s", {1, 2}, 3}, {"%*d", {1, 2}, 1},
      {"%-*.3f", {1, 2}, 1},     {"%.*f", {1, 2}, 1},
      {"%*3$d", {1, 3}, 1},      {"%2$.*1$f", {1, 2}, 1},
      {"%10.4f%%", {1}, 1},      {"%s %y", {1}, 1, "%y"},
      {"%", {}, 0, "%<end>"},    {"%*.*d", {1}, 0, "%*"},
  };
  for (const ScanCase &c : cases) {
    SCOPED_TRACE(c.format);
    rules::correctness::FormatScan scan;
    rules::correctness::scan_format(c.format, scan);
    EXPECT_EQ(scan.referenced, c.referenced);
    EXPECT_EQ(scan.conversions, c.conversions);
    EXPECT_EQ(scan.invalid, c.invalid);
  }
}

} // namespace
} // namespace orvex::linter::testing
