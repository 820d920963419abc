// The intake of code actions. An R document's actions are built on a pool
// job: from the lint findings the server holds for the document's current
// text when it has them, else from a fresh lint of that text alone.
#pragma once

#include "src/lsp/protocol/editing.hpp"

namespace orvex::lsp::state {

struct RouteContext;

/// Reaches here for open R documents only. The client's context plays no
/// part: the findings are the server's own.
bool route(RouteContext &context, protocol::CodeActionParams &params);

} // namespace orvex::lsp::state
