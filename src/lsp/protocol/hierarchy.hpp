// The parameters of the call and type hierarchy requests, of
// "completionItem/resolve" and of "textDocument/diagnostic": read and
// validated at intake. The items are the client's copies of what the server
// sent; they are read with every member the protocol requires, and
// members the server never sends are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/lsp/protocol/basic.hpp"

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

/// A completion item sent back for resolving: the label is required, the
/// members the server itself sets are read when present.
struct CompletionItem {
  std::string label;
  std::optional<std::uint32_t> kind;
  std::optional<std::string> detail;
  std::optional<Json> data;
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
template <> struct RecordTraits<CompletionItem> {
  static constexpr std::array fields{
      field<&CompletionItem::label>("label"), field<&CompletionItem::kind>("kind"),
      field<&CompletionItem::detail>("detail"), field<&CompletionItem::data>("data")};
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
