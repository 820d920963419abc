#include "orvex-parser/cst/tree.hpp"

#include <algorithm>

#include "orvex-base/error.hpp"

namespace orvex::cst {

namespace detail {

void throw_not_r() {
  throw InvariantError("a DCF tree's kinds are read with raw_kind(), never as R kinds");
}

} // namespace detail

// ---------------------------------------------------------------- SyntaxTree

CstToken SyntaxTree::token_at_offset(std::uint32_t offset) const noexcept {
  const std::uint32_t n = token_count();
  if (n == 0 || offset > token_starts_[n]) {
    return {};
  }
  if (offset == token_starts_[n]) {
    return CstToken(this, TokenId(n - 1));
  }
  // The last token starting at or before `offset`; empty tokens before it
  // are passed over because upper_bound lands after equal starts.
  auto it = std::upper_bound(token_starts_.begin(), token_starts_.begin() + n, offset);
  return CstToken(this, TokenId(static_cast<std::uint32_t>(it - token_starts_.begin() - 1)));
}

namespace {

// The slot the last search on this thread found. Walks over a child list
// step from sibling to sibling, so the next element searched for usually
// stands a few slots after it. It is only a hint: a slot is taken only when
// the child array of the tree at hand holds the element there, whatever
// tree the hint came from.
thread_local std::uint32_t last_slot = 0;

} // namespace

std::uint32_t SyntaxTree::slot_of(std::uint32_t ref, std::uint32_t parent,
                                  std::uint32_t begin) const noexcept {
  const std::uint32_t *const first = children_.data() + node_child_begin_[parent];
  const std::uint32_t *const last = children_.data() + node_child_begin_[parent + 1];
  const std::uint32_t *const hint = children_.data() + last_slot;
  if (hint >= first && hint < last) {
    // A few slots after the hint (the next sibling, past a node), then the
    // one before it (a walk backwards).
    constexpr std::ptrdiff_t kAhead = 4;
    const std::uint32_t *const stop = last - hint > kAhead ? hint + kAhead : last;
    for (const std::uint32_t *near = hint; near != stop; ++near) {
      if (*near == ref) {
        last_slot = static_cast<std::uint32_t>(near - children_.data());
        return last_slot;
      }
    }
    if (hint != first && hint[-1] == ref) {
      last_slot = static_cast<std::uint32_t>(hint - 1 - children_.data());
      return last_slot;
    }
  }
  const std::uint32_t *at = first;
  constexpr std::ptrdiff_t kScanned = 16;
  if (last - first > kScanned) {
    // Children stand in text order: a token child starts at its own id, a
    // node child at its first token (an empty node at the token after it).
    // The first child that starts at `begin` is the one sought or an empty
    // node before it.
    at = std::partition_point(first, last, [this, begin](std::uint32_t child) {
      const std::uint32_t child_begin = CstElement::is_token_ref(child)
                                            ? CstElement::token_of(child).value()
                                            : node_token_begin(child);
      return child_begin < begin;
    });
  }
  while (at != last && *at != ref) {
    ++at;
  }
  last_slot = static_cast<std::uint32_t>(at - children_.data());
  return last_slot;
}

namespace {

// The value kept for `key` in a table of (key, value) pairs sorted by key,
// or null when the key is not there.
const std::uint32_t *
find_in_table(const std::vector<std::pair<std::uint32_t, std::uint32_t>> &table,
              std::uint32_t key) noexcept {
  const auto at = std::lower_bound(table.begin(), table.end(), key,
                                   [](const std::pair<std::uint32_t, std::uint32_t> &entry,
                                      std::uint32_t sought) { return entry.first < sought; });
  return at != table.end() && at->first == key ? &at->second : nullptr;
}

} // namespace

std::uint32_t SyntaxTree::large_node_token_begin(std::uint32_t node) const noexcept {
  // Large nodes are noted as they close, so the table is in node order. A
  // node missing from it reads as empty; `verify` reports it.
  const std::uint32_t *begin = find_in_table(large_nodes_, node);
  return begin != nullptr ? *begin : node_token_end_[node];
}

NodeId SyntaxTree::far_token_parent(TokenId token) const noexcept {
  const std::uint32_t *parent = find_in_table(far_parents_, token.value());
  return parent != nullptr ? NodeId(*parent) : NodeId::kNone;
}

std::size_t SyntaxTree::memory_bytes() const noexcept {
  auto bytes = [](const auto &v) { return v.capacity() * sizeof(v[0]); };
  return sizeof(*this) + source_.size() + bytes(token_starts_) + bytes(token_kinds_) +
         bytes(token_parents_) + bytes(token_parent_bases_) + bytes(far_parents_) +
         bytes(node_kinds_) + bytes(node_parents_) + bytes(node_child_begin_) +
         bytes(node_token_counts_) + bytes(large_nodes_) + bytes(node_token_end_) +
         bytes(children_);
}

// ------------------------------------------------------------------- CstNode

CstNode CstNode::parent() const noexcept {
  const NodeId parent = tree_->node_parent(id_);
  return parent.is_none() ? CstNode() : CstNode(tree_, parent);
}

CstElement CstNode::first_child() const noexcept { return child(0); }

CstElement CstNode::last_child() const noexcept {
  std::uint32_t n = child_count();
  return n == 0 ? CstElement() : child(n - 1);
}

CstNode CstNode::first_child_node() const noexcept {
  for (std::uint32_t slot = tree_->node_child_begin_[id_.value()];
       slot < tree_->node_child_begin_[id_.value() + 1]; ++slot) {
    const std::uint32_t ref = tree_->children_[slot];
    if (!CstElement::is_token_ref(ref)) {
      return CstNode(tree_, CstElement::node_of(ref));
    }
  }
  return {};
}

CstNode CstNode::next_sibling_node() const noexcept {
  for (CstElement e = next_sibling(); e; e = e.next_sibling()) {
    if (e.is_node()) {
      return e.as_node();
    }
  }
  return {};
}

CstNode CstNode::prev_sibling_node() const noexcept {
  for (CstElement e = prev_sibling(); e; e = e.prev_sibling()) {
    if (e.is_node()) {
      return e.as_node();
    }
  }
  return {};
}

CstToken CstNode::first_token() const noexcept {
  const std::uint32_t begin = tree_->node_token_begin(id_.value());
  return begin < tree_->node_token_end_[id_.value()] ? CstToken(tree_, TokenId(begin)) : CstToken();
}

CstToken CstNode::last_token() const noexcept {
  const std::uint32_t end = tree_->node_token_end_[id_.value()];
  return tree_->node_token_begin(id_.value()) < end ? CstToken(tree_, TokenId(end - 1))
                                                    : CstToken();
}

CstNode::Children CstNode::children() const noexcept {
  const std::uint32_t *base = tree_->children_.data();
  return Children(tree_, base + tree_->node_child_begin_[id_.value()],
                  base + tree_->node_child_begin_[id_.value() + 1]);
}

CstNode::Preorder CstNode::preorder() const noexcept { return Preorder(*this); }

CstElement CstNode::covering_element(TextSpan range) const noexcept {
  const TextSpan own = span();
  if (range.start > range.end || !own.contains(range)) {
    return {};
  }
  if (!first_token()) {
    return *this;
  }
  // The token holding the range's first byte lies below this node, because
  // the node's span is exactly the span of its tokens. An empty range at the
  // node's end belongs to its last token.
  CstToken token = range.start == own.end ? last_token() : tree_->token_at_offset(range.start);
  if (token.span().contains(range)) {
    return token;
  }
  for (CstNode node = token.parent(); node != *this; node = node.parent()) {
    if (node.span().contains(range)) {
      return node;
    }
  }
  return *this;
}

// ------------------------------------------------------------------ CstToken

CstNode CstToken::parent() const noexcept { return CstNode(tree_, tree_->token_parent(id_)); }

CstToken CstToken::next_token() const noexcept { return tree_->token(TokenId(id_.value() + 1)); }

CstToken CstToken::prev_token() const noexcept {
  return id_.value() == 0 ? CstToken() : CstToken(tree_, TokenId(id_.value() - 1));
}

// ---------------------------------------------------------------- CstElement

CstNode CstElement::parent() const noexcept {
  return is_token() ? as_token().parent() : as_node().parent();
}

// ------------------------------------------------------------------ Preorder

CstNode::Preorder::iterator &CstNode::Preorder::iterator::operator++() noexcept {
  if (done_) {
    return *this;
  }
  const SyntaxTree &tree = *top_.tree();
  if (event_.kind == WalkEvent::Kind::Enter) {
    const std::uint32_t node = event_.element.ref();
    const std::uint32_t first = tree.node_child_begin_[node];
    if (first < tree.node_child_begin_[node + 1]) {
      slot_ = first;
      const CstElement child = tree.element(tree.children_[first]);
      event_ = {child.is_node() ? WalkEvent::Kind::Enter : WalkEvent::Kind::Token, child};
    } else {
      event_.kind = WalkEvent::Kind::Leave;
    }
    return *this;
  }
  // After a token or a leave: the next sibling, else leave the parent.
  if (event_.element == CstElement(top_)) {
    done_ = true;
    return *this;
  }
  const std::uint32_t ref = event_.element.ref();
  const NodeId parent = CstElement::is_token_ref(ref) ? tree.token_parent(CstElement::token_of(ref))
                                                      : tree.node_parent(CstElement::node_of(ref));
  const std::uint32_t next = slot_ + 1;
  if (next < tree.node_child_begin_[parent.value() + 1]) {
    slot_ = next;
    const CstElement sibling = tree.element(tree.children_[next]);
    event_ = {sibling.is_node() ? WalkEvent::Kind::Enter : WalkEvent::Kind::Token, sibling};
  } else {
    // The walk leaves the parent next; only a node below the top goes on
    // after that, from its own slot.
    if (CstNode(&tree, parent) != top_) {
      slot_ = tree.node_slot(parent);
    }
    event_ = {WalkEvent::Kind::Leave, CstNode(&tree, parent)};
  }
  return *this;
}

void CstNode::Preorder::iterator::skip_subtree() noexcept {
  if (!done_ && event_.kind == WalkEvent::Kind::Enter) {
    event_.kind = WalkEvent::Kind::Leave;
  }
}

} // namespace orvex::cst
