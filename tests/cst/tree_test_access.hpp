// Opens a tree's arrays to the tests: to break a copy of a tree on purpose,
// and to compare two trees array by array.
#pragma once

#include <string>

#include "orvex-parser/cst/tree.hpp"

namespace orvex::cst {

struct TreeTestAccess {
  SyntaxTree &tree;
  auto &token_starts() { return tree.token_starts_; }
  auto &token_kinds() { return tree.token_kinds_; }
  auto &token_parents() { return tree.token_parents_; }
  auto &node_kinds() { return tree.node_kinds_; }
  auto &node_parents() { return tree.node_parents_; }
  auto &node_child_begin() { return tree.node_child_begin_; }
  auto &node_token_end() { return tree.node_token_end_; }
  auto &node_token_counts() { return tree.node_token_counts_; }
  auto &children() { return tree.children_; }

  static std::size_t far_parent_count(const SyntaxTree &t) { return t.far_parents_.size(); }
  static std::size_t large_node_count(const SyntaxTree &t) { return t.large_nodes_.size(); }

  // Every array of the tree, entry by entry, each under its own name: two
  // trees give the same text only when they hold the same values.
  static std::string arrays(const SyntaxTree &t) {
    std::string out;
    const auto list = [&out](const char *name, const auto &values) {
      out += name;
      out += ':';
      for (const auto &value : values) {
        out += ' ';
        out += std::to_string(value);
      }
      out += '\n';
    };
    const auto pairs = [&out](const char *name, const auto &values) {
      out += name;
      out += ':';
      for (const auto &[first, second] : values) {
        out += ' ' + std::to_string(first) + '/' + std::to_string(second);
      }
      out += '\n';
    };
    list("token_starts", t.token_starts_);
    list("token_kinds", t.token_kinds_);
    list("token_parents", t.token_parents_);
    list("token_parent_bases", t.token_parent_bases_);
    pairs("far_parents", t.far_parents_);
    list("node_kinds", t.node_kinds_);
    list("node_parents", t.node_parents_);
    list("node_child_begin", t.node_child_begin_);
    list("node_token_counts", t.node_token_counts_);
    pairs("large_nodes", t.large_nodes_);
    list("node_token_end", t.node_token_end_);
    list("children", t.children_);
    out += t.roxygen_markdown_ ? "markdown\n" : "plain\n";
    return out;
  }
};

} // namespace orvex::cst
