/*
 * Answers a code action request by queueing a pool job that builds the actions and sends the
 * reply. The route registers the request first, then picks one of two jobs: one reads the lint
 * findings stored for the document's exact revision, the other lints the buffer's text anew under
 * the document's settings. Both fetch the parse through the shared analysis cache and write their
 * actions as a JSON array. The reply guard moves into the chosen job, so the route sends no result
 * itself.
 */
#include "src/lsp/actions/code_action_routes.hpp"

#include <memory>
#include <utility>

#include "src/lsp/actions/roxygen_action.hpp"
#include "src/lsp/features/analysis.hpp"
#include "src/lsp/protocol/file_uri.hpp"
#include "src/lsp/state/routes.hpp"

namespace orvex::lsp::state {

namespace {

transport::Json written_actions(const std::vector<protocol::CodeAction> &actions) {
  transport::Json out = transport::Json::array();
  for (const protocol::CodeAction &action : actions) {
    out.push_back(protocol::serialize_code_action(action));
  }
  return out;
}

// The findings of the text the document holds now; none when the last
// lint result is of another text (another revision), whatever its version.
std::shared_ptr<const linter::Diagnostics>
current_findings(const ServerState &state, const std::string &uri, std::uint64_t revision) {
  const auto found = state.lint_results.find(uri);
  if (found == state.lint_results.end() || found->second.revision != revision) {
    return nullptr;
  }
  return found->second.lint_diagnostics;
}

} // namespace

bool route(RouteContext &context, protocol::CodeActionParams &params) {
  ServerState &state = context.state;
  const DocumentSnapshot &document = *context.document;
  const std::string uri = params.text_document.uri.text();
  const std::optional<std::uint64_t> sequence =
      track_request(state, context.id, TrackedDocument{uri, document.revision});
  // Without a sequence there is nothing to tie a reply to, so no guard is made and no job is
  // queued, yet the request counts as handled.
  if (!sequence) {
    return true;
  }
  const text::PositionEncoding encoding =
      state.utf16_positions ? text::PositionEncoding::Utf16 : text::PositionEncoding::Utf8;
  ReplyGuard reply(state.events, context.id, *sequence);
  task_pool::PoolJob job;
  if (std::shared_ptr<const linter::Diagnostics> findings =
          current_findings(state, uri, document.revision)) {
    // Everything the job uses is captured by value, because it may run after the route has
    // returned and the context is gone. The lambda is mutable so that the captured reply can be
    // sent from.
    job = task_pool::PoolJob([reply = std::move(reply), findings = std::move(findings),
                              buffer = document.buffer, uri, range = params.range,
                              encoding]() mutable {
      // Requests at other places of the same text share its parse.
      const features::SharedAnalysis analysis =
          features::shared_analyses().get(buffer->text(), uri);
      reply.send_result(written_actions(roxygen_action::code_actions(*findings, *buffer, uri, range,
                                                                     encoding, analysis->root())));
    });
  } else {
    // A document of no file is linted with the built-in settings and reads
    // nothing from disk.
    std::optional<Path> path = protocol::file_uri_to_path(params.text_document.uri);
    config::LintConfig lint;
    // The reach follows the path alone: when the lookup holds no DocumentConfig, the reach is
    // still Path and the lint settings keep their defaults.
    roxygen_action::LintReach reach = roxygen_action::LintReach::Nothing;
    if (path) {
      reach = roxygen_action::LintReach::Path;
      ConfigLookup lookup = resolve_file_config(state, uri);
      if (auto *config = std::get_if<DocumentConfig>(&lookup)) {
        lint = std::move(config->lint);
      }
    }
    job = task_pool::PoolJob([reply = std::move(reply),
                              path = path ? std::move(*path) : Path("untitled.R"),
                              lint = std::move(lint), reach, buffer = document.buffer, uri,
                              range = params.range, encoding]() mutable {
      const features::SharedAnalysis analysis =
          features::shared_analyses().get(buffer->text(), uri);
      reply.send_result(written_actions(roxygen_action::code_actions_for_text(
          *buffer, path, lint, reach, uri, range, encoding, analysis->root())));
    });
  }
  if (auto refused = state.pool_jobs.send(std::move(job))) {
    // A refused job will not run, so its entry must not stay among the requests in flight.
    state.in_flight.erase(context.id);
  }
  return true;
}

} // namespace orvex::lsp::state
