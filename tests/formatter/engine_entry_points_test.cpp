// The whole-file entry points: parse diagnostics, the preflight check, the
// final line break, line endings, skip-file and the search for directives
// that change nothing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_test_support.hpp"
#include "orvex-formatter/formatter/format.hpp"
#include "orvex-parser/parser/core.hpp"

namespace orvex::formatter {
namespace {

using engine_test::format_or_message;

FormatOptions with_ending(LineEnding ending) {
  FormatOptions options;
  options.line_ending = ending;
  return options;
}

// Legend: a name for the case, the input, the line ending option and the
// exact result.
struct EntryCase {
  const char *name;
  std::string input;
  LineEnding ending;
  std::string expected;
};

const std::vector<EntryCase> &entry_cases() {
  static const std::vector<EntryCase> cases = {
      {"empty text", "", LineEnding::Auto, ""},
      {"only blank lines", "\n\n\n", LineEnding::Auto, "\n"},
      {"spaces without a line break", "   ", LineEnding::Auto, ""},
      {"no final line break stays without", "f(  x )", LineEnding::Auto, "f(x)"},
      {"one final line break however many blank lines", "f(x)\n\n\n\n", LineEnding::Auto, "f(x)\n"},
      {"auto keeps crlf", "f(x)\r\n{\r\ny\r\n}\r\n", LineEnding::Auto, "f(x)\r\n{\r\n  y\r\n}\r\n"},
      {"auto takes the first line's ending", "a\nb\r\nc\r\n", LineEnding::Auto, "a\nb\nc\n"},
      {"one line without a break gives lf", "{ x }", LineEnding::Auto, "{\n  x\n}"},
      // Lone carriage returns are old Mac line ends; R reads each as a line
      // break, comments end there, and string bytes stay as written.
      {"auto keeps lone cr and the final one", "f(x)\r{\ry # c\r\r\r}\r", LineEnding::Auto,
       "f(x)\r{\r  y # c\r}\r"},
      {"auto lone cr without a final break", "a<-1\rb<-2", LineEnding::Auto, "a <- 1\rb <- 2"},
      {"auto lone cr keeps blank lines and strings", "x<-'a\rb'\r\r\ry<-1\r", LineEnding::Auto,
       "x <- 'a\rb'\r\ry <- 1\r"},
      {"auto lone cr keeps a roxygen block", "#' Title\r#' @param x a\rf<-function(x) x\r",
       LineEnding::Auto, "#' Title\r#' @param x a\rf <- function(x) x\r"},
      {"lf converts lone cr input", "# a\rx<-1\r", LineEnding::Lf, "# a\nx <- 1\n"},
      {"crlf converts the layout's breaks", "{\nx\n}\n", LineEnding::Crlf, "{\r\n  x\r\n}\r\n"},
      {"lf converts crlf input", "{\r\nx\r\n}\r\n", LineEnding::Lf, "{\n  x\n}\n"},
      {"crlf keeps a line feed inside a string", "x <- \"a\nb\"\n", LineEnding::Crlf,
       "x <- \"a\nb\"\r\n"},
      {"lf keeps a crlf inside a string", "x <- \"a\r\nb\"\n{\ny\n}\n", LineEnding::Lf,
       "x <- \"a\r\nb\"\n{\n  y\n}\n"},
      {"auto crlf keeps a string's lone line feed", "y\r\nx <- 'a\nb'\r\n", LineEnding::Auto,
       "y\r\nx <- 'a\nb'\r\n"},
      // A line break inside a string or a quoted name ends no line, so the
      // first one outside them decides, and the output keeps that ending.
      {"auto skips a string's line feed for a later lone cr", "'a\nb'\r", LineEnding::Auto,
       "'a\nb'\r"},
      {"auto skips a string's line feed after a first lone cr", "\r'\n'\r", LineEnding::Auto,
       "'\n'\r"},
      {"auto skips a quoted name's line feed for a later crlf", "`a\nb` <- 1\r\n{\r\nx\r\n}\r\n",
       LineEnding::Auto, "`a\nb` <- 1\r\n{\r\n  x\r\n}\r\n"},
      {"auto crlf keeps a quoted name's lone line feed", "y\r\n`a\nb` <- 1\r\n", LineEnding::Auto,
       "y\r\n`a\nb` <- 1\r\n"},
      {"lf keeps a crlf inside a quoted name", "`a\r\nb` <- 1\n", LineEnding::Lf,
       "`a\r\nb` <- 1\n"},
      {"comments of crlf lines keep one line ending", "# a\r\nx # b\r\n{ # c\r\n}\r\n",
       LineEnding::Auto, "# a\r\nx # b\r\n{ # c\r\n}\r\n"},
      {"comments of crlf lines converted to lf", "# a\r\nx # b\r\n", LineEnding::Lf,
       "# a\nx # b\n"},
      // The last line break goes with the blank text after it, and so does
      // the carriage return the comment before it holds.
      {"a crlf comment line before blank text without a final break", "#\n#\r\n ", LineEnding::Auto,
       "#\n#"},
      {"a crlf trailing comment before blank text", "x # c\r\n  ", LineEnding::Auto, "x # c"},
      {"crlf keeps a kept region's bytes", "# orvex-format off\nf(  a,\n  b )\n# orvex-format on\n",
       LineEnding::Crlf, "# orvex-format off\r\nf(  a,\n  b )\r\n# orvex-format on\r\n"},
      {"lf keeps a kept region's crlf", "# orvex-format skip\r\nf(  a,\r\n  b )\r\n",
       LineEnding::Lf, "# orvex-format skip\nf(  a,\r\n  b )\n"},
      {"crlf after a kept region ending in a comment",
       "# orvex-format skip\r\nf(  a ) # k\r\ny\r\n", LineEnding::Crlf,
       "# orvex-format skip\r\nf(  a ) # k\r\ny\r\n"},
      // A roxygen line ending in a quote, the layout's line break and the
      // next line's quote spell the later string; the string keeps its bytes.
      {"lone cr keeps a string its roxygen line spells", "#' a'\r'\n'\r", LineEnding::Auto,
       "#' a'\r'\n'\r"},
      {"crlf keeps a string its roxygen line spells", "#' a'\n'\n'\n", LineEnding::Crlf,
       "#' a'\r\n'\n'\r\n"},
      {"lone cr keeps a quoted name its roxygen line spells", "#' a`\r`\n` <- 1\r",
       LineEnding::Auto, "#' a`\r`\n` <- 1\r"},
      {"lone cr keeps a string its comment spells", "x # '\r'\n'\r", LineEnding::Auto,
       "x # '\r'\n'\r"},
      {"crlf keeps the second of two strings alike", "#' '\n'\n'\n'\n'\n", LineEnding::Crlf,
       "#' '\r\n'\n'\r\n'\n'\r\n"},
      {"skip-file leaves the file byte for byte", "# orvex-format skip-file\r\nf(  x )\n\n\n",
       LineEnding::Lf, "# orvex-format skip-file\r\nf(  x )\n\n\n"},
      {"general skip-file anywhere", "f(  x )\n{\n  # orvex skip-file\n}\n", LineEnding::Auto,
       "f(  x )\n{\n  # orvex skip-file\n}\n"},
      {"lint-only skip-file still formats", "# orvex-lint skip-file\nf(  x )\n", LineEnding::Auto,
       "# orvex-lint skip-file\nf(x)\n"},
  };
  return cases;
}

TEST(EngineEntryPoints, FormatsWholeFiles) {
  for (const EntryCase &c : entry_cases()) {
    EXPECT_EQ(format_or_message(c.input, with_ending(c.ending)), c.expected) << c.name;
  }
}

TEST(EngineEntryPoints, CrlfCommentsAlignAsLfOnes) {
  // The second line's comment, aligned, ends exactly at the line width; the
  // "\r" a crlf line leaves in a comment must not count.
  const std::string comment = "# " + std::string(67, 'x');
  const std::string lf = "grp = f(a) # c1\nob = 1 " + comment + "\n";
  const std::string aligned_lf = "grp = f(a) # c1\nob = 1     " + comment + "\n";
  EXPECT_EQ(format_or_message(lf), aligned_lf);
  const std::string aligned_crlf = "grp = f(a) # c1\r\nob = 1     " + comment + "\r\n";
  EXPECT_EQ(format_or_message(lf, with_ending(LineEnding::Crlf)), aligned_crlf);
  EXPECT_EQ(format_or_message(aligned_crlf), aligned_crlf);
}

TEST(EngineEntryPoints, ParseDiagnosticsRefuseTheText) {
  EXPECT_EQ(format_or_message("f(\n"),
            "error: input does not parse at line 1, column 2: expected ')' to close function call");
}

TEST(EngineEntryPoints, ErrorTokenIsUnsupportedEvenWithSkipFile) {
  for (const std::string text : {"x <- 1 %foo\n", "# orvex-format skip-file\nx <- 1 %foo\n"}) {
    const cst::ParseResult parsed = parser::core::parse(text, {});
    FormatResult<bool> preflight = preflight_check(parsed.root(), std::nullopt);
    ASSERT_FALSE(preflight) << text;
    EXPECT_EQ(format_error_display(preflight.error()),
              "unsupported construct for formatter: ERROR near %foo");
    FormatResult<std::string> formatted = format_tree(parsed.root(), {}, text);
    ASSERT_FALSE(formatted);
    EXPECT_EQ(formatted.error(), preflight.error());
  }
}

TEST(EngineEntryPoints, AQuoteLeftOpenAtTheEndIsAParseError) {
  // The open quote would take in the braces and line breaks the layout adds
  // after it (`repeat {`, then the quote, a line break and `}`), so such a
  // file is refused, a skip-file directive or not.
  // Legend: the input, and the message (empty: it formats unchanged).
  const std::pair<std::string, std::string> cases[] = {
      {"repeat`", "input does not parse at line 1, column 7: unterminated string"},
      {"x <- \"abc", "input does not parse at line 1, column 6: unterminated string"},
      {"x <- 'a\\'", "input does not parse at line 1, column 6: unterminated string"},
      {"# orvex-format skip-file\nx <- \"abc",
       "input does not parse at line 2, column 6: unterminated string"},
      {"x <- \"abc\"\n", ""},
  };
  for (const auto &[text, message] : cases) {
    const FormatResult<std::string> formatted = format_source(text, {}, {});
    if (message.empty()) {
      ASSERT_TRUE(formatted) << text;
      EXPECT_EQ(*formatted, text);
    } else {
      ASSERT_FALSE(formatted) << text;
      EXPECT_EQ(format_error_display(formatted.error()), message);
    }
  }
}

TEST(EngineEntryPoints, PreflightFindsSkipFileUnlessIgnored) {
  const std::string text = "x\n# orvex-format skip-file\n";
  const cst::ParseResult parsed = parser::core::parse(text, {});
  EXPECT_EQ(preflight_check(parsed.root(), std::nullopt), true);
  EXPECT_EQ(preflight_check(parsed.root(), cst::TextSpan{2, 26}), false);
}

// Legend: a name, the input, and the texts of the directives reported as
// changing nothing.
struct UnusedCase {
  const char *name;
  const char *input;
  std::vector<std::string> unused;
};

TEST(EngineEntryPoints, FindsDirectivesThatChangeNothing) {
  const UnusedCase cases[] = {
      {"skip-file on a formatted file",
       "# orvex-format skip-file\nf(x)\n",
       {"# orvex-format skip-file"}},
      {"skip-file that protects", "# orvex-format skip-file\nf(  x )\n", {}},
      {"skip above a formatted line", "# orvex-format skip\nf(x)\n", {"# orvex-format skip"}},
      {"skip that protects", "# orvex-format skip\nf(  x )\n", {}},
      {"skip after code is no candidate", "f(x) # orvex-format skip\n", {}},
      {"skip inside arguments is no candidate", "f(\n  # orvex-format skip\n  x\n)\n", {}},
      {"on is never reported", "# orvex-format on\nf(x)\n", {}},
      {"off region inside braces", "{\n  # orvex off\n  x\n}\n", {"# orvex off"}},
      {"skip protecting what does not format without it",
       "# orvex-format skip\nx <- -# c\n  1\n",
       {}},
  };
  for (const UnusedCase &c : cases) {
    auto result = format_and_find_unused_directives(c.input, {}, {});
    ASSERT_TRUE(result) << c.name << ": " << format_error_display(result.error());
    EXPECT_EQ(result->first, format_or_message(c.input)) << c.name;
    std::vector<std::string> texts;
    for (const cst::TextSpan span : result->second) {
      texts.emplace_back(std::string_view(c.input).substr(span.start, span.length()));
    }
    EXPECT_EQ(texts, c.unused) << c.name;
  }
}

TEST(EngineEntryPoints, UnusedDirectiveSearchRefusesDiagnostics) {
  auto result = format_and_find_unused_directives("f(\n", {}, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), FormatError(FormatError::ParseDiagnostics{
                                1, 1, 2, "expected ')' to close function call"}));
}

TEST(EngineEntryPoints, ApplyLineEnding) {
  EXPECT_EQ(apply_line_ending("a\r\nb\rc\n", "\n"), "a\nb\rc\n");
  EXPECT_EQ(apply_line_ending("a\r\nb\n", "\r\n"), "a\r\nb\r\n");
}

} // namespace
} // namespace orvex::formatter
