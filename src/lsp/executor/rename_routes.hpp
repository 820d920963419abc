// The routes of renaming: prepareRename, answered on the main thread from
// the document's shared parse, rename, placed on the main thread and
// answered by the executor, and willRenameFiles.
#pragma once

#include "src/lsp/protocol/editing.hpp"
#include "src/lsp/protocol/params.hpp"
#include "src/lsp/protocol/workspace.hpp"

namespace orvex::lsp::state {

struct RouteContext;

/// "textDocument/prepareRename" (its params are a plain position).
bool route(RouteContext &context, protocol::TextDocumentPositionParams &params);
bool route(RouteContext &context, protocol::RenameParams &params);
bool route(RouteContext &context, protocol::RenameFilesParams &params);

} // namespace orvex::lsp::state
