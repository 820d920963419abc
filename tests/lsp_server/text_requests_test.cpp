// The requests `orvex lsp` answers from a document's text alone, end to end:
// their answers, the documents they refuse, and how they behave in flight
// (an edit first gives -32801, a cancellation -32800, each request one
// answer).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/lsp_server/server_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::testing {
namespace {

constexpr milliseconds kLongTimeout{120'000};

const std::vector<std::string> kDocumentMethods = {
    "textDocument/foldingRange", "textDocument/semanticTokens/full", "textDocument/documentLink",
    "textDocument/documentColor"};

Json document(const std::string &uri) { return {{"textDocument", {{"uri", uri}}}}; }

// The params of `method` on `uri`, at the start of the text where a
// position is asked.
Json params_of(const std::string &method, const std::string &uri) {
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

std::vector<std::string> all_methods() {
  std::vector<std::string> methods = kDocumentMethods;
  methods.insert(methods.end(), {"textDocument/selectionRange", "textDocument/documentHighlight",
                                 "textDocument/colorPresentation"});
  return methods;
}

Json result_within(LspServer &server, const std::string &method, const Json &params,
                   milliseconds timeout = kAnswerTimeout) {
  const auto answer = server.call(method, params, timeout);
  EXPECT_TRUE(answer.has_value()) << method << ": no answer; " << server.standard_error();
  if (!answer) {
    return nullptr;
  }
  EXPECT_TRUE(answer->contains("result")) << answer->dump();
  return answer->value("result", Json());
}

Json utf8_client() {
  Json params = LspServer::default_initialize_params();
  params["capabilities"] = {{"general", {{"positionEncodings", {"utf-8"}}}}};
  return params;
}

Json client_in(const std::string &root, Json params = LspServer::default_initialize_params()) {
  params["rootUri"] = "file://" + root;
  return params;
}

TEST(TextRequests, AnswerFromTheOpenText) {
  const TempDir workspace;
  workspace.write("R/data.csv", "a,b\n");
  const std::string uri = "file://" + workspace / "R/a.R";
  const std::string text =
      "# a\n# b\nf <- function(a) {\n  a + b\n}\nread.csv(\"data.csv\")\n"
      "read.csv(\"/etc/passwd\")\nx <- '\xF0\x9F\x98\x80'; col <- \"#ff000080\"\n";
  auto server = std::make_unique<LspServer>();
  ASSERT_TRUE(server->handshake(client_in(workspace.path())));
  open(*server, uri, text);

  EXPECT_EQ(result_within(*server, "textDocument/foldingRange", document(uri)),
            Json::parse(R"([{"startLine":2,"endLine":4},
                            {"startLine":0,"endLine":1,"kind":"comment"}])"));
  Json selection = document(uri);
  selection["positions"] = {{{"line", 3}, {"character", 2}}};
  const Json chain = result_within(*server, "textDocument/selectionRange", selection);
  ASSERT_TRUE(chain.is_array() && chain.size() == 1);
  EXPECT_EQ(chain[0]["range"], range(3, 2, 3, 3));
  Json outermost = chain[0];
  while (outermost.contains("parent")) {
    outermost = outermost["parent"];
  }
  EXPECT_EQ(outermost["range"], range(0, 0, 8, 0));

  // f, the parameter a, its use, b, read.csv twice, x, col: UTF-16 columns,
  // the emoji counting two.
  EXPECT_EQ(result_within(*server, "textDocument/semanticTokens/full", document(uri)),
            Json::parse(R"({"data":[2,0,1,0,1, 0,14,1,2,1, 1,2,1,2,0, 0,4,1,1,0,
                                    2,0,8,0,0, 1,0,8,0,0, 1,0,1,1,1, 0,11,3,1,1]})"));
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
  // Only the file beside the document is a link.
  EXPECT_EQ(result_within(*server, "textDocument/documentLink", document(uri)),
            Json::array({{{"range", range(5, 9, 5, 19)},
                          {"target", "file://" + workspace / "R/data.csv"}}}));
  const Json colors = result_within(*server, "textDocument/documentColor", document(uri));
  ASSERT_EQ(colors.size(), 1U);
  EXPECT_EQ(colors[0]["range"], range(7, 18, 7, 29));
  EXPECT_EQ(colors[0]["color"]["alpha"].dump(), "0.501960813999176");
  Json presentation = params_of("textDocument/colorPresentation", uri);
  presentation["range"] = range(7, 5, 7, 9);
  presentation["color"] = Json::array({1, 0.5, 0, 0.5});
  EXPECT_EQ(
      result_within(*server, "textDocument/colorPresentation", presentation),
      Json::parse(R"([{"label":"#ff800080","textEdit":{"range":{"start":{"line":7,"character":5},
                            "end":{"line":7,"character":9}},"newText":"'#ff800080'"}}])"));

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

TEST(TextRequests, Utf8ClientsGetByteColumns) {
  auto server = std::make_unique<LspServer>();
  ASSERT_TRUE(server->handshake(utf8_client()));
  const std::string uri = "untitled:Untitled-1";
  open(*server, uri, "x <- '\xF0\x9F\x98\x80'; y <- 'red'\n");
  EXPECT_EQ(result_within(*server, "textDocument/semanticTokens/full", document(uri)),
            Json::parse(R"({"data":[0,0,1,1,1,0,13,1,1,1]})"));
  EXPECT_EQ(result_within(*server, "textDocument/documentColor", document(uri))[0]["range"],
            range(0, 18, 0, 23));
  Json highlight = document(uri);
  highlight["position"] = {{"line", 0}, {"character", 14}};
  EXPECT_EQ(result_within(*server, "textDocument/documentHighlight", highlight),
            Json::array({{{"range", range(0, 13, 0, 14)}, {"kind", 3}}}));
  // A document without a directory has no links, whatever it names.
  EXPECT_EQ(result_within(*server, "textDocument/documentLink", document(uri)), Json::array());
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

TEST(TextRequests, EmptyDocumentsAndRefusedOnes) {
  auto server = initialized_server();
  open(*server, "file:///tmp/empty.R", "");
  Json selection = params_of("textDocument/selectionRange", "file:///tmp/empty.R");
  EXPECT_EQ(
      result_within(*server, "textDocument/selectionRange", selection),
      Json::parse(
          R"([{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}}}])"));
  EXPECT_EQ(result_within(*server, "textDocument/foldingRange", document("file:///tmp/empty.R")),
            Json::array());
  open(*server, "file:///tmp/pkg/DESCRIPTION", "Package: pkg\n", "dcf");
  for (const std::string &method : all_methods()) {
    SCOPED_TRACE(method);
    EXPECT_EQ(result_within(*server, method, params_of(method, "file:///tmp/pkg/DESCRIPTION")),
              nullptr);
    EXPECT_EQ(result_within(*server, method, params_of(method, "file:///tmp/never-opened.R")),
              nullptr);
  }
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

TEST(TextRequests, LinksUpToTheSizeLimit) {
  const TempDir workspace;
  workspace.write("data.csv", "1\n");
  const std::string uri = "file://" + workspace / "big.R";
  const std::string line = "read.csv('data.csv')\n";
  auto sized = [&](std::size_t size) {
    std::string text = line;
    text += "#" + std::string(size - text.size() - 2, 'x') + "\n";
    return text;
  };
  auto server = std::make_unique<LspServer>();
  ASSERT_TRUE(server->handshake(client_in(workspace.path())));
  open(*server, uri, sized(4194304));
  EXPECT_EQ(result_within(*server, "textDocument/documentLink", document(uri)).size(), 1U);
  open(*server, uri, sized(4194305));
  EXPECT_EQ(result_within(*server, "textDocument/documentLink", document(uri)), Json::array());
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

// A text that takes a while to analyse, so that a notification sent right
// after the request arrives before the answer.
std::string large_text(std::size_t bytes) {
  const std::string unit = "f <- function(x) {\n  y <- x + 1 # one\n  col <- 'red'\n  y\n}\n";
  std::string text;
  text.reserve(bytes + unit.size());
  while (text.size() < bytes) {
    text += unit;
  }
  return text;
}

TEST(TextRequests, AnEditBeforeTheAnswerGivesContentModified) {
  auto server = initialized_server();
  const std::string uri = "file:///tmp/large.R";
  // Folding waits for the new text's parse, so the edit is in first. (A
  // colour presentation needs no parse and may well be answered before the
  // edit is read; its revision check is tested in process.)
  for (const std::string method : {"textDocument/foldingRange"}) {
    SCOPED_TRACE(method);
    // A new text each time: its parse is not done yet.
    open(*server, uri, large_text(10'000'000) + "# " + method + "\n");
    const Json id = server->request(method, params_of(method, uri));
    server->notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", 2}}},
                                              {"contentChanges", {{{"text", "x\n"}}}}});
    const auto answer = server->wait_for_response(id, kLongTimeout);
    ASSERT_TRUE(answer.has_value()) << server->standard_error();
    EXPECT_EQ(answer->json, error_response(id, -32801, "content modified"));
  }
  EXPECT_EQ(server->shutdown_and_exit(kLongTimeout), 0) << server->exit_reason();
}

TEST(TextRequests, ACancelledRequestIsAnsweredOnce) {
  auto server = initialized_server();
  const std::string uri = "file:///tmp/large.R";
  open(*server, uri, large_text(10'000'000));
  const Json id = server->request("textDocument/semanticTokens/full", document(uri));
  server->notify("$/cancelRequest", {{"id", id}});
  server->notify("$/cancelRequest", {{"id", id}});
  const auto answer = server->wait_for_response(id, kLongTimeout);
  ASSERT_TRUE(answer.has_value()) << server->standard_error();
  EXPECT_EQ(answer->json, error_response(id, -32800, "request cancelled"));
  // The cancelled job's own answer, made later, is dropped.
  EXPECT_TRUE(
      result_within(*server, "textDocument/semanticTokens/full", document(uri), kLongTimeout)
          .contains("data"));
  EXPECT_EQ(server->shutdown_and_exit(kLongTimeout), 0) << server->exit_reason();
  EXPECT_EQ(server->responses_per_id().at(id.dump()), 1U);
}

TEST(TextRequests, EveryRequestOfAStormIsAnsweredOnce) {
  auto server = initialized_server();
  const std::string uri = "file:///tmp/storm.R";
  open(*server, uri, "f <- function(a) {\n  a + 'red'\n}\n# a\n# b\n");
  const std::vector<std::string> methods = all_methods();
  std::mt19937 random(20261216);
  std::vector<Json> ids;
  for (int i = 0; i < 1000; ++i) {
    const std::string &method = methods[i % methods.size()];
    ids.push_back(server->request(method, params_of(method, uri)));
    if (random() % 2 == 0) {
      server->notify("$/cancelRequest", {{"id", ids.back()}});
    }
  }
  // The last request goes uncancelled: once it is answered, every job
  // before it has had its turn on the pool as well, and shutdown drains the
  // rest.
  const std::string &last = methods[1000 % methods.size()];
  ids.push_back(server->request(last, params_of(last, uri)));
  ASSERT_TRUE(server->wait_for_response(ids.back(), kLongTimeout).has_value());
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
  const auto counts = server->responses_per_id();
  std::size_t wrong = 0;
  for (const Json &id : ids) {
    const auto found = counts.find(id.dump());
    if (found == counts.end() || found->second != 1) {
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0U);
}

TEST(TextRequests, DeepAndLargeDocumentsAreAnswered) {
  // The workers' stacks are the server's own; a sanitizer build's frames
  // are several times larger, and so is the room it is given.
  // The large document is smaller there too: every request over 10 MB runs
  // for minutes under the sanitizers, and 2 MB reaches the same code.
  ServerOptions options;
  std::size_t large_size = 10'000'000;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  options.environment = quiet_environment({"ORVEX_MIN_STACK=67108864"});
  large_size = 2'000'000;
#endif
  auto server = initialized_server(std::move(options));
  const std::vector<std::pair<std::string, std::string>> documents = {
      {"file:///tmp/deep.R", std::string(100000, '(') + "x" + std::string(100000, ')')},
      {"file:///tmp/calls.R",
       [] {
         std::string text;
         for (int i = 0; i < 100000; ++i) {
           text += "f(";
         }
         return text + std::string(100000, ')');
       }()},
      {"file:///tmp/chain.R",
       [] {
         std::string text = "x <- a";
         for (int i = 0; i < 100000; ++i) {
           text += " |> f()";
         }
         return text;
       }()},
      {"file:///tmp/large.R", large_text(large_size)},
  };
  for (const auto &[uri, text] : documents) {
    SCOPED_TRACE(uri);
    open(*server, uri, text);
    for (const std::string &method : all_methods()) {
      SCOPED_TRACE(method);
      EXPECT_FALSE(result_within(*server, method, params_of(method, uri), kLongTimeout).is_null() &&
                   method != "textDocument/documentHighlight");
    }
  }
  EXPECT_EQ(server->shutdown_and_exit(kLongTimeout), 0) << server->exit_reason();
}

} // namespace
} // namespace orvex::testing
