// The codec descriptions of the records of editing.hpp. Only the protocol
// library's own units include this: everyone else reads and writes the
// records through the instances that codec_records.cpp compiles once.
#pragma once

#include "src/lsp/protocol/basic_traits.hpp"
#include "src/lsp/protocol/diagnostics_traits.hpp"
#include "src/lsp/protocol/editing.hpp"

namespace orvex::lsp::protocol {

template <> struct RecordTraits<CodeActionContext> {
  static constexpr std::array fields{field<&CodeActionContext::diagnostics>("diagnostics"),
                                     field<&CodeActionContext::only>("only"),
                                     field<&CodeActionContext::trigger_kind>("triggerKind")};
};
template <> struct RecordTraits<CodeActionParams> {
  static constexpr std::array fields{field<&CodeActionParams::text_document>("textDocument"),
                                     field<&CodeActionParams::range>("range"),
                                     field<&CodeActionParams::context>("context")};
  static constexpr std::array embeds{embed<&CodeActionParams::work_done>(),
                                     embed<&CodeActionParams::partial_result>()};
};
template <> struct RecordTraits<Color> {
  static constexpr std::array fields{field<&Color::red>("red"), field<&Color::green>("green"),
                                     field<&Color::blue>("blue"), field<&Color::alpha>("alpha")};
};
template <> struct RecordTraits<ColorPresentationParams> {
  static constexpr std::array fields{field<&ColorPresentationParams::text_document>("textDocument"),
                                     field<&ColorPresentationParams::color>("color"),
                                     field<&ColorPresentationParams::range>("range")};
  static constexpr std::array embeds{embed<&ColorPresentationParams::work_done>(),
                                     embed<&ColorPresentationParams::partial_result>()};
};
template <> struct RecordTraits<RenameParams> {
  static constexpr std::array fields{field<&RenameParams::new_name>("newName")};
  static constexpr std::array embeds{embed<&RenameParams::text_document_position>(),
                                     embed<&RenameParams::work_done>()};
};
template <> struct RecordTraits<FormattingOptions> {
  static constexpr std::array fields{
      field<&FormattingOptions::tab_size>("tabSize"),
      field<&FormattingOptions::insert_spaces>("insertSpaces"),
      field<&FormattingOptions::trim_trailing_whitespace>("trimTrailingWhitespace"),
      field<&FormattingOptions::insert_final_newline>("insertFinalNewline"),
      field<&FormattingOptions::trim_final_newlines>("trimFinalNewlines")};
  static constexpr auto map = embedded_map<&FormattingOptions::properties>();
};
template <> struct RecordTraits<DocumentFormattingParams> {
  static constexpr std::array fields{
      field<&DocumentFormattingParams::text_document>("textDocument"),
      field<&DocumentFormattingParams::options>("options")};
  static constexpr std::array embeds{embed<&DocumentFormattingParams::work_done>()};
};
template <> struct RecordTraits<DocumentRangeFormattingParams> {
  static constexpr std::array fields{
      field<&DocumentRangeFormattingParams::text_document>("textDocument"),
      field<&DocumentRangeFormattingParams::range>("range"),
      field<&DocumentRangeFormattingParams::options>("options")};
  static constexpr std::array embeds{embed<&DocumentRangeFormattingParams::work_done>()};
};

} // namespace orvex::lsp::protocol
