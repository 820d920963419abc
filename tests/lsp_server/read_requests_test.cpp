// Hover, signature help and formatting through the running server: the
// package index comes from the test's own cache directory, formatting
// leaves the buffer equal to `orvex format`'s output and a second call
// changes nothing, and a broken configuration is an error, not "formatted".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/lsp_server/server_support.hpp"
#include "tests/support/help_index.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::testing {
namespace {

using namespace std::chrono_literals;

// Drives a running server with LSP messages and checks the JSON it answers. Each test writes the
// files it needs, starts a server pointed at a cache directory holding a small help index, opens
// documents with didOpen, and then sends requests whose positions are counted by hand from the
// document text. Answers that depend on the index are polled for, because it may be installed
// after the first request. Formatting edits are applied to a local copy of the text, and the
// result is compared with a command line run. Each test ends by expecting exit code 0 from an
// orderly shutdown.
Json open_params(const std::string &uri, const std::string &text, const char *language = "r") {
  return {
      {"textDocument", {{"uri", uri}, {"languageId", language}, {"version", 1}, {"text", text}}}};
}

// The parameters serve both formatting methods: a range request is this object with a `range`
// member added. The command line run that results are compared with is given no such options.
Json formatting(const std::string &uri) {
  return {{"textDocument", {{"uri", uri}}}, {"options", {{"tabSize", 2}, {"insertSpaces", true}}}};
}

// The byte offset of a UTF-16 position in `text` (lines end at "\n").
std::size_t offset_of(const std::string &text, const Json &position) {
  std::size_t offset = 0;
  for (int line = position["line"].get<int>(); line > 0; --line) {
    // The position's line must exist in the text: without another newline, `find` returns npos and
    // adding 1 wraps the offset round to 0.
    offset = text.find('\n', offset) + 1;
  }
  // There is no check for the end of the line or of the text, so the character must lie within its
  // line.
  for (int units = position["character"].get<int>(); units > 0;) {
    const auto lead = static_cast<unsigned char>(text[offset]);
    // The lead byte alone gives the length of the UTF-8 sequence. This holds because the offset
    // starts on a character boundary and moves by whole characters.
    const int bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // Characters of four bytes lie outside the basic plane and take a surrogate pair, hence two
    // units. The count can therefore reach -1 when a position falls inside a pair, and the offset
    // then ends after the character.
    units -= bytes == 4 ? 2 : 1;
    offset += static_cast<std::size_t>(bytes);
  }
  return offset;
}

// Applies text edits as an editor does: from the last to the first.
std::string apply(std::string text, const Json &edits) {
  // Ranges refer to the text before any edit, so working backwards keeps the offsets of the
  // remaining edits valid. This relies on the edits being in ascending order and not overlapping;
  // an empty array returns the text as it came.
  for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
    // Both offsets are taken before the replacement, since it may change the length and line count
    // of what follows.
    const std::size_t start = offset_of(text, (*edit)["range"]["start"]);
    const std::size_t end = offset_of(text, (*edit)["range"]["end"]);
    text.replace(start, end - start, (*edit)["newText"].get<std::string>());
  }
  return text;
}

// `orvex format` of `text` read from standard input.
std::string command_line_format(const TempDir &dir, const std::string &text) {
  const std::string in = dir.write("stdin.R", text);
  const std::string out = dir.path() + "/stdout.R";
  // Single quotes keep spaces in the two file paths from splitting the shell command.
  const std::string command = orvex_program().string() + " format < '" + in + "' > '" + out + "'";
  // A failed run is recorded without stopping, as a fatal assertion cannot be used in a function
  // that returns a value. The caller then compares with whatever the output file holds.
  EXPECT_EQ(std::system(command.c_str()), 0);
  // Binary mode keeps CRLF line ends as written, which the comparison of the CRLF text depends on.
  std::ifstream stream(out, std::ios::binary);
  std::stringstream read;
  read << stream.rdbuf();
  return read.str();
}

// Asks until the answer is not null: the index is installed when the lint
// thread takes the document in, which may come after the first request.
Json answer_once_indexed(LspServer &server, const std::string &method, const Json &params) {
  Json result;
  // The sleeps add up to at most 200 × 25 ms = 5 s, besides the time of the calls. When the
  // attempts run out the result is still null, so callers assert `is_object()` before reading
  // members.
  for (int attempt = 0; attempt < 200 && result.is_null(); ++attempt) {
    const auto reply = server.call(method, params);
    // No reply at all is not retried; the null result goes back to the caller.
    if (!reply) {
      break;
    }
    // A reply without a `result`, such as an error, also becomes null here and is asked for again.
    result = reply->value("result", Json());
    if (result.is_null()) {
      std::this_thread::sleep_for(25ms);
    }
  }
  return result;
}

// GoogleTest builds a new fixture for each test, so no test sees another's index or files. The
// servers are locals of the test bodies and are destroyed before the fixture's directories.
class ReadRequestsTest : public ::testing::Test {
protected:
  // The index is written before any server starts; `cache_` is already constructed when the
  // constructor's body runs.
  ReadRequestsTest() { write_help_test_index(Path(cache_.path())); }

  // The given capabilities replace the default ones whole, they are not merged. A failed handshake
  // is recorded as a failure, but the server is still returned, so the test goes on.
  std::unique_ptr<LspServer> start(const Json &capabilities = Json::object()) {
    ServerOptions options;
    options.environment.push_back("ORVEX_CACHE_DIR=" + cache_.path());
    auto server = std::make_unique<LspServer>(std::move(options));
    Json params = LspServer::default_initialize_params();
    params["capabilities"] = capabilities;
    EXPECT_TRUE(server->handshake(params)) << server->standard_error();
    return server;
  }

  TempDir cache_;
  TempDir work_;
};

TEST_F(ReadRequestsTest, HoverAndSignatureHelpComeFromTheIndex) {
  auto server = start();
  const std::string uri = "file://" + work_.path() + "/a.R";
  server->notify("textDocument/didOpen",
                 open_params(uri, "library(stats)\ny <- median(1:3)\nmean(y, )\n"));
  // Character 7 is the `d` of `median`, inside the name and not at its start; the range checked
  // below still covers the whole name, from 5 to 5 + 6 = 11.
  const Json hover = answer_once_indexed(*server, "textDocument/hover", at(uri, 1, 7));
  ASSERT_TRUE(hover.is_object()) << server->standard_error();
  const std::string markdown = hover["contents"]["value"];
  EXPECT_TRUE(markdown.starts_with("```r\nmedian(x, na.rm = FALSE, ...)\n```\n")) << markdown;
  EXPECT_NE(markdown.find("`stats::median` \xc2\xb7 function"), std::string::npos);
  EXPECT_NE(markdown.find("**Median Value**"), std::string::npos);
  EXPECT_EQ(hover["range"], (Json{{"start", {{"line", 1}, {"character", 5}}},
                                  {"end", {{"line", 1}, {"character", 11}}}}));

  // Character 8 is just before the closing parenthesis of `mean(y, )`. One comma precedes it, so
  // the second parameter, index 1, is active although nothing is typed there.
  const Json help = answer_once_indexed(*server, "textDocument/signatureHelp", at(uri, 2, 8));
  ASSERT_TRUE(help.is_object());
  EXPECT_EQ(help["activeParameter"], 1);
  EXPECT_EQ(help["signatures"][0]["label"], "mean(x, ...)");
  // The parameter's label is a pair of offsets into the signature's label, the end exclusive: in
  // `mean(x, ...)` the dots take 8 to 10.
  EXPECT_EQ(help["signatures"][0]["parameters"][1]["label"], Json::array({8, 11}));
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

// A client that lists plain text first (as eglot does without a Markdown
// mode) gets help as plain text: the words and the code, no markup.
TEST_F(ReadRequestsTest, HelpFollowsTheClientsOrderOfFormats) {
  const Json formats = Json::array({"plaintext", "markdown"});
  // Hover and signature help declare their formats in separate capabilities, so both have to be
  // set.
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
  // `find_first_of` looks for either character, so a single backtick or asterisk anywhere fails
  // the check.
  EXPECT_EQ(text.find_first_of("`*"), std::string::npos) << text;
  const Json help = answer_once_indexed(*server, "textDocument/signatureHelp", at(uri, 2, 8));
  ASSERT_TRUE(help.is_object());
  // Documentation is optional in a signature; its kind is checked only when it is present.
  if (help["signatures"][0].contains("documentation")) {
    EXPECT_EQ(help["signatures"][0]["documentation"]["kind"], "plaintext");
  }
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

// In a package file a name means what the package's code sees: an
// `importFrom` name is that package's, an `import` package's exports are
// there as if attached, and neither needs a `library()` call.
TEST_F(ReadRequestsTest, HelpAndCompletionInAPackageFollowItsNamespaceImports) {
  // The package's files are in place before the server starts with the package directory as its
  // root.
  work_.write("pkg/DESCRIPTION", "Package: pkg\nVersion: 1.0\nImports: toy, one, two\n");
  work_.write("pkg/NAMESPACE", "import(toy)\nimport(two)\nimportFrom(one, dup)\n");
  const std::string text = "g <- function(v) {\n  dup(v)\n  f3(v, )\n  f\n}\n";
  const std::string path = work_.write("pkg/R/g.R", text);
  ServerOptions options;
  options.environment.push_back("ORVEX_CACHE_DIR=" + cache_.path());
  LspServer server(std::move(options));
  Json params = LspServer::default_initialize_params();
  params["rootUri"] = "file://" + work_.path() + "/pkg";
  ASSERT_TRUE(server.handshake(params)) << server.standard_error();
  const std::string uri = "file://" + path;
  server.notify("textDocument/didOpen", open_params(uri, text));

  // `two` exports a `dup` too, but the one `importFrom` names wins.
  const Json hover = answer_once_indexed(server, "textDocument/hover", at(uri, 1, 3));
  ASSERT_TRUE(hover.is_object()) << server.standard_error();
  const std::string markdown = hover["contents"]["value"];
  EXPECT_NE(markdown.find("`one::dup`"), std::string::npos) << markdown;
  // The cursor is after the comma in `f3(v, )`, so the active parameter is `y`, index 1.
  const Json help = answer_once_indexed(server, "textDocument/signatureHelp", at(uri, 2, 8));
  ASSERT_TRUE(help.is_object());
  EXPECT_EQ(help["signatures"][0]["label"], "f3(x, y, z)");
  EXPECT_EQ(help["activeParameter"], 1);

  // Character 3 is right after the lone `f`. NAMESPACE nowhere spells out `f3`, so its label tests
  // the packages imported whole.
  const Json completion = answer_once_indexed(server, "textDocument/completion", at(uri, 3, 3));
  ASSERT_TRUE(completion.is_object());
  std::vector<std::string> labels;
  for (const Json &item : completion["items"]) {
    labels.push_back(item["label"]);
  }
  EXPECT_NE(std::find(labels.begin(), labels.end(), "f3"), labels.end());

  // A file being typed into does not parse, and still reads its package's
  // NAMESPACE.
  const std::string typing = "file://" + work_.write("pkg/R/typing.R", "dup(1)\ntoy::\n");
  server.notify("textDocument/didOpen", open_params(typing, "dup(1)\ntoy::\n"));
  const Json unfinished = answer_once_indexed(server, "textDocument/hover", at(typing, 0, 1));
  ASSERT_TRUE(unfinished.is_object()) << server.standard_error();
  EXPECT_NE(unfinished["contents"]["value"].get<std::string>().find("`one::dup`"),
            std::string::npos)
      << unfinished.dump();
  EXPECT_EQ(server.shutdown_and_exit(), 0) << server.exit_reason();
}

// Completion takes the names bound around the cursor from the last
// analysis; a text that does not parse (a function whose brace is not closed
// yet) is analysed too, so its new parameter is offered once its lint is in.
TEST_F(ReadRequestsTest, CompletionInATextThatDoesNotParseOffersWhatItBinds) {
  auto server = start();
  const std::string uri = "file://" + work_.path() + "/typing.R";
  server->notify("textDocument/didOpen", open_params(uri, "f <- function() {\n}\n"));
  // Counts all publications for the document since the server started, so the count to wait for
  // grows with each edit: 1 after opening, 2 after the change.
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
  // Without this wait the completion could be answered from the analysis of the first text, which
  // has no `alpha_value`.
  ASSERT_TRUE(published(2));
  // Character 5 of the last line is the end of `alp`, after two spaces of indent.
  const Json completion = result_of(*server, "textDocument/completion", at(uri, 1, 5));
  std::vector<std::string> labels;
  for (const Json &item : completion.value("items", Json::array())) {
    labels.push_back(item["label"]);
  }
  EXPECT_NE(std::find(labels.begin(), labels.end(), "alpha_value"), labels.end())
      << completion.dump();
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

TEST_F(ReadRequestsTest, FormattingLeavesTheBufferAsTheCommandLineFormatsIt) {
  auto server = start();
  // The second text has CRLF line ends and characters of two and four bytes, so byte offsets and
  // UTF-16 positions differ.
  const std::string texts[] = {
      "x<-1\nf=function(a){a}\n",
      "x<-1\r\ns <- \"\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80\"\r\nf=function(a){a}\r\n",
  };
  int n = 0;
  for (const std::string &text : texts) {
    const std::string uri = "file://" + work_.path() + "/f" + std::to_string(++n) + ".R";
    server->notify("textDocument/didOpen", open_params(uri, text));
    const auto first = call_settled(*server, "textDocument/formatting", formatting(uri));
    ASSERT_TRUE(first && first->value("result", Json()).is_array())
        << (first ? first->dump() : "none");
    const std::string formatted = apply(text, (*first)["result"]);
    EXPECT_EQ(formatted, command_line_format(work_, text));
    // A change without a range replaces the whole document, so the server now holds exactly the
    // text built from its own edits.
    server->notify("textDocument/didChange",
                   {{"textDocument", {{"uri", uri}, {"version", 2}}},
                    {"contentChanges", Json::array({{{"text", formatted}}})}});
    const auto second = call_settled(*server, "textDocument/formatting", formatting(uri));
    ASSERT_TRUE(second);
    // An empty array means nothing to change. It is distinct from null, the answer expected below
    // for a text that does not parse, and a missing result would also show as null here.
    EXPECT_EQ(second->value("result", Json()), Json::array()) << second->dump();
  }
  const std::string broken = "file://" + work_.path() + "/broken.R";
  server->notify("textDocument/didOpen", open_params(broken, "f(\n"));
  const auto unparsed = call_settled(*server, "textDocument/formatting", formatting(broken));
  ASSERT_TRUE(unparsed);
  // The member is tested for as well as its value, so that an error reply does not pass as a null
  // result.
  EXPECT_TRUE(unparsed->contains("result") && unparsed->at("result").is_null())
      << "a text that does not parse: " << unparsed->dump();
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

TEST_F(ReadRequestsTest, ABrokenConfigurationIsAnErrorForFormattingOnly) {
  // The table header is not closed and the key has no value, so the file cannot be read as TOML.
  // It lies in the same directory as the document.
  work_.write("orvex.toml", "[format\nline-width = ");
  auto server = start();
  const std::string uri = "file://" + work_.path() + "/a.R";
  server->notify("textDocument/didOpen", open_params(uri, "x<-1\n"));
  for (const char *method : {"textDocument/formatting", "textDocument/rangeFormatting"}) {
    Json params = formatting(uri);
    params["range"] = {{"start", {{"line", 0}, {"character", 0}}},
                       {"end", {{"line", 1}, {"character", 0}}}};
    const auto reply = call_settled(*server, method, params);
    ASSERT_TRUE(reply) << method;
    ASSERT_TRUE(reply->contains("error")) << reply->dump();
    // The protocol's code for a request that is valid but failed, RequestFailed.
    EXPECT_EQ((*reply)["error"]["code"], -32803);
    EXPECT_FALSE((*reply)["error"]["message"].get<std::string>().empty());
  }
  const auto hover = call_settled(*server, "textDocument/hover", at(uri, 0, 0));
  ASSERT_TRUE(hover);
  // Only the member's presence matters; a null result passes too, which is why the hover is not
  // polled for.
  EXPECT_TRUE(hover->contains("result")) << "other requests keep working";
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

TEST_F(ReadRequestsTest, RequestsAmongAStreamOfEditsAreAnsweredOnceEach) {
  auto server = start();
  const std::string uri = "file://" + work_.path() + "/edits.R";
  server->notify("textDocument/didOpen", open_params(uri, "y <- median(1:3)\nmean(y, )\n"));
  const char *methods[] = {"textDocument/hover", "textDocument/signatureHelp",
                           "textDocument/formatting"};
  int requests = 0;
  // Versions 2 to 99 give 98 edits, each followed by one request. Version 2 asks for formatting, 3
  // for hover and 4 for signature help, and the line alternates between 0 and 1.
  for (int version = 2; version < 100; ++version) {
    const std::string text = "y<-median(1:" + std::to_string(version) + ")\nmean(y, )\n";
    server->notify("textDocument/didChange",
                   {{"textDocument", {{"uri", uri}, {"version", version}}},
                    {"contentChanges", Json::array({{{"text", text}}})}});
    const char *method = methods[version % 3];
    Json params = std::string(method) == "textDocument/formatting" ? formatting(uri)
                                                                   : at(uri, version % 2, 6);
    // `send` does not wait for the answer, so later edits can reach the server while requests are
    // still open.
    server->send(request_message("edit-" + std::to_string(++requests), method, params));
  }
  // Messages without an id are skipped, and the string check comes before `get<std::string>()`,
  // which would throw for a numeric id.
  ASSERT_TRUE(server->wait_until([&](const std::vector<Received> &received) {
    return std::count_if(received.begin(), received.end(), [](const Received &message) {
             return message.json.contains("id") && message.json["id"].is_string() &&
                    message.json["id"].get<std::string>().starts_with("edit-");
           }) >= requests;
  })) << server->standard_error();
  // The wait above counts answers, not distinct ids, so a duplicate could make up for a missing
  // one; this loop would then show the id with a count of 2.
  for (const auto &[id, count] : server->responses_per_id()) {
    EXPECT_EQ(count, 1U) << id;
  }
  for (const Received &message : server->received()) {
    if (message.json.contains("error")) {
      // The one error allowed is ContentModified, by which the protocol lets a server drop a
      // request whose document has changed since.
      EXPECT_EQ(message.json["error"]["code"], -32801) << message.json.dump();
    }
  }
  expect_still_answers(*server);
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

} // namespace
} // namespace orvex::testing
