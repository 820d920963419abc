// The parameters of the requests that ask for changes to a document:
// formatting and range formatting, code actions, rename, prepare rename and
// colour presentation. The formatting options and the code-action context
// are read in full and then not used (the formatter takes its settings from
// the configuration, code actions come from the server's own lint results),
// so malformed ones still fail the request; every key the options do not
// name goes into an embedded map.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/lsp/protocol/basic.hpp"
#include "src/lsp/protocol/diagnostics.hpp"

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

/// The parameters of "textDocument/prepareRename": a plain record, read from
/// an object or a two-element array; tokens beside it are ignored.
using PrepareRenameParams = TextDocumentPositionParams;

/// The client's view of the range: read and validated, then not used.
struct CodeActionContext {
  /// Each element must read as a `Diagnostic`: one without `range` or
  /// `message` fails the request.
  std::vector<Diagnostic> diagnostics;
  /// Any strings.
  std::optional<std::vector<std::string>> only;
  /// 1 invoked, 2 automatic; any value in range.
  std::optional<std::int32_t> trigger_kind;
};

struct CodeActionParams {
  TextDocumentIdentifier text_document;
  Range range;
  CodeActionContext context;
  WorkDoneProgressParams work_done;
  PartialResultParams partial_result;
};

/// Components from 0 to 1, held in single precision and not clamped when
/// read: a `red` of 2 stays 2.
struct Color {
  float red = 0;
  float green = 0;
  float blue = 0;
  float alpha = 0;
  friend bool operator==(const Color &, const Color &) = default;
};

struct ColorPresentationParams {
  TextDocumentIdentifier text_document;
  Color color;
  Range range;
  WorkDoneProgressParams work_done;
  PartialResultParams partial_result;
};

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
