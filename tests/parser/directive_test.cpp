// Comment directives: every form of the grammar, the four errors, ordinary
// comments that only look like directives, and the byte offsets of spans.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "orvex-parser/directive.hpp"

namespace orvex::directive {
namespace {

using cst::TextSpan;
using Rule = DirectiveRuleKind;
using Scope = DirectiveScope;
using Action = DirectiveAction;
using ErrorKind = DirectiveErrorKind;

// What one comment text must give: nothing, a directive, or an error.
struct Expected {
  // Tells which of the two members below counts; the other keeps its default value and is not
  // compared. The default of `None` is what lets `none()` return `{}`.
  enum { None, Parsed, Error } outcome = None;
  Directive directive;
  DirectiveError error;
};

Expected none() { return {}; }

// The defaults suit rules without an id: `id` and `rule_span` stay empty. They come last so that
// most table rows can leave them out, and `named` fills them in. `reason` is a view, so it must
// refer to text that outlives the table, as the string literals there do.
Expected directive(Scope scope, Action action, Rule rule, TextSpan span,
                   std::optional<std::string_view> reason = std::nullopt, bool legacy = false,
                   std::string id = {}, TextSpan rule_span = {}) {
  Expected expected;
  expected.outcome = Expected::Parsed;
  // Filled by position, so the order here has to follow the order of the members of `Directive`.
  expected.directive = {scope, action, {rule, std::move(id)}, rule_span, span, reason, legacy};
  return expected;
}

// A `Named` rule: the id and its span come after the common fields.
Expected named(Scope scope, Action action, std::string id, TextSpan rule_span, TextSpan span,
               std::optional<std::string_view> reason = std::nullopt, bool legacy = false) {
  return directive(scope, action, Rule::Named, span, reason, legacy, std::move(id), rule_span);
}

// `text` is the word the error is about and `span` its place in the comment: "SKIP" at 13..17 for
// a bad verb, but the tool word itself, "orvex-lint" at 2..12, when the verb is missing.
Expected error(ErrorKind kind, std::string text, TextSpan span, Scope scope) {
  Expected expected;
  expected.outcome = Expected::Error;
  expected.error = {kind, std::move(text), span, scope};
  return expected;
}

// Legend: the whole comment text (from its `#`) and what it gives. Offsets are
// byte offsets in the comment text.
struct DirectiveCase {
  std::string text;
  Expected expected;
};

// The end is exclusive: the ten letters start after "# " at 2 and stop at 12. The span covers the
// tool word alone, without verb, rule or reason.
const TextSpan kLintSpan{2, 12};   // `orvex-lint` after "# "
const TextSpan kFormatSpan{2, 14}; // `orvex-format` after "# "

// The rows pin down these distinctions. A lint directive without a rule is `Unnamed`, but a colon
// and reason make it `Blanket`; a format directive stays `Unnamed` either way. Only the first word
// after the verb is the rule, so "foo bar" gives "foo", while "foo,bar" is one id. A colon with
// nothing but white space after it gives no reason. Offsets count bytes: the no-break space after
// "orvex-lint" takes two, so "skip" starts at 14 and "x" at 19.
const DirectiveCase kCases[] = {
    {"# orvex-lint skip undefined-symbol: reason here",
     named(Scope::Lint, Action::Skip, "undefined-symbol", {18, 34}, kLintSpan, "reason here")},
    {"# orvex-lint skip", directive(Scope::Lint, Action::Skip, Rule::Unnamed, kLintSpan)},
    {"# orvex-lint skip: r", directive(Scope::Lint, Action::Skip, Rule::Blanket, kLintSpan, "r")},
    {"# orvex-lint skip :why",
     directive(Scope::Lint, Action::Skip, Rule::Blanket, kLintSpan, "why")},
    {"# orvex-lint skip foo bar", named(Scope::Lint, Action::Skip, "foo", {18, 21}, kLintSpan)},
    {"# orvex-lint skip foo,bar: r",
     named(Scope::Lint, Action::Skip, "foo,bar", {18, 25}, kLintSpan, "r")},
    {"# orvex-lint skip foo:", named(Scope::Lint, Action::Skip, "foo", {18, 21}, kLintSpan)},
    {"# orvex-lint skip foo :   ", named(Scope::Lint, Action::Skip, "foo", {18, 21}, kLintSpan)},
    {"# orvex-lint skip-file foo: bar: baz",
     named(Scope::Lint, Action::SkipFile, "foo", {23, 26}, kLintSpan, "bar: baz")},
    {"# orvex-lint off foo", named(Scope::Lint, Action::Off, "foo", {17, 20}, kLintSpan)},
    {"# orvex-lint on", directive(Scope::Lint, Action::On, Rule::Unnamed, kLintSpan)},
    {"# orvex-lint on foo", error(ErrorKind::UnexpectedRule, "foo", {16, 19}, Scope::Lint)},
    {"# orvex-lint", error(ErrorKind::MissingVerb, "orvex-lint", kLintSpan, Scope::Lint)},
    {"# orvex-lint: r", error(ErrorKind::MissingVerb, "orvex-lint", kLintSpan, Scope::Lint)},
    {"# orvex-lint:skip", error(ErrorKind::MissingVerb, "orvex-lint", kLintSpan, Scope::Lint)},
    {"# orvex-lint SKIP", error(ErrorKind::InvalidVerb, "SKIP", {13, 17}, Scope::Lint)},
    {"# orvex-format off", directive(Scope::Format, Action::Off, Rule::Unnamed, kFormatSpan)},
    {"# orvex-format skip: foo",
     directive(Scope::Format, Action::Skip, Rule::Unnamed, kFormatSpan, "foo")},
    {"# orvex-format skip foo", error(ErrorKind::UnexpectedRule, "foo", {20, 23}, Scope::Format)},
    {"# orvex skip-file: gen",
     directive(Scope::General, Action::SkipFile, Rule::Blanket, {2, 7}, "gen")},
    {"# orvex skip foo", error(ErrorKind::UnexpectedRule, "foo", {13, 16}, Scope::General)},
    {"# orvex", none()},
    {"# orvex is great", none()},
    {"# orvex skipping", none()},
    {"# orvex:skip", none()},
    {"# orvex-ignore foo: why",
     named(Scope::Lint, Action::Skip, "foo", {15, 18}, {2, 14}, "why", true)},
    {"# orvex-ignore", directive(Scope::Lint, Action::Skip, Rule::Unnamed, {2, 14}, {}, true)},
    {"# orvex-ignore: why",
     directive(Scope::Lint, Action::Skip, Rule::Blanket, {2, 14}, "why", true)},
    {"# orvex-ignore skip", error(ErrorKind::LegacyVerb, "skip", {15, 19}, Scope::Lint)},
    {"# orvex-ignore on", error(ErrorKind::LegacyVerb, "on", {15, 17}, Scope::Lint)},
    {"# orvex-ignore-file skip",
     named(Scope::Lint, Action::SkipFile, "skip", {20, 24}, {2, 19}, {}, true)},
    {"#orvex-lint skip x", named(Scope::Lint, Action::Skip, "x", {17, 18}, {1, 11})},
    {"#   orvex-lint   skip   foo   :   why  ",
     named(Scope::Lint, Action::Skip, "foo", {24, 27}, {4, 14}, "why")},
    {"# orvex-lint\xC2\xA0skip x", named(Scope::Lint, Action::Skip, "x", {19, 20}, kLintSpan)},
    {"## orvex-lint skip x", none()},
    {"#' orvex-lint skip x", none()},
    {"# orvex-lintx skip", none()},
    // Beyond the table of forms: other prefixes glued to text, and Unicode
    // white space around the reason.
    {"# orvex-formatting off", none()},
    {"# orvex-ignore-filex", none()},
    {"x <- 1", none()},
    {"# orvex-format on\xE3\x80\x80:\xE3\x80\x80 why\xE2\x80\xA8",
     directive(Scope::Format, Action::On, Rule::Unnamed, kFormatSpan, "why")},
};

// Failures name the comment rather than dumping the case's bytes.
void PrintTo(const DirectiveCase &c, std::ostream *out) { *out << '"' << c.text << '"'; }

class DirectiveTable : public ::testing::TestWithParam<DirectiveCase> {};

// Runs once per table row as a test of its own, so a failing comment does not hide the results of
// the rows after it.
TEST_P(DirectiveTable, ParsesTheComment) {
  const DirectiveCase &c = GetParam();
  const std::optional<ParsedDirective> parsed = parse_directive(c.text);
  switch (c.expected.outcome) {
  case Expected::None:
    EXPECT_FALSE(parsed.has_value());
    break;
  case Expected::Parsed: {
    // `ASSERT` rather than `EXPECT`, because it leaves the test body on failure and so protects
    // the dereference that follows.
    ASSERT_TRUE(parsed.has_value());
    const auto *found = std::get_if<Directive>(&*parsed);
    // The streamed message is evaluated only on failure. `found` is null then, so the variant
    // holds the other alternative and `std::get` is valid.
    ASSERT_NE(found, nullptr) << "error kind "
                              << static_cast<int>(std::get<DirectiveError>(*parsed).kind);
    const Directive &want = c.expected.directive;
    EXPECT_EQ(found->scope, want.scope);
    EXPECT_EQ(found->action, want.action);
    EXPECT_EQ(found->rule, want.rule);
    // The table gives a rule span only for named rules; for the others the expected value is just
    // the default, so it is not compared.
    if (want.rule.kind == Rule::Named) {
      EXPECT_EQ(found->rule_span, want.rule_span);
    }
    EXPECT_EQ(found->span, want.span);
    // Compares characters, not addresses. That the reason really points into the comment is tested
    // separately in `ReasonIsAViewIntoTheComment`.
    EXPECT_EQ(found->reason, want.reason);
    EXPECT_EQ(found->legacy, want.legacy);
    break;
  }
  case Expected::Error: {
    ASSERT_TRUE(parsed.has_value());
    const auto *found = std::get_if<DirectiveError>(&*parsed);
    ASSERT_NE(found, nullptr) << "parsed as a directive";
    // Compares the error as a whole, unlike the directive above, whose rule span counts only for
    // named rules.
    EXPECT_EQ(*found, c.expected.error);
    break;
  }
  }
}

// `ValuesIn` numbers the rows from 0 in table order, and the number ends each test's name, so a
// row inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Directive, DirectiveTable, ::testing::ValuesIn(kCases));

TEST(Directive, ReasonIsAViewIntoTheComment) {
  // Kept in a named variable because the parsed reason is a view into it and is read after the
  // call returns.
  const std::string comment = "# orvex-lint off foo: kept as written";
  const auto parsed = parse_directive(comment);
  ASSERT_TRUE(parsed.has_value());
  const auto &found = std::get<Directive>(*parsed);
  ASSERT_TRUE(found.reason.has_value());
  // "# orvex-lint " takes 13 bytes, "off " ends at 17, "foo:" at 21 and the space at 22, where
  // "kept" begins. Comparing pointers refuses a copy with the same characters.
  EXPECT_EQ(found.reason->data(), comment.data() + 22);
}

// The match is exact: a capital letter, a missing hyphen or an empty word gives no action. The
// failing word is streamed, since all rows share one test.
TEST(Directive, ActionKindTakesExactlyTheFourWords) {
  const struct {
    std::string_view word;
    std::optional<DirectiveAction> action;
  } cases[] = {
      {"skip", Action::Skip}, {"off", Action::Off},
      {"on", Action::On},     {"skip-file", Action::SkipFile},
      {"Skip", std::nullopt}, {"skipfile", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(action_kind(c.word), c.action) << c.word;
  }
}

} // namespace
} // namespace orvex::directive
