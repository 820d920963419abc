// The dispatch from an expression node to the rule of its construct.
#include "orvex-formatter/formatter/rules/expressions.hpp"

#include <string>

#include "orvex-formatter/formatter/render.hpp"
#include "orvex-formatter/formatter/roxygen.hpp"
#include "orvex-formatter/formatter/rules/binary.hpp"
#include "orvex-formatter/formatter/rules/control_flow.hpp"
#include "orvex-formatter/formatter/rules/embrace.hpp"
#include "orvex-formatter/formatter/rules/functions.hpp"
#include "orvex-formatter/formatter/rules/helpers.hpp"
#include "orvex-parser/cst/kind.hpp"

namespace orvex::formatter::rules::expressions {

using cst::CstKind;

namespace {

FormatError unsupported(CstNode node) {
  return FormatError::Unsupported{node.kind(), std::string(node.text())};
}

bool is_assignment_operator(CstKind kind) noexcept {
  return kind == CstKind::ASSIGN_LEFT || kind == CstKind::SUPER_ASSIGN ||
         kind == CstKind::ASSIGN_RIGHT || kind == CstKind::SUPER_ASSIGN_RIGHT ||
         kind == CstKind::ASSIGN_EQ || kind == CstKind::WALRUS;
}

bool is_unary_operator(CstKind kind) noexcept {
  return kind == CstKind::TILDE || kind == CstKind::PLUS || kind == CstKind::MINUS ||
         kind == CstKind::BANG || kind == CstKind::QUESTION;
}

// `x <- value`: the operator as written with one space on each side. A
// comment between the operator and the value moves the value to the next
// line: written on the operator's line it stays there, written on a line of
// its own (or with others) it keeps a line of its own. No group is added, so
// a long value breaks inside its own layout.
[[gnu::noinline]] FormatResult<Ir> format_assignment(CstNode node, std::uint64_t indent_level,
                                                     const FormatContext &ctx) {
  const ElementVec children = children_with_tokens_vec(node);
  std::size_t op = children.size();
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (children[i].is_token() && is_assignment_operator(kind_of(children[i]))) {
      op = i;
      break;
    }
  }
  if (op == children.size()) {
    return std::unexpected(ambiguous("assignment operator not found", node.text()));
  }
  const Elements all(children);
  // `{{ var }} := value`: an embraced name on the left is kept as the
  // embrace it is on the right, not laid out as two nested blocks.
  auto embraced = embrace::format_curly_curly(all.first(op), indent_level, ctx);
  if (!embraced) {
    return std::unexpected(std::move(embraced).error());
  }
  auto lhs = *embraced ? FormatResult<Ir>(**embraced)
                       : format_single_slot(all.first(op), "assignment lhs", indent_level, ctx);
  if (!lhs) {
    return lhs;
  }
  auto rhs = format_binary_rhs(all.subspan(op + 1), "assignment rhs", indent_level, ctx);
  if (!rhs) {
    return std::unexpected(std::move(rhs).error());
  }
  IrArena &arena = ctx.arena;
  const std::string_view op_text = children[op].text();
  std::string spaced = " ";
  spaced += op_text;
  if (rhs->comments.empty()) {
    return ir::concat3(arena, *lhs, arena.text(spaced + " "), rhs->ir);
  }
  const Ir head = ir::concat2(arena, *lhs, arena.text(spaced));
  if (rhs->comments.size() == 1 && !rhs->first_comment_on_own_line) {
    return ir::concat3(arena, head, trailing_comment_ir(arena, rhs->comments.front()),
                       arena.indent(ir::concat2(arena, arena.hard_line(), rhs->ir)));
  }
  std::vector<Ir> body;
  for (const std::string &comment : rhs->comments) {
    body.push_back(arena.hard_line());
    body.push_back(comment_line_ir(arena, comment));
  }
  body.push_back(arena.hard_line());
  body.push_back(rhs->ir);
  return ir::concat2(arena, head, arena.indent(ir::concat(arena, body)));
}

// `-x`, `!x`, `~x`, `?x`: no space after any unary operator.
[[gnu::noinline]] FormatResult<Ir> format_unary(CstNode node, std::uint64_t indent_level,
                                                const FormatContext &ctx) {
  const ElementVec children = children_with_tokens_vec(node);
  std::size_t op = children.size();
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (children[i].is_token() && is_unary_operator(kind_of(children[i]))) {
      op = i;
      break;
    }
  }
  if (op == children.size()) {
    return std::unexpected(ambiguous("unary operator not found", node.text()));
  }
  auto operand =
      format_single_slot(Elements(children).subspan(op + 1), "unary operand", indent_level, ctx);
  if (!operand) {
    return operand;
  }
  return ir::concat2(ctx.arena, ctx.arena.text(children[op].text()), *operand);
}

// `(x)` on one line when the content is one expression that does not end
// with a comment; otherwise the content's lines one level deeper between a
// `(` and a `)` on lines of their own.
[[gnu::noinline]] FormatResult<Ir> format_paren(CstNode node, std::uint64_t indent_level,
                                                const FormatContext &ctx) {
  const ElementVec children = children_with_tokens_vec(node);
  const std::size_t open = find_token(children, CstKind::LPAREN);
  if (open == children.size()) {
    return std::unexpected(ambiguous("missing '(' in parenthesized expression", node.text()));
  }
  std::size_t close = children.size();
  for (std::size_t i = children.size(); i > 0; --i) {
    if (is_token_of(children[i - 1], CstKind::RPAREN)) {
      close = i - 1;
      break;
    }
  }
  if (close == children.size()) {
    return std::unexpected(ambiguous("missing ')' in parenthesized expression", node.text()));
  }
  if (close <= open) {
    return std::unexpected(ambiguous("invalid parenthesized expression bounds", node.text()));
  }
  IrArena &arena = ctx.arena;
  const Elements inner = Elements(children).subspan(open + 1, close - open - 1);
  auto one_line =
      format_slot_with_trailing_comment(inner, "parenthesized expression", indent_level, ctx);
  if (one_line && !ir_ends_with_comment(*one_line)) {
    return ir::concat3(arena, arena.text("("), *one_line, arena.text(")"));
  }
  if (one_line) {
    // One expression and its trailing comment: the one line already laid
    // out is the only line of the block-like form. Laying it out again would
    // double the work at every level of `((x # a` newline `) # b` newline `)`.
    return ir::concat4(arena, arena.text("("),
                       arena.indent(ir::concat2(arena, arena.hard_line(), *one_line)),
                       arena.hard_line(), arena.text(")"));
  }
  auto lines = split_lines(inner, "parenthesized expression");
  if (!lines) {
    return std::unexpected(std::move(lines).error());
  }
  auto formatted = format_nested_lines(*lines, indent_level, ctx);
  if (!formatted) {
    return std::unexpected(std::move(formatted).error());
  }
  if (formatted->empty()) {
    return arena.text("()");
  }
  return ir::concat4(arena, arena.text("("), arena.indent(ir::prefix_hard_lines(arena, *formatted)),
                     arena.hard_line(), arena.text(")"));
}

} // namespace

FormatResult<Ir> format_expr(CstNode node, std::uint64_t indent_level, const FormatContext &ctx) {
  switch (node.kind()) {
  case CstKind::ASSIGNMENT_EXPR:
    return format_assignment(node, indent_level, ctx);
  case CstKind::UNARY_EXPR:
    return format_unary(node, indent_level, ctx);
  case CstKind::BINARY_EXPR:
    return format_binary(node, indent_level, ctx);
  case CstKind::PAREN_EXPR:
    return format_paren(node, indent_level, ctx);
  case CstKind::BLOCK_EXPR:
    return render::format_block(node, indent_level, ctx);
  case CstKind::FOR_EXPR:
    return control_flow::format_for_expr(node, indent_level, ctx);
  case CstKind::WHILE_EXPR:
    return control_flow::format_while_expr(node, indent_level, ctx);
  case CstKind::REPEAT_EXPR:
    return control_flow::format_repeat_expr(node, indent_level, ctx);
  case CstKind::IF_EXPR:
    return control_flow::format_if_statement(node, indent_level, ctx);
  case CstKind::SUBSET_EXPR:
  case CstKind::SUBSET2_EXPR:
    return format_subset(node, indent_level, ctx);
  case CstKind::CALL_EXPR:
    return functions::format_call(node, indent_level, ctx);
  case CstKind::FUNCTION_EXPR:
    return functions::format_function(node, indent_level, ctx);
  case CstKind::ROXYGEN_BLOCK:
    return format_roxygen_block(node, indent_level, ctx);
  default:
    return std::unexpected(unsupported(node));
  }
}

FormatResult<Ir> format_token_expr(CstToken token, IrArena &arena) {
  switch (token.kind()) {
  case CstKind::IDENT:
  case CstKind::INT:
  case CstKind::FLOAT:
  case CstKind::STRING:
  case CstKind::BANG:
  case CstKind::COMPLEX:
    // A string may span lines; it is written as it stands.
    if (token.text().find('\n') != std::string_view::npos) {
      return arena.verbatim(token.text(), false);
    }
    return arena.text(token.text());
  default:
    return std::unexpected(FormatError::Unsupported{token.kind(), std::string(token.text())});
  }
}

} // namespace orvex::formatter::rules::expressions
