// The routes of the request dispatcher. A route is an overload of `route`
// for one params type; it gets the request after its params decoded and,
// for a request that names a document, after the document was found open.
// It answers the request, now or through a job, and returns true. A params
// type without a route of its own takes the template below and the request
// is answered "unhandled method".
#pragma once

#include <optional>

#include "src/lsp/features/text_routes.hpp"
#include "src/lsp/protocol/params.hpp"
#include "src/lsp/state/state.hpp"

namespace orvex::lsp::state {

/// What every route is given besides its params.
struct RouteContext {
  ServerState &state;
  const RequestId &id;
  protocol::RequestMethod method;
  /// The open document the params name; none for requests that name none.
  std::optional<DocumentSnapshot> document;
};

template <typename Params> bool route(RouteContext & /*context*/, Params & /*params*/) {
  return false;
}

} // namespace orvex::lsp::state

#include "src/lsp/actions/code_action_routes.hpp"
#include "src/lsp/executor/rename_routes.hpp"
#include "src/lsp/executor/routes.hpp"
