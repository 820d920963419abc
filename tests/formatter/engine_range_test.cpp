// Range formatting: which statements a byte range selects, and the
// replacement that formats them at the indentation of their block.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "orvex-formatter/formatter/range.hpp"
#include "orvex-parser/parser/core.hpp"

namespace orvex::formatter {
namespace {

// The input with the range marked by "[[" and "]]"; returns the text
// without the markers and the range.
struct Marked {
  std::string text;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

Marked marked(std::string_view with_markers) {
  Marked out;
  const std::size_t open = with_markers.find("[[");
  const std::size_t close = with_markers.find("]]");
  out.text = std::string(with_markers.substr(0, open)) +
             std::string(with_markers.substr(open + 2, close - open - 2)) +
             std::string(with_markers.substr(close + 2));
  out.start = static_cast<std::uint32_t>(open);
  out.end = static_cast<std::uint32_t>(close - 2);
  return out;
}

// What the range gives, written out: "none", "error: ..." or the edit as
// "start..end: text" with the replaced source shown too.
std::string describe(std::string_view with_markers, FormatOptions options = {}) {
  const Marked input = marked(with_markers);
  FormatResult<std::optional<RangeEdit>> edit =
      format_range(input.text, input.start, input.end, options, {});
  if (!edit) {
    return "error: " + format_error_display(edit.error());
  }
  if (!*edit) {
    return "none";
  }
  return "[" + input.text.substr((*edit)->start, (*edit)->end - (*edit)->start) + "] -> [" +
         (*edit)->text + "]";
}

TEST(EngineRange, SelectsAndFormatsStatements) {
  // Legend: a name, the input with the range marked, what formatting gives.
  const struct {
    const char *name;
    const char *input;
    const char *expected;
  } cases[] = {
      {"statement in a function body", "f <- function() {\n  a\n  x[[ <-]]   1\n  b\n}\n",
       "[x <-   1] -> [x <- 1]"},
      {"multi-line result indented from its block", "{\n  {\n    for (i in x)   [[y]]\n  }\n}\n",
       "[for (i in x)   y] -> [for (i in x) {\n      y\n    }]"},
      {"several top-level statements", "f(  a )\n[[f(  b )\n\n\nf(  c )]]\nf(  d )\n",
       "[f(  b )\n\n\nf(  c )] -> [f(b)\n\nf(c)]"},
      {"range between statements touches nothing", "f(a)\n[[\n\n]]\nf(b)\n", "none"},
      {"range ending where a statement starts", "f(  a )\n[[\n]]f(  b )\n", "[f(  b )] -> [f(b)]"},
      {"range starting where a statement ends", "f(  a )[[\n]]\nf(  b )\n", "[f(  a )] -> [f(a)]"},
      {"cursor inside a statement", "f(  a )\nf( [[]] b )\n", "[f(  b )] -> [f(b)]"},
      {"trailing comment run widens the selection", "x # a\n[[yy]] # b\nzzz # c\nw\n# own\nv # d\n",
       "[x # a\nyy # b\nzzz # c] -> [x   # a\nyy  # b\nzzz # c]"},
      {"own-line comment does not widen", "# own\n[[x]] # a\ny\n", "[x # a] -> [x # a]"},
      {"skip-file gives nothing to do", "# orvex-format skip-file\n[[f(  a )]]\n", "none"},
      {"lint-only skip-file formats", "# orvex-lint skip-file\n[[f(  a )]]\n",
       "[f(  a )] -> [f(a)]"},
      {"parse diagnostics", "[[f(  a )]]\nf(\n",
       "error: input does not parse at line 2, column 2: expected ')' to close function call"},
      {"kept region does not repeat its indentation",
       "{\n  # orvex-format skip\n    [[f(  a )]]\n}\n", "[f(  a )] -> [f(  a )]"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(describe(c.input), c.expected) << c.name;
  }
}

TEST(EngineRange, CopiedRoxygenBlockDoesNotRepeatItsIndentation) {
  // With roxygen formatting off the block is copied as written, indentation
  // included; the replacement starts where the block's text starts.
  FormatOptions options;
  options.roxygen = false;
  EXPECT_EQ(describe("{\n  [[#' doc\n  #' more\n  x]]\n}\n", options),
            "[#' doc\n  #' more\n  x] -> [#' doc\n  #' more\n  x]");
}

TEST(EngineRange, ReplacementUsesTheChosenLineEnding) {
  FormatOptions options;
  options.line_ending = LineEnding::Crlf;
  EXPECT_EQ(describe("[[{ x }\ny]]\n", options), "[{ x }\ny] -> [{\r\n  x\r\n}\r\ny]");
  EXPECT_EQ(describe("{\r\n  [[if (a) b]]\r\n  z\r\n}\r\n"),
            "[if (a) b] -> [if (a) {\r\n    b\r\n  }]");
  // The multi-line strings before the range are not in the printed text; the
  // quote ending the roxygen line and the layout's break still spell no string.
  EXPECT_EQ(describe("'a\nb'\r[[#' q'\r'\n']]\r"), "[#' q'\r'\n'] -> [#' q'\r'\n']");
}

TEST(EngineRange, ErrorTokenAnywhereIsUnsupported) {
  // The parser reports every error token as a diagnostic too; a caller that
  // hands over such a tree without them still gets the preflight's refusal.
  cst::ParseResult parsed = parser::core::parse("f(  a )\nx <- 1 %foo\n", {});
  parsed.errors.clear();
  FormatResult<std::optional<RangeEdit>> edit = format_range(parsed, 0, 3, FormatOptions{});
  ASSERT_FALSE(edit);
  EXPECT_EQ(format_error_display(edit.error()),
            "unsupported construct for formatter: ERROR near %foo");
}

TEST(EngineRange, SignificantSpanAndTrailingComments) {
  const Marked input = marked("[[]]x # c\n");
  FormatResult<std::optional<RangeEdit>> edit = format_range(input.text, 0, 0, FormatOptions{}, {});
  ASSERT_TRUE(edit && *edit);
  EXPECT_EQ((*edit)->start, 0U);
  EXPECT_EQ((*edit)->end, 5U);
  EXPECT_EQ(line_significant_span({}), std::nullopt);
}

} // namespace
} // namespace orvex::formatter
