// The lossless syntax tree: one immutable flat arena per parsed text.
//
// The source text is stored once; a token is a record of its start, kind
// and parent, and its text is the slice of the source up to the next
// token's start. Nodes are numbered in the order they close (children before
// parents, the root last), and the children of every node are one contiguous
// range of a single child array. Every navigation step allocates nothing and
// is O(1), but for a token's siblings, which search its parent's children;
// handles are a tree pointer and a 32-bit id (`TokenId`, `NodeId`).
//
// Sizes: a token costs 7 bytes and a node 15 bytes, plus 4 bytes in the
// child array for each element. Real R source has about 0.26 tokens and
// 0.08 nodes per byte, so a tree costs about 4.1 bytes per source byte. An
// element's place in its parent's child range (its slot) is not stored: it
// is found from the parent's children, which are in text order.
//
// Handles do not own the tree. Whoever keeps handles must keep the tree alive
// through a `std::shared_ptr<const SyntaxTree>` (a parse result holds one). A
// tree is immutable after building and may be read from any number of
// threads at once.
#pragma once

#include <cstdint>
#include <expected>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvex-base/shared_text.hpp"
#include "orvex-parser/cst/ids.hpp"
#include "orvex-parser/cst/kind.hpp"
#include "orvex-parser/cst/text_span.hpp"

namespace orvex::cst {

class SyntaxTree;
class CstNode;
class CstToken;
class CstElement;

/// A node handle; the default value is "no node" and tests false.
class CstNode {
public:
  constexpr CstNode() noexcept = default;
  constexpr CstNode(const SyntaxTree *tree, NodeId id) noexcept : tree_(tree), id_(id) {}

  explicit constexpr operator bool() const noexcept { return tree_ != nullptr; }
  [[nodiscard]] const SyntaxTree *tree() const noexcept { return tree_; }
  /// The node's id in its tree: nodes are numbered in closing order.
  [[nodiscard]] NodeId id() const noexcept { return id_; }

  /// The kind of a node of an R tree; throws `InvariantError` on a DCF tree,
  /// whose kinds are read with `raw_kind()`.
  [[nodiscard]] CstKind kind() const;
  [[nodiscard]] RawKind raw_kind() const noexcept;
  /// From the start of the first token to the end of the last one; a node
  /// without tokens has an empty span where it stands.
  [[nodiscard]] TextSpan span() const noexcept;
  /// The source bytes below the node (a view into the tree's source).
  [[nodiscard]] std::string_view text() const noexcept;

  /// None for the root.
  [[nodiscard]] CstNode parent() const noexcept;
  [[nodiscard]] std::uint32_t child_count() const noexcept;
  /// The `index`-th child; none past the last.
  [[nodiscard]] CstElement child(std::uint32_t index) const noexcept;
  [[nodiscard]] CstElement first_child() const noexcept;
  [[nodiscard]] CstElement last_child() const noexcept;
  /// The first child that is a node, skipping tokens; none when there is none.
  [[nodiscard]] CstNode first_child_node() const noexcept;
  [[nodiscard]] CstElement next_sibling() const noexcept;
  [[nodiscard]] CstElement prev_sibling() const noexcept;
  [[nodiscard]] CstNode next_sibling_node() const noexcept;
  [[nodiscard]] CstNode prev_sibling_node() const noexcept;
  /// The first and last token below the node; none for a node without tokens.
  [[nodiscard]] CstToken first_token() const noexcept;
  [[nodiscard]] CstToken last_token() const noexcept;

  /// The children in order, as elements.
  class Children;
  [[nodiscard]] Children children() const noexcept;

  /// Enter/leave events over this subtree, tokens included; see `Preorder`.
  class Preorder;
  [[nodiscard]] Preorder preorder() const noexcept;

  /// The smallest element below this node whose span contains `span`: the
  /// token when the span lies within one token, and for an empty span the
  /// token that starts there (the last token at the very end). None when the
  /// span is not within this node's span.
  [[nodiscard]] CstElement covering_element(TextSpan span) const noexcept;

  friend bool operator==(CstNode a, CstNode b) noexcept {
    return a.tree_ == b.tree_ && a.id_ == b.id_;
  }

private:
  const SyntaxTree *tree_ = nullptr;
  NodeId id_;
};

/// A token handle; the default value is "no token" and tests false.
class CstToken {
public:
  constexpr CstToken() noexcept = default;
  constexpr CstToken(const SyntaxTree *tree, TokenId id) noexcept : tree_(tree), id_(id) {}

  explicit constexpr operator bool() const noexcept { return tree_ != nullptr; }
  [[nodiscard]] const SyntaxTree *tree() const noexcept { return tree_; }
  /// The token's id: tokens are numbered in text order.
  [[nodiscard]] TokenId id() const noexcept { return id_; }

  /// The kind of a token of an R tree; throws `InvariantError` on a DCF tree.
  [[nodiscard]] CstKind kind() const;
  [[nodiscard]] RawKind raw_kind() const noexcept;
  [[nodiscard]] TextSpan span() const noexcept;
  [[nodiscard]] std::string_view text() const noexcept;

  [[nodiscard]] CstNode parent() const noexcept;
  [[nodiscard]] CstElement next_sibling() const noexcept;
  [[nodiscard]] CstElement prev_sibling() const noexcept;
  /// The neighbouring token in text order, wherever it sits in the tree.
  [[nodiscard]] CstToken next_token() const noexcept;
  [[nodiscard]] CstToken prev_token() const noexcept;

  friend bool operator==(CstToken a, CstToken b) noexcept {
    return a.tree_ == b.tree_ && a.id_ == b.id_;
  }

private:
  const SyntaxTree *tree_ = nullptr;
  TokenId id_;
};

/// Either a node or a token; the default value is neither and tests false.
class CstElement {
public:
  constexpr CstElement() noexcept = default;
  CstElement(CstNode node) noexcept // NOLINT: a node is an element
      : tree_(node.tree()), ref_(node ? ref_of(node.id()) : 0) {}
  CstElement(CstToken token) noexcept // NOLINT: a token is an element
      : tree_(token.tree()), ref_(token ? ref_of(token.id()) : 0) {}

  explicit constexpr operator bool() const noexcept { return tree_ != nullptr; }
  [[nodiscard]] bool is_node() const noexcept { return tree_ && (ref_ & kTokenBit) == 0; }
  [[nodiscard]] bool is_token() const noexcept { return tree_ && (ref_ & kTokenBit) != 0; }
  /// The node, or none when this is a token or empty.
  [[nodiscard]] CstNode as_node() const noexcept {
    return is_node() ? CstNode(tree_, node_of(ref_)) : CstNode();
  }
  /// The token, or none when this is a node or empty.
  [[nodiscard]] CstToken as_token() const noexcept {
    return is_token() ? CstToken(tree_, token_of(ref_)) : CstToken();
  }

  [[nodiscard]] CstKind kind() const;
  [[nodiscard]] RawKind raw_kind() const noexcept;
  [[nodiscard]] TextSpan span() const noexcept;
  [[nodiscard]] std::string_view text() const noexcept;
  [[nodiscard]] CstNode parent() const noexcept;
  [[nodiscard]] CstElement next_sibling() const noexcept;
  [[nodiscard]] CstElement prev_sibling() const noexcept;

  friend bool operator==(CstElement a, CstElement b) noexcept {
    return a.tree_ == b.tree_ && a.ref_ == b.ref_;
  }

  /// Element references as the child array stores them: a token's id with
  /// the top bit set, or a node's id. `ref_of` encodes an id; `is_token_ref`,
  /// `token_of` and `node_of` decode a reference.
  static constexpr std::uint32_t kTokenBit = 0x8000'0000U;
  [[nodiscard]] static constexpr std::uint32_t ref_of(TokenId id) noexcept {
    return id.value() | kTokenBit;
  }
  [[nodiscard]] static constexpr std::uint32_t ref_of(NodeId id) noexcept { return id.value(); }
  [[nodiscard]] static constexpr bool is_token_ref(std::uint32_t ref) noexcept {
    return (ref & kTokenBit) != 0;
  }
  [[nodiscard]] static constexpr TokenId token_of(std::uint32_t ref) noexcept {
    return TokenId(ref & ~kTokenBit);
  }
  [[nodiscard]] static constexpr NodeId node_of(std::uint32_t ref) noexcept { return NodeId(ref); }
  constexpr CstElement(const SyntaxTree *tree, std::uint32_t ref) noexcept
      : tree_(tree), ref_(ref) {}
  [[nodiscard]] std::uint32_t ref() const noexcept { return ref_; }

private:
  const SyntaxTree *tree_ = nullptr;
  std::uint32_t ref_ = 0;
};

/// An allocator whose `resize` leaves new scalar entries unset, for arrays
/// that are written by index right after they grow.
template <typename T> struct UnsetOnResize : std::allocator<T> {
  template <typename U> struct rebind { using other = UnsetOnResize<U>; };
  UnsetOnResize() = default;
  template <typename U>
  UnsetOnResize(const UnsetOnResize<U> &) noexcept {} // NOLINT: rebinding converts
  template <typename U> void construct(U *place) noexcept { ::new (static_cast<void *>(place)) U; }
  template <typename U, typename... Args> void construct(U *place, Args &&...args) {
    ::new (static_cast<void *>(place)) U(std::forward<Args>(args)...);
  }
};

/// An array of the tree that the builder sizes ahead and writes by index.
template <typename T> using BuiltArray = std::vector<T, UnsetOnResize<T>>;

/// The immutable arena of one parse. Built only by `TreeBuilder`.
class SyntaxTree {
public:
  /// Most tokens or nodes one tree can hold: ids are 31 bits in the child array.
  static constexpr std::uint32_t kMaxElements = CstElement::kTokenBit - 1;
  /// The largest raw kind a tree stores: kinds take one byte each.
  static constexpr RawKind kMaxRawKind = 0xFF;
  /// The longest source a tree can hold: offsets are 32-bit and the end of
  /// the text must stay below 2^32 - 1.
  static constexpr std::uint64_t kMaxTextBytes = 0xFFFF'FFFEULL;

  [[nodiscard]] CstNode root() const noexcept {
    return CstNode(this, NodeId(static_cast<std::uint32_t>(node_kinds_.size() - 1)));
  }
  [[nodiscard]] const SharedText &source() const noexcept { return source_; }
  [[nodiscard]] std::string_view text() const noexcept { return source_.view(); }
  [[nodiscard]] Language language() const noexcept { return language_; }
  /// The markdown mode the parse started roxygen blocks in.
  [[nodiscard]] bool roxygen_markdown() const noexcept { return roxygen_markdown_; }
  [[nodiscard]] std::uint32_t token_count() const noexcept {
    return static_cast<std::uint32_t>(token_kinds_.size());
  }
  [[nodiscard]] std::uint32_t node_count() const noexcept {
    return static_cast<std::uint32_t>(node_kinds_.size());
  }
  /// The token with `id`; none for `TokenId::kNone` or an id past the last.
  [[nodiscard]] CstToken token(TokenId id) const noexcept {
    return id.value() < token_count() ? CstToken(this, id) : CstToken();
  }
  /// The node with `id`; none for `NodeId::kNone` or an id past the root.
  [[nodiscard]] CstNode node(NodeId id) const noexcept {
    return id.value() < node_count() ? CstNode(this, id) : CstNode();
  }
  /// The token whose span contains `offset`; the last token when `offset` is
  /// the end of the text; none for a tree without tokens or past the end.
  [[nodiscard]] CstToken token_at_offset(std::uint32_t offset) const noexcept;

  /// Bytes held by the arena, the source included.
  [[nodiscard]] std::size_t memory_bytes() const noexcept;

private:
  friend class TreeBuilder;
  friend std::shared_ptr<const SyntaxTree> replace_element(const SyntaxTree &, CstElement,
                                                           CstElement, SharedText);
  friend bool same_outside(const SyntaxTree &, CstNode, const SyntaxTree &, CstNode, std::int64_t);
  friend std::expected<void, std::string> verify(const SyntaxTree &);
  friend class CstNode;
  friend class CstToken;
  friend class CstElement;
  // Lets the tests of `verify` break a copy of a tree on purpose.
  friend struct TreeTestAccess;

  [[nodiscard]] CstElement element(std::uint32_t ref) const noexcept {
    return CstElement(this, ref);
  }
  [[nodiscard]] CstElement sibling_at(NodeId parent, std::uint32_t slot) const noexcept;
  [[nodiscard]] CstElement next_in(NodeId parent, std::uint32_t slot) const noexcept;
  [[nodiscard]] CstElement prev_in(NodeId parent, std::uint32_t slot) const noexcept;
  [[nodiscard]] NodeId node_parent(NodeId node) const noexcept {
    return NodeId(node_parents_[node.value()]);
  }
  [[nodiscard]] NodeId token_parent(TokenId token) const noexcept {
    const std::uint16_t delta = token_parents_[token.value()];
    if (delta < kFarParent) [[likely]] {
      return NodeId(token_parent_bases_[token.value() >> kParentBlockShift] + delta);
    }
    return delta == kRootParent ? NodeId(static_cast<std::uint32_t>(node_kinds_.size() - 1))
                                : far_token_parent(token);
  }
  /// The first token of node `node` (for an empty node, the token after it).
  [[nodiscard]] std::uint32_t node_token_begin(std::uint32_t node) const noexcept {
    const std::uint16_t count = node_token_counts_[node];
    if (count != kManyTokens) [[likely]] {
      return node_token_end_[node] - count;
    }
    return large_node_token_begin(node);
  }
  [[nodiscard]] std::uint32_t large_node_token_begin(std::uint32_t node) const noexcept;
  /// The parent of a token whose delta is `kFarParent`, from `far_parents_`.
  [[nodiscard]] NodeId far_token_parent(TokenId token) const noexcept;
  /// The index in `children_` of `token` or `node`: a short child range is
  /// scanned, a long one searched by the token each child starts at. The
  /// root has no slot; `node_slot` must not be asked for it.
  [[nodiscard]] std::uint32_t token_slot(TokenId token) const noexcept {
    return slot_of(CstElement::ref_of(token), token_parent(token).value(), token.value());
  }
  [[nodiscard]] std::uint32_t node_slot(NodeId node) const noexcept {
    return slot_of(CstElement::ref_of(node), node_parents_[node.value()],
                   node_token_begin(node.value()));
  }
  /// The slot of the child `ref` of `parent` whose first token (for an empty
  /// node, the token after it) is `begin`.
  [[nodiscard]] std::uint32_t slot_of(std::uint32_t ref, std::uint32_t parent,
                                      std::uint32_t begin) const noexcept;

  SharedText source_;
  Language language_ = Language::R;
  bool roxygen_markdown_ = false;

  // Tokens, in text order, indexed by `TokenId::value()`. `token_starts_` has
  // one more entry than there are tokens: the end of the text, so a token
  // ends where the next one starts. Kinds are stored in one byte: no grammar
  // has more than 256.
  BuiltArray<std::uint32_t> token_starts_;
  BuiltArray<std::uint8_t> token_kinds_;
  // A token's parent in two bytes. A node closes after each of its tokens
  // is added, so a token's parent is at least the number of nodes closed
  // before it; for each block of 64 tokens, `token_parent_bases_` holds
  // that number for the block's first token, and a token's parent is its
  // block's base plus its delta. The root (the parent of the blank lines and
  // comments between top-level statements) is `kRootParent`. A delta of
  // 0xFFFE or more, from a token whose parent closes more than 65,533 nodes
  // later (a long braced body), is `kFarParent`: the parent is then in
  // `far_parents_`, sorted by token. Deltas are written by index as nodes
  // close, after a resize that leaves the new entries unset: zero-filling
  // them first would touch every page twice.
  static constexpr std::uint32_t kParentBlockShift = 6;
  static constexpr std::uint16_t kRootParent = 0xFFFF;
  static constexpr std::uint16_t kFarParent = 0xFFFE;
  BuiltArray<std::uint16_t> token_parents_;
  std::vector<std::uint32_t> token_parent_bases_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> far_parents_; // (token, parent)

  // Nodes, in closing order, indexed by `NodeId::value()`. The children of
  // node n are children_[node_child_begin_[n], node_child_begin_[n + 1]); it
  // covers the tokens [node_token_begin(n), node_token_end_[n]). The root's
  // parent is `NodeId::kNoneValue`. Token ends rise with the closing order;
  // the first token is kept as the number of tokens covered, in two bytes:
  // a node of 65,535 tokens or more (the root, a long function) has
  // `kManyTokens` there and its first token in `large_nodes_`, by node.
  BuiltArray<std::uint8_t> node_kinds_;
  BuiltArray<std::uint32_t> node_parents_;
  BuiltArray<std::uint32_t> node_child_begin_; // one extra entry at the end
  static constexpr std::uint16_t kManyTokens = 0xFFFF;
  BuiltArray<std::uint16_t> node_token_counts_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> large_nodes_; // (node, first token)
  BuiltArray<std::uint32_t> node_token_end_;

  BuiltArray<std::uint32_t> children_; // element references
};

using TreePtr = std::shared_ptr<const SyntaxTree>;

class CstNode::Children {
public:
  class iterator {
  public:
    using value_type = CstElement;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const SyntaxTree *tree, const std::uint32_t *slot) : tree_(tree), slot_(slot) {}
    CstElement operator*() const noexcept { return CstElement(tree_, *slot_); }
    iterator &operator++() noexcept {
      ++slot_;
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator old = *this;
      ++slot_;
      return old;
    }
    friend bool operator==(iterator a, iterator b) noexcept { return a.slot_ == b.slot_; }

  private:
    const SyntaxTree *tree_ = nullptr;
    const std::uint32_t *slot_ = nullptr;
  };

  Children() = default;
  Children(const SyntaxTree *tree, const std::uint32_t *begin, const std::uint32_t *end)
      : tree_(tree), begin_(begin), end_(end) {}
  [[nodiscard]] iterator begin() const noexcept { return {tree_, begin_}; }
  [[nodiscard]] iterator end() const noexcept { return {tree_, end_}; }
  [[nodiscard]] std::size_t size() const noexcept {
    return static_cast<std::size_t>(end_ - begin_);
  }
  [[nodiscard]] bool empty() const noexcept { return begin_ == end_; }

private:
  const SyntaxTree *tree_ = nullptr;
  const std::uint32_t *begin_ = nullptr;
  const std::uint32_t *end_ = nullptr;
};

/// One step of a preorder walk: entering a node, a token, or leaving a node.
struct WalkEvent {
  enum class Kind : std::uint8_t { Enter, Token, Leave };
  Kind kind;
  CstElement element;
};

/// A preorder walk over a subtree, tokens included: `Enter` a node, then its
/// children in order, then `Leave` it; a token gives one `Token` event. It
/// keeps no stack, only the slot of the current element in the child array:
/// each step follows parent links and the next slot, O(1), but for leaving a
/// node, which finds that node's own slot among its parent's children (a
/// short scan, or a binary search of a long child list).
class CstNode::Preorder {
public:
  class iterator {
  public:
    using value_type = WalkEvent;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(CstNode top, WalkEvent event, bool done) : top_(top), event_(event), done_(done) {}
    WalkEvent operator*() const noexcept { return event_; }
    iterator &operator++() noexcept;
    iterator operator++(int) noexcept {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator &a, const iterator &b) noexcept {
      return a.done_ == b.done_ &&
             (a.done_ || (a.event_.kind == b.event_.kind && a.event_.element == b.event_.element));
    }
    /// Moves past the current node's subtree: the next event is its `Leave`.
    /// Only meaningful right after an `Enter`.
    void skip_subtree() noexcept;

  private:
    CstNode top_;
    WalkEvent event_{WalkEvent::Kind::Enter, {}};
    std::uint32_t slot_ = 0; // of `event_.element` in `children_`, below the top
    bool done_ = true;
  };

  explicit Preorder(CstNode top) : top_(top) {}
  [[nodiscard]] iterator begin() const noexcept {
    return top_ ? iterator(top_, {WalkEvent::Kind::Enter, top_}, false) : end();
  }
  [[nodiscard]] iterator end() const noexcept { return {}; }

private:
  CstNode top_;
};

// The accessors every pass calls for each element, inline.

namespace detail {
[[noreturn]] void throw_not_r();
} // namespace detail

inline CstKind CstNode::kind() const {
  if (tree_->language_ != Language::R) [[unlikely]] {
    detail::throw_not_r();
  }
  return kind_from_raw(tree_->node_kinds_[id_.value()]);
}

inline RawKind CstNode::raw_kind() const noexcept { return tree_->node_kinds_[id_.value()]; }

inline TextSpan CstNode::span() const noexcept {
  return {tree_->token_starts_[tree_->node_token_begin(id_.value())],
          tree_->token_starts_[tree_->node_token_end_[id_.value()]]};
}

inline std::string_view CstNode::text() const noexcept {
  const TextSpan s = span();
  return tree_->text().substr(s.start, s.length());
}

inline CstKind CstToken::kind() const {
  if (tree_->language_ != Language::R) [[unlikely]] {
    detail::throw_not_r();
  }
  return kind_from_raw(tree_->token_kinds_[id_.value()]);
}

inline RawKind CstToken::raw_kind() const noexcept { return tree_->token_kinds_[id_.value()]; }

inline TextSpan CstToken::span() const noexcept {
  return {tree_->token_starts_[id_.value()], tree_->token_starts_[id_.value() + 1]};
}

inline std::string_view CstToken::text() const noexcept {
  const TextSpan s = span();
  return tree_->text().substr(s.start, s.length());
}

inline CstKind CstElement::kind() const {
  return is_token() ? as_token().kind() : as_node().kind();
}

inline RawKind CstElement::raw_kind() const noexcept {
  return is_token() ? as_token().raw_kind() : as_node().raw_kind();
}

inline TextSpan CstElement::span() const noexcept {
  return is_token() ? as_token().span() : as_node().span();
}

inline std::string_view CstElement::text() const noexcept {
  return is_token() ? as_token().text() : as_node().text();
}

/// True for a token of a trivia kind (`WHITESPACE`, `NEWLINE`, `COMMENT`);
/// a node never is. Reads the stored kind, so it never throws.
inline bool is_trivia(CstElement element) noexcept {
  return element.is_token() && is_trivia(kind_from_raw(element.raw_kind()));
}

inline CstElement SyntaxTree::sibling_at(NodeId parent, std::uint32_t slot) const noexcept {
  if (parent.is_none() || slot < node_child_begin_[parent.value()] ||
      slot >= node_child_begin_[parent.value() + 1]) {
    return {};
  }
  return element(children_[slot]);
}

inline CstElement SyntaxTree::next_in(NodeId parent, std::uint32_t slot) const noexcept {
  return sibling_at(parent, slot + 1);
}

inline CstElement SyntaxTree::prev_in(NodeId parent, std::uint32_t slot) const noexcept {
  return slot == 0 ? CstElement() : sibling_at(parent, slot - 1);
}

inline CstElement CstNode::next_sibling() const noexcept {
  const NodeId parent = tree_->node_parent(id_);
  return parent.is_none() ? CstElement() : tree_->next_in(parent, tree_->node_slot(id_));
}

inline CstElement CstNode::prev_sibling() const noexcept {
  const NodeId parent = tree_->node_parent(id_);
  return parent.is_none() ? CstElement() : tree_->prev_in(parent, tree_->node_slot(id_));
}

inline CstElement CstToken::next_sibling() const noexcept {
  return tree_->next_in(tree_->token_parent(id_), tree_->token_slot(id_));
}

inline CstElement CstToken::prev_sibling() const noexcept {
  return tree_->prev_in(tree_->token_parent(id_), tree_->token_slot(id_));
}

inline CstElement CstElement::next_sibling() const noexcept {
  return is_token() ? as_token().next_sibling() : as_node().next_sibling();
}

inline CstElement CstElement::prev_sibling() const noexcept {
  return is_token() ? as_token().prev_sibling() : as_node().prev_sibling();
}

inline std::uint32_t CstNode::child_count() const noexcept {
  return tree_->node_child_begin_[id_.value() + 1] - tree_->node_child_begin_[id_.value()];
}

inline CstElement CstNode::child(std::uint32_t index) const noexcept {
  if (index >= child_count()) {
    return {};
  }
  return tree_->element(tree_->children_[tree_->node_child_begin_[id_.value()] + index]);
}

} // namespace orvex::cst
