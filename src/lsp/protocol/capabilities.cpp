#include "src/lsp/protocol/capabilities.hpp"
#include "src/lsp/protocol/capabilities_traits.hpp"

#include "orvex-base/version.hpp"

namespace orvex::lsp::protocol {

namespace {

// The value at `keys` below `value`, or null when one of them is missing or
// its parent is no object.
const Json *lookup(const Json &value, std::initializer_list<std::string_view> keys) {
  const Json *at = &value;
  for (const std::string_view key : keys) {
    if (!at->is_object()) {
      return nullptr;
    }
    const auto found = at->find(key);
    if (found == at->end()) {
      return nullptr;
    }
    at = &*found;
  }
  return at;
}

bool is_true(const Json &params, std::initializer_list<std::string_view> keys) {
  const Json *value = lookup(params, keys);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

std::vector<std::string> strings(std::initializer_list<const char *> texts) {
  return std::vector<std::string>(texts.begin(), texts.end());
}

// Asked before, and told after, every rename of an R source file (either
// case of the extension) and of every folder, in local files only.
FileOperationRegistrationOptions rename_filters() {
  return {{FileOperationFilter{"file", FileOperationPattern{"**/*.{R,r}", "file"}},
           FileOperationFilter{"file", FileOperationPattern{"**", "folder"}}}};
}

} // namespace

PositionEncoding choose_position_encoding(const Json &initialize_params) {
  const Json *offered = lookup(initialize_params, {"capabilities", "general", "positionEncodings"});
  if (offered == nullptr || !offered->is_array()) {
    return PositionEncoding::Utf16;
  }
  for (const Json &element : *offered) {
    if (element.is_string() && element.get_ref<const std::string &>() == "utf-8") {
      return PositionEncoding::Utf8;
    }
  }
  return PositionEncoding::Utf16;
}

std::string_view position_encoding_name(PositionEncoding encoding) {
  switch (encoding) {
  case PositionEncoding::Utf8:
    return "utf-8";
  case PositionEncoding::Utf16:
    return "utf-16";
  }
  return "utf-16";
}

ClientFlags read_client_flags(const Json &initialize_params) {
  ClientFlags flags;
  flags.work_done_progress =
      is_true(initialize_params, {"capabilities", "window", "workDoneProgress"});
  flags.inlay_hint_refresh =
      is_true(initialize_params, {"capabilities", "workspace", "inlayHint", "refreshSupport"});
  const Json *diagnostic =
      lookup(initialize_params, {"capabilities", "textDocument", "diagnostic"});
  flags.pull_diagnostics = diagnostic != nullptr && diagnostic->is_object();
  flags.diagnostic_refresh =
      is_true(initialize_params, {"capabilities", "workspace", "diagnostics", "refreshSupport"});
  flags.watched_files_registration =
      is_true(initialize_params,
              {"capabilities", "workspace", "didChangeWatchedFiles", "dynamicRegistration"});
  flags.prepare_rename =
      is_true(initialize_params, {"capabilities", "textDocument", "rename", "prepareSupport"});
  return flags;
}

ServerCapabilities build_server_capabilities(PositionEncoding encoding, bool prepare_rename) {
  ServerCapabilities caps;
  caps.position_encoding = std::string(position_encoding_name(encoding));
  caps.text_document_sync = 2;
  caps.selection_range_provider = true;
  caps.hover_provider = true;
  caps.completion_provider =
      CompletionOptions{true, strings({":", "$", "@", "."}), CompletionItemOptions{true}};
  caps.signature_help_provider =
      SignatureHelpOptions{strings({"(", ",", "="}), strings({")", "="})};
  caps.definition_provider = true;
  caps.references_provider = true;
  caps.document_highlight_provider = true;
  caps.document_symbol_provider = true;
  caps.workspace_symbol_provider = true;
  caps.code_action_provider = true;
  caps.document_formatting_provider = true;
  caps.document_range_formatting_provider = true;
  if (prepare_rename) {
    caps.rename_provider = RenameOptions{true};
  } else {
    caps.rename_provider = true;
  }
  caps.document_link_provider = DocumentLinkOptions{false};
  caps.color_provider = true;
  caps.folding_range_provider = true;
  caps.workspace =
      WorkspaceServerCapabilities{WorkspaceFoldersServerCapabilities{true, true},
                                  FileOperationOptions{rename_filters(), rename_filters()}};
  caps.call_hierarchy_provider = true;
  caps.semantic_tokens_provider = SemanticTokensOptions{
      SemanticTokensLegend{strings({"function", "variable", "parameter", "property", "namespace"}),
                           strings({"definition"})},
      false, true};
  caps.inlay_hint_provider = InlayHintOptions{false};
  caps.diagnostic_provider = DiagnosticOptions{"orvex", true, false};
  return caps;
}

InitializeResult build_initialize_result(const Json &initialize_params) {
  const ClientFlags flags = read_client_flags(initialize_params);
  return InitializeResult{
      build_server_capabilities(choose_position_encoding(initialize_params), flags.prepare_rename),
      ServerInfo{"orvex", std::string(kVersion)}};
}

Json write_initialize_result(const InitializeResult &result) {
  Json written = encode(result);
  // The record holds no type-hierarchy member; it is announced by hand.
  written["capabilities"]["typeHierarchyProvider"] = true;
  return written;
}

} // namespace orvex::lsp::protocol
