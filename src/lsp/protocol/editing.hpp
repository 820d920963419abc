// The parameters of the rename and formatting requests. The formatting
// options are read in full and then not used (the formatter takes its
// settings from the configuration), so malformed options still fail the
// request; every key they do not name goes into an embedded map.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "src/lsp/protocol/basic.hpp"

namespace orvex::lsp::protocol {

struct RenameParams {
  /// Any text, the empty string included; checked as an R name later.
  std::string new_name;
  TextDocumentPositionParams text_document_position;
  WorkDoneProgressParams work_done;
};

/// A value of an extra formatting option: a boolean, a signed 32-bit
/// integer or a string, tried in that order. Null, 1.5 and arrays match
/// none, so `{"tabSize": 2, "insertSpaces": true, "x": null}` fails.
using FormattingProperty = std::variant<bool, std::int32_t, std::string>;

struct FormattingOptions {
  std::uint32_t tab_size = 0;
  bool insert_spaces = false;
  std::optional<bool> trim_trailing_whitespace;
  std::optional<bool> insert_final_newline;
  std::optional<bool> trim_final_newlines;
  std::map<std::string, FormattingProperty> properties;
};

struct DocumentFormattingParams {
  TextDocumentIdentifier text_document;
  FormattingOptions options;
  WorkDoneProgressParams work_done;
};

struct DocumentRangeFormattingParams {
  TextDocumentIdentifier text_document;
  Range range;
  FormattingOptions options;
  WorkDoneProgressParams work_done;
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
