// Binary operator chains.
//
// Three classes of operator: sticky ones (`^ : :: ::: $ @`) are written
// without spaces and never broken; pipes (`|>`, `%>%`) always end their line,
// one stage a line; every other operator has a precedence level, and a run
// of operators of one level is flattened into one chain that breaks after
// every operator or not at all. A braced block or a function as the last
// right operand is the exception to both: it opens on its operator's line,
// as in `x %>% {` and `a + b + {`.
//
// R builds `a + b + c` as `(a + b) + c`, so a chain of n terms is a left
// spine n nodes deep. `format_binary` walks that spine with a loop into a
// list of frames and builds the layout from the innermost frame outwards;
// only right operands and operands of a different construct recurse, and
// their depth is bounded by the parser's nesting limit.
#include "orvex-formatter/formatter/rules/binary.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvex-formatter/formatter/rules/embrace.hpp"
#include "orvex-formatter/formatter/rules/helpers.hpp"
#include "orvex-parser/ast/nodes.hpp"

namespace orvex::formatter::rules::expressions {

using cst::CstKind;

namespace {

enum class OperatorClass : std::uint8_t { Sticky, Pipe, Levelled };

bool is_roxygen_token_kind(CstKind kind) noexcept {
  return cst::to_raw(kind) >= cst::to_raw(CstKind::ROXYGEN_MARKER) &&
         cst::to_raw(kind) <= cst::to_raw(CstKind::ROXYGEN_MD_LINK);
}

/// What stands between an operand and its operator without being either.
bool is_operand_trivia(CstElement element) noexcept {
  if (!element.is_token()) {
    return false;
  }
  const CstKind kind = kind_of(element);
  return kind == CstKind::COMMENT || kind == CstKind::WHITESPACE || kind == CstKind::NEWLINE ||
         is_roxygen_token_kind(kind);
}

std::size_t find_operator(Elements children) {
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (children[i].is_token() && ast::is_infix_op(kind_of(children[i]))) {
      return i;
    }
  }
  return children.size();
}

OperatorClass operator_class(CstKind kind, std::string_view text) noexcept {
  switch (kind) {
  case CstKind::CARET:
  case CstKind::COLON:
  case CstKind::COLON2:
  case CstKind::COLON3:
  case CstKind::DOLLAR:
  case CstKind::AT:
    return OperatorClass::Sticky;
  case CstKind::PIPE:
    return OperatorClass::Pipe;
  case CstKind::USER_OP:
    return text == "%>%" ? OperatorClass::Pipe : OperatorClass::Levelled;
  default:
    return OperatorClass::Levelled;
  }
}

/// Index of the last element of `elements` that is not operand trivia, or
/// `elements.size()` when there is none.
std::size_t last_operand_index(Elements elements) {
  for (std::size_t i = elements.size(); i > 0; --i) {
    if (!is_operand_trivia(elements[i - 1])) {
      return i - 1;
    }
  }
  return elements.size();
}

/// One node of a chain's left spine.
struct Frame {
  CstNode node;
  ElementVec children;
  std::size_t op_index = 0;
  OperatorClass op_class = OperatorClass::Levelled;
  unsigned level = 0;
  /// The left operand is the next frame; its trailing comments are these.
  bool left_is_spine = false;
  /// A levelled left operand of the same level, joined into this chain.
  bool flatten = false;
  std::vector<std::string> left_comments;
  bool left_comment_on_own_line = false;
};

Ir levelled_segment(IrArena &arena, std::string_view op, std::span<const std::string> comments,
                    bool first_on_own_line, Ir right);

/// " op " and the right operand, on the operator's line.
Ir operand_on_line(IrArena &arena, std::string_view op, Ir right) {
  std::string spaced = " ";
  spaced += op;
  spaced += " ";
  return ir::concat2(arena, arena.text(spaced), right);
}

/// The layout built so far, from the innermost frame out: a sequence of
/// items (sticky operators and pipes) or an open levelled chain.
struct Accumulated {
  bool is_chain = false;
  unsigned level = 0;
  std::vector<Ir> items; // the sequence, or the chain's segments
  Ir head;
  /// A sequence whose last line is a pipe stage, one step deeper than its
  /// first; for a chain, a head that ends so.
  bool ends_in_stage = false;
  /// A chain's last operator and right operand when that operand stays on
  /// the operator's line (`stays_on_operator_line`), kept out of `items`
  /// until the chain is finished or extended.
  std::string_view last_op;
  std::optional<Ir> last_right;

  /// Before a further operator joins the chain: its last operand so far is
  /// an operand like any other.
  void demote_last(IrArena &arena) {
    if (last_right) {
      items.push_back(levelled_segment(arena, last_op, {}, false, *last_right));
      last_right.reset();
    }
  }

  Ir finish(IrArena &arena) const {
    if (!is_chain) {
      return ir::concat(arena, items);
    }
    if (!last_right) {
      return arena.group(ir::concat2(arena, head, arena.indent(ir::concat(arena, items))));
    }
    const Ir last = operand_on_line(arena, last_op, *last_right);
    if (items.empty()) {
      // One operator: nothing breaks before the block, which opens on the
      // head's last line and indents from that line.
      return ir::concat2(arena, head, ends_in_stage ? arena.indent(last) : last);
    }
    // `a + b + {`: the chain stays on one line when that line fits, and the
    // block indents from it; broken, the block opens on the last operand's
    // line, one step deeper. Only the first line is measured, as for a
    // hugged argument, unless an operand before already breaks: then the
    // whole chain breaks, as any chain would.
    const Ir before = ir::concat2(arena, head, arena.indent(ir::concat(arena, items)));
    return arena.group(ir::concat2(arena, before, arena.if_break(last, arena.indent(last))),
                       {.first_line_only = !ir_has_forced_break(before)});
  }
};

/// Whether a right operand stays on its operator's line, as the author
/// wrote `eta <- etastart %||% {` or `f <- g %||% function(x) {`: a braced
/// block that breaks (an embrace or `{}` on one line is laid out as any
/// operand) or a function definition.
bool stays_on_operator_line(Elements right, Ir layout) {
  const CstNode operand = single_significant_node(right);
  if (!operand) {
    return false;
  }
  return operand.kind() == CstKind::FUNCTION_EXPR ||
         (operand.kind() == CstKind::BLOCK_EXPR && ir_has_forced_break(layout));
}

// One comment written after the operator on its line stays there; one on a
// line of its own, or several, each get a line of their own.
Ir levelled_segment(IrArena &arena, std::string_view op, std::span<const std::string> comments,
                    bool first_on_own_line, Ir right) {
  std::string spaced = " ";
  spaced += op;
  if (comments.empty()) {
    const Ir flat = arena.text(spaced + " ");
    const Ir broken = ir::concat2(arena, arena.text(spaced), arena.hard_line());
    return ir::concat2(arena, arena.if_break(flat, broken), right);
  }
  if (comments.size() == 1 && !first_on_own_line) {
    return ir::concat4(arena, arena.text(spaced), trailing_comment_ir(arena, comments.front()),
                       arena.hard_line(), right);
  }
  std::vector<Ir> items;
  items.push_back(arena.text(spaced));
  for (const std::string &comment : comments) {
    items.push_back(arena.hard_line());
    items.push_back(comment_line_ir(arena, comment));
  }
  items.push_back(arena.hard_line());
  items.push_back(right);
  return ir::concat(arena, items);
}

} // namespace

std::optional<unsigned> binary_precedence(CstKind kind, std::string_view text) {
  switch (kind) {
  case CstKind::QUESTION:
    return 0;
  case CstKind::TILDE:
    return 1;
  case CstKind::OR:
  case CstKind::OR2:
    return 2;
  case CstKind::AND:
  case CstKind::AND2:
    return 3;
  case CstKind::EQUAL2:
  case CstKind::NOT_EQUAL:
  case CstKind::LESS_THAN:
  case CstKind::LESS_THAN_OR_EQUAL:
  case CstKind::GREATER_THAN:
  case CstKind::GREATER_THAN_OR_EQUAL:
    return 4;
  case CstKind::PLUS:
  case CstKind::MINUS:
    return 5;
  case CstKind::STAR:
  case CstKind::SLASH:
    return 6;
  case CstKind::USER_OP:
    if (text == "%>%") {
      return std::nullopt;
    }
    return 7;
  default:
    return std::nullopt;
  }
}

std::vector<std::string> operand_comment_texts(Elements elements) {
  std::vector<std::string> out;
  std::string pending;
  bool has_pending = false;
  for (const CstElement &element : elements) {
    if (!element.is_token()) {
      continue;
    }
    const CstKind kind = kind_of(element);
    if (is_roxygen_token_kind(kind)) {
      pending.append(element.text());
      has_pending = true;
    } else if (kind == CstKind::WHITESPACE) {
      if (has_pending) {
        pending.append(element.text());
      }
    } else if (kind == CstKind::NEWLINE || kind == CstKind::COMMENT) {
      if (has_pending) {
        out.push_back(std::move(pending));
        pending.clear();
        has_pending = false;
      }
      if (kind == CstKind::COMMENT) {
        out.emplace_back(element.text());
      }
    }
  }
  if (has_pending) {
    out.push_back(std::move(pending));
  }
  return out;
}

namespace {

// True when a line break comes before the first comment of a run of operand
// trivia: the comment was written on a line of its own.
bool first_comment_on_own_line(Elements elements) {
  for (const CstElement &element : elements) {
    if (!element.is_token()) {
      return false;
    }
    const CstKind kind = kind_of(element);
    if (kind == CstKind::NEWLINE) {
      return true;
    }
    if (kind == CstKind::COMMENT || is_roxygen_token_kind(kind)) {
      return false;
    }
  }
  return false;
}

FormatResult<Ir> format_operand(Elements operand, std::string_view label,
                                std::uint64_t indent_level, const FormatContext &ctx) {
  auto embraced = embrace::format_curly_curly(operand, indent_level, ctx);
  if (!embraced) {
    return std::unexpected(std::move(embraced).error());
  }
  if (*embraced) {
    return **embraced;
  }
  return format_single_slot(operand, label, indent_level, ctx);
}

} // namespace

FormatResult<OperandLayout> format_binary_lhs(Elements elements, std::uint64_t indent_level,
                                              const FormatContext &ctx) {
  const std::size_t last = last_operand_index(elements);
  OperandLayout out;
  Elements operand = elements;
  if (last != elements.size()) {
    operand = elements.first(last + 1);
    out.comments = operand_comment_texts(elements.subspan(last + 1));
    out.first_comment_on_own_line = first_comment_on_own_line(elements.subspan(last + 1));
  }
  auto ir = format_operand(operand, "binary lhs", indent_level, ctx);
  if (!ir) {
    return std::unexpected(std::move(ir).error());
  }
  out.ir = *ir;
  return out;
}

FormatResult<OperandLayout> format_binary_rhs(Elements elements, std::string_view label,
                                              std::uint64_t indent_level,
                                              const FormatContext &ctx) {
  std::size_t first = 0;
  while (first < elements.size() && is_operand_trivia(elements[first])) {
    ++first;
  }
  OperandLayout out;
  Elements operand = elements;
  if (first != elements.size()) {
    out.comments = operand_comment_texts(elements.first(first));
    out.first_comment_on_own_line = first_comment_on_own_line(elements.first(first));
    operand = elements.subspan(first);
  }
  auto ir = format_operand(operand, label, indent_level, ctx);
  if (!ir) {
    return std::unexpected(std::move(ir).error());
  }
  out.ir = *ir;
  return out;
}

namespace {

/// The left spine of a chain, outermost node first.
[[gnu::noinline]] FormatResult<std::vector<Frame>> collect_spine(CstNode node) {
  std::vector<Frame> frames;
  for (CstNode current = node; current;) {
    Frame frame;
    frame.node = current;
    frame.children = children_with_tokens_vec(current);
    frame.op_index = find_operator(frame.children);
    if (frame.op_index == frame.children.size()) {
      return std::unexpected(ambiguous("binary operator not found", current.text()));
    }
    const CstElement op = frame.children[frame.op_index];
    frame.op_class = operator_class(kind_of(op), op.text());
    if (frame.op_class == OperatorClass::Levelled) {
      const auto level = binary_precedence(kind_of(op), op.text());
      check_invariant(level.has_value(),
                      "non-sticky, non-pipe binary operator has a precedence level");
      frame.level = *level;
    }
    const Elements left = Elements(frame.children).first(frame.op_index);
    const std::size_t last = last_operand_index(left);
    CstNode next;
    if (last != left.size()) {
      const CstNode operand = single_significant_node(left.first(last + 1));
      if (operand && operand.kind() == CstKind::BINARY_EXPR) {
        next = operand;
        frame.left_is_spine = true;
        frame.left_comments = operand_comment_texts(left.subspan(last + 1));
        frame.left_comment_on_own_line = first_comment_on_own_line(left.subspan(last + 1));
        if (frame.op_class == OperatorClass::Levelled) {
          bool only_layout_trivia_before = true;
          for (std::size_t i = 0; i < last; ++i) {
            only_layout_trivia_before = only_layout_trivia_before && is_layout_trivia(left[i]);
          }
          CstElement inner;
          for (CstElement child = next.first_child(); child; child = child.next_sibling()) {
            if (child.is_token() && ast::is_infix_op(kind_of(child))) {
              inner = child;
              break;
            }
          }
          if (only_layout_trivia_before && inner) {
            const auto inner_level = binary_precedence(kind_of(inner), inner.text());
            frame.flatten =
                operator_class(kind_of(inner), inner.text()) == OperatorClass::Levelled &&
                inner_level == frame.level;
          }
        }
      }
    }
    frames.push_back(std::move(frame));
    current = next;
  }

  return frames;
}

/// Appends a sticky operator or a pipe with its comments and right operand.
[[gnu::noinline]] void append_operator(IrArena &arena, OperatorClass op_class, std::string_view op,
                                       std::span<const std::string> comments,
                                       bool first_on_own_line, Ir right, std::vector<Ir> &items) {
  // The first comment ends the operator's line, unless it was written on a
  // line of its own; further ones get lines of their own, one step deeper,
  // before the right operand. Joining them into one trailing comment would
  // turn the later ones into text of the first.
  const bool first_trails = !comments.empty() && !first_on_own_line;
  std::vector<Ir> comment_lines;
  for (std::size_t c = first_trails ? 1 : 0; c < comments.size(); ++c) {
    comment_lines.push_back(arena.hard_line());
    comment_lines.push_back(comment_line_ir(arena, comments[c]));
  }
  const Ir first_comment =
      first_trails ? trailing_comment_ir(arena, comments.front()) : arena.empty();
  if (op_class == OperatorClass::Sticky) {
    // A comment on either side of a sticky operator ends the line right
    // after the operator, so that nothing is written after it on its line.
    items.push_back(arena.text(op));
    if (!comments.empty()) {
      items.push_back(first_comment);
      comment_lines.push_back(arena.hard_line());
      items.push_back(arena.indent(ir::concat(arena, comment_lines)));
    }
    items.push_back(right);
  } else {
    std::string spaced = " ";
    spaced += op;
    items.push_back(arena.text(spaced));
    items.push_back(first_comment);
    comment_lines.push_back(arena.hard_line());
    comment_lines.push_back(right);
    items.push_back(arena.indent(ir::concat(arena, comment_lines)));
  }
}

} // namespace

FormatResult<Ir> format_binary(CstNode node, std::uint64_t indent_level, const FormatContext &ctx) {
  IrArena &arena = ctx.arena;
  auto spine = collect_spine(node);
  if (!spine) {
    return std::unexpected(std::move(spine).error());
  }
  const std::vector<Frame> &frames = *spine;

  // Build from the innermost frame outwards.
  Accumulated acc;
  for (std::size_t index = frames.size(); index > 0; --index) {
    const Frame &frame = frames[index - 1];
    const Elements children(frame.children);
    const std::string_view op = children[frame.op_index].text();
    Ir left;
    std::vector<std::string> trailing;
    bool trailing_on_own_line = false;
    if (frame.left_is_spine) {
      trailing = frame.left_comments;
      trailing_on_own_line = frame.left_comment_on_own_line;
    } else {
      auto lhs = format_binary_lhs(children.first(frame.op_index), indent_level, ctx);
      if (!lhs) {
        return std::unexpected(std::move(lhs).error());
      }
      left = lhs->ir;
      trailing = std::move(lhs->comments);
      trailing_on_own_line = lhs->first_comment_on_own_line;
    }
    auto rhs =
        format_binary_rhs(children.subspan(frame.op_index + 1), "binary rhs", indent_level, ctx);
    if (!rhs) {
      return std::unexpected(std::move(rhs).error());
    }
    const bool first_on_own_line =
        trailing.empty() ? rhs->first_comment_on_own_line : trailing_on_own_line;
    std::vector<std::string> comments = std::move(trailing);
    comments.insert(comments.end(), rhs->comments.begin(), rhs->comments.end());
    const bool on_line = frame.op_class != OperatorClass::Sticky && comments.empty() &&
                         stays_on_operator_line(children.subspan(frame.op_index + 1), rhs->ir);
    const bool left_ends_in_stage = frame.left_is_spine && !acc.is_chain && acc.ends_in_stage;

    if (frame.op_class == OperatorClass::Levelled) {
      const bool extend =
          frame.left_is_spine && frame.flatten && acc.is_chain && acc.level == frame.level;
      if (extend) {
        acc.demote_last(arena);
      } else {
        const Ir head = frame.left_is_spine ? acc.finish(arena) : left;
        acc = Accumulated{};
        acc.is_chain = true;
        acc.level = frame.level;
        acc.head = head;
        acc.ends_in_stage = left_ends_in_stage;
      }
      if (on_line) {
        acc.last_op = op;
        acc.last_right = rhs->ir;
      } else {
        acc.items.push_back(levelled_segment(arena, op, comments, first_on_own_line, rhs->ir));
      }
      continue;
    }

    std::vector<Ir> items;
    if (frame.left_is_spine) {
      if (acc.is_chain) {
        items.push_back(acc.finish(arena));
      } else {
        items = std::move(acc.items);
      }
    } else {
      items.push_back(left);
    }
    if (on_line) {
      // `x %>% {`: the block opens on the pipe's line, and indents from
      // the stage that line belongs to.
      const Ir last = operand_on_line(arena, op, rhs->ir);
      items.push_back(left_ends_in_stage ? arena.indent(last) : last);
    } else {
      append_operator(arena, frame.op_class, op, comments, first_on_own_line, rhs->ir, items);
    }
    acc = Accumulated{};
    acc.items = std::move(items);
    acc.ends_in_stage =
        frame.op_class == OperatorClass::Pipe ? !on_line || left_ends_in_stage : left_ends_in_stage;
  }
  return acc.finish(arena);
}

} // namespace orvex::formatter::rules::expressions
