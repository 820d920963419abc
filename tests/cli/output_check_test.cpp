// The check made before `format` rewrites a file: the output must parse
// cleanly and keep the input's syntax and ordinary comments; anything else
// is refused with the verification texts of `format --verify`.
#include <string>

#include <gtest/gtest.h>

#include "orvex-parser/parser/core.hpp"
#include "src/formatter/check/output_check.hpp"

namespace orvex::formatter::check {
namespace {

TEST(OutputCheckTest, ARewriteMustKeepTheSyntaxAndTheComments) {
  // Legend: input, candidate output, start of the refusal message (empty:
  // the output is a safe replacement).
  const struct {
    const char *input;
    const char *output;
    const char *refusal;
  } cases[] = {
      {"x<-1 # one\n", "x <- 1 # one\n", ""},
      {"f(a,b)\n", "f(\n  a,\n  b\n)\n", ""},
      {"x<-1 # one\n", "x <- 1\n",
       "formatter verification failed (formatted output changed ordinary comments): comment 0"},
      {"# a\n# b\n", "# b\n# a\n",
       "formatter verification failed (formatted output changed ordinary comments): comment 0"},
      {"x<-1\n", "x <- 2\n",
       "formatter verification failed (formatted output changed R syntax): event "},
      {"x<-1\ny\n", "x <- 1\n",
       "formatter verification failed (formatted output changed R syntax): event "},
      {"x<-1\n", "x <- (1\n",
       "formatted output failed verification: the output does not parse at line 1, column 6: "
       "expected ')'"},
  };
  for (const auto &c : cases) {
    cst::ParseResult input = parser::core::parse(c.input, parser::core::ParseOptions{});
    ASSERT_TRUE(input.ok()) << c.input;
    const auto checked = verify_output_text(std::move(input), c.input, c.output, {});
    const std::optional<VerifyError> refusal =
        checked ? std::nullopt : std::optional<VerifyError>(checked.error());
    if (std::string(c.refusal).empty()) {
      EXPECT_FALSE(refusal) << c.input << " -> " << c.output << ": "
                            << verify_error_display(*refusal);
    } else {
      ASSERT_TRUE(refusal) << c.input << " -> " << c.output;
      EXPECT_TRUE(verify_error_display(*refusal).starts_with(c.refusal))
          << verify_error_display(*refusal);
    }
  }
}

TEST(OutputCheckTest, FormattingForARewriteReportsFormatterErrorsAsTheirOwn) {
  auto formatted = format_for_rewrite("x<-1\n", FormatOptions{}, false);
  ASSERT_TRUE(formatted) << verify_error_display(formatted.error());
  EXPECT_EQ(*formatted, "x <- 1\n");
  auto failed = format_for_rewrite("f(\n", FormatOptions{}, false);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(std::holds_alternative<VerifyError::Format>(failed.error().value));
  EXPECT_EQ(verify_error_display(failed.error()),
            "input does not parse at line 1, column 2: expected ')' to close function call");
}

} // namespace
} // namespace orvex::formatter::check
