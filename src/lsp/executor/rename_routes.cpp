/*
 * Answers prepareRename directly and turns rename and willRenameFiles into read requests for the
 * lint thread. A prepare that finds a name leaves a target in `state.rename_targets`, keyed by the
 * document's URI. The next rename of that document takes the target out and uses it to find the
 * same name in a text that may have changed since. Without a usable target, the rename starts from
 * the position the client sent. The routes touch that map without a lock, so they have to stay on
 * one thread.
 */
#include "src/lsp/executor/rename_routes.hpp"

#include <algorithm>
#include <utility>

#include "src/ide/rename.hpp"
#include "src/lsp/features/analysis.hpp"
#include "src/lsp/protocol/file_uri.hpp"
#include "src/lsp/protocol/navigation.hpp"
#include "src/lsp/state/routes.hpp"
#include "src/semantic/queries.hpp"

namespace orvex::lsp::state {

namespace {

using transport::Response;

// Both conversions below take their unit from here, so a range sent to the client reads back in
// the same unit. In "é x" the x is at byte 3 but at UTF-16 column 2.
text::PositionEncoding encoding_of(const ServerState &state) {
  return state.utf16_positions ? text::PositionEncoding::Utf16 : text::PositionEncoding::Utf8;
}

// The byte offset of a client position in the document, at most its length.
std::uint32_t offset_of(const ServerState &state, const DocumentSnapshot &document,
                        const protocol::Position &position) {
  const text::LineIndex &lines = document.buffer->index();
  const std::uint64_t offset =
      lines.position_to_offset(text::Position{position.line, position.character},
                               encoding_of(state), text::LineBreaks::Protocol);
  // The clamp works on 64 bits, before the narrowing: offset 120 in a text of 100 bytes becomes
  // 100, the end of the text.
  return static_cast<std::uint32_t>(std::min(offset, lines.text_len()));
}

// The inverse of `offset_of`. Both must use the same line-break rule, or the lines of a returned
// range would not match those the client counts.
protocol::Position position_of(const ServerState &state, const DocumentSnapshot &document,
                               std::uint64_t offset) {
  const text::Position at = document.buffer->index().offset_to_position(offset, encoding_of(state),
                                                                        text::LineBreaks::Protocol);
  return protocol::Position{at.line, at.column};
}

// Tracks the request (for the document's revision when it names one) and
// hands it to the lint thread.
void send_read(RouteContext &context, const protocol::Uri *uri, ReadParams params) {
  // Both stay empty when no URI is given, and the request then depends on no document's revision.
  std::optional<TrackedDocument> tracked;
  std::optional<ReadDocument> read;
  if (uri != nullptr) {
    // Read only under a URI: a caller that passes one must have a document in its context.
    const DocumentSnapshot &document = *context.document;
    tracked = TrackedDocument{uri->text(), document.revision};
    read = ReadDocument{uri->text(), lint_path(*uri, document.kind), document.kind,
                        document.revision, document.buffer};
  }
  const std::optional<std::uint64_t> sequence =
      track_request(context.state, context.id, std::move(tracked));
  // The reply guard is built from the sequence number, so without one nothing goes to the lint
  // thread.
  if (!sequence) {
    return;
  }
  send_read_request(context.state.read_requests,
                    ReadRequest{ReplyGuard(context.state.events, context.id, *sequence),
                                std::move(read), std::move(params)});
}

// The identifier a rename may start from at `offset`, and the target that
// finds it again; none where no renamable name stands.
std::optional<std::pair<protocol::PrepareRenameResult, RenameTarget>>
prepare(const ServerState &state, const DocumentSnapshot &document, const std::string &uri,
        std::uint32_t offset) {
  // The URI lets the cache reparse from an earlier text of the same document. The local handle
  // keeps the tree alive for the nodes below, even if the cache drops its entry meanwhile.
  const features::SharedAnalysis analysis = features::shared_analyses().get(document.text(), uri);
  // A text with parse errors offers no rename.
  if (!analysis->parsed_cleanly()) {
    return std::nullopt;
  }
  const cst::CstNode root = analysis->root();
  const std::optional<semantic::ResolvedIdentifier> resolved =
      semantic::resolve_identifier_at(root, analysis->model(), offset);
  if (!resolved || ide::is_dots_name(resolved->name)) {
    return std::nullopt;
  }
  const cst::CstToken token = semantic::ident_token_at_offset(root, offset);
  // The token must cover exactly the resolved range. If the name resolves to bytes 4 to 7 but the
  // token spans 4 to 9, the rename is refused.
  if (!token || token.span() != resolved->range) {
    return std::nullopt;
  }
  const cst::CstNode parent = token.parent();
  if (!parent) {
    return std::nullopt;
  }
  // The name is remembered by its distance from the start of its parent node. With the parent at
  // 20 and the name at 26 the distance is 6, and text inserted before the parent leaves it at 6.
  const cst::TextSpan anchor = parent.span();
  RenameTarget target;
  // A full copy, since the target outlives this request and the later remap needs the text the
  // anchor was measured in.
  target.text = std::string(document.text().view());
  target.anchor = parser::reparse::NodePtr{anchor.start, anchor.length(), parent.kind()};
  target.offset_in_anchor = resolved->range.start - anchor.start;
  protocol::PrepareRenameResult result{
      protocol::Range{position_of(state, document, resolved->range.start),
                      position_of(state, document, resolved->range.end)},
      std::string(resolved->name)};
  return std::pair{std::move(result), std::move(target)};
}

} // namespace

bool route(RouteContext &context, protocol::TextDocumentPositionParams &params) {
  ServerState &state = context.state;
  const std::string &uri = params.text_document.uri.text();
  const DocumentSnapshot &document = *context.document;
  auto prepared = prepare(state, document, uri, offset_of(state, document, params.position));
  if (!prepared) {
    // A refused prepare also drops the document's older target; otherwise the next rename would
    // start from a name the user has left.
    if (const auto found = state.rename_targets.find(std::string_view(uri));
        found != state.rename_targets.end()) {
      state.rename_targets.erase(found);
    }
    send_response(state,
                  Response::result(context.id, protocol::serialize_prepare_rename(std::nullopt)));
    return true;
  }
  // One target per URI: a newer prepare replaces the older one.
  state.rename_targets.insert_or_assign(uri, std::move(prepared->second));
  send_response(state,
                Response::result(context.id, protocol::serialize_prepare_rename(prepared->first)));
  return true;
}

bool route(RouteContext &context, protocol::RenameParams &params) {
  ServerState &state = context.state;
  const protocol::TextDocumentPositionParams &at = params.text_document_position;
  const std::string &uri = at.text_document.uri.text();
  const DocumentSnapshot &document = *context.document;
  std::optional<std::uint32_t> offset;
  if (const auto found = state.rename_targets.find(std::string_view(uri));
      found != state.rename_targets.end()) {
    RenameTarget &target = found->second;
    // The strings are moved out before the erase, which ends the life of `target`. The target
    // serves one rename only, whether or not the remap succeeds.
    const semantic::RenameAnchor anchor{std::move(target.text), std::move(target.edits),
                                        target.anchor, target.offset_in_anchor};
    state.rename_targets.erase(found);
    if (const std::optional<std::uint32_t> moved =
            semantic::remap_node_after_edit(document.text().view(), anchor)) {
      offset =
          static_cast<std::uint32_t>(std::min<std::size_t>(*moved, document.text().view().size()));
    }
  }
  // Reached when no prepare came first or the remap found no place; only then does the client's
  // position count.
  if (!offset) {
    offset = offset_of(state, document, at.position);
  }
  send_read(context, &at.text_document.uri, RenameRead{*offset, std::move(params.new_name)});
  return true;
}

bool route(RouteContext &context, protocol::RenameFilesParams &params) {
  std::vector<std::pair<Path, Path>> pairs = collect_renamed_paths(params.files);
  // With no pairs to work on, the answer is null at once and the request is never tracked.
  if (pairs.empty()) {
    send_response(context.state, Response::result(context.id, Json()));
    return true;
  }
  send_read(context, nullptr, WillRenameFilesRead{std::move(pairs)});
  return true;
}

} // namespace orvex::lsp::state
