// Hover and signature help through the running server: the help they show
// comes from the package index in the test's own cache directory, is written
// in the first format the client lists, and in a package file follows the
// package's namespace imports.
#include <gtest/gtest.h>

#include <string>

#include "tests/lsp_server/read_requests.hpp"

namespace orvex::testing {
namespace {

TEST_F(ReadRequestsTest, HoverAndSignatureHelpComeFromTheIndex) {
  auto server = start();
  const std::string uri = "file://" + work_.path() + "/a.R";
  server->notify("textDocument/didOpen",
                 open_params(uri, "library(stats)\ny <- median(1:3)\nmean(y, )\n"));
  const Json hover = answer_once_indexed(*server, "textDocument/hover", at(uri, 1, 7));
  ASSERT_TRUE(hover.is_object()) << server->standard_error();
  const std::string markdown = hover["contents"]["value"];
  EXPECT_TRUE(markdown.starts_with("```r\nmedian(x, na.rm = FALSE, ...)\n```\n")) << markdown;
  EXPECT_NE(markdown.find("`stats::median` \xc2\xb7 function"), std::string::npos);
  EXPECT_NE(markdown.find("**Median Value**"), std::string::npos);
  EXPECT_EQ(hover["range"], (Json{{"start", {{"line", 1}, {"character", 5}}},
                                  {"end", {{"line", 1}, {"character", 11}}}}));

  const Json help = answer_once_indexed(*server, "textDocument/signatureHelp", at(uri, 2, 8));
  ASSERT_TRUE(help.is_object());
  EXPECT_EQ(help["activeParameter"], 1);
  EXPECT_EQ(help["signatures"][0]["label"], "mean(x, ...)");
  EXPECT_EQ(help["signatures"][0]["parameters"][1]["label"], Json::array({8, 11}));
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

// A client that lists plain text first (as eglot does without a Markdown
// mode) gets help as plain text: the words and the code, no markup.
TEST_F(ReadRequestsTest, HelpFollowsTheClientsOrderOfFormats) {
  const Json formats = Json::array({"plaintext", "markdown"});
  auto server = start(
      {{"textDocument",
        {{"hover", {{"contentFormat", formats}}},
         {"signatureHelp", {{"signatureInformation", {{"documentationFormat", formats}}}}}}}});
  const std::string uri = "file://" + work_.path() + "/a.R";
  server->notify("textDocument/didOpen",
                 open_params(uri, "library(stats)\ny <- median(1:3)\nmean(y, )\n"));
  const Json hover = answer_once_indexed(*server, "textDocument/hover", at(uri, 1, 7));
  ASSERT_TRUE(hover.is_object()) << server->standard_error();
  EXPECT_EQ(hover["contents"]["kind"], "plaintext");
  const std::string text = hover["contents"]["value"];
  EXPECT_TRUE(text.starts_with("median(x, na.rm = FALSE, ...)\nstats::median \xc2\xb7 function"))
      << text;
  EXPECT_NE(text.find("\n\nMedian Value"), std::string::npos) << text;
  EXPECT_EQ(text.find_first_of("`*"), std::string::npos) << text;
  const Json help = answer_once_indexed(*server, "textDocument/signatureHelp", at(uri, 2, 8));
  ASSERT_TRUE(help.is_object());
  if (help["signatures"][0].contains("documentation")) {
    EXPECT_EQ(help["signatures"][0]["documentation"]["kind"], "plaintext");
  }
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

// In a package file a name means what the package's code sees: an
// `importFrom` name is that package's, an `import` package's exports are
// there as if attached, and neither needs a `library()` call.
TEST_F(ReadRequestsTest, HelpInAPackageFollowsItsNamespaceImports) {
  const std::unique_ptr<LspServer> server = start_in_package();
  ASSERT_TRUE(server);
  const std::string &uri = package_uri_;

  // `two` exports a `dup` too, but the one `importFrom` names wins.
  const Json hover = answer_once_indexed(*server, "textDocument/hover", at(uri, 1, 3));
  ASSERT_TRUE(hover.is_object()) << server->standard_error();
  const std::string markdown = hover["contents"]["value"];
  EXPECT_NE(markdown.find("`one::dup`"), std::string::npos) << markdown;
  const Json help = answer_once_indexed(*server, "textDocument/signatureHelp", at(uri, 2, 8));
  ASSERT_TRUE(help.is_object());
  EXPECT_EQ(help["signatures"][0]["label"], "f3(x, y, z)");
  EXPECT_EQ(help["activeParameter"], 1);

  // A file being typed into does not parse, and still reads its package's
  // NAMESPACE.
  const std::string typing = "file://" + work_.write("pkg/R/typing.R", "dup(1)\ntoy::\n");
  server->notify("textDocument/didOpen", open_params(typing, "dup(1)\ntoy::\n"));
  const Json unfinished = answer_once_indexed(*server, "textDocument/hover", at(typing, 0, 1));
  ASSERT_TRUE(unfinished.is_object()) << server->standard_error();
  EXPECT_NE(unfinished["contents"]["value"].get<std::string>().find("`one::dup`"),
            std::string::npos)
      << unfinished.dump();
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

} // namespace
} // namespace orvex::testing
