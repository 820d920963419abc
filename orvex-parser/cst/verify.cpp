// The structural check of a tree, read straight from the arena's arrays so
// that it does not trust the navigation it is meant to vouch for.
#include "orvex-parser/cst/verify.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "orvex-base/error.hpp"

namespace orvex::cst {

namespace {

std::string num(std::uint64_t value) { return std::to_string(value); }

std::unexpected<std::string> broken(std::string message) {
  return std::unexpected(std::move(message));
}

// "token 7" or "node 3", for a child-array reference.
std::string element_name(std::uint32_t ref) {
  return (ref & CstElement::kTokenBit) != 0 ? "token " + num(ref & ~CstElement::kTokenBit)
                                            : "node " + num(ref);
}

} // namespace

std::expected<void, std::string> verify(const SyntaxTree &tree) {
  const std::size_t n_tokens = tree.token_kinds_.size();
  const std::size_t n_nodes = tree.node_kinds_.size();
  const std::size_t text_size = tree.source_.size();

  // Lengths first: every later check indexes the arrays freely.
  if (text_size > SyntaxTree::kMaxTextBytes) {
    return broken("the source has " + num(text_size) + " bytes, more than a tree can hold");
  }
  if (n_tokens > SyntaxTree::kMaxElements || n_nodes > SyntaxTree::kMaxElements) {
    return broken("more than 2^31 tokens or nodes");
  }
  if (tree.token_starts_.size() != n_tokens + 1 || tree.token_parents_.size() != n_tokens ||
      tree.token_parent_bases_.size() !=
          std::max<std::size_t>(1, (n_tokens + (1U << SyntaxTree::kParentBlockShift) - 1) >>
                                       SyntaxTree::kParentBlockShift)) {
    return broken("the token arrays have different lengths");
  }
  if (n_nodes == 0) {
    return broken("the tree has no root");
  }
  if (tree.node_parents_.size() != n_nodes || tree.node_token_counts_.size() != n_nodes ||
      tree.node_token_end_.size() != n_nodes || tree.node_child_begin_.size() != n_nodes + 1) {
    return broken("the node arrays have different lengths");
  }
  if (tree.children_.size() != n_tokens + n_nodes - 1) {
    return broken("the child array holds " + num(tree.children_.size()) + " elements, not " +
                  num(n_tokens + n_nodes - 1) + " (every element but the root once)");
  }

  // Tiling: token i spans [starts[i], starts[i + 1]).
  if (tree.token_starts_.front() != 0) {
    return broken("the first token starts at byte " + num(tree.token_starts_.front()) + ", not 0");
  }
  for (std::size_t i = 0; i < n_tokens; ++i) {
    if (tree.token_starts_[i + 1] < tree.token_starts_[i]) {
      return broken("token " + num(i) + " ends at byte " + num(tree.token_starts_[i + 1]) +
                    ", before its start at byte " + num(tree.token_starts_[i]));
    }
  }
  if (tree.token_starts_.back() != text_size) {
    return broken("the tokens end at byte " + num(tree.token_starts_.back()) +
                  " but the source has " + num(text_size));
  }

  // Kinds.
  const std::size_t root = n_nodes - 1;
  if (tree.node_kinds_[root] != 0) {
    return broken("the root has kind " + num(tree.node_kinds_[root]) + ", not 0");
  }
  for (std::size_t n = 0; n < root; ++n) {
    if (tree.node_kinds_[n] == 0) {
      return broken("node " + num(n) + " has the root's kind 0");
    }
  }
  if (tree.language_ == Language::R) {
    for (std::size_t n = 0; n < n_nodes; ++n) {
      if (tree.node_kinds_[n] >= kCstKindCount) {
        return broken("node " + num(n) + " has unknown kind " + num(tree.node_kinds_[n]));
      }
    }
    for (std::size_t t = 0; t < n_tokens; ++t) {
      if (tree.token_kinds_[t] >= kCstKindCount) {
        return broken("token " + num(t) + " has unknown kind " + num(tree.token_kinds_[t]));
      }
    }
  }

  // The root.
  if (tree.node_parents_[root] != NodeId::kNoneValue) {
    return broken("the root has parent " + num(tree.node_parents_[root]));
  }
  if (tree.node_token_begin(root) != 0 || tree.node_token_end_[root] != n_tokens) {
    return broken("the root covers tokens " + num(tree.node_token_begin(root)) + ".." +
                  num(tree.node_token_end_[root]) + ", not 0.." + num(n_tokens));
  }

  // Child ranges tile the child array.
  if (tree.node_child_begin_.front() != 0 ||
      tree.node_child_begin_.back() != tree.children_.size()) {
    return broken("the child ranges do not cover the child array");
  }

  // Links and token coverage, node by node. Children close before their
  // parent, so a child node's id is below its parent's and the links cannot
  // form a cycle. Tokens stand in order, and child nodes too (they close in
  // text order, so their ids rise), so no element sits in two slots; with the child array exactly
  // one shorter than the elements and the root in none (it closes last), every other element is a
  // child exactly once. Slots are not stored: they are found by this same order.
  for (std::size_t n = 0; n < n_nodes; ++n) {
    const std::uint32_t first_slot = tree.node_child_begin_[n];
    const std::uint32_t end_slot = tree.node_child_begin_[n + 1];
    if (end_slot < first_slot) {
      return broken("node " + num(n) + ": its child range ends before it starts");
    }
    const std::uint32_t token_begin = tree.node_token_begin(n);
    const std::uint32_t token_end = tree.node_token_end_[n];
    if (token_end < token_begin || token_end > n_tokens) {
      return broken("node " + num(n) + " covers tokens " + num(token_begin) + ".." +
                    num(token_end) + " of " + num(n_tokens));
    }
    std::uint32_t next_token = token_begin;
    std::uint64_t previous_node = std::uint64_t{1} << 32; // none yet
    for (std::uint32_t slot = first_slot; slot < end_slot; ++slot) {
      const std::uint32_t ref = tree.children_[slot];
      // Named only when a check fails: the check runs on every parse of a
      // debug build, over every child of the tree.
      const auto where = [&] {
        return "node " + num(n) + ": child " + num(slot - first_slot) + " (" + element_name(ref) +
               ")";
      };
      const bool is_token = (ref & CstElement::kTokenBit) != 0;
      const std::uint32_t index = ref & ~CstElement::kTokenBit;
      if (is_token ? index >= n_tokens : index >= n) {
        return broken(where() + (is_token ? " does not exist" : " does not close before it"));
      }
      // A token's parent is stored as a delta from its block's base; a
      // wrong delta, base or far entry gives a wrong parent here.
      const std::uint32_t parent =
          is_token ? tree.token_parent(TokenId(index)).value() : tree.node_parents_[index];
      if (parent != n) {
        return broken(where() + " has parent " + num(parent));
      }
      if (is_token) {
        if (index != next_token) {
          return broken(where() + " stands where token " + num(next_token) + " belongs");
        }
        ++next_token;
      } else {
        if (previous_node != std::uint64_t{1} << 32 && index <= previous_node) {
          return broken(where() + " does not close after the node before it");
        }
        previous_node = index;
        if (tree.node_token_begin(index) != next_token) {
          return broken(where() + " starts at token " + num(tree.node_token_begin(index)) +
                        " where token " + num(next_token) + " belongs");
        }
        next_token = tree.node_token_end_[index];
      }
    }
    if (next_token != token_end) {
      return broken("node " + num(n) + " covers tokens " + num(token_begin) + ".." +
                    num(token_end) + " but its children end at token " + num(next_token));
    }
  }
  return {};
}

void verify_or_throw(const SyntaxTree &tree) {
  if (auto verified = verify(tree); !verified) {
    throw InvariantError("syntax tree: " + verified.error());
  }
}

} // namespace orvex::cst
