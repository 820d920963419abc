// Completion through the running server: in a package file it offers the
// exports of the packages its NAMESPACE imports, and in a text that does not
// parse the names the text binds around the cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/lsp_server/read_requests.hpp"

namespace orvex::testing {
namespace {

using namespace std::chrono_literals;

// In a package file the exports of an `import` package are there as if
// attached, with no `library()` call.
TEST_F(ReadRequestsTest, CompletionInAPackageFollowsItsNamespaceImports) {
  const std::unique_ptr<LspServer> server = start_in_package();
  ASSERT_TRUE(server);
  const std::string &uri = package_uri_;
  // The index is in once a hover on the imported `dup` answers.
  ASSERT_TRUE(answer_once_indexed(*server, "textDocument/hover", at(uri, 1, 3)).is_object())
      << server->standard_error();

  const Json completion = answer_once_indexed(*server, "textDocument/completion", at(uri, 3, 3));
  ASSERT_TRUE(completion.is_object());
  std::vector<std::string> labels;
  for (const Json &item : completion["items"]) {
    labels.push_back(item["label"]);
  }
  EXPECT_NE(std::find(labels.begin(), labels.end(), "f3"), labels.end());
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

// Completion takes the names bound around the cursor from the last
// analysis; a text that does not parse (a function whose brace is not closed
// yet) is analysed too, so its new parameter is offered once its lint is in.
TEST_F(ReadRequestsTest, CompletionInATextThatDoesNotParseOffersWhatItBinds) {
  auto server = start();
  const std::string uri = "file://" + work_.path() + "/typing.R";
  server->notify("textDocument/didOpen", open_params(uri, "f <- function() {\n}\n"));
  const auto published = [&](int count) {
    return server->wait_until(
        [&](const std::vector<Received> &received) {
          return static_cast<int>(publications(received, uri).size()) >= count;
        },
        10s);
  };
  ASSERT_TRUE(published(1));
  ASSERT_TRUE(call_settled(*server, "textDocument/completion", at(uri, 1, 0)));
  const std::string typed = "f <- function(alpha_value) {\n  alp";
  server->notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", 2}}},
                                            {"contentChanges", Json::array({{{"text", typed}}})}});
  ASSERT_TRUE(published(2));
  const Json completion = result_of(*server, "textDocument/completion", at(uri, 1, 5));
  std::vector<std::string> labels;
  for (const Json &item : completion.value("items", Json::array())) {
    labels.push_back(item["label"]);
  }
  EXPECT_NE(std::find(labels.begin(), labels.end(), "alpha_value"), labels.end())
      << completion.dump();
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

} // namespace
} // namespace orvex::testing
