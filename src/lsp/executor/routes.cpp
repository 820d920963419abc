/*
 * Turns client requests into read requests for the lint thread. Two helpers do the sending: one
 * ties the request to a document's revision and text, the other names no document. Some routes
 * answer at once instead, with null or a configuration error, and do so before the request is
 * tracked. A tracked request is answered through its reply guard, so a route either replies itself
 * or sends, not both.
 */
#include "src/lsp/executor/routes.hpp"

#include <utility>

#include "src/lsp/protocol/file_uri.hpp"
#include "src/lsp/protocol/reply.hpp"

namespace orvex::lsp::state {

namespace {

using transport::Response;

// A URI with no file path still needs a file name that fits its kind, so an unsaved R buffer goes
// on as "untitled.R", relative and without a directory.
Path document_path(const protocol::Uri &uri, DocumentKind kind) {
  if (std::optional<Path> path = protocol::file_uri_to_path(uri)) {
    return std::move(*path);
  }
  return Path(kind == DocumentKind::Description ? "DESCRIPTION" : "untitled.R");
}

// Tracks the request for the document's revision and sends it to the lint
// thread with `params`.
void send_for_document(RouteContext &context, const protocol::Uri &uri, ReadParams params) {
  // The context must hold a document here; the pointer is not checked.
  const DocumentSnapshot &document = *context.document;
  const std::optional<std::uint64_t> sequence =
      track_request(context.state, context.id, TrackedDocument{uri.text(), document.revision});
  if (!sequence) {
    return;
  }
  // Takes the same revision as the tracking entry, together with the buffer of that revision, so
  // the job's text and the tracked state agree.
  ReadDocument read{uri.text(), document_path(uri, document.kind), document.kind, document.revision,
                    document.buffer};
  send_read_request(context.state.read_requests,
                    ReadRequest{ReplyGuard(context.state.events, context.id, *sequence),
                                std::move(read), std::move(params)});
}

// The formatter options of the document's configuration; none when the
// request has been answered already.
std::optional<DocumentConfig> formatting_config(RouteContext &context, const protocol::Uri &uri) {
  // The lookup has three outcomes: a configuration, which is returned; a failure, answered with
  // its text; and anything else, answered with null. After the last two the caller must return
  // without replying, or the client would get a second answer for the same id.
  ConfigLookup lookup = resolve_file_config(context.state, uri.text());
  if (auto *config = std::get_if<DocumentConfig>(&lookup)) {
    return std::move(*config);
  }
  if (const auto *failure = std::get_if<ConfigFailure>(&lookup)) {
    send_response(context.state,
                  Response::error(context.id, protocol::kRequestFailed, failure->text));
    return std::nullopt;
  }
  send_response(context.state, Response::result(context.id, Json()));
  return std::nullopt;
}

// Tracks a request that names no document and sends it to the lint thread.
void send_without_document(RouteContext &context, ReadParams params) {
  // The empty document means that no revision is recorded for this request.
  const std::optional<std::uint64_t> sequence =
      track_request(context.state, context.id, std::nullopt);
  if (!sequence) {
    return;
  }
  send_read_request(context.state.read_requests,
                    ReadRequest{ReplyGuard(context.state.events, context.id, *sequence),
                                std::nullopt, std::move(params)});
}

} // namespace

bool route(RouteContext &context, protocol::CompletionParams &params) {
  const protocol::TextDocumentPositionParams &at = params.text_document_position;
  // The position goes on as the client sent it. The executor converts it to an offset, against the
  // buffer sent along.
  send_for_document(context, at.text_document.uri, CompletionRead{at.position});
  return true;
}

bool route(RouteContext &context, protocol::CompletionItem &item) {
  send_without_document(context, CompletionResolveRead{std::move(item)});
  return true;
}

bool route(RouteContext &context, protocol::HoverParams &params) {
  const protocol::TextDocumentPositionParams &at = params.text_document_position;
  send_for_document(context, at.text_document.uri, HoverRead{at.position});
  return true;
}

bool route(RouteContext &context, protocol::SignatureHelpParams &params) {
  const protocol::TextDocumentPositionParams &at = params.text_document_position;
  send_for_document(context, at.text_document.uri, SignatureHelpRead{at.position});
  return true;
}

bool route(RouteContext &context, protocol::GotoDefinitionParams &params) {
  // Decided before tracking, so this null answer leaves no request in flight.
  if (context.document->kind != DocumentKind::R) {
    send_response(context.state, Response::result(context.id, Json()));
    return true;
  }
  const protocol::TextDocumentPositionParams &at = params.text_document_position;
  send_for_document(context, at.text_document.uri, DefinitionRead{at.position});
  return true;
}

bool route(RouteContext &context, protocol::ReferenceParams &params) {
  if (context.document->kind != DocumentKind::R) {
    send_response(context.state, Response::result(context.id, Json()));
    return true;
  }
  const protocol::TextDocumentPositionParams &at = params.text_document_position;
  // Whether the declaration itself is listed is the client's choice and travels with the position.
  send_for_document(context, at.text_document.uri,
                    ReferencesRead{at.position, params.context.include_declaration});
  return true;
}

bool route(RouteContext &context, protocol::WorkspaceSymbolParams &params) {
  send_without_document(context, WorkspaceSymbolRead{std::move(params.query)});
  return true;
}

void route_document_symbols(RouteContext &context, const protocol::Uri &uri) {
  if (context.document->kind != DocumentKind::R) {
    send_response(context.state, Response::result(context.id, Json()));
    return;
  }
  // A document missing from the open documents is not refused: its request goes on with a null
  // outline.
  const auto open = context.state.documents.find(uri.text());
  send_for_document(
      context, uri,
      DocumentSymbolRead{open == context.state.documents.end() ? nullptr : open->second.outline});
}

bool route(RouteContext &context, protocol::DocumentFormattingParams &params) {
  const protocol::Uri &uri = params.text_document.uri;
  std::optional<DocumentConfig> config = formatting_config(context, uri);
  // The reply has already been sent by `formatting_config`.
  if (!config) {
    return true;
  }
  // This check has to follow the lookup because the switch is part of the configuration. It
  // concerns DESCRIPTION documents only; an R document goes on whatever its value.
  if (context.document->kind == DocumentKind::Description && !config->description) {
    send_response(context.state, Response::result(context.id, Json()));
    return true;
  }
  // Only the format part of the configuration travels with the request; the rest has done its work
  // here.
  send_for_document(context, uri, FormattingRead{config->format});
  return true;
}

bool route(RouteContext &context, protocol::DocumentRangeFormattingParams &params) {
  const protocol::Uri &uri = params.text_document.uri;
  std::optional<DocumentConfig> config = formatting_config(context, uri);
  if (!config) {
    return true;
  }
  // The range stays in the client's positions, like the single positions of the other reads.
  send_for_document(context, uri, RangeFormattingRead{config->format, params.range});
  return true;
}

bool route(RouteContext &context, protocol::InlayHintParams &params) {
  send_for_document(context, params.text_document.uri, InlayHintRead{params.range});
  return true;
}

bool route(RouteContext &context, protocol::HierarchyPrepareParams &params) {
  const protocol::TextDocumentPositionParams &at = params.text_document_position;
  // Two requests share this parameter type, so the method name goes along to tell call hierarchy
  // from type hierarchy.
  send_for_document(context, at.text_document.uri,
                    HierarchyPrepareRead{context.method, at.position});
  return true;
}

bool route(RouteContext &context, protocol::HierarchyItemParams &params) {
  // The method again tells the requests apart, here four of them: incoming calls, outgoing calls,
  // supertypes and subtypes. The item is moved, so `params` must not be read afterwards.
  send_without_document(context, HierarchyItemRead{context.method, std::move(params.item)});
  return true;
}

} // namespace orvex::lsp::state
