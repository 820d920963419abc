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

// The records above (and the lists of them that are read or written
// whole) are read and written by the protocol library alone: their field
// tables are in capabilities_traits.hpp, so that users compile none of the codec.
#define ORVEX_PROTOCOL_CAPABILITIES_CODECS(X)                                                      \
  X(CompletionItemOptions)                                                                         \
  X(CompletionOptions)                                                                             \
  X(SignatureHelpOptions)                                                                          \
  X(RenameOptions)                                                                                 \
  X(DocumentLinkOptions)                                                                           \
  X(SemanticTokensLegend)                                                                          \
  X(SemanticTokensOptions)                                                                         \
  X(InlayHintOptions)                                                                              \
  X(DiagnosticOptions)                                                                             \
  X(WorkspaceFoldersServerCapabilities)                                                            \
  X(FileOperationPattern)                                                                          \
  X(FileOperationFilter)                                                                           \
  X(FileOperationRegistrationOptions)                                                              \
  X(FileOperationOptions)                                                                          \
  X(WorkspaceServerCapabilities)                                                                   \
  X(ServerCapabilities)                                                                            \
  X(ServerInfo)                                                                                    \
  X(InitializeResult)
ORVEX_PROTOCOL_CAPABILITIES_CODECS(ORVEX_PROTOCOL_EXTERN_CODEC)

} // namespace orvex::lsp::protocol
