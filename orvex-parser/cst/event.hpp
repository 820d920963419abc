// Tree events: the one output of every parser. Parsers never build nodes; they
// append events, and the tree builder replays them into the arena. Events are
// plain 16-byte values; none owns heap memory, so a list of a million events
// is one allocation.
#pragma once

#include <cstdint>
#include <vector>

#include "orvex-parser/cst/kind.hpp"

namespace orvex::cst {

struct TreeEvent {
  enum class Tag : std::uint8_t {
    Enter,       // open a node of `kind`
    Token,       // lexer token `index` becomes the next token
    Synthesized, // a token of `kind` over the source bytes start..start+length
    Leave,       // close the innermost open node
  };

  std::uint64_t payload = 0; // Token: lexer index; Synthesized: start byte
  std::uint32_t length = 0;  // Synthesized: length in bytes
  RawKind kind = 0;          // Enter, Synthesized
  Tag tag = Tag::Leave;

  static constexpr TreeEvent enter(CstKind kind) noexcept {
    return {0, 0, to_raw(kind), Tag::Enter};
  }
  static constexpr TreeEvent enter_raw(RawKind kind) noexcept { return {0, 0, kind, Tag::Enter}; }
  static constexpr TreeEvent token(std::uint64_t index) noexcept {
    return {index, 0, 0, Tag::Token};
  }
  /// A token whose text is the source bytes `start` up to `end`: the roxygen
  /// builders split one lexer token into several tree tokens this way.
  static constexpr TreeEvent synthesized(CstKind kind, std::uint64_t start,
                                         std::uint64_t end) noexcept {
    return {start, static_cast<std::uint32_t>(end - start), to_raw(kind), Tag::Synthesized};
  }
  static constexpr TreeEvent synthesized_raw(RawKind kind, std::uint64_t start,
                                             std::uint64_t end) noexcept {
    return {start, static_cast<std::uint32_t>(end - start), kind, Tag::Synthesized};
  }
  static constexpr TreeEvent leave() noexcept { return {0, 0, 0, Tag::Leave}; }

  [[nodiscard]] constexpr std::uint64_t token_index() const noexcept { return payload; }
  [[nodiscard]] constexpr std::uint64_t start() const noexcept { return payload; }
  [[nodiscard]] constexpr std::uint64_t end() const noexcept { return payload + length; }

  friend constexpr bool operator==(const TreeEvent &, const TreeEvent &) = default;
};
static_assert(sizeof(TreeEvent) == 16, "events stay two words");

using EventList = std::vector<TreeEvent>;

/// Appends `event` to `events`.
inline void push_event(EventList &events, TreeEvent event) { events.push_back(event); }

/// Appends one empty `ERROR` node (`Enter ERROR`, `Leave`): the parser's mark
/// for a required part that is missing.
inline void push_empty_error(EventList &events) {
  events.push_back(TreeEvent::enter(CstKind::ERROR));
  events.push_back(TreeEvent::leave());
}

} // namespace orvex::cst
