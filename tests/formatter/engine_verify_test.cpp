// Output verification: the checks on formatted text and their messages.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-formatter/formatter/verify.hpp"
#include "orvex-parser/parser/core.hpp"

namespace orvex::formatter {
namespace {

cst::ParseResult parsed(std::string_view text) {
  cst::ParseResult result = parser::core::parse(text, {});
  EXPECT_TRUE(result.ok()) << text;
  return result;
}

// The first syntax difference between two texts, read from both trees in step.
std::optional<std::string> syntax_change(std::string_view input, std::string_view output) {
  return syntax_difference(parsed(input).root(), parsed(output).root());
}

std::optional<std::string> comment_change(std::string_view input, std::string_view output) {
  return comment_difference(parsed(input).root(), parsed(output).root());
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
    EXPECT_EQ(syntax_change(input, output), std::nullopt) << output;
  }
  const std::vector<std::pair<const char *, const char *>> different = {
      {"if (a) { b; c }\n", "if (a) { b }\n"},
      {"{ x }\n", "x\n"},
      {"for (i in x) {}\n", "for (i in x) { y }\n"},
  };
  for (const auto &[input, output] : different) {
    EXPECT_NE(syntax_change(input, output), std::nullopt) << output;
  }
}

// R keeps quoted code as a parse tree that programs read (`e[[4]]` of a
// quoted loop is its body), so there braces are syntax: a body that gains
// or loses them is a changed tree, while the same pair outside quoted code
// is not.
TEST(EngineVerify, BracesInQuotedCodeAreSyntax) {
  const struct {
    const char *input;
    const char *output;
  } pairs[] = {
      {"e1 <- quote(for (x in y) NULL)\n", "e1 <- quote(for (x in y) {\n  NULL\n})\n"},
      {"quote(function() { 1 })\n", "quote(function() 1)\n"},
      {"bquote(if (a) b else c)\n", "bquote(if (a) { b } else { c })\n"},
      {"substitute(while (x) y)\n", "substitute(while (x) { y })\n"},
      {"expression(repeat y)\n", "expression(repeat { y })\n"},
      {"alist(f = function(x) x)\n", "alist(f = function(x) { x })\n"},
      {"rlang::expr(if (a) b)\n", "rlang::expr(if (a) { b })\n"},
      {"exprs(if (a) b)\n", "exprs(if (a) { b })\n"},
      {"quo(if (a) b)\n", "quo(if (a) { b })\n"},
      {"quos(if (a) b)\n", "quos(if (a) { b })\n"},
      {"y ~ function(x) { x }\n", "y ~ function(x) x\n"},
      {"~ if (a) b\n", "~ if (a) { b }\n"},
      // A function of the file that captures its argument's code.
      {"f <- function(x) substitute(x)\nf(if (a) b)\n",
       "f <- function(x) substitute(x)\nf(if (a) { b })\n"},
      // Nested: a function body inside `quote()` inside a function.
      {"function() quote(function() { 1 })\n", "function() {\n  quote(function() 1)\n}\n"},
  };
  for (const auto &pair : pairs) {
    EXPECT_NE(syntax_change(pair.input, pair.output), std::nullopt) << pair.output;
  }
  // Outside quoted code a body's braces stay free, also next to a region.
  const struct {
    const char *input;
    const char *output;
  } same[] = {
      {"for (x in y) NULL\n", "for (x in y) {\n  NULL\n}\n"},
      {"g <- function() { 1 }\n", "g <- function() 1\n"},
      {"function() quote(x)\n", "function() {\n  quote(x)\n}\n"},
      {"if (a) y ~ x\n", "if (a) {\n  y ~ x\n}\n"},
      // A function of the file that does not capture.
      {"f <- function(x) x\nf(if (a) b)\n", "f <- function(x) x\nf(if (a) { b })\n"},
  };
  for (const auto &pair : same) {
    EXPECT_EQ(syntax_change(pair.input, pair.output), std::nullopt) << pair.output;
  }
  EXPECT_EQ(syntax_change("quote(for (x in y) NULL)\n", "quote(for (x in y) {\n  NULL\n})\n"),
            "event 12: input Token(IDENT, \"NULL\") at 19..23, formatted "
            "Enter(BLOCK_EXPR) at 19..29");
}

TEST(EngineVerify, QuotedCodeVerifiesWithItsBracesAsWritten) {
  const struct {
    const char *input;
    const char *expected;
  } cases[] = {
      {"e1 <- quote(for (x in y) NULL)\n", "e1 <- quote(for (x in y) NULL)\n"},
      {"quote(function() { 1 })\n", "quote(function() {\n  1\n})\n"},
      {"quote(function(x) # note\nx)\n", "quote(function(x) # note\n  x)\n"},
  };
  for (const auto &c : cases) {
    auto verified = format_and_verify(c.input, {}, {});
    ASSERT_TRUE(verified) << c.input << ": " << verify_error_display(verified.error());
    EXPECT_EQ(*verified, c.expected);
  }
}

TEST(EngineVerify, SyntaxDifferenceNamesTheFirstEvent) {
  // Enter(ROOT), Enter(CALL_EXPR), f, Enter(ARG_LIST), "(", then the first argument.
  EXPECT_EQ(syntax_change("f(a, b)\n", "f(b, a)\n"),
            "event 5: input Token(IDENT, \"a\") at 2..3, formatted Token(IDENT, \"b\") at 2..3");
  EXPECT_EQ(syntax_change("x\ny\n", "x\n"),
            "event 2: input Token(IDENT, \"y\") at 2..3, formatted Leave(ROOT) at 0..2");
  EXPECT_EQ(syntax_change("x <- \"a\\\"b\"\n", "x <- 'q'\n"),
            "event 4: input Token(STRING, \"\\\"a\\\\\\\"b\\\"\") at 5..11, formatted "
            "Token(STRING, \"'q'\") at 5..8");
}

TEST(EngineVerify, CommentDifferences) {
  EXPECT_EQ(comment_change("x # a   \n", "x # a\n"), std::nullopt);
  EXPECT_EQ(comment_change("#' doc\n# a\n", "# a\n"), std::nullopt);
  EXPECT_EQ(comment_change("# a\n# b\n", "# a\n"),
            "comment 1: input Some(\"# b\"), formatted None");
  EXPECT_EQ(comment_change("# a\n", "# \"b\"\n"),
            "comment 0: input Some(\"# a\"), formatted Some(\"# \\\"b\\\"\")");
  // A `#'` line left among a function's parameters is a comment for R: the
  // comma may move before it, but its text, pieces of every kind, is kept.
  EXPECT_EQ(syntax_change("function(a #' \\code{x}\n, b) 1\n", "function(a, #' \\code{x}\nb) 1\n"),
            std::nullopt);
  EXPECT_EQ(
      comment_change("function(a #' \\code{x} y  \n, b) 1\n", "function(a, #' \\code{x} y\nb) 1\n"),
      std::nullopt);
  EXPECT_EQ(comment_change("function(a #' \\code{x} y\n, b) 1\n", "function(a, #' y\nb) 1\n"),
            "comment 0: input Some(\"#' \\\\code{x} y\"), formatted Some(\"#' y\")");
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
