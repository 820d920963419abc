// The element functions under every typed view of the R tree: reading a
// child's kind and span, finding children by kind and position, and slices of
// a node's children that skip what carries no syntax.
//
// What the views skip: the trivia tokens (`WHITESPACE`, `NEWLINE`, `COMMENT`),
// every roxygen token, and `ROXYGEN_BLOCK` nodes. The parser lets `#'` lines
// stand wherever trivia may: in `x <- #' d` followed by a line `1`, the marker,
// its text and the line break are plain tokens of the assignment between `<-`
// and `1`, and `f(#' d` newline `b)` holds a `ROXYGEN_BLOCK` in an argument
// of its own. Skipping them makes the value of that assignment `1` and keeps
// the parameter after a `#'` line.
//
// Nothing here allocates: a slice is a node and two child indices, and its
// iterator steps over the child array. Handles point into the tree, which
// the caller keeps alive.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <type_traits>

#include "orvex-parser/cst/kind.hpp"
#include "orvex-parser/cst/tree.hpp"

namespace orvex::ast {

using cst::CstElement;
using cst::CstKind;
using cst::CstNode;
using cst::CstToken;
using cst::TextSpan;

/// The element's kind as stored; raw values of 107 or more read as `ERROR`.
/// Never throws, also not on a handle of another language's tree.
inline CstKind element_kind(CstElement element) noexcept {
  return cst::kind_from_raw(element.raw_kind());
}

/// True for the elements the typed views pass over: trivia tokens, roxygen
/// tokens and `ROXYGEN_BLOCK` nodes.
inline bool is_skipped(CstElement element) noexcept {
  const CstKind kind = element_kind(element);
  if (element.is_token()) {
    return cst::is_trivia(kind) || cst::to_raw(kind) >= cst::to_raw(CstKind::ROXYGEN_MARKER);
  }
  return kind == CstKind::ROXYGEN_BLOCK;
}

/// The children of `node` in order; empty for a null node.
inline CstNode::Children all_children(CstNode node) noexcept {
  return node ? node.children() : CstNode::Children();
}

/// The first child token of `kind`; child nodes are passed over. None (a
/// null token) when there is none.
CstToken token_of_kind(CstNode node, CstKind kind) noexcept;

/// The index of the first child element of `kind` at or after `from`.
std::optional<std::uint32_t> index_of_kind(CstNode node, CstKind kind,
                                           std::uint32_t from = 0) noexcept;

/// The index of the first child at or after `from` that is not skipped.
std::optional<std::uint32_t> next_significant_index(CstNode node, std::uint32_t from) noexcept;

/// The first child at or after `from` that is not skipped; null when none.
CstElement next_significant(CstNode node, std::uint32_t from) noexcept;

/// The last child before index `before` that is not skipped; null when none.
CstElement prev_significant(CstNode node, std::uint32_t before) noexcept;

/// The last non-skipped child before the first child of `kind`; null when no
/// child has that kind, when it is the first child, or when only skipped
/// elements precede it.
CstElement element_before_kind(CstNode node, CstKind kind) noexcept;

/// How a child of `kind` moves the bracket depth of a flat run of children
/// (a function's parameters): +1 for `[`, `[[`, `(`, `{`, -1 for their
/// closers, 0 for anything else.
constexpr int bracket_depth_step(CstKind kind) noexcept {
  switch (kind) {
  case CstKind::LBRACK:
  case CstKind::LBRACK2:
  case CstKind::LPAREN:
  case CstKind::LBRACE:
    return 1;
  case CstKind::RBRACK:
  case CstKind::RBRACK2:
  case CstKind::RPAREN:
  case CstKind::RBRACE:
    return -1;
  default:
    return 0;
  }
}

/// True when some child has kind `LPAREN`.
inline bool has_lparen(CstNode node) noexcept {
  return index_of_kind(node, CstKind::LPAREN).has_value();
}

/// The index of the `RPAREN` that matches the `LPAREN` at `lparen_idx`,
/// counting only direct children; none without a match.
std::optional<std::uint32_t> matching_paren_index(CstNode node, std::uint32_t lparen_idx) noexcept;

/// The index of the `RPAREN` matching the first `LPAREN` child; none when
/// either is missing. Parentheses inside child nodes are never seen.
std::optional<std::uint32_t> closing_paren_index(CstNode node) noexcept;

/// Which children a `ChildSlice` yields.
enum class ChildFilter : std::uint8_t {
  All,         // every child element
  Significant, // the children `is_skipped` does not pass over
  Comments,    // the `COMMENT` tokens, as tokens
};

/// The children of one node with indices in [begin, end) that pass a filter,
/// in order. A view: two indices and the node, nothing copied.
template <ChildFilter Filter> class ChildSlice {
public:
  using value_type = std::conditional_t<Filter == ChildFilter::Comments, CstToken, CstElement>;

  class iterator {
  public:
    using value_type = ChildSlice::value_type;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(CstNode node, std::uint32_t index, std::uint32_t end) noexcept
        : node_(node), index_(index), end_(end) {
      settle();
    }
    value_type operator*() const noexcept {
      if constexpr (Filter == ChildFilter::Comments) {
        return node_.child(index_).as_token();
      } else {
        return node_.child(index_);
      }
    }
    iterator &operator++() noexcept {
      ++index_;
      settle();
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator &a, const iterator &b) noexcept {
      return a.index_ == b.index_;
    }
    /// The child index the iterator stands at.
    [[nodiscard]] std::uint32_t index() const noexcept { return index_; }

  private:
    void settle() noexcept {
      while (index_ < end_ && !accepts(node_.child(index_))) {
        ++index_;
      }
    }
    static bool accepts(CstElement element) noexcept {
      if constexpr (Filter == ChildFilter::All) {
        return true;
      } else if constexpr (Filter == ChildFilter::Significant) {
        return !is_skipped(element);
      } else {
        return element.is_token() && element_kind(element) == CstKind::COMMENT;
      }
    }

    CstNode node_;
    std::uint32_t index_ = 0;
    std::uint32_t end_ = 0;
  };

  ChildSlice() = default;
  ChildSlice(CstNode node, std::uint32_t begin, std::uint32_t end) noexcept
      : node_(node), begin_(begin), end_(end < begin ? begin : end) {}

  [[nodiscard]] iterator begin() const noexcept { return {node_, begin_, end_}; }
  [[nodiscard]] iterator end() const noexcept { return {node_, end_, end_}; }
  [[nodiscard]] bool empty() const noexcept { return begin() == end(); }
  /// The number of children that pass the filter; counts them, O(n).
  [[nodiscard]] std::size_t size() const noexcept {
    std::size_t n = 0;
    for (auto it = begin(); it != end(); ++it) {
      ++n;
    }
    return n;
  }
  /// The first child that passes; a null handle when the slice is empty.
  [[nodiscard]] value_type front() const noexcept { return empty() ? value_type() : *begin(); }
  [[nodiscard]] CstNode node() const noexcept { return node_; }

private:
  CstNode node_;
  std::uint32_t begin_ = 0;
  std::uint32_t end_ = 0;
};

using ElementSlice = ChildSlice<ChildFilter::All>;
using SignificantSlice = ChildSlice<ChildFilter::Significant>;
using CommentSlice = ChildSlice<ChildFilter::Comments>;

static_assert(std::forward_iterator<ElementSlice::iterator>);
static_assert(std::forward_iterator<CommentSlice::iterator>);

/// The base of the typed node handles: one node of kind `Kind`, nothing else.
/// `cast` yields the handle when the node's kind matches exactly.
template <typename Self, CstKind Kind> class TypedNode {
public:
  static constexpr CstKind kKind = Kind;

  [[nodiscard]] static std::optional<Self> cast(CstNode node) noexcept {
    if (node && element_kind(node) == Kind) {
      return Self(node);
    }
    return std::nullopt;
  }

  [[nodiscard]] CstNode node() const noexcept { return node_; }
  [[nodiscard]] TextSpan span() const noexcept { return node_.span(); }
  [[nodiscard]] std::string_view text() const noexcept { return node_.text(); }

  friend bool operator==(const TypedNode &a, const TypedNode &b) noexcept {
    return a.node_ == b.node_;
  }

protected:
  explicit TypedNode(CstNode node) noexcept : node_(node) {}

private:
  CstNode node_;
};

} // namespace orvex::ast
