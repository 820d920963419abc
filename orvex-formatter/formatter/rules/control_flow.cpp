// The layouts of `if`/`else` and of the loops, and the small builders that
// keep the comments standing between their parts.
//
// A loop is always its header, one space and a braced body. An `if` used as
// a statement always takes the braced form; an `if` used as a value keeps
// the one-line form `if (a) b else c` when that fits and holds no comment.
//
// Time: an `if` in value position offers two layouts, and the branches of
// both are the same, so each branch is laid out once and its `Ir` is shared
// by the two forms; an `else if` ladder is walked with a loop. Nested
// value-position `if`s therefore cost time linear in their number.
#include "orvex-formatter/formatter/rules/control_flow.hpp"

#include <algorithm>
#include <string>

#include "orvex-formatter/formatter/printer.hpp"
#include "orvex-formatter/formatter/render.hpp"
#include "orvex-formatter/formatter/rules/expressions.hpp"
#include "orvex-formatter/formatter/rules/helpers.hpp"
#include "orvex-parser/ast/control_flow.hpp"
#include "orvex-parser/cst/kind.hpp"

namespace orvex::formatter::rules::control_flow {

namespace {

using cst::CstKind;

// The first element of a run that is not a comment or layout trivia.
std::optional<std::size_t> first_real_index(Elements elements) {
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (!is_layout_trivia(elements[i]) && !is_token_of(elements[i], CstKind::COMMENT)) {
      return i;
    }
  }
  return std::nullopt;
}

CstElement first_significant(Elements elements) {
  for (const CstElement &element : elements) {
    if (!is_layout_trivia(element)) {
      return element;
    }
  }
  return {};
}

// The significant elements are exactly one `IF_EXPR` node: that node.
CstNode single_if_node(Elements elements) {
  CstElement only;
  for (const CstElement &element : elements) {
    if (is_layout_trivia(element)) {
      continue;
    }
    if (only) {
      return {};
    }
    only = element;
  }
  return is_node_of(only, CstKind::IF_EXPR) ? only.as_node() : CstNode();
}

bool starts_with_if(Elements elements) {
  return is_node_of(first_significant(elements), CstKind::IF_EXPR);
}

ElementVec slice_vec(const ast::ElementSlice &slice) {
  return ElementVec(slice.begin(), slice.end());
}

// A branch that is, or ends in, a braced block: `{`, or `if (...) {` whose
// else branch is braced in turn. The ladder is followed with a loop.
bool branch_is_braced(Elements elements) {
  CstElement first = first_significant(elements);
  while (true) {
    if (is_node_of(first, CstKind::BLOCK_EXPR)) {
      return true;
    }
    if (!is_node_of(first, CstKind::IF_EXPR)) {
      return false;
    }
    const ast::IfExpr inner = *ast::IfExpr::cast(first.as_node());
    if (const std::optional<ast::ElementSlice> then_part = inner.then_elements()) {
      if (is_node_of(first_significant(slice_vec(*then_part)), CstKind::BLOCK_EXPR)) {
        return true;
      }
    }
    const std::optional<ast::ElementSlice> else_part = inner.else_elements();
    if (!else_part) {
      return false;
    }
    first = first_significant(slice_vec(*else_part));
  }
}

bool branch_needs_block(std::span<const std::string_view> carried, Elements elements) {
  if (!carried.empty() || branch_is_braced(elements)) {
    return true;
  }
  const CstElement first = first_significant(elements);
  return !first || is_token_of(first, CstKind::COMMENT);
}

// The comment on the branch's first line after its first real element.
std::optional<std::string_view> first_line_trailing_comment(Elements elements) {
  const std::optional<std::size_t> start = first_real_index(elements);
  if (!start) {
    return std::nullopt;
  }
  for (std::size_t i = *start + 1; i < elements.size(); ++i) {
    if (is_token_of(elements[i], CstKind::NEWLINE)) {
      return std::nullopt;
    }
    if (is_token_of(elements[i], CstKind::COMMENT)) {
      return elements[i].text();
    }
  }
  return std::nullopt;
}

// A block of the branch followed by a comment on the line of its `}`.
bool block_has_same_line_comment(Elements elements) {
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (!is_node_of(elements[i], CstKind::BLOCK_EXPR)) {
      continue;
    }
    for (std::size_t j = i + 1; j < elements.size(); ++j) {
      if (is_token_of(elements[j], CstKind::NEWLINE)) {
        break;
      }
      if (is_token_of(elements[j], CstKind::COMMENT)) {
        return true;
      }
    }
  }
  return false;
}

// The texts of the comments among the significant elements after the first
// `n`.
std::vector<std::string_view> comment_texts_after(Elements significant, std::size_t n) {
  std::vector<std::string_view> out;
  for (std::size_t i = n; i < significant.size(); ++i) {
    if (is_token_of(significant[i], CstKind::COMMENT)) {
      out.push_back(significant[i].text());
    }
  }
  return out;
}

bool holds_comment(Elements elements) {
  return std::any_of(elements.begin(), elements.end(), [](CstElement element) {
    return is_token_of(element, CstKind::COMMENT) || is_node_of(element, CstKind::ROXYGEN_BLOCK);
  });
}

std::vector<std::string_view> comment_token_texts(std::span<const CstToken> tokens) {
  std::vector<std::string_view> out;
  out.reserve(tokens.size());
  for (const CstToken &token : tokens) {
    out.push_back(token.text());
  }
  return out;
}

std::vector<CstToken> comment_tokens(const ast::CommentSlice &slice) {
  return std::vector<CstToken>(slice.begin(), slice.end());
}

FormatError ambiguous_node(CstNode node, std::string_view label) {
  return FormatError::Ambiguous{std::string(node.text()), label};
}

// ---- if: the parts of one `if` of an `else if` ladder ---------------------

// Everything about one `if` that does not depend on whether its then branch
// must be braced; `assemble_if` puts the parts together for either form.
struct IfParts {
  // The first `if` of a statement: the comments between `if` and `(`, which
  // go on lines of their own above it.
  std::vector<std::string_view> comments_above;
  Ir header;
  IfBranchLayout then_branch;
  std::vector<std::string_view> carried;
  bool then_starts_with_if = false;
  bool has_else = false;
  // Without an `else if`: the else branch laid out, and what decides its
  // braces.
  IfBranchLayout else_branch;
  bool else_starts_with_if = false;
  bool else_needs_block = false;
  // With an `else if`: the next `if` of the ladder follows in the list.
  bool else_is_if = false;
  bool holds_comment = false;
  // The branches' elements, trivia included; the else branch's is empty
  // without `else`.
  ElementVec then_elements;
  ElementVec else_elements;
};

// The steps below run once per nesting level of nested `if`s, and nested
// value-position `if`s nest as deep as the parser allows, so each step keeps
// its frame small: what recurses into a branch sits in a function of its
// own, and the bulky work that does not recurse stays out of those.

[[gnu::noinline, gnu::cold]] FormatResult<bool> fail_if_shape(CstNode node,
                                                              std::string_view label) {
  return std::unexpected(ambiguous_node(node, label));
}

// Checks the `if`'s shape, takes its branches' elements and lays out its
// header `if (condition)`. Comments between `if` and `(` go above the first
// `if` of a statement; elsewhere (an `else if`, an `if` used as a value)
// the line before the `if` holds code, so they become the first lines of
// the condition.
[[gnu::noinline]] FormatResult<bool> read_if_parts(IfParts &parts, CstNode node, bool first,
                                                   std::uint64_t level, const FormatContext &ctx) {
  const std::optional<ast::IfExpr> typed = ast::IfExpr::cast(node);
  if (!typed) {
    return fail_if_shape(node, "invalid if expression node");
  }
  const std::optional<ast::ElementSlice> condition_slice = typed->condition_elements();
  if (!condition_slice) {
    return fail_if_shape(node, "missing '(' after if");
  }
  const std::optional<ast::ElementSlice> then_slice = typed->then_elements();
  if (!then_slice) {
    return fail_if_shape(node, "missing ')' after if condition");
  }
  parts.has_else = static_cast<bool>(typed->else_token());
  if (parts.has_else) {
    parts.else_elements = slice_vec(*typed->else_elements());
    if (!first_significant(parts.else_elements)) {
      return fail_if_shape(node, "missing else branch");
    }
  }
  parts.then_elements = slice_vec(*then_slice);
  ElementVec condition_elements = if_keyword_comments(node);
  // Above the `if` a `#'` comment would start a roxygen block: then the
  // comments open the condition, as they do where the `if` is a value.
  const bool roxygen_like =
      std::any_of(condition_elements.begin(), condition_elements.end(),
                  [](CstElement element) { return is_roxygen_comment_text(element.text()); });
  if (first && stands_as_statement(node) && !roxygen_like) {
    parts.comments_above = comment_texts(condition_elements);
    condition_elements.clear();
  }
  condition_elements.insert(condition_elements.end(), condition_slice->begin(),
                            condition_slice->end());
  FormatResult<Ir> condition =
      format_slot_with_comments(condition_elements, "if condition", level + 1, ctx);
  if (!condition) {
    return std::unexpected(std::move(condition.error()));
  }
  parts.header = keyword_header(ctx.arena, "if (", *condition);
  parts.holds_comment = holds_comment(parts.then_elements) || holds_comment(parts.else_elements);
  parts.then_starts_with_if = starts_with_if(parts.then_elements);
  parts.else_is_if = parts.has_else && single_if_node(parts.else_elements);
  if (parts.has_else && !parts.else_is_if) {
    parts.else_starts_with_if = starts_with_if(parts.else_elements);
  }
  return true;
}

// The one significant element of a branch when it is a plain expression
// (no comment, no block): such a branch is that expression's layout alone.
CstElement plain_branch_expression(const ElementVec &elements) {
  CstElement only;
  for (const CstElement &element : elements) {
    if (is_layout_trivia(element)) {
      continue;
    }
    if (only) {
      return {};
    }
    only = element;
  }
  if (!only || is_token_of(only, CstKind::COMMENT) || is_node_of(only, CstKind::BLOCK_EXPR)) {
    return {};
  }
  return only;
}

// A then branch that starts with a block: the comments after the block
// become its tail when one shares the line of its `}`, else they are carried
// to the top of the else branch.
[[gnu::noinline]] FormatResult<bool> fill_then_block(IfParts &parts, std::uint64_t level,
                                                     const FormatContext &ctx) {
  const ElementVec significant = significant_elements(parts.then_elements);
  std::vector<std::string_view> after = comment_texts_after(significant, 1);
  // A `#'` comment as the block's last line would start a roxygen block
  // there; carried to the else branch, it goes before that branch's `{`.
  const bool same_line = block_has_same_line_comment(parts.then_elements) &&
                         std::none_of(after.begin(), after.end(), is_roxygen_comment_text);
  const std::span<const std::string_view> tail =
      same_line ? std::span<const std::string_view>(after) : std::span<const std::string_view>();
  FormatResult<Ir> ir = render::format_block(significant[0].as_node(), level, ctx, {}, tail);
  if (!ir) {
    return std::unexpected(std::move(ir.error()));
  }
  if (!same_line) {
    parts.carried = std::move(after);
  }
  parts.then_branch = IfBranchLayout{*ir, true};
  return true;
}

// Any other then branch. With an else branch, a comment after its first
// line's expression, or on later lines, gives the branch braces: the first
// line goes inside them and the later comments are carried to the else.
[[gnu::noinline]] FormatResult<bool> fill_then_expression(IfParts &parts, std::uint64_t level,
                                                          const FormatContext &ctx) {
  const ElementVec &then_elements = parts.then_elements;
  const std::optional<std::size_t> start = first_real_index(then_elements);
  std::size_t first_newline = then_elements.size();
  if (start) {
    for (std::size_t i = *start + 1; i < then_elements.size(); ++i) {
      if (is_token_of(then_elements[i], CstKind::NEWLINE)) {
        first_newline = i;
        break;
      }
    }
  }
  std::vector<std::string_view> later;
  if (start) {
    later = comment_texts_after(then_elements, first_newline);
  }
  const bool split =
      parts.has_else && (!later.empty() || first_line_trailing_comment(then_elements));
  const Elements branch_elements =
      split ? Elements(then_elements.data(), first_newline) : Elements(then_elements);
  FormatResult<IfBranchLayout> branch =
      format_if_branch(branch_elements, split ? level + 1 : level, ctx, {});
  if (!branch) {
    return std::unexpected(std::move(branch.error()));
  }
  parts.then_branch = *branch;
  if (split) {
    if (!branch->braced) {
      const Ir items[] = {branch->ir};
      parts.then_branch = IfBranchLayout{statements_block_ir(ctx.arena, items), true};
    }
    parts.then_branch.braced = true;
    parts.carried = std::move(later);
  }
  return true;
}

// A branch that is one plain expression: its layout, unbraced. This is the
// step nested `if`s recurse through, so it holds next to nothing.
[[gnu::noinline]] FormatResult<bool> fill_plain_branch(IfBranchLayout &branch, CstElement element,
                                                       std::uint64_t level,
                                                       const FormatContext &ctx) {
  FormatResult<Ir> ir = format_element(element, level, ctx);
  if (!ir) {
    return std::unexpected(std::move(ir.error()));
  }
  branch = IfBranchLayout{*ir, false};
  return true;
}

[[gnu::noinline]] FormatResult<bool> fill_then_branch(IfParts &parts, std::uint64_t level,
                                                      const FormatContext &ctx) {
  if (const CstElement plain = plain_branch_expression(parts.then_elements)) {
    return fill_plain_branch(parts.then_branch, plain, level, ctx);
  }
  if (is_node_of(first_significant(parts.then_elements), CstKind::BLOCK_EXPR)) {
    return fill_then_block(parts, level, ctx);
  }
  return fill_then_expression(parts, level, ctx);
}

// An else branch that is not an `else if`.
[[gnu::noinline]] FormatResult<bool> fill_else_branch(IfParts &parts, std::uint64_t level,
                                                      const FormatContext &ctx) {
  parts.else_needs_block = branch_needs_block(parts.carried, parts.else_elements);
  if (parts.carried.empty()) {
    if (const CstElement plain = plain_branch_expression(parts.else_elements)) {
      return fill_plain_branch(parts.else_branch, plain, level, ctx);
    }
  }
  FormatResult<IfBranchLayout> branch =
      format_if_branch(parts.else_elements, level, ctx, parts.carried);
  if (!branch) {
    return std::unexpected(std::move(branch.error()));
  }
  parts.else_branch = *branch;
  return true;
}

// The parts of an `if` and of every `if` of its `else if` ladder, in order,
// appended to `ladder`.
FormatResult<bool> fill_if_ladder(std::vector<IfParts> &ladder, CstNode node, std::uint64_t level,
                                  const FormatContext &ctx) {
  for (CstNode current = node; current;) {
    IfParts &parts = ladder.emplace_back();
    FormatResult<bool> step = read_if_parts(parts, current, current == node, level, ctx);
    if (step) {
      step = fill_then_branch(parts, level, ctx);
    }
    if (step && parts.has_else && !parts.else_is_if) {
      step = fill_else_branch(parts, level, ctx);
    }
    if (!step || !parts.else_is_if) {
      return step;
    }
    current = single_if_node(parts.else_elements);
  }
  return true;
}

// One form of a ladder: the first `if`'s then branch braced when `braces` is
// set; an `else if` inherits whether the then branch before it is braced.
Ir assemble_if(std::span<const IfParts> ladder, bool braces, IrArena &arena) {
  std::vector<Ir> then_irs(ladder.size());
  std::vector<bool> then_braced(ladder.size());
  bool flag = braces;
  for (std::size_t k = 0; k < ladder.size(); ++k) {
    const IfParts &parts = ladder[k];
    Ir then_ir = parts.then_branch.ir;
    bool braced = parts.then_branch.braced;
    bool wrap = false;
    if (!braced) {
      if (flag) {
        wrap = true;
      } else if (parts.has_else) {
        wrap = parts.then_starts_with_if || parts.else_is_if || parts.else_needs_block;
      } else {
        wrap = parts.then_starts_with_if;
      }
    }
    if (wrap) {
      const Ir items[] = {then_ir};
      then_ir = statements_block_ir(arena, items);
      braced = true;
    }
    then_irs[k] = then_ir;
    then_braced[k] = braced;
    flag = braced;
  }
  Ir tail;
  for (std::size_t k = ladder.size(); k-- > 0;) {
    const IfParts &parts = ladder[k];
    std::vector<Ir> items = {parts.header, arena.text(" "), then_irs[k]};
    if (parts.has_else) {
      Ir else_ir;
      if (parts.else_is_if) {
        else_ir = tail;
        if (!parts.carried.empty()) {
          const Ir inner[] = {tail};
          else_ir = statements_block_ir(arena, inner, parts.carried);
        }
      } else {
        else_ir = parts.else_branch.ir;
        if (!parts.else_branch.braced && then_braced[k] && !parts.else_starts_with_if) {
          const Ir inner[] = {else_ir};
          else_ir = statements_block_ir(arena, inner);
        }
      }
      items.push_back(arena.text(" else "));
      items.push_back(else_ir);
    }
    tail = ir::concat(arena, items);
  }
  return tail;
}

// ---- if in quoted code ------------------------------------------------------
//
// R keeps quoted code as a tree whose braces are part of it, so there a
// branch is laid out as written: a block stays a block, and an expression
// gets no braces, also where comments stand around it. Those go where they
// need none: before the expression (the first one on the header's line),
// after it on its line, and on lines of their own before an `else`, which
// inside the brackets of a quoting call or a block may begin a line.

// One branch of a quoted `if`: its layout, and whether what follows it
// (an `else`) must start a new line because a comment ends the branch.
struct QuotedBranch {
  Ir ir;
  bool ends_line = false;
};

[[gnu::noinline]] FormatResult<QuotedBranch> quoted_branch(const ElementVec &elements,
                                                           std::uint64_t level, bool before_else,
                                                           const FormatContext &ctx) {
  IrArena &arena = ctx.arena;
  std::vector<std::string_view> before;
  std::vector<std::string_view> after;
  bool after_on_core_line = false;
  CstElement core;
  bool line_break = false;
  for (const CstElement &element : elements) {
    if (is_token_of(element, CstKind::NEWLINE)) {
      line_break = true;
      continue;
    }
    if (is_layout_trivia(element)) {
      continue;
    }
    if (is_token_of(element, CstKind::COMMENT)) {
      if (!core) {
        before.push_back(element.text());
      } else {
        after_on_core_line = after_on_core_line || (after.empty() && !line_break);
        after.push_back(element.text());
      }
      continue;
    }
    if (core || is_node_of(element, CstKind::ROXYGEN_BLOCK)) {
      return std::unexpected(FormatError::Ambiguous{elements_text(elements), "if branch"});
    }
    core = element;
    line_break = false;
  }
  if (!core) {
    return std::unexpected(FormatError::Ambiguous{elements_text(elements), "if branch"});
  }
  Ir ir;
  if (is_node_of(core, CstKind::BLOCK_EXPR)) {
    // Comments before a block become its first lines.
    FormatResult<Ir> block = render::format_block(core.as_node(), level, ctx, before);
    if (!block) {
      return std::unexpected(std::move(block.error()));
    }
    ir = *block;
  } else {
    FormatResult<Ir> expression = format_element(core, before.empty() ? level : level + 1, ctx);
    if (!expression) {
      return std::unexpected(std::move(expression.error()));
    }
    ir = comments_before_unbraced_body(arena, before, *expression);
  }
  if (after.empty()) {
    return QuotedBranch{ir, false};
  }
  // A comment line after the last branch would hold what follows the `if`
  // on its line; one comment there stays on the branch's line.
  if (!before_else && (after.size() > 1 || !after_on_core_line)) {
    return std::unexpected(FormatError::Ambiguous{elements_text(elements), "if branch"});
  }
  std::vector<Ir> items = {ir};
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (i == 0 && after_on_core_line) {
      items.push_back(trailing_comment_ir(arena, after[i]));
    } else {
      items.push_back(arena.hard_line());
      items.push_back(comment_line_ir(arena, after[i]));
    }
  }
  return QuotedBranch{ir::concat(arena, items), true};
}

[[gnu::noinline]] FormatResult<Ir> quoted_if(CstNode node, std::uint64_t level,
                                             const FormatContext &ctx) {
  IrArena &arena = ctx.arena;
  std::vector<IfParts> ladder;
  std::vector<QuotedBranch> thens;
  std::vector<QuotedBranch> elses;
  for (CstNode current = node; current;) {
    IfParts &parts = ladder.emplace_back();
    FormatResult<bool> read = read_if_parts(parts, current, current == node, level, ctx);
    if (!read) {
      return std::unexpected(std::move(read.error()));
    }
    FormatResult<QuotedBranch> then_branch =
        quoted_branch(parts.then_elements, level, parts.has_else, ctx);
    if (!then_branch) {
      return std::unexpected(std::move(then_branch.error()));
    }
    thens.push_back(*then_branch);
    QuotedBranch else_branch;
    if (parts.has_else && !parts.else_is_if) {
      FormatResult<QuotedBranch> branch = quoted_branch(parts.else_elements, level, false, ctx);
      if (!branch) {
        return std::unexpected(std::move(branch.error()));
      }
      else_branch = *branch;
    }
    elses.push_back(else_branch);
    current = parts.else_is_if ? single_if_node(parts.else_elements) : CstNode();
  }
  Ir tail;
  for (std::size_t k = ladder.size(); k-- > 0;) {
    const IfParts &parts = ladder[k];
    std::vector<Ir> items = {parts.header, arena.text(" "), thens[k].ir};
    if (parts.has_else) {
      if (thens[k].ends_line) {
        items.push_back(arena.hard_line());
        items.push_back(arena.text("else "));
      } else {
        items.push_back(arena.text(" else "));
      }
      items.push_back(parts.else_is_if ? tail : elses[k].ir);
    }
    tail = ir::concat(arena, items);
  }
  return prefix_comment_lines(arena, ladder.front().comments_above, tail);
}

} // namespace

// ---- if ---------------------------------------------------------------------

namespace {

// True when the `if` stands as a statement: at the top level, or in a
// block with any expression after it (a name or literal token included).
bool is_statement_if(CstNode node) {
  const CstNode parent = node.parent();
  const CstKind parent_kind = parent ? kind_of(parent) : CstKind::ERROR;
  if (parent_kind == CstKind::ROOT) {
    return true;
  }
  if (parent_kind != CstKind::BLOCK_EXPR) {
    return false;
  }
  for (CstElement after = node.next_sibling(); after; after = after.next_sibling()) {
    const CstKind kind = kind_of(after);
    const bool passes = after.is_token() ? (kind == CstKind::WHITESPACE ||
                                            kind == CstKind::NEWLINE || kind == CstKind::COMMENT ||
                                            kind == CstKind::SEMICOLON || kind == CstKind::RBRACE)
                                         : kind == CstKind::ROXYGEN_BLOCK;
    if (!passes) {
      return true;
    }
  }
  return false;
}

// The layout of a value-position `if`: the one-line text when it fits
// where the `if` starts, else the braced form.
[[gnu::noinline]] Ir value_if_layout(std::span<const IfParts> ladder, std::uint64_t indent_level,
                                     const FormatContext &ctx) {
  IrArena &arena = ctx.arena;
  const Ir compact = assemble_if(ladder, false, arena);
  if (ir_has_forced_break(compact)) {
    return compact;
  }
  const Ir braced = assemble_if(ladder, true, arena);
  // A comment in a branch would end the one-line text, and whatever the
  // line continues with would land inside the comment.
  const bool has_comment = std::any_of(ladder.begin(), ladder.end(),
                                       [](const IfParts &parts) { return parts.holds_comment; });
  const std::uint64_t width = ctx.options.line_width;
  // A compact form wider than a whole line can never be the one chosen, so
  // it is not printed (nested value-position `if`s stay linear).
  if (has_comment || !printer::fits(width, 0, compact, false, false)) {
    return braced;
  }
  const std::uint64_t indent = indent_level * ctx.options.indent_width;
  const std::string printed = printer::print(compact, width, ctx.options.indent_width, indent,
                                             indent, printer::PrintMode::Break);
  if (printed.find('\n') != std::string::npos) {
    return braced;
  }
  const Ir candidates[] = {arena.verbatim(printed, false), braced};
  return arena.conditional_group(candidates);
}

// A branch whose core is one block.
[[gnu::noinline]] FormatResult<IfBranchLayout>
block_branch(CstNode block, std::uint64_t indent_level, const FormatContext &ctx,
             std::span<const std::string_view> comments, std::optional<std::string_view> trailing) {
  const bool tail = trailing && !comments.empty();
  const std::string_view tail_comments[] = {trailing.value_or("")};
  FormatResult<Ir> ir = render::format_block(block, indent_level, ctx, comments,
                                             tail ? std::span<const std::string_view>(tail_comments)
                                                  : std::span<const std::string_view>());
  if (!ir) {
    return std::unexpected(std::move(ir.error()));
  }
  if (trailing && !tail) {
    return IfBranchLayout{ir::concat2(ctx.arena, *ir, trailing_comment_ir(ctx.arena, *trailing)),
                          true};
  }
  return IfBranchLayout{*ir, true};
}

// A branch whose core is an expression; braced when comments go above it.
[[gnu::noinline]] FormatResult<IfBranchLayout>
expression_branch(Elements core, std::uint64_t indent_level, const FormatContext &ctx,
                  std::span<const std::string_view> comments,
                  std::optional<std::string_view> trailing) {
  IrArena &arena = ctx.arena;
  FormatResult<Ir> ir = format_slot_with_trailing_comment(
      core, "if branch", comments.empty() ? indent_level : indent_level + 1, ctx);
  if (!ir) {
    return std::unexpected(std::move(ir.error()));
  }
  const Ir out = trailing ? ir::concat2(arena, *ir, trailing_comment_ir(arena, *trailing)) : *ir;
  if (comments.empty()) {
    return IfBranchLayout{out, false};
  }
  const Ir items[] = {out};
  return IfBranchLayout{statements_block_ir(arena, items, comments), true};
}

} // namespace

FormatResult<Ir> format_if_statement(CstNode node, std::uint64_t indent_level,
                                     const FormatContext &ctx) {
  if (in_quoted_code(node, ctx)) {
    return quoted_if(node, indent_level, ctx);
  }
  std::vector<IfParts> ladder;
  if (FormatResult<bool> filled = fill_if_ladder(ladder, node, indent_level, ctx); !filled) {
    return std::unexpected(std::move(filled.error()));
  }
  const Ir layout = is_statement_if(node) ? assemble_if(ladder, true, ctx.arena)
                                          : value_if_layout(ladder, indent_level, ctx);
  return prefix_comment_lines(ctx.arena, ladder.front().comments_above, layout);
}

FormatResult<IfBranchLayout> format_if_branch(Elements elements, std::uint64_t indent_level,
                                              const FormatContext &ctx,
                                              std::span<const std::string_view> extra_comments) {
  const ElementVec significant = significant_elements(elements);
  std::vector<std::string_view> comments(extra_comments.begin(), extra_comments.end());
  std::size_t core_begin = 0;
  while (core_begin < significant.size() &&
         is_token_of(significant[core_begin], CstKind::COMMENT)) {
    comments.push_back(significant[core_begin].text());
    ++core_begin;
  }
  std::size_t core_end = significant.size();
  std::optional<std::string_view> trailing;
  if (core_end > core_begin && is_token_of(significant[core_end - 1], CstKind::COMMENT)) {
    trailing = significant[core_end - 1].text();
    --core_end;
  }
  const Elements core(significant.data() + core_begin, core_end - core_begin);
  if (core.empty()) {
    IrArena &arena = ctx.arena;
    return IfBranchLayout{
        comments.empty() ? arena.text("{}") : statements_block_ir(arena, {}, comments), true};
  }
  if (core.size() == 1 && is_node_of(core[0], CstKind::BLOCK_EXPR)) {
    return block_branch(core[0].as_node(), indent_level, ctx, comments, trailing);
  }
  return expression_branch(core, indent_level, ctx, comments, trailing);
}

// ---- Loops --------------------------------------------------------------------

FormatResult<ForLoopParts> format_for(CstNode node) {
  const std::optional<ast::ForExpr> typed = ast::ForExpr::cast(node);
  if (!typed) {
    return std::unexpected(ambiguous_node(node, "invalid for expression node"));
  }
  const std::optional<ast::ForParts> parts = typed->parts();
  if (!parts) {
    return std::unexpected(ambiguous_node(node, "invalid for expression structure"));
  }
  ForLoopParts out;
  if (parts->body) {
    out.body = parts->body;
  }
  out.comments_before_header = comment_tokens(parts->comments_before_header);
  out.variable.assign(parts->variable.begin(), parts->variable.end());
  out.sequence.assign(parts->sequence.begin(), parts->sequence.end());
  out.comments_before_body = comment_tokens(parts->comments_before_body);
  return out;
}

FormatResult<WhileLoopParts> format_while(CstNode node) {
  const std::optional<ast::WhileExpr> typed = ast::WhileExpr::cast(node);
  if (!typed) {
    return std::unexpected(ambiguous_node(node, "invalid while expression node"));
  }
  const std::optional<ast::WhileParts> parts = typed->parts();
  if (!parts) {
    return std::unexpected(ambiguous_node(node, "invalid while expression structure"));
  }
  WhileLoopParts out;
  if (parts->body) {
    out.body = parts->body;
  }
  out.comments_before_condition = comment_tokens(parts->comments_before_condition);
  out.condition.assign(parts->condition.begin(), parts->condition.end());
  out.comments_before_body = comment_tokens(parts->comments_before_body);
  return out;
}

FormatResult<RepeatLoopParts> format_repeat(CstNode node) {
  const ElementVec children = children_with_tokens_vec(node);
  const std::size_t keyword = find_token(children, CstKind::REPEAT_KW);
  if (keyword >= children.size()) {
    return std::unexpected(ambiguous_node(node, "missing 'repeat' keyword"));
  }
  RepeatLoopParts out;
  for (std::size_t i = keyword + 1; i < children.size(); ++i) {
    const CstElement element = children[i];
    if (is_layout_trivia(element)) {
      continue;
    }
    if (is_token_of(element, CstKind::COMMENT)) {
      out.comment_texts.push_back(element.text());
      continue;
    }
    out.body = element;
    break;
  }
  return out;
}

FormatResult<Ir> format_for_header(const ForLoopParts &parts, std::uint64_t indent_level,
                                   const FormatContext &ctx) {
  FormatResult<Ir> variable =
      format_single_slot(parts.variable, "for loop variable", indent_level, ctx);
  if (!variable) {
    return variable;
  }
  FormatResult<Ir> sequence =
      format_single_slot(parts.sequence, "for loop sequence", indent_level, ctx);
  if (!sequence) {
    return sequence;
  }
  IrArena &arena = ctx.arena;
  return ir::concat5(arena, arena.text("for ("), *variable, arena.text(" in "), *sequence,
                     arena.text(")"));
}

FormatResult<Ir> format_while_header(const WhileLoopParts &parts, std::uint64_t indent_level,
                                     const FormatContext &ctx) {
  FormatResult<Ir> condition =
      format_slot_with_comments(parts.condition, "while loop condition", indent_level + 1, ctx);
  if (!condition) {
    return condition;
  }
  return keyword_header(ctx.arena, "while (", *condition);
}

FormatResult<Ir> format_loop_body(std::optional<CstElement> body, std::uint64_t indent_level,
                                  const FormatContext &ctx,
                                  std::span<const std::string_view> comment_texts) {
  IrArena &arena = ctx.arena;
  if (body && is_node_of(*body, CstKind::BLOCK_EXPR)) {
    return render::format_block(body->as_node(), indent_level, ctx, comment_texts);
  }
  if (body && in_quoted_code(*body, ctx)) {
    // Quoted code is data: a body written without braces gets none.
    FormatResult<Ir> ir =
        format_element(*body, comment_texts.empty() ? indent_level : indent_level + 1, ctx);
    if (!ir) {
      return ir;
    }
    return comments_before_unbraced_body(arena, comment_texts, *ir);
  }
  if (std::any_of(comment_texts.begin(), comment_texts.end(), is_roxygen_comment_text)) {
    FormatResult<Ir> plain = format_loop_body(body, indent_level, ctx, {});
    if (!plain) {
      return plain;
    }
    return *roxygen_comments_before_brace(arena, comment_texts, *plain);
  }
  std::vector<Ir> lines;
  lines.reserve(comment_texts.size() + 1);
  for (const std::string_view comment : comment_texts) {
    lines.push_back(arena.text(comment));
  }
  if (body) {
    FormatResult<Ir> ir = format_element(*body, indent_level + 1, ctx);
    if (!ir) {
      return ir;
    }
    lines.push_back(*ir);
  }
  if (lines.empty()) {
    return arena.text("{}");
  }
  return statements_block_ir(arena, lines);
}

namespace {

// What a `for` or `while` loop puts around its body: the comments above it,
// the comments that open the body, the body and the header's layout.
struct LoopHead {
  std::vector<CstToken> comments_above;
  std::vector<std::string_view> comments_in_body;
  std::optional<CstElement> body;
  Ir header;
  // The header's opening and what stands between its parentheses, for the
  // layout that keeps `#'` comments inside them.
  std::string_view opening;
  Ir inside;
};

// The loop's header with its comments kept inside the parentheses, after
// what the header holds: `while (a #' why` newline `) {`. The comments are
// those of the header and those between it and the body, in their order.
Ir header_keeping_comments(IrArena &arena, const LoopHead &head) {
  std::vector<Ir> items{arena.text(head.opening), head.inside};
  bool first = true;
  const auto add = [&](std::string_view text) {
    items.push_back(first ? arena.text(" ") : arena.hard_line());
    items.push_back(comment_line_ir(arena, text));
    first = false;
  };
  for (const CstToken &comment : head.comments_above) {
    add(comment.text());
  }
  for (const std::string_view comment : head.comments_in_body) {
    add(comment);
  }
  items.push_back(arena.hard_line());
  items.push_back(arena.text(")"));
  return ir::concat(arena, items);
}

// The start of the first comment inside the header's expressions (such as
// `#here` in `while (2 > #here` then `3) x`), which stays where it is.
std::optional<std::uint32_t> first_inner_comment(std::span<const CstElement> expressions) {
  for (const CstElement element : expressions) {
    if (!element.is_node()) {
      continue;
    }
    for (const cst::WalkEvent event : element.as_node().preorder()) {
      if (event.kind == cst::WalkEvent::Kind::Token &&
          is_token_of(event.element, CstKind::COMMENT)) {
        return event.element.span().start;
      }
    }
  }
  return std::nullopt;
}

// The header comments that come after a comment inside the header's
// expressions cannot go above the loop, which would put them before it:
// they become the first lines of the body, in their order.
void keep_comments_after_inner_comment(LoopHead &head, std::span<const CstElement> expressions) {
  const std::optional<std::uint32_t> inner = first_inner_comment(expressions);
  if (!inner) {
    return;
  }
  const auto later =
      std::find_if(head.comments_above.begin(), head.comments_above.end(),
                   [&](const CstToken &comment) { return comment.span().start > *inner; });
  std::vector<std::string_view> moved = comment_token_texts({later, head.comments_above.end()});
  head.comments_above.erase(later, head.comments_above.end());
  head.comments_in_body.insert(head.comments_in_body.begin(), moved.begin(), moved.end());
}

// Kept apart from the body's layout, which recurses, so that nested loops
// hold only a small frame per level.
[[gnu::noinline]] FormatResult<LoopHead> loop_head(CstNode node, std::uint64_t indent_level,
                                                   const FormatContext &ctx) {
  LoopHead head;
  FormatResult<Ir> header = Ir();
  if (kind_of(node) == CstKind::WHILE_EXPR) {
    FormatResult<WhileLoopParts> parts = format_while(node);
    if (!parts) {
      return std::unexpected(std::move(parts.error()));
    }
    header = format_while_header(*parts, indent_level, ctx);
    FormatResult<Ir> condition =
        format_slot_with_comments(parts->condition, "while loop condition", indent_level + 1, ctx);
    if (!condition) {
      return std::unexpected(std::move(condition.error()));
    }
    head.opening = "while (";
    head.inside = *condition;
    head.comments_above = std::move(parts->comments_before_condition);
    head.comments_in_body = comment_token_texts(parts->comments_before_body);
    head.body = parts->body;
    keep_comments_after_inner_comment(head, parts->condition);
  } else {
    FormatResult<ForLoopParts> parts = format_for(node);
    if (!parts) {
      return std::unexpected(std::move(parts.error()));
    }
    header = format_for_header(*parts, indent_level, ctx);
    FormatResult<Ir> variable =
        format_single_slot(parts->variable, "for loop variable", indent_level, ctx);
    FormatResult<Ir> sequence =
        format_single_slot(parts->sequence, "for loop sequence", indent_level, ctx);
    if (!variable || !sequence) {
      return std::unexpected(std::move((!variable ? variable : sequence).error()));
    }
    head.opening = "for (";
    head.inside = ir::concat3(ctx.arena, *variable, ctx.arena.text(" in "), *sequence);
    head.comments_above = std::move(parts->comments_before_header);
    head.comments_in_body = comment_token_texts(parts->comments_before_body);
    head.body = parts->body;
    ElementVec expressions = parts->variable;
    expressions.insert(expressions.end(), parts->sequence.begin(), parts->sequence.end());
    keep_comments_after_inner_comment(head, expressions);
  }
  if (!header) {
    return std::unexpected(std::move(header.error()));
  }
  head.header = *header;
  return head;
}

// A `for` or `while` loop. Standing as a statement, the comments in or
// before its header go on lines of their own above it; in any other place
// (`x <- for # why` then `(i in y) f(i)`) the loop shares its first line
// with the code before it, and a comment there would swallow the header,
// so they become the first lines of the body.
FormatResult<Ir> format_loop_statement(CstNode node, std::uint64_t indent_level,
                                       const FormatContext &ctx) {
  FormatResult<LoopHead> head = loop_head(node, indent_level, ctx);
  if (!head) {
    return std::unexpected(std::move(head.error()));
  }
  // A `#'` comment of the header would start a roxygen block above the
  // loop or at the top of its body; inside the parentheses it stays a
  // comment.
  const bool roxygen_like = std::any_of(head->comments_above.begin(), head->comments_above.end(),
                                        [](const CstToken &comment) {
                                          return is_roxygen_comment_text(comment.text());
                                        }) ||
                            std::any_of(head->comments_in_body.begin(),
                                        head->comments_in_body.end(), is_roxygen_comment_text);
  if (roxygen_like) {
    head->header = header_keeping_comments(ctx.arena, *head);
    head->comments_above.clear();
    head->comments_in_body.clear();
  }
  if (!head->comments_above.empty() && !stands_as_statement(node)) {
    std::vector<std::string_view> comments = comment_token_texts(head->comments_above);
    comments.insert(comments.end(), head->comments_in_body.begin(), head->comments_in_body.end());
    head->comments_in_body = std::move(comments);
    head->comments_above.clear();
  }
  FormatResult<Ir> body = format_loop_body(head->body, indent_level, ctx, head->comments_in_body);
  if (!body) {
    return body;
  }
  return loop_with_header(ctx.arena, head->comments_above, head->header, *body);
}

} // namespace

FormatResult<Ir> format_for_expr(CstNode node, std::uint64_t indent_level,
                                 const FormatContext &ctx) {
  if (kind_of(node) != CstKind::FOR_EXPR) {
    return std::unexpected(ambiguous_node(node, "invalid for expression node"));
  }
  return format_loop_statement(node, indent_level, ctx);
}

FormatResult<Ir> format_while_expr(CstNode node, std::uint64_t indent_level,
                                   const FormatContext &ctx) {
  if (kind_of(node) != CstKind::WHILE_EXPR) {
    return std::unexpected(ambiguous_node(node, "invalid while expression node"));
  }
  return format_loop_statement(node, indent_level, ctx);
}

FormatResult<Ir> format_repeat_expr(CstNode node, std::uint64_t indent_level,
                                    const FormatContext &ctx) {
  FormatResult<RepeatLoopParts> parts = format_repeat(node);
  if (!parts) {
    return std::unexpected(std::move(parts.error()));
  }
  FormatResult<Ir> body = format_loop_body(parts->body, indent_level, ctx, parts->comment_texts);
  if (!body) {
    return body;
  }
  return ir::concat2(ctx.arena, ctx.arena.text("repeat "), *body);
}

// ---- Comment builders -----------------------------------------------------------

ElementVec if_keyword_comments(CstNode node) {
  ElementVec out;
  bool after_keyword = false;
  for (CstElement child = node.first_child(); child; child = child.next_sibling()) {
    if (is_token_of(child, CstKind::IF_KW)) {
      after_keyword = true;
    } else if (is_token_of(child, CstKind::LPAREN)) {
      break;
    } else if (after_keyword && is_token_of(child, CstKind::COMMENT)) {
      out.push_back(child);
    }
  }
  return out;
}

std::optional<std::string_view> lone_comment_text(Elements line) {
  CstElement only;
  for (const CstElement &element : line) {
    if (is_layout_trivia(element)) {
      continue;
    }
    if (only) {
      return std::nullopt;
    }
    only = element;
  }
  if (!is_token_of(only, CstKind::COMMENT)) {
    return std::nullopt;
  }
  return only.text();
}

Ir loop_with_header(IrArena &arena, std::span<const CstToken> comments, Ir header, Ir body) {
  std::vector<Ir> items;
  items.reserve(2 * comments.size() + 3);
  for (const CstToken &comment : comments) {
    items.push_back(arena.text(comment.text()));
    items.push_back(arena.hard_line());
  }
  items.push_back(header);
  items.push_back(arena.text(" "));
  items.push_back(body);
  return ir::concat(arena, items);
}

Ir with_trailing_comment(IrArena &arena, std::span<const CstToken> comments, Ir header, Ir body,
                         std::optional<std::string_view> comment_text) {
  const Ir loop = loop_with_header(arena, comments, header, body);
  if (!comment_text) {
    return loop;
  }
  return ir::concat2(arena, loop, trailing_comment_ir(arena, *comment_text));
}

FormatResult<Ir> format_slot_with_comments(Elements elements, std::string_view label,
                                           std::uint64_t indent_level, const FormatContext &ctx) {
  const ElementVec significant = significant_elements(elements);
  if (significant.size() == 1 && !is_token_of(significant[0], CstKind::COMMENT)) {
    return format_element(significant[0], indent_level, ctx);
  }
  if (count_non_comment_elements(significant) != 1) {
    return std::unexpected(FormatError::Ambiguous{elements_text(elements), label});
  }
  IrArena &arena = ctx.arena;
  std::vector<Ir> items;
  bool line_break_seen = false;
  bool expression_seen = false;
  for (const CstElement &element : elements) {
    if (is_token_of(element, CstKind::WHITESPACE)) {
      continue;
    }
    if (is_token_of(element, CstKind::NEWLINE)) {
      line_break_seen = true;
      continue;
    }
    if (is_token_of(element, CstKind::COMMENT)) {
      const Ir comment = comment_line_ir(arena, element.text());
      if (!expression_seen) {
        items.push_back(comment);
        items.push_back(arena.hard_line());
      } else if (line_break_seen) {
        items.push_back(arena.hard_line());
        items.push_back(comment);
      } else {
        items.push_back(arena.text(" "));
        items.push_back(comment);
      }
    } else {
      FormatResult<Ir> expression = format_element(element, indent_level, ctx);
      if (!expression) {
        return expression;
      }
      items.push_back(*expression);
      expression_seen = true;
    }
    line_break_seen = false;
  }
  return ir::concat(arena, items);
}

Ir keyword_header(IrArena &arena, std::string_view keyword, Ir condition) {
  const Ir inner = arena.indent(ir::concat2(arena, arena.soft_line(), condition));
  return arena.group(
      ir::concat4(arena, arena.text(keyword), inner, arena.soft_line(), arena.text(")")));
}

Ir statements_block_ir(IrArena &arena, std::span<const Ir> items) {
  return statements_block_ir(arena, items, {});
}

Ir statements_block_ir(IrArena &arena, std::span<const Ir> items,
                       std::span<const std::string_view> comment_texts) {
  if (std::any_of(comment_texts.begin(), comment_texts.end(), is_roxygen_comment_text)) {
    return *roxygen_comments_before_brace(arena, comment_texts, statements_block_ir(arena, items));
  }
  std::vector<Ir> body;
  body.reserve(2 * (items.size() + comment_texts.size()));
  for (const std::string_view comment : comment_texts) {
    body.push_back(arena.hard_line());
    body.push_back(comment_line_ir(arena, comment));
  }
  for (const Ir item : items) {
    body.push_back(arena.hard_line());
    body.push_back(item);
  }
  return ir::concat4(arena, arena.text("{"),
                     arena.indent(arena.break_mode(ir::concat(arena, body))), arena.hard_line(),
                     arena.text("}"));
}

} // namespace orvex::formatter::rules::control_flow
