// Formatting answers: whole-line edits in the client's units with the
// text's own line ends, the document's kind (not its name) choosing the
// formatter, and null for a text that does not parse.
#include <gtest/gtest.h>

#include <string>

#include "tests/lsp/document_reads.hpp"

namespace orvex::lsp {
namespace {

TEST_F(DocumentReadsTest, FormattingAnswersWholeLineEdits) {
  EXPECT_EQ(run(&db_, true, open("x <- 1\n", true), formatting()), Json::array());
  // CRLF kept; the edit's columns count UTF-16 units after the 😀 line.
  const std::string text = "s <- \"\xf0\x9f\x98\x80\"\r\ny<-2\r\n";
  EXPECT_EQ(run(&db_, true, open(text, false), formatting()),
            Json::array({{{"newText", "y <- 2\r\n"},
                          {"range",
                           {{"end", {{"character", 0}, {"line", 2}}},
                            {"start", {{"character", 0}, {"line", 1}}}}}}}));
  EXPECT_EQ(run(&db_, true, open(text, true), range_formatting(protocol::Range{{1, 3}, {1, 0}})),
            Json::array({{{"newText", "y <- 2"},
                          {"range",
                           {{"end", {{"character", 4}, {"line", 1}}},
                            {"start", {{"character", 0}, {"line", 1}}}}}}}));
}

TEST_F(DocumentReadsTest, TheDocumentKindChoosesTheFormatter) {
  const std::string dcf = "Package: foo\nVersion: 1.0\n";
  EXPECT_EQ(
      run(&db_, true, open(dcf, false, DocumentKind::Description, "/w/pkg/meta.dcf"), formatting()),
      Json::array())
      << "formatted as DESCRIPTION";
  // Opened as R, the same text is R code, whatever the file's name.
  EXPECT_EQ(run(&db_, true, open(dcf, false, DocumentKind::R, "/w/pkg/DESCRIPTION"),
                formatting())[0]["newText"],
            "Package:foo\nVersion:1.0\n");
  EXPECT_EQ(run(&db_, true,
                open("\xef\xbb\xbfPackage: foo\n", false, DocumentKind::Description,
                     "/w/pkg/DESCRIPTION"),
                formatting()),
            Json())
      << "left unformatted";
}

TEST_F(DocumentReadsTest, FormattingWhatDoesNotParseIsNull) {
  EXPECT_EQ(run(&db_, true, open("f(\n", true), formatting()), Json())
      << "formatting what does not parse";
}

} // namespace
} // namespace orvex::lsp
