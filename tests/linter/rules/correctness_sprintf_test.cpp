// The `sprintf` rule, which reads the format literal of a `sprintf()` call
// as R does and checks the arguments against it, and the format decoder and
// scanner it rests on. Each case marks the range the rule reports and gives
// the text its fix leaves, or none when the finding carries no fix.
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

TEST(Sprintf, ReplacesAFormatWithoutFieldsByTheLiteral) {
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

TEST(Sprintf, ComparesReferencedAndSuppliedArguments) {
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

TEST(Sprintf, ReportsConversionsRRejects) {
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

TEST(Sprintf, ReadsTheFormatAsRMatchesIt) {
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

TEST(Sprintf, DocumentsItself) {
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
