// Replays parser events into the tree arena, following forward links.
#include "orvex-parser/parser/tree_builder.hpp"

#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-parser/cst/builder.hpp"
#include "orvex-parser/parser/roxygen/rd_macro.hpp"

namespace orvex::parser::tree_builder {

using cst::TreeEvent;

std::shared_ptr<const cst::SyntaxTree> build_tree(SharedText source, const lexer::TokenList &tokens,
                                                  const cst::EventList &events) {
  cst::TreeBuilder builder(std::move(source), cst::Language::R);
  // Exact sizes, so that no array of the tree grows (and copies) while it is
  // built: roxygen blocks split tokens into synthesized pieces and every Rd
  // macro token becomes a subtree, so the lexer's count is not the tree's.
  std::size_t n_tokens = 0;
  std::size_t n_nodes = 0;
  for (const TreeEvent &event : events) {
    switch (event.tag) {
    case TreeEvent::Tag::Enter:
      ++n_nodes;
      break;
    case TreeEvent::Tag::Token:
      if (event.token_index() < tokens.size() &&
          tokens[event.token_index()].kind == lexer::LexKind::RoxygenRdMacro) {
        const auto size = roxygen::rd_macro::count_rd_macro(tokens[event.token_index()].text());
        n_tokens += size.n_tokens;
        n_nodes += size.n_nodes;
      } else {
        ++n_tokens;
      }
      break;
    case TreeEvent::Tag::Synthesized:
      ++n_tokens;
      break;
    case TreeEvent::Tag::Leave:
      break;
    }
  }
  builder.reserve(n_tokens, n_nodes);

  std::vector<cst::RawKind> chain; // kinds of one forward chain, innermost first
  const std::size_t n_events = events.size();
  for (std::size_t i = 0; i < n_events; ++i) {
    const TreeEvent &event = events[i];
    switch (event.tag) {
    case TreeEvent::Tag::Enter: {
      if (is_forwarded(event)) {
        break;
      }
      if (event.kind == cst::to_raw(cst::CstKind::ROOT)) {
        throw InvariantError("tree builder: the events open the root themselves");
      }
      if (event.payload == 0) {
        builder.start_node(event.kind);
        break;
      }
      chain.clear();
      std::size_t j = i;
      for (;;) {
        chain.push_back(events[j].kind);
        if (events[j].payload == 0) {
          break;
        }
        if (events[j].payload >= n_events - j) {
          throw InvariantError("tree builder: a forward link points past the events");
        }
        j += events[j].payload;
        if (!is_forwarded(events[j])) {
          throw InvariantError("tree builder: a forward link points to an unmarked event");
        }
      }
      for (auto kind = chain.rbegin(); kind != chain.rend(); ++kind) {
        builder.start_node(*kind);
      }
      break;
    }
    case TreeEvent::Tag::Token: {
      if (event.token_index() >= tokens.size()) {
        throw InvariantError("tree builder: token index past the end of the token list");
      }
      const lexer::LexToken &token = tokens[event.token_index()];
      if (token.kind == lexer::LexKind::RoxygenRdMacro) {
        roxygen::rd_macro::build_rd_macro(builder, token.text(), token.start);
        break;
      }
      builder.token(lexer::lexer_kind_to_syntax(token.kind),
                    static_cast<std::uint32_t>(token.start),
                    static_cast<std::uint32_t>(token.end()));
      break;
    }
    case TreeEvent::Tag::Synthesized:
      builder.token(event.kind, static_cast<std::uint32_t>(event.start()),
                    static_cast<std::uint32_t>(event.end()));
      break;
    case TreeEvent::Tag::Leave:
      builder.finish_node();
      break;
    }
  }
  return builder.finish();
}

} // namespace orvex::parser::tree_builder
