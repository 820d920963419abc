// Document links as the protocol sends them: a file URI as the target, over
// the whole literal that names the file, in the client's units.
#include <gtest/gtest.h>

#include "src/ide/links.hpp"
#include "src/lsp/handlers/color_answers.hpp"
#include "src/lsp/protocol/file_uri.hpp"
#include "src/lsp/protocol/navigation.hpp"
#include "tests/ide/parsed_text.hpp"
#include "tests/support/protocol_range.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::lsp {
namespace {

TEST(Links, TheTargetIsWrittenAsItsUri) {
  EXPECT_EQ(protocol::encode(
                protocol::DocumentLink{orvex::testing::range(1, 2, 1, 9),
                                       *protocol::Uri::parse("file:///p/data.csv")})["target"],
            "file:///p/data.csv");
}

TEST(Links, GoOutAsFileUrisOverTheWholeLiteral) {
  const orvex::testing::TempDir workspace;
  workspace.write("R/data.csv", "1");
  const ide::testing::ParsedText doc("read.csv(\"data.csv\")");
  const auto candidates = ide::link_candidates(doc.root());
  const auto links = handlers::link_answers(
      ide::document_links(candidates, ide::LinkPlaces{Path(workspace / "R"), {}}), doc.index,
      text::PositionEncoding::Utf16);
  ASSERT_EQ(links.size(), 1U);
  EXPECT_EQ(links[0].target.text(),
            protocol::path_to_file_uri(Path(workspace / "R/data.csv"))->text());
  EXPECT_EQ(links[0].range, (protocol::Range{{0, 9}, {0, 19}}));
}

} // namespace
} // namespace orvex::lsp
