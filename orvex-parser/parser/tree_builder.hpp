// Replays the parser's events over the lexer's tokens into the immutable
// lossless tree. The builder moves no trivia: every token lands exactly where
// its event stands relative to the `Enter` and `Leave` events around it.
//
// Forward links. To wrap an operand that is already parsed without copying
// its events, the parser appends the wrapper's `Enter` at the end of the list
// and links to it from the operand's outermost `Enter`: that event's
// `payload` holds the distance to the wrapper, and the wrapper is marked as
// forwarded (`length` 1), so the linear replay skips it. When the replay
// reaches an `Enter` with a link, it follows the chain and opens the nodes
// outermost first. Events made by `TreeEvent::enter` carry neither mark.
#pragma once

#include <memory>

#include "orvex-base/shared_text.hpp"
#include "orvex-parser/cst/event.hpp"
#include "orvex-parser/cst/tree.hpp"
#include "orvex-parser/parser/lexer.hpp"

namespace orvex::parser::tree_builder {

/// An `Enter` that a forward link opens; the linear replay passes over it.
constexpr cst::TreeEvent forwarded_enter(cst::CstKind kind) noexcept {
  return {0, 1, cst::to_raw(kind), cst::TreeEvent::Tag::Enter};
}

constexpr bool is_forwarded(const cst::TreeEvent &event) noexcept {
  return event.tag == cst::TreeEvent::Tag::Enter && event.length == 1;
}

/// Builds the tree of `source` from its lexer tokens and the parser's events
/// and returns it; its root is a `ROOT` node. The events must be balanced,
/// must not open `ROOT` and must cover every token once in text order;
/// otherwise `InvariantError` (a token index out of range, a `Leave` with no
/// open node, a broken forward link, tokens that do not tile the source).
/// An empty event list over an empty text gives a childless root.
std::shared_ptr<const cst::SyntaxTree> build_tree(SharedText source, const lexer::TokenList &tokens,
                                                  const cst::EventList &events);

} // namespace orvex::parser::tree_builder
