// Calls: the callee, then the argument list in one of three layouts: the
// comment-preserving one when an argument holds a comment, the empty and
// hugged short forms, or the general argument list.
#include <string>
#include <utility>
#include <vector>

#include <algorithm>

#include "orvex-base/white_space.hpp"
#include "orvex-formatter/formatter/rules/arguments.hpp"
#include "orvex-formatter/formatter/rules/embrace.hpp"
#include "orvex-formatter/formatter/rules/functions.hpp"
#include "orvex-formatter/formatter/rules/helpers.hpp"
#include "orvex-formatter/formatter/rules/table.hpp"

namespace orvex::formatter::rules::functions {

using arguments::ArgRecord;
using arguments::ArgRecordKind;
using cst::CstKind;

namespace {

bool has_significant_child(CstNode node) {
  for (CstElement child = node.first_child(); child; child = child.next_sibling()) {
    if (!is_layout_trivia(child)) {
      return true;
    }
  }
  return false;
}

bool is_huggable_arg_value(CstNode node) {
  switch (node.kind()) {
  case CstKind::FUNCTION_EXPR:
    return true;
  case CstKind::CALL_EXPR:
  case CstKind::SUBSET_EXPR:
  case CstKind::SUBSET2_EXPR: {
    CstNode list;
    for (CstNode child = node.first_child_node(); child; child = child.next_sibling_node()) {
      if (child.kind() == CstKind::ARG_LIST) {
        list = child;
        break;
      }
    }
    if (!list) {
      return false;
    }
    for (CstElement child = list.first_child(); child; child = child.next_sibling()) {
      if (is_token_of(child, CstKind::COMMA) ||
          (is_node_of(child, CstKind::ARG) && has_significant_child(child.as_node()))) {
        return true;
      }
    }
    return false;
  }
  case CstKind::BINARY_EXPR: {
    bool accessor = false;
    CstNode last;
    for (CstElement child = node.first_child(); child; child = child.next_sibling()) {
      const CstKind kind = kind_of(child);
      if (child.is_token() && (kind == CstKind::COLON2 || kind == CstKind::COLON3 ||
                               kind == CstKind::DOLLAR || kind == CstKind::AT)) {
        accessor = true;
      }
      if (child.is_node()) {
        last = child.as_node();
      }
    }
    // `pkg::f(x)` and `x$f(a)` hug like the call they end in. The walk
    // follows the right operands, at most one per nesting level.
    return accessor && last && is_huggable_arg_value(last);
  }
  default:
    return false;
  }
}

[[gnu::noinline]] bool single_huggable_arg(CstNode arg_list) {
  CstNode arg;
  std::size_t n_args = 0;
  for (CstNode child = arg_list.first_child_node(); child; child = child.next_sibling_node()) {
    if (child.kind() == CstKind::ARG) {
      arg = child;
      ++n_args;
    }
  }
  if (n_args != 1) {
    return false;
  }
  const ElementVec significant = significant_children_vec(arg);
  for (const CstElement &child : significant) {
    if (is_token_of(child, CstKind::ASSIGN_EQ)) {
      return false;
    }
  }
  return significant.size() == 1 && significant[0].is_node() &&
         is_huggable_arg_value(significant[0].as_node());
}

bool contains_function_keyword(CstNode arg) {
  for (const cst::WalkEvent event : arg.preorder()) {
    if (event.kind != cst::WalkEvent::Kind::Enter ||
        kind_of(event.element) != CstKind::FUNCTION_EXPR) {
      continue;
    }
    for (CstElement child = event.element.as_node().first_child(); child;
         child = child.next_sibling()) {
      if (is_token_of(child, CstKind::FUNCTION_KW) && child.text() == "function") {
        return true;
      }
    }
  }
  return false;
}

[[gnu::noinline]] bool has_multiple_named_function_args(CstNode arg_list) {
  std::size_t n_filled = 0;
  std::size_t n_named_functions = 0;
  for (CstNode arg = arg_list.first_child_node(); arg; arg = arg.next_sibling_node()) {
    if (arg.kind() != CstKind::ARG) {
      continue;
    }
    if (has_significant_child(arg)) {
      ++n_filled;
    }
    bool named = false;
    for (CstElement child = arg.first_child(); child; child = child.next_sibling()) {
      named = named || is_token_of(child, CstKind::ASSIGN_EQ);
    }
    if (named && contains_function_keyword(arg)) {
      ++n_named_functions;
    }
  }
  return n_filled >= 2 && n_named_functions >= 2;
}

/// The value elements of an `ARG`: after its first `=`, or all of them.
Elements value_part(Elements children) {
  const std::size_t eq = find_token(children, CstKind::ASSIGN_EQ);
  return eq == children.size() ? children : children.subspan(eq + 1);
}

/// An embrace around one name whose braces hold a comment somewhere.
[[gnu::noinline]] bool is_embraced_ident_with_comment(Elements value) {
  if (!holds_single_block(value)) {
    return false;
  }
  const std::vector<const CstElement *> significant = significant_element_refs(value);
  if (significant.size() != 1 || !is_node_of(*significant[0], CstKind::BLOCK_EXPR)) {
    return false;
  }
  const CstNode outer = significant[0]->as_node();
  const ElementVec outer_children = significant_children_vec(outer);
  if (outer_children.size() < 3 || !is_token_of(outer_children.front(), CstKind::LBRACE) ||
      !is_token_of(outer_children.back(), CstKind::RBRACE)) {
    return false;
  }
  CstNode inner;
  for (std::size_t i = 1; i + 1 < outer_children.size(); ++i) {
    const CstElement child = outer_children[i];
    if (is_node_of(child, CstKind::BLOCK_EXPR)) {
      if (inner) {
        return false;
      }
      inner = child.as_node();
    } else if (!is_token_of(child, CstKind::COMMENT)) {
      return false;
    }
  }
  if (!inner) {
    return false;
  }
  const ElementVec inner_children = significant_children_vec(inner);
  if (inner_children.size() < 3 || !is_token_of(inner_children.front(), CstKind::LBRACE) ||
      !is_token_of(inner_children.back(), CstKind::RBRACE)) {
    return false;
  }
  std::size_t n_content = 0;
  bool ident = false;
  for (std::size_t i = 1; i + 1 < inner_children.size(); ++i) {
    if (!is_token_of(inner_children[i], CstKind::COMMENT)) {
      ++n_content;
      ident = is_token_of(inner_children[i], CstKind::IDENT);
    }
  }
  return n_content == 1 && ident && subtree_has_comment(outer);
}

[[gnu::noinline]] bool needs_comment_layout(CstNode arg_list) {
  for (CstNode arg = arg_list.first_child_node(); arg; arg = arg.next_sibling_node()) {
    if (arg.kind() != CstKind::ARG) {
      continue;
    }
    bool has_block = false;
    for (CstElement child = arg.first_child(); child; child = child.next_sibling()) {
      const CstKind kind = kind_of(child);
      if ((child.is_token() && kind == CstKind::COMMENT) ||
          (child.is_node() && kind == CstKind::ROXYGEN_BLOCK)) {
        return true;
      }
      has_block = has_block || (child.is_node() && kind == CstKind::BLOCK_EXPR);
    }
    if (has_block && is_embraced_ident_with_comment(value_part(children_with_tokens_vec(arg)))) {
      return true;
    }
  }
  return false;
}

/// `{{ x }}`, else the one expression of the slot.
FormatResult<Ir> embraced_or_slot(Elements elements, std::string_view label,
                                  std::uint64_t indent_level, const FormatContext &ctx) {
  if (!holds_single_block(elements)) {
    return format_single_slot(elements, label, indent_level, ctx);
  }
  const ElementVec significant = significant_elements(elements);
  auto embraced = embrace::format_embraced_ident(significant, significant.size(), ctx.arena);
  if (!embraced) {
    return std::unexpected(std::move(embraced).error());
  }
  if (*embraced) {
    return **embraced;
  }
  return format_single_slot(elements, label, indent_level, ctx);
}

[[gnu::noinline]] FormatResult<ArgRecord> call_arg_record(CstNode arg, std::uint64_t indent_level,
                                                          const FormatContext &ctx) {
  const ElementVec children = children_with_tokens_vec(arg);
  const Elements all(children);
  ArgRecord record;
  record.kind = ArgRecordKind::Value;
  const std::size_t eq = find_token(all, CstKind::ASSIGN_EQ);
  if (eq == all.size()) {
    record.node = single_significant_node(all);
    auto layout = embraced_or_slot(all, "call argument", indent_level, ctx);
    if (!layout) {
      return std::unexpected(std::move(layout).error());
    }
    record.layout = *layout;
    return record;
  }
  const Elements name_part = all.first(eq);
  const Elements value = all.subspan(eq + 1);
  Ir name;
  const bool name_missing = !has_significant(name_part);
  if (!name_missing) {
    auto formatted = format_single_slot(name_part, "named arg name", indent_level, ctx);
    if (!formatted) {
      return std::unexpected(std::move(formatted).error());
    }
    name = *formatted;
  }
  std::optional<Ir> value_layout;
  if (!has_significant(value)) {
    record.no_value = true;
  } else {
    auto formatted = embraced_or_slot(value, "named arg value", indent_level, ctx);
    if (!formatted) {
      return std::unexpected(std::move(formatted).error());
    }
    value_layout = *formatted;
  }
  record.node = single_significant_node(value);
  record.layout = arguments::format_named_arg(ctx.arena, name, name_missing, value_layout);
  return record;
}

// ---- Arguments with comments -------------------------------------------

struct CommentedEntry {
  enum class Kind : std::uint8_t { Comma, EmptyArgument, Comment, Argument };
  Kind kind = Kind::Argument;
  bool line_break_after = false; // Comma
  bool starts_line = false;      // entries made from an ARG
  std::string_view text;         // Comment
  Ir layout;                     // Argument
  bool no_value = false;         // Argument
  /// Argument: a comment after the value on its line, kept apart so that a
  /// comma can be written before it.
  std::optional<std::string_view> trailing;
};

/// The text of an `ARG` that holds nothing but one comment.
std::optional<std::string_view> comment_only_arg(CstNode arg) {
  const ElementVec significant = significant_children_vec(arg);
  if (significant.size() == 1 && is_token_of(significant[0], CstKind::COMMENT)) {
    return significant[0].text();
  }
  return std::nullopt;
}

/// The `ROXYGEN_BLOCK` of an `ARG` that holds nothing else, or null.
CstNode roxygen_only_arg(CstNode arg) {
  const ElementVec significant = significant_children_vec(arg);
  if (significant.size() == 1 && is_node_of(significant[0], CstKind::ROXYGEN_BLOCK)) {
    return significant[0].as_node();
  }
  return {};
}

/// One comment entry per line of a roxygen block standing as an argument,
/// each line without the blanks before its marker; the first keeps the
/// place (own line or after the argument) the block had.
void push_roxygen_comment_entries(CstNode block, bool block_starts_line,
                                  std::vector<CommentedEntry> &entries) {
  std::string_view text = block.text();
  bool first = true;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    line = trim_ascii(line, " \t\r");
    if (line.empty()) {
      continue;
    }
    CommentedEntry entry;
    entry.kind = CommentedEntry::Kind::Comment;
    entry.text = line;
    entry.starts_line = first ? block_starts_line : true;
    entries.push_back(entry);
    first = false;
  }
}

bool starts_line(CstElement element) {
  for (CstElement previous = element.prev_sibling(); previous; previous = previous.prev_sibling()) {
    if (is_token_of(previous, CstKind::NEWLINE)) {
      return true;
    }
    if (!is_token_of(previous, CstKind::WHITESPACE) && !is_token_of(previous, CstKind::COMMENT)) {
      return false;
    }
  }
  return false;
}

bool line_break_after(CstElement element) {
  for (CstElement next = element.next_sibling(); next; next = next.next_sibling()) {
    if (is_token_of(next, CstKind::NEWLINE)) {
      return true;
    }
    if (!is_token_of(next, CstKind::WHITESPACE) && !is_token_of(next, CstKind::COMMENT)) {
      return false;
    }
  }
  return false;
}

/// The value of a slot, optionally followed by one comment on its line.
struct ValueWithComment {
  Ir value;
  std::optional<std::string_view> trailing;
};

[[gnu::noinline]] FormatResult<ValueWithComment> value_with_comment(Elements elements,
                                                                    std::string_view label,
                                                                    std::uint64_t indent_level,
                                                                    const FormatContext &ctx) {
  const std::vector<const CstElement *> significant = significant_element_refs(elements);
  if (significant.size() == 2) {
    if (const auto comment = single_line_comment_text(*significant[1])) {
      auto value = format_element(*significant[0], indent_level, ctx);
      if (!value) {
        return std::unexpected(std::move(value).error());
      }
      return ValueWithComment{*value, comment};
    }
  }
  auto value = format_single_slot(elements, label, indent_level, ctx);
  if (!value) {
    return std::unexpected(std::move(value).error());
  }
  return ValueWithComment{*value, std::nullopt};
}

/// A named argument among commented arguments: comments before the name
/// and around `=` move to lines of their own above it.
[[gnu::noinline]] FormatResult<CommentedEntry> commented_named_argument(Elements all,
                                                                        std::size_t eq,
                                                                        std::uint64_t indent_level,
                                                                        const FormatContext &ctx) {
  CommentedEntry entry;
  entry.kind = CommentedEntry::Kind::Argument;
  const Elements name_part = all.first(eq);
  std::vector<std::string_view> comments;
  ElementVec name_elements;
  for (const CstElement &element : name_part) {
    if (is_token_of(element, CstKind::COMMENT)) {
      comments.push_back(element.text());
    } else if (!is_layout_trivia(element)) {
      name_elements.push_back(element);
    }
  }
  Ir name;
  const bool name_missing = name_elements.empty();
  if (!name_missing) {
    auto formatted = format_single_slot(name_elements, "named arg name", indent_level, ctx);
    if (!formatted) {
      return std::unexpected(std::move(formatted).error());
    }
    name = *formatted;
  }
  std::size_t start = eq + 1;
  while (start < all.size() &&
         (is_layout_trivia(all[start]) || is_token_of(all[start], CstKind::COMMENT))) {
    if (is_token_of(all[start], CstKind::COMMENT)) {
      comments.push_back(all[start].text());
    }
    ++start;
  }
  std::optional<Ir> value_layout;
  if (start == all.size()) {
    entry.no_value = true;
  } else {
    const Elements value = all.subspan(start);
    const ElementVec value_significant = significant_elements(value);
    auto value_embraced = embrace::format_curly_curly_arg(value_significant, indent_level, ctx);
    if (!value_embraced) {
      return std::unexpected(std::move(value_embraced).error());
    }
    if (*value_embraced) {
      value_layout = **value_embraced;
    } else {
      auto formatted = value_with_comment(value, "assignment rhs", indent_level, ctx);
      if (!formatted) {
        return std::unexpected(std::move(formatted).error());
      }
      value_layout = formatted->value;
      entry.trailing = formatted->trailing;
    }
  }
  // A `#'` comment on a line of its own above the argument would start a
  // roxygen block documenting it; after the `=` it stays a comment, so
  // there the comments stand, each on its line, before the value. With no
  // value the last comment ends the argument's line.
  const bool roxygen_like = std::any_of(comments.begin(), comments.end(), is_roxygen_comment_text);
  if (roxygen_like && !name_missing) {
    std::vector<Ir> items;
    for (const std::string_view comment : comments) {
      if (!items.empty()) {
        items.push_back(ctx.arena.hard_line());
      }
      items.push_back(comment_line_ir(ctx.arena, comment));
    }
    if (value_layout) {
      items.push_back(ctx.arena.hard_line());
      items.push_back(*value_layout);
    }
    value_layout = ir::concat(ctx.arena, items);
    comments.clear();
  }
  entry.layout = prefix_comment_lines(
      ctx.arena, comments,
      arguments::format_named_arg(ctx.arena, name, name_missing, value_layout));
  return entry;
}

[[gnu::noinline]] FormatResult<CommentedEntry>
commented_argument(CstNode arg, std::uint64_t indent_level, const FormatContext &ctx) {
  CommentedEntry entry;
  const ElementVec children = children_with_tokens_vec(arg);
  const Elements all(children);
  const ElementVec significant = significant_elements(all);
  if (significant.empty()) {
    entry.kind = CommentedEntry::Kind::EmptyArgument;
    return entry;
  }
  if (significant.size() == 1 && is_token_of(significant[0], CstKind::COMMENT)) {
    entry.kind = CommentedEntry::Kind::Comment;
    entry.text = significant[0].text();
    return entry;
  }
  entry.kind = CommentedEntry::Kind::Argument;
  auto embraced = embrace::format_curly_curly_arg(significant, indent_level, ctx);
  if (!embraced) {
    return std::unexpected(std::move(embraced).error());
  }
  if (*embraced) {
    entry.layout = **embraced;
    return entry;
  }
  const std::size_t eq = find_token(all, CstKind::ASSIGN_EQ);
  if (eq == all.size()) {
    auto value = value_with_comment(all, "positional arg", indent_level, ctx);
    if (!value) {
      return std::unexpected(std::move(value).error());
    }
    entry.layout = value->value;
    entry.trailing = value->trailing;
    return entry;
  }
  return commented_named_argument(all, eq, indent_level, ctx);
}

/// A comment right after `(` on its line, as in `list( # nolint`: its text
/// and its `ARG`. It stays after the `(`, on the line it was written on.
[[gnu::noinline]] std::pair<std::optional<std::string_view>, CstElement>
open_paren_comment(CstNode arg_list) {
  for (CstElement child = arg_list.first_child(); child; child = child.next_sibling()) {
    if (is_token_of(child, CstKind::WHITESPACE)) {
      continue;
    }
    if (is_node_of(child, CstKind::ARG)) {
      if (auto text = comment_only_arg(child.as_node())) {
        return {text, child};
      }
    }
    break;
  }
  return {std::nullopt, CstElement()};
}

/// The lines between the parentheses, from the entries.
[[gnu::noinline]] Ir assemble_commented_call_args(IrArena &arena,
                                                  std::span<const CommentedEntry> entries,
                                                  std::optional<std::string_view> open_comment) {
  std::size_t first = 0;
  std::string comma_run;
  while (first + 1 < entries.size() && entries[first].kind == CommentedEntry::Kind::EmptyArgument &&
         entries[first + 1].kind == CommentedEntry::Kind::Comma) {
    comma_run.push_back(',');
    first += 2;
  }
  // A comment on the line of the leading commas stays there: on a line of
  // its own a `#'` comment would open a roxygen block.
  std::optional<std::string_view> run_comment;
  if (first > 0 && !open_comment && first < entries.size() &&
      entries[first].kind == CommentedEntry::Kind::Comment && !entries[first].starts_line) {
    run_comment = entries[first].text;
    ++first;
  }

  using Kind = CommentedEntry::Kind;
  std::vector<Ir> lines;
  std::size_t i = first;
  while (i < entries.size()) {
    const CommentedEntry &entry = entries[i];
    switch (entry.kind) {
    case Kind::Comma:
      lines.push_back(arena.text(","));
      ++i;
      continue;
    case Kind::EmptyArgument:
      ++i;
      continue;
    case Kind::Comment:
      // A `#'` comment that followed a comma on its line stays after it: on
      // a line of its own it would open a roxygen block.
      if (!entry.starts_line && is_roxygen_comment_text(entry.text) && !lines.empty() &&
          !ir_ends_with_comment(lines.back())) {
        lines.back() = ir::concat2(arena, lines.back(), trailing_comment_ir(arena, entry.text));
      } else {
        lines.push_back(comment_line_ir(arena, entry.text));
      }
      ++i;
      continue;
    case Kind::Argument:
      break;
    }
    const Ir separator = arena.text(entry.no_value ? " ," : ",");
    const Ir own_trailing =
        entry.trailing ? trailing_comment_ir(arena, *entry.trailing) : arena.empty();
    const bool ends_with_comment = !entry.trailing && ir_ends_with_comment(entry.layout);
    const auto kind_at = [&](std::size_t index) {
      return index < entries.size() ? std::optional<Kind>(entries[index].kind) : std::nullopt;
    };
    // The comma goes before any comment of the argument's line: after a
    // comment it would become part of it.
    auto with_separator = [&](Ir comment) {
      if (ends_with_comment) {
        lines.push_back(entry.layout);
        lines.push_back(ir::concat2(arena, separator, comment));
      } else {
        lines.push_back(ir::concat4(arena, entry.layout, separator, own_trailing, comment));
      }
    };
    if (kind_at(i + 1) == Kind::Comma && kind_at(i + 2) == Kind::Comment &&
        !entries[i + 1].line_break_after) {
      if (entry.trailing) {
        with_separator(arena.empty());
        lines.push_back(comment_line_ir(arena, entries[i + 2].text));
      } else {
        with_separator(trailing_comment_ir(arena, entries[i + 2].text));
      }
      i += 3;
      while (kind_at(i) == Kind::Comment) {
        lines.push_back(comment_line_ir(arena, entries[i].text));
        ++i;
      }
      continue;
    }
    if (kind_at(i + 1) == Kind::Comma) {
      with_separator(arena.empty());
      i += 2;
      continue;
    }
    if (kind_at(i + 1) == Kind::Comment && !entries[i + 1].starts_line) {
      // In comma-first style (`x # c` newline `, y`) the comma moves
      // before the comment, and before the comment lines that follow it
      // (a roxygen block of several lines).
      std::size_t after_comments = i + 2;
      while (kind_at(after_comments) == Kind::Comment && entries[after_comments].starts_line) {
        ++after_comments;
      }
      const bool comma_follows = kind_at(after_comments) == Kind::Comma;
      if (entry.trailing || ends_with_comment) {
        if (comma_follows) {
          with_separator(arena.empty());
        } else {
          lines.push_back(ir::concat2(arena, entry.layout, own_trailing));
        }
        lines.push_back(comment_line_ir(arena, entries[i + 1].text));
      } else if (comma_follows) {
        with_separator(trailing_comment_ir(arena, entries[i + 1].text));
      } else {
        lines.push_back(
            ir::concat2(arena, entry.layout, trailing_comment_ir(arena, entries[i + 1].text)));
      }
      for (std::size_t line = i + 2; line < after_comments; ++line) {
        lines.push_back(comment_line_ir(arena, entries[line].text));
      }
      i = comma_follows ? after_comments + 1 : after_comments;
      continue;
    }
    lines.push_back(ir::concat2(arena, entry.layout, own_trailing));
    ++i;
  }

  const std::optional<std::string_view> line_comment = open_comment ? open_comment : run_comment;
  const Ir open =
      ir::concat3(arena, arena.text("("), arena.text(comma_run),
                  line_comment ? trailing_comment_ir(arena, *line_comment) : arena.empty());
  if (!lines.empty()) {
    return ir::concat4(arena, open,
                       arena.indent(ir::concat2(arena, arena.hard_line(),
                                                ir::join_ir(arena, lines, arena.hard_line()))),
                       arena.hard_line(), arena.text(")"));
  }
  if (line_comment) {
    return ir::concat3(arena, open, arena.hard_line(), arena.text(")"));
  }
  return ir::concat2(arena, open, arena.text(")"));
}

[[gnu::noinline]] FormatResult<Ir>
format_commented_call_args(CstNode arg_list, std::uint64_t indent_level, const FormatContext &ctx) {
  const auto [open_comment, open_comment_arg] = open_paren_comment(arg_list);
  std::vector<CommentedEntry> entries;
  for (CstElement child = arg_list.first_child(); child; child = child.next_sibling()) {
    check_arg_list_child(child);
    if (is_token_of(child, CstKind::COMMA)) {
      CommentedEntry entry;
      entry.kind = CommentedEntry::Kind::Comma;
      entry.line_break_after = line_break_after(child);
      entries.push_back(entry);
      continue;
    }
    if (!is_node_of(child, CstKind::ARG) || (open_comment && child == open_comment_arg)) {
      continue;
    }
    if (const CstNode block = roxygen_only_arg(child.as_node())) {
      // A `#'` line among the arguments is a comment there, not a
      // documentation block: in `f(a #' note` newline `, b)` a comma
      // written after it would join the comment, so each of its lines
      // becomes a comment entry and the commas go before them.
      push_roxygen_comment_entries(block, starts_line(child), entries);
      continue;
    }
    auto entry = commented_argument(child.as_node(), indent_level, ctx);
    if (!entry) {
      return std::unexpected(std::move(entry).error());
    }
    entry->starts_line = starts_line(child);
    entries.push_back(*entry);
  }

  return assemble_commented_call_args(ctx.arena, entries, open_comment);
}

/// The elements of a call and where its `(` and argument list stand.
struct CallParts {
  ElementVec children;
  std::size_t lparen = 0;
  CstNode arg_list;
};

// The helpers below that do not recurse are kept out of line: the frames of
// the functions that do recurse stay small, since nested calls stack them
// once per nesting level.
[[gnu::noinline]] FormatResult<CallParts> call_parts(CstNode node) {
  CallParts parts;
  parts.children = children_with_tokens_vec(node);
  parts.lparen = find_token(parts.children, CstKind::LPAREN);
  if (parts.lparen == parts.children.size()) {
    return std::unexpected(ambiguous("missing '(' in call expression", node.text()));
  }
  const std::size_t list_index = find_node(parts.children, CstKind::ARG_LIST);
  if (list_index == parts.children.size()) {
    return std::unexpected(ambiguous("missing arg list in call expression", node.text()));
  }
  parts.arg_list = parts.children[list_index].as_node();
  return parts;
}

[[gnu::noinline]] Ir assemble_call_args(IrArena &arena, CstNode arg_list,
                                        std::span<const ArgRecord> records, std::size_t n_commas) {
  if (n_commas == 0 && records.front().kind == ArgRecordKind::Empty) {
    return arena.text("()");
  }
  if (n_commas == 0 && single_huggable_arg(arg_list)) {
    return ir::concat3(arena, arena.text("("), records.front().layout, arena.text(")"));
  }
  const bool force = has_multiple_named_function_args(arg_list);
  return arguments::format_call_args(arena, records, force);
}

/// The parenthesised arguments of a call without comments among them.
[[gnu::noinline]] FormatResult<Ir>
format_plain_call_args(CstNode arg_list, std::uint64_t indent_level, const FormatContext &ctx) {
  std::vector<ArgRecord> records;
  // The record of the argument since the last comma; an empty record when
  // there is none.
  ArgRecord pending;
  std::size_t n_commas = 0;
  for (CstElement child = arg_list.first_child(); child; child = child.next_sibling()) {
    check_arg_list_child(child);
    if (is_token_of(child, CstKind::COMMA)) {
      records.push_back(std::exchange(pending, ArgRecord{}));
      ++n_commas;
    } else if (is_node_of(child, CstKind::ARG) && has_significant_child(child.as_node())) {
      auto record = call_arg_record(child.as_node(), indent_level, ctx);
      if (!record) {
        return std::unexpected(std::move(record).error());
      }
      pending = *record;
    }
  }
  records.push_back(pending);
  return assemble_call_args(ctx.arena, arg_list, records, n_commas);
}

} // namespace

FormatResult<Ir> format_call(CstNode node, std::uint64_t indent_level, const FormatContext &ctx) {
  IrArena &arena = ctx.arena;
  const auto parts = call_parts(node);
  if (!parts) {
    return std::unexpected(parts.error());
  }
  auto callee = format_single_slot(std::span(parts->children).first(parts->lparen), "call callee",
                                   indent_level, ctx);
  if (!callee) {
    return callee;
  }
  if (needs_comment_layout(parts->arg_list)) {
    auto args = format_commented_call_args(parts->arg_list, indent_level, ctx);
    if (!args) {
      return args;
    }
    return ir::concat2(arena, *callee, *args);
  }
  // A `tribble` call whose arguments form a table is laid out as one; any
  // obstacle, a cell's error included, gives the ordinary layout below.
  if (const std::optional<Ir> table = table::format_tribble_table(
          std::span(parts->children).first(parts->lparen), parts->arg_list, indent_level, ctx)) {
    return ir::concat2(arena, *callee, *table);
  }
  auto args = format_plain_call_args(parts->arg_list, indent_level, ctx);
  if (!args) {
    return args;
  }
  return ir::concat2(arena, *callee, *args);
}

} // namespace orvex::formatter::rules::functions
