// Every field class against values written in awkward ways (broken over
// lines, tab-indented, quoted, with stray commas, parentheses or hashes, with
// non-ASCII white space): whatever layout a field gets, the output is one
// record without a blank line, formats to itself, and keeps every value.
#include <gtest/gtest.h>

#include <string>

#include "tests/description/description_test_support.hpp"

namespace orvex::formatter::description {
namespace {

constexpr std::string_view kFieldNames[] = {
    "Imports", "Suggests",    "Depends", "LinkingTo", "Collate",
    "Title",   "Description", "URL",     "Authors@R", "Config/Needs/website",
};

// Each is written right after the colon.
constexpr std::string_view kValues[] = {
    "",
    " a",
    " b, a,\n  c",
    "\n  b,\n\ta",
    " a\n  b",
    " a,,",
    " ,",
    " (>= 1)",
    " a (>= 1,\n  < 2), b (x)",
    " a (>= 1",
    " 'b.R' \"a b.R\"\n    c.R",
    " 'a\n  b.R'",
    " 'unclosed",
    " \"it's.R\"",
    " #not a comment",
    "\n  # indented, so a value line",
    " .\n  .",
    " b,\n# a comment line inside the field\n  a",
    " text\twith\ttabs   and  spaces",
    " x\xC2\xA0y \xE3\x80\x80z",
    " c(person(\"A\",\n    \"B\"), person(\"C\", role =\n  \"aut\"))",
    " list(a = 1, b = c(2,\n  3))",
    " c(\"multi\n  line\")",
    " https://example.org/a/very/long/path/that/can/never/fit/on/one/line/of/eighty/chars",
};

TEST(DescriptionContents, EveryClassKeepsAwkwardValues) {
  for (const std::string_view name : kFieldNames) {
    for (const std::string_view value : kValues) {
      const std::string text =
          "Package: p\n" + std::string(name) + ":" + std::string(value) + "\nVersion: 1\n# after\n";
      SCOPED_TRACE(text);
      testing::check_description(text);
      FormatOptions narrow;
      narrow.line_width = 12;
      testing::check_description(text, narrow);
    }
  }
}

} // namespace
} // namespace orvex::formatter::description
