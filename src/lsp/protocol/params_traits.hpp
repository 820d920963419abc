// The codec descriptions of the records of params.hpp. Only the protocol
// library's own units include this: everyone else reads and writes the
// records through the instances that codec_records.cpp compiles once.
#pragma once

#include "src/lsp/protocol/basic_traits.hpp"
#include "src/lsp/protocol/params.hpp"

namespace orvex::lsp::protocol {

template <> struct RecordTraits<CompletionContext> {
  static constexpr std::array fields{
      field<&CompletionContext::trigger_kind>("triggerKind"),
      field<&CompletionContext::trigger_character>("triggerCharacter")};
};
template <> struct RecordTraits<ReferenceContext> {
  static constexpr std::array fields{
      field<&ReferenceContext::include_declaration>("includeDeclaration")};
};
// The base supplies the embedded records (position and both tokens), so only the key that
// completion adds is listed here.
template <> struct RecordTraits<CompletionParams> : PositionRequestTraits<CompletionParams> {
  static constexpr std::array fields{field<&CompletionParams::context>("context")};
};
// `PositionRequestTraits` does not fit, since it names `partial_result`, which `HoverParams`
// lacks; the two embedded records are listed by hand instead.
template <> struct RecordTraits<HoverParams> {
  // The element type and the size are spelled out because `std::array` cannot deduce them from an
  // empty list.
  static constexpr std::array<Field<HoverParams>, 0> fields{};
  static constexpr std::array embeds{embed<&HoverParams::text_document_position>(),
                                     embed<&HoverParams::work_done>()};
};
template <>
struct RecordTraits<GotoDefinitionParams> : PositionRequestTraits<GotoDefinitionParams> {
  static constexpr std::array<Field<GotoDefinitionParams>, 0> fields{};
};
// Unlike the `context` of completion, this one is not a `std::optional`: `ReferenceParams` has no
// state for a missing context.
template <> struct RecordTraits<ReferenceParams> : PositionRequestTraits<ReferenceParams> {
  static constexpr std::array fields{field<&ReferenceParams::context>("context")};
};
template <>
struct RecordTraits<DocumentHighlightParams> : PositionRequestTraits<DocumentHighlightParams> {
  static constexpr std::array<Field<DocumentHighlightParams>, 0> fields{};
};
// This one table serves all five aliases of `DocumentParams`. An alias is the same type, so a
// specialization for, say, `FoldingRangeParams` would be a redefinition; a request that needs a
// key of its own must first become a separate struct.
template <> struct RecordTraits<DocumentParams> {
  static constexpr std::array fields{field<&DocumentParams::text_document>("textDocument")};
  // The tokens are embedded because their keys stand beside "textDocument" in the same object,
  // whereas the document identifier is an object under its own key and so is a field.
  static constexpr std::array embeds{embed<&DocumentParams::work_done>(),
                                     embed<&DocumentParams::partial_result>()};
};
template <> struct RecordTraits<WorkspaceSymbolParams> {
  static constexpr std::array fields{field<&WorkspaceSymbolParams::query>("query")};
  static constexpr std::array embeds{embed<&WorkspaceSymbolParams::work_done>(),
                                     embed<&WorkspaceSymbolParams::partial_result>()};
};
// There is no `partial_result` member, so only the work-done token is embedded.
template <> struct RecordTraits<InlayHintParams> {
  static constexpr std::array fields{field<&InlayHintParams::text_document>("textDocument"),
                                     field<&InlayHintParams::range>("range")};
  static constexpr std::array embeds{embed<&InlayHintParams::work_done>()};
};
// The order of `positions` must survive decoding, as the reply has one element per position and
// the client matches them by index.
template <> struct RecordTraits<SelectionRangeParams> {
  static constexpr std::array fields{field<&SelectionRangeParams::text_document>("textDocument"),
                                     field<&SelectionRangeParams::positions>("positions")};
  static constexpr std::array embeds{embed<&SelectionRangeParams::work_done>(),
                                     embed<&SelectionRangeParams::partial_result>()};
};

} // namespace orvex::lsp::protocol
