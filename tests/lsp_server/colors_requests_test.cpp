// Colours through the running server: a colour literal's range and its
// channels in single precision, in UTF-16 units (bytes for a UTF-8 client),
// and the presentation that edits the range the client asked about.
#include <gtest/gtest.h>

#include <string>

#include "tests/lsp_server/text_requests.hpp"

namespace orvex::testing {
namespace {

TEST_F(TextRequests, ColorsAndPresentationsOfTheOpenText) {
  const std::unique_ptr<LspServer> server = open_sample();
  ASSERT_TRUE(server);
  const std::string &uri = sample_uri_;
  const Json colors = result_within(*server, "textDocument/documentColor", document(uri));
  ASSERT_EQ(colors.size(), 1U);
  EXPECT_EQ(colors[0]["range"], range(7, 18, 7, 29));
  EXPECT_EQ(colors[0]["color"]["alpha"].dump(), "0.501960813999176");
  Json presentation = params_of("textDocument/colorPresentation", uri);
  presentation["range"] = range(7, 5, 7, 9);
  presentation["color"] = Json::array({1, 0.5, 0, 0.5});
  EXPECT_EQ(
      result_within(*server, "textDocument/colorPresentation", presentation),
      Json::parse(R"([{"label":"#ff800080","textEdit":{"range":{"start":{"line":7,"character":5},
                            "end":{"line":7,"character":9}},"newText":"'#ff800080'"}}])"));
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

TEST_F(TextRequests, ColorsOfAUtf8ClientCountBytes) {
  const std::unique_ptr<LspServer> server = open_untitled_for_utf8();
  ASSERT_TRUE(server);
  const std::string uri = kUntitledUri;
  EXPECT_EQ(result_within(*server, "textDocument/documentColor", document(uri))[0]["range"],
            range(0, 18, 0, 23));
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

} // namespace
} // namespace orvex::testing
