// Formatter options, context and the display texts of formatter errors.
#include <gtest/gtest.h>

#include <string>

#include "orvex-formatter/formatter/ir.hpp"
#include "orvex-formatter/formatter/options.hpp"

namespace orvex::formatter {
namespace {

TEST(FormatOptions, DefaultsMatchTheConfigurationDefaults) {
  const FormatOptions options;
  EXPECT_EQ(options.line_width, 80U);
  EXPECT_EQ(options.indent_width, 2U);
  EXPECT_EQ(options.line_ending, LineEnding::Auto);
  EXPECT_TRUE(options.roxygen);
}

TEST(FormatOptions, WidthsHoldSixtyFourBitValues) {
  FormatOptions options;
  // 2^40 does not fit in 32 bits, where it would be cut to 0, so reading it back proves the wider
  // type. For `indent_width` the size is checked at compile time instead.
  options.line_width = std::uint64_t{1} << 40;
  EXPECT_EQ(options.line_width, std::uint64_t{1} << 40);
  static_assert(sizeof(options.indent_width) == 8);
}

TEST(FormatContext, CarriesOptionsIgnoredDirectiveAndArena) {
  IrArena arena;
  // The context refers to the arena and does not copy it, as the address check below shows, so the
  // arena must outlive the context. The reference also lets a const context hand out an arena that
  // can still build nodes.
  const FormatContext context{FormatOptions{}, cst::TextSpan{3, 9}, arena};
  EXPECT_EQ(context.ignored_directive, (cst::TextSpan{3, 9}));
  EXPECT_EQ(&context.arena, &arena);
  // Building through a const context is what every step does.
  const Ir text = ir::text_ir(context.arena, "x");
  EXPECT_EQ(text.text(), "x");
}

TEST(FormatError, DisplayTexts) {
  struct Case {
    FormatError error;
    const char *display;
  };
  // A ParseDiagnostics holds the number of errors, then line, column and message of the one that
  // is shown. The shown one is part of the number: 4 ends in "and 3 more errors", 2 in "and 1 more
  // error", and 1 adds nothing.
  const Case cases[] = {
      {FormatError::ParseDiagnostics{2, 3, 5, "unexpected ')'"},
       "input does not parse at line 3, column 5: unexpected ')' (and 1 more error)"},
      {FormatError::ParseDiagnostics{4, 1, 2, "unexpected ')'"},
       "input does not parse at line 1, column 2: unexpected ')' (and 3 more errors)"},
      {FormatError::ParseDiagnostics{1, 7, 1, "unexpected end of input"},
       "input does not parse at line 7, column 1: unexpected end of input"},
      // A diagnostic without a place (none is made so) still counts them.
      {FormatError::ParseDiagnostics{2}, "input does not parse (2 errors)"},
      {FormatError::Unsupported{cst::CstKind::ERROR, "%foo"},
       "unsupported construct for formatter: ERROR near %foo"},
      {FormatError::Unsupported{cst::CstKind::ASSIGN_EQ, "="},
       "unsupported construct for formatter: ASSIGN_EQ near ="},
      // A kind number outside the known kinds reads as ERROR.
      {FormatError::Unsupported{static_cast<cst::CstKind>(500), "?"},
       "unsupported construct for formatter: ERROR near ?"},
      {FormatError::Ambiguous{"x y", "line expression"},
       "ambiguous construct for formatter (line expression): x y"},
      {FormatError::Ambiguous{"", "missing if branch"},
       "ambiguous construct for formatter (missing if branch): "},
      {FormatError::Ambiguous{"a\n  b", "block body"},
       "ambiguous construct for formatter (block body): a\n  b"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(format_error_display(c.error), c.display);
  }
}

TEST(FormatError, IsAPlainComparableValue) {
  // `std::unexpected` puts the error side in the result. Both comparisons below build a new error,
  // so equality goes by the alternative and its fields, not by identity; the second differs in one
  // field only.
  const FormatResult<int> failed = std::unexpected(FormatError(FormatError::Ambiguous{"x", "l"}));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), FormatError(FormatError::Ambiguous{"x", "l"}));
  EXPECT_NE(failed.error(), FormatError(FormatError::Ambiguous{"y", "l"}));
  EXPECT_TRUE(std::holds_alternative<FormatError::Ambiguous>(failed.error().value));
}

} // namespace
} // namespace orvex::formatter
