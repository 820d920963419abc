// Renames through the running server on small workspaces: prepareRename
// names the identifier, a rename edits every file of a package even after
// edits made since, a parameter's rename edits the named arguments of
// the calls, refusals answer -32803 with their reason, and
// willRenameFiles keeps `source()` paths pointing at the moved file.
#include <gtest/gtest.h>

#include <string>

#include "tests/lsp_server/server_support.hpp"
#include "tests/support/server_capabilities.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::testing {
namespace {

// Limit for each request on the deep documents of the last test and for the shutdown after them,
// passed in place of the defaults the other tests rely on.
constexpr auto kRenameTimeout = std::chrono::seconds(60);

// Extends the parameters built by `at` with `newName`, which stands beside `textDocument` and
// `position` rather than inside either.
Json rename_at(const std::string &uri, int line, int character, const std::string &new_name) {
  Json params = at(uri, line, character);
  params["newName"] = new_name;
  return params;
}

// One text edit as the protocol writes it. The tests compare whole answers with `==`, so an extra
// or missing edit, or another order within a file's array, fails them.
Json edit(const Json &where, const std::string &text) {
  return {{"range", where}, {"newText", text}};
}

// Gives the whole message, where `result_of` expects a result and returns that alone; refusals
// need this one, since their code and reason stand under `error`. It goes through `call_settled`,
// so an answer of "content modified" is asked again and not taken for the refusal.
Json answer_of(LspServer &server, const std::string &method, const Json &params) {
  const auto answer = call_settled(server, method, params);
  EXPECT_TRUE(answer.has_value()) << method << ": no answer; " << server.standard_error();
  return answer ? *answer : Json();
}

// Changes a fresh copy of the default parameters, so a test can still add its own `rootUri` to
// what it gets.
Json prepare_support_params() {
  Json params = LspServer::default_initialize_params();
  params["capabilities"]["textDocument"]["rename"]["prepareSupport"] = true;
  return params;
}

TEST(RenameRequests, TheRenameProviderOffersPrepareOnlyToAClientThatSendsIt) {
  for (const bool prepare : {false, true}) {
    SCOPED_TRACE(prepare ? "prepareSupport" : "no prepareSupport");
    LspServer server;
    // The test calls `initialize` itself instead of using `handshake`, because it needs the reply;
    // it therefore has to send `initialized` further down as well.
    const auto reply = server.call("initialize", prepare ? prepare_support_params()
                                                         : LspServer::default_initialize_params());
    ASSERT_TRUE(reply.has_value()) << server.standard_error();
    // The encoding is read back from the reply and fed into the expected value, so the comparison
    // covers the rest of the capabilities whichever encoding was chosen. A reply without one gives
    // an empty string.
    const std::string encoding = (*reply)["result"]["capabilities"].value("positionEncoding", "");
    EXPECT_EQ((*reply)["result"]["capabilities"], expected_capabilities(encoding, prepare));
    server.notify("initialized");
    EXPECT_EQ(server.shutdown_and_exit(), 0) << server.exit_reason();
  }
}

TEST(RenameRequests, PrepareThenRenameEditsEveryFileOfThePackage) {
  const TempDir root;
  // The DESCRIPTION file makes the directory an R package, whose files under R/ share their
  // top-level names; that is why `helper` in b.R means the function of a.R.
  root.write("DESCRIPTION", "Package: ren\nVersion: 0.1\n");
  const std::string a = "helper <- function(v) {\n  v * 2\n}\n";
  const std::string b = "run <- function(x) {\n  helper(x) + stats::sd(x)\n}\n";
  root.write("R/a.R", a);
  root.write("R/b.R", b);
  const std::string a_uri = "file://" + root / "R/a.R";
  const std::string b_uri = "file://" + root / "R/b.R";
  Json params = prepare_support_params();
  params["rootUri"] = "file://" + root.path();
  auto server = std::make_unique<LspServer>();
  ASSERT_TRUE(server->handshake(params));
  // Just b.R is opened at first, so the definition awaited next must come from a.R as it was read
  // from disk.
  open(*server, b_uri, b);
  const Json helper_definition = {{"uri", a_uri}, {"range", range(0, 0, 0, 6)}};
  // Waits until the call at 1:3 leads to a.R, which shows that the workspace has loaded. The
  // renames below edit across files and depend on it, hence the ASSERT.
  ASSERT_EQ(answer_when(*server, "textDocument/definition", at(b_uri, 1, 3), helper_definition),
            helper_definition)
      << server->standard_error();

  // A document has to be open before `didChange` may be sent for it, and a.R is changed below.
  open(*server, a_uri, a);
  // Blank has nothing to rename; a package's names are refused with the
  // reason; the call of a function another file defines is accepted, as
  // rename renames it.
  EXPECT_EQ(result_of(*server, "textDocument/prepareRename", at(b_uri, 0, 6)), Json());
  // In `  helper(x) + stats::sd(x)`, column 15 lies in `stats` and column 22 in `sd`, so both
  // sides of the `::` are tried.
  for (const Json &refused : {at(b_uri, 1, 15), at(b_uri, 1, 22)}) {
    const auto answer =
        answer_to(*server, request_message("refused", "textDocument/prepareRename", refused));
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["error"]["code"], -32803) << answer->dump();
    EXPECT_TRUE((*answer)["error"]["message"].get<std::string>().starts_with("cannot rename: "))
        << answer->dump();
  }
  EXPECT_EQ(result_of(*server, "textDocument/prepareRename", at(b_uri, 1, 3)),
            (Json{{"range", range(1, 2, 1, 8)}, {"placeholder", "helper"}}));
  // This must stay the last prepareRename before the edits below: the rename after them sends the
  // same position, 0:3 of a.R, and counts on the server remembering what was prepared there.
  EXPECT_EQ(result_of(*server, "textDocument/prepareRename", at(a_uri, 0, 3)),
            (Json{{"range", range(0, 0, 0, 6)}, {"placeholder", "helper"}}));

  // Lines added above the definition and above the call since: the rename
  // finds the same identifier, and both files are edited on their current
  // texts.
  for (const std::string &uri : {a_uri, b_uri}) {
    // The empty range at 0:0 makes this an insertion, which moves the old text down one line and
    // leaves its columns alone. Version 2 follows the version 1 that `open` sends.
    server->notify(
        "textDocument/didChange",
        {{"textDocument", {{"uri", uri}, {"version", 2}}},
         {"contentChanges", Json::array({{{"range", range(0, 0, 0, 0)}, {"text", "# note\n"}}})}});
  }
  EXPECT_EQ(result_of(*server, "textDocument/rename", rename_at(a_uri, 0, 3, "twice")),
            (Json{{"changes",
                   {{a_uri, Json::array({edit(range(1, 0, 1, 6), "twice")})},
                    {b_uri, Json::array({edit(range(2, 2, 2, 8), "twice")})}}}}))
      << server->standard_error();

  // A parameter is renamed in its function alone; names R reserves are no
  // new names.
  EXPECT_EQ(
      result_of(*server, "textDocument/rename", rename_at(b_uri, 1, 16, "y")),
      (Json{{"changes",
             {{b_uri, Json::array({edit(range(1, 16, 1, 17), "y"), edit(range(2, 9, 2, 10), "y"),
                                   edit(range(2, 24, 2, 25), "y")})}}}}));
  // The server only proposes edits and the test never applies them, so `x` still stands at 1:16
  // for each of these names. The messages are compared as prefixes, which leaves room for further
  // text after them.
  const struct {
    const char *new_name;
    const char *message;
  } invalid[] = {
      {"...", "cannot rename: `...` is reserved for the arguments a function passes on"},
      {"..2", "cannot rename: `..2` is reserved for the arguments a function passes on"},
      {"if", "cannot rename: `if` is a reserved word of R"},
      {"TRUE", "cannot rename: `TRUE` is a reserved word of R"},
      {"", "cannot rename: the new name is empty"},
      {"1x", "cannot rename: `1x` is not a syntactic R name"},
  };
  for (const auto &c : invalid) {
    SCOPED_TRACE(c.new_name);
    const Json answer =
        answer_of(*server, "textDocument/rename", rename_at(b_uri, 1, 16, c.new_name));
    EXPECT_EQ(answer["error"]["code"], -32803) << answer.dump();
    EXPECT_TRUE(answer["error"]["message"].get<std::string>().starts_with(c.message))
        << answer.dump();
  }
  // Positions past the end answer without failure; a rename there says
  // that no name stands there.
  EXPECT_EQ(result_of(*server, "textDocument/prepareRename", at(b_uri, 90, 90)), Json());
  // The same position gets two kinds of answer: prepareRename has a null result to say that
  // nothing can be renamed, while rename reports an error with a reason.
  const Json past_end = answer_of(*server, "textDocument/rename", rename_at(b_uri, 90, 90, "z"));
  EXPECT_EQ(past_end["error"]["code"], -32803) << past_end.dump();
  EXPECT_TRUE(
      past_end["error"]["message"].get<std::string>().starts_with("cannot rename: no name stands"))
      << past_end.dump();
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

TEST(RenameRequests, AParameterRenameEditsTheNamedArgumentsOfTheFunctionsCalls) {
  const TempDir root;
  root.write("DESCRIPTION", "Package: ren\nVersion: 0.1\n");
  const std::string a = "brackify <- function(x, quote = FALSE) {\n  if (quote) x else 0\n}\n";
  const std::string b = "use <- function() brackify(1, quote = TRUE)\n";
  root.write("R/a.R", a);
  root.write("R/b.R", b);
  const std::string a_uri = "file://" + root / "R/a.R";
  const std::string b_uri = "file://" + root / "R/b.R";
  Json params = prepare_support_params();
  params["rootUri"] = "file://" + root.path();
  auto server = std::make_unique<LspServer>();
  ASSERT_TRUE(server->handshake(params));
  open(*server, a_uri, a);
  const Json definition = {{"uri", a_uri}, {"range", range(0, 0, 0, 8)}};
  open(*server, b_uri, b);
  // The call in b.R must resolve to `brackify` in a.R before the rename is asked for, as its named
  // argument can be found only through that link.
  ASSERT_EQ(answer_when(*server, "textDocument/definition", at(b_uri, 0, 18), definition),
            definition)
      << server->standard_error();
  // Three places change: the parameter at 0:24, its read in the body at 1:6, and `quote` in the
  // call `brackify(1, quote = TRUE)`, which starts at column 30 of b.R. The value `TRUE` after it
  // stays outside the edit.
  EXPECT_EQ(result_of(*server, "textDocument/rename", rename_at(a_uri, 0, 24, "wrap")),
            (Json{{"changes",
                   {{a_uri, Json::array({edit(range(0, 24, 0, 29), "wrap"),
                                         edit(range(1, 6, 1, 11), "wrap")})},
                    {b_uri, Json::array({edit(range(0, 30, 0, 35), "wrap")})}}}}))
      << server->standard_error();
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

// Nothing is written to disk here: the directory lends its path to the URI, and the text reaches
// the server through `didOpen`.
TEST(RenameRequests, ARenameThatCannotKeepTheMeaningIsRefusedNamingThePlace) {
  const TempDir root;
  const std::string uri = "file://" + root / "a.R";
  auto server = std::make_unique<LspServer>();
  ASSERT_TRUE(server->handshake(prepare_support_params()));
  // Each case would change what the code does. In the second, `f(5)` gives 5 + 1 = 6; with `a`
  // renamed to `b` the body would read `b <- 1; b + b` and give 2. In the third, `quo` matches
  // `quote` by prefix but would match nothing once the parameter is called `wrap`.
  const struct {
    const char *what;
    std::string text;
    int line;
    int character;
    const char *new_name;
    const char *mentions;
  } cases[] = {
      {"a string read whose place is unknown",
       "f <- function() {\n  x <- 1\n  glue(\"{x}\\n\")\n}\n", 1, 2, "n", "string"},
      {"a read that would see another binding", "f <- function(a) {\n  b <- 1\n  a + b\n}\n", 0, 14,
       "b", "already bound"},
      {"a call naming the parameter by a prefix",
       "brackify <- function(x, quote = FALSE) x\nuse <- function() brackify(1, quo = TRUE)\n", 0,
       24, "wrap", "`quo` names `quote` by a partial match of its name"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one URI, and each `didOpen` is expected to replace the text of the case
    // before, with no `didClose` between them.
    open(*server, uri, c.text);
    const Json answer =
        answer_of(*server, "textDocument/rename", rename_at(uri, c.line, c.character, c.new_name));
    // An ASSERT, because `answer` is const and indexing a const Json by a key it lacks is
    // undefined.
    ASSERT_TRUE(answer.contains("error")) << answer.dump();
    EXPECT_EQ(answer["error"]["code"], -32803);
    const std::string message = answer["error"]["message"];
    EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
    // The refusal has to name the file of the obstacle too, so that a user can find the place.
    EXPECT_NE(message.find(uri), std::string::npos) << message;
  }
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

TEST(RenameRequests, WillRenameFilesRewritesTheSourcePathsOfTheWorkspace) {
  const TempDir root;
  root.write("main.R", "source(\"helpers.R\")\nhelp_me()\n");
  root.write("helpers.R", "help_me <- function() 1\n");
  Json params = LspServer::default_initialize_params();
  params["rootUri"] = "file://" + root.path();
  auto server = std::make_unique<LspServer>();
  ASSERT_TRUE(server->handshake(params));
  // The request comes before the move, as the protocol has it: helpers.R is still at its old path,
  // and nothing exists yet under lib/.
  const Json renames = {{"files", Json::array({{{"oldUri", "file://" + root / "helpers.R"},
                                                {"newUri", "file://" + root / "lib/helpers.R"}}})}};
  // The range 7 to 18 takes in both quotes of `"helpers.R"` (nine characters and two quotes), so
  // the new text brings its own. The URIs are absolute, but the path written is relative, as the
  // old one was.
  const Json expected = {{"changes",
                          {{"file://" + root / "main.R",
                            Json::array({edit(range(0, 7, 0, 18), "\"lib/helpers.R\"")})}}}};
  // No document is opened, so the edit depends on main.R having been loaded from disk; the request
  // is repeated until it has.
  EXPECT_EQ(answer_when(*server, "workspace/willRenameFiles", renames, expected), expected)
      << server->standard_error();
  // Renames the server cannot follow edit nothing.
  EXPECT_EQ(
      result_of(*server, "workspace/willRenameFiles",
                {{"files", Json::array({{{"oldUri", "untitled:a"}, {"newUri", "untitled:b"}}})}}),
      Json());
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

// prepareRename accepts what rename renames: in a file with a parse error,
// a name away from it; and a rename at another position than the one last
// prepared (the client gave that one up) starts where it says.
TEST(RenameRequests, PrepareAcceptsWhatRenameRenames) {
  auto server = std::make_unique<LspServer>();
  ASSERT_TRUE(server->handshake(prepare_support_params()));
  const std::string uri = "file:///tmp/orvex-rename-broken.R";
  // The unclosed `h(` on the last line is the parse error; `f` and `g` stand on the lines before
  // it.
  open(*server, uri, "f <- function(a) a\ng <- f(1)\nh(\n");
  EXPECT_EQ(result_of(*server, "textDocument/prepareRename", at(uri, 1, 5)),
            (Json{{"range", range(1, 5, 1, 6)}, {"placeholder", "f"}}));
  EXPECT_EQ(
      result_of(*server, "textDocument/rename", rename_at(uri, 1, 5, "k")),
      (Json{{"changes",
             {{uri, Json::array({edit(range(0, 0, 0, 1), "k"), edit(range(1, 5, 1, 6), "k")})}}}}));
  // Prepared at `g`, renamed at `a`.
  EXPECT_EQ(result_of(*server, "textDocument/prepareRename", at(uri, 1, 0)),
            (Json{{"range", range(1, 0, 1, 1)}, {"placeholder", "g"}}));
  // The counterpart of the rename after edits above: there the prepared position was sent again,
  // here another one is. Following the remembered `g` would edit 1:0 instead of the two places of
  // `a`.
  EXPECT_EQ(result_of(*server, "textDocument/rename", rename_at(uri, 0, 14, "b")),
            (Json{{"changes",
                   {{uri, Json::array({edit(range(0, 14, 0, 15), "b"),
                                       edit(range(0, 17, 0, 18), "b")})}}}}));
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

TEST(RenameRequests, DeepAndBrokenDocumentsAnswerWithoutFailure) {
  ServerOptions options;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Only sanitizer builds set this variable; elsewhere the server starts with the default options.
  options.environment = quiet_environment({"ORVEX_MIN_STACK=67108864"});
#endif
  auto server = std::make_unique<LspServer>(std::move(options));
  ASSERT_TRUE(server->handshake(prepare_support_params()));
  const std::string nested_functions = [] {
    std::string text = "x <- 1\n";
    for (int i = 0; i < 100000; ++i) {
      text += "function() {";
    }
    return text + "x" + std::string(100000, '}');
  }();
  const std::vector<std::string> texts = {
      "x <- 1\n" + std::string(100000, '(') + "x" + std::string(100000, ')'),
      nested_functions,
      "f <- function(x {\n  x +\n}\n",
  };
  const std::string uri = "file:///tmp/orvex-rename-deep.R";
  for (const std::string &text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    open(*server, uri, text);
    for (const Json &position :
         {at(uri, 0, 0), at(uri, 1, 100000), at(uri, 1, 300000), at(uri, 9, 9)}) {
      for (const char *method : {"textDocument/prepareRename", "textDocument/rename"}) {
        Json params = position;
        if (std::string_view(method) == "textDocument/rename") {
          params["newName"] = "renamed";
        }
        // Called directly, without the retry of `call_settled`: what counts is that an answer
        // comes, whichever it is.
        const auto answer = server->call(method, params, kRenameTimeout);
        ASSERT_TRUE(answer.has_value()) << method << " " << server->standard_error();
        // A result passes, and so does a refusal or any other error except -32603, the JSON-RPC
        // code for an internal error.
        EXPECT_TRUE(answer->contains("result") || (*answer)["error"]["code"] != -32603)
            << answer->dump().substr(0, 300);
      }
    }
  }
  // Exit code 0 shows that the same process lived through all the texts and still shuts down in
  // order.
  EXPECT_EQ(server->shutdown_and_exit(kRenameTimeout), 0) << server->exit_reason();
}

} // namespace
} // namespace orvex::testing
