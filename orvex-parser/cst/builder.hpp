// Building and splicing trees. `TreeBuilder` turns a stream of open-node,
// token and close-node steps into the flat arena in one pass; the R parser
// drives it directly while it parses, and its checkpoints let a parser wrap
// a finished operand in a new node (`start_node_at`) or drop a part parsed
// on trial (`rollback`). `replay_events` replays a list of events through
// it (tests over plain `SourceToken`s, and the roxygen blocks' event path
// that tests compare with the direct one), and `build_tree` replays a whole
// event list into a new tree; `replace_element` splices a separately built
// subtree into a tree, as incremental reparsing needs.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "orvex-base/discard_pages.hpp"
#include "orvex-base/shared_text.hpp"
#include "orvex-parser/cst/event.hpp"
#include "orvex-parser/cst/tree.hpp"

namespace orvex::cst {

/// Builds one tree. The builder opens the root itself: `finish()` closes it
/// with kind 0 (`ROOT` in R and DCF trees alike). A kind above
/// `SyntaxTree::kMaxRawKind` throws `InvariantError`. Tokens must come in text
/// order and tile the source: each starts where the previous one ended, and
/// the last ends at the end of the source. A breach of that, a close with no
/// open node, or a node still open at `finish()` throws `InvariantError`.
class TreeBuilder {
public:
  TreeBuilder(SharedText source, Language language);
  // It keeps pointers into its own arrays: a copy would write to the
  // original's. A move keeps them, as the arrays move with their storage.
  TreeBuilder(const TreeBuilder &) = delete;
  TreeBuilder &operator=(const TreeBuilder &) = delete;
  TreeBuilder(TreeBuilder &&) noexcept = default;
  TreeBuilder &operator=(TreeBuilder &&) noexcept = default;

  /// Reserves room for the given numbers of tokens and nodes (the root
  /// excluded), so that building allocates each array once.
  void reserve(std::size_t n_tokens, std::size_t n_nodes);

  /// Records the markdown mode the parse starts roxygen blocks in, so that
  /// a block's text can be read again as the file's parse would read it.
  void set_roxygen_markdown(bool markdown) noexcept { tree_->roxygen_markdown_ = markdown; }

  void start_node(RawKind kind) {
    if (kind > SyntaxTree::kMaxRawKind) [[unlikely]] {
      throw_bad_kind(kind);
    }
    push_open({kind, static_cast<std::uint32_t>(n_pending_), n_tokens_});
  }
  void start_node(CstKind kind) { start_node(to_raw(kind)); }
  /// Adds the token over the source bytes [start, end) to the innermost node.
  /// Inline: it runs once per token of every parse.
  [[gnu::always_inline]] void token(RawKind kind, std::uint32_t start, std::uint32_t end) {
    check_tiled(start, end);
    if (kind > SyntaxTree::kMaxRawKind) [[unlikely]] {
      throw_bad_kind(kind);
    }
    append_token(static_cast<std::uint8_t>(kind), end);
  }
  /// `token` for a kind that fits in a byte by its type, which needs no
  /// check: the R parser's kinds come from a table checked when compiled.
  [[gnu::always_inline]] void byte_kind_token(std::uint8_t kind, std::uint32_t start,
                                              std::uint32_t end) {
    check_tiled(start, end);
    append_token(kind, end);
  }
  void token(CstKind kind, std::uint32_t start, std::uint32_t end) {
    token(to_raw(kind), start, end);
  }
  /// Closes the innermost node. Inline: it runs once per node of every parse.
  void finish_node() {
    if (n_open_ <= 1) [[unlikely]] {
      throw_no_open_node();
    }
    const OpenNode node = open_at_[--n_open_];
    close_node(node);
  }

  /// A point of the build to come back to (`rollback`) or to open a node
  /// at after the fact (`start_node_at`).
  struct Checkpoint {
    std::uint32_t pending = 0; // finished children not yet in a parent
    std::uint32_t tokens = 0;
    std::uint32_t nodes = 0; // nodes closed
    std::uint32_t open = 0;  // nodes open, the root included
  };
  [[nodiscard]] Checkpoint checkpoint() const noexcept {
    return {static_cast<std::uint32_t>(n_pending_), n_tokens_, n_nodes_,
            static_cast<std::uint32_t>(n_open_)};
  }
  /// Opens a node of `kind` whose children begin at `at`: it takes in what
  /// was added since (one finished node or token, and what follows it), as
  /// if it had been opened there. The nodes open at `at` must still be open
  /// and no other: a parser wraps an operand it has finished this way.
  void start_node_at(const Checkpoint &at, RawKind kind) {
    if (kind > SyntaxTree::kMaxRawKind) [[unlikely]] {
      throw_bad_kind(kind);
    }
    if (at.open != n_open_ || at.pending > n_pending_) [[unlikely]] {
      throw_bad_checkpoint();
    }
    push_open({kind, at.pending, at.tokens});
  }
  void start_node_at(const Checkpoint &at, CstKind kind) { start_node_at(at, to_raw(kind)); }
  /// Drops every token and node added since `to`, the nodes opened since
  /// included, as if they had never been added. Nothing open at `to` may
  /// have closed since.
  void rollback(const Checkpoint &to);

  /// Faults in the next stretch of each large array ahead of the writes,
  /// many pages in one call, so that building a large tree does not take a
  /// page fault for every page. A parse calls it every few thousand tokens;
  /// the stretch is small, so what it faults in
  /// beyond the tree's final size stays small.
  void populate_ahead() noexcept;

  /// The end of the last token added so far.
  [[nodiscard]] std::uint32_t position() const noexcept { return position_; }
  [[nodiscard]] const SharedText &source() const noexcept { return tree_->source_; }

  /// Closes the root and returns the finished tree. The builder is spent.
  std::shared_ptr<const SyntaxTree> finish();
  /// `finish` over `text` in place of the builder's text: the same bytes, cut
  /// where the last token ends. A parser that reads past the part it builds
  /// keeps the rest out of the tree this way.
  std::shared_ptr<const SyntaxTree> finish_over(SharedText text);

private:
  // The token must start where the last one ended and end within the text.
  // One comparison covers both ends: from `position_`, a token that ends
  // before it starts has a length that wraps past any text's size.
  [[gnu::always_inline]] void check_tiled(std::uint32_t start, std::uint32_t end) const {
    static_assert(SyntaxTree::kMaxTextBytes < (std::uint64_t{1} << 32));
    if (start != position_ || end - start > source_size_ - start) [[unlikely]] {
      throw_untiled(start, end);
    }
  }
  [[gnu::always_inline]] void append_token(std::uint8_t kind, std::uint32_t end) {
    const std::uint32_t id = n_tokens_;
    if (id >= token_room_) [[unlikely]] {
      grow_tokens();
    }
    // A block's base: the nodes closed before its first token (block 0's
    // is set when the builder starts).
    if ((id & ((1U << SyntaxTree::kParentBlockShift) - 1)) == 0 && id != 0) [[unlikely]] {
      start_parent_block();
    }
    token_starts_at_[id + 1] = end;
    push_pending(CstElement::ref_of(TokenId(id)));
    n_tokens_ = id + 1;
    position_ = end;
    // The kind last: a byte store may alias any member, which the compiler
    // would then read again.
    token_kinds_at_[id] = kind;
  }

  [[gnu::always_inline]] void push_pending(std::uint32_t element) {
    if (n_pending_ == pending_room_) [[unlikely]] {
      grow_pending();
    }
    pending_at_[n_pending_++] = element;
  }
  void grow_pending();
  // Records the base of a new block of token parents: the nodes closed
  // before its first token. Out of line: it comes once per 64 tokens.
  [[gnu::noinline]] void start_parent_block();

  struct OpenNode {
    RawKind kind;
    std::uint32_t first_pending; // index in `pending_` of its first child
    std::uint32_t token_begin;
  };

  [[gnu::always_inline]] void push_open(const OpenNode &node) {
    if (n_open_ == open_room_) [[unlikely]] {
      grow_open();
    }
    open_at_[n_open_++] = node;
  }
  void grow_open();
  void close_node(const OpenNode &node);
  // Gives the tokens among `children` whose parent `id` is too far for a
  // delta their far-parent (or root) mark; out of line, it is rare.
  [[gnu::noinline]] void note_far_parents(const std::uint32_t *children, std::size_t n_children,
                                          std::uint32_t id);
  // Make room for more tokens, nodes, or `more` child references: each
  // array of the tree is sized ahead (its new entries left unset) and
  // written by index, and only the part in use is copied when it grows.
  void grow_tokens();
  void grow_nodes();
  void grow_children(std::size_t more);
  void set_token_room(std::size_t room);
  void set_node_room(std::size_t room);
  void set_child_room(std::size_t room);
  // Calls `each(data, capacity_bytes, used_bytes, mark)` for every array that
  // is faulted in ahead of its writes.
  template <typename F> void for_each_large_array(F &&each);
  [[noreturn]] void throw_untiled(std::uint32_t start, std::uint32_t end) const;
  [[noreturn]] void throw_too_many() const;
  [[noreturn]] static void throw_bad_checkpoint();
  [[noreturn]] static void throw_no_open_node();
  [[noreturn]] static void throw_bad_kind(RawKind kind);

  std::shared_ptr<SyntaxTree> tree_;
  // The open nodes, the root first: the first `n_open_` entries of `open_`.
  std::vector<OpenNode> open_;
  OpenNode *open_at_ = nullptr;
  std::size_t n_open_ = 0;
  std::size_t open_room_ = 0;
  // Finished children not yet in a parent: the first `n_pending_` entries
  // of `pending_`, which is sized ahead as the tree's arrays are.
  BuiltArray<std::uint32_t> pending_;
  std::size_t n_pending_ = 0;
  // Where each ascending run of the tree's far parents begins: a node's far
  // tokens come in text order, but a node closes after the nodes inside it,
  // whose tokens may come later. `finish()` merges the runs, which costs
  // the entries times the log of the runs instead of a sort.
  std::vector<std::size_t> far_runs_;
  std::uint32_t position_ = 0;
  std::uint64_t source_size_ = 0;
  // What the tree holds so far; its arrays are sized to the rooms, larger.
  std::uint32_t n_tokens_ = 0;
  std::uint32_t n_nodes_ = 0;
  std::size_t n_children_ = 0;
  std::size_t token_room_ = 0;
  std::size_t node_room_ = 0;
  std::size_t child_room_ = 0;
  std::array<PopulatedMark, 9> populated_{}; // how far each large array is faulted in
  // The data of the tree's arrays and of `pending_`, set again whenever one
  // is sized: the paths run per token and per node reach each in one load.
  std::uint32_t *token_starts_at_ = nullptr;
  std::uint8_t *token_kinds_at_ = nullptr;
  std::uint16_t *token_parents_at_ = nullptr;
  std::uint8_t *node_kinds_at_ = nullptr;
  std::uint32_t *node_parents_at_ = nullptr;
  std::uint32_t *node_child_begin_at_ = nullptr;
  std::uint16_t *node_token_counts_at_ = nullptr;
  std::uint32_t *node_token_end_at_ = nullptr;
  std::uint32_t *children_at_ = nullptr;
  std::uint32_t *pending_at_ = nullptr;
  std::size_t pending_room_ = 0;
};

/// The numbers of tokens and nodes that one part of a tree adds, so that the
/// builder can reserve its arrays exactly.
struct TreeSize {
  std::size_t n_tokens = 0;
  std::size_t n_nodes = 0;
};

/// What `Token` events index: `size()` entries, where entry `index` adds
/// `size_of(index)` tokens and nodes when `add(builder, index)` puts it into
/// the builder (one token, or a whole subtree for a token that expands).
template <typename T>
concept TokenSource = requires(const T &tokens, TreeBuilder &builder, std::size_t index) {
  { tokens.size() } -> std::convertible_to<std::size_t>;
  { tokens.size_of(index) } -> std::same_as<TreeSize>;
  tokens.add(builder, index);
};

/// A token as the plain token source receives it: a kind and a byte range.
struct SourceToken {
  std::uint32_t start;
  std::uint32_t end;
  RawKind kind;
};

/// The plain token source: each entry is one token of its own kind.
struct SourceTokens {
  std::span<const SourceToken> tokens;

  [[nodiscard]] std::size_t size() const noexcept { return tokens.size(); }
  [[nodiscard]] TreeSize size_of(std::size_t) const noexcept { return {1, 0}; }
  void add(TreeBuilder &builder, std::size_t index) const {
    const SourceToken &token = tokens[index];
    builder.token(token.kind, token.start, token.end);
  }
};

namespace detail {
[[noreturn]] void throw_replay_error(const char *what);
} // namespace detail

/// The numbers of tokens and nodes that `events` add to a tree.
template <TokenSource Tokens>
TreeSize count_events(const Tokens &tokens, std::span<const TreeEvent> events) {
  TreeSize size;
  for (const TreeEvent &event : events) {
    switch (event.tag) {
    case TreeEvent::Tag::Enter:
      ++size.n_nodes;
      break;
    case TreeEvent::Tag::Token:
      if (event.token_index() < tokens.size()) {
        const TreeSize part = tokens.size_of(event.token_index());
        size.n_tokens += part.n_tokens;
        size.n_nodes += part.n_nodes;
      }
      break;
    case TreeEvent::Tag::Synthesized:
      ++size.n_tokens;
      break;
    case TreeEvent::Tag::Leave:
      break;
    }
  }
  return size;
}

/// Replays `events` into `builder`: `Enter` opens a node (following forward
/// links, see event.hpp), `Token` adds entry `token_index()` of `tokens`,
/// `Synthesized` adds a token over its own range, `Leave` closes the
/// innermost node. A parser may hand its events over in pieces, each replayed
/// as soon as nothing will change it again, as long as every forward link
/// stays within its piece. The events must hold no `Enter` of the root (kind
/// 0), index only entries of `tokens` and cover the source once in text
/// order; otherwise `InvariantError` (also for a broken forward link).
template <TokenSource Tokens>
void replay_events(TreeBuilder &builder, const Tokens &tokens, std::span<const TreeEvent> events) {
  std::vector<RawKind> chain; // kinds of one forward chain, innermost first
  const std::size_t n_events = events.size();
  for (std::size_t i = 0; i < n_events; ++i) {
    const TreeEvent &event = events[i];
    switch (event.tag) {
    case TreeEvent::Tag::Enter: {
      if (event.is_forwarded()) {
        break;
      }
      if (event.kind == 0) {
        detail::throw_replay_error("the events open the root themselves");
      }
      if (event.forward_link() == 0) {
        builder.start_node(event.kind);
        break;
      }
      // A chain of wrappers: the links run from the innermost node out, and
      // the nodes open outermost first.
      chain.clear();
      std::size_t j = i;
      for (;;) {
        chain.push_back(events[j].kind);
        if (events[j].forward_link() == 0) {
          break;
        }
        if (events[j].forward_link() >= n_events - j) {
          detail::throw_replay_error("a forward link points past the events");
        }
        j += events[j].forward_link();
        if (!events[j].is_forwarded()) {
          detail::throw_replay_error("a forward link points to an unmarked event");
        }
      }
      for (auto kind = chain.rbegin(); kind != chain.rend(); ++kind) {
        builder.start_node(*kind);
      }
      break;
    }
    case TreeEvent::Tag::Token:
      if (event.token_index() >= tokens.size()) {
        detail::throw_replay_error("token index past the end of the token list");
      }
      tokens.add(builder, event.token_index());
      break;
    case TreeEvent::Tag::Synthesized:
      builder.token(event.kind, static_cast<std::uint32_t>(event.start()),
                    static_cast<std::uint32_t>(event.end()));
      break;
    case TreeEvent::Tag::Leave:
      builder.finish_node();
      break;
    }
  }
}

/// Replays `events` into a tree of `source` (see `replay_events`). The arrays
/// are reserved once from an exact count, so none grows while the tree is
/// built. The events must be balanced; otherwise `InvariantError`. An empty
/// event list over an empty text gives a childless root.
template <TokenSource Tokens>
std::shared_ptr<const SyntaxTree> build_tree(SharedText source, const Tokens &tokens,
                                             std::span<const TreeEvent> events,
                                             Language language = Language::R) {
  TreeBuilder builder(std::move(source), language);
  const TreeSize size = count_events(tokens, events);
  builder.reserve(size.n_tokens, size.n_nodes);
  replay_events(builder, tokens, events);
  return builder.finish();
}

/// `build_tree` over plain tokens.
std::shared_ptr<const SyntaxTree> build_tree(SharedText source, std::span<const SourceToken> tokens,
                                             std::span<const TreeEvent> events,
                                             Language language = Language::R);

/// Returns a new tree over `new_source` in which `old` (an element of `tree`)
/// is replaced by `replacement` (an element of another tree, possibly the
/// root, which is then spliced in as its children would be: a root stands for
/// the sequence of its children). `new_source` must be the old text with
/// `old`'s bytes replaced by `replacement`'s; otherwise `InvariantError`.
std::shared_ptr<const SyntaxTree> replace_element(const SyntaxTree &tree, CstElement old,
                                                  CstElement replacement, SharedText new_source);

/// Whether `now` is `before` with the node `old_node` (of `before`) replaced
/// by `new_node` (of `now`) and nothing else changed but what lies after
/// them: the same tokens (kinds, and starts moved by `delta` after the
/// node) and the same nodes (kinds, parents and children, their ids moved
/// by how many more the replacement has), element by element outside the
/// two subtrees. Both nodes must hold tokens and start at the same token;
/// false otherwise. Compares the arrays outside the subtrees in runs, so
/// it costs a pass over them and no walk.
bool same_outside(const SyntaxTree &before, CstNode old_node, const SyntaxTree &now,
                  CstNode new_node, std::int64_t delta);

} // namespace orvex::cst
