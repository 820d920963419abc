/*
 * Locates the parts of `if`, `for`, `while` and `repeat` nodes by scanning direct children for a
 * keyword and, except for `repeat`, the parentheses of the header, then hands out the index ranges
 * between them as filtered slices. The two loops with a header share helpers that take the keyword
 * as an argument, while `if` has its own scan that looks at tokens alone. Nothing is cached: an
 * accessor scans again on each call, and the `parts` methods build on the same lookups, so their
 * bounds agree with those of the single accessors.
 */
#include "orvex-parser/ast/control_flow.hpp"

namespace orvex::ast {

namespace {

using ParenPair = std::pair<std::uint32_t, std::uint32_t>;

// The first `(` after the keyword `keyword`, and its matching `)`.
std::optional<std::uint32_t> lparen_after(CstNode node, CstKind keyword) noexcept {
  const std::optional<std::uint32_t> kw = index_of_kind(node, keyword);
  // Starts past the keyword, so a `(` that stands before it is never taken.
  return kw ? index_of_kind(node, CstKind::LPAREN, *kw + 1) : std::nullopt;
}

// Gives both indices or nothing: a `(` without its match counts as no header, so the helpers below
// never work with a half-open one.
std::optional<ParenPair> paren_pair_after(CstNode node, CstKind keyword) noexcept {
  const std::optional<std::uint32_t> open = lparen_after(node, keyword);
  if (!open) {
    return std::nullopt;
  }
  const std::optional<std::uint32_t> close = matching_paren_index(node, *open);
  return close ? std::optional(ParenPair{*open, *close}) : std::nullopt;
}

// The comments between the keyword and the header's `)`.
std::optional<CommentSlice> comments_in_header(CstNode node, CstKind keyword) noexcept {
  const std::optional<std::uint32_t> kw = index_of_kind(node, keyword);
  const std::optional<ParenPair> parens = paren_pair_after(node, keyword);
  if (!kw || !parens) {
    return std::nullopt;
  }
  // The range also covers the `(` and the header's expressions; the slice yields only `COMMENT`
  // tokens, so they need no cutting out.
  return CommentSlice(node, *kw + 1, parens->second);
}

// The index of the body: the first significant child after the `)`, or the
// child count when there is none.
std::uint32_t body_index(CstNode node, std::uint32_t close) noexcept {
  return next_significant_index(node, close + 1).value_or(node.child_count());
}

std::optional<CommentSlice> comments_after_header(CstNode node, CstKind keyword) noexcept {
  const std::optional<ParenPair> parens = paren_pair_after(node, keyword);
  if (!parens) {
    return std::nullopt;
  }
  // Ending at the body keeps later comments out. Without a body the range runs to the last child,
  // so trailing comments are still handed out.
  return CommentSlice(node, parens->second + 1, body_index(node, parens->second));
}

// A null element stands both for missing parentheses and for a missing body; a caller that must
// tell them apart has to ask for the parentheses.
CstElement body_after_header(CstNode node, CstKind keyword) noexcept {
  const std::optional<ParenPair> parens = paren_pair_after(node, keyword);
  return parens ? next_significant(node, parens->second + 1) : CstElement();
}

std::optional<SignificantSlice> header_slice(CstNode node, CstKind keyword) noexcept {
  const std::optional<ParenPair> parens = paren_pair_after(node, keyword);
  if (!parens) {
    return std::nullopt;
  }
  return SignificantSlice(node, parens->first + 1, parens->second);
}

} // namespace

// ------------------------------------------------------------------------ if

namespace {

// The first `(` token child and the first `)` token child after it.
std::optional<ParenPair> if_parens(CstNode node) noexcept {
  // In `if (a) b else c`, with each space a child, `(` is child 2 and `)` child 4, which makes the
  // condition [3, 4), the then part [5, 8) and the else part [9, 11).
  std::optional<std::uint32_t> open;
  const std::uint32_t n = node.child_count();
  for (std::uint32_t i = 0; i < n; ++i) {
    const CstElement element = node.child(i);
    if (!element.is_token()) {
      continue;
    }
    const CstKind kind = element_kind(element);
    // A `)` met before any `(` fits neither branch and is passed over.
    if (!open && kind == CstKind::LPAREN) {
      open = i;
    } else if (open && kind == CstKind::RPAREN) {
      return ParenPair{*open, i};
    }
  }
  return std::nullopt;
}

// Unlike `index_of_kind`, this passes over child nodes and does not check for a null node: its
// callers pass the node of a typed view, which `cast` builds only from a non-null one.
std::optional<std::uint32_t> token_index_of_kind(CstNode node, CstKind kind,
                                                 std::uint32_t from) noexcept {
  const std::uint32_t n = node.child_count();
  for (std::uint32_t i = from; i < n; ++i) {
    const CstElement element = node.child(i);
    if (element.is_token() && element_kind(element) == kind) {
      return i;
    }
  }
  return std::nullopt;
}

} // namespace

std::optional<ElementSlice> IfExpr::condition_elements() const noexcept {
  const std::optional<ParenPair> parens = if_parens(node());
  return parens ? std::optional(ElementSlice(node(), parens->first + 1, parens->second))
                : std::nullopt;
}

std::optional<ElementSlice> IfExpr::then_elements() const noexcept {
  const std::optional<ParenPair> parens = if_parens(node());
  if (!parens) {
    return std::nullopt;
  }
  // Searching from the `)` onwards keeps the end from falling before the start. An `else` inside a
  // child node is not seen, so a nested `if` does not cut the range short.
  const std::uint32_t end = token_index_of_kind(node(), CstKind::ELSE_KW, parens->second + 1)
                                .value_or(node().child_count());
  return ElementSlice(node(), parens->second + 1, end);
}

std::optional<ElementSlice> IfExpr::else_elements() const noexcept {
  // Needs no parentheses, so the else part can be had even where the condition and the then part
  // give none.
  const std::optional<std::uint32_t> kw = token_index_of_kind(node(), CstKind::ELSE_KW, 0);
  return kw ? std::optional(ElementSlice(node(), *kw + 1, node().child_count())) : std::nullopt;
}

// ----------------------------------------------------------------------- for

std::optional<std::uint32_t> ForExpr::lparen_index() const noexcept {
  return lparen_after(node(), CstKind::FOR_KW);
}

std::optional<ParenPair> ForExpr::rparen_index() const noexcept {
  return paren_pair_after(node(), CstKind::FOR_KW);
}

std::optional<SignificantSlice> ForExpr::header_elements() const noexcept {
  return header_slice(node(), CstKind::FOR_KW);
}

std::optional<CommentSlice> ForExpr::comments_before_header() const noexcept {
  return comments_in_header(node(), CstKind::FOR_KW);
}

std::optional<CommentSlice> ForExpr::comments_before_body() const noexcept {
  return comments_after_header(node(), CstKind::FOR_KW);
}

CstElement ForExpr::body() const noexcept { return body_after_header(node(), CstKind::FOR_KW); }

std::optional<ForParts> ForExpr::parts() const noexcept {
  if (!for_token()) {
    return std::nullopt;
  }
  const std::optional<ParenPair> parens = rparen_index();
  if (!parens) {
    return std::nullopt;
  }
  const std::optional<std::uint32_t> in =
      token_index_of_kind(node(), CstKind::IN_KW, parens->first + 1);
  // The search runs to the end of the node, so an `in` found past the `)` is turned down here;
  // otherwise the variable slice would run over the `)`.
  if (!in || *in >= parens->second) {
    return std::nullopt;
  }
  // Both comment slices hold a value because they depend on the same `for` and parentheses found
  // above. In `for (i in x) y`, `(` is child 2, `in` child 5 and `)` child 8, so the variable
  // range is [3, 5) and the sequence [6, 8); comments within these appear only in
  // `comments_before_header`.
  return ForParts{*comments_before_header(), SignificantSlice(node(), parens->first + 1, *in),
                  SignificantSlice(node(), *in + 1, parens->second), *comments_before_body(),
                  body()};
}

// --------------------------------------------------------------------- while

std::optional<std::uint32_t> WhileExpr::lparen_index() const noexcept {
  return lparen_after(node(), CstKind::WHILE_KW);
}

std::optional<ParenPair> WhileExpr::rparen_index() const noexcept {
  return paren_pair_after(node(), CstKind::WHILE_KW);
}

std::optional<SignificantSlice> WhileExpr::condition_elements() const noexcept {
  return header_slice(node(), CstKind::WHILE_KW);
}

std::optional<CommentSlice> WhileExpr::comments_before_condition() const noexcept {
  return comments_in_header(node(), CstKind::WHILE_KW);
}

std::optional<CommentSlice> WhileExpr::comments_before_body() const noexcept {
  return comments_after_header(node(), CstKind::WHILE_KW);
}

CstElement WhileExpr::body() const noexcept { return body_after_header(node(), CstKind::WHILE_KW); }

std::optional<WhileParts> WhileExpr::parts() const noexcept {
  // The three dereferences below rely on this check, as each accessor fails only when the keyword
  // or the parentheses are missing.
  if (!while_token() || !rparen_index()) {
    return std::nullopt;
  }
  return WhileParts{*comments_before_condition(), *condition_elements(), *comments_before_body(),
                    body()};
}

// -------------------------------------------------------------------- repeat

CstElement RepeatExpr::body() const noexcept {
  const std::optional<std::uint32_t> kw = index_of_kind(node(), CstKind::REPEAT_KW);
  // With no header to pass, the search starts right behind the keyword; comments before the body
  // are skipped.
  return kw ? next_significant(node(), *kw + 1) : CstElement();
}

} // namespace orvex::ast
