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

// The records above (and the lists of them that are read or written
// whole) are read and written by the protocol library alone: their field
// tables are in editing_traits.hpp, so that users compile none of the codec.
#define ORVEX_PROTOCOL_EDITING_CODECS(X)                                                           \
  X(CodeActionContext)                                                                             \
  X(CodeActionParams)                                                                              \
  X(Color)                                                                                         \
  X(ColorPresentationParams)                                                                       \
  X(RenameParams)                                                                                  \
  X(FormattingOptions)                                                                             \
  X(DocumentFormattingParams)                                                                      \
  X(DocumentRangeFormattingParams)
ORVEX_PROTOCOL_EDITING_CODECS(ORVEX_PROTOCOL_EXTERN_CODEC)

} // namespace orvex::lsp::protocol
