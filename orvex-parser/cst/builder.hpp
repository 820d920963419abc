// Building and splicing trees. `TreeBuilder` turns a stream of open-node,
// token and close-node steps into the flat arena in one pass; `build_tree`
// replays an event list through it; `replace_element` splices a separately
// built subtree into a tree, as incremental reparsing needs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "orvex-base/shared_text.hpp"
#include "orvex-parser/cst/event.hpp"
#include "orvex-parser/cst/tree.hpp"

namespace orvex::cst {

/// Builds one tree. The builder opens the root itself: `finish()` closes it
/// with kind 0 (`ROOT` in R and DCF trees alike). Tokens must come in text
/// order and tile the source: each starts where the previous one ended, and
/// the last ends at the end of the source. A breach of that, a close with no
/// open node, or a node still open at `finish()` throws `InvariantError`.
class TreeBuilder {
public:
  TreeBuilder(SharedText source, Language language);

  /// Reserves room for the given numbers of tokens and nodes (the root
  /// excluded), so that building allocates each array once.
  void reserve(std::size_t n_tokens, std::size_t n_nodes);

  void start_node(RawKind kind) {
    open_.push_back({kind, static_cast<std::uint32_t>(pending_.size()),
                     static_cast<std::uint32_t>(tree_->token_kinds_.size())});
  }
  void start_node(CstKind kind) { start_node(to_raw(kind)); }
  /// Adds the token over the source bytes [start, end) to the innermost node.
  /// Inline: it runs once per token of every parse.
  void token(RawKind kind, std::uint32_t start, std::uint32_t end) {
    SyntaxTree &t = *tree_;
    if (start != position_ || end < start || end > t.source_.size()) [[unlikely]] {
      throw_untiled(start, end);
    }
    const auto id = static_cast<std::uint32_t>(t.token_kinds_.size());
    if (id >= SyntaxTree::kMaxElements) [[unlikely]] {
      throw_too_many();
    }
    t.token_kinds_.push_back(kind);
    t.token_starts_.push_back(end);
    pending_.push_back(id | CstElement::kTokenBit);
    position_ = end;
  }
  void token(CstKind kind, std::uint32_t start, std::uint32_t end) {
    token(to_raw(kind), start, end);
  }
  void finish_node();

  /// The end of the last token added so far.
  [[nodiscard]] std::uint32_t position() const noexcept { return position_; }
  [[nodiscard]] const SharedText &source() const noexcept { return tree_->source_; }

  /// Closes the root and returns the finished tree. The builder is spent.
  std::shared_ptr<const SyntaxTree> finish();

private:
  struct OpenNode {
    RawKind kind;
    std::uint32_t first_pending; // index in `pending_` of its first child
    std::uint32_t token_begin;
  };

  void close_node(const OpenNode &node);
  [[noreturn]] void throw_untiled(std::uint32_t start, std::uint32_t end) const;
  [[noreturn]] void throw_too_many() const;

  std::shared_ptr<SyntaxTree> tree_;
  std::vector<OpenNode> open_;
  std::vector<std::uint32_t> pending_; // finished children not yet in a parent
  std::uint32_t position_ = 0;
};

/// A token as `build_tree` receives it: a kind and a byte range.
struct SourceToken {
  std::uint32_t start;
  std::uint32_t end;
  RawKind kind;
};

/// Replays `events` over `tokens` into a tree of `source`: the events' `Token`
/// indices refer to `tokens`; `Synthesized` events carry their own range. The
/// events must be balanced, hold no `Enter` of the root, and cover the source
/// once in text order; otherwise `InvariantError`.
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

} // namespace orvex::cst
