// Definitions and references through the running server on a small
// package: a call in one file reaches the function of another, references
// list both files, and the places where nothing stands answer null, never
// [].
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/lsp_server/navigation_requests.hpp"

namespace orvex::testing {
namespace {

TEST_F(NavigationRequests, DefinitionAndReferencesCrossTheFilesOfAPackage) {
  const std::unique_ptr<LspServer> server = open_package();
  ASSERT_TRUE(server);
  const std::string &a_uri = a_uri_;
  const std::string &b_uri = b_uri_;

  const Json helper_definition = helper_location();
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

  // A DESCRIPTION document names no R symbol.
  const std::string description_uri = "file://" + package_ / "DESCRIPTION";
  open(*server, description_uri, "Package: nav\n", "debcontrol");
  EXPECT_EQ(result_of(*server, "textDocument/definition", at(description_uri, 0, 1)), Json());
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

} // namespace
} // namespace orvex::testing
