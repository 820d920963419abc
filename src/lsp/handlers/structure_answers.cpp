/*
 * Converts the results of the structure and identifier analyses into protocol values. Byte spans
 * become ranges through the line index and encoding the caller passes, so the index must belong to
 * the text that was analysed. Folds carry line numbers already and are written directly as JSON
 * text. Each conversion keeps the order and the number of its input.
 */
#include "src/lsp/handlers/structure_answers.hpp"

#include <utility>

#include "src/lsp/protocol/positions.hpp"

namespace orvex::lsp::handlers {

namespace {

protocol::SemanticTokenType token_type(ide::SemanticTokenType type) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point out a
  // new one. The return after the switch answers for values without a case.
  switch (type) {
  case ide::SemanticTokenType::Function:
    return protocol::SemanticTokenType::Function;
  case ide::SemanticTokenType::Variable:
    return protocol::SemanticTokenType::Variable;
  case ide::SemanticTokenType::Parameter:
    return protocol::SemanticTokenType::Parameter;
  case ide::SemanticTokenType::Property:
    return protocol::SemanticTokenType::Property;
  case ide::SemanticTokenType::Namespace:
    return protocol::SemanticTokenType::Namespace;
  }
  return protocol::SemanticTokenType::Variable;
}

protocol::DocumentHighlightKind highlight_kind(ide::HighlightKind kind) {
  return kind == ide::HighlightKind::Write ? protocol::DocumentHighlightKind::Write
                                           : protocol::DocumentHighlightKind::Read;
}

} // namespace

protocol::WrittenJson write_folding_ranges(std::span<const ide::Fold> folds) {
  protocol::WrittenJson out;
  // An estimate that avoids most regrowth: a fold has 25 fixed bytes, 42 with the comment kind,
  // plus its digits and a comma. The string still grows if that is too little.
  out.text.reserve(2 + folds.size() * 48);
  out.text.push_back('[');
  for (const ide::Fold &fold : folds) {
    // More than the opening bracket means that a fold was written before this one.
    if (out.text.size() > 1) {
      out.text.push_back(',');
    }
    out.text += R"({"endLine":)";
    protocol::append_unsigned(out.text, fold.end_line);
    if (fold.kind == ide::FoldKind::Comment) {
      out.text += R"(,"kind":"comment")";
    }
    out.text += R"(,"startLine":)";
    protocol::append_unsigned(out.text, fold.start_line);
    out.text.push_back('}');
  }
  out.text.push_back(']');
  return out;
}

std::vector<protocol::SelectionRange>
protocol_selection_ranges(std::span<const std::vector<cst::TextSpan>> chains,
                          const text::LineIndex &lines, text::PositionEncoding encoding) {
  std::vector<protocol::SelectionRange> out;
  out.reserve(chains.size());
  // An empty chain still adds an entry, so the result at index i belongs to the chain at index i.
  for (const std::vector<cst::TextSpan> &spans : chains) {
    protocol::SelectionRange chain;
    chain.chain.reserve(spans.size());
    for (const cst::TextSpan span : spans) {
      chain.chain.push_back(protocol::range_of(lines, span.start, span.end, encoding));
    }
    out.push_back(std::move(chain));
  }
  return out;
}

std::vector<protocol::SemanticToken> protocol_tokens(std::span<const ide::ClassifiedToken> tokens,
                                                     const text::LineIndex &lines,
                                                     text::PositionEncoding encoding) {
  std::vector<protocol::SemanticToken> out;
  out.reserve(tokens.size());
  for (const ide::ClassifiedToken &token : tokens) {
    out.push_back({protocol::range_of(lines, token.span.start, token.span.end, encoding),
                   token_type(token.type), token.definition ? protocol::kDefinitionModifier : 0});
  }
  return out;
}

std::vector<protocol::DocumentHighlight>
protocol_highlights(std::span<const ide::HighlightSpan> spans, const text::LineIndex &lines,
                    text::PositionEncoding encoding) {
  std::vector<protocol::DocumentHighlight> out;
  out.reserve(spans.size());
  for (const ide::HighlightSpan &span : spans) {
    out.push_back({protocol::range_of(lines, span.span.start, span.span.end, encoding),
                   highlight_kind(span.kind)});
  }
  return out;
}

} // namespace orvex::lsp::handlers
