// Document highlights: the writes and reads of the name under the cursor,
// in text order; for a name the file binds nowhere, its free reads.
#include <gtest/gtest.h>

#include <string>

#include "src/ide/semantic_tokens.hpp"
#include "tests/ide/parsed_text.hpp"

namespace orvex::ide {
namespace {

using testing::ParsedText;

// Highlights as "W l:c-l:c" / "R l:c-l:c"; "null" for none.
std::string highlights(const std::string &text, std::uint32_t offset) {
  const ParsedText doc(text);
  const auto spans = highlights_at(doc.root(), doc.model, offset);
  if (!spans) {
    return "null";
  }
  std::string out;
  for (const HighlightSpan &span : *spans) {
    const auto start = doc.index.offset_to_position(span.span.start, text::PositionEncoding::Utf8);
    if (!out.empty()) {
      out += ", ";
    }
    out += (span.kind == HighlightKind::Write ? "W " : "R ") + std::to_string(start.line) + ":" +
           std::to_string(start.column) + "+" + std::to_string(span.span.length());
  }
  return out;
}

TEST(Highlights, WritesBeforeReadsInTextOrder) {
  struct Case {
    const char *name;
    std::string text;
    std::uint32_t offset;
    const char *expected;
  };
  const std::vector<Case> cases = {
      {"a parameter and its uses", "f <- function(a) {\n  a + a\n}", 14,
       "W 0:14+1, R 1:2+1, R 1:6+1"},
      {"a variable assigned twice", "f <- function() {\n  x <- 1\n  x <- x + 1\n}", 20,
       "W 1:2+1, W 2:2+1, R 2:7+1"},
      {"a read bound in the enclosing function", "g <- function(y) {\n  h <- function() y\n}", 38,
       "W 0:14+1, R 1:18+1"},
      {"the end of an identifier", "x <- 1; x", 1, "W 0:0+1, R 0:8+1"},
      // Every free read of a name reaches the same definition (another
      // file's, a package's), as a rename of it edits them all.
      {"a name the file binds nowhere", "print(zzz)", 7, "R 0:6+3"},
      {"the free reads of a name, not a local of that name or an argument name",
       "helper(1)\nf <- function(helper) helper\ng <- function() helper(x, helper = 2)\n", 1,
       "R 0:0+6, R 2:16+6"},
      {"an argument name", "g(helper = 1)", 3, "null"},
      {"a reserved constant", "TRUE", 1, "null"},
      {"a string", "x <- 'x'", 6, "null"},
      {"an offset past the end", "x <- 1; x", 99, "W 0:0+1, R 0:8+1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(highlights(c.text, c.offset), c.expected);
  }
}

} // namespace
} // namespace orvex::ide
