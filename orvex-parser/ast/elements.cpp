/*
 * Scans a node's direct children, without descending into them, for a kind, a matching parenthesis
 * or the nearest child that carries syntax. Several functions that return an element wrap an index
 * search and turn its result into a handle; a miss gives no index or a null handle.
 */
#include "orvex-parser/ast/elements.hpp"

namespace orvex::ast {

CstToken token_of_kind(CstNode node, CstKind kind) noexcept {
  // `all_children` is empty for a null node, so no check is needed first.
  for (CstElement element : all_children(node)) {
    if (element.is_token() && element_kind(element) == kind) {
      return element.as_token();
    }
  }
  return {};
}

std::optional<std::uint32_t> index_of_kind(CstNode node, CstKind kind,
                                           std::uint32_t from) noexcept {
  if (!node) {
    return std::nullopt;
  }
  const std::uint32_t n = node.child_count();
  for (std::uint32_t i = from; i < n; ++i) {
    // Matches nodes as well as tokens, unlike `token_of_kind`. A `from` at or past the child count
    // gives none.
    if (element_kind(node.child(i)) == kind) {
      return i;
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> next_significant_index(CstNode node, std::uint32_t from) noexcept {
  if (!node) {
    return std::nullopt;
  }
  const std::uint32_t n = node.child_count();
  for (std::uint32_t i = from; i < n; ++i) {
    if (!is_skipped(node.child(i))) {
      return i;
    }
  }
  return std::nullopt;
}

CstElement next_significant(CstNode node, std::uint32_t from) noexcept {
  const std::optional<std::uint32_t> index = next_significant_index(node, from);
  return index ? node.child(*index) : CstElement();
}

CstElement prev_significant(CstNode node, std::uint32_t before) noexcept {
  if (!node) {
    return {};
  }
  // `i` stays one above the index it reads, so the unsigned counter stops at 0 without wrapping,
  // and `before` 0 gives null. `before` must not exceed the child count.
  for (std::uint32_t i = before; i > 0; --i) {
    const CstElement element = node.child(i - 1);
    if (!is_skipped(element)) {
      return element;
    }
  }
  return {};
}

CstElement element_before_kind(CstNode node, CstKind kind) noexcept {
  const std::optional<std::uint32_t> index = index_of_kind(node, kind);
  return index ? prev_significant(node, *index) : CstElement();
}

std::optional<std::uint32_t> matching_paren_index(CstNode node, std::uint32_t lparen_idx) noexcept {
  if (!node) {
    return std::nullopt;
  }
  const std::uint32_t n = node.child_count();
  std::uint32_t depth = 0;
  for (std::uint32_t i = lparen_idx; i < n; ++i) {
    const CstKind kind = element_kind(node.child(i));
    if (kind == CstKind::LPAREN) {
      ++depth;
    } else if (kind == CstKind::RPAREN) {
      // The `(` at `lparen_idx` has raised the depth to 1, so a `)` met at 1 is its match. For
      // children `( ( ) )` from index 0, the depth goes 1, 2, back to 1 at index 2, and index 3 is
      // returned. Testing below 2 also keeps the unsigned depth from wrapping when the start is
      // not a `(`.
      if (depth < 2) {
        return i;
      }
      --depth;
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> closing_paren_index(CstNode node) noexcept {
  const std::optional<std::uint32_t> lparen = index_of_kind(node, CstKind::LPAREN);
  return lparen ? matching_paren_index(node, *lparen) : std::nullopt;
}

} // namespace orvex::ast
