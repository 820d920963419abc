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

template <> struct RecordTraits<HierarchyPrepareParams> {
  static constexpr std::array<Field<HierarchyPrepareParams>, 0> fields{};
  static constexpr std::array embeds{embed<&HierarchyPrepareParams::text_document_position>(),
                                     embed<&HierarchyPrepareParams::work_done>()};
};
template <> struct RecordTraits<HierarchyItem> {
  static constexpr std::array fields{field<&HierarchyItem::name>("name"),
                                     field<&HierarchyItem::kind>("kind"),
                                     field<&HierarchyItem::tags>("tags"),
                                     field<&HierarchyItem::detail>("detail"),
                                     field<&HierarchyItem::uri>("uri"),
                                     field<&HierarchyItem::range>("range"),
                                     field<&HierarchyItem::selection_range>("selectionRange"),
                                     field<&HierarchyItem::data>("data")};
};
template <> struct RecordTraits<HierarchyItemParams> {
  static constexpr std::array fields{field<&HierarchyItemParams::item>("item")};
  static constexpr std::array embeds{embed<&HierarchyItemParams::work_done>(),
                                     embed<&HierarchyItemParams::partial_result>()};
};
template <> struct RecordTraits<CompletionItemLabelDetails> {
  static constexpr std::array fields{
      field<&CompletionItemLabelDetails::detail>("detail"),
      field<&CompletionItemLabelDetails::description>("description")};
};
template <> struct RecordTraits<InsertReplaceEdit> {
  static constexpr std::array fields{field<&InsertReplaceEdit::new_text>("newText"),
                                     field<&InsertReplaceEdit::insert>("insert"),
                                     field<&InsertReplaceEdit::replace>("replace")};
};
template <> struct RecordTraits<CompletionItem> {
  using I = CompletionItem;
  static constexpr std::array fields{field<&I::label>("label"),
                                     field<&I::label_details>("labelDetails"),
                                     field<&I::kind>("kind"),
                                     field<&I::detail>("detail"),
                                     field<&I::documentation>("documentation"),
                                     field<&I::deprecated>("deprecated"),
                                     field<&I::preselect>("preselect"),
                                     field<&I::sort_text>("sortText"),
                                     field<&I::filter_text>("filterText"),
                                     field<&I::insert_text>("insertText"),
                                     field<&I::insert_text_format>("insertTextFormat"),
                                     field<&I::insert_text_mode>("insertTextMode"),
                                     field<&I::text_edit>("textEdit"),
                                     field<&I::additional_text_edits>("additionalTextEdits"),
                                     field<&I::command>("command"),
                                     field<&I::commit_characters>("commitCharacters"),
                                     field<&I::data>("data"),
                                     field<&I::tags>("tags")};
};
template <> struct RecordTraits<DocumentDiagnosticParams> {
  static constexpr std::array fields{
      field<&DocumentDiagnosticParams::text_document>("textDocument"),
      field<&DocumentDiagnosticParams::identifier>("identifier"),
      field<&DocumentDiagnosticParams::previous_result_id>("previousResultId")};
  static constexpr std::array embeds{embed<&DocumentDiagnosticParams::work_done>(),
                                     embed<&DocumentDiagnosticParams::partial_result>()};
};

} // namespace orvex::lsp::protocol
