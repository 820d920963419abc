// The handlers answered from the document's text alone: folds, tokens,
// colours, links, selection ranges, highlights and code actions. They read
// the database's parse of the text (and its model), made once per text and
// shared with every other request.
#include <string_view>
#include <utility>
#include <vector>

#include "src/ide/code_actions.hpp"
#include "src/ide/colors.hpp"
#include "src/ide/document_features.hpp"
#include "src/ide/links.hpp"
#include "src/ide/semantic_tokens.hpp"
#include "src/ide/string_literals.hpp"
#include "src/ide/structure.hpp"
#include "src/lsp/handlers/action_answers.hpp"
#include "src/lsp/handlers/color_answers.hpp"
#include "src/lsp/handlers/handlers.hpp"
#include "src/lsp/handlers/structure_answers.hpp"
#include "src/lsp/protocol/codec.hpp"
#include "src/lsp/protocol/navigation.hpp"

namespace orvex::lsp::handlers {

namespace {

// The database's tree of the document's text; `DocumentChanged` when the
// document has moved on.
ide::DocumentTree tree_of(const Context &context) {
  return ide::document_tree(
      *context.snapshot, ide::OpenText{context.document->path, context.document->buffer->text()});
}

} // namespace

Answer folding_ranges(const Context &context, protocol::FoldingRangeParams & /*params*/) {
  const ide::DocumentTree tree = tree_of(context);
  return write_folding_ranges(ide::folding_ranges(tree.root(), context.lines()));
}

Answer semantic_tokens(const Context &context, protocol::SemanticTokensParams & /*params*/) {
  const ide::DocumentTree tree = tree_of(context);
  const auto classified = ide::classify_identifiers(tree.root(), tree.model());
  return protocol::write_semantic_tokens(
      protocol_tokens(classified, context.lines(), context.encoding));
}

Answer document_colors(const Context &context, protocol::DocumentColorParams & /*params*/) {
  const ide::DocumentTree tree = tree_of(context);
  const auto literals = ide::string_literals(tree.root());
  const auto colors = ide::find_document_colors(literals, context.lines());
  return protocol::encode(color_informations(colors, context.lines(), context.encoding));
}

// Not kept with the text: a file made since the last request shows up.
Answer document_links(const Context &context, LinkInput &input) {
  if (context.document->buffer->text().size() > input.size_limit) {
    // Too large to parse for links, and to probe the file system once per
    // literal.
    return Json::array();
  }
  const ide::DocumentTree tree = tree_of(context);
  const auto candidates = ide::link_candidates(tree.root());
  const auto links = ide::document_links(candidates, input.places);
  return protocol::encode(link_answers(links, context.lines(), context.encoding));
}

Answer selection_ranges(const Context &context, protocol::SelectionRangeParams &params) {
  const ide::DocumentTree tree = tree_of(context);
  std::vector<std::uint32_t> offsets;
  offsets.reserve(params.positions.size());
  for (const protocol::Position &position : params.positions) {
    offsets.push_back(context.offset_of(position));
  }
  const auto chains = ide::selection_ranges(tree.root(), offsets);
  return protocol::write_selection_ranges(
      protocol_selection_ranges(chains, context.lines(), context.encoding));
}

Answer document_highlights(const Context &context, protocol::DocumentHighlightParams &params) {
  const ide::DocumentTree tree = tree_of(context);
  const std::uint32_t offset = context.offset_of(params.text_document_position.position);
  const auto spans = ide::highlights_at(tree.root(), tree.model(), offset);
  if (!spans) {
    return Json();
  }
  return protocol::encode(protocol_highlights(*spans, context.lines(), context.encoding));
}

// Tracked with the document like the colours it answers: a presentation
// computed for an older text would edit the wrong one.
Answer color_presentations(const Context &context, protocol::ColorPresentationParams &params) {
  std::vector<protocol::ColorPresentation> presentations{
      color_presentation_answer(params.color, params.range, context.document->buffer->text().view(),
                                context.lines(), context.encoding)};
  return protocol::encode(presentations);
}

// Requests at other places of the same text share its parse.
Answer code_actions(const Context &context, CodeActionInput &input) {
  const ide::DocumentTree tree = tree_of(context);
  const Document &document = *context.document;
  const std::string_view text = document.buffer->text().view();
  const ide::ActionPlace place = action_place(context.lines(), input.range, context.encoding);
  const std::vector<ide::CodeAction> actions =
      input.findings ? ide::code_actions(*input.findings, text, place, tree.root())
                     : ide::code_actions_for_text(text, input.path, input.lint, input.reach, place,
                                                  tree.root());
  return write_code_actions(actions, context.lines(), document.uri, context.encoding);
}

} // namespace orvex::lsp::handlers
