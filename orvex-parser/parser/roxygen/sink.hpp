// Where the roxygen builders put the steps of a block: appended to an event
// list, for a block whose steps the inline pass may still rewrite (and for
// tests that describe trees as events), or handed straight to the tree
// builder, for a block that nothing rewrites. The builders only ever append,
// so a step taken at once lands where the replay of the list would put it.
#pragma once

#include <cstdint>

#include "orvex-parser/cst/builder.hpp"
#include "orvex-parser/cst/event.hpp"
#include "orvex-parser/parser/lexer.hpp"
#include "orvex-parser/parser/tree_builder.hpp"

namespace orvex::parser::roxygen {

class BlockSink {
public:
  /// Appends every step to `events`.
  BlockSink(cst::EventList &events) noexcept // NOLINT: an event list is a sink
      : events_(&events) {}
  /// Adds every step to `builder`, `Token` steps naming tokens of `tokens`.
  BlockSink(cst::TreeBuilder &builder, const lexer::TokenList &tokens) noexcept
      : builder_(&builder), tokens_(&tokens) {}

  /// Inline: it runs once per step of every roxygen block, and the step's
  /// tag is then known where it is called.
  [[gnu::always_inline]] void push_back(const cst::TreeEvent &event) {
    if (builder_ == nullptr) {
      events_->push_back(event);
      return;
    }
    switch (event.tag) {
    case cst::TreeEvent::Tag::Enter:
      builder_->start_node(event.kind);
      break;
    case cst::TreeEvent::Tag::Token:
      tree_builder::LexTokens{*tokens_}.add(*builder_, event.token_index());
      break;
    case cst::TreeEvent::Tag::Synthesized:
      builder_->token(event.kind, static_cast<std::uint32_t>(event.start()),
                      static_cast<std::uint32_t>(event.end()));
      break;
    case cst::TreeEvent::Tag::Leave:
      builder_->finish_node();
      break;
    }
  }

private:
  cst::EventList *events_ = nullptr;
  cst::TreeBuilder *builder_ = nullptr;
  const lexer::TokenList *tokens_ = nullptr;
};

} // namespace orvex::parser::roxygen
