// The codec descriptions of the records of hierarchy.hpp. Only the protocol
// library's own units include this: everyone else reads and writes the
// records through the instances that codec_records.cpp compiles once.
#pragma once

#include "src/lsp/protocol/basic_traits.hpp"
#include "src/lsp/protocol/edits_traits.hpp"
#include "src/lsp/protocol/hierarchy.hpp"
#include "src/lsp/protocol/markup_traits.hpp"

namespace orvex::lsp::protocol {

// This record has no keys of its own. Both members go in `embeds`, which takes no key, because in
// the protocol these params extend the position and progress params: `textDocument`, `position`
// and `workDoneToken` stand side by side in one object.
template <> struct RecordTraits<HierarchyPrepareParams> {
  // The element type and the zero are spelled out because an empty initializer gives `std::array`
  // nothing to deduce them from, unlike the other tables here.
  static constexpr std::array<Field<HierarchyPrepareParams>, 0> fields{};
  static constexpr std::array embeds{embed<&HierarchyPrepareParams::text_document_position>(),
                                     embed<&HierarchyPrepareParams::work_done>()};
};
// One table serves both hierarchies, since the call and type item names are aliases of this
// record. The string is the key on the wire, so `selection_range` pairs with `selectionRange`;
// renaming the C++ member is harmless, changing the string breaks the exchange with clients.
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
  // The item is a nested object under its own key, while the tokens of the embedded records sit
  // beside it at the top level of the params.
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
  // There is no `range` key here, which is what tells this record from a `TextEdit` in
  // `CompletionTextEdit`: an object with `newText`, `insert` and `replace` fails the first
  // alternative and is taken as this one.
  static constexpr std::array fields{field<&InsertReplaceEdit::new_text>("newText"),
                                     field<&InsertReplaceEdit::insert>("insert"),
                                     field<&InsertReplaceEdit::replace>("replace")};
};
template <> struct RecordTraits<CompletionItem> {
  using I = CompletionItem;
  // A resolved item goes back to the client through this record, so a member added to
  // `CompletionItem` needs its entry here too, or its value is lost on the round trip. `label` is
  // the one member that is not optional.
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
  // Both `identifier` and `previousResultId` are optional: a client that holds no earlier result
  // has no id to send.
  static constexpr std::array fields{
      field<&DocumentDiagnosticParams::text_document>("textDocument"),
      field<&DocumentDiagnosticParams::identifier>("identifier"),
      field<&DocumentDiagnosticParams::previous_result_id>("previousResultId")};
  static constexpr std::array embeds{embed<&DocumentDiagnosticParams::work_done>(),
                                     embed<&DocumentDiagnosticParams::partial_result>()};
};

} // namespace orvex::lsp::protocol
