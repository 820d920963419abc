// Format directive regions: `skip` keeps the next code line as written,
// `off` ... `on` keep every line between them, inside their own statement
// list only.
#include <string>

#include <gtest/gtest.h>

#include "engine_test_support.hpp"
#include "orvex-formatter/formatter/directives.hpp"
#include "orvex-formatter/formatter/rules/helpers.hpp"
#include "orvex-parser/parser/core.hpp"

namespace orvex::formatter {
namespace {

using engine_test::format_or_message;

// Legend: a name for the case, the input, and the formatted text.
struct DirectiveCase {
  const char *name;
  const char *input;
  const char *expected;
};

// The spare spaces in calls such as `f(  x )` are the probe: where the expected text still has
// them the line was kept, and where it reads `f(x)` the line was formatted. A directive line
// itself still follows the layout. In the braces case it moves to two spaces, while the kept `f(
// b )` under it stays at its own six. In the edges case the two blank lines after `off` shrink to
// one, but the two inside the region stay two.
const DirectiveCase kDirectiveCases[] = {
    {"skip keeps the next statement", "# orvex-format skip\nf(  x )\nf(  y )\n",
     "# orvex-format skip\nf(  x )\nf(y)\n"},
    {"skip passes over blank and comment lines",
     "# orvex-format skip\n\n#   note\nf(  x )\nf(  y )\n",
     "# orvex-format skip\n\n#   note\nf(  x )\nf(y)\n"},
    {"two skips keep one statement", "# orvex skip\n# orvex skip\nf(  x )\nf(  y )\n",
     "# orvex skip\n# orvex skip\nf(  x )\nf(y)\n"},
    {"skip as last line keeps nothing", "f(  x )\n# orvex-format skip\n",
     "f(x)\n# orvex-format skip\n"},
    {"skip keeps a roxygen block, not the function after it",
     "# orvex-format skip\n#' Title\nf(  x )\n", "# orvex-format skip\n#' Title\nf(x)\n"},
    {"skip keeps a statement with its trailing comment",
     "# orvex-format skip\nf(  x )   # keep\ny\n", "# orvex-format skip\nf(  x )   # keep\ny\n"},
    {"off without on keeps the rest", "f(  a )\n# orvex-format off\nf(  b )\n\n\nf(  c )\n",
     "f(a)\n# orvex-format off\nf(  b )\n\n\nf(  c )\n"},
    {"on without off does nothing", "# orvex-format on\nf(  a )\n", "# orvex-format on\nf(a)\n"},
    {"off then on keeps nothing", "# orvex-format off\n# orvex-format on\nf(  a )\n",
     "# orvex-format off\n# orvex-format on\nf(a)\n"},
    {"off, off, on keeps everything after the first off",
     "# orvex-format off\nf(  a )\n# orvex-format off\nf(  b )\n# orvex-format on\nf(  c )\n",
     "# orvex-format off\nf(  a )\n# orvex-format off\nf(  b )\n# orvex-format on\nf(c)\n"},
    {"blank lines at a region's edges are the layout's",
     "# orvex-format off\n\n\nf(  a )\n\n\n#  inside\nf(  b )\n\n\n# orvex-format on\n",
     "# orvex-format off\n\nf(  a )\n\n\n#  inside\nf(  b )\n\n# orvex-format on\n"},
    {"kept statement in braces keeps its indentation",
     "{\nf(  a )\n# orvex-format skip\n      f(  b )\nf(  c )\n}\n",
     "{\n  f(a)\n  # orvex-format skip\n      f(  b )\n  f(c)\n}\n"},
    {"unclosed off ends at the closing brace", "{\n# orvex-format off\nf(  a )\n}\nf(  b )\n",
     "{\n  # orvex-format off\nf(  a )\n}\nf(b)\n"},
    {"directive after code is an ordinary comment", "x # orvex-format skip\nf(  a )\n",
     "x # orvex-format skip\nf(a)\n"},
    {"linter directive does not affect formatting", "# orvex-lint skip\nf(  a )\n",
     "# orvex-lint skip\nf(a)\n"},
    {"malformed directive is an ordinary comment", "# orvex-format skipp\nf(  a )\n",
     "# orvex-format skipp\nf(a)\n"},
    {"skip before an off region acts after it",
     "# orvex skip\n# orvex off\nf(  a )\n# orvex on\nf(  b )\nf(  c )\n",
     "# orvex skip\n# orvex off\nf(  a )\n# orvex on\nf(  b )\nf(c)\n"},
    {"skip-file in a list is an ordinary comment line here",
     "f(  a )\n{\n# orvex-lint skip-file\nf(  b )\n}\n",
     "f(a)\n{\n  # orvex-lint skip-file\n  f(b)\n}\n"},
};

TEST(EngineDirectives, KeepsRegionsAsWritten) {
  for (const DirectiveCase &c : kDirectiveCases) {
    // EXPECT lets the loop go on after a mismatch, so one run shows each failing row, told apart
    // by its name.
    EXPECT_EQ(format_or_message(c.input), c.expected) << c.name;
  }
}

// Ignoring a directive takes away its effect but not its text: the comment is still printed, and
// the statement under it is formatted.
TEST(EngineDirectives, IgnoredDirectiveIsAnOrdinaryComment) {
  const std::string text = "# orvex-format skip\nf(  a )\n";
  const cst::ParseResult parsed = parser::core::parse(text, {});
  // Start and exclusive end in bytes: `# orvex-format skip` is 19 bytes long, so the span stops
  // before the line break. It has to match the directive's place in `text`, so change both
  // together.
  const cst::TextSpan directive{0, 19};
  FormatResult<std::string> formatted = format_tree(parsed.root(), {}, text, directive);
  ASSERT_TRUE(formatted);
  EXPECT_EQ(*formatted, "# orvex-format skip\nf(a)\n");
}

// Checks the regions directly, before any layout, on the lines that `split_lines` makes from the
// root's children.
TEST(EngineDirectives, RegionsRecordLinesAndOffsets) {
  const std::string text = "a\n# orvex-format off\n\n  b # c\n\nd\n\n";
  const cst::ParseResult parsed = parser::core::parse(text, {});
  FormatResult<std::vector<StatementLine>> lines =
      split_lines(rules::children_with_tokens_vec(parsed.root()), "root");
  ASSERT_TRUE(lines);
  const std::vector<VerbatimRegion> regions =
      find_verbatim_regions(*lines, lines->size(), std::nullopt);
  // This must be an ASSERT, because the lines below index `regions[0]`, which an empty result does
  // not have.
  ASSERT_EQ(regions.size(), 1U);
  // Lines: a, directive, blank, "b # c", blank, d.
  EXPECT_EQ(regions[0].first_line, 3U);
  EXPECT_EQ(regions[0].last_line, 5U);
  // The offsets are bytes with an exclusive end. The region starts at 22, at the indentation
  // before `b` and not at `b`, and ends at 32, right after `d`, which gives the ten bytes compared
  // here.
  EXPECT_EQ(text.substr(regions[0].start, regions[0].end - regions[0].start), "  b # c\n\nd");
}

// The general `orvex` prefix counts for the formatter as `orvex-format` does, and a colon with a
// note may follow the word. The linter's prefix does not count, and the word must match whole, so
// neither `skip` nor `skip-files` passes.
TEST(EngineDirectives, SkipFileDirectiveWords) {
  EXPECT_TRUE(is_skip_file_directive("# orvex-format skip-file"));
  EXPECT_TRUE(is_skip_file_directive("# orvex skip-file: generated"));
  EXPECT_FALSE(is_skip_file_directive("# orvex-lint skip-file"));
  EXPECT_FALSE(is_skip_file_directive("# orvex-format skip"));
  EXPECT_FALSE(is_skip_file_directive("# orvex-format skip-files"));
}

} // namespace
} // namespace orvex::formatter
