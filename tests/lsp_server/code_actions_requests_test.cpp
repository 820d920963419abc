// Code actions through the running server: quick fixes always come from the
// current text (after an edit, after a reopen that reuses a version number),
// an untitled buffer is offered its documentation, a DESCRIPTION buffer none,
// and params without a context are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/lsp_server/server_support.hpp"
#include "tests/support/help_index.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::testing {
namespace {

// Drives a running server with hand-built JSON messages and compares the code actions it returns
// with literal edits. Small builders make the params, and the fixture gives each test its own
// cache and work directories. Documents are opened by notification and then asked about by URI.
// Order matters in the first test: each open or edit replaces the text that the next request is
// answered from.
Json open_params(const std::string &uri, const std::string &text, int version = 1,
                 const char *language = "r") {
  return {{"textDocument",
           {{"uri", uri}, {"languageId", language}, {"version", version}, {"text", text}}}};
}

// Lines and characters count from zero and the end is exclusive: in `y <- T` the `T` is
// range_json(0, 5, 0, 6), and equal start and end make a bare cursor.
Json range_json(int line, int start, int end_line, int end) {
  return {{"start", {{"line", line}, {"character", start}}},
          {"end", {{"line", end_line}, {"character", end}}}};
}

// The diagnostics are an explicit empty list, so the client hands over no findings and the fixes
// have to come from the server's own look at the text.
Json code_action_params(const std::string &uri, const Json &range) {
  return {{"textDocument", {{"uri", uri}}},
          {"range", range},
          {"context", {{"diagnostics", Json::array()}}}};
}

class ActionsTest : public ::testing::Test {
protected:
  // The members are constructed before this body runs, so the cache directory exists when the
  // index is written, and the index is there before a test calls start().
  ActionsTest() { write_help_test_index(Path(cache_.path())); }

  std::unique_ptr<LspServer> start() {
    ServerOptions options;
    // Points the server at the directory the constructor filled; appending keeps whatever entries
    // ServerOptions starts with.
    options.environment.push_back("ORVEX_CACHE_DIR=" + cache_.path());
    return initialized_server(std::move(options));
  }

  // Both directories outlive the server, which is a local of the test body and is destroyed before
  // the fixture.
  TempDir cache_;
  TempDir work_;
};

TEST_F(ActionsTest, QuickFixesComeFromTheTextTheDocumentHoldsNow) {
  auto server = start();
  const std::string uri = "file://" + work_.path() + "/a.R";
  server->notify("textDocument/didOpen", open_params(uri, "y <- T\nprint(y)\n"));
  // Waits until the first lint of this document is published; the later steps of the test ask
  // without such a wait. The method is compared first, so `params` is read only from publications.
  ASSERT_TRUE(server->wait_until([&](const std::vector<Received> &received) {
    return std::any_of(received.begin(), received.end(), [&](const Received &message) {
      return message.json.value("method", "") == "textDocument/publishDiagnostics" &&
             message.json["params"]["uri"] == uri;
    });
  })) << server->standard_error();
  // An empty range is enough: the cursor stands just before `T`, and the edit still covers the
  // whole symbol, columns 5 to 6.
  const Json first = result_of(*server, "textDocument/codeAction",
                               code_action_params(uri, range_json(0, 5, 0, 5)));
  ASSERT_TRUE(first.is_array()) << first.dump();
  ASSERT_EQ(first.size(), 1U) << first.dump();
  EXPECT_EQ(first[0]["kind"], "quickfix");
  EXPECT_EQ(first[0]["edit"]["changes"][uri],
            Json::array({{{"range", range_json(0, 5, 0, 6)}, {"newText", "TRUE"}}}));
  EXPECT_EQ(first[0]["diagnostics"][0]["code"], "true-false-symbol");

  // Reopened with the same version and another text: the fixes are those
  // of the new text, at its own places.
  server->notify("textDocument/didOpen", open_params(uri, "print(1)\nyy <- F\nprint(yy)\n"));
  const Json reopened = result_of(*server, "textDocument/codeAction",
                                  code_action_params(uri, range_json(0, 0, 2, 0)));
  ASSERT_TRUE(reopened.is_array()) << reopened.dump();
  ASSERT_EQ(reopened.size(), 1U) << reopened.dump();
  EXPECT_EQ(reopened[0]["edit"]["changes"][uri],
            Json::array({{{"range", range_json(1, 6, 1, 7)}, {"newText", "FALSE"}}}));

  // Right after an edit, before its lint is in.
  server->notify("textDocument/didChange",
                 {{"textDocument", {{"uri", uri}, {"version", 2}}},
                  {"contentChanges", Json::array({{{"text", "z <- T & F\nprint(z)\n"}}})}});
  // Columns 0 to 10 span all of `z <- T & F`, with `T` at 5 and `F` at 9, so two separate fixes
  // are due, in text order.
  const Json edited = result_of(*server, "textDocument/codeAction",
                                code_action_params(uri, range_json(0, 0, 0, 10)));
  ASSERT_TRUE(edited.is_array()) << edited.dump();
  ASSERT_EQ(edited.size(), 2U) << edited.dump();
  EXPECT_EQ(edited[0]["edit"]["changes"][uri][0]["newText"], "TRUE");
  EXPECT_EQ(edited[1]["edit"]["changes"][uri][0]["newText"], "FALSE");

  // Nothing to offer is an empty list.
  EXPECT_EQ(result_of(*server, "textDocument/codeAction",
                      code_action_params(uri, range_json(1, 0, 1, 2))),
            Json::array());
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

TEST_F(ActionsTest, UntitledBuffersDescriptionFilesAndBadParams) {
  auto server = start();
  const std::string untitled = "untitled:Untitled-1";
  server->notify("textDocument/didOpen", open_params(untitled, "f <- function(a) a\nb <- T\n"));
  const Json actions = result_of(*server, "textDocument/codeAction",
                                 code_action_params(untitled, range_json(0, 0, 1, 6)));
  ASSERT_TRUE(actions.is_array()) << actions.dump();
  ASSERT_FALSE(actions.empty());
  EXPECT_EQ(actions.back()["title"], "Add roxygen documentation");
  // An empty range at the start of the function's line makes this a pure insertion above it, with
  // one `@param` line for the single parameter `a`.
  EXPECT_EQ(actions.back()["edit"]["changes"][untitled],
            Json::array({{{"range", range_json(0, 0, 0, 0)},
                          {"newText", "#' Title\n#'\n#' @param a\n#'\n#' @export\n"}}}));

  const std::string description = "file://" + work_.path() + "/DESCRIPTION";
  server->notify("textDocument/didOpen",
                 open_params(description, "Package: p\nImports: toy\n", 1, "dcf"));
  // The cursor is on `toy`. The answer is null here, not the empty list that an R document with
  // nothing to offer gets.
  EXPECT_EQ(result_of(*server, "textDocument/codeAction",
                      code_action_params(description, range_json(1, 9, 1, 9))),
            Json());

  // The range is well formed and the document is open, so the absent `context` is the one reason
  // to refuse. The whole response is needed to read its error, hence call() and not result_of().
  const auto bad = server->call("textDocument/codeAction", {{"textDocument", {{"uri", untitled}}},
                                                            {"range", range_json(0, 0, 0, 0)}});
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ((*bad)["error"]["code"], -32602);
  EXPECT_EQ((*bad)["error"]["message"], "invalid code action params");
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

} // namespace
} // namespace orvex::testing
