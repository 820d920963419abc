// Folding and selection ranges through the running server: the folds of a
// function and of a comment block, the selection chain of a position out to
// the whole text, and what an empty document answers.
#include <gtest/gtest.h>

#include <string>

#include "tests/lsp_server/text_requests.hpp"

namespace orvex::testing {
namespace {

TEST_F(TextRequests, FoldingRangesOfTheOpenText) {
  const std::unique_ptr<LspServer> server = open_sample();
  ASSERT_TRUE(server);
  const std::string &uri = sample_uri_;
  EXPECT_EQ(result_within(*server, "textDocument/foldingRange", document(uri)),
            Json::parse(R"([{"startLine":2,"endLine":4},
                            {"startLine":0,"endLine":1,"kind":"comment"}])"));
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

TEST_F(TextRequests, SelectionRangesOfTheOpenText) {
  const std::unique_ptr<LspServer> server = open_sample();
  ASSERT_TRUE(server);
  const std::string &uri = sample_uri_;
  Json selection = document(uri);
  selection["positions"] = {{{"line", 3}, {"character", 2}}};
  const Json chain = result_within(*server, "textDocument/selectionRange", selection);
  // One position was asked, so one chain must come back; stopping here keeps `chain[0]` from
  // indexing a missing element.
  ASSERT_TRUE(chain.is_array() && chain.size() == 1);
  EXPECT_EQ(chain[0]["range"], range(3, 2, 3, 3));
  Json outermost = chain[0];
  // Each step replaces the range with its parent, ending at the one that has none. The assignment
  // takes its argument by value, so the parent is copied before the object holding it goes.
  while (outermost.contains("parent")) {
    outermost = outermost["parent"];
  }
  EXPECT_EQ(outermost["range"], range(0, 0, 8, 0));
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

TEST_F(TextRequests, AnEmptyDocumentHasOneEmptySelectionAndNoFolds) {
  auto server = initialized_server();
  open(*server, "file:///tmp/empty.R", "");
  Json selection = params_of("textDocument/selectionRange", "file:///tmp/empty.R");
  // The exact comparison also rules out a `parent` on the empty range.
  EXPECT_EQ(
      result_within(*server, "textDocument/selectionRange", selection),
      Json::parse(
          R"([{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}}}])"));
  EXPECT_EQ(result_within(*server, "textDocument/foldingRange", document("file:///tmp/empty.R")),
            Json::array());
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

} // namespace
} // namespace orvex::testing
