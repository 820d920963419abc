// Suppression directives: what each directive of a small R or DESCRIPTION
// text covers, how `off` pairs with `on`, which findings are silenced, and
// which directives are marked used.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-parser/dcf/parser.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/linter/diagnostic.hpp"
#include "src/linter/suppression/suppressions.hpp"

namespace orvex::linter::suppression {
namespace {

using cst::TextSpan;

// The parse tree is a local and is gone on return, so the tests work only with what the returned
// Suppressions holds and with the text they passed in, which its ranges index.
Suppressions of_r(std::string_view text) {
  const cst::ParseResult parsed = parser::core::parse(text, parser::core::ParseOptions{});
  return collect_suppressions(parsed.root());
}

// A DESCRIPTION text goes through the DCF parser but ends in the same Suppressions type, so
// target_text, slice and is_suppressed serve both kinds of text.
Suppressions of_description(std::string_view text) {
  const cst::ParseResult parsed = dcf::parser::parse(text);
  return collect_description_suppressions(dcf::dcf_document(parsed));
}

// The span of the first occurrence of `needle` in `text`.
TextSpan span_of(std::string_view text, std::string_view needle) {
  const std::size_t at = text.find(needle);
  // EXPECT and not ASSERT, because a failing ASSERT returns without a value and does not compile
  // in a function that returns a span. The test is marked failed here, and the check below leaves
  // before npos can be narrowed into an offset.
  EXPECT_NE(at, std::string_view::npos) << "'" << needle << "' is not in the text";
  if (at == std::string_view::npos) {
    return {};
  }
  // The span is half-open and counts bytes: for the text "ab\ncd" and the needle "cd" it is {3,
  // 5}.
  return {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at + needle.size())};
}

// "<file>", "<none>", or the covered text.
std::string target_text(std::string_view text, const SuppressionTarget &target) {
  switch (target.kind) {
  case SuppressionTarget::Kind::WholeFile:
    return "<file>";
  case SuppressionTarget::Kind::None:
    return "<none>";
  case SuppressionTarget::Kind::Range:
    // The range has to start within the text or at its end, since substr throws std::out_of_range
    // beyond that. Newlines at the edges of the range stay in the result, and the expected texts
    // of the `off` and DESCRIPTION cases spell them out.
    return std::string(text.substr(target.range.start, target.range.length()));
  }
  // Reached when the kind is none of the enumerators above. No case expects this string, so such a
  // value fails the comparison.
  return "<?>";
}

// The result points into `text`, which has to outlive it. The tests pass string literals, so their
// slices stay valid throughout.
std::string_view slice(std::string_view text, TextSpan span) {
  return text.substr(span.start, span.length());
}

// --- What a skip covers

struct TargetCase {
  // Becomes the last part of the test's name, so it must be unique within its suite and made of
  // letters, digits and underscores, as googletest requires.
  std::string_view name;
  std::string_view text;
  // The expected target in the form target_text gives it: the covered text, or one of its
  // bracketed words when there is no range.
  std::string_view target;
};

class RSkipTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(RSkipTarget, CoversTheNextElement) {
  const TargetCase &c = GetParam();
  const Suppressions suppressions = of_r(c.text);
  // ASSERT stops the test here when the count is wrong, because the next line indexes the first
  // directive.
  ASSERT_EQ(suppressions.directives.size(), 1U);
  EXPECT_EQ(target_text(c.text, suppressions.directives[0].target), c.target);
}

// The search for a target stays inside the construct that holds the comment. In `f(a, # orvex-lint
// skip x\n)\nnext()` no argument follows, so nothing is covered and `next()` is not reached. A
// block differs: with no statement left the closing brace is the target. A directive that trails
// code covers what comes next and not its own line, so after `x <- 1 # ...` the target is `y <-
// 2`.
INSTANTIATE_TEST_SUITE_P(
    Cases, RSkipTarget,
    ::testing::Values(
        TargetCase{"NextStatement", "# orvex-lint skip x\nbrowser()\ny <- 1\n", "browser()"},
        TargetCase{"PastBlankLinesAndComments", "# orvex-lint skip x\n\n# note\n\nf(1)\ng(2)\n",
                   "f(1)"},
        TargetCase{"AfterCodeOnTheSameLine", "x <- 1 # orvex-lint skip x\ny <- 2\n", "y <- 2"},
        TargetCase{"NextArgument", "f(a, # orvex-lint skip x\n  b, c)\n", "b"},
        TargetCase{"FirstArgument", "f(# orvex-lint skip x\n  b, c)\n", "b"},
        TargetCase{"NamedArgument", "f(a,\n  # orvex-lint skip x\n  n = 1)\n", "n = 1"},
        TargetCase{"ArgumentAfterAnotherComment", "f(# orvex-lint skip x\n  # note\n  b)\n", "b"},
        TargetCase{"ArgumentAfterADocBlock", "f(# orvex-lint skip x\n  #' doc\n  b)\n", "b"},
        TargetCase{"LastArgumentCoversNothing", "f(a, # orvex-lint skip x\n)\nnext()\n", "<none>"},
        TargetCase{"LastInBlockCoversTheClosingBrace",
                   "function() {\n  x\n  # orvex-lint skip x\n}\nnext()\n", "}"},
        TargetCase{"InsideBlockCoversTheNextStatement",
                   "if (a) {\n  # orvex-lint skip x\n  f(1)\n  g(2)\n}\n", "f(1)"},
        TargetCase{"EndOfFileCoversNothing", "x\n# orvex-lint skip x\n", "<none>"},
        TargetCase{"SkipFileCoversTheFile", "x\n# orvex-lint skip-file x\n", "<file>"},
        TargetCase{"LegacySkipFile", "# orvex-ignore-file x\ny\n", "<file>"}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

// A second fixture over the same case type is needed because an instantiation runs its cases
// through all the TEST_P bodies of its fixture. With a shared one, the DESCRIPTION texts would
// also go through the R parser.
class DescriptionSkipTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(DescriptionSkipTarget, CoversAField) {
  const TargetCase &c = GetParam();
  const Suppressions suppressions = of_description(c.text);
  ASSERT_EQ(suppressions.directives.size(), 1U);
  EXPECT_EQ(target_text(c.text, suppressions.directives[0].target), c.target);
}

// A field's target includes its final newline, unlike an R element. A directive between
// continuation lines covers the whole field, so the range begins before the directive and contains
// the directive's own comment.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptionSkipTarget,
    ::testing::Values(
        TargetCase{"LineBeforeAField",
                   "Package: a\n# orvex-lint skip description-unknown-field\nFoo: bar\n",
                   "Foo: bar\n"},
        TargetCase{"BeforeTheFirstRecord", "# orvex-lint skip x\nPackage: a\nFoo: b\n",
                   "Package: a\n"},
        TargetCase{"AfterBlankLines", "Package: a\n\n# orvex-lint skip x\n\nFoo: b\n", "Foo: b\n"},
        TargetCase{"InsideContinuationLinesCoversTheWholeField",
                   "Package: a\nDescription: one\n  two\n# orvex-lint skip x\n  three\nFoo: b\n",
                   "Description: one\n  two\n# orvex-lint skip x\n  three\n"},
        TargetCase{"EndOfFileCoversNothing", "Package: a\n# orvex-lint skip x\n", "<none>"}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

// --- How a directive reads

struct FormCase {
  std::string_view name;
  std::string_view text;
  // Empty means the directive names no rule and does not count as a blanket either; Blanket
  // applies whatever the rule; Named applies to the rule spelled in `word`.
  DirectiveRule::Kind rule;
  std::string_view word; // the rule word for a named rule
  DirectiveScope scope;
  DirectiveAction action;
  // True for the `orvex-ignore` and `orvex-ignore-file` spellings, which carry their action in the
  // prefix instead of in a word after it.
  bool legacy;
  // The text after the colon with the blanks around it removed. It is nullopt without a colon and
  // also when only blanks follow one, as in `off browser:   `.
  std::optional<std::string_view> reason;
  // The word that makes the comment a directive, without the hash sign or the colon that may
  // follow it.
  std::string_view prefix;
  bool indexed; // in `blanket` or `by_rule`
};

class DirectiveForm : public ::testing::TestWithParam<FormCase> {};

TEST_P(DirectiveForm, ReadsRuleScopeActionAndReason) {
  const FormCase &c = GetParam();
  const Suppressions suppressions = of_r(c.text);
  ASSERT_EQ(suppressions.directives.size(), 1U);
  EXPECT_TRUE(suppressions.malformed.empty());
  const SuppressionDirective &found = suppressions.directives[0];
  EXPECT_EQ(found.rule.kind, c.rule);
  EXPECT_EQ(found.rule.word, c.word);
  // The rule range is compared for named rules alone, since the other kinds have no word in the
  // text to point at.
  if (found.rule.is_named()) {
    EXPECT_EQ(slice(c.text, found.rule_range), c.word);
  }
  EXPECT_EQ(found.scope, c.scope);
  EXPECT_EQ(found.action, c.action);
  EXPECT_EQ(found.legacy, c.legacy);
  EXPECT_EQ(found.reason, c.reason);
  EXPECT_EQ(slice(c.text, found.prefix_range), c.prefix);
  // The stored comment and its range must agree, and both begin at the hash sign even when code
  // comes first: in `f() # orvex-lint skip browser: debugging aid` the range starts at offset 4.
  EXPECT_EQ(found.comment, slice(c.text, found.comment_range));
  EXPECT_EQ(found.comment.front(), '#');
  // Each text holds a single directive, so an entry in either index can only come from that one.
  const bool indexed = !suppressions.blanket.empty() || !suppressions.by_rule.empty();
  EXPECT_EQ(indexed, c.indexed);
}

using Kind = DirectiveRule::Kind;
using Scope = DirectiveScope;
using Action = DirectiveAction;

// Whether a missing rule means "all rules" depends on the prefix. `orvex skip` is a blanket as it
// stands, while `orvex-lint skip` needs a reason to become one and otherwise is Empty and stays
// out of the indexes. The rule word ends at a blank, so `skip browser, other` names the rule
// `browser,` with its comma, and `other` is neither a second rule nor a reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirectiveForm,
    ::testing::Values(
        FormCase{"LintSkipWithoutRuleNamesNothing", "# orvex-lint skip\nx\n", Kind::Empty, "",
                 Scope::Lint, Action::Skip, false, std::nullopt, "orvex-lint", false},
        FormCase{"LintSkipWithReasonIsBlanket", "# orvex-lint skip: generated\nx\n", Kind::Blanket,
                 "", Scope::Lint, Action::Skip, false, "generated", "orvex-lint", true},
        FormCase{"GeneralSkipIsBlanket", "# orvex skip\nx\n", Kind::Blanket, "", Scope::General,
                 Action::Skip, false, std::nullopt, "orvex", true},
        FormCase{"FormatSkipIsNotIndexed", "# orvex-format skip\nx\n", Kind::Empty, "",
                 Scope::Format, Action::Skip, false, std::nullopt, "orvex-format", false},
        FormCase{"NamedRule", "f() # orvex-lint skip browser: debugging aid\nx\n", Kind::Named,
                 "browser", Scope::Lint, Action::Skip, false, "debugging aid", "orvex-lint", true},
        FormCase{"CommaListIsOneWord", "# orvex-lint skip browser, other\nx\n", Kind::Named,
                 "browser,", Scope::Lint, Action::Skip, false, std::nullopt, "orvex-lint", true},
        FormCase{"EmptyReasonIsNone", "# orvex-lint off browser:   \nx\n", Kind::Named, "browser",
                 Scope::Lint, Action::Off, false, std::nullopt, "orvex-lint", true},
        FormCase{"OnIsNotIndexed", "# orvex-lint on\nx\n", Kind::Empty, "", Scope::Lint, Action::On,
                 false, std::nullopt, "orvex-lint", false},
        FormCase{"LegacySkip", "# orvex-ignore browser\nx\n", Kind::Named, "browser", Scope::Lint,
                 Action::Skip, true, std::nullopt, "orvex-ignore", true},
        FormCase{"LegacySkipFile", "# orvex-ignore-file: old\nx\n", Kind::Blanket, "", Scope::Lint,
                 Action::SkipFile, true, "old", "orvex-ignore-file", true}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

// The prefix must follow a single hash sign and be a whole word, which rules out `##`, `#'` and
// `orvex-lintx`. The bare `orvex` prefix is also lenient: `# orvex is great` is plain prose and
// gives no malformed entry, whereas an unknown action after `orvex-lint` is reported.
TEST(Suppressions, OrdinaryCommentsGiveNothing) {
  for (const std::string_view text :
       {"", "x <- 1\n", "# a comment\nx <- 1 # orvex is great\n", "## orvex-lint skip x\ny\n",
        "#' orvex-lint skip x\ny <- 1\n", "# orvex-lintx skip x\ny\n"}) {
    const Suppressions suppressions = of_r(text);
    EXPECT_TRUE(suppressions.directives.empty()) << text;
    EXPECT_TRUE(suppressions.malformed.empty()) << text;
    EXPECT_TRUE(suppressions.blanket.empty()) << text;
    EXPECT_TRUE(suppressions.by_rule.empty()) << text;
  }
}

// --- Malformed directives

struct MalformedCase {
  std::string_view name;
  std::string_view text;
  DirectiveErrorKind problem;
  // The word the problem is pinned on. When the action is missing there is no such word, so the
  // prefix itself is expected.
  std::string_view word;
  DirectiveScope scope;
};

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, IsReportedWithItsWord) {
  const MalformedCase &c = GetParam();
  const Suppressions suppressions = of_r(c.text);
  // A malformed comment is listed in `malformed` and must not appear among the directives as well,
  // or it could silence findings.
  EXPECT_TRUE(suppressions.directives.empty());
  ASSERT_EQ(suppressions.malformed.size(), 1U);
  const MalformedDirective &found = suppressions.malformed[0];
  EXPECT_EQ(found.problem, c.problem);
  EXPECT_EQ(found.text, c.word);
  EXPECT_EQ(slice(c.text, found.range), c.word);
  EXPECT_EQ(found.scope, c.scope);
  // Cuts the text from its first hash sign up to the newline, so the comment range is expected to
  // leave the newline out. The case's text must contain a hash sign: with npos as its start,
  // substr throws.
  const std::string_view line = c.text.substr(c.text.find('#'));
  EXPECT_EQ(slice(c.text, found.comment_range), line.substr(0, line.find('\n')));
}

// The directive follows `x <- 1\n`, which takes 7 bytes, so a range counted from the start of the
// comment would slice the wrong text. In the first case the comment starts at offset 7 and
// `browser` is {23, 30}.
INSTANTIATE_TEST_SUITE_P(
    Cases, Malformed,
    ::testing::Values(MalformedCase{"WordAfterOn", "x <- 1\n# orvex-lint on browser\n",
                                    DirectiveErrorKind::UnexpectedRule, "browser", Scope::Lint},
                      MalformedCase{"WordAfterFormatAction", "x <- 1\n# orvex-format off foo\n",
                                    DirectiveErrorKind::UnexpectedRule, "foo", Scope::Format},
                      MalformedCase{"LegacyWithAction", "x <- 1\n# orvex-ignore skip\n",
                                    DirectiveErrorKind::LegacyVerb, "skip", Scope::Lint},
                      MalformedCase{"UnknownAction", "x <- 1\n# orvex-lint SKIP browser\n",
                                    DirectiveErrorKind::InvalidVerb, "SKIP", Scope::Lint},
                      MalformedCase{"MissingAction", "x <- 1\n# orvex-lint: why\n",
                                    DirectiveErrorKind::MissingVerb, "orvex-lint", Scope::Lint}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

// --- Pairing off with on

TEST(Suppressions, OffPairsWithTheFirstLaterOnOfItsScope) {
  struct Case {
    std::string_view text;
    // One entry for each directive in text order, an `on` included. `targets` must have the same
    // length, because the loop below takes its bound from `paired`.
    std::vector<bool> paired;
    // The target of each directive, as `target_text` shows it.
    std::vector<std::string_view> targets;
  };
  // An `off` covers the text from the end of its own comment to the start of the `on` that closes
  // it. In the first case the `off` comment ends at offset 24 and the `on` begins at 35, so the
  // range is {24, 35}: the newline, `browser()` and its newline. An `on` has no target itself, and
  // one that finds nothing open stays unpaired, like the last of the two in the fourth text.
  const Case cases[] = {
      {"# orvex-lint off browser\nbrowser()\n# orvex-lint on\nz\n",
       {true, true},
       {"\nbrowser()\n", "<none>"}},
      {"# orvex-lint off browser\nbrowser()\n", {false}, {"\nbrowser()\n"}},
      // The scopes differ: the lint off runs to the end of the file and the
      // general on closes nothing.
      {"# orvex-lint off\nx\n# orvex on\ny\n", {false, false}, {"\nx\n# orvex on\ny\n", "<none>"}},
      // One on closes every open off of its scope, whatever rules they name.
      {"# orvex-lint off a\nx\n# orvex-lint off b\ny\n# orvex-lint on\nz\n# orvex-lint on\n",
       {true, true, true, false},
       {"\nx\n# orvex-lint off b\ny\n", "\ny\n", "<none>", "<none>"}},
      {"# orvex-format off\nx\n# orvex-format on\n", {true, true}, {"\nx\n", "<none>"}},
      {"# orvex-lint on\nx\n", {false}, {"<none>"}},
  };
  for (const Case &c : cases) {
    const Suppressions suppressions = of_r(c.text);
    // Both expected lists are indexed next to the directives, so a wrong count has to end the test
    // before the loop.
    ASSERT_EQ(suppressions.directives.size(), c.paired.size()) << c.text;
    for (std::size_t i = 0; i < c.paired.size(); ++i) {
      EXPECT_EQ(suppressions.directives[i].paired, c.paired[i]) << c.text << " #" << i;
      EXPECT_EQ(target_text(c.text, suppressions.directives[i].target), c.targets[i])
          << c.text << " #" << i;
    }
  }
}

// The indexes returned by of_r are already built, so another finish() must rebuild them and not
// add to them. An appending version would list the blanket `# orvex skip` twice. The text has a
// closed `off`, a blanket and two directives naming `a`, which puts entries in both indexes.
TEST(Suppressions, FinishTwiceGivesTheSameIndex) {
  const std::string_view text =
      "# orvex-lint off a\nx\n# orvex-lint on\n# orvex skip\ny\n# orvex-lint skip a\nz\n";
  Suppressions suppressions = of_r(text);
  // A copy, because finish() changes the object in place and would leave nothing to compare with.
  const Suppressions once = suppressions;
  suppressions.finish(static_cast<std::uint32_t>(text.size()));
  EXPECT_EQ(suppressions.directives, once.directives);
  EXPECT_EQ(suppressions.blanket, once.blanket);
  EXPECT_EQ(suppressions.by_rule, once.by_rule);
}

// --- Which findings are covered

struct CoverCase {
  std::string_view name;
  std::string_view text;
  // The rule the finding is reported under, which a named directive must match. Blanket cases use
  // names that no directive in the text mentions.
  std::string_view rule;
  std::string_view finding; // the first occurrence of this text is the finding
  bool covered;
};

class Covering : public ::testing::TestWithParam<CoverCase> {};

// A finding is suppressed when its whole span lies inside the target of a directive for its rule;
// overlap is not enough. In `# orvex-lint off browser\nbrowser()\n` the target starts at 24, so
// the finding `browser\nbrowser()`, which starts at 17 in the comment, is kept.
TEST_P(Covering, DecidesWhetherAFindingIsSuppressed) {
  const CoverCase &c = GetParam();
  const Suppressions suppressions = of_r(c.text);
  EXPECT_EQ(suppressions.is_suppressed(c.rule, span_of(c.text, c.finding)), c.covered);
}

// Blanket directives spare findings that lie wholly inside a directive comment, malformed ones
// included, so a `skip-file` cannot hide reports about the directives themselves. A finding that
// reaches beyond the comment gets no such exemption: in `x # orvex skip-file` the comment is {2,
// 19}, the finding `x # orvex` is {0, 9}, and it is covered. Naming the rule lifts the exemption,
// as `skip-file meta` does in the last case. Format directives silence no lint finding at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, Covering,
    ::testing::Values(
        CoverCase{"SkipWithoutRuleCoversNothing", "# orvex-lint skip\nbrowser()\n", "browser",
                  "browser()", false},
        CoverCase{"BlanketCoversAnyRule", "# orvex-lint skip: generated\nf(1)\nf(2)\n", "any",
                  "f(1)", true},
        CoverCase{"BlanketCoversPartOfTheElement", "# orvex-lint skip: generated\nf(1)\nf(2)\n",
                  "any", "1", true},
        CoverCase{"BlanketStopsAtTheElement", "# orvex-lint skip: generated\nf(1)\nf(2)\n", "any",
                  "f(2)", false},
        CoverCase{"GeneralSkipIsBlanket", "# orvex skip\nf(1)\n", "any", "f(1)", true},
        CoverCase{"FormatSkipCoversNoLintFinding", "# orvex-format skip\nf(1)\n", "any", "f(1)",
                  false},
        CoverCase{"NamedCoversItsRule", "# orvex-lint skip browser\nbrowser()\n", "browser",
                  "browser()", true},
        CoverCase{"NamedSparesOtherRules", "# orvex-lint skip browser\nbrowser()\n", "other",
                  "browser()", false},
        CoverCase{"CommaListCoversNeitherName", "# orvex-lint skip browser, other\nbrowser()\n",
                  "browser", "browser()", false},
        CoverCase{"LegacySkip", "# orvex-ignore browser\nbrowser()\n", "browser", "browser()",
                  true},
        CoverCase{"SkipFile", "x\n# orvex-lint skip-file browser\nbrowser()\n", "browser", "x",
                  true},
        CoverCase{"OffWithoutOnRunsToTheEnd", "x\n# orvex-lint off browser\nf()\nbrowser()\n",
                  "browser", "browser()", true},
        CoverCase{"OffStartsAfterItsComment", "x\n# orvex-lint off browser\nbrowser()\n", "browser",
                  "x", false},
        CoverCase{"FindingInsideTheOffComment", "# orvex-lint off browser\nbrowser()\n", "browser",
                  "browser", false},
        CoverCase{"FindingAcrossTheOffCommentEnd", "# orvex-lint off browser\nbrowser()\n",
                  "browser", "browser\nbrowser()", false},
        CoverCase{"OnEndsTheRegion", "# orvex-lint off browser\nf()\n# orvex-lint on\nbrowser()\n",
                  "browser", "browser()", false},
        CoverCase{"InsideThePairedRegion",
                  "# orvex-lint off browser\nbrowser()\n# orvex-lint on\nf()\n", "browser",
                  "browser()", true},
        CoverCase{"GeneralOnDoesNotCloseALintOff",
                  "# orvex-lint off browser\nf()\n# orvex on\nbrowser()\n", "browser", "browser()",
                  true},
        CoverCase{"FormatOffCoversNoLintFinding", "# orvex-format off\nf()\n", "any", "f()", false},
        CoverCase{"BlanketSparesADirectiveComment", "# orvex-lint skip-file: all\n", "meta",
                  "# orvex-lint skip-file: all", false},
        CoverCase{"BlanketSparesPartOfADirectiveComment",
                  "# orvex-lint skip-file: all\n# orvex-lint skip browser\nx\n", "meta", "browser",
                  false},
        CoverCase{"BlanketSparesAMalformedComment", "# orvex skip-file\n# orvex-lint on x\n",
                  "meta", "# orvex-lint on x", false},
        CoverCase{"BlanketCoversAFindingBeyondTheComment", "x # orvex skip-file\n", "meta",
                  "x # orvex", true},
        CoverCase{"NamedCoversADirectiveComment",
                  "# orvex-lint skip-file meta\n# orvex-lint skip-file: all\n", "meta",
                  "# orvex-lint skip-file: all", true}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

// The directive's target is `Foo: bar\n`, so a finding on the field's name alone is inside it, the
// next field is outside, and another rule on the same name is still reported.
TEST(Suppressions, DescriptionSkipCoversItsField) {
  const std::string_view text =
      "Package: a\n# orvex-lint skip description-unknown-field\nFoo: bar\nBaz: qux\n";
  const Suppressions suppressions = of_description(text);
  EXPECT_TRUE(suppressions.is_suppressed("description-unknown-field", span_of(text, "Foo")));
  EXPECT_FALSE(suppressions.is_suppressed("description-unknown-field", span_of(text, "Baz")));
  EXPECT_FALSE(suppressions.is_suppressed("other", span_of(text, "Foo")));
}

TEST(Suppressions, DescriptionMalformedDirective) {
  const std::string_view text = "Package: a\n# orvex-lint on x\nFoo: bar\n";
  const Suppressions suppressions = of_description(text);
  EXPECT_TRUE(suppressions.directives.empty());
  // The DESCRIPTION route must report the same problem as the R one, with a range into the full
  // text and not into the comment line.
  ASSERT_EQ(suppressions.malformed.size(), 1U);
  EXPECT_EQ(suppressions.malformed[0].problem, DirectiveErrorKind::UnexpectedRule);
  EXPECT_EQ(slice(text, suppressions.malformed[0].range), "x");
}

// --- Filtering findings

TEST(Suppressions, ApplyRemovesCoveredFindingsAndMarksEveryCoveringDirective) {
  // The first two directives share the target `browser()`, since the search for the next element
  // passes over the comment between them. The third covers `z` but names a rule that no finding
  // has.
  const std::string_view text = "# orvex-lint skip browser\n"
                                "# orvex-lint skip: reviewed\n"
                                "browser()\n"
                                "y\n"
                                "# orvex-lint skip unused\n"
                                "z\n";
  const Suppressions suppressions = of_r(text);
  ASSERT_EQ(suppressions.directives.size(), 3U);
  // The covered finding sits between two that stay, so the result shows both the removal and that
  // the order of the others is kept.
  std::vector<LintDiagnostic> findings = {
      make_diagnostic("first", span_of(text, "y"), "kept first"),
      make_diagnostic("browser", span_of(text, "browser()"), "covered twice"),
      make_diagnostic("other", span_of(text, "z"), "kept second"),
  };
  // Edits `findings` in place and returns one flag for each directive, at the directive's position
  // in `directives`.
  const std::vector<bool> used = apply_suppressions(suppressions, findings);
  // Both covering directives are marked, not just the first that matches; otherwise a redundant
  // one would look unused. The third stays false because its range fits the finding on `z` but its
  // rule does not.
  EXPECT_EQ(used, (std::vector<bool>{true, true, false}));
  ASSERT_EQ(findings.size(), 2U);
  EXPECT_EQ(findings[0].message.body, "kept first");
  EXPECT_EQ(findings[1].message.body, "kept second");
}

TEST(Suppressions, MatchesListsBlanketThenNamedDirectives) {
  const std::string_view text = "# orvex-lint skip-file browser\n# orvex skip\nbrowser()\n";
  const Suppressions suppressions = of_r(text);
  // Starts with a stale entry to show that the call replaces the list and does not append to it.
  std::vector<std::uint32_t> matches = {7};
  // Needs a slot for each directive, since a match is marked by the directive's index.
  std::vector<bool> used(suppressions.directives.size(), false);
  const LintDiagnostic finding = make_diagnostic("browser", span_of(text, "browser()"), "b");
  EXPECT_TRUE(suppression_matches(suppressions, matches, used, finding));
  // Directive 1 is the blanket and directive 0 the named one, so the blanket's index comes first
  // although it stands later in the text.
  EXPECT_EQ(matches, (std::vector<std::uint32_t>{1, 0}));
  EXPECT_EQ(used, (std::vector<bool>{true, true}));

  // Neither directive fits: the named one is for another rule, and the blanket's target is
  // `browser()`, which does not include its own comment. The list from the previous call must be
  // emptied even though the answer is false.
  const LintDiagnostic elsewhere = make_diagnostic("other", span_of(text, "# orvex skip"), "o");
  EXPECT_FALSE(suppression_matches(suppressions, matches, used, elsewhere));
  EXPECT_TRUE(matches.empty());
}

// Both directives are parsed but neither is indexed: the first names no rule and the second is
// about formatting. The result still has a slot for each of them, both false.
TEST(Suppressions, ApplyWithoutIndexedDirectivesKeepsEverything) {
  const std::string_view text = "# orvex-lint skip\nx\n# orvex-format off\ny\n";
  const Suppressions suppressions = of_r(text);
  std::vector<LintDiagnostic> findings = {
      make_diagnostic("a", span_of(text, "x"), "one"),
      make_diagnostic("b", span_of(text, "y"), "two"),
  };
  // Copied first, because apply_suppressions works on the vector itself.
  const std::vector<LintDiagnostic> before = findings;
  EXPECT_EQ(apply_suppressions(suppressions, findings), (std::vector<bool>{false, false}));
  EXPECT_EQ(findings, before);
}

} // namespace
} // namespace orvex::linter::suppression
