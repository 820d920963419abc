// The reply to `initialize`: the server's capabilities, the same for every
// client except for the position encoding and the form of `renameProvider`,
// and the server's name and version. Also the client flags read from the
// `initialize` parameters that decide which of the server's own messages
// are sent later.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/lsp/protocol/codec.hpp"

namespace orvex::lsp::protocol {

/// The unit in which the `character` of every position is counted.
enum class PositionEncoding : std::uint8_t { Utf8, Utf16 };

/// UTF-8 when `capabilities.general.positionEncodings` is an array holding
/// the string "utf-8" anywhere (the client's order is not consulted), else
/// UTF-16: also when any of the three is missing or of another type, and
/// for "UTF-8", "utf-8 " or "utf-32".
PositionEncoding choose_position_encoding(const Json &initialize_params);

/// "utf-8" or "utf-16".
std::string_view position_encoding_name(PositionEncoding encoding);

/// What the client declared in its `initialize` parameters, each flag true
/// only when its value is the JSON value true (or, for pull diagnostics, an
/// object): a missing key or a value of another type gives false.
struct ClientFlags {
  /// `capabilities.window.workDoneProgress`.
  bool work_done_progress = false;
  /// `capabilities.workspace.inlayHint.refreshSupport`.
  bool inlay_hint_refresh = false;
  /// `capabilities.textDocument.diagnostic` is an object, whatever it holds.
  bool pull_diagnostics = false;
  /// `capabilities.workspace.diagnostics.refreshSupport`.
  bool diagnostic_refresh = false;
  /// `capabilities.workspace.didChangeWatchedFiles.dynamicRegistration`.
  bool watched_files_registration = false;
  /// `capabilities.textDocument.rename.prepareSupport`.
  bool prepare_rename = false;
};

ClientFlags read_client_flags(const Json &initialize_params);

struct CompletionItemOptions {
  std::optional<bool> label_details_support;
};

struct CompletionOptions {
  std::optional<bool> resolve_provider;
  std::optional<std::vector<std::string>> trigger_characters;
  std::optional<CompletionItemOptions> completion_item;
};

struct SignatureHelpOptions {
  std::optional<std::vector<std::string>> trigger_characters;
  std::optional<std::vector<std::string>> retrigger_characters;
};

struct RenameOptions {
  std::optional<bool> prepare_provider;
};

struct DocumentLinkOptions {
  std::optional<bool> resolve_provider;
};

struct SemanticTokensLegend {
  std::vector<std::string> token_types;
  std::vector<std::string> token_modifiers;
};

struct SemanticTokensOptions {
  SemanticTokensLegend legend;
  std::optional<bool> range;
  std::optional<bool> full;
};

struct InlayHintOptions {
  std::optional<bool> resolve_provider;
};

struct DiagnosticOptions {
  std::optional<std::string> identifier;
  bool inter_file_dependencies = false;
  bool workspace_diagnostics = false;
};

struct WorkspaceFoldersServerCapabilities {
  std::optional<bool> supported;
  std::optional<bool> change_notifications;
};

struct FileOperationPattern {
  std::string glob;
  /// "file" or "folder".
  std::optional<std::string> matches;
};

struct FileOperationFilter {
  std::optional<std::string> scheme;
  FileOperationPattern pattern;
};

struct FileOperationRegistrationOptions {
  std::vector<FileOperationFilter> filters;
};

struct FileOperationOptions {
  std::optional<FileOperationRegistrationOptions> did_rename;
  std::optional<FileOperationRegistrationOptions> will_rename;
};

struct WorkspaceServerCapabilities {
  std::optional<WorkspaceFoldersServerCapabilities> workspace_folders;
  std::optional<FileOperationOptions> file_operations;
};

/// The members of the protocol's capability record that this server sets;
/// every member is optional and omitted when absent.
struct ServerCapabilities {
  std::optional<std::string> position_encoding;
  /// 2: incremental.
  std::optional<std::int32_t> text_document_sync;
  std::optional<bool> selection_range_provider;
  std::optional<bool> hover_provider;
  std::optional<CompletionOptions> completion_provider;
  std::optional<SignatureHelpOptions> signature_help_provider;
  std::optional<bool> definition_provider;
  std::optional<bool> references_provider;
  std::optional<bool> document_highlight_provider;
  std::optional<bool> document_symbol_provider;
  std::optional<bool> workspace_symbol_provider;
  std::optional<bool> code_action_provider;
  std::optional<bool> document_formatting_provider;
  std::optional<bool> document_range_formatting_provider;
  std::optional<std::variant<bool, RenameOptions>> rename_provider;
  std::optional<DocumentLinkOptions> document_link_provider;
  std::optional<bool> color_provider;
  std::optional<bool> folding_range_provider;
  std::optional<WorkspaceServerCapabilities> workspace;
  std::optional<bool> call_hierarchy_provider;
  std::optional<SemanticTokensOptions> semantic_tokens_provider;
  std::optional<InlayHintOptions> inlay_hint_provider;
  std::optional<DiagnosticOptions> diagnostic_provider;
};

/// The server's capabilities for a client that agreed on `encoding`.
/// `renameProvider` is `{"prepareProvider": true}` for a client that
/// declares `textDocument.rename.prepareSupport`, else `true`: a client
/// that cannot send prepareRename must not be told the server answers it.
ServerCapabilities build_server_capabilities(PositionEncoding encoding, bool prepare_rename);

struct ServerInfo {
  std::string name;
  std::optional<std::string> version;
};

struct InitializeResult {
  ServerCapabilities capabilities;
  ServerInfo server_info;
};

/// The result for the client whose `initialize` parameters are given: the
/// encoding it agreed on, its rename support, and the name "orvex" with the
/// program's version.
InitializeResult build_initialize_result(const Json &initialize_params);

/// The `initialize` result as JSON, with `typeHierarchyProvider` true added
/// to the capabilities; keys in byte order at every level.
Json write_initialize_result(const InitializeResult &result);

template <> struct RecordTraits<CompletionItemOptions> {
  static constexpr std::array fields{
      field<&CompletionItemOptions::label_details_support>("labelDetailsSupport")};
};
template <> struct RecordTraits<CompletionOptions> {
  static constexpr std::array fields{
      field<&CompletionOptions::resolve_provider>("resolveProvider"),
      field<&CompletionOptions::trigger_characters>("triggerCharacters"),
      field<&CompletionOptions::completion_item>("completionItem")};
};
template <> struct RecordTraits<SignatureHelpOptions> {
  static constexpr std::array fields{
      field<&SignatureHelpOptions::trigger_characters>("triggerCharacters"),
      field<&SignatureHelpOptions::retrigger_characters>("retriggerCharacters")};
};
template <> struct RecordTraits<RenameOptions> {
  static constexpr std::array fields{field<&RenameOptions::prepare_provider>("prepareProvider")};
};
template <> struct RecordTraits<DocumentLinkOptions> {
  static constexpr std::array fields{
      field<&DocumentLinkOptions::resolve_provider>("resolveProvider")};
};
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
template <> struct RecordTraits<FileOperationPattern> {
  static constexpr std::array fields{field<&FileOperationPattern::glob>("glob"),
                                     field<&FileOperationPattern::matches>("matches")};
};
template <> struct RecordTraits<FileOperationFilter> {
  static constexpr std::array fields{field<&FileOperationFilter::scheme>("scheme"),
                                     field<&FileOperationFilter::pattern>("pattern")};
};
template <> struct RecordTraits<FileOperationRegistrationOptions> {
  static constexpr std::array fields{field<&FileOperationRegistrationOptions::filters>("filters")};
};
template <> struct RecordTraits<FileOperationOptions> {
  static constexpr std::array fields{field<&FileOperationOptions::did_rename>("didRename"),
                                     field<&FileOperationOptions::will_rename>("willRename")};
};
template <> struct RecordTraits<WorkspaceServerCapabilities> {
  static constexpr std::array fields{
      field<&WorkspaceServerCapabilities::workspace_folders>("workspaceFolders"),
      field<&WorkspaceServerCapabilities::file_operations>("fileOperations")};
};
template <> struct RecordTraits<ServerCapabilities> {
  using S = ServerCapabilities;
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
template <> struct RecordTraits<InitializeResult> {
  static constexpr std::array fields{field<&InitializeResult::capabilities>("capabilities"),
                                     field<&InitializeResult::server_info>("serverInfo")};
};

} // namespace orvex::lsp::protocol
