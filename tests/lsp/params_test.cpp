// Request parameters: the method table and how the parameter records read.
#include <gtest/gtest.h>

#include <string>

#include "src/lsp/protocol/editing.hpp"
#include "src/lsp/protocol/params.hpp"

namespace orvex::lsp::protocol {
namespace {

// Each row is a round trip: the method string is looked up, and the value found must give back the
// same string through method_name and its own text through invalid_params_message. The texts don't
// follow one pattern (completionItem/resolve keeps its full method name, codeAction becomes "code
// action"), so they are spelled out here and not built from the method.
TEST(RequestMethods, EachMethodHasItsOwnFailureText) {
  const struct {
    const char *method;
    const char *message;
  } table[] = {
      {"textDocument/completion", "invalid completion params"},
      {"completionItem/resolve", "invalid completionItem/resolve params"},
      {"textDocument/hover", "invalid hover params"},
      {"textDocument/signatureHelp", "invalid signatureHelp params"},
      {"textDocument/definition", "invalid definition params"},
      {"textDocument/references", "invalid references params"},
      {"textDocument/documentHighlight", "invalid documentHighlight params"},
      {"textDocument/documentSymbol", "invalid documentSymbol params"},
      {"workspace/symbol", "invalid workspaceSymbol params"},
      {"textDocument/codeAction", "invalid code action params"},
      {"textDocument/formatting", "invalid formatting params"},
      {"textDocument/rangeFormatting", "invalid range formatting params"},
      {"textDocument/rename", "invalid rename params"},
      {"textDocument/prepareRename", "invalid prepareRename params"},
      {"textDocument/inlayHint", "invalid inlayHint params"},
      {"textDocument/foldingRange", "invalid foldingRange params"},
      {"textDocument/selectionRange", "invalid selectionRange params"},
      {"textDocument/semanticTokens/full", "invalid semanticTokens params"},
      {"textDocument/documentLink", "invalid documentLink params"},
      {"textDocument/documentColor", "invalid documentColor params"},
      {"textDocument/colorPresentation", "invalid colorPresentation params"},
      {"textDocument/diagnostic", "invalid diagnostic params"},
      {"workspace/willRenameFiles", "invalid willRenameFiles params"},
      {"textDocument/prepareCallHierarchy", "invalid prepareCallHierarchy params"},
      {"callHierarchy/incomingCalls", "invalid incomingCalls params"},
      {"callHierarchy/outgoingCalls", "invalid outgoingCalls params"},
      {"textDocument/prepareTypeHierarchy", "invalid prepareTypeHierarchy params"},
      {"typeHierarchy/supertypes", "invalid supertypes params"},
      {"typeHierarchy/subtypes", "invalid subtypes params"},
  };
  // Pins the row count, so adding or dropping a row fails to compile until this number is changed
  // with it.
  static_assert(std::size(table) == 29);
  for (const auto &row : table) {
    SCOPED_TRACE(row.method);
    const auto method = find_request_method(row.method);
    // ASSERT and not EXPECT, because the next two lines dereference the result. A miss ends the
    // whole test, so later rows are not checked.
    ASSERT_TRUE(method);
    EXPECT_EQ(method_name(*method), row.method);
    EXPECT_EQ(invalid_params_message(*method), row.message);
  }
  // Lookup is by exact text: a capital H or a trailing space is enough to miss. Lifecycle methods
  // such as initialize have no entry in this table either.
  for (const char *other : {"initialize", "shutdown", "textDocument/Hover", "textDocument/hover ",
                            "workspace/diagnostic", ""}) {
    EXPECT_FALSE(find_request_method(other)) << other;
  }
}

constexpr const char *kAt = R"("textDocument": {"uri": "file:///a.R"}, "position": [1, 2])";

// Builds a request at the shared position. The argument is the text of further members, with no
// braces or leading comma: "newName": "g" comes out after the position as , "newName": "g" before
// the closing brace. Empty input must skip the comma, since a trailing one is not valid JSON.
std::string object(const std::string &extra) {
  return std::string("{") + kAt + (extra.empty() ? "" : ", " + extra) + "}";
}

// Reduces a decode to yes or no and drops the error. Parsing comes first, so the text has to be
// well-formed JSON for the answer to say something about the record T.
template <typename T> bool decodes(const std::string &text) {
  return decode<T>(Json::parse(text)).has_value();
}

TEST(RequestParams, PositionRequestsReadTheirEmbeddedRecords) {
  const auto completion = decode<CompletionParams>(Json::parse(
      object(R"("context": {"triggerKind": 2, "triggerCharacter": "$"}, "workDoneToken": 3)")));
  ASSERT_TRUE(completion) << completion.error().to_string();
  EXPECT_EQ(completion->text_document_position.text_document.uri.text(), "file:///a.R");
  EXPECT_EQ(completion->text_document_position.position, (Position{1, 2}));
  EXPECT_EQ(completion->context->trigger_kind, 2);
  EXPECT_EQ(completion->context->trigger_character, "$");
  EXPECT_EQ(completion->work_done.work_done_token, NumberOrString(3));

  // One text is decoded as several records, a column for each. Completion takes a missing or null
  // context, but needs an integer triggerKind once a context is given; 99 passes, so the kind is
  // not limited to known values. References needs a context with a boolean includeDeclaration, so
  // its column is false in every row without one, the token rows included. Hover and definition
  // ignore the context whatever its shape. A null token counts as absent, while 3000000000 fails
  // because it is beyond a 32-bit signed integer.
  const struct {
    std::string params;
    bool completion;
    bool hover;
    bool definition;
    bool references;
  } cases[] = {
      // A record with embedded records reads from an object only.
      {R"([{"uri": "file:///a.R"}, [1, 2]])", false, false, false, false},
      {"null", false, false, false, false},
      {object(""), true, true, true, false},
      {object(R"("context": null)"), true, true, true, false},
      {object(R"("context": [3, null])"), true, true, true, false},
      {object(R"("context": {"triggerKind": 99})"), true, true, true, false},
      {object(R"("context": {"triggerKind": 1, "triggerCharacter": 5})"), false, true, true, false},
      {object(R"("context": {"triggerCharacter": "$"})"), false, true, true, false},
      {object(R"("context": {})"), false, true, true, false},
      {object(R"("context": [true])"), false, true, true, true},
      {object(R"("context": {"includeDeclaration": false})"), false, true, true, true},
      {object(R"("workDoneToken": true)"), false, false, false, false},
      {object(R"("workDoneToken": 1.5)"), false, false, false, false},
      {object(R"("workDoneToken": {})"), false, false, false, false},
      {object(R"("workDoneToken": null)"), true, true, true, false},
      // Only records that embed PartialResultParams read the key.
      {object(R"("partialResultToken": true)"), false, true, false, false},
      {object(R"("partialResultToken": 3000000000)"), false, true, false, false},
      {object(R"("partialResultToken": "p")"), true, true, true, false},
      {R"({"textDocument": {"uri": "file:///a.R"}})", false, false, false, false},
      {R"({"textDocument": {"uri": "a b"}, "position": [0, 0]})", false, false, false, false},
      {R"({"textDocument": {"uri": "file:///a.R"}, "position": [-1, 0]})", false, false, false,
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(decodes<CompletionParams>(c.params), c.completion);
    EXPECT_EQ(decodes<HoverParams>(c.params), c.hover);
    EXPECT_EQ(decodes<GotoDefinitionParams>(c.params), c.definition);
    // Shares the definition column: it ignores the context and reads both token keys, just as
    // definition does.
    EXPECT_EQ(decodes<DocumentHighlightParams>(c.params), c.definition);
    EXPECT_EQ(decodes<ReferenceParams>(c.params), c.references);
  }
  // The table shows only that [true] decodes; this checks that the first array element lands in
  // include_declaration.
  const auto references = decode<ReferenceParams>(Json::parse(object(R"("context": [true])")));
  ASSERT_TRUE(references);
  EXPECT_TRUE(references->context.include_declaration);
}

// With no embedded records, this one also reads from an array by position, unlike the requests
// above. It has no token member, so a workDoneToken of true, which fails those requests, is
// skipped as an unknown key. Both elements are required, so the one-element array fails.
TEST(RequestParams, PrepareRenameIsAPlainRecord) {
  EXPECT_TRUE(decodes<TextDocumentPositionParams>(
      R"([{"uri": "file:///a.R"}, {"line": 0, "character": 1}])"));
  EXPECT_TRUE(decodes<TextDocumentPositionParams>(object(R"("workDoneToken": true)")));
  EXPECT_FALSE(decodes<TextDocumentPositionParams>(R"([{"uri": "file:///a.R"}])"));
}

TEST(RequestParams, DocumentAndWorkspaceRequests) {
  const std::string document = R"({"textDocument": {"uri": "file:///a.R", "version": 3}})";
  EXPECT_TRUE(decodes<DocumentParams>(document));
  EXPECT_FALSE(decodes<DocumentParams>(R"({"textDocument": null})"));
  EXPECT_FALSE(decodes<DocumentParams>(R"([{"uri": "file:///a.R"}])"));

  // An empty query is valid, but a null or missing one is not. The textDocument of 5 does no harm
  // because this record does not read that key.
  const auto query = decode<WorkspaceSymbolParams>(
      Json::parse(R"({"query": "", "textDocument": 5, "partialResultToken": "t"})"));
  ASSERT_TRUE(query);
  EXPECT_EQ(query->query, "");
  EXPECT_FALSE(decodes<WorkspaceSymbolParams>(R"({"query": null})"));
  EXPECT_FALSE(decodes<WorkspaceSymbolParams>(R"({})"));

  const std::string range = R"("range": {"start": [5, 0], "end": [2, 0]})";
  // The partialResultToken of {} is not a valid token, so success shows that this record does not
  // read the key. The uri "a.R" also shows that no scheme is required.
  const auto hints = decode<InlayHintParams>(Json::parse(R"({"textDocument": {"uri": "a.R"}, )" +
                                                         range + R"(, "partialResultToken": {}})"));
  ASSERT_TRUE(hints) << hints.error().to_string();
  EXPECT_EQ(hints->range.start.line, 5u); // read unchanged, start after end
  EXPECT_FALSE(decodes<InlayHintParams>(R"({"textDocument": {"uri": "a.R"}})"));

  const std::string uri = R"("textDocument": {"uri": "a.R"})";
  // Array and object forms of a position may be mixed within one list, as each element is read
  // separately.
  const auto selection = decode<SelectionRangeParams>(
      Json::parse("{" + uri + R"(, "positions": [[0, 1], {"line": 2, "character": 3}]})"));
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->positions, (std::vector<Position>{{0, 1}, {2, 3}}));
  // An empty list reads, null does not stand for one, and a single bad position fails the whole
  // request.
  EXPECT_TRUE(decodes<SelectionRangeParams>("{" + uri + R"(, "positions": []})"));
  EXPECT_FALSE(decodes<SelectionRangeParams>("{" + uri + R"(, "positions": null})"));
  EXPECT_FALSE(decodes<SelectionRangeParams>("{" + uri + R"(, "positions": [[-1, 0]]})"));
}

TEST(RequestParams, RenameAndFormattingOptions) {
  // Decoding accepts an empty new name, so code that uses the record cannot count on it being
  // non-empty.
  const auto rename = decode<RenameParams>(Json::parse(object(R"("newName": "")")));
  ASSERT_TRUE(rename);
  EXPECT_EQ(rename->new_name, "");
  EXPECT_FALSE(decodes<RenameParams>(object(R"("newName": null)")));
  EXPECT_TRUE(decodes<RenameParams>(object(R"("newName": "g", "partialResultToken": [])")));

  const auto format = [](const std::string &options) {
    return R"({"textDocument": {"uri": "a.R"}, "options": )" + options + "}";
  };
  // Keys that are not named options are gathered in properties with their own type: boolean,
  // integer or string. The map is compared whole, so it also shows that tabSize, insertSpaces and
  // the null trimFinalNewlines stay out of it. That null reads as an option not set.
  const auto got = decode<DocumentFormattingParams>(Json::parse(format(
      R"({"tabSize": 2, "insertSpaces": true, "trimFinalNewlines": null, "a": false, "b": -3,)"
      R"( "c": "x"})")));
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(got->options.tab_size, 2u);
  EXPECT_FALSE(got->options.trim_final_newlines);
  EXPECT_EQ(got->options.properties, (std::map<std::string, FormattingProperty>{
                                         {"a", false}, {"b", -3}, {"c", std::string("x")}}));
  // An extra property must be a boolean, a string or a 32-bit signed integer: 2147483648 is one
  // past the largest, 2147483647. Null is allowed for a named optional setting but not here.
  // tabSize must be a non-negative integer, and 2.0 fails although its value is whole. The options
  // are read from an object only, so [2, true] fails.
  for (const char *failing :
       {R"({"tabSize": 2, "insertSpaces": true, "x": null})",
        R"({"tabSize": 2, "insertSpaces": true, "x": 1.5})",
        R"({"tabSize": 2, "insertSpaces": true, "x": 2147483648})",
        R"({"tabSize": 2, "insertSpaces": true, "x": 3000000000})",
        R"({"tabSize": -1, "insertSpaces": true})", R"({"tabSize": 2.0, "insertSpaces": true})",
        R"({"tabSize": 2, "insertSpaces": true, "trimTrailingWhitespace": "y"})",
        R"({"tabSize": 2, "insertSpaces": true, "x": []})", R"({"tabSize": 2})", R"([2, true])",
        "null"}) {
    SCOPED_TRACE(failing);
    EXPECT_FALSE(decodes<DocumentFormattingParams>(format(failing)));
  }
  EXPECT_TRUE(decodes<DocumentRangeFormattingParams>(
      R"({"textDocument": {"uri": "a.R"}, "range": [[0, 0], [1, 0]],)"
      R"( "options": {"tabSize": 8, "insertSpaces": false}})"));
}

TEST(RequestParams, CodeActionContext) {
  // Holds the document and range fixed, so that only the context decides whether a case reads.
  const auto params = [](const std::string &context) {
    return R"({"textDocument": {"uri": "a.R"}, "range": [[0, 0], [1, 0]], "context": )" + context +
           "}";
  };
  // Legend: the context; whether the parameters read.
  const struct {
    const char *context;
    bool reads;
  } cases[] = {
      {R"({"diagnostics": []})", true},
      {R"({"diagnostics": [], "only": ["quickfix", "refactor", "any"], "triggerKind": 7})", true},
      {R"([[], null, null])", true},
      {R"({})", false},
      {R"({"diagnostics": null})", false},
      {R"({"diagnostics": [], "only": [1]})", false},
      {R"({"diagnostics": [], "triggerKind": 2147483648})", false},
      {"null", false},
  };
  // Only diagnostics is required. Unknown action kinds and a triggerKind of 7 pass, so values are
  // checked for type and not for meaning, except that triggerKind must fit 32 signed bits. The
  // context may also be an array, with null for the optional members.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.context);
    EXPECT_EQ(decodes<CodeActionParams>(params(c.context)), c.reads);
  }
  // The context here is a valid one; the missing range is what fails.
  EXPECT_FALSE(decodes<CodeActionParams>(
      R"({"textDocument": {"uri": "a.R"}, "context": {"diagnostics": []}})"));
  // Each element is read as a diagnostic.
  EXPECT_FALSE(
      decodes<CodeActionParams>(params(R"({"diagnostics": [{"range": [[0, 0], [0, 1]]}]})")));
  // Adding a message is what makes the diagnostic read; data is optional and may be an object.
  EXPECT_TRUE(decodes<CodeActionParams>(
      params(R"({"diagnostics": [{"range": [[0, 0], [0, 1]], "message": "m", "data": {}}]})")));
}

TEST(RequestParams, ColorPresentation) {
  const auto params = [](const std::string &color) {
    return R"({"textDocument": {"uri": "a.R"}, "range": [[0, 4], [0, 13]], "color": )" + color +
           "}";
  };
  // The object and array forms must give the same color, with whole numbers accepted as floats.
  // The values 0, 0.5 and 1 are exact in binary, so comparing with == is sound.
  for (const char *color :
       {R"({"red": 1, "green": 0.5, "blue": 0, "alpha": 1})", "[1, 0.5, 0, 1]"}) {
    SCOPED_TRACE(color);
    const auto got = decode<ColorPresentationParams>(Json::parse(params(color)));
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(got->color, (Color{1.0f, 0.5f, 0.0f, 1.0f}));
  }
  const auto red = decode<ColorPresentationParams>(
      Json::parse(params(R"({"red": 2, "green": 0, "blue": 0, "alpha": 1})")));
  ASSERT_TRUE(red);
  EXPECT_EQ(red->color.red, 2.0f); // not clamped
  // All four components are required, alpha too, and neither a numeric string nor a boolean is
  // converted to a number.
  for (const char *color : {R"({"red": 1, "green": 0.5, "blue": 0})",
                            R"({"red": "1", "green": 0.5, "blue": 0, "alpha": 1})",
                            R"({"red": true, "green": 0.5, "blue": 0, "alpha": 1})", "null"}) {
    SCOPED_TRACE(color);
    EXPECT_FALSE(decodes<ColorPresentationParams>(params(color)));
  }
}

} // namespace
} // namespace orvex::lsp::protocol
