// Signature help over one R text and a small package index: the label, the
// parameters' offsets in it, the active parameter and the documentation;
// and how an argument name matches a formal.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/ide/signature_help.hpp"
#include "tests/ide/help_fixture.hpp"

namespace orvex::ide {
namespace {

using testing::Parsed;

TEST(SignatureHelpTest, LabelParametersAndActiveParameter) {
  struct Case {
    const char *name;
    const char *text; // `^` marks the cursor
    // Empty when no help at all is expected; the parameters and active index of such a case are
    // never compared.
    std::optional<std::string> label;
    // Start and end byte offsets into the label, end exclusive: in "mean(x, ...)" x is 5 to 6 and
    // the dots are 8 to 11.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> parameters;
    // Zero-based index into the parameters, empty when none can be chosen, as for an ambiguous
    // name or an empty formals list.
    std::optional<std::uint32_t> active;
  };
  // Named arguments claim their formals first: in f3(y = 1, 2, ^) y is taken, 2 fills x, and the
  // cursor lands on z, index 2. Offsets count UTF-8 bytes and a parameter includes its default: in
  // the last case a starts at 4, the two characters take 2 and 4 bytes, and the closing quote ends
  // it at 16.
  const Case cases[] = {
      {"dots after a positional", "mean(x, ^)", "mean(x, ...)", {{5, 6}, {8, 11}}, 1},
      {"named then positional",
       "library(toy)\nf3(y = 1, 2, ^)",
       "f3(x, y, z)",
       {{3, 4}, {6, 7}, {9, 10}},
       2},
      {"on a named argument",
       "library(toy)\nf3(^z = 1)",
       "f3(x, y, z)",
       {{3, 4}, {6, 7}, {9, 10}},
       2},
      {"ambiguous partial name",
       "library(toy)\nnm(n^a = 1)",
       "nm(na.rm, name)",
       {{3, 8}, {10, 14}},
       std::nullopt},
      {"unmatched name goes to the dots",
       "library(toy)\ndots(^q = 1)",
       "dots(x, ...)",
       {{5, 6}, {8, 11}},
       1},
      {"usage without formals",
       "library(toy)\nusage_only(^1)",
       "usage_only(...)",
       {},
       std::nullopt},
      {"empty formals", "library(toy)\nempty(^)", "empty()", {}, std::nullopt},
      {"past the closing parenthesis", "mean(a)^", std::nullopt, {}, std::nullopt},
      {"after an inner call: the outer one",
       "mean(mean(a)^, b)",
       "mean(x, ...)",
       {{5, 6}, {8, 11}},
       0},
      {"right after the parenthesis, before an inner call",
       "library(toy)\nf3(^mean(a))",
       "f3(x, y, z)",
       {{3, 4}, {6, 7}, {9, 10}},
       0},
      {"right after the parenthesis of a call being typed",
       "library(toy)\nf3(^mean(",
       "f3(x, y, z)",
       {{3, 4}, {6, 7}, {9, 10}},
       0},
      {"an inner call without help", "mean(nothing_here(^))", std::nullopt, {}, std::nullopt},
      {"a locally defined callee",
       "mean <- function(a) a\nmean(1, ^)",
       std::nullopt,
       {},
       std::nullopt},
      {"bytes of a non-ASCII default",
       "library(toy)\nuni(1, ^)",
       "uni(a = \"\xcf\x80\xf0\x9f\x98\x80\", b)",
       {{4, 16}, {18, 19}},
       1},
  };
  for (const Case &c : cases) {
    const Parsed parsed(c.text);
    const std::optional<SignatureHelpResult> help =
        signature_help_at_offset(parsed.context(), parsed.cursor());
    // Presence must agree before either optional is dereferenced below. A mismatch ends the whole
    // test, so later cases do not run.
    ASSERT_EQ(help.has_value(), c.label.has_value()) << c.name;
    if (!help) {
      continue;
    }
    EXPECT_EQ(help->label, *c.label) << c.name;
    // Gathered as pairs so that one comparison checks the count, order and offsets together.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> parameters;
    for (const SignatureParameter &parameter : help->parameters) {
      parameters.emplace_back(parameter.start, parameter.end);
    }
    EXPECT_EQ(parameters, c.parameters) << c.name;
    EXPECT_EQ(help->active_parameter, c.active) << c.name;
  }
}

TEST(SignatureHelpTest, DocumentationComesFromTheHelpPage) {
  const Parsed parsed("median(1, ^)");
  const auto help = signature_help_at_offset(parsed.context(), parsed.cursor());
  ASSERT_TRUE(help);
  EXPECT_EQ(help->documentation, "Median Value\n\nCompute the sample median.");
  // Stops the test before the indexing below could run past the end.
  ASSERT_EQ(help->parameters.size(), 3U);
  EXPECT_EQ(help->parameters[0].documentation, "an object");
  // A parameter without a description is expected to hold no value, not an empty string.
  EXPECT_EQ(help->parameters[2].documentation, std::nullopt);
  EXPECT_EQ(help->active_parameter, 1U);
}

// An exact name wins wherever it stands, but a prefix counts only for formals before the dots. So
// "me" fits method alone, since mean comes after the dots, and "mea" fits nothing, while the full
// "mean" matches index 3. "m" fits both method and mode and is ambiguous, with index 0 expected in
// the result.
TEST(MatchArgumentNameTest, ExactThenUniquePrefixBeforeTheDots) {
  const std::vector<std::string_view> formals{"method", "mode", "...", "mean"};
  using Kind = ArgumentMatch::Kind;
  EXPECT_EQ(match_argument_name("mode", formals), (ArgumentMatch{Kind::Matched, 1}));
  EXPECT_EQ(match_argument_name("me", formals), (ArgumentMatch{Kind::Matched, 0}));
  EXPECT_EQ(match_argument_name("m", formals), (ArgumentMatch{Kind::Ambiguous, 0}));
  EXPECT_EQ(match_argument_name("mea", formals), (ArgumentMatch{Kind::Unmatched, 0}));
  EXPECT_EQ(match_argument_name("mean", formals), (ArgumentMatch{Kind::Matched, 3}));
}

} // namespace
} // namespace orvex::ide
