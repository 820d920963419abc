// The parameters of the requests that ask about a document or the workspace
// without changing anything (completion, hover, definition, references,
// highlights, symbols, folding and selection ranges, semantic tokens, links,
// colours, inlay hints), and the table of every request method the server
// answers with the message of its -32602 reply.
//
// Most of these records embed `TextDocumentPositionParams`,
// `WorkDoneProgressParams` or `PartialResultParams`, so they read from an
// object only. A record that does not embed `PartialResultParams` ignores a
// `partialResultToken` like any unknown key: `"partialResultToken": true`
// fails a completion request but not a hover request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/lsp/protocol/basic.hpp"

namespace orvex::lsp::protocol {

enum class RequestMethod : std::uint8_t {
#define ORVEX_LSP_REQUEST(name, method, message) name,
#include "src/lsp/protocol/request_methods.def"
#undef ORVEX_LSP_REQUEST
};

/// The method named exactly `method`; none for any other text, the
/// handshake requests "initialize" and "shutdown" among them.
std::optional<RequestMethod> find_request_method(std::string_view method);
/// "textDocument/hover" for `Hover`.
std::string_view method_name(RequestMethod method);
/// The message of the -32602 reply to a request whose parameters fail to
/// decode: "invalid hover params" for `Hover`.
std::string_view invalid_params_message(RequestMethod method);

/// How completion was triggered: read and validated, then not used.
struct CompletionContext {
  /// 1 invoked, 2 trigger character, 3 re-trigger; any value in range.
  std::int32_t trigger_kind = 0;
  std::optional<std::string> trigger_character;
};

struct CompletionParams {
  std::optional<CompletionContext> context;
  TextDocumentPositionParams text_document_position;
  WorkDoneProgressParams work_done;
  PartialResultParams partial_result;
};

struct HoverParams {
  TextDocumentPositionParams text_document_position;
  WorkDoneProgressParams work_done;
};

struct GotoDefinitionParams {
  TextDocumentPositionParams text_document_position;
  WorkDoneProgressParams work_done;
  PartialResultParams partial_result;
};

struct ReferenceContext {
  bool include_declaration = false;
};

struct ReferenceParams {
  ReferenceContext context;
  TextDocumentPositionParams text_document_position;
  WorkDoneProgressParams work_done;
  PartialResultParams partial_result;
};

struct DocumentHighlightParams {
  TextDocumentPositionParams text_document_position;
  WorkDoneProgressParams work_done;
  PartialResultParams partial_result;
};

/// The shape of the requests about a whole document: its identifier and
/// the two tokens.
struct DocumentParams {
  TextDocumentIdentifier text_document;
  WorkDoneProgressParams work_done;
  PartialResultParams partial_result;
};

using DocumentSymbolParams = DocumentParams;
using FoldingRangeParams = DocumentParams;
using SemanticTokensParams = DocumentParams;
using DocumentLinkParams = DocumentParams;
using DocumentColorParams = DocumentParams;

struct WorkspaceSymbolParams {
  /// Any text, the empty string included.
  std::string query;
  WorkDoneProgressParams work_done;
  PartialResultParams partial_result;
};

struct InlayHintParams {
  TextDocumentIdentifier text_document;
  Range range;
  WorkDoneProgressParams work_done;
};

struct SelectionRangeParams {
  TextDocumentIdentifier text_document;
  /// May be empty.
  std::vector<Position> positions;
  WorkDoneProgressParams work_done;
  PartialResultParams partial_result;
};

template <> struct RecordTraits<CompletionContext> {
  static constexpr std::array fields{
      field<&CompletionContext::trigger_kind>("triggerKind"),
      field<&CompletionContext::trigger_character>("triggerCharacter")};
};
template <> struct RecordTraits<ReferenceContext> {
  static constexpr std::array fields{
      field<&ReferenceContext::include_declaration>("includeDeclaration")};
};

// The embedded-record lists of the parameter records, one per shape.
template <typename R> struct PositionRequestTraits {
  static constexpr std::array embeds{embed<&R::text_document_position>(), embed<&R::work_done>(),
                                     embed<&R::partial_result>()};
};

template <> struct RecordTraits<CompletionParams> : PositionRequestTraits<CompletionParams> {
  static constexpr std::array fields{field<&CompletionParams::context>("context")};
};
template <> struct RecordTraits<HoverParams> {
  static constexpr std::array<Field<HoverParams>, 0> fields{};
  static constexpr std::array embeds{embed<&HoverParams::text_document_position>(),
                                     embed<&HoverParams::work_done>()};
};
template <>
struct RecordTraits<GotoDefinitionParams> : PositionRequestTraits<GotoDefinitionParams> {
  static constexpr std::array<Field<GotoDefinitionParams>, 0> fields{};
};
template <> struct RecordTraits<ReferenceParams> : PositionRequestTraits<ReferenceParams> {
  static constexpr std::array fields{field<&ReferenceParams::context>("context")};
};
template <>
struct RecordTraits<DocumentHighlightParams> : PositionRequestTraits<DocumentHighlightParams> {
  static constexpr std::array<Field<DocumentHighlightParams>, 0> fields{};
};

template <> struct RecordTraits<DocumentParams> {
  static constexpr std::array fields{field<&DocumentParams::text_document>("textDocument")};
  static constexpr std::array embeds{embed<&DocumentParams::work_done>(),
                                     embed<&DocumentParams::partial_result>()};
};

template <> struct RecordTraits<WorkspaceSymbolParams> {
  static constexpr std::array fields{field<&WorkspaceSymbolParams::query>("query")};
  static constexpr std::array embeds{embed<&WorkspaceSymbolParams::work_done>(),
                                     embed<&WorkspaceSymbolParams::partial_result>()};
};
template <> struct RecordTraits<InlayHintParams> {
  static constexpr std::array fields{field<&InlayHintParams::text_document>("textDocument"),
                                     field<&InlayHintParams::range>("range")};
  static constexpr std::array embeds{embed<&InlayHintParams::work_done>()};
};
template <> struct RecordTraits<SelectionRangeParams> {
  static constexpr std::array fields{field<&SelectionRangeParams::text_document>("textDocument"),
                                     field<&SelectionRangeParams::positions>("positions")};
  static constexpr std::array embeds{embed<&SelectionRangeParams::work_done>(),
                                     embed<&SelectionRangeParams::partial_result>()};
};

} // namespace orvex::lsp::protocol
