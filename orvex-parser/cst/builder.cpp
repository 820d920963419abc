#include "orvex-parser/cst/builder.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "orvex-base/discard_pages.hpp"
#include "orvex-base/error.hpp"

namespace orvex::cst {

namespace {

std::uint32_t checked_size(std::size_t size) {
  if (size > SyntaxTree::kMaxElements) {
    throw InvariantError("tree builder: more than 2^31 tokens or nodes in one tree");
  }
  return static_cast<std::uint32_t>(size);
}

} // namespace

TreeBuilder::TreeBuilder(SharedText source, Language language)
    : tree_(std::make_shared<SyntaxTree>()) {
  if (source.size() > SyntaxTree::kMaxTextBytes) {
    throw InvariantError("tree builder: a parsed text must be smaller than 4 GiB");
  }
  source_size_ = source.size();
  tree_->source_ = std::move(source);
  tree_->language_ = language;
  set_token_room(0);
  tree_->token_starts_[0] = 0;
  // Block 0 starts with no node closed yet: a lower bound of every base.
  tree_->token_parent_bases_.push_back(0);
  set_node_room(0);
  tree_->node_child_begin_[0] = 0;
  push_open({0, 0, 0});
}

void TreeBuilder::reserve(std::size_t n_tokens, std::size_t n_nodes) {
  SyntaxTree &t = *tree_;
  if (n_tokens > token_room_) {
    set_token_room(n_tokens);
  }
  t.token_parent_bases_.reserve((n_tokens >> SyntaxTree::kParentBlockShift) + 1);
  // The root too.
  if (n_nodes + 1 > node_room_) {
    set_node_room(n_nodes + 1);
  }
  if (n_tokens + n_nodes > child_room_) {
    set_child_room(n_tokens + n_nodes);
  }
}

namespace {

// Resizes `array` to `room` entries (and `extra` more) of which the first
// `used` hold values: growing copies only those, and the new entries are
// left unset.
template <typename T> void resize_room(BuiltArray<T> &array, std::size_t used, std::size_t room) {
  if (room > array.capacity()) {
    array.resize(used);
    array.reserve(room);
  }
  array.resize(room);
}

std::size_t grown(std::size_t room, std::size_t needed, std::size_t most) {
  return std::min(std::max({room * 2, needed, std::size_t{16}}), most);
}

} // namespace

void TreeBuilder::set_token_room(std::size_t room) {
  SyntaxTree &t = *tree_;
  room = std::min<std::size_t>(room, SyntaxTree::kMaxElements);
  resize_room(t.token_starts_, std::size_t{n_tokens_} + 1, room + 1);
  resize_room(t.token_kinds_, n_tokens_, room);
  // Parents are written by index when a node closes: the ones of tokens
  // still open are not set yet, and copying them as they are is harmless.
  resize_room(t.token_parents_, n_tokens_, room);
  token_room_ = room;
  token_starts_at_ = t.token_starts_.data();
  token_kinds_at_ = t.token_kinds_.data();
  token_parents_at_ = t.token_parents_.data();
}

void TreeBuilder::set_node_room(std::size_t room) {
  SyntaxTree &t = *tree_;
  room = std::min<std::size_t>(room, std::size_t{SyntaxTree::kMaxElements} + 1);
  resize_room(t.node_kinds_, n_nodes_, room);
  resize_room(t.node_parents_, n_nodes_, room);
  resize_room(t.node_child_begin_, std::size_t{n_nodes_} + 1, room + 1);
  resize_room(t.node_token_counts_, n_nodes_, room);
  resize_room(t.node_token_end_, n_nodes_, room);
  node_room_ = room;
  node_kinds_at_ = t.node_kinds_.data();
  node_parents_at_ = t.node_parents_.data();
  node_child_begin_at_ = t.node_child_begin_.data();
  node_token_counts_at_ = t.node_token_counts_.data();
  node_token_end_at_ = t.node_token_end_.data();
}

void TreeBuilder::set_child_room(std::size_t room) {
  resize_room(tree_->children_, n_children_, room);
  child_room_ = room;
  children_at_ = tree_->children_.data();
}

void TreeBuilder::grow_tokens() {
  if (n_tokens_ >= SyntaxTree::kMaxElements) {
    throw_too_many();
  }
  set_token_room(grown(token_room_, std::size_t{n_tokens_} + 1, SyntaxTree::kMaxElements));
}

void TreeBuilder::start_parent_block() { tree_->token_parent_bases_.push_back(n_nodes_); }

void TreeBuilder::grow_open() {
  open_.resize(std::max<std::size_t>(open_.size() * 2, 16));
  open_at_ = open_.data();
  open_room_ = open_.size();
}

void TreeBuilder::grow_pending() {
  pending_.resize(std::max<std::size_t>(pending_.size() * 2, 16));
  pending_at_ = pending_.data();
  pending_room_ = pending_.size();
}

void TreeBuilder::grow_nodes() {
  checked_size(n_nodes_);
  set_node_room(
      grown(node_room_, std::size_t{n_nodes_} + 1, std::size_t{SyntaxTree::kMaxElements} + 1));
}

void TreeBuilder::grow_children(std::size_t more) {
  set_child_room(grown(child_room_, n_children_ + more, SIZE_MAX));
}

template <typename F> void TreeBuilder::for_each_large_array(F &&each) {
  SyntaxTree &t = *tree_;
  std::size_t k = 0;
  auto array = [&](auto &values, std::size_t used) {
    each(values.data(), values.capacity() * sizeof(values[0]), used * sizeof(values[0]),
         populated_[k++]);
  };
  array(t.token_starts_, std::size_t{n_tokens_} + 1);
  array(t.token_kinds_, n_tokens_);
  array(t.token_parents_, n_tokens_);
  array(t.node_kinds_, n_nodes_);
  array(t.node_parents_, n_nodes_);
  array(t.node_child_begin_, std::size_t{n_nodes_} + 1);
  array(t.node_token_counts_, n_nodes_);
  array(t.node_token_end_, n_nodes_);
  array(t.children_, n_children_);
}

void TreeBuilder::populate_ahead() noexcept {
  for_each_large_array(
      [](void *data, std::size_t capacity, std::size_t used, PopulatedMark &mark) noexcept {
        populate_ahead_of_writes(data, capacity, used, mark);
      });
}

void TreeBuilder::throw_untiled(std::uint32_t start, std::uint32_t end) const {
  throw InvariantError("tree builder: tokens must tile the source in text order (token " +
                       std::to_string(start) + ".." + std::to_string(end) + " after byte " +
                       std::to_string(position_) + ")");
}

void TreeBuilder::throw_too_many() const {
  throw InvariantError("tree builder: more than 2^31 tokens or nodes in one tree");
}

void TreeBuilder::throw_bad_kind(RawKind kind) {
  throw InvariantError("tree builder: kind " + std::to_string(kind) + " does not fit in a byte");
}

void TreeBuilder::throw_no_open_node() {
  throw InvariantError("tree builder: Leave with no open node");
}

void TreeBuilder::throw_bad_checkpoint() {
  throw InvariantError("tree builder: a checkpoint does not match the open nodes");
}

void TreeBuilder::rollback(const Checkpoint &to) {
  SyntaxTree &t = *tree_;
  if (to.open == 0 || to.open > n_open_ || to.pending > n_pending_ || to.tokens > n_tokens_ ||
      to.nodes > n_nodes_) [[unlikely]] {
    throw_bad_checkpoint();
  }
  n_open_ = to.open;
  n_pending_ = to.pending;
  // The arrays keep their size: entries past the counts are free again.
  n_tokens_ = to.tokens;
  // Block 0's base is set at the start; each later block's as its first
  // token comes.
  t.token_parent_bases_.resize(
      to.tokens == 0 ? 1 : ((to.tokens - 1) >> SyntaxTree::kParentBlockShift) + 1);
  position_ = t.token_starts_[n_tokens_];
  n_nodes_ = to.nodes;
  n_children_ = t.node_child_begin_[n_nodes_];
  while (!t.large_nodes_.empty() && t.large_nodes_.back().first >= to.nodes) {
    t.large_nodes_.pop_back();
  }
  while (!t.far_parents_.empty() && t.far_parents_.back().second >= to.nodes) {
    t.far_parents_.pop_back();
  }
  while (!far_runs_.empty() && far_runs_.back() >= t.far_parents_.size()) {
    far_runs_.pop_back();
  }
}

void TreeBuilder::close_node(const OpenNode &node) {
  SyntaxTree &t = *tree_;
  const std::uint32_t id = n_nodes_;
  if (id >= node_room_) [[unlikely]] {
    grow_nodes();
  }
  const std::size_t first_pending = node.first_pending;
  const std::size_t n_children = n_pending_ - first_pending;
  if (n_children > child_room_ - n_children_) [[unlikely]] {
    grow_children(n_children);
  }
  // Everything is read before the first store: a byte store may alias any
  // member, which the compiler would then read again. The node's own
  // entries are written before its children's, so that the addresses they
  // need are no longer live in the loop.
  std::uint32_t *const pending = pending_at_;
  const std::uint32_t *const first = pending + first_pending;
  const std::size_t children_begin = n_children_;
  std::uint32_t *const out = children_at_ + children_begin;
  std::uint32_t *const node_parents = node_parents_at_;
  std::uint16_t *const token_parents = token_parents_at_;
  std::uint16_t *const node_token_counts = node_token_counts_at_;
  std::uint32_t *const node_token_end = node_token_end_at_;
  std::uint8_t *const node_kinds = node_kinds_at_;
  const std::uint32_t *const bases = t.token_parent_bases_.data();
  const std::uint32_t n_tokens = n_tokens_;
  n_children_ = children_begin + n_children;
  n_nodes_ = id + 1;
  node_child_begin_at_[id + 1] = static_cast<std::uint32_t>(children_begin + n_children);
  node_parents[id] = NodeId::kNoneValue;
  const std::uint32_t n_covered = n_tokens - node.token_begin;
  if (n_covered >= SyntaxTree::kManyTokens) [[unlikely]] {
    t.large_nodes_.emplace_back(id, node.token_begin);
    node_token_counts[id] = SyntaxTree::kManyTokens;
  } else {
    node_token_counts[id] = static_cast<std::uint16_t>(n_covered);
  }
  node_token_end[id] = n_tokens;
  node_kinds[id] = static_cast<std::uint8_t>(node.kind);
  // The parent is known only now: the child list moves from the pending
  // stack to its final place, and each child gets its parent on the way.
  // Tokens and nodes mix unpredictably in a child list, so each child
  // writes both a node parent and a token delta, one of them to a scratch
  // word, selected without a branch. Slots are not kept: they are found
  // from the parent's children. A delta too large for two bytes is rare
  // (a token of a long body or of the root); it is fixed after the loop.
  // Bases rise with the token, so no token child's delta exceeds that of
  // the node's first token: one test for the node tells when none is far.
  const bool any_far =
      node.token_begin < n_tokens &&
      id - bases[node.token_begin >> SyntaxTree::kParentBlockShift] >= SyntaxTree::kFarParent;
  std::uint32_t node_sink = 0;
  std::uint16_t token_sink = 0;
  for (std::size_t k = 0; k != n_children; ++k) {
    const std::uint32_t child = first[k];
    out[k] = child;
    const bool is_token = (child & CstElement::kTokenBit) != 0;
    const std::uint32_t index = child & ~CstElement::kTokenBit;
    // A node child reads block 0's base, which always exists, and drops it.
    const std::uint32_t token = is_token ? index : 0;
    const std::uint32_t delta = id - bases[token >> SyntaxTree::kParentBlockShift];
    *(is_token ? &node_sink : node_parents + index) = id;
    *(is_token ? token_parents + index : &token_sink) = static_cast<std::uint16_t>(delta);
  }
  if (any_far) [[unlikely]] {
    note_far_parents(out, n_children, id);
  }
  // The node takes the place of its children on the pending stack.
  if (n_children != 0) {
    pending[first_pending] = id;
    n_pending_ = first_pending + 1;
  } else {
    push_pending(id);
  }
}

void TreeBuilder::note_far_parents(const std::uint32_t *children, std::size_t n_children,
                                   std::uint32_t id) {
  SyntaxTree &t = *tree_;
  const bool is_root = n_open_ == 0;
  const std::size_t far_before = t.far_parents_.size();
  for (std::size_t k = 0; k != n_children; ++k) {
    const std::uint32_t child = children[k];
    if ((child & CstElement::kTokenBit) == 0) {
      continue;
    }
    const std::uint32_t token = child & ~CstElement::kTokenBit;
    if (id - t.token_parent_bases_[token >> SyntaxTree::kParentBlockShift] <
        SyntaxTree::kFarParent) {
      continue;
    }
    if (is_root) {
      t.token_parents_[token] = SyntaxTree::kRootParent;
    } else {
      t.far_parents_.emplace_back(token, id);
      t.token_parents_[token] = SyntaxTree::kFarParent;
    }
  }
  if (far_before != 0 && t.far_parents_.size() > far_before &&
      t.far_parents_[far_before].first < t.far_parents_[far_before - 1].first) {
    far_runs_.push_back(far_before);
  }
}

std::shared_ptr<const SyntaxTree> TreeBuilder::finish() {
  if (n_open_ != 1) {
    throw InvariantError("tree builder: events leave " + std::to_string(n_open_ - 1) +
                         " node(s) open");
  }
  if (position_ != tree_->source_.size()) {
    throw InvariantError("tree builder: tokens end at byte " + std::to_string(position_) +
                         " but the text has " + std::to_string(tree_->source_.size()));
  }
  // What was faulted in ahead of the writes is not part of the tree, and
  // the tree is at its largest once the root has closed.
  for_each_large_array([](void *data, std::size_t, std::size_t used, PopulatedMark &mark) noexcept {
    discard_ahead_of_writes(data, used, mark);
  });
  const OpenNode root = open_at_[0];
  n_open_ = 0;
  close_node(root);
  SyntaxTree &t = *tree_;
  // The arrays shrink to what was written; none is copied.
  t.token_starts_.resize(std::size_t{n_tokens_} + 1);
  t.token_kinds_.resize(n_tokens_);
  t.token_parents_.resize(n_tokens_);
  t.node_kinds_.resize(n_nodes_);
  t.node_parents_.resize(n_nodes_);
  t.node_child_begin_.resize(std::size_t{n_nodes_} + 1);
  t.node_token_counts_.resize(n_nodes_);
  t.node_token_end_.resize(n_nodes_);
  t.children_.resize(n_children_);
  // Far parents were noted as their parents closed, in ascending runs;
  // lookups search by token. Adjacent runs are merged pairwise until one is
  // left.
  std::vector<std::size_t> runs{0};
  runs.insert(runs.end(), far_runs_.begin(), far_runs_.end());
  runs.push_back(t.far_parents_.size());
  while (runs.size() > 2) {
    std::vector<std::size_t> merged;
    merged.reserve(runs.size() / 2 + 2);
    for (std::size_t i = 0; i + 1 < runs.size(); i += 2) {
      merged.push_back(runs[i]);
      if (i + 2 < runs.size()) {
        std::inplace_merge(t.far_parents_.begin() + static_cast<std::ptrdiff_t>(runs[i]),
                           t.far_parents_.begin() + static_cast<std::ptrdiff_t>(runs[i + 1]),
                           t.far_parents_.begin() + static_cast<std::ptrdiff_t>(runs[i + 2]));
      }
    }
    merged.push_back(runs.back());
    runs = std::move(merged);
  }
  far_runs_.clear();
  // Arrays reserved from an estimate give back what they did not use when
  // it is worth a copy. Larger arrays keep it: the part never written was
  // never given memory, and copying them would touch every page again (for
  // a file of a megabyte, that copy costs more than building the array).
  auto fit = [](auto &array) {
    constexpr std::size_t kMostCopied = std::size_t{256} << 10;
    const std::size_t unused = array.capacity() - array.size();
    if (unused > array.size() / 8 && array.capacity() * sizeof(array[0]) <= kMostCopied) {
      array.shrink_to_fit();
    }
  };
  fit(t.token_starts_);
  fit(t.token_kinds_);
  fit(t.token_parents_);
  fit(t.token_parent_bases_);
  t.far_parents_.shrink_to_fit();
  fit(t.node_kinds_);
  fit(t.node_parents_);
  fit(t.node_child_begin_);
  fit(t.node_token_counts_);
  t.large_nodes_.shrink_to_fit();
  fit(t.node_token_end_);
  fit(t.children_);
  pending_.clear();
  n_pending_ = 0;
  pending_room_ = 0;
  return std::move(tree_);
}

std::shared_ptr<const SyntaxTree> TreeBuilder::finish_over(SharedText text) {
  if (text.size() != position_ || text.size() > tree_->source_.size()) {
    throw InvariantError("tree builder: the text to finish over ends at byte " +
                         std::to_string(text.size()) + " but the tokens at " +
                         std::to_string(position_));
  }
  tree_->source_ = std::move(text);
  return finish();
}

namespace detail {

void throw_replay_error(const char *what) {
  throw InvariantError(std::string("tree builder: ") + what);
}

} // namespace detail

std::shared_ptr<const SyntaxTree> build_tree(SharedText source, std::span<const SourceToken> tokens,
                                             std::span<const TreeEvent> events, Language language) {
  return build_tree(std::move(source), SourceTokens{tokens}, events, language);
}

} // namespace orvex::cst
