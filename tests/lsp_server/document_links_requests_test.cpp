// Document links through the running server: only a file beside the
// document is a link, a document without a directory has none, and a text
// over the size limit gets none.
#include <gtest/gtest.h>

#include <string>

#include "tests/lsp_server/text_requests.hpp"

namespace orvex::testing {
namespace {

TEST_F(TextRequests, LinksOfTheOpenText) {
  const std::unique_ptr<LspServer> server = open_sample();
  ASSERT_TRUE(server);
  const std::string &uri = sample_uri_;
  // Only the file beside the document is a link.
  EXPECT_EQ(result_within(*server, "textDocument/documentLink", document(uri)),
            Json::array({{{"range", range(5, 9, 5, 19)},
                          {"target", "file://" + workspace_ / "R/data.csv"}}}));
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

TEST_F(TextRequests, ADocumentWithoutADirectoryHasNoLinks) {
  const std::unique_ptr<LspServer> server = open_untitled_for_utf8();
  ASSERT_TRUE(server);
  const std::string uri = kUntitledUri;
  // A document without a directory has no links, whatever it names.
  EXPECT_EQ(result_within(*server, "textDocument/documentLink", document(uri)), Json::array());
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

TEST_F(TextRequests, LinksUpToTheSizeLimit) {
  const TempDir workspace;
  workspace.write("data.csv", "1\n");
  const std::string uri = "file://" + workspace / "big.R";
  const std::string line = "read.csv('data.csv')\n";
  auto sized = [&](std::size_t size) {
    std::string text = line;
    text += "#" + std::string(size - text.size() - 2, 'x') + "\n";
    return text;
  };
  auto server = std::make_unique<LspServer>();
  ASSERT_TRUE(server->handshake(client_in(workspace.path())));
  open(*server, uri, sized(4194304));
  EXPECT_EQ(result_within(*server, "textDocument/documentLink", document(uri)).size(), 1U);
  open(*server, uri, sized(4194305));
  EXPECT_EQ(result_within(*server, "textDocument/documentLink", document(uri)), Json::array());
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

} // namespace
} // namespace orvex::testing
