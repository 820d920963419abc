// Document symbols through the running server: the outline of assignments
// nested in functions, an empty outline where nothing is assigned, and deep
// nesting and a path thousands of folders deep still answered.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/lsp_server/navigation_requests.hpp"

namespace orvex::testing {
namespace {

TEST_F(NavigationRequests, DocumentSymbolsGiveTheOutline) {
  const TempDir root;
  const std::string uri = "file://" + root / "a.R";
  auto server = std::make_unique<LspServer>();
  ASSERT_TRUE(server->handshake());
  open(*server, uri, "f <- function(x) {\n  y <- 1\n}\nlocal({b <- 2})\n");
  const Json params = {{"textDocument", {{"uri", uri}}}};
  EXPECT_EQ(result_of(*server, "textDocument/documentSymbol", params),
            Json::parse(R"([{"name":"f","kind":12,
                              "range":{"start":{"line":0,"character":0},"end":{"line":2,"character":1}},
                              "selectionRange":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},
                              "children":[{"name":"y","kind":13,
                                "range":{"start":{"line":1,"character":2},"end":{"line":1,"character":8}},
                                "selectionRange":{"start":{"line":1,"character":2},"end":{"line":1,"character":3}}}]},
                             {"name":"b","kind":13,
                              "range":{"start":{"line":3,"character":7},"end":{"line":3,"character":13}},
                              "selectionRange":{"start":{"line":3,"character":7},"end":{"line":3,"character":8}}}])"));

  // No assignment: an empty outline, not null; a deep nesting still answers.
  const std::string empty_uri = "file://" + root / "empty.R";
  open(*server, empty_uri, "print(1)\n");
  EXPECT_EQ(
      result_of(*server, "textDocument/documentSymbol", {{"textDocument", {{"uri", empty_uri}}}}),
      Json::array());
  std::string deep;
  for (int i = 0; i < 10000; ++i) {
    deep += "f <- function() {\n";
  }
  deep += std::string(10000, '}');
  const std::string deep_uri = "file://" + root / "deep.R";
  open(*server, deep_uri, deep);
  const Json nested =
      result_of(*server, "textDocument/documentSymbol", {{"textDocument", {{"uri", deep_uri}}}});
  ASSERT_TRUE(nested.is_array()) << server->standard_error();
  EXPECT_EQ(nested.size(), 1U);
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

// A URI thousands of folders deep, none of which exist: the path is resolved
// in a few lookups per message, not one per folder for every lookup, so the
// outline comes back as for any other document.
TEST_F(NavigationRequests, ADocumentThousandsOfMissingFoldersDeepGetsItsOutline) {
  const TempDir root;
  std::string uri = "file://" + root.path();
  for (int depth = 0; depth < 2000; ++depth) {
    uri += "/d" + std::to_string(depth);
  }
  uri += "/a.R";
  auto server = std::make_unique<LspServer>();
  ASSERT_TRUE(server->handshake());
  open(*server, uri, "f <- function(x) x\n");
  EXPECT_EQ(result_of(*server, "textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}}),
            Json::parse(R"([{"name":"f","kind":12,
                              "range":{"start":{"line":0,"character":0},"end":{"line":0,"character":18}},
                              "selectionRange":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}}}])"));
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

} // namespace
} // namespace orvex::testing
