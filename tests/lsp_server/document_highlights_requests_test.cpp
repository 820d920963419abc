// Document highlights through the running server: the definition is a
// write and the use a read, columns count UTF-16 units (bytes for a UTF-8
// client) in the position asked and in the ranges answered, and after an
// edit the answers follow the new text.
#include <gtest/gtest.h>

#include <string>

#include "tests/lsp_server/text_requests.hpp"

namespace orvex::testing {
namespace {

TEST_F(TextRequests, HighlightsOfTheOpenText) {
  const std::unique_ptr<LspServer> server = open_sample();
  ASSERT_TRUE(server);
  const std::string &uri = sample_uri_;
  Json highlight = document(uri);
  highlight["position"] = {{"line", 3}, {"character", 3}};
  EXPECT_EQ(
      result_within(*server, "textDocument/documentHighlight", highlight),
      Json::parse(
          R"([{"range":{"start":{"line":2,"character":14},"end":{"line":2,"character":15}},"kind":3},
                            {"range":{"start":{"line":3,"character":2},"end":{"line":3,"character":3}},"kind":2}])"));
  // After the emoji, columns count UTF-16 units in and out.
  highlight["position"] = {{"line", 7}, {"character", 12}};
  EXPECT_EQ(result_within(*server, "textDocument/documentHighlight", highlight),
            Json::array({{{"range", range(7, 11, 7, 14)}, {"kind", 3}}}));

  // After an edit the answers follow the new text.
  server->notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", 2}}},
                                            {"contentChanges", {{{"text", "y <- 1\ny\n"}}}}});
  highlight["position"] = {{"line", 1}, {"character", 0}};
  EXPECT_EQ(
      result_within(*server, "textDocument/documentHighlight", highlight),
      Json::parse(
          R"([{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"kind":3},
                            {"range":{"start":{"line":1,"character":0},"end":{"line":1,"character":1}},"kind":2}])"));
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

TEST_F(TextRequests, HighlightsOfAUtf8ClientCountBytes) {
  const std::unique_ptr<LspServer> server = open_untitled_for_utf8();
  ASSERT_TRUE(server);
  const std::string uri = kUntitledUri;
  Json highlight = document(uri);
  highlight["position"] = {{"line", 0}, {"character", 14}};
  EXPECT_EQ(result_within(*server, "textDocument/documentHighlight", highlight),
            Json::array({{{"range", range(0, 13, 0, 14)}, {"kind", 3}}}));
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

} // namespace
} // namespace orvex::testing
