// Typed views over `if`, `for`, `while` and `repeat`. The parser keeps every
// part of these constructs as a direct child (no header or condition node),
// with trivia, comments included, between any two parts. The accessors hand
// out the keywords, the header or condition, the branches and bodies, and the
// comments between them, so that a layout can place every comment.
//
// Element lists are slices of the node's children (see `elements.hpp`); an
// accessor gives none when a keyword or parenthesis it is keyed on is not a
// direct child, as after some syntax errors.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "orvex-parser/ast/elements.hpp"

namespace orvex::ast {

class IfExpr : public TypedNode<IfExpr, CstKind::IF_EXPR> {
public:
  [[nodiscard]] CstToken if_token() const noexcept { return token_of_kind(node(), CstKind::IF_KW); }
  [[nodiscard]] CstToken else_token() const noexcept {
    return token_of_kind(node(), CstKind::ELSE_KW);
  }
  /// Every child strictly between the first `(` and the first `)` after it,
  /// trivia included; none when either is missing. A parenthesised
  /// condition is a `PAREN_EXPR` child, so no nesting is counted.
  [[nodiscard]] std::optional<ElementSlice> condition_elements() const noexcept;
  /// Every child after the condition's `)` up to the first `else` after it
  /// (or the end), trivia included; none without the parentheses.
  [[nodiscard]] std::optional<ElementSlice> then_elements() const noexcept;
  /// Every child after the first `else`, trivia included (empty when `else`
  /// is the last child); none without `else`.
  [[nodiscard]] std::optional<ElementSlice> else_elements() const noexcept;

private:
  friend TypedNode;
  using TypedNode::TypedNode;
};

/// What `ForExpr::parts` gathers about one loop; keywords and `in` excluded.
struct ForParts {
  CommentSlice comments_before_header;
  /// The significant header children before `in` (normally the one name).
  SignificantSlice variable;
  /// The significant header children after `in` (normally one expression).
  SignificantSlice sequence;
  CommentSlice comments_before_body;
  /// Null when the loop has no body.
  CstElement body;
};

class ForExpr : public TypedNode<ForExpr, CstKind::FOR_EXPR> {
public:
  [[nodiscard]] CstToken for_token() const noexcept {
    return token_of_kind(node(), CstKind::FOR_KW);
  }
  /// The index of the first `(` after the first `for`.
  [[nodiscard]] std::optional<std::uint32_t> lparen_index() const noexcept;
  /// That `(` and its matching `)`, depth-counted over direct children.
  [[nodiscard]] std::optional<std::pair<std::uint32_t, std::uint32_t>>
  rparen_index() const noexcept;
  /// The significant children strictly between the parentheses.
  [[nodiscard]] std::optional<SignificantSlice> header_elements() const noexcept;
  /// The comments after `for` and before the header's `)`: before the `(`
  /// and inside the header alike.
  [[nodiscard]] std::optional<CommentSlice> comments_before_header() const noexcept;
  /// The comments after the `)` up to the body (or the end).
  [[nodiscard]] std::optional<CommentSlice> comments_before_body() const noexcept;
  /// The first significant child after the `)`; null when none or when the
  /// parentheses are missing.
  [[nodiscard]] CstElement body() const noexcept;
  /// None without `for`, the parentheses or an `in` in the header; a loop
  /// without body still gives its parts.
  [[nodiscard]] std::optional<ForParts> parts() const noexcept;

private:
  friend TypedNode;
  using TypedNode::TypedNode;
};

/// What `WhileExpr::parts` gathers about one loop.
struct WhileParts {
  CommentSlice comments_before_condition;
  SignificantSlice condition;
  CommentSlice comments_before_body;
  CstElement body;
};

class WhileExpr : public TypedNode<WhileExpr, CstKind::WHILE_EXPR> {
public:
  [[nodiscard]] CstToken while_token() const noexcept {
    return token_of_kind(node(), CstKind::WHILE_KW);
  }
  [[nodiscard]] std::optional<std::uint32_t> lparen_index() const noexcept;
  [[nodiscard]] std::optional<std::pair<std::uint32_t, std::uint32_t>>
  rparen_index() const noexcept;
  [[nodiscard]] std::optional<SignificantSlice> condition_elements() const noexcept;
  [[nodiscard]] std::optional<CommentSlice> comments_before_condition() const noexcept;
  [[nodiscard]] std::optional<CommentSlice> comments_before_body() const noexcept;
  [[nodiscard]] CstElement body() const noexcept;
  [[nodiscard]] std::optional<WhileParts> parts() const noexcept;

private:
  friend TypedNode;
  using TypedNode::TypedNode;
};

class RepeatExpr : public TypedNode<RepeatExpr, CstKind::REPEAT_EXPR> {
public:
  /// The first significant child after the first `repeat`; null when there
  /// is no keyword or nothing follows it.
  [[nodiscard]] CstElement body() const noexcept;

private:
  friend TypedNode;
  using TypedNode::TypedNode;
};

} // namespace orvex::ast
