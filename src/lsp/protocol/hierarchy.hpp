// The parameters of the call and type hierarchy requests, of
// "completionItem/resolve" and of "textDocument/diagnostic": read and
// validated at intake. The items are the client's copies of what the server
// sent; they are read with every member the protocol requires, and
// members the server never sends are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/lsp/protocol/basic.hpp"
#include "src/lsp/protocol/edits.hpp"
#include "src/lsp/protocol/markup.hpp"

namespace orvex::lsp::protocol {

/// "textDocument/prepareCallHierarchy" and
/// "textDocument/prepareTypeHierarchy": a place in a document.
struct HierarchyPrepareParams {
  TextDocumentPositionParams text_document_position;
  WorkDoneProgressParams work_done;
};

using CallHierarchyPrepareParams = HierarchyPrepareParams;
using TypeHierarchyPrepareParams = HierarchyPrepareParams;

/// A call or type hierarchy item as the client sends it back.
struct HierarchyItem {
  std::string name;
  /// Any symbol kind number; the server checks it when it uses the item.
  std::uint32_t kind = 0;
  std::optional<std::vector<std::uint32_t>> tags;
  std::optional<std::string> detail;
  Uri uri;
  Range range;
  Range selection_range;
  std::optional<Json> data;
};

using CallHierarchyItem = HierarchyItem;
using TypeHierarchyItem = HierarchyItem;

/// "callHierarchy/incomingCalls", "callHierarchy/outgoingCalls",
/// "typeHierarchy/supertypes" and "typeHierarchy/subtypes".
struct HierarchyItemParams {
  HierarchyItem item;
  WorkDoneProgressParams work_done;
  PartialResultParams partial_result;
};

using CallHierarchyIncomingCallsParams = HierarchyItemParams;
using CallHierarchyOutgoingCallsParams = HierarchyItemParams;
using TypeHierarchySupertypesParams = HierarchyItemParams;
using TypeHierarchySubtypesParams = HierarchyItemParams;

struct CompletionItemLabelDetails {
  std::optional<std::string> detail;
  std::optional<std::string> description;
};

/// A text edit of an item that inserts and replaces different ranges; only
/// ever read back from a client and written back unchanged.
struct InsertReplaceEdit {
  std::string new_text;
  Range insert;
  Range replace;
};

/// Tried in this order: a value with `range` and `newText` is a `TextEdit`.
using CompletionTextEdit = std::variant<TextEdit, InsertReplaceEdit>;

/// A completion item sent back for resolving. Every member is read and
/// kept, the enumerations with any number in range, so that the resolved
/// item goes back as it came but for what resolving fills in.
struct CompletionItem {
  std::string label;
  std::optional<CompletionItemLabelDetails> label_details;
  std::optional<std::int32_t> kind;
  std::optional<std::string> detail;
  std::optional<Documentation> documentation;
  std::optional<bool> deprecated;
  std::optional<bool> preselect;
  std::optional<std::string> sort_text;
  std::optional<std::string> filter_text;
  std::optional<std::string> insert_text;
  std::optional<std::int32_t> insert_text_format;
  std::optional<std::int32_t> insert_text_mode;
  std::optional<CompletionTextEdit> text_edit;
  std::optional<std::vector<TextEdit>> additional_text_edits;
  std::optional<Command> command;
  std::optional<std::vector<std::string>> commit_characters;
  std::optional<Json> data;
  std::optional<std::vector<std::int32_t>> tags;
};

struct DocumentDiagnosticParams {
  TextDocumentIdentifier text_document;
  std::optional<std::string> identifier;
  std::optional<std::string> previous_result_id;
  WorkDoneProgressParams work_done;
  PartialResultParams partial_result;
};

// The records above (and the lists of them that are read or written
// whole) are read and written by the protocol library alone: their field
// tables are in hierarchy_traits.hpp, so that users compile none of the codec.
#define ORVEX_PROTOCOL_HIERARCHY_CODECS(X)                                                         \
  X(HierarchyPrepareParams)                                                                        \
  X(HierarchyItem)                                                                                 \
  X(HierarchyItemParams)                                                                           \
  X(CompletionItemLabelDetails)                                                                    \
  X(InsertReplaceEdit)                                                                             \
  X(CompletionItem)                                                                                \
  X(DocumentDiagnosticParams)
ORVEX_PROTOCOL_HIERARCHY_CODECS(ORVEX_PROTOCOL_EXTERN_CODEC)

} // namespace orvex::lsp::protocol
