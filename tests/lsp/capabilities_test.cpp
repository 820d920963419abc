// The initialize result: the position encoding chosen from what the client
// offers, and the whole capability document for a UTF-8 and a UTF-16 client.
#include <gtest/gtest.h>

#include <string>

#include "orvex-base/version.hpp"
#include "src/lsp/protocol/capabilities.hpp"

namespace orvex::lsp::protocol {
namespace {

Json with_encodings(const char *offered) {
  return Json::parse(std::string(R"({"capabilities": {"general": {"positionEncodings": )") +
                     offered + "}}}");
}

TEST(Capabilities, Utf8WhereverTheClientOffersIt) {
  const struct {
    Json params;
    PositionEncoding expected;
  } cases[] = {
      {with_encodings(R"(["utf-16", "utf-8"])"), PositionEncoding::Utf8},
      {with_encodings(R"([1, {"a": "utf-8"}, "utf-8"])"), PositionEncoding::Utf8},
      {with_encodings(R"(["utf-32"])"), PositionEncoding::Utf16},
      {with_encodings(R"(["UTF-8"])"), PositionEncoding::Utf16},
      {with_encodings(R"(["utf-8 "])"), PositionEncoding::Utf16},
      {with_encodings(R"("utf-8")"), PositionEncoding::Utf16},
      {with_encodings("[]"), PositionEncoding::Utf16},
      {Json::parse(R"({"capabilities": {}})"), PositionEncoding::Utf16},
      {Json::parse(R"({"capabilities": {"general": []}})"), PositionEncoding::Utf16},
      {Json::parse("null"), PositionEncoding::Utf16},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.params.dump());
    EXPECT_EQ(choose_position_encoding(c.params), c.expected);
    EXPECT_EQ(write_initialize_result(
                  build_initialize_result(c.params))["capabilities"]["positionEncoding"],
              position_encoding_name(c.expected));
  }
}

// The document as the server announces it, keys in byte order; @ENCODING@,
// @RENAME@ and @VERSION@ stand for what differs between clients and builds.
constexpr const char *kGolden = R"json({
  "capabilities": {
    "callHierarchyProvider": true,
    "codeActionProvider": true,
    "colorProvider": true,
    "completionProvider": {
      "completionItem": {"labelDetailsSupport": true},
      "resolveProvider": true,
      "triggerCharacters": [":", "$", "@", "."]
    },
    "definitionProvider": true,
    "diagnosticProvider": {
      "identifier": "orvex",
      "interFileDependencies": true,
      "workspaceDiagnostics": false
    },
    "documentFormattingProvider": true,
    "documentHighlightProvider": true,
    "documentLinkProvider": {"resolveProvider": false},
    "documentRangeFormattingProvider": true,
    "documentSymbolProvider": true,
    "foldingRangeProvider": true,
    "hoverProvider": true,
    "inlayHintProvider": {"resolveProvider": false},
    "positionEncoding": "@ENCODING@",
    "referencesProvider": true,
    "renameProvider": @RENAME@,
    "selectionRangeProvider": true,
    "semanticTokensProvider": {
      "full": true,
      "legend": {
        "tokenModifiers": ["definition"],
        "tokenTypes": ["function", "variable", "parameter", "property", "namespace"]
      },
      "range": false
    },
    "signatureHelpProvider": {
      "retriggerCharacters": [")", "="],
      "triggerCharacters": ["(", ",", "="]
    },
    "textDocumentSync": 2,
    "typeHierarchyProvider": true,
    "workspace": {
      "fileOperations": {
        "didRename": {"filters": [
          {"pattern": {"glob": "**/*.{R,r}", "matches": "file"}, "scheme": "file"},
          {"pattern": {"glob": "**", "matches": "folder"}, "scheme": "file"}
        ]},
        "willRename": {"filters": [
          {"pattern": {"glob": "**/*.{R,r}", "matches": "file"}, "scheme": "file"},
          {"pattern": {"glob": "**", "matches": "folder"}, "scheme": "file"}
        ]}
      },
      "workspaceFolders": {"changeNotifications": true, "supported": true}
    },
    "workspaceSymbolProvider": true
  },
  "serverInfo": {"name": "orvex", "version": "@VERSION@"}
})json";

std::string golden(std::string_view encoding, std::string_view rename) {
  std::string text = kGolden;
  const auto replace = [&text](std::string_view from, std::string_view to) {
    text.replace(text.find(from), from.size(), to);
  };
  replace("@ENCODING@", encoding);
  replace("@RENAME@", rename);
  replace("@VERSION@", kVersion);
  return Json::parse(text).dump();
}

TEST(Capabilities, GoldenDocumentForAUtf8Client) {
  const Json params = Json::parse(R"({"capabilities": {
      "general": {"positionEncodings": ["utf-8", "utf-16"]},
      "textDocument": {"rename": {"prepareSupport": true}}}})");
  EXPECT_EQ(write_initialize_result(build_initialize_result(params)).dump(),
            golden("utf-8", R"({"prepareProvider": true})"));
}

TEST(Capabilities, GoldenDocumentForAUtf16ClientWithoutPrepareRename) {
  const Json params = Json::parse(R"({"capabilities": {
      "textDocument": {"rename": {"prepareSupport": "yes"}}}})");
  EXPECT_EQ(write_initialize_result(build_initialize_result(params)).dump(),
            golden("utf-16", "true"));
}

TEST(Capabilities, ClientFlagsAreTrueOnlyForTrue) {
  const ClientFlags all = read_client_flags(Json::parse(R"({"capabilities": {
      "window": {"workDoneProgress": true},
      "workspace": {"inlayHint": {"refreshSupport": true},
                    "diagnostics": {"refreshSupport": true},
                    "didChangeWatchedFiles": {"dynamicRegistration": true}},
      "textDocument": {"diagnostic": {}, "rename": {"prepareSupport": true}}}})"));
  EXPECT_TRUE(all.work_done_progress && all.inlay_hint_refresh && all.pull_diagnostics &&
              all.diagnostic_refresh && all.watched_files_registration && all.prepare_rename);
  const ClientFlags none = read_client_flags(Json::parse(R"({"capabilities": {
      "window": {"workDoneProgress": 1},
      "workspace": {"inlayHint": {"refreshSupport": "true"},
                    "diagnostics": {"refreshSupport": 1},
                    "didChangeWatchedFiles": {"dynamicRegistration": false}},
      "textDocument": {"diagnostic": true, "rename": {}}}})"));
  EXPECT_FALSE(none.work_done_progress || none.inlay_hint_refresh || none.pull_diagnostics ||
               none.diagnostic_refresh || none.watched_files_registration || none.prepare_rename);
}

} // namespace
} // namespace orvex::lsp::protocol
