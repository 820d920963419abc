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
  // The parser gives every token one event and every node two, so this is
  // the number of nodes; for other producers it is only a first reservation.
  const std::size_t n_nodes =
      events.size() > tokens.size() ? (events.size() - tokens.size()) / 2 : 0;
  builder.reserve(tokens.size(), n_nodes);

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
