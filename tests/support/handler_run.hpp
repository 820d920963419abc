// Runs one request handler the way the server runs it, and reads its
// answer as the client would.
#pragma once

#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "src/lsp/handlers/handlers.hpp"
#include "src/lsp/transport/message.hpp"

namespace orvex::testing {

/// The answer as JSON: the result, or {"code", "message"} for an error.
inline nlohmann::json answer_json(lsp::handlers::Answer answer) {
  if (auto *error = std::get_if<lsp::handlers::ErrorAnswer>(&answer)) {
    return nlohmann::json{{"code", error->code}, {"message", error->message}};
  }
  if (auto *written = std::get_if<lsp::protocol::WrittenJson>(&answer)) {
    return nlohmann::json::parse(written->text);
  }
  return std::move(std::get<nlohmann::json>(answer));
}

/// The answer as the reply to request 1.
inline lsp::transport::Response answer_response(lsp::handlers::Answer answer) {
  const lsp::transport::RequestId id(1);
  if (auto *error = std::get_if<lsp::handlers::ErrorAnswer>(&answer)) {
    return lsp::transport::Response::error(id, error->code, std::move(error->message));
  }
  lsp::transport::Response response = lsp::transport::Response::result(id, nlohmann::json());
  if (auto *written = std::get_if<lsp::protocol::WrittenJson>(&answer)) {
    response.outcome = std::move(*written);
  } else {
    response.outcome = std::move(std::get<nlohmann::json>(answer));
  }
  return response;
}

/// `handler` of `method` on `input`, on `db` (none: the database is gone),
/// for `document` (none for requests that name none), with positions in
/// UTF-16 units when `utf16`, else in bytes. A document of a kind the
/// request does not serve is answered null, as the dispatcher does.
/// `completion_sources` is the memo the server keeps (none: each completion
/// makes its own).
template <typename Input>
lsp::handlers::Answer
run_answer(incremental::IncrementalDb *db, bool utf16,
           const std::optional<lsp::handlers::Document> &document,
           lsp::protocol::RequestMethod method,
           lsp::handlers::Answer (*handler)(const lsp::handlers::Context &, Input &), Input input,
           ide::CompletionSourcesMemo *completion_sources = nullptr) {
  if (document && !lsp::handlers::serves(lsp::handlers::lookup_of(method), document->kind)) {
    return nlohmann::json();
  }
  const lsp::handlers::Context context{db,
                                       document ? &*document : nullptr,
                                       utf16 ? text::PositionEncoding::Utf16
                                             : text::PositionEncoding::Utf8,
                                       {},
                                       completion_sources};
  return lsp::handlers::run(method, lsp::handlers::reads_of(method), context, handler, input);
}

/// `run_answer` read as the client reads it.
template <typename Input>
nlohmann::json run_handler(
    incremental::IncrementalDb *db, bool utf16,
    const std::optional<lsp::handlers::Document> &document, lsp::protocol::RequestMethod method,
    lsp::handlers::Answer (*handler)(const lsp::handlers::Context &, Input &), Input input) {
  return answer_json(run_answer(db, utf16, document, method, handler, std::move(input)));
}

/// The handler of a request that follows a hierarchy item.
inline lsp::handlers::Answer (*item_handler(lsp::protocol::RequestMethod method))(
    const lsp::handlers::Context &, lsp::protocol::HierarchyItemParams &) {
  using lsp::protocol::RequestMethod;
  switch (method) {
  case RequestMethod::OutgoingCalls:
    return &lsp::handlers::outgoing_calls;
  case RequestMethod::Supertypes:
    return &lsp::handlers::supertypes;
  case RequestMethod::Subtypes:
    return &lsp::handlers::subtypes;
  default:
    return &lsp::handlers::incoming_calls;
  }
}

/// The answer of following `item` with `method`.
inline nlohmann::json follow_item(incremental::IncrementalDb *db, bool utf16,
                                  lsp::protocol::RequestMethod method,
                                  lsp::protocol::HierarchyItem item) {
  lsp::protocol::HierarchyItemParams params;
  params.item = std::move(item);
  return run_handler(db, utf16, std::nullopt, method, item_handler(method), std::move(params));
}

/// The answer of preparing a call or type hierarchy at `at`.
inline nlohmann::json prepare_hierarchy(incremental::IncrementalDb *db, bool utf16,
                                        const lsp::handlers::Document &document,
                                        lsp::protocol::RequestMethod method,
                                        lsp::protocol::Position at) {
  lsp::protocol::HierarchyPrepareParams params;
  params.text_document_position.position = at;
  return run_handler(db, utf16, document, method,
                     method == lsp::protocol::RequestMethod::PrepareTypeHierarchy
                         ? &lsp::handlers::prepare_type_hierarchy
                         : &lsp::handlers::prepare_call_hierarchy,
                     std::move(params));
}

/// The params of a request at a position.
template <typename Params> Params at_position(lsp::protocol::Position position) {
  Params params;
  params.text_document_position.position = position;
  return params;
}

} // namespace orvex::testing
