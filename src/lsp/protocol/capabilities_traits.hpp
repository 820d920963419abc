// The codec descriptions of the records of capabilities.hpp. Only the protocol
// library's own units include this: everyone else reads and writes the
// records through the instances that codec_records.cpp compiles once.
#pragma once

#include "src/lsp/protocol/capabilities.hpp"

namespace orvex::lsp::protocol {

// `field` derives the required flag from the member's type: making a member a `std::optional`
// makes its key optional with no edit to the table.
template <> struct RecordTraits<CompletionItemOptions> {
  static constexpr std::array fields{
      field<&CompletionItemOptions::label_details_support>("labelDetailsSupport")};
};
// The order of entries matters only when reading the array form. Written as an object,
// `completionItem` comes before `resolveProvider` and `triggerCharacters`, because the JSON object
// sorts its keys.
template <> struct RecordTraits<CompletionOptions> {
  static constexpr std::array fields{
      field<&CompletionOptions::resolve_provider>("resolveProvider"),
      field<&CompletionOptions::trigger_characters>("triggerCharacters"),
      field<&CompletionOptions::completion_item>("completionItem")};
};
// Reading and writing share this table, so swapping the two keys would survive a round trip
// unnoticed while a client acted on the wrong characters.
template <> struct RecordTraits<SignatureHelpOptions> {
  static constexpr std::array fields{
      field<&SignatureHelpOptions::trigger_characters>("triggerCharacters"),
      field<&SignatureHelpOptions::retrigger_characters>("retriggerCharacters")};
};
// The protocol allows this object only for clients that declared `prepareSupport`, which
// `read_client_flags` reports as `prepare_rename`; other clients expect a plain boolean.
template <> struct RecordTraits<RenameOptions> {
  static constexpr std::array fields{field<&RenameOptions::prepare_provider>("prepareProvider")};
};
template <> struct RecordTraits<DocumentLinkOptions> {
  static constexpr std::array fields{
      field<&DocumentLinkOptions::resolve_provider>("resolveProvider")};
};
// The order of names in both lists carries meaning: semantic token data refers to a type by its
// index and to modifiers by bit, so a modifier value of 5 (binary 101) means the first and third
// names.
template <> struct RecordTraits<SemanticTokensLegend> {
  static constexpr std::array fields{
      field<&SemanticTokensLegend::token_types>("tokenTypes"),
      field<&SemanticTokensLegend::token_modifiers>("tokenModifiers")};
};
template <> struct RecordTraits<SemanticTokensOptions> {
  static constexpr std::array fields{field<&SemanticTokensOptions::legend>("legend"),
                                     field<&SemanticTokensOptions::range>("range"),
                                     field<&SemanticTokensOptions::full>("full")};
};
template <> struct RecordTraits<InlayHintOptions> {
  static constexpr std::array fields{field<&InlayHintOptions::resolve_provider>("resolveProvider")};
};
// A flag that is false is still written, since `write_value` leaves out only an empty optional.
template <> struct RecordTraits<DiagnosticOptions> {
  static constexpr std::array fields{
      field<&DiagnosticOptions::identifier>("identifier"),
      field<&DiagnosticOptions::inter_file_dependencies>("interFileDependencies"),
      field<&DiagnosticOptions::workspace_diagnostics>("workspaceDiagnostics")};
};
template <> struct RecordTraits<WorkspaceFoldersServerCapabilities> {
  static constexpr std::array fields{
      field<&WorkspaceFoldersServerCapabilities::supported>("supported"),
      field<&WorkspaceFoldersServerCapabilities::change_notifications>("changeNotifications")};
};
// In the protocol, a pattern without `matches` applies to files and folders alike, so leaving the
// key out widens the pattern.
template <> struct RecordTraits<FileOperationPattern> {
  static constexpr std::array fields{field<&FileOperationPattern::glob>("glob"),
                                     field<&FileOperationPattern::matches>("matches")};
};
template <> struct RecordTraits<FileOperationFilter> {
  static constexpr std::array fields{field<&FileOperationFilter::scheme>("scheme"),
                                     field<&FileOperationFilter::pattern>("pattern")};
};
// With the filters held as a list, a bad glob in the first one is reported as
// `filters[0].pattern.glob`: each level puts its own key or index in front on the way out.
template <> struct RecordTraits<FileOperationRegistrationOptions> {
  static constexpr std::array fields{field<&FileOperationRegistrationOptions::filters>("filters")};
};
// `willRename` asks for the request sent before a rename and `didRename` for the notification sent
// after it, so the two keys are not interchangeable.
template <> struct RecordTraits<FileOperationOptions> {
  static constexpr std::array fields{field<&FileOperationOptions::did_rename>("didRename"),
                                     field<&FileOperationOptions::will_rename>("willRename")};
};
template <> struct RecordTraits<WorkspaceServerCapabilities> {
  static constexpr std::array fields{
      field<&WorkspaceServerCapabilities::workspace_folders>("workspaceFolders"),
      field<&WorkspaceServerCapabilities::file_operations>("fileOperations")};
};
// An empty optional writes no key, and a client takes a missing provider as a feature that is not
// offered. Each entry uses one bit of the 64-bit mask in `read_record`, so the table can't grow
// past 64 entries.
template <> struct RecordTraits<ServerCapabilities> {
  using S = ServerCapabilities;
  // `positionEncoding` has to name the unit that `choose_position_encoding` returned, or the two
  // sides disagree after any non-ASCII text: past a single "é" the offset is 2 in UTF-8 but 1 in
  // UTF-16.
  static constexpr std::array fields{
      field<&S::position_encoding>("positionEncoding"),
      field<&S::text_document_sync>("textDocumentSync"),
      field<&S::selection_range_provider>("selectionRangeProvider"),
      field<&S::hover_provider>("hoverProvider"),
      field<&S::completion_provider>("completionProvider"),
      field<&S::signature_help_provider>("signatureHelpProvider"),
      field<&S::definition_provider>("definitionProvider"),
      field<&S::references_provider>("referencesProvider"),
      field<&S::document_highlight_provider>("documentHighlightProvider"),
      field<&S::document_symbol_provider>("documentSymbolProvider"),
      field<&S::workspace_symbol_provider>("workspaceSymbolProvider"),
      field<&S::code_action_provider>("codeActionProvider"),
      field<&S::document_formatting_provider>("documentFormattingProvider"),
      field<&S::document_range_formatting_provider>("documentRangeFormattingProvider"),
      field<&S::rename_provider>("renameProvider"),
      field<&S::document_link_provider>("documentLinkProvider"),
      field<&S::color_provider>("colorProvider"),
      field<&S::folding_range_provider>("foldingRangeProvider"),
      field<&S::workspace>("workspace"),
      field<&S::call_hierarchy_provider>("callHierarchyProvider"),
      field<&S::semantic_tokens_provider>("semanticTokensProvider"),
      field<&S::inlay_hint_provider>("inlayHintProvider"),
      field<&S::diagnostic_provider>("diagnosticProvider")};
};
template <> struct RecordTraits<ServerInfo> {
  static constexpr std::array fields{field<&ServerInfo::name>("name"),
                                     field<&ServerInfo::version>("version")};
};
// The outermost record of the reply: encoding it runs the codec of each member in turn, so one
// call yields the whole nested object. Failures below it start with `capabilities` or
// `serverInfo`.
template <> struct RecordTraits<InitializeResult> {
  static constexpr std::array fields{field<&InitializeResult::capabilities>("capabilities"),
                                     field<&InitializeResult::server_info>("serverInfo")};
};

} // namespace orvex::lsp::protocol
