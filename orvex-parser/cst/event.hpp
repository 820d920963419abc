// Tree events: the steps of a tree written down to be replayed later by
// `replay_events` (builder.hpp). The R parser builds its tree directly, and
// so do most roxygen blocks; a markdown block with inline markup is written
// as events first, since the inline pass rewrites its steps as a whole
// before they go into the tree, and tests describe trees with them.
// Events are plain 12-byte values; none owns heap memory, so a list of a
// million events is one allocation. Offsets, token indexes and links are
// 32-bit, as in the tree: a parsed text is below 4 GiB.
//
// Forward links. To wrap an operand that is already parsed without copying
// its events, a parser appends the wrapper's `Enter` at the end of the list
// and links to it from the operand's outermost `Enter`: that event's
// `payload` holds the distance to the wrapper, and the wrapper is marked as
// forwarded (`length` 1), so the linear replay skips it. When the replay
// reaches an `Enter` with a link, it follows the chain and opens the nodes
// outermost first. Events made by `TreeEvent::enter` carry neither mark.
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

  std::uint32_t payload = 0; // Enter: forward link; Token: lexer index; Synthesized: start
  std::uint32_t length = 0;  // Enter: 1 when forwarded; Synthesized: length in bytes
  RawKind kind = 0;          // Enter, Synthesized
  Tag tag = Tag::Leave;

  static constexpr TreeEvent enter(CstKind kind) noexcept {
    return {0, 0, to_raw(kind), Tag::Enter};
  }
  static constexpr TreeEvent enter_raw(RawKind kind) noexcept { return {0, 0, kind, Tag::Enter}; }
  /// An `Enter` that a forward link opens; the linear replay passes over it.
  static constexpr TreeEvent forwarded_enter(CstKind kind) noexcept {
    return {0, 1, to_raw(kind), Tag::Enter};
  }
  static constexpr TreeEvent token(std::uint64_t index) noexcept {
    return {static_cast<std::uint32_t>(index), 0, 0, Tag::Token};
  }
  /// A token whose text is the source bytes `start` up to `end`: the roxygen
  /// builders split one lexer token into several tree tokens this way.
  static constexpr TreeEvent synthesized(CstKind kind, std::uint64_t start,
                                         std::uint64_t end) noexcept {
    return {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start),
            to_raw(kind), Tag::Synthesized};
  }
  static constexpr TreeEvent synthesized_raw(RawKind kind, std::uint64_t start,
                                             std::uint64_t end) noexcept {
    return {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start), kind,
            Tag::Synthesized};
  }
  static constexpr TreeEvent leave() noexcept { return {0, 0, 0, Tag::Leave}; }

  /// True for an `Enter` made by `forwarded_enter`.
  [[nodiscard]] constexpr bool is_forwarded() const noexcept {
    return tag == Tag::Enter && length == 1;
  }
  /// The distance from an `Enter` to the forwarded `Enter` of its wrapper;
  /// 0 when it has none.
  [[nodiscard]] constexpr std::uint64_t forward_link() const noexcept { return payload; }
  [[nodiscard]] constexpr std::uint64_t token_index() const noexcept { return payload; }
  [[nodiscard]] constexpr std::uint64_t start() const noexcept { return payload; }
  [[nodiscard]] constexpr std::uint64_t end() const noexcept {
    return std::uint64_t{payload} + length;
  }

  friend constexpr bool operator==(const TreeEvent &, const TreeEvent &) = default;
};
static_assert(sizeof(TreeEvent) == 12, "events stay three 32-bit words");

using EventList = std::vector<TreeEvent>;

/// Appends one empty `ERROR` node (`Enter ERROR`, `Leave`): the parser's mark
/// for a required part that is missing.
inline void push_empty_error(EventList &events) {
  events.push_back(TreeEvent::enter(CstKind::ERROR));
  events.push_back(TreeEvent::leave());
}

} // namespace orvex::cst
