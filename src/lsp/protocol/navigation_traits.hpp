// The codec descriptions of the records of navigation.hpp. Only the protocol
// library's own units include this: everyone else reads and writes the
// records through the instances that codec_records.cpp compiles once.
#pragma once

#include "src/lsp/protocol/basic_traits.hpp"
#include "src/lsp/protocol/editing_traits.hpp"
#include "src/lsp/protocol/edits_traits.hpp"
#include "src/lsp/protocol/markup_traits.hpp"
#include "src/lsp/protocol/navigation.hpp"

namespace orvex::lsp::protocol {

// `kind` goes through the `EnumByNumber` codec, so a defining occurrence is sent as 3 and a use as
// 2, not as text.
template <> struct RecordTraits<DocumentHighlight> {
  static constexpr std::array fields{field<&DocumentHighlight::range>("range"),
                                     field<&DocumentHighlight::kind>("kind")};
};
// The three keys carry no character columns, so the client folds whole lines. A `kind` that is set
// is written by its own codec as the text "comment", unlike the numbered kinds of highlights and
// symbols.
template <> struct RecordTraits<FoldingRange> {
  static constexpr std::array fields{field<&FoldingRange::start_line>("startLine"),
                                     field<&FoldingRange::end_line>("endLine"),
                                     field<&FoldingRange::kind>("kind")};
};
// The quoted keys are the protocol's spelling and need not match the members: `padding_left` can
// be renamed freely, but a changed "paddingLeft" would no longer be understood by the client.
template <> struct RecordTraits<InlayHint> {
  static constexpr std::array fields{
      field<&InlayHint::position>("position"), field<&InlayHint::label>("label"),
      field<&InlayHint::tooltip>("tooltip"), field<&InlayHint::padding_left>("paddingLeft")};
};
// The target is part of the link itself, so the client can open it without a separate resolve
// request.
template <> struct RecordTraits<DocumentLink> {
  static constexpr std::array fields{field<&DocumentLink::range>("range"),
                                     field<&DocumentLink::target>("target")};
};
template <> struct RecordTraits<ColorInformation> {
  static constexpr std::array fields{field<&ColorInformation::range>("range"),
                                     field<&ColorInformation::color>("color")};
};
// With `textEdit` present the client applies that edit instead of inserting the label. This
// matters because the label has no quotes: a bare #ff0080 would start a comment in R.
template <> struct RecordTraits<ColorPresentation> {
  static constexpr std::array fields{field<&ColorPresentation::label>("label"),
                                     field<&ColorPresentation::text_edit>("textEdit")};
};
// `kind` is a number here too: a function is written as 12. Reading accepts only the kinds listed
// for `SymbolKind`, so a 6 fails as an unknown value.
template <> struct RecordTraits<WorkspaceSymbol> {
  static constexpr std::array fields{field<&WorkspaceSymbol::name>("name"),
                                     field<&WorkspaceSymbol::kind>("kind"),
                                     field<&WorkspaceSymbol::location>("location")};
};
template <> struct RecordTraits<PrepareRenameResult> {
  static constexpr std::array fields{field<&PrepareRenameResult::range>("range"),
                                     field<&PrepareRenameResult::placeholder>("placeholder")};
};

} // namespace orvex::lsp::protocol
