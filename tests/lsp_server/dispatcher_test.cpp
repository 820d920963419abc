// Requests after the handshake: which methods the server knows, how it
// refuses params it cannot read, the null answer for documents that are not
// open, the ids it echoes, and the notifications it takes without a word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lsp_server/server_support.hpp"

namespace orvex::testing {
namespace {

// Each test starts its own server, and only the notifications test opens this URI. It closes it
// again before asking about it, so requests on it elsewhere meet a document the server does not
// hold.
const char *const kUri = "file:///tmp/never-opened/a.R";

Json document() { return {{"uri", kUri}}; }
Json position() { return {{"line", 0}, {"character", 0}}; }
// The end position is exclusive in the protocol, so 0:0 to 0:1 spans exactly one character.
Json first_character() { return {{"start", position()}, {"end", {{"line", 0}, {"character", 1}}}}; }
Json at_position() { return {{"textDocument", document()}, {"position", position()}}; }
Json on_document() { return {{"textDocument", document()}}; }
Json hierarchy_item() {
  return {{"name", "f"},
          {"kind", 12},
          {"uri", kUri},
          {"range", first_character()},
          {"selectionRange", first_character()}};
}
// Takes the params by value, so the caller's object stays as it was, and calls can be nested to
// add several keys. A key that is already there is replaced: the missing-field test uses this to
// put a number where the textDocument object was.
Json with(Json params, const char *key, Json value) {
  params[key] = std::move(value);
  return params;
}

// One row for each method the dispatcher knows. The three tests that loop over the rows take from
// them both the request to send and the answer to expect, so a new row is covered by all three.
struct Method {
  const char *name;
  // Compared as part of the whole error response, so the wording has to match the server's letter
  // for letter; note that it is not always the method's name.
  const char *invalid_params_message;
  // Params the server can read in full. For completionItem/resolve they are also the expected
  // result, since the item comes back as it went.
  Json valid_params;
  // Whether the request names a document: a document that is not open
  // answers null. The others have no feature yet and are unhandled.
  bool names_document;
};

// Builds a fresh table on each call, so no test can change the rows another one sees. Its size
// also enters the message count at the end of the null-answer test, which therefore follows when
// rows are added.
std::vector<Method> dispatched_methods() {
  return {
      {"textDocument/hover", "invalid hover params", at_position(), true},
      {"textDocument/signatureHelp", "invalid signatureHelp params", at_position(), true},
      {"textDocument/prepareCallHierarchy", "invalid prepareCallHierarchy params", at_position(),
       true},
      {"textDocument/rename", "invalid rename params", with(at_position(), "newName", "g"), true},
      {"textDocument/formatting", "invalid formatting params",
       with(on_document(), "options", {{"tabSize", 2}, {"insertSpaces", true}}), true},
      {"textDocument/rangeFormatting", "invalid range formatting params",
       with(with(on_document(), "range", first_character()), "options",
            {{"tabSize", 2}, {"insertSpaces", true}}),
       true},
      {"textDocument/foldingRange", "invalid foldingRange params", on_document(), true},
      {"textDocument/semanticTokens/full", "invalid semanticTokens params", on_document(), true},
      {"textDocument/documentHighlight", "invalid documentHighlight params", at_position(), true},
      {"textDocument/documentSymbol", "invalid documentSymbol params", on_document(), true},
      {"completionItem/resolve", "invalid completionItem/resolve params", {{"label", "f"}}, false},
      {"callHierarchy/incomingCalls",
       "invalid incomingCalls params",
       {{"item", hierarchy_item()}},
       false},
      {"typeHierarchy/supertypes",
       "invalid supertypes params",
       {{"item", hierarchy_item()}},
       false},
      {"typeHierarchy/subtypes", "invalid subtypes params", {{"item", hierarchy_item()}}, false},
      {"workspace/symbol", "invalid workspaceSymbol params", {{"query", "f"}}, false},
      {"textDocument/completion", "invalid completion params", at_position(), true},
      {"textDocument/definition", "invalid definition params", at_position(), true},
      {"textDocument/references", "invalid references params",
       with(at_position(), "context", {{"includeDeclaration", true}}), true},
      {"textDocument/inlayHint", "invalid inlayHint params",
       with(on_document(), "range", first_character()), true},
      {"callHierarchy/outgoingCalls",
       "invalid outgoingCalls params",
       {{"item", hierarchy_item()}},
       false},
      {"textDocument/prepareTypeHierarchy", "invalid prepareTypeHierarchy params", at_position(),
       true},
      {"workspace/willRenameFiles",
       "invalid willRenameFiles params",
       {{"files", {{{"oldUri", kUri}, {"newUri", "file:///tmp/never-opened/b.R"}}}}},
       false},
      {"textDocument/codeAction", "invalid code action params",
       with(with(on_document(), "range", first_character()), "context",
            {{"diagnostics", Json::array()}}),
       true},
      {"textDocument/selectionRange", "invalid selectionRange params",
       with(on_document(), "positions", {position()}), true},
      {"textDocument/prepareRename", "invalid prepareRename params", at_position(), true},
      {"textDocument/documentColor", "invalid documentColor params", on_document(), true},
      {"textDocument/colorPresentation", "invalid colorPresentation params",
       with(with(on_document(), "range", first_character()), "color",
            {{"red", 1.0}, {"green", 0.5}, {"blue", 0.0}, {"alpha", 1.0}}),
       true},
      {"textDocument/documentLink", "invalid documentLink params", on_document(), true},
      {"textDocument/diagnostic", "invalid diagnostic params", on_document(), true},
  };
}

TEST(ServerDispatcher, ParamsThatAreNotAnObjectAreInvalid) {
  auto server = initialized_server();
  // Counts across all methods, not per method, so no id is used twice on this server. The ids
  // alternate: "invalid-1", 2, "invalid-3", 4 and so on.
  int n = 0;
  for (const Method &method : dispatched_methods()) {
    SCOPED_TRACE(method.name);
    // Six shapes that are not an object. The third is an array holding params that would be valid
    // for several methods, which shows that params by position are refused too.
    for (const Json &params : {Json(nullptr), Json::array(), Json::array({at_position()}),
                               Json("x"), Json(3), kNoParams}) {
      SCOPED_TRACE(params.is_discarded() ? "no params" : params.dump());
      // Integer and string ids alike are echoed in the error.
      const Json id = ++n % 2 == 0 ? Json(n) : Json("invalid-" + std::to_string(n));
      // -32602 is JSON-RPC's code for invalid params. The method name is known in every case here,
      // so getting -32601 instead would mean that the lookup had failed.
      EXPECT_EQ(answer_to(*server, request_message(id, method.name, params)),
                error_response(id, -32602, method.invalid_params_message));
    }
  }
}

TEST(ServerDispatcher, ObjectsMissingWhatTheMethodNeedsAreInvalid) {
  auto server = initialized_server();
  int n = 0;
  for (const Method &method : dispatched_methods()) {
    SCOPED_TRACE(method.name);
    const Json id = ++n;
    // Where the method takes a textDocument, only that field is spoilt: hover is sent textDocument
    // 7 beside a valid position, so nothing else can cause the refusal. The other methods get an
    // object with none of the keys they need, such as item, query or files.
    const Json params = method.valid_params.contains("textDocument")
                            ? with(method.valid_params, "textDocument", 7)
                            : Json{{"unrelated", 1}};
    EXPECT_EQ(answer_to(*server, request_message(id, method.name, params)),
              error_response(id, -32602, method.invalid_params_message))
        << params.dump();
  }
}

TEST(ServerDispatcher, WellFormedRequestsOnDocumentsNotOpenAnswerNull) {
  auto server = initialized_server();
  int n = 0;
  for (const Method &method : dispatched_methods()) {
    SCOPED_TRACE(method.name);
    const Json id = ++n;
    // A pull for a document that is not open gets an empty full report;
    // workspace symbols name no document and answer the workspace's
    // matches; a resolve names no document and comes back as it went; a
    // hierarchy item of a file the workspace does not hold answers null; a
    // file rename outside the workspace edits nothing.
    const std::string_view name(method.name);
    // The order of the cases matters. Methods with an answer of their own are picked by name
    // before names_document is looked at. textDocument/prepareCallHierarchy does not start with
    // "callHierarchy/", so it falls through to the last case, the null for a document that is not
    // open.
    const Json expected =
        name == "workspace/symbol"         ? result_response(id, Json::array())
        : name == "completionItem/resolve" ? result_response(id, method.valid_params)
        : name.starts_with("callHierarchy/") || name.starts_with("typeHierarchy/") ||
                name == "workspace/willRenameFiles"
            ? result_response(id, nullptr)
        : !method.names_document
            ? error_response(id, -32601, std::string("unhandled method: ") + method.name)
        : std::string_view(method.name) == "textDocument/diagnostic"
            ? result_response(id, {{"kind", "full"}, {"items", Json::array()}})
            : result_response(id, nullptr);
    EXPECT_EQ(answer_to(*server, request_message(id, method.name, method.valid_params)), expected)
        << method.valid_params.dump();
  }
  // A request answered null was never in flight: cancelling it sends nothing.
  server->notify("$/cancelRequest", {{"id", 1}});
  // This round trip gives a stray reply to the cancel the chance to arrive before the messages are
  // counted.
  expect_still_answers(*server);
  // One answer per table row, plus the initialize reply and the answer to the check just above.
  // With 29 rows that makes 31, and any extra message would raise it.
  EXPECT_EQ(server->received().size(), dispatched_methods().size() + 2);
}

TEST(ServerDispatcher, OtherMethodsAreUnhandledAsReceived) {
  auto server = initialized_server();
  // Near misses in case, spacing and length show that names are matched byte for byte. The
  // lifecycle and notification names are here because they are sent with an id, as requests: a
  // second initialize is unhandled, and an exit sent this way must not stop the server.
  const char *const methods[] = {
      "textDocument/Hover",
      "TEXTDOCUMENT/HOVER",
      "textDocument/hover ",
      " textDocument/hover",
      "textDocument/hover\t",
      "textdocument/hover",
      "workspace/symbo",                    // 15 bytes: shorter than every name
      "textDocument/prepareTypeHierarchyX", // 34 bytes: longer than every name
      "workspace/symbols",
      "textDocument/semanticTokens/range",
      "textDocument/semanticTokens/full/delta",
      "textDocument/implementation",
      "initialize",
      "initialized",
      "exit",
      "$/cancelRequest",
      "textDocument/didOpen",
      "",
      "caf\xc3\xa9/\xf0\x9f\x98\x80",
      "with \"quotes\" and \\ and \n",
  };
  int n = 0;
  // Copies each literal into a std::string so that it can be joined to the expected message below.
  // The empty name gives "unhandled method: " with nothing after the space.
  for (const std::string method : methods) {
    SCOPED_TRACE(method);
    const Json id = ++n;
    // The name is echoed unchanged, so quotes, the backslash, the newline and the multi-byte
    // characters have to survive being escaped in the reply and parsed again.
    EXPECT_EQ(answer_to(*server, request_message(id, method, Json::object())),
              error_response(id, -32601, "unhandled method: " + method));
  }
  // A clean exit at the end shows that none of the requests above, initialize and exit among them,
  // upset the server's lifecycle state.
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
}

TEST(ServerDispatcher, IdsAreEchoedExactly) {
  auto server = initialized_server();
  // Ids are kept as raw JSON text so that the test controls the exact bytes sent. The numbers sit
  // at and beyond the 32-bit and 64-bit limits: cut to 32 bits, 4294967296 would become 0 and
  // -4294967297 would become -1, which are both ids in this list.
  const struct {
    const char *id;
  } cases[] = {
      {"0"},
      {"-1"},
      {"2147483648"},
      {"4294967296"},
      {"-4294967297"},
      {"9223372036854775807"},
      {"-9223372036854775808"},
      {"18446744073709551615"},
      {R"("")"},
      {R"("1")"},
      {R"("01")"},
      {R"("1.0")"},
      {R"("caf\u00e9 \ud83d\ude00")"},
      {R"("a\"b\\c\/d")"},
      {R"("tab\there")"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.id);
    const std::string body =
        std::string(R"({"jsonrpc":"2.0","id":)") + c.id + R"(,"method":"orvex/ping"})";
    server->send_body(body);
    // Parsing decodes the escapes, so string ids are compared by value: \/ equals a plain slash,
    // and the surrogate pair is a single character.
    const Json id = Json::parse(c.id);
    const auto answer = server->wait_for_response(id);
    ASSERT_TRUE(answer.has_value());
    // Json compares numbers by value across types, so 0 and 0.0 would be equal here. That is why
    // the type is checked separately below.
    EXPECT_EQ(answer->json, error_response(id, -32601, "unhandled method: orvex/ping"));
    // The same JSON type as sent: an integer is not turned into a float or a
    // string, and an unsigned integer keeps all its digits.
    EXPECT_EQ(answer->json["id"].type(), id.type()) << answer->body;
    // Only numbers are also looked for in the raw body, where the digits must stand right after
    // "id": without a space. A string may be escaped differently in the reply and still be the
    // same id.
    if (id.is_number()) {
      EXPECT_NE(answer->body.find(std::string("\"id\":") + c.id), std::string::npos)
          << answer->body;
    }
  }
  // 1 and "1" are different ids: each gets its own answer.
  server->send(request_message(1, "orvex/one", Json::object()));
  server->send(request_message("1", "orvex/one-string", Json::object()));
  const auto integer_one = server->wait_for_response(1);
  const auto string_one = server->wait_for_response("1");
  ASSERT_TRUE(integer_one && string_one);
  // The two requests name different methods, so the message shows which request each answer
  // belongs to, not just that two answers came.
  EXPECT_EQ(integer_one->json, error_response(1, -32601, "unhandled method: orvex/one"));
  EXPECT_EQ(string_one->json, error_response("1", -32601, "unhandled method: orvex/one-string"));
}

TEST(ServerDispatcher, IdsOfOtherTypesMakeTheRequestInvalid) {
  auto server = initialized_server();
  // The two long integers are one past the unsigned and one below the signed 64-bit limit. The
  // JSON parser can hold them only as floating-point numbers, so they count as fractions like 1.5
  // do. A null id also makes the request invalid; it is not taken for a notification.
  for (const char *id : {"1.5", "-0.5", "18446744073709551616", "-9223372036854775809", "null",
                         "true", "false", "[]", "[1]", "{}", R"({"id":1})"}) {
    SCOPED_TRACE(id);
    // The error carries a null id, so it cannot be waited for by id. The test notes how many
    // messages have come so far, waits for one more and reads the one at that index.
    const std::size_t before = server->received().size();
    server->send_body(std::string(R"({"jsonrpc":"2.0","id":)") + id + R"(,"method":"orvex/ping"})");
    // Stops the test if nothing arrives, because the next line would otherwise index past the end
    // of the received messages.
    ASSERT_TRUE(server->wait_for_messages(before + 1)) << server->standard_error();
    EXPECT_EQ(server->received()[before].json, error_response(nullptr, -32600, "invalid request"));
  }
  // After eleven refused messages the same connection must still serve an ordinary request.
  expect_still_answers(*server);
}

TEST(ServerDispatcher, NotificationsAreNeverAnswered) {
  auto server = initialized_server();
  // The order matters for the document cases: it is opened at version 1, changed to version 2,
  // saved and closed. The didOpen with null params that follows must not open it again. Unreadable
  // params and unknown methods are in the list because a notification has no id, so not even an
  // error may be sent back.
  const struct {
    const char *method;
    Json params;
  } cases[] = {
      {"$/cancelRequest", {{"id", 1}}},
      {"$/cancelRequest", {{"id", "never sent"}}},
      {"$/cancelRequest", {{"id", nullptr}}},
      {"$/cancelRequest", nullptr},
      {"$/cancelRequest", kNoParams},
      {"textDocument/didOpen",
       {{"textDocument",
         {{"uri", kUri}, {"languageId", "r"}, {"version", 1}, {"text", "x <- 1\n"}}}}},
      {"textDocument/didChange",
       {{"textDocument", {{"uri", kUri}, {"version", 2}}},
        {"contentChanges", {{{"text", "y <- 2\n"}}}}}},
      {"textDocument/didSave", on_document()},
      {"textDocument/didClose", on_document()},
      {"textDocument/didOpen", nullptr},
      {"workspace/didChangeConfiguration", {{"settings", Json::object()}}},
      {"workspace/didChangeWatchedFiles", {{"changes", Json::array()}}},
      {"workspace/didChangeWorkspaceFolders",
       {{"event", {{"added", Json::array()}, {"removed", Json::array()}}}}},
      {"$/setTrace", {{"value", "off"}}},
      {"orvex/unknown", Json::array()},
      {"initialized", Json::object()},
  };
  for (const auto &c : cases) {
    server->notify(c.method, c.params);
  }
  expect_still_answers(*server);
  // The initialize reply and the answer above; the rest the server sent are
  // its own notifications (the diagnostics of the opened document).
  std::size_t answers = 0;
  // Counts responses by id rather than all received messages, because the diagnostics the server
  // publishes would make that total larger.
  for (const auto &[id, count] : server->responses_per_id()) {
    answers += count;
  }
  EXPECT_EQ(answers, 2U);
  // The didClose above closed the document again: a request on it answers null.
  const auto hover = server->call("textDocument/hover", at_position());
  // Stops here if no answer came, since the next line reads the optional.
  ASSERT_TRUE(hover.has_value());
  // The id is chosen inside call, so the expected response borrows it from the answer; what is
  // really checked is the null result.
  EXPECT_EQ(*hover, result_response((*hover)["id"], nullptr));
  EXPECT_EQ(server->shutdown_and_exit(), 0) << server->exit_reason();
  // Read after the server has exited, so it covers the whole run: even the notifications with
  // unreadable params must leave nothing on standard error.
  EXPECT_EQ(server->standard_error(), "");
}

} // namespace
} // namespace orvex::testing
