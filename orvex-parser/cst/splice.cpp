// Splicing a separately built subtree into a tree (`replace_element`), as
// incremental reparsing needs.
//
// Nodes are numbered in closing order and tokens in text order, so the
// replaced element's tokens and its subtree's nodes are each one contiguous
// range of ids, and so are the replacement's. The new tree's arrays are the
// old ones before the element, the replacement's in its place and the old
// ones after it, with the ids and offsets after the element moved by how
// many more (or fewer) the replacement has. Nothing is rebuilt element by
// element: each array is copied in three pieces, and only the entries that
// hold ids or offsets past the element are moved on the way. The numbering
// is the one a build of the whole new tree gives, so the arrays come out as
// such a build would write them.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-parser/cst/builder.hpp"

namespace orvex::cst {

namespace {

// Replays what lies below `top` into `builder` as a preorder walk would give
// it, shifting byte offsets by `shift`. A stack of child ranges keeps each
// step to the next slot: no node's own slot is looked up, as a walk leaving
// the node would.
void copy_below(TreeBuilder &builder, CstNode top, std::int64_t shift) {
  struct Range {
    CstNode::Children::iterator at;
    CstNode::Children::iterator end;
  };
  std::vector<Range> stack;
  const CstNode::Children children = top.children();
  stack.push_back({children.begin(), children.end()});
  while (!stack.empty()) {
    Range &range = stack.back();
    if (range.at == range.end) {
      stack.pop_back();
      if (!stack.empty()) {
        builder.finish_node();
      }
      continue;
    }
    const CstElement element = *range.at;
    ++range.at;
    if (element.is_token()) {
      const TextSpan span = element.span();
      builder.token(element.raw_kind(), static_cast<std::uint32_t>(span.start + shift),
                    static_cast<std::uint32_t>(span.end + shift));
      continue;
    }
    builder.start_node(element.raw_kind());
    const CstNode::Children below = element.as_node().children();
    stack.push_back({below.begin(), below.end()});
  }
}

// Replays the subtree of `element` (or, for a root, its children) into
// `builder`, shifting every byte offset by `shift`.
void copy_element(TreeBuilder &builder, CstElement element, std::int64_t shift) {
  if (element.is_token()) {
    const TextSpan span = element.span();
    builder.token(element.raw_kind(), static_cast<std::uint32_t>(span.start + shift),
                  static_cast<std::uint32_t>(span.end + shift));
    return;
  }
  const CstNode top = element.as_node();
  const bool is_root = !top.parent();
  if (!is_root) {
    builder.start_node(top.raw_kind());
  }
  copy_below(builder, top, shift);
  if (!is_root) {
    builder.finish_node();
  }
}

// The ids one element of a tree stands for: its tokens [token_begin,
// token_end), the nodes of its subtree [node_begin, node_end), and the
// elements that take its place in its parent's child list (itself, or a
// root's children).
struct Part {
  std::uint32_t token_begin = 0;
  std::uint32_t token_end = 0;
  std::uint32_t node_begin = 0;
  std::uint32_t node_end = 0;
  std::uint32_t unit_begin = 0; // the child-array slots of the elements
  std::uint32_t unit_end = 0;   // that stand in the parent's list
  std::uint32_t own_ref = 0;    // for one element that is not a root
  bool is_root = false;
};

// Writes `to[k] = from[k] + (from[k] >= moves_from ? moved : kept)` for `n`
// token parent deltas and returns the largest delta read or written, which
// tells whether any of them is not a plain delta. Kept free of the tree so
// that nothing aliases the arrays and the loop runs as a vector loop.
std::uint32_t move_deltas(const std::uint16_t *__restrict from, std::uint16_t *__restrict to,
                          std::uint32_t n, std::uint32_t moves_from, std::uint32_t kept,
                          std::uint32_t moved) noexcept {
  std::uint32_t largest = 0;
  for (std::uint32_t k = 0; k != n; ++k) {
    const std::uint32_t d = from[k];
    const std::uint32_t delta = d + (d >= moves_from ? moved : kept);
    largest = std::max(largest, std::max(d, delta));
    to[k] = static_cast<std::uint16_t>(delta);
  }
  return largest;
}

// The first node of `node`'s subtree in closing order: a node's first
// child node closes before anything else below it.
std::uint32_t first_closed(CstNode node) noexcept {
  for (CstNode below = node.first_child_node(); below; below = below.first_child_node()) {
    node = below;
  }
  return node.id().value();
}

} // namespace

std::shared_ptr<const SyntaxTree> replace_element(const SyntaxTree &tree, CstElement old,
                                                  CstElement replacement, SharedText new_source) {
  const SyntaxTree *owner = old.is_node() ? old.as_node().tree() : old.as_token().tree();
  if (!old || owner != &tree) {
    throw InvariantError("replace_element: the replaced element is not in the tree");
  }
  const TextSpan old_span = old.span();
  const TextSpan new_span = replacement.span();
  const std::string_view before = tree.text().substr(0, old_span.start);
  const std::string_view after = tree.text().substr(old_span.end);
  const std::string_view replacement_text = replacement.text();
  const std::string_view text = new_source.view();
  if (text.size() != before.size() + replacement_text.size() + after.size() ||
      text.substr(0, before.size()) != before ||
      text.substr(before.size(), replacement_text.size()) != replacement_text ||
      text.substr(before.size() + replacement_text.size()) != after) {
    throw InvariantError("replace_element: the new text is not the old one with the element "
                         "replaced");
  }
  const std::int64_t replacement_shift =
      static_cast<std::int64_t>(old_span.start) - static_cast<std::int64_t>(new_span.start);
  const std::int64_t after_shift =
      static_cast<std::int64_t>(replacement_text.size()) - old_span.length();

  // A token replaced by one token (the common edit: typing inside a name)
  // keeps every node, parent and slot; only the token's kind and the starts
  // after it change.
  CstToken single = replacement.as_token();
  if (!single && replacement.is_node() && !replacement.as_node().parent() &&
      replacement.as_node().child_count() == 1) {
    single = replacement.as_node().first_child().as_token();
  }
  if (old.is_token() && single && !single.span().empty()) {
    auto copy = std::make_shared<SyntaxTree>(tree);
    copy->source_ = std::move(new_source);
    const std::uint32_t id = old.as_token().id().value();
    copy->token_kinds_[id] = single.raw_kind();
    const auto shift = static_cast<std::uint32_t>(after_shift); // wraps for a shrink
    std::uint32_t *starts = copy->token_starts_.data();
    for (std::size_t i = id + 1; i < copy->token_starts_.size(); ++i) {
      starts[i] += shift;
    }
    return copy;
  }

  CstNode root = tree.root();
  if (old == CstElement(root)) {
    // The whole tree replaced: the replacement is copied as a tree of its own.
    TreeBuilder builder(std::move(new_source), tree.language());
    builder.set_roxygen_markdown(tree.roxygen_markdown());
    builder.reserve(replacement.is_token() ? 1 : replacement.as_node().tree()->token_count(),
                    replacement.is_token() ? 0 : replacement.as_node().tree()->node_count());
    copy_element(builder, replacement, replacement_shift);
    return builder.finish();
  }
  // The ids of an element's part of its tree.
  const auto part_of = [](const SyntaxTree &of, CstElement element) {
    Part part;
    part.own_ref = element.ref();
    if (element.is_token()) {
      const std::uint32_t id = element.as_token().id().value();
      part.token_begin = id;
      part.token_end = id + 1;
      // No node of its own: the nodes before it are those closed before it
      // was added, whose token ends are at most its id.
      const auto &ends = of.node_token_end_;
      part.node_begin =
          static_cast<std::uint32_t>(std::upper_bound(ends.begin(), ends.end(), id) - ends.begin());
      part.node_end = part.node_begin;
      return part;
    }
    const CstNode node = element.as_node();
    const std::uint32_t id = node.id().value();
    part.token_begin = of.node_token_begin(id);
    part.token_end = of.node_token_end_[id];
    part.is_root = !node.parent();
    part.node_begin = first_closed(node);
    part.node_end = part.is_root ? id : id + 1;
    if (part.is_root) {
      part.unit_begin = of.node_child_begin_[id];
      part.unit_end = of.node_child_begin_[id + 1];
    }
    return part;
  };

  // The new tree's arrays are the old ones before the element, the
  // replacement's in its place and the old ones after it.
  const SyntaxTree &rep =
      *(replacement.is_token() ? replacement.as_token().tree() : replacement.as_node().tree());
  const Part o = part_of(tree, old);
  const Part r = part_of(rep, replacement);
  const std::uint32_t n_tokens = tree.token_count();
  const std::uint32_t n_nodes = tree.node_count();
  const std::uint32_t rep_tokens = r.token_end - r.token_begin;
  const std::uint32_t rep_nodes = r.node_end - r.node_begin;
  // Moves of the ids after the element (wrapping for fewer), in unsigned
  // arithmetic as the arrays hold them.
  const std::uint32_t token_shift = rep_tokens - (o.token_end - o.token_begin);
  const std::uint32_t node_shift = rep_nodes - (o.node_end - o.node_begin);
  const std::uint32_t new_tokens = n_tokens + token_shift;
  const std::uint32_t new_nodes = n_nodes + node_shift;
  if (std::int64_t{n_tokens} + static_cast<std::int32_t>(token_shift) > SyntaxTree::kMaxElements ||
      std::int64_t{n_nodes} + static_cast<std::int32_t>(node_shift) > SyntaxTree::kMaxElements) {
    throw InvariantError("replace_element: more than 2^31 tokens or nodes in one tree");
  }

  // The parent's slot of the old element, and what stands there instead.
  const std::uint32_t parent = old.is_token() ? tree.token_parent(old.as_token().id()).value()
                                              : tree.node_parents_[old.as_node().id().value()];
  const std::uint32_t new_parent = parent + node_shift;
  const std::uint32_t old_slot =
      old.is_token() ? tree.token_slot(old.as_token().id()) : tree.node_slot(old.as_node().id());
  const std::uint32_t *const unit_first =
      r.is_root ? rep.children_.data() + r.unit_begin : &r.own_ref;
  const std::uint32_t n_units = r.is_root ? r.unit_end - r.unit_begin : 1;

  auto out = std::make_shared<SyntaxTree>();
  SyntaxTree &t = *out;
  t.source_ = std::move(new_source);
  t.language_ = tree.language_;
  t.roxygen_markdown_ = tree.roxygen_markdown_;

  // Tokens: starts and kinds.
  t.token_starts_.resize(std::size_t{new_tokens} + 1);
  t.token_kinds_.resize(new_tokens);
  {
    std::uint32_t *starts = t.token_starts_.data();
    std::copy_n(tree.token_starts_.data(), o.token_begin, starts);
    const auto shift = static_cast<std::uint32_t>(replacement_shift);
    const std::uint32_t *rep_starts = rep.token_starts_.data() + r.token_begin;
    for (std::uint32_t i = 0; i != rep_tokens; ++i) {
      starts[o.token_begin + i] = rep_starts[i] + shift;
    }
    const auto after_by = static_cast<std::uint32_t>(after_shift);
    const std::uint32_t *old_starts = tree.token_starts_.data() + o.token_end;
    std::uint32_t *to = starts + o.token_begin + rep_tokens;
    const std::uint32_t n_after = n_tokens + 1 - o.token_end;
    for (std::uint32_t i = 0; i != n_after; ++i) {
      to[i] = old_starts[i] + after_by;
    }
    std::uint8_t *kinds = t.token_kinds_.data();
    std::copy_n(tree.token_kinds_.data(), o.token_begin, kinds);
    std::copy_n(rep.token_kinds_.data() + r.token_begin, rep_tokens, kinds + o.token_begin);
    std::copy_n(tree.token_kinds_.data() + o.token_end, n_tokens - o.token_end,
                kinds + o.token_begin + rep_tokens);
  }

  // Nodes: kinds, parents, token ends and counts.
  const std::uint32_t rep_node_to = o.node_begin - r.node_begin; // wraps
  const std::uint32_t rep_token_to = o.token_begin - r.token_begin;
  t.node_kinds_.resize(new_nodes);
  t.node_parents_.resize(new_nodes);
  t.node_token_end_.resize(new_nodes);
  t.node_token_counts_.resize(new_nodes);
  {
    const std::uint32_t nb = o.node_begin;
    const std::uint32_t ne = o.node_end;
    const std::uint32_t first_after = ne + node_shift; // the first node after the replacement
    std::copy_n(tree.node_kinds_.data(), nb, t.node_kinds_.data());
    std::copy_n(rep.node_kinds_.data() + r.node_begin, rep_nodes, t.node_kinds_.data() + nb);
    std::copy_n(tree.node_kinds_.data() + ne, n_nodes - ne, t.node_kinds_.data() + first_after);
    std::copy_n(tree.node_token_counts_.data(), nb, t.node_token_counts_.data());
    std::copy_n(rep.node_token_counts_.data() + r.node_begin, rep_nodes,
                t.node_token_counts_.data() + nb);
    std::copy_n(tree.node_token_counts_.data() + ne, n_nodes - ne,
                t.node_token_counts_.data() + first_after);

    std::uint32_t *parents = t.node_parents_.data();
    const std::uint32_t *old_parents = tree.node_parents_.data();
    // A node before the element has its parent before it too, or among the
    // element's ancestors, which close after it.
    for (std::uint32_t n = 0; n != nb; ++n) {
      const std::uint32_t p = old_parents[n];
      parents[n] = p >= ne ? p + node_shift : p;
    }
    const std::uint32_t *rep_parents = rep.node_parents_.data() + r.node_begin;
    for (std::uint32_t n = 0; n != rep_nodes; ++n) {
      const std::uint32_t p = rep_parents[n];
      parents[nb + n] = p >= r.node_end ? new_parent : p + rep_node_to;
    }
    for (std::uint32_t n = ne; n + 1 < n_nodes; ++n) {
      parents[n + node_shift] = old_parents[n] + node_shift;
    }
    parents[new_nodes - 1] = NodeId::kNoneValue;

    std::uint32_t *ends = t.node_token_end_.data();
    std::copy_n(tree.node_token_end_.data(), nb, ends);
    const std::uint32_t *rep_ends = rep.node_token_end_.data() + r.node_begin;
    for (std::uint32_t n = 0; n != rep_nodes; ++n) {
      ends[nb + n] = rep_ends[n] + rep_token_to;
    }
    const std::uint32_t *old_ends = tree.node_token_end_.data();
    for (std::uint32_t n = ne; n != n_nodes; ++n) {
      ends[n + node_shift] = old_ends[n] + token_shift;
    }

    // Long nodes keep their first token in a table by node: the ones after
    // the element start after it or are its ancestors, which start before.
    for (const auto &[node, first] : tree.large_nodes_) {
      if (node < nb) {
        t.large_nodes_.emplace_back(node, first);
      } else if (node >= ne) {
        break;
      }
    }
    for (const auto &[node, first] : rep.large_nodes_) {
      if (node >= r.node_begin && node < r.node_end) {
        t.large_nodes_.emplace_back(node + rep_node_to, first + rep_token_to);
      }
    }
    for (const auto &[node, first] : tree.large_nodes_) {
      if (node >= ne) {
        t.large_nodes_.emplace_back(node + node_shift,
                                    first >= o.token_end ? first + token_shift : first);
      }
    }
    // The ancestors cover the tokens the element covered, and the
    // replacement's instead: their counts change and may cross the limit
    // of two bytes.
    for (std::uint32_t a = parent; a != NodeId::kNoneValue; a = old_parents[a]) {
      const std::uint32_t begin = tree.node_token_begin(a);
      const std::uint32_t count = old_ends[a] + token_shift - begin;
      const std::uint32_t id = a + node_shift;
      auto at = std::lower_bound(t.large_nodes_.begin(), t.large_nodes_.end(), id,
                                 [](const std::pair<std::uint32_t, std::uint32_t> &entry,
                                    std::uint32_t key) { return entry.first < key; });
      const bool listed = at != t.large_nodes_.end() && at->first == id;
      if (count >= SyntaxTree::kManyTokens) {
        t.node_token_counts_[id] = SyntaxTree::kManyTokens;
        if (!listed) {
          t.large_nodes_.insert(at, {id, begin});
        }
      } else {
        t.node_token_counts_[id] = static_cast<std::uint16_t>(count);
        if (listed) {
          t.large_nodes_.erase(at);
        }
      }
    }
  }

  // Child ranges and the child array. The entries of the nodes before the
  // element come first and name only elements before it; the parent's list
  // has the replacement's elements in the old element's slot.
  const std::uint32_t rep_entry_begin = rep.node_child_begin_[r.node_begin];
  const std::uint32_t rep_entries = rep.node_child_begin_[r.node_end] - rep_entry_begin;
  const std::uint32_t old_entry_begin = tree.node_child_begin_[o.node_begin];
  const std::uint32_t old_entry_end = tree.node_child_begin_[o.node_end];
  const std::uint32_t entry_shift = rep_entries - (old_entry_end - old_entry_begin);
  const std::uint32_t n_entries = static_cast<std::uint32_t>(tree.children_.size());
  const std::uint32_t new_entries = n_entries + entry_shift + n_units - 1;
  t.node_child_begin_.resize(std::size_t{new_nodes} + 1);
  t.children_.resize(new_entries);
  {
    std::uint32_t *begins = t.node_child_begin_.data();
    const std::uint32_t *old_begins = tree.node_child_begin_.data();
    std::copy_n(old_begins, o.node_begin, begins);
    const std::uint32_t *rep_begins = rep.node_child_begin_.data() + r.node_begin;
    const std::uint32_t rep_entry_to = old_entry_begin - rep_entry_begin;
    for (std::uint32_t n = 0; n != rep_nodes; ++n) {
      begins[o.node_begin + n] = rep_begins[n] + rep_entry_to;
    }
    const std::uint32_t unit_shift = entry_shift + n_units - 1;
    for (std::uint32_t n = o.node_end; n <= parent; ++n) {
      begins[n + node_shift] = old_begins[n] + entry_shift;
    }
    for (std::uint32_t n = parent + 1; n <= n_nodes; ++n) {
      begins[n + node_shift] = old_begins[n] + unit_shift;
    }

    std::uint32_t *children = t.children_.data();
    const std::uint32_t *old_children = tree.children_.data();
    std::copy_n(old_children, old_entry_begin, children);
    // A reference moves by the tokens' or the nodes' shift when it names an
    // element after the old one (`te` and `ne` are where those begin).
    // Chosen without a branch, so that the loop runs at copying speed.
    const auto move_refs = [](const std::uint32_t *from, std::uint32_t n, std::uint32_t *into,
                              std::uint32_t te, std::uint32_t ne, std::uint32_t token_by,
                              std::uint32_t node_by) noexcept {
      for (std::uint32_t k = 0; k != n; ++k) {
        const std::uint32_t ref = from[k];
        const bool is_token = (ref & CstElement::kTokenBit) != 0;
        const std::uint32_t index = ref & ~CstElement::kTokenBit;
        const std::uint32_t first_moved = is_token ? te : ne;
        const std::uint32_t by = is_token ? token_by : node_by;
        into[k] = ref + (index >= first_moved ? by : 0);
      }
    };
    // The replacement's own references all move into place: each names an
    // element of its part, at or after its first token and node.
    std::uint32_t *to = children + old_entry_begin;
    move_refs(rep.children_.data() + rep_entry_begin, rep_entries, to, 0, 0, rep_token_to,
              rep_node_to);
    to += rep_entries;
    move_refs(old_children + old_entry_end, old_slot - old_entry_end, to, o.token_end, o.node_end,
              token_shift, node_shift);
    to += old_slot - old_entry_end;
    move_refs(unit_first, n_units, to, 0, 0, rep_token_to, rep_node_to);
    to += n_units;
    move_refs(old_children + old_slot + 1, n_entries - old_slot - 1, to, o.token_end, o.node_end,
              token_shift, node_shift);
  }

  // Token parents: a two-byte delta from the base of the token's block of
  // 64, the nodes closed before the block's first token. The blocks move
  // with the tokens, so every delta is worked out again from its parent.
  const std::size_t n_blocks =
      new_tokens == 0 ? 1 : ((std::size_t{new_tokens} - 1) >> SyntaxTree::kParentBlockShift) + 1;
  t.token_parent_bases_.resize(n_blocks);
  {
    std::uint32_t *bases = t.token_parent_bases_.data();
    const std::uint32_t *ends = t.node_token_end_.data();
    std::size_t b = 0;
    // Blocks that start before the element see the nodes before it only.
    for (; b < n_blocks && (b << SyntaxTree::kParentBlockShift) < o.token_begin; ++b) {
      bases[b] = tree.token_parent_bases_[b];
    }
    const std::uint32_t *found = ends;
    for (; b < n_blocks; ++b) {
      const auto first = static_cast<std::uint32_t>(b << SyntaxTree::kParentBlockShift);
      found = std::upper_bound(found, ends + new_nodes, first);
      bases[b] = static_cast<std::uint32_t>(found - ends);
    }
    bases[0] = 0;
  }
  t.token_parents_.resize(new_tokens);
  {
    const std::uint32_t new_root = new_nodes - 1;
    const std::uint32_t *bases = t.token_parent_bases_.data();
    std::uint16_t *deltas = t.token_parents_.data();
    const auto put = [&](std::uint32_t token, std::uint32_t p) {
      const std::uint32_t delta = p - bases[token >> SyntaxTree::kParentBlockShift];
      if (delta < SyntaxTree::kFarParent) [[likely]] {
        deltas[token] = static_cast<std::uint16_t>(delta);
      } else if (p == new_root) {
        deltas[token] = SyntaxTree::kRootParent;
      } else {
        deltas[token] = SyntaxTree::kFarParent;
        t.far_parents_.emplace_back(token, p);
      }
    };
    // The tokens before and after the replacement keep their parents, moved
    // as the nodes after the element are, and are worked out a block at a
    // time: a delta of the old tree that was not a plain one, or a new
    // one that is not, sends the block to the exact path.
    const std::uint32_t ne = o.node_end;
    const std::uint16_t *old_deltas = tree.token_parents_.data();
    const std::uint32_t *old_bases = tree.token_parent_bases_.data();
    const auto moved_parent = [&](std::uint32_t old_token) {
      const std::uint32_t p = tree.token_parent(TokenId(old_token)).value();
      return p >= ne ? p + node_shift : p;
    };
    // New tokens [from, to) are old tokens [from - by, to - by).
    const auto move_tokens = [&](std::uint32_t from, std::uint32_t to, std::uint32_t by) {
      constexpr std::uint32_t kBlock = 1U << SyntaxTree::kParentBlockShift;
      for (std::uint32_t lo = from; lo < to;) {
        // A run of tokens in one new block whose old tokens are in one old
        // block: both bases are fixed, and the loop is a vector loop.
        const std::uint32_t old_lo = lo - by;
        const std::uint32_t hi =
            std::min({to, (lo | (kBlock - 1)) + 1, lo + kBlock - (old_lo & (kBlock - 1))});
        const std::uint32_t new_base = bases[lo >> SyntaxTree::kParentBlockShift];
        const std::uint32_t old_base = old_bases[old_lo >> SyntaxTree::kParentBlockShift];
        // The parent is after the element, and moves, when the delta
        // reaches `ne` from the old base.
        const std::uint32_t moves_from = ne > old_base ? ne - old_base : 0;
        const std::uint32_t largest =
            move_deltas(old_deltas + old_lo, deltas + lo, hi - lo, moves_from, old_base - new_base,
                        old_base + node_shift - new_base);
        if (largest >= SyntaxTree::kFarParent) [[unlikely]] {
          for (std::uint32_t i = lo; i != hi; ++i) {
            put(i, moved_parent(i - by));
          }
        }
        lo = hi;
      }
    };
    move_tokens(0, o.token_begin, 0);
    for (std::uint32_t i = 0; i != rep_tokens; ++i) {
      const std::uint32_t p = rep.token_parent(TokenId(r.token_begin + i)).value();
      put(o.token_begin + i, p >= r.node_end ? new_parent : p + rep_node_to);
    }
    move_tokens(o.token_begin + rep_tokens, new_tokens, token_shift);
  }
  return out;
}

namespace {

// The first node of `top`'s subtree in closing order: the node reached by
// going down to the first child node as long as there is one.
std::uint32_t first_closed(const SyntaxTree &tree, std::uint32_t top,
                           std::span<const std::uint32_t> children,
                           std::span<const std::uint32_t> child_begin) {
  for (std::uint32_t node = top;;) {
    std::uint32_t next = NodeId::kNoneValue;
    for (std::uint32_t at = child_begin[node]; at < child_begin[node + 1]; ++at) {
      if (!CstElement::is_token_ref(children[at])) {
        next = children[at];
        break;
      }
    }
    if (next == NodeId::kNoneValue || next >= tree.node_count()) {
      return node;
    }
    node = next;
  }
}

} // namespace

bool same_outside(const SyntaxTree &before, CstNode old_node, const SyntaxTree &now,
                  CstNode new_node, std::int64_t delta) {
  if (!old_node || !new_node || old_node.tree() != &before || new_node.tree() != &now) {
    return false;
  }
  const CstToken old_first = old_node.first_token();
  const CstToken new_first = new_node.first_token();
  if (!old_first || !new_first || old_first.id() != new_first.id()) {
    return false;
  }
  const std::uint32_t first_token = old_first.id().value();
  const std::uint32_t old_token_end = old_node.last_token().id().value() + 1;
  const std::uint32_t new_token_end = new_node.last_token().id().value() + 1;
  const std::uint32_t old_last_node = old_node.id().value();
  const std::uint32_t new_last_node = new_node.id().value();
  const std::uint32_t first_node =
      first_closed(before, old_last_node, before.children_, before.node_child_begin_);
  if (first_closed(now, new_last_node, now.children_, now.node_child_begin_) != first_node) {
    return false;
  }
  const std::uint32_t tokens = before.token_count();
  const std::uint32_t nodes = before.node_count();
  const std::int64_t token_shift =
      static_cast<std::int64_t>(new_token_end) - static_cast<std::int64_t>(old_token_end);
  const std::int64_t node_shift =
      static_cast<std::int64_t>(new_last_node) - static_cast<std::int64_t>(old_last_node);
  if (static_cast<std::int64_t>(now.token_count()) !=
          static_cast<std::int64_t>(tokens) + token_shift ||
      static_cast<std::int64_t>(now.node_count()) !=
          static_cast<std::int64_t>(nodes) + node_shift) {
    return false;
  }
  const auto token_in_now = [&](std::uint32_t id) {
    return static_cast<std::uint32_t>(id < first_token ? id : id + token_shift);
  };
  const auto node_in_now = [&](std::uint32_t id) {
    return id == NodeId::kNoneValue || id < first_node
               ? id
               : static_cast<std::uint32_t>(id + node_shift);
  };
  const auto same_run = [](const auto &a, std::size_t a_from, const auto &b, std::size_t b_from,
                           std::size_t count) {
    return std::equal(a.begin() + static_cast<std::ptrdiff_t>(a_from),
                      a.begin() + static_cast<std::ptrdiff_t>(a_from + count),
                      b.begin() + static_cast<std::ptrdiff_t>(b_from));
  };
  // Tokens: kinds and starts before the node as they were; after it, the
  // kinds as they were and the starts (the end of the text included)
  // moved by `delta`.
  const std::size_t new_after = token_in_now(old_token_end);
  if (!same_run(before.token_kinds_, 0, now.token_kinds_, 0, first_token) ||
      !same_run(before.token_kinds_, old_token_end, now.token_kinds_, new_after,
                tokens - old_token_end) ||
      !same_run(before.token_starts_, 0, now.token_starts_, 0, first_token)) {
    return false;
  }
  for (std::uint32_t id = old_token_end; id <= tokens; ++id) {
    if (static_cast<std::int64_t>(now.token_starts_[id + token_shift]) !=
        static_cast<std::int64_t>(before.token_starts_[id]) + delta) {
      return false;
    }
  }
  // Nodes outside the two subtrees: the same kinds, parents and child
  // counts, and children that are the same elements.
  const std::uint32_t old_after = old_last_node + 1;
  const std::uint32_t now_after = new_last_node + 1;
  if (!same_run(before.node_kinds_, 0, now.node_kinds_, 0, first_node) ||
      !same_run(before.node_kinds_, old_after, now.node_kinds_, now_after, nodes - old_after)) {
    return false;
  }
  const auto same_parents = [&](std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t id = from; id < to; ++id) {
      if (now.node_parents_[node_in_now(id)] != node_in_now(before.node_parents_[id])) {
        return false;
      }
    }
    return true;
  };
  if (!same_parents(0, first_node) || !same_parents(old_after, nodes)) {
    return false;
  }
  const auto &old_begin = before.node_child_begin_;
  const auto &new_begin = now.node_child_begin_;
  const std::int64_t child_shift = static_cast<std::int64_t>(new_begin[now_after]) -
                                   static_cast<std::int64_t>(old_begin[old_after]);
  if (!same_run(old_begin, 0, new_begin, 0, std::size_t{first_node} + 1)) {
    return false;
  }
  for (std::uint32_t id = old_after; id <= nodes; ++id) {
    if (static_cast<std::int64_t>(new_begin[node_in_now(id)]) !=
        static_cast<std::int64_t>(old_begin[id]) + child_shift) {
      return false;
    }
  }
  const auto same_children = [&](std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t at = from; at < to; ++at) {
      const std::uint32_t ref = before.children_[at];
      const std::uint32_t moved =
          CstElement::is_token_ref(ref)
              ? (token_in_now(CstElement::token_of(ref).value()) | CstElement::kTokenBit)
              : node_in_now(ref);
      if (now.children_[static_cast<std::size_t>(
              at + (at < old_begin[first_node] ? 0 : child_shift))] != moved) {
        return false;
      }
    }
    return true;
  };
  return same_children(0, old_begin[first_node]) &&
         same_children(old_begin[old_after], old_begin[nodes]);
}

} // namespace orvex::cst
