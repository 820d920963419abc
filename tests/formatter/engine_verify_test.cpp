// Output verification: the checks on formatted text and their messages.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-formatter/formatter/verify.hpp"
#include "orvex-parser/parser/core.hpp"

namespace orvex::formatter {
namespace {

std::vector<SyntaxEvent> events_of(std::string_view text) {
  const cst::ParseResult parsed = parser::core::parse(text, {});
  EXPECT_TRUE(parsed.ok()) << text;
  return syntax_events(parsed.root());
}

std::vector<std::string> comments_of(std::string_view text) {
  return collect_ordinary_comments(parser::core::parse(text, {}).root());
}

TEST(EngineVerify, VerifiesFormattedOutput) {
  // Legend: input, and the formatted text that verifies.
  const struct {
    const char *input;
    const char *expected;
  } cases[] = {
      {"f(  x )  ;g(y)\n\n\n", "f(x)\ng(y)\n"},
      {"for (i in x) y\n", "for (i in x) {\n  y\n}\n"},
      {"if (a) b else c\n", "if (a) {\n  b\n} else {\n  c\n}\n"},
      {"# orvex-format skip-file\nf(  x )\n", "# orvex-format skip-file\nf(  x )\n"},
      {"x   # note   \n", "x # note   \n"},
  };
  for (const auto &c : cases) {
    auto verified = format_and_verify(c.input, {}, {});
    ASSERT_TRUE(verified) << c.input << ": " << verify_error_display(verified.error());
    EXPECT_EQ(*verified, c.expected);
  }
}

TEST(EngineVerify, ParseDiagnosticsAreTheFormattersError) {
  auto verified = format_and_verify("f(\n", {}, {});
  ASSERT_FALSE(verified);
  EXPECT_EQ(verify_error_display(verified.error()),
            "input does not parse at line 1, column 2: expected ')' to close function call");
}

TEST(EngineVerify, BracesAroundABodyAreTheSameSyntax) {
  const std::vector<std::pair<const char *, const char *>> same = {
      {"if (a) b else c\n", "if (a) { b } else { c }\n"},
      {"for (i in x) y\n", "for (i in x) {\n  y\n}\n"},
      {"while (x) y\n", "while (x) { y }\n"},
      {"repeat y\n", "repeat { y }\n"},
      {"function(x) x\n", "function(x) {\n  x\n}\n"},
      {"f(a = 1, b)\n", "f(a =\n1, b)\n"},
      {"x\n#' roxygen\ny # c\n", "x;y\n"},
  };
  for (const auto &[input, output] : same) {
    EXPECT_EQ(syntax_difference(events_of(input), events_of(output)), std::nullopt) << output;
  }
  const std::vector<std::pair<const char *, const char *>> different = {
      {"if (a) { b; c }\n", "if (a) { b }\n"},
      {"{ x }\n", "x\n"},
      {"for (i in x) {}\n", "for (i in x) { y }\n"},
  };
  for (const auto &[input, output] : different) {
    EXPECT_NE(syntax_difference(events_of(input), events_of(output)), std::nullopt) << output;
  }
}

TEST(EngineVerify, SyntaxDifferenceNamesTheFirstEvent) {
  // Enter(ROOT), Enter(CALL_EXPR), f, Enter(ARG_LIST), "(", then the first argument.
  EXPECT_EQ(syntax_difference(events_of("f(a, b)\n"), events_of("f(b, a)\n")),
            "event 5: input Token(IDENT, \"a\") at 2..3, formatted Token(IDENT, \"b\") at 2..3");
  EXPECT_EQ(syntax_difference(events_of("x\ny\n"), events_of("x\n")),
            "event 2: input Token(IDENT, \"y\") at 2..3, formatted Leave(ROOT) at 0..2");
  std::vector<SyntaxEvent> prefix = events_of("x\ny\n");
  prefix.resize(2);
  EXPECT_EQ(syntax_difference(events_of("x\ny\n"), prefix),
            "event 2: input Token(IDENT, \"y\") at 2..3, formatted <end of tree>");
  EXPECT_EQ(syntax_difference(events_of("x <- \"a\\\"b\"\n"), events_of("x <- 'q'\n")),
            "event 4: input Token(STRING, \"\\\"a\\\\\\\"b\\\"\") at 5..11, formatted "
            "Token(STRING, \"'q'\") at 5..8");
}

TEST(EngineVerify, CommentDifferences) {
  EXPECT_EQ(comment_difference(comments_of("x # a   \n"), comments_of("x # a\n")), std::nullopt);
  EXPECT_EQ(comment_difference(comments_of("#' doc\n# a\n"), comments_of("# a\n")), std::nullopt);
  EXPECT_EQ(comment_difference(comments_of("# a\n# b\n"), comments_of("# a\n")),
            "comment 1: input Some(\"# b\"), formatted None");
  EXPECT_EQ(comment_difference(comments_of("# a\n"), comments_of("# \"b\"\n")),
            "comment 0: input Some(\"# a\"), formatted Some(\"# \\\"b\\\"\")");
}

TEST(EngineVerify, ErrorTexts) {
  const FormatError parse = FormatError::ParseDiagnostics{2, 4, 1, "unexpected '}'"};
  EXPECT_EQ(verify_error_display({VerifyError::Format{parse}}),
            "input does not parse at line 4, column 1: unexpected '}' (and 1 more error)");
  // The place of a failure to reparse is in the output, and the text says so.
  EXPECT_EQ(verify_error_display({VerifyError::Reformat{parse}}),
            "formatted output failed verification: the output does not parse at line 4, column "
            "1: unexpected '}' (and 1 more error)");
  EXPECT_EQ(verify_error_display({VerifyError::SyntaxChanged{"event 0: x"}}),
            "formatter verification failed (formatted output changed R syntax): event 0: x");
  EXPECT_EQ(verify_error_display({VerifyError::CommentsChanged{"comment 0: y"}}),
            "formatter verification failed (formatted output changed ordinary comments): "
            "comment 0: y");
  EXPECT_EQ(verify_error_display({VerifyError::NotIdempotent{}}),
            "formatter verification failed (non-idempotent output)");
}

} // namespace
} // namespace orvex::formatter
