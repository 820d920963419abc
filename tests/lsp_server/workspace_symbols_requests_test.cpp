// Workspace symbols through the running server: the query "HLP" finds the
// function `helper` of the workspace's package, in a file that is not open;
// a query that matches nothing answers an empty list.
#include <gtest/gtest.h>

#include <memory>

#include "tests/lsp_server/navigation_requests.hpp"

namespace orvex::testing {
namespace {

TEST_F(NavigationRequests, WorkspaceSymbolsFindTheFunctionsOfThePackage) {
  const std::unique_ptr<LspServer> server = open_package();
  ASSERT_TRUE(server);
  // The package is loaded once the call in R/b.R reaches R/a.R.
  ASSERT_EQ(answer_when(*server, "textDocument/definition", at(b_uri_, 1, 3), helper_location()),
            helper_location())
      << server->standard_error();
  EXPECT_EQ(result_of(*server, "workspace/symbol", {{"query", "HLP"}}),
            Json::array({{{"name", "helper"}, {"kind", 12}, {"location", helper_location()}}}));
  EXPECT_EQ(result_of(*server, "workspace/symbol", {{"query", "zzz"}}), Json::array());
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

} // namespace
} // namespace orvex::testing
