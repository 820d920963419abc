/*
 * Answers the requests that need one document's text: folds, tokens, colours, links, selections,
 * highlights and colour presentations. Each route copies what its job needs out of the context,
 * and start_job tracks the request and posts the job to the pool. Except for colour presentations
 * and oversized link requests, the job then takes the text's shared analysis and replies through
 * its guard. Folds, tokens and colours are written once per text and reused; the other answers are
 * computed for each request.
 */
#include "src/lsp/features/text_routes.hpp"

#include <utility>
#include <vector>

#include "src/lsp/features/analysis.hpp"
#include "src/lsp/features/colors.hpp"
#include "src/lsp/features/links.hpp"
#include "src/lsp/features/positions.hpp"
#include "src/lsp/features/semantic_tokens.hpp"
#include "src/lsp/features/string_literals.hpp"
#include "src/lsp/features/structure.hpp"
#include "src/lsp/protocol/file_uri.hpp"
#include "src/lsp/protocol/navigation.hpp"
#include "src/lsp/state/routes.hpp"

namespace orvex::lsp::state {

namespace {

using protocol::RequestMethod;
using text::PositionEncoding;

PositionEncoding encoding_of(const ServerState &state) {
  return state.utf16_positions ? PositionEncoding::Utf16 : PositionEncoding::Utf8;
}

// The shared analyses keep only the texts the open documents hold now.
void forget_old_texts(const ServerState &state) {
  std::vector<features::AnalysisCache::LiveText> live;
  // The entries view the URIs instead of owning them, so the list is meant to be used up before
  // the document map changes.
  live.reserve(state.documents.size());
  for (const auto &[uri, document] : state.documents) {
    live.push_back({uri, document.text->text()});
  }
  features::shared_analyses().retain_only(live);
}

// Tracks the request against the document's revision and posts `work` on
// the pool; `work` answers through the guard it is given. When the pool
// takes no more jobs (shutdown) the request goes unanswered.
template <typename Work>
void start_job(RouteContext &context, const protocol::Uri &uri, Work work) {
  // Runs before the job is posted, so trees of replaced texts are dropped by the next request that
  // comes through here. The latest earlier text of a document stays while its new text has no
  // analysis, which gives the coming parse something to start from.
  ServerState &state = context.state;
  forget_old_texts(state);
  const auto sequence =
      track_request(state, context.id, TrackedDocument{uri.text(), context.document->revision});
  // Without a sequence there is nothing to bind a guard to, so no job is posted.
  if (!sequence) {
    return;
  }
  ReplyGuard reply(state.events, context.id, *sequence);
  // The guard moves into the job and lives as long as it does. The lambda is mutable because
  // `work` takes the guard by non-const reference.
  task_pool::PoolJob job(
      [reply = std::move(reply), work = std::move(work)]() mutable { work(reply); });
  if (auto refused = state.pool_jobs.send(std::move(job))) {
    // No job will run for this id, so its entry is removed here.
    state.in_flight.erase(context.id);
  }
}

// Called inside the jobs, so a parse, or the wait for another job's parse of the same text, takes
// place on the pool. The URI lets the cache reparse from the document's previous text.
features::SharedAnalysis analysis_of(const text::SharedTextBuffer &buffer, const std::string &uri) {
  return features::shared_analyses().get(buffer->text(), uri);
}

using Answer = features::TextAnalysis::Answer;

// Each encoding needs its own slot because a slot is written only once: after `é` the column is 2
// in UTF-8 and 1 in UTF-16, and a shared slot would hand one client's columns to the other
// encoding.
Answer by_encoding(PositionEncoding encoding, Answer utf8, Answer utf16) {
  return encoding == PositionEncoding::Utf8 ? utf8 : utf16;
}

protocol::WrittenJson written(const Json &value) { return protocol::WrittenJson{value.dump()}; }

void start_folding(RouteContext &context, const protocol::Uri &uri) {
  // The captures are copies because the job may run after `context` is gone. Tree and line index
  // both come from the captured buffer, so their offsets agree.
  start_job(context, uri, [buffer = context.document->buffer, uri = uri.text()](ReplyGuard &reply) {
    const auto analysis = analysis_of(buffer, uri);
    // One slot serves both encodings because folds are whole lines. The writer runs only while the
    // slot is empty; if it throws, call_once leaves the slot open for the next caller.
    reply.send_written(analysis->answer(Answer::Folds, [&] {
      return features::write_folding_ranges(
          features::folding_ranges(analysis->root(), buffer->index()));
    }));
  });
}

void start_semantic_tokens(RouteContext &context, const protocol::Uri &uri) {
  start_job(context, uri,
            [buffer = context.document->buffer, uri = uri.text(),
             encoding = encoding_of(context.state)](ReplyGuard &reply) {
              const auto analysis = analysis_of(buffer, uri);
              const Answer which = by_encoding(encoding, Answer::TokensUtf8, Answer::TokensUtf16);
              reply.send_written(analysis->answer(which, [&] {
                // The model is asked for inside the writer, so a repeated request for the same
                // text neither builds nor waits for it here.
                const auto classified =
                    features::classify_identifiers(analysis->root(), analysis->model());
                return protocol::write_semantic_tokens(
                    features::semantic_tokens(classified, buffer->index(), encoding));
              }));
            });
}

void start_colors(RouteContext &context, const protocol::Uri &uri) {
  start_job(context, uri,
            [buffer = context.document->buffer, uri = uri.text(),
             encoding = encoding_of(context.state)](ReplyGuard &reply) {
              const auto analysis = analysis_of(buffer, uri);
              const Answer which = by_encoding(encoding, Answer::ColorsUtf8, Answer::ColorsUtf16);
              reply.send_written(analysis->answer(which, [&] {
                const auto literals = features::string_literals(analysis->root());
                return written(protocol::encode(
                    features::find_document_colors(literals, buffer->index(), encoding)));
              }));
            });
}

void start_links(RouteContext &context, const protocol::Uri &uri) {
  const ServerState &state = context.state;
  features::LinkPlaces places;
  // A document whose URI gives no file path leaves `directory` at its default, and its links have
  // only the roots to go by.
  if (const auto path = protocol::file_uri_to_path(uri)) {
    places.directory = path->parent();
  }
  places.roots = state.roots;
  const std::uint64_t limit =
      state.settings.link_file_size_limit.value_or(features::kDefaultLinkFileSizeLimit);
  // Not kept with the text: a file made since the last request shows up.
  start_job(context, uri,
            [buffer = context.document->buffer, uri = uri.text(), places = std::move(places), limit,
             encoding = encoding_of(context.state)](ReplyGuard &reply) {
              // Tested before analysis_of, so this request causes no parse of an oversized text. A
              // text of exactly `limit` is still searched.
              if (buffer->text().size() > limit) {
                // Too large to parse for links, and to probe the file
                // system once per literal.
                reply.send_result(Json::array());
                return;
              }
              const auto analysis = analysis_of(buffer, uri);
              const auto candidates = features::link_candidates(analysis->root());
              reply.send_result(protocol::encode(
                  features::document_links(candidates, places, buffer->index(), encoding)));
            });
}

} // namespace

// True means the method was taken up here, not that a reply was sent: start_job can return without
// posting. False leaves the request untouched.
bool route(RouteContext &context, protocol::DocumentParams &params) {
  const protocol::Uri &uri = params.text_document.uri;
  switch (context.method) {
  case RequestMethod::FoldingRange:
    start_folding(context, uri);
    return true;
  case RequestMethod::SemanticTokensFull:
    start_semantic_tokens(context, uri);
    return true;
  case RequestMethod::DocumentColor:
    start_colors(context, uri);
    return true;
  case RequestMethod::DocumentLink:
    start_links(context, uri);
    return true;
  case RequestMethod::DocumentSymbol:
    route_document_symbols(context, uri);
    return true;
  default:
    return false;
  }
}

// The positions are moved out of `params`, so they must not be read from it afterwards. The answer
// depends on them as well as on the text, so it has no slot in the analysis.
bool route(RouteContext &context, protocol::SelectionRangeParams &params) {
  start_job(context, params.text_document.uri,
            [buffer = context.document->buffer, uri = params.text_document.uri.text(),
             positions = std::move(params.positions),
             encoding = encoding_of(context.state)](ReplyGuard &reply) {
              const auto analysis = analysis_of(buffer, uri);
              const auto ranges = features::selection_ranges(analysis->root(), buffer->index(),
                                                             positions, encoding);
              reply.send_written(protocol::write_selection_ranges(ranges));
            });
  return true;
}

bool route(RouteContext &context, protocol::DocumentHighlightParams &params) {
  const protocol::TextDocumentPositionParams &where = params.text_document_position;
  start_job(context, where.text_document.uri,
            [buffer = context.document->buffer, uri = where.text_document.uri.text(),
             position = where.position, encoding = encoding_of(context.state)](ReplyGuard &reply) {
              const auto analysis = analysis_of(buffer, uri);
              // The position is resolved against the captured buffer, the same text the tree was
              // made from; an offset from another revision could land on a different name.
              const std::uint32_t offset = features::offset_at(buffer->index(), position, encoding);
              const auto spans =
                  features::analyze_text(analysis->root(), analysis->model(), offset);
              if (!spans) {
                // A null result says that no bound name stands at the position, which differs from
                // an empty list.
                reply.send_result(Json());
                return;
              }
              std::vector<protocol::DocumentHighlight> highlights;
              highlights.reserve(spans->size());
              for (const features::HighlightSpan &span : *spans) {
                highlights.push_back(
                    {features::range_of(buffer->index(), span.span, encoding), span.kind});
              }
              reply.send_result(protocol::encode(highlights));
            });
  return true;
}

bool route(RouteContext &context, protocol::ColorPresentationParams &params) {
  // Tracked with the document like the colours it answers: a presentation
  // computed for an older text would edit the wrong one.
  start_job(context, params.text_document.uri,
            [buffer = context.document->buffer, color = params.color, range = params.range,
             encoding = encoding_of(context.state)](ReplyGuard &reply) {
              // Needs only the text and its line index, so no analysis is requested. The single
              // presentation is wrapped in a vector because the reply is a list.
              std::vector<protocol::ColorPresentation> presentations{features::color_presentation(
                  color, range, buffer->text().view(), buffer->index(), encoding)};
              reply.send_result(protocol::encode(presentations));
            });
  return true;
}

} // namespace orvex::lsp::state
