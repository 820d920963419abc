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
#define ORVEX_LSP_REQUEST(name, method, message, ...) name,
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

// The embedded-record lists of the parameter records, one per shape.
template <typename R> struct PositionRequestTraits {
  static constexpr std::array embeds{embed<&R::text_document_position>(), embed<&R::work_done>(),
                                     embed<&R::partial_result>()};
};

// The records above (and the lists of them that are read or written
// whole) are read and written by the protocol library alone: their field
// tables are in params_traits.hpp, so that users compile none of the codec.
#define ORVEX_PROTOCOL_PARAMS_CODECS(X)                                                            \
  X(CompletionContext)                                                                             \
  X(ReferenceContext)                                                                              \
  X(CompletionParams)                                                                              \
  X(HoverParams)                                                                                   \
  X(GotoDefinitionParams)                                                                          \
  X(ReferenceParams)                                                                               \
  X(DocumentHighlightParams)                                                                       \
  X(DocumentParams)                                                                                \
  X(WorkspaceSymbolParams)                                                                         \
  X(InlayHintParams)                                                                               \
  X(SelectionRangeParams)
ORVEX_PROTOCOL_PARAMS_CODECS(ORVEX_PROTOCOL_EXTERN_CODEC)

} // namespace orvex::lsp::protocol
