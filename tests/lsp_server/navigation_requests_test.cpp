// Navigation through the running server on a small package: a call in one
// file reaches the function of another, references list both files, the
// places where nothing stands answer null, never []; workspace symbols and
// the outline answer arrays.
#include <gtest/gtest.h>

#include <string>

#include "tests/lsp_server/server_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::testing {
namespace {

TEST(NavigationRequests, DefinitionAndReferencesCrossTheFilesOfAPackage) {
  const TempDir root;
  root.write("DESCRIPTION", "Package: nav\nVersion: 0.1\n");
  const std::string a = "helper <- function(v) {\n  v * 2\n}\n";
  const std::string b = "run <- function(x) {\n  helper(x) + stats::sd(x)\n}\n";
  root.write("R/a.R", a);
  root.write("R/b.R", b);
  const std::string a_uri = "file://" + root / "R/a.R";
  const std::string b_uri = "file://" + root / "R/b.R";
  Json params = LspServer::default_initialize_params();
  params["rootUri"] = "file://" + root.path();
  auto server = std::make_unique<LspServer>();
  ASSERT_TRUE(server->handshake(params));
  open(*server, b_uri, b);

  const Json helper_definition = {{"uri", a_uri}, {"range", range(0, 0, 0, 6)}};
  EXPECT_EQ(answer_when(*server, "textDocument/definition", at(b_uri, 1, 3), helper_definition),
            helper_definition)
      << server->standard_error();
  // A parameter: one Location in this document.
  EXPECT_EQ(result_of(*server, "textDocument/definition", at(b_uri, 1, 9)),
            (Json{{"uri", b_uri}, {"range", range(0, 16, 0, 17)}}));

  Json references = at(b_uri, 1, 3);
  references["context"] = {{"includeDeclaration", true}};
  EXPECT_EQ(result_of(*server, "textDocument/references", references),
            Json::array({{{"uri", b_uri}, {"range", range(1, 2, 1, 8)}},
                         {{"uri", a_uri}, {"range", range(0, 0, 0, 6)}}}));
  references["context"]["includeDeclaration"] = false;
  EXPECT_EQ(result_of(*server, "textDocument/references", references),
            Json::array({{{"uri", b_uri}, {"range", range(1, 2, 1, 8)}}}));

  // A qualified name, whitespace and a position past the end find nothing.
  for (const Json &position : {at(b_uri, 1, 23), at(b_uri, 1, 0), at(b_uri, 40, 0)}) {
    EXPECT_EQ(result_of(*server, "textDocument/definition", position), Json()) << position;
    Json nothing = position;
    nothing["context"] = {{"includeDeclaration", true}};
    EXPECT_EQ(result_of(*server, "textDocument/references", nothing), Json()) << position;
  }
  EXPECT_EQ(result_of(*server, "workspace/symbol", {{"query", "HLP"}}),
            Json::array({{{"name", "helper"}, {"kind", 12}, {"location", helper_definition}}}));
  EXPECT_EQ(result_of(*server, "workspace/symbol", {{"query", "zzz"}}), Json::array());

  // A DESCRIPTION document names no R symbol.
  const std::string description_uri = "file://" + root / "DESCRIPTION";
  open(*server, description_uri, "Package: nav\n", "debcontrol");
  EXPECT_EQ(result_of(*server, "textDocument/definition", at(description_uri, 0, 1)), Json());
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

TEST(NavigationRequests, DocumentSymbolsGiveTheOutline) {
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
TEST(NavigationRequests, ADocumentThousandsOfMissingFoldersDeepGetsItsOutline) {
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
