// A document's diagnostics on their way to the client: published to a push
// client with every accepted lint result, kept for a pull client and
// answered from the cache, with result ids that say whether what the client
// holds is still what it would get.
#include <cstdio>
#include <exception>
#include <utility>

#include "orvex-base/siphash.hpp"
#include "src/lsp/features/diagnostics.hpp"
#include "src/lsp/protocol/codec.hpp"
#include "src/lsp/protocol/hierarchy.hpp"
#include "src/lsp/protocol/params.hpp"
#include "src/lsp/protocol/server_messages.hpp"
#include "src/lsp/state/state.hpp"

namespace orvex::lsp::state {

namespace {

using transport::Response;

Json full_report(std::optional<std::string> result_id, Json items) {
  Json report{{"kind", "full"}, {"items", std::move(items)}};
  if (result_id) {
    report["resultId"] = std::move(*result_id);
  }
  return report;
}

Json unchanged_report(std::string result_id) {
  return Json{{"kind", "unchanged"}, {"resultId", std::move(result_id)}};
}

// The report sent as the answer to `id`; a report that cannot be written
// answers an internal error instead.
void send_report(ServerState &state, const RequestId &id, const std::function<Json()> &report) {
  Json written;
  try {
    written = report();
  } catch (const std::exception &) {
    send_response(state, Response::error(id, transport::kInternalError,
                                         "failed to serialize diagnostic report"));
    return;
  }
  send_response(state, Response::result(id, std::move(written)));
}

// A full report of the list written as `items`, as JSON text: with 90,000
// findings the list is 18 MB of text, which as a JSON value first would be
// millions of nodes built only to be written out at once.
protocol::WrittenJson written_full_report(const std::string &result_id, std::string_view items) {
  protocol::WrittenJson report;
  report.text.reserve(items.size() + 64);
  report.text += R"({"items":)";
  report.text += items;
  report.text += R"(,"kind":"full","resultId":)";
  protocol::append_string(report.text, result_id);
  report.text.push_back('}');
  return report;
}

void send_written_report(ServerState &state, const RequestId &id, protocol::WrittenJson report) {
  send_response(state, Response{id, std::move(report), std::nullopt});
}

// Takes the in-flight entry of a parked pull: false when the pull was
// cancelled (or its id answered otherwise) since it was parked.
bool take_pull(ServerState &state, const PendingPull &pull) {
  const auto entry = state.in_flight.find(pull.id);
  if (entry == state.in_flight.end() || entry->second.sequence != pull.sequence) {
    return false;
  }
  log_answer(pull.id, entry->second, "answered");
  state.in_flight.erase(entry);
  return true;
}

std::vector<PendingPull> take_pending_pulls(ServerState &state, std::string_view uri) {
  const auto parked = state.pending_pulls.find(uri);
  if (parked == state.pending_pulls.end()) {
    return {};
  }
  std::vector<PendingPull> pulls = std::move(parked->second);
  state.pending_pulls.erase(parked);
  return pulls;
}

// Requests of the server itself; `ids` went on from the state's counter,
// which takes their count back.
void send_server_requests(ServerState &state, const protocol::RequestIds &ids,
                          std::vector<protocol::OutgoingRequest> requests) {
  state.next_request_id = ids.count();
  for (protocol::OutgoingRequest &request : requests) {
    transport::RequestId id =
        std::visit([](auto &value) { return transport::RequestId(std::move(value)); }, request.id);
    const bool has_params = !request.params.is_null();
    (void)state.client.send(transport::Request{std::move(id), std::move(request.method),
                                               std::move(request.params), has_params});
  }
}

std::vector<std::string> open_uris(const ServerState &state) {
  std::vector<std::string> uris;
  uris.reserve(state.documents.size());
  for (const auto &[uri, document] : state.documents) {
    uris.push_back(uri);
  }
  return uris;
}

// A pull client's cached results of every open document but `uri` go:
// their next pulls wait for new lints.
void forget_others_results(ServerState &state, std::string_view uri) {
  if (!state.client_flags.pull_diagnostics) {
    return;
  }
  for (const auto &[other, document] : state.documents) {
    if (other != uri) {
      state.lint_results.erase(other);
      state.result_ids.erase(other);
    }
  }
}

// Every open document but `uri` is linted again.
void lint_others(ServerState &state, std::string_view uri) {
  for (std::string &other : open_uris(state)) {
    if (other != uri) {
      schedule_lint(state, std::move(other), {});
    }
  }
}

} // namespace

std::string diagnostics_result_id(const Json &written) {
  return diagnostics_text_result_id(transport::dump(written));
}

std::string diagnostics_text_result_id(std::string_view text) {
  SipHasher hasher(1, 3);
  hasher.write_u64_le(text.size());
  hasher.write(text);
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hasher.finish()));
  return std::string(digits, 16);
}

void publish_diagnostics(ServerState &state, std::string_view uri, std::string_view written,
                         std::optional<std::int32_t> version) {
  // The members in the order a JSON object of them is written.
  protocol::WrittenJson params;
  params.text.reserve(written.size() + uri.size() + 48);
  params.text += R"({"diagnostics":)";
  params.text += written;
  params.text += R"(,"uri":)";
  protocol::append_string(params.text, uri);
  if (version) {
    params.text += R"(,"version":)";
    params.text += std::to_string(*version);
  }
  params.text.push_back('}');
  transport::Notification notification{"textDocument/publishDiagnostics", Json(), true};
  notification.written_params = std::move(params);
  (void)state.client.send(std::move(notification));
}

void accept_lint_result(ServerState &state, LintResult result) {
  const auto open = state.documents.find(std::string_view(result.uri));
  if (open == state.documents.end()) {
    return;
  }
  if (open->second.revision != result.revision) {
    // A newer text's result will be kept: it has the others linted.
    open->second.others_to_lint = open->second.others_to_lint || result.reaches_others;
    return;
  }
  const bool reaches_others = result.reaches_others || open->second.others_to_lint;
  open->second.others_to_lint = false;
  // The list is written once, as text: its hash is the result id, and the
  // parked pulls get it as their items.
  std::string written;
  features::append_diagnostics(written, *result.diagnostics);
  std::string result_id = diagnostics_text_result_id(written);
  std::string uri = result.uri;
  const std::int32_t version = result.version;
  std::shared_ptr<const std::vector<protocol::Diagnostic>> diagnostics = result.diagnostics;
  state.lint_results.insert_or_assign(uri, std::move(result));
  state.result_ids.insert_or_assign(uri, result_id);
  for (const PendingPull &pull : take_pending_pulls(state, uri)) {
    if (!take_pull(state, pull)) {
      continue;
    }
    if (pull.previous_result_id == result_id) {
      send_report(state, pull.id, [&] { return unchanged_report(result_id); });
    } else {
      send_written_report(state, pull.id, written_full_report(result_id, written));
    }
  }
  // The other documents read this text: they are linted after it, whose
  // text the user is changing, once its findings are out.
  if (reaches_others) {
    forget_others_results(state, uri);
    lint_others(state, uri);
  }
  if (state.client_flags.pull_diagnostics) {
    return;
  }
  // A lint that finds what the client was last sent for this version (the
  // document linted again once the workspace or the index is loaded, or
  // for a refresh that changed nothing it sees) sends nothing.
  const auto last = state.published.find(std::string_view(uri));
  if (last != state.published.end() && last->second.version == version &&
      (last->second.diagnostics == diagnostics || *last->second.diagnostics == *diagnostics)) {
    return;
  }
  state.published.insert_or_assign(uri, PublishedDiagnostics{version, diagnostics});
  publish_diagnostics(state, uri, written, version);
}

void fail_pending_pulls(ServerState &state, const LintFailed &failed) {
  const auto open = state.documents.find(std::string_view(failed.uri));
  if (open == state.documents.end() || open->second.revision != failed.revision) {
    return;
  }
  for (const PendingPull &pull : take_pending_pulls(state, failed.uri)) {
    if (take_pull(state, pull)) {
      send_response(state, Response::error(pull.id, transport::kInternalError,
                                           "lint failed: " + failed.message));
    }
  }
}

void pull_document_diagnostics(ServerState &state, const RequestId &request_id,
                               const protocol::DocumentDiagnosticParams &params) {
  const std::string &uri = params.text_document.uri.text();
  const auto open = state.documents.find(std::string_view(uri));
  if (open == state.documents.end()) {
    send_report(state, request_id, [] { return full_report(std::nullopt, Json::array()); });
    return;
  }
  if (const auto cached = state.lint_results.find(std::string_view(uri));
      cached != state.lint_results.end() && cached->second.revision == open->second.revision) {
    const auto id = state.result_ids.find(std::string_view(uri));
    std::optional<std::string> result_id;
    if (id != state.result_ids.end()) {
      result_id = id->second;
    }
    if (result_id && params.previous_result_id == result_id) {
      send_report(state, request_id, [&] { return unchanged_report(*result_id); });
    } else if (result_id) {
      std::string written;
      features::append_diagnostics(written, *cached->second.diagnostics);
      send_written_report(state, request_id, written_full_report(*result_id, written));
    } else {
      send_report(state, request_id, [&] {
        return full_report(std::nullopt, protocol::encode(*cached->second.diagnostics));
      });
    }
    return;
  }
  // Parked until the lint result of the current text comes; in flight, so
  // that the client can cancel it.
  const auto sequence = track_request(state, request_id, std::nullopt);
  if (!sequence) {
    return;
  }
  std::vector<PendingPull> &parked = state.pending_pulls[uri];
  const bool first = parked.empty();
  parked.push_back(PendingPull{request_id, *sequence, params.previous_result_id});
  // One lint is asked for per parked batch: the later pulls wait for the
  // same result.
  if (first) {
    schedule_lint(state, uri, {});
  }
}

void request_inlay_hint_refresh(ServerState &state) {
  protocol::RequestIds ids(state.next_request_id);
  if (auto request = protocol::inlay_hint_refresh(state.client_flags, ids)) {
    std::vector<protocol::OutgoingRequest> requests;
    requests.push_back(std::move(*request));
    send_server_requests(state, ids, std::move(requests));
  }
}

void refresh_diagnostics(ServerState &state) {
  protocol::RequestIds ids(state.next_request_id);
  std::vector<protocol::OutgoingRequest> requests =
      protocol::diagnostic_refresh(state.client_flags, ids);
  const std::vector<std::string> uris = open_uris(state);
  if (state.client_flags.pull_diagnostics) {
    for (const std::string &uri : uris) {
      state.lint_results.erase(uri);
      state.result_ids.erase(uri);
    }
  }
  send_server_requests(state, ids, std::move(requests));
  if (state.client_flags.pull_diagnostics && state.client_flags.diagnostic_refresh) {
    // The client pulls again; its pulls park and ask for the lints.
    return;
  }
  for (const std::string &uri : uris) {
    schedule_lint(state, uri, {});
  }
}

void others_read_changed_text(ServerState &state, const std::string &uri, bool closed) {
  forget_others_results(state, uri);
  if (closed) {
    lint_others(state, uri);
  }
}

void clear_document_diagnostics(ServerState &state, const std::string &uri) {
  state.lint_results.erase(uri);
  state.published.erase(uri);
  state.result_ids.erase(uri);
  for (const PendingPull &pull : take_pending_pulls(state, uri)) {
    if (take_pull(state, pull)) {
      send_report(state, pull.id, [] { return full_report(std::nullopt, Json::array()); });
    }
  }
  if (!state.client_flags.pull_diagnostics) {
    publish_diagnostics(state, uri, "[]", std::nullopt);
  }
}

} // namespace orvex::lsp::state
