// Formatting edits: the whole-line edits formatting a document or a range
// answers with, for R files and DESCRIPTION files.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-parser/parser/core.hpp"
#include "src/ide/format_edits.hpp"

namespace orvex::ide {
namespace {

std::string numbered_lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "x" + std::to_string(i) + " <- " + std::to_string(i) + "\n";
  }
  return text;
}

// Works on its own copy of the text. `line` counts from 0, and the line must exist and end in a
// break, because `find` would otherwise give `npos`, which wraps to 0 when 1 is added. The old
// break is replaced too, so the replacement has to bring its own.
std::string with_line(std::string text, int line, std::string_view replacement) {
  std::size_t start = 0;
  for (int i = 0; i < line; ++i) {
    start = text.find('\n', start) + 1;
  }
  const std::size_t end = text.find('\n', start) + 1;
  return text.replace(start, end - start, replacement);
}

TEST(FormatEditsTest, OneWholeLineEditPerChangedRun) {
  const std::string old_text = numbered_lines(50);
  const std::string one = with_line(old_text, 2, "x2 = 2\n");
  // The offset is taken from `old_text` but is also right for `one`, since the two are equal up to
  // that line.
  const auto line2 = static_cast<std::uint64_t>(old_text.find("x2 <-"));
  // The first argument is the text to be edited and the second the wanted result, so here
  // `old_text` plays the formatted text. The edit replaces the 7 bytes of `x2 = 2` and its break,
  // 16 to 23.
  EXPECT_EQ(document_edits(one, old_text),
            (std::vector<TextReplacement>{{line2, line2 + 7, "x2 <- 2\n"}}));

  const std::string two = with_line(with_line(old_text, 2, "x2 = 2\n"), 40, "x40 = 40\n");
  const auto edits = document_edits(two, old_text);
  // The untouched lines between 2 and 40 keep the changes apart; one edit over both would rewrite
  // them for nothing.
  ASSERT_EQ(edits.size(), 2U);
  EXPECT_EQ(edits[0].start, line2);
  EXPECT_EQ(edits[0].text, "x2 <- 2\n");
  EXPECT_EQ(edits[1].text, "x40 <- 40\n");

  EXPECT_TRUE(document_edits(old_text, old_text).empty());
}

TEST(FormatEditsTest, ScatteredChangesOverHalfTheTextBecomeOneReplacement) {
  const std::string old_text = "a=1\nb\nc=1\nd\ne=1\n";
  const std::string new_text = "a = 1\nb\nc = 1\nd\ne = 1\n";
  EXPECT_EQ(line_edits(old_text, new_text), std::nullopt);
  EXPECT_EQ(document_edits(old_text, new_text),
            (std::vector<TextReplacement>{{0, old_text.size(), new_text}}));
  // One run is never refused, however much of the text it covers.
  EXPECT_EQ(line_edits("a=1\nb=1\n", "a = 1\nb = 1\n")->size(), 1U);
}

TEST(FormatEditsTest, DocumentsAndRanges) {
  const formatter::FormatOptions options;
  // A text that is already formatted gives the default result without edits, which differs from
  // the status for a text that does not parse.
  EXPECT_EQ(format_r_document(SharedText("x <- 1\n"), options, false), FormatEdits{});
  EXPECT_EQ(format_r_document(SharedText("f(\n"), options, false).status,
            FormatEdits::Status::NotFormatted);
  const FormatEdits document = format_r_document(SharedText("a<-1\nb <- 2\n"), options, false);
  EXPECT_EQ(document.edits, (std::vector<TextReplacement>{{0, 5, "a <- 1\n"}}));

  // Each statement is 4 bytes and a break, so they start at 0, 5 and 10, and the ranges below can
  // be read against these offsets.
  const std::string text = "a<-1\nb<-2\nc<-3\n";
  const SharedText shared(text);
  const auto parsed = parser::core::parse(shared, parser::core::ParseOptions{});
  const FormatEdits middle = format_r_range(parsed, shared, 5, 10, options, false);
  // The statement's own bytes, without its line break.
  EXPECT_EQ(middle.edits, (std::vector<TextReplacement>{{5, 9, "b <- 2"}}));
  // A reversed range is the empty range at its start.
  EXPECT_EQ(format_r_range(parsed, shared, 6, 2, options, false).edits,
            (std::vector<TextReplacement>{{5, 9, "b <- 2"}}));
  // The range ends at 14, before the final break, and still gives the whole last statement.
  EXPECT_EQ(format_r_range(parsed, shared, 10, 14, options, false).edits,
            (std::vector<TextReplacement>{{10, 14, "c <- 3"}}));
  const auto broken = parser::core::parse(std::string_view("f(\n"), parser::core::ParseOptions{});
  EXPECT_EQ(format_r_range(broken, SharedText("f(\n"), 0, 1, options, false).status,
            FormatEdits::Status::NotFormatted);
}

TEST(FormatEditsTest, DescriptionDocuments) {
  const formatter::FormatOptions options;
  const std::string text = "Package: foo\nVersion: 1.0\n";
  EXPECT_EQ(format_description_document(text, options).status, FormatEdits::Status::Edits);
  // The three leading bytes are the UTF-8 byte order mark; with them a field that is otherwise
  // well formed is left unformatted.
  EXPECT_EQ(format_description_document("\xef\xbb\xbfPackage: foo\n", options).status,
            FormatEdits::Status::NotFormatted);
  EXPECT_EQ(format_description_document("not dcf at all", options).status,
            FormatEdits::Status::NotFormatted);
}

} // namespace
} // namespace orvex::ide
