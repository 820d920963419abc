// The codec descriptions of the records of signature_help.hpp. Only the protocol
// library's own units include this: everyone else reads and writes the
// records through the instances that codec_records.cpp compiles once.
#pragma once

#include "src/lsp/protocol/basic_traits.hpp"
#include "src/lsp/protocol/markup_traits.hpp"
#include "src/lsp/protocol/signature_help.hpp"

namespace orvex::lsp::protocol {

template <> struct RecordTraits<ParameterInformation> {
  // `label` is the variant ParameterLabel, so the one key takes either a string or a two-element
  // array such as [2, 7].
  static constexpr std::array fields{field<&ParameterInformation::label>("label"),
                                     field<&ParameterInformation::documentation>("documentation")};
};
template <> struct RecordTraits<SignatureInformation> {
  // This "activeParameter" belongs to one signature. The table of SignatureHelp has the same key
  // one level up, and the two fill separate members.
  static constexpr std::array fields{
      field<&SignatureInformation::label>("label"),
      field<&SignatureInformation::documentation>("documentation"),
      field<&SignatureInformation::parameters>("parameters"),
      field<&SignatureInformation::active_parameter>("activeParameter")};
};
template <> struct RecordTraits<SignatureHelp> {
  static constexpr std::array fields{field<&SignatureHelp::signatures>("signatures"),
                                     field<&SignatureHelp::active_signature>("activeSignature"),
                                     field<&SignatureHelp::active_parameter>("activeParameter")};
};
template <> struct RecordTraits<SignatureHelpContext> {
  // The nested SignatureHelp is decoded through its own table above, and with it its signatures
  // and their parameters, so malformed data deep inside is found even though the answer does not
  // use it.
  static constexpr std::array fields{
      field<&SignatureHelpContext::trigger_kind>("triggerKind"),
      field<&SignatureHelpContext::trigger_character>("triggerCharacter"),
      field<&SignatureHelpContext::is_retrigger>("isRetrigger"),
      field<&SignatureHelpContext::active_signature_help>("activeSignatureHelp")};
};
template <> struct RecordTraits<SignatureHelpParams> {
  static constexpr std::array fields{field<&SignatureHelpParams::context>("context")};
  // Embedded members are given no key: their fields sit in the same JSON object as "context", so a
  // key added to this record must not repeat one of theirs.
  static constexpr std::array embeds{embed<&SignatureHelpParams::text_document_position>(),
                                     embed<&SignatureHelpParams::work_done>()};
};

} // namespace orvex::lsp::protocol
