// The routes that hand a document's read request to the lint thread:
// completion, hover, signature help, formatting and range formatting. Each records the
// request as in flight for the document's revision and sends it with the
// text as it is now; formatting first resolves the document's configuration.
#pragma once

#include "src/lsp/protocol/editing.hpp"
#include "src/lsp/protocol/hierarchy.hpp"
#include "src/lsp/protocol/params.hpp"
#include "src/lsp/protocol/signature_help.hpp"
#include "src/lsp/state/routes.hpp"

namespace orvex::lsp::state {

bool route(RouteContext &context, protocol::CompletionParams &params);
/// Names no document: tracked without one, so no edit replaces its answer.
bool route(RouteContext &context, protocol::CompletionItem &item);
bool route(RouteContext &context, protocol::HoverParams &params);
bool route(RouteContext &context, protocol::SignatureHelpParams &params);
/// Definition and references serve R documents; a DESCRIPTION document
/// answers null at once.
bool route(RouteContext &context, protocol::GotoDefinitionParams &params);
bool route(RouteContext &context, protocol::ReferenceParams &params);
/// The workspace's top-level definitions matching the query; never null.
bool route(RouteContext &context, protocol::WorkspaceSymbolParams &params);
/// The outline of an open R document; any other document answers null.
void route_document_symbols(RouteContext &context, const protocol::Uri &uri);
/// Formatting options come from the configuration, never from the editor's
/// `options`. A broken configuration answers -32803 with its text; a
/// DESCRIPTION document whose configuration turns its formatting off, and a
/// document without a local directory, answer null.
bool route(RouteContext &context, protocol::DocumentFormattingParams &params);
bool route(RouteContext &context, protocol::DocumentRangeFormattingParams &params);
/// Reaches here for DESCRIPTION documents only; the range goes on unchanged.
bool route(RouteContext &context, protocol::InlayHintParams &params);
/// Prepare call hierarchy and prepare type hierarchy, on an open R
/// document.
bool route(RouteContext &context, protocol::HierarchyPrepareParams &params);
/// Incoming and outgoing calls, supertypes and subtypes: the item goes as
/// the client sent it, tracked without a document, so no edit replaces the
/// answer.
bool route(RouteContext &context, protocol::HierarchyItemParams &params);

} // namespace orvex::lsp::state
