// Semantic tokens through the running server: five integers per token,
// with columns in UTF-16 units for a UTF-16 client and in bytes for a UTF-8
// one.
#include <gtest/gtest.h>

#include <string>

#include "tests/lsp_server/text_requests.hpp"

namespace orvex::testing {
namespace {

TEST_F(TextRequests, SemanticTokensOfTheOpenText) {
  const std::unique_ptr<LspServer> server = open_sample();
  ASSERT_TRUE(server);
  const std::string &uri = sample_uri_;
  // f, the parameter a, its use, b, read.csv twice, x, col: UTF-16 columns,
  // the emoji counting two.
  EXPECT_EQ(result_within(*server, "textDocument/semanticTokens/full", document(uri)),
            Json::parse(R"({"data":[2,0,1,0,1, 0,14,1,2,1, 1,2,1,2,0, 0,4,1,1,0,
                                    2,0,8,0,0, 1,0,8,0,0, 1,0,1,1,1, 0,11,3,1,1]})"));
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

TEST_F(TextRequests, SemanticTokensOfAUtf8ClientCountBytes) {
  const std::unique_ptr<LspServer> server = open_untitled_for_utf8();
  ASSERT_TRUE(server);
  const std::string uri = kUntitledUri;
  EXPECT_EQ(result_within(*server, "textDocument/semanticTokens/full", document(uri)),
            Json::parse(R"({"data":[0,0,1,1,1,0,13,1,1,1]})"));
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

} // namespace
} // namespace orvex::testing
