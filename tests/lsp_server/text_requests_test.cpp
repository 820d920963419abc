// The requests `orvex lsp` answers from a document's text alone, end to
// end, in what they share: the documents they refuse, and how they behave in
// flight (an edit first gives -32801, a cancellation -32800, each request
// one answer) and on deep and large texts. What each answers is tested in
// the file of its feature (colors_requests_test.cpp, …).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/lsp_server/text_requests.hpp"

namespace orvex::testing {
namespace {

TEST_F(TextRequests, RefusedDocumentsAreAnsweredNull) {
  auto server = initialized_server();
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

TEST_F(TextRequests, AnEditBeforeTheAnswerGivesContentModified) {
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

TEST_F(TextRequests, ACancelledRequestIsAnsweredOnce) {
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

TEST_F(TextRequests, EveryRequestOfAStormIsAnsweredOnce) {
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

TEST_F(TextRequests, DeepAndLargeDocumentsAreAnswered) {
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
