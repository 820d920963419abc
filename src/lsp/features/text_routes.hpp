// The requests answered from a document's text alone: folds, selection
// ranges, semantic tokens, highlights, links, colours and colour
// presentations. Each is tracked with its document's URI and revision and
// answered by a job on the worker pool, from the text as it was at intake;
// the jobs share one parse of that text (analysis.hpp).
#pragma once

#include "src/lsp/protocol/editing.hpp"
#include "src/lsp/protocol/params.hpp"

namespace orvex::lsp::state {

struct RouteContext;

/// Folding ranges, semantic tokens, links and colours share this params
/// type; the context's method tells them apart. Document symbols are not
/// answered here.
bool route(RouteContext &context, protocol::DocumentParams &params);
bool route(RouteContext &context, protocol::SelectionRangeParams &params);
bool route(RouteContext &context, protocol::DocumentHighlightParams &params);
bool route(RouteContext &context, protocol::ColorPresentationParams &params);

} // namespace orvex::lsp::state
