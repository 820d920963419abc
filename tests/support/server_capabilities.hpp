// The capability document the server announces, as the tests expect it:
// one place for every test that checks the initialize reply.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace orvex::testing {

/// The `capabilities` of the initialize reply for a client given `encoding`
/// ("utf-8" or "utf-16") that declares `prepareSupport` for renames or not.
inline nlohmann::json expected_capabilities(const std::string &encoding,
                                            bool prepare_rename = false) {
  // Both rename operations below use this one list, so they announce the same filters: files
  // ending in `.R` or `.r`, and folders at any depth.
  const nlohmann::json filters = nlohmann::json::array(
      {{{"scheme", "file"}, {"pattern", {{"glob", "**/*.{R,r}"}, {"matches", "file"}}}},
       {{"scheme", "file"}, {"pattern", {{"glob", "**"}, {"matches", "folder"}}}}});
  // nlohmann::json turns a brace list into an object when each element is a pair that starts with
  // a string, and into an array otherwise. That is why a single option needs double braces:
  // `{{"resolveProvider", false}}` is an object, while one pair of braces would give an array of
  // two values. Member order does not affect comparison, but array order does; it matters for
  // `tokenTypes`, because semantic tokens name their type by its index in the legend.
  // `renameProvider` is the one entry whose shape changes, from plain `true` to an object, so both
  // branches are spelled as json to share a type.
  return nlohmann::json{
      {"colorProvider", true},
      {"completionProvider",
       {{"completionItem", {{"labelDetailsSupport", true}}},
        {"resolveProvider", true},
        {"triggerCharacters", {":", "$", "@", "."}}}},
      {"definitionProvider", true},
      {"diagnosticProvider",
       {{"identifier", "orvex"}, {"interFileDependencies", true}, {"workspaceDiagnostics", false}}},
      {"documentFormattingProvider", true},
      {"documentHighlightProvider", true},
      {"documentLinkProvider", {{"resolveProvider", false}}},
      {"documentRangeFormattingProvider", true},
      {"documentSymbolProvider", true},
      {"foldingRangeProvider", true},
      {"hoverProvider", true},
      {"positionEncoding", encoding},
      {"referencesProvider", true},
      {"selectionRangeProvider", true},
      {"semanticTokensProvider",
       {{"legend",
         {{"tokenTypes", {"function", "variable", "parameter", "property", "namespace"}},
          {"tokenModifiers", {"definition"}}}},
        {"range", false},
        {"full", true}}},
      {"signatureHelpProvider",
       {{"retriggerCharacters", {")", "="}}, {"triggerCharacters", {"(", ",", "="}}}},
      {"textDocumentSync", 2},
      {"workspaceSymbolProvider", true},
      {"workspace",
       {{"workspaceFolders", {{"supported", true}, {"changeNotifications", true}}},
        {"fileOperations",
         {{"didRename", {{"filters", filters}}}, {"willRename", {{"filters", filters}}}}}}},
      {"renameProvider",
       prepare_rename ? nlohmann::json{{"prepareProvider", true}} : nlohmann::json(true)},
      {"codeActionProvider", true},
      {"inlayHintProvider", {{"resolveProvider", false}}},
      {"callHierarchyProvider", true},
      {"typeHierarchyProvider", true},
  };
}

} // namespace orvex::testing
