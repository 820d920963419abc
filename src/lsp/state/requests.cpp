// The request dispatcher: exact matching of the method, decoding of its
// params, the document lookup, and the route. Every request leaves with
// exactly one answer: an error, null for a document that is not open, or
// the reply of the job it was handed to.
#include <utility>

#include "src/lsp/protocol/editing.hpp"
#include "src/lsp/protocol/hierarchy.hpp"
#include "src/lsp/protocol/params.hpp"
#include "src/lsp/protocol/signature_help.hpp"
#include "src/lsp/protocol/workspace.hpp"
#include "src/lsp/state/routes.hpp"
#include "src/lsp/state/state.hpp"

namespace orvex::lsp::state {

namespace protocol = lsp::protocol;
using protocol::RequestMethod;
using transport::Response;

void send_response(ServerState &state, Response response) {
  ++state.answers_sent;
  // A closed connection drops the answer: nobody is left to read it.
  (void)state.client.send(std::move(response));
}

std::optional<DocumentSnapshot> document_snapshot(const ServerState &state, std::string_view uri) {
  if (state.documents.empty()) {
    return std::nullopt;
  }
  const auto found = state.documents.find(uri);
  if (found == state.documents.end()) {
    return std::nullopt;
  }
  const OpenDocument &document = found->second;
  return DocumentSnapshot{document.text, document.version, document.kind, document.revision};
}

std::optional<DocumentSnapshot> r_document_snapshot(const ServerState &state,
                                                    std::string_view uri) {
  auto snapshot = document_snapshot(state, uri);
  if (snapshot && snapshot->kind != DocumentKind::R) {
    return std::nullopt;
  }
  return snapshot;
}

std::optional<std::uint64_t> track_request(ServerState &state, const RequestId &id,
                                           std::optional<TrackedDocument> document) {
  const std::uint64_t sequence = ++state.next_sequence;
  const auto [entry, inserted] =
      state.in_flight.try_emplace(id, InFlightRequest{sequence, std::move(document)});
  if (!inserted) {
    send_response(state, Response::error(id, transport::kInvalidRequest, "duplicate request id"));
    return std::nullopt;
  }
  return sequence;
}

void respond_invalid_params(const runtime::Sender<transport::Message> &client, const RequestId &id,
                            std::string_view message) {
  (void)client.send(Response::error(id, transport::kInvalidParams, std::string(message)));
}

void send_read_request(const runtime::Sender<ReadRequest> &read_requests, ReadRequest request) {
  if (auto returned = read_requests.send(std::move(request))) {
    // The lint thread has ended: the request still gets its answer.
    returned->reply.send_result(Json());
  }
}

namespace {

enum class Lookup : std::uint8_t { ROnly, Any, None };

void respond_unhandled(ServerState &state, const RequestId &id, std::string_view method) {
  send_response(state, Response::error(id, transport::kMethodNotFound,
                                       "unhandled method: " + std::string(method)));
}

// Decodes the params as `P`; on failure answers -32602 with the method's
// message and gives none.
template <typename P>
std::optional<P> decode_params(ServerState &state, transport::Request &request,
                               RequestMethod method) {
  auto decoded = protocol::decode<P>(std::move(request.params));
  if (!decoded) {
    respond_invalid_params(state.client, request.id, protocol::invalid_params_message(method));
    ++state.answers_sent;
    return std::nullopt;
  }
  return std::move(*decoded);
}

const protocol::Uri &uri_of(const protocol::TextDocumentPositionParams &params) {
  return params.text_document.uri;
}
template <typename P>
requires requires(const P &p) { p.text_document_position; }
const protocol::Uri &uri_of(const P &params) {
  return params.text_document_position.text_document.uri;
}
template <typename P>
requires requires(const P &p) { p.text_document; }
const protocol::Uri &uri_of(const P &params) { return params.text_document.uri; }

// The steps every route shares up to the route itself: decode, look the
// document up (null when it is not open), then the route; a request whose
// route is not built is unhandled.
template <typename P>
void take_in(ServerState &state, transport::Request &request, RequestMethod method, Lookup lookup) {
  auto params = decode_params<P>(state, request, method);
  if (!params) {
    return;
  }
  RouteContext context{state, request.id, method, std::nullopt};
  if constexpr (requires { uri_of(*params); }) {
    const std::string &uri = uri_of(*params).text();
    context.document =
        lookup == Lookup::ROnly ? r_document_snapshot(state, uri) : document_snapshot(state, uri);
    if (!context.document) {
      send_response(state, Response::result(request.id, Json()));
      return;
    }
    if (method == RequestMethod::InlayHint && context.document->kind == DocumentKind::R) {
      // Inlay hints are given for DESCRIPTION files only.
      send_response(state, Response::result(request.id, Json()));
      return;
    }
  }
  if (!route(context, *params)) {
    respond_unhandled(state, request.id, request.method);
  }
}

} // namespace

void handle_request(ServerState &state, transport::Request request) {
  const auto method = protocol::find_request_method(request.method);
  if (!method) {
    respond_unhandled(state, request.id, request.method);
    return;
  }
  using M = RequestMethod;
  switch (*method) {
  case M::Hover:
    return take_in<protocol::HoverParams>(state, request, *method, Lookup::Any);
  case M::SignatureHelp:
    return take_in<protocol::SignatureHelpParams>(state, request, *method, Lookup::ROnly);
  case M::PrepareCallHierarchy:
    return take_in<protocol::CallHierarchyPrepareParams>(state, request, *method, Lookup::ROnly);
  case M::Rename:
    return take_in<protocol::RenameParams>(state, request, *method, Lookup::ROnly);
  case M::Formatting:
    return take_in<protocol::DocumentFormattingParams>(state, request, *method, Lookup::Any);
  case M::RangeFormatting:
    return take_in<protocol::DocumentRangeFormattingParams>(state, request, *method, Lookup::ROnly);
  case M::FoldingRange:
    return take_in<protocol::FoldingRangeParams>(state, request, *method, Lookup::ROnly);
  case M::SemanticTokensFull:
    return take_in<protocol::SemanticTokensParams>(state, request, *method, Lookup::ROnly);
  case M::DocumentHighlight:
    return take_in<protocol::DocumentHighlightParams>(state, request, *method, Lookup::ROnly);
  case M::DocumentSymbol:
    return take_in<protocol::DocumentSymbolParams>(state, request, *method, Lookup::ROnly);
  case M::CompletionResolve:
    return take_in<protocol::CompletionItem>(state, request, *method, Lookup::None);
  case M::IncomingCalls:
    return take_in<protocol::CallHierarchyIncomingCallsParams>(state, request, *method,
                                                               Lookup::None);
  case M::Supertypes:
    return take_in<protocol::TypeHierarchySupertypesParams>(state, request, *method, Lookup::None);
  case M::Subtypes:
    return take_in<protocol::TypeHierarchySubtypesParams>(state, request, *method, Lookup::None);
  case M::WorkspaceSymbol:
    return take_in<protocol::WorkspaceSymbolParams>(state, request, *method, Lookup::None);
  case M::Completion:
    return take_in<protocol::CompletionParams>(state, request, *method, Lookup::Any);
  case M::Definition:
    return take_in<protocol::GotoDefinitionParams>(state, request, *method, Lookup::ROnly);
  case M::References:
    return take_in<protocol::ReferenceParams>(state, request, *method, Lookup::ROnly);
  case M::InlayHint:
    return take_in<protocol::InlayHintParams>(state, request, *method, Lookup::Any);
  case M::OutgoingCalls:
    return take_in<protocol::CallHierarchyOutgoingCallsParams>(state, request, *method,
                                                               Lookup::None);
  case M::PrepareTypeHierarchy:
    return take_in<protocol::TypeHierarchyPrepareParams>(state, request, *method, Lookup::ROnly);
  case M::WillRenameFiles:
    return take_in<protocol::RenameFilesParams>(state, request, *method, Lookup::None);
  case M::CodeAction:
    return take_in<protocol::CodeActionParams>(state, request, *method, Lookup::ROnly);
  case M::SelectionRange:
    return take_in<protocol::SelectionRangeParams>(state, request, *method, Lookup::ROnly);
  case M::PrepareRename:
    return take_in<protocol::PrepareRenameParams>(state, request, *method, Lookup::ROnly);
  case M::DocumentColor:
    return take_in<protocol::DocumentColorParams>(state, request, *method, Lookup::ROnly);
  case M::ColorPresentation:
    return take_in<protocol::ColorPresentationParams>(state, request, *method, Lookup::ROnly);
  case M::DocumentLink:
    return take_in<protocol::DocumentLinkParams>(state, request, *method, Lookup::ROnly);
  case M::Diagnostic:
    // Answered on the main thread, also for a document that is not open.
    return handle_document_diagnostic(state, std::move(request));
  }
  respond_unhandled(state, request.id, request.method);
}

} // namespace orvex::lsp::state
