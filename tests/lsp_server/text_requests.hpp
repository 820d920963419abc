// The fixture of the tests of the requests `orvex lsp` answers from a
// document's text alone: the params of each method, a UTF-8 client, a
// client in a workspace, and one text that every such request has
// something to say about.
//
// The helpers are members of the fixture, so that the test files of each
// feature share them without their names meeting the helpers of the other
// files compiled in the same unit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/lsp_server/server_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::testing {

class TextRequests : public ::testing::Test {
protected:
  static constexpr milliseconds kLongTimeout{120'000};

  static Json document(const std::string &uri) { return {{"textDocument", {{"uri", uri}}}}; }

  // The params of `method` on `uri`, at the start of the text where a
  // position is asked.
  static Json params_of(const std::string &method, const std::string &uri) {
    Json params = document(uri);
    if (method == "textDocument/selectionRange") {
      params["positions"] = {{{"line", 0}, {"character", 0}}};
    } else if (method == "textDocument/documentHighlight") {
      params["position"] = {{"line", 0}, {"character", 0}};
    } else if (method == "textDocument/colorPresentation") {
      params["color"] = {{"red", 1}, {"green", 0}, {"blue", 0}, {"alpha", 1}};
      params["range"] = {{"start", {{"line", 0}, {"character", 0}}},
                         {"end", {{"line", 0}, {"character", 1}}}};
    }
    return params;
  }

  // Every method answered from the text alone.
  static std::vector<std::string> all_methods() {
    return {"textDocument/foldingRange",     "textDocument/semanticTokens/full",
            "textDocument/documentLink",     "textDocument/documentColor",
            "textDocument/selectionRange",   "textDocument/documentHighlight",
            "textDocument/colorPresentation"};
  }

  static Json result_within(LspServer &server, const std::string &method, const Json &params,
                            milliseconds timeout = kAnswerTimeout) {
    const auto answer = server.call(method, params, timeout);
    EXPECT_TRUE(answer.has_value()) << method << ": no answer; " << server.standard_error();
    if (!answer) {
      return nullptr;
    }
    EXPECT_TRUE(answer->contains("result")) << answer->dump();
    return answer->value("result", Json());
  }

  static Json utf8_client() {
    Json params = LspServer::default_initialize_params();
    params["capabilities"] = {{"general", {{"positionEncodings", {"utf-8"}}}}};
    return params;
  }

  static Json client_in(const std::string &root,
                        Json params = LspServer::default_initialize_params()) {
    params["rootUri"] = "file://" + root;
    return params;
  }

  // A text that takes a while to analyse, so that a notification sent right
  // after the request arrives before the answer.
  static std::string large_text(std::size_t bytes) {
    const std::string unit = "f <- function(x) {\n  y <- x + 1 # one\n  col <- 'red'\n  y\n}\n";
    std::string text;
    text.reserve(bytes + unit.size());
    while (text.size() < bytes) {
      text += unit;
    }
    return text;
  }

  // A server in a workspace whose R/a.R (`sample_uri_`) is open with a text
  // of comments, a function, two file names (one beside it), an emoji and a
  // colour; R/data.csv is there too. Null when the handshake fails.
  std::unique_ptr<LspServer> open_sample() {
    workspace_.write("R/data.csv", "a,b\n");
    sample_uri_ = "file://" + workspace_ / "R/a.R";
    auto server = std::make_unique<LspServer>();
    if (!server->handshake(client_in(workspace_.path()))) {
      ADD_FAILURE() << server->standard_error();
      return nullptr;
    }
    open(*server, sample_uri_,
         "# a\n# b\nf <- function(a) {\n  a + b\n}\nread.csv(\"data.csv\")\n"
         "read.csv(\"/etc/passwd\")\nx <- '\xF0\x9F\x98\x80'; col <- \"#ff000080\"\n");
    return server;
  }

  // A UTF-8 client with the untitled `kUntitledUri` open: an emoji, then a
  // colour. Null when the handshake fails.
  static constexpr const char *kUntitledUri = "untitled:Untitled-1";
  static std::unique_ptr<LspServer> open_untitled_for_utf8() {
    auto server = std::make_unique<LspServer>();
    if (!server->handshake(utf8_client())) {
      ADD_FAILURE() << server->standard_error();
      return nullptr;
    }
    open(*server, kUntitledUri, "x <- '\xF0\x9F\x98\x80'; y <- 'red'\n");
    return server;
  }

  TempDir workspace_;
  std::string sample_uri_;
};

} // namespace orvex::testing
