// R's extended regular expressions in RE2's syntax: each pattern against
// names, with the answers R's `grepl()` gives.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "src/project/r_regex.hpp"

namespace orvex::project {
namespace {

// One row of the match table: a pattern in R's syntax, a text to search in, and whether R finds
// the pattern anywhere in that text.
struct MatchCase {
  // A view into a string literal, which lives for the whole program, so the table can hold views
  // without owning their text.
  std::string_view pattern;
  // Letters outside ASCII are written as their UTF-8 bytes, so `\xC3\xA9` is one letter. A hex
  // escape takes every hex digit after it, so a letter from a to f placed right behind one needs a
  // split literal.
  std::string_view name;
  bool r_matches;
};

// Each row goes through three steps: translate, compile with RE2, search. A fault in the first two
// ends the test, while a wrong answer is recorded and the next row still runs.
TEST(RRegexTest, MatchesWhatRsGreplMatches) {
  const std::vector<MatchCase> cases = {
      // A repetition with nothing before it repeats the empty string.
      {"*", "a", true},
      {"*", ".__x", true},
      {"+a", "a", true},
      {"+a", "+a", true},
      {"^*a", "a", true},
      {"^*a", "*a", false},
      {"^*a", "ba", false},
      {"a|*b", "xb", true},
      {"(*a)", "a", true},
      {"{1}a", "a", true},
      {"a(*)", "b", false},
      // A backslash in brackets is an ordinary character.
      {"^[^\\.]", ".a", false},
      {"^[^\\.]", "\\a", false},
      {"^[^\\.]", "a", true},
      {"[\\d]", "d", true},
      {"[\\d]", "1", false},
      {"[\\w]", "\\", true},
      {"[a\\]]", "\\]", true},
      {"[a\\]]", "a", false},
      // A `]` first in brackets, a `-` at either end or as a range's end.
      {"[]a]", "]", true},
      {"[^]a]", "]", false},
      {"[^]a]", "b", true},
      {"[a-]", "-", true},
      {"[%--]", "+", true},
      {"[:alpha:]", ":", true},
      {"[:alpha:]", "x", false},
      // POSIX classes and escapes take every letter.
      {"^tcl[[:alnum:]]*($|<-)", "tclvalue<-", true},
      {"^tcl[[:alnum:]]*($|<-)", "tcl.x", false},
      {"[[:alpha:]]", "\xC3\xA9", true},
      {"[^[:alpha:]]", "a", false},
      {"[[:alpha:]_]", "_", true},
      {"\\w", "\xC3\xA9", true},
      {"\\w+", ".", false},
      {"\\d", "1", true},
      {"\\D", "1", false},
      {"\\s", " ", true},
      {"\\Bb", "ab", true},
      {"\\Bb", "b", false},
      // Intervals: `{,n}`, and one repeating a repetition.
      {"a{,2}b", "b", true},
      {"a{2}{3}", "aaaaaa", true},
      {"a{2}{3}", "aa", false},
      {"a*{2}", "b", true},
      {"a{2}?", "a", false},
      {"a+?", "a", true},
      // Unknown escapes are the character; `\Q…\E` quotes.
      {"\\y", "y", true},
      {"\\y", "a", false},
      {"\\_", "_", true},
      {"\\`a", "a", false},
      {"\\u0041", "u0041", true},
      {"\\x41", "A", true},
      {"\\x{41}", "A", true},
      {"\\Qa.\\E", "a.", true},
      {"\\Qa.\\E", "ab", false},
      {"\\Qa.", "ab", false},
      // Unmatched `)` and `}` are literals; groups, flags and anchors.
      {")", ")", true},
      {")", "a", false},
      {"}", "}", true},
      {"(|a)", "x", true},
      {"x(?)", "x", true},
      {"(?i)A", "a", true},
      {"(?i:A)b", "aB", false},
      {"(?n)a", "a", true},
      {"$a", "a", false},
      {"a^b", "ab", false},
      {"", "a", true},
      {"\xC3\xA4", "a", false},
      {"[\xC3\xA9]", "\xC3\xA9", true},
  };
  for (const MatchCase &c : cases) {
    const RRegexTranslation translated = translate_r_regex(c.pattern);
    ASSERT_EQ(translated.status, RRegexStatus::Translated) << c.pattern;
    // RE2's default options read pattern and text as UTF-8, which lets `[\xC3\xA9]` hold one
    // letter and not two bytes.
    const re2::RE2 re(translated.re2);
    // RE2 reports a bad pattern through `ok()` and then matches nothing. Without this check a row
    // that expects false would pass on a pattern that never compiled.
    ASSERT_TRUE(re.ok()) << c.pattern << " as " << translated.re2;
    // `PartialMatch` searches anywhere in the text, so `a|*b` is found in `xb`, while `^*a` misses
    // `ba` through its own anchor.
    EXPECT_EQ(re2::RE2::PartialMatch(c.name, re), c.r_matches)
        << c.pattern << " on " << c.name << " as " << translated.re2;
  }
}

// `Invalid` stands for patterns R refuses too. `Unsupported` stands for back references and the
// word edges `\<` and `\>`, which RE2 has no syntax for. Only the status is compared.
TEST(RRegexTest, PatternsRRefusesOrRe2CannotExpress) {
  struct Case {
    std::string_view pattern;
    RRegexStatus status;
  };
  const std::vector<Case> cases = {
      {"a**", RRegexStatus::Invalid},        {"a*+", RRegexStatus::Invalid},
      {"a{", RRegexStatus::Invalid},         {"a{1", RRegexStatus::Invalid},
      {"a{x}", RRegexStatus::Invalid},       {"{", RRegexStatus::Invalid},
      {"a{1,2,3}", RRegexStatus::Invalid},   {"a{2,1}", RRegexStatus::Invalid},
      {"a{256}", RRegexStatus::Invalid},     {"(", RRegexStatus::Invalid},
      {"[", RRegexStatus::Invalid},          {"[abc", RRegexStatus::Invalid},
      {"\\", RRegexStatus::Invalid},         {"a\\", RRegexStatus::Invalid},
      {"[[=a=]]", RRegexStatus::Invalid},    {"[[.-.]]", RRegexStatus::Invalid},
      {"[[:word:]]", RRegexStatus::Invalid}, {"[[:alpha:]-z]", RRegexStatus::Invalid},
      {"[z-a]", RRegexStatus::Invalid},      {"[a-c-e]", RRegexStatus::Invalid},
      {"(?x)a", RRegexStatus::Invalid},      {"(a)\\1", RRegexStatus::Unsupported},
      {"\\1", RRegexStatus::Unsupported},    {"\\<a", RRegexStatus::Unsupported},
      {"a\\>", RRegexStatus::Unsupported},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(translate_r_regex(c.pattern).status, c.status) << c.pattern;
  }
}

// A lone `[` gets a backslash, and so does `[<-` behind another character: `^x[<-` becomes
// `^x\[<-`. At the very start, or already escaped, `[<-` stays as it is, as do patterns whose
// brackets close.
TEST(RRegexTest, LsRewritesAnUnclosedBracket) {
  struct Case {
    std::string_view pattern;
    std::string_view rewritten;
  };
  const std::vector<Case> cases = {
      {"[", "\\["},   {"^x[<-", "^x\\[<-"}, {"\\[<-", "\\[<-"},
      {"[<-", "[<-"}, {"^[^.]", "^[^.]"},   {"^a", "^a"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ls_pattern(c.pattern), c.rewritten) << c.pattern;
  }
}

} // namespace
} // namespace orvex::project
