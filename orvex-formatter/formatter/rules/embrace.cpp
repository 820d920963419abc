// Embraced expressions (`{{ x }}`) in operands, assignment values and call
// arguments.
#include "orvex-formatter/formatter/rules/embrace.hpp"

#include <string>
#include <vector>

#include "orvex-formatter/formatter/printer.hpp"
#include "orvex-formatter/formatter/rules/expressions.hpp"
#include "orvex-formatter/formatter/rules/helpers.hpp"

namespace orvex::formatter::rules::embrace {

using cst::CstKind;

namespace {

/// The significant children of a braced block when they begin with `{` and
/// end with `}` and number at least `minimum`; empty otherwise.
ElementVec braced_significant(CstElement element, std::size_t minimum) {
  // Doubles as the shape test for the functions below: an empty result means "not such a block",
  // so callers check the size or `empty()` before they index.
  if (!is_node_of(element, CstKind::BLOCK_EXPR)) {
    return {};
  }
  ElementVec significant = significant_children_vec(element.as_node());
  // The size test comes first because `front()` and `back()` need a non-empty vector; this holds
  // as long as `minimum` is at least 1, and the callers here pass 3, for two braces and some
  // content.
  if (significant.size() < minimum || !is_token_of(significant.front(), CstKind::LBRACE) ||
      !is_token_of(significant.back(), CstKind::RBRACE)) {
    return {};
  }
  return significant;
}

/// The inner block of `{{ name }}` when `outer` is exactly that shape.
CstNode embraced_ident_inner(CstElement outer) {
  const ElementVec outer_children = braced_significant(outer, 3);
  // A comment counts as a significant child, so one beside the inner block makes four children and
  // fails the test. An empty result has size 0 and fails it too.
  if (outer_children.size() != 3 || !is_node_of(outer_children[1], CstKind::BLOCK_EXPR)) {
    return {};
  }
  const ElementVec inner_children = braced_significant(outer_children[1], 3);
  if (inner_children.size() != 3 || !is_token_of(inner_children[1], CstKind::IDENT)) {
    return {};
  }
  return outer_children[1].as_node();
}

/// A braced block of one statement: `{`, the statement one level deeper,
/// `}` on a line of its own.
Ir braced(IrArena &arena, Ir statement) {
  // The first hard line sits inside the indent and the last one outside it, which puts the
  // statement one level deeper and brings `}` back to the column of the enclosing layout.
  return ir::concat4(
      arena, arena.text("{"),
      arena.indent(arena.break_mode(ir::concat2(arena, arena.hard_line(), statement))),
      arena.hard_line(), arena.text("}"));
}

/// `{{ x }}` flat; broken, the name on a line of its own.
Ir embrace_group(IrArena &arena, Ir name) {
  // Both soft lines belong to one group, so they become spaces together or line breaks together;
  // the name never shares a line with just one pair of braces.
  return arena.group(ir::concat4(arena, arena.text("{{"),
                                 arena.indent(ir::concat2(arena, arena.line(), name)), arena.line(),
                                 arena.text("}}")));
}

} // namespace

bool is_embraced_ident(CstElement element) {
  return static_cast<bool>(embraced_ident_inner(element));
}

FormatResult<std::optional<Ir>> format_embraced_ident(Elements significant, std::size_t count,
                                                      IrArena &arena) {
  if (count != 1 || significant.empty()) {
    return std::optional<Ir>();
  }
  const CstNode inner = embraced_ident_inner(significant.front());
  if (!inner) {
    return std::optional<Ir>();
  }
  // Indexing `[1]` needs no check of its own: `embraced_ident_inner` returns a node only when its
  // significant children are exactly `{`, an identifier and `}`.
  const ElementVec inner_children = significant_children_vec(inner);
  auto name = expressions::format_token_expr(inner_children[1].as_token(), arena);
  if (!name) {
    return std::unexpected(std::move(name).error());
  }
  return std::optional<Ir>(embrace_group(arena, *name));
}

FormatResult<std::optional<Ir>> format_curly_curly(Elements elements, std::uint64_t indent_level,
                                                   const FormatContext &ctx) {
  if (!holds_single_block(elements)) {
    return std::optional<Ir>();
  }
  const std::vector<const CstElement *> significant = significant_element_refs(elements);
  if (significant.size() != 1) {
    return std::optional<Ir>();
  }
  const ElementVec outer_children = braced_significant(*significant[0], 3);
  if (outer_children.size() != 3 || !is_node_of(outer_children[1], CstKind::BLOCK_EXPR)) {
    return std::optional<Ir>();
  }
  const CstNode inner = outer_children[1].as_node();
  // Asks only for some content between the inner braces, so `{{ }}` is turned down here with two
  // children, while comments or several elements go on to `format_single_slot`, which decides on
  // them.
  if (braced_significant(inner, 3).empty()) {
    return std::optional<Ir>();
  }
  // Read again with white space and line breaks, which the significant children leave out, so that
  // the slot formatter gets the content as written.
  const ElementVec inner_all = children_with_tokens_vec(inner);
  const std::size_t open = find_token(inner_all, CstKind::LBRACE);
  std::size_t close = inner_all.size();
  // Searches backwards for the last `}` and stops short of the opening brace. For `{ x }`, with
  // children `{`, space, `x`, space, `}`, `open` is 0 and `close` is 4, so the content is the 3
  // elements from index 1.
  for (std::size_t i = inner_all.size(); i > open + 1; --i) {
    if (is_token_of(inner_all[i - 1], CstKind::RBRACE)) {
      close = i - 1;
      break;
    }
  }
  const Elements content = Elements(inner_all).subspan(open + 1, close - open - 1);
  // The content is laid out once; its printed form, at the indentation the
  // embrace starts from, decides whether the compact form applies.
  auto body = format_single_slot(content, "curly-curly inner body", indent_level, ctx);
  // From here on a failure is an error and not an empty optional, so the caller does not fall back
  // to its own layout for content that cannot be formatted.
  if (!body) {
    return std::unexpected(std::move(body).error());
  }
  // Converts levels to columns: level 2 with an indent width of 4 gives 8.
  const std::uint64_t indent = indent_level * ctx.options.indent_width;
  const std::string printed =
      printer::print(*body, ctx.options.line_width, ctx.options.indent_width, indent, indent,
                     printer::PrintMode::Break);
  // The printed text serves only for this decision; the result is built from `*body`. Text that
  // starts with `#` is a comment, and a ` }}` put on its line would become part of it. The `npos`
  // test keeps blank text from being indexed.
  const std::size_t first = printed.find_first_not_of(" \t");
  if (printed.find('\n') != std::string::npos ||
      (first != std::string::npos && printed[first] == '#')) {
    // No embrace: the two blocks, each holding one statement, laid out
    // around the content already built. Formatting the operand again as
    // blocks would double the work at every level of nested embraces.
    return std::optional<Ir>(braced(ctx.arena, braced(ctx.arena, *body)));
  }
  return std::optional<Ir>(
      ir::concat3(ctx.arena, ctx.arena.text("{{ "), *body, ctx.arena.text(" }}")));
}

FormatResult<std::optional<Ir>>
format_curly_curly_arg(Elements elements, std::uint64_t indent_level, const FormatContext &ctx) {
  if (elements.size() != 1 || !is_node_of(elements[0], CstKind::BLOCK_EXPR)) {
    return std::optional<Ir>();
  }
  const CstNode outer = elements[0].as_node();
  const ElementVec outer_significant = braced_significant(elements[0], 3);
  if (outer_significant.empty()) {
    return std::optional<Ir>();
  }
  std::vector<std::string_view> before;
  CstNode inner;
  // Runs between the two braces and accepts comments around exactly one block. Comments after the
  // block are let through but not stored, since sorting them needs the line breaks that this list
  // lacks.
  for (std::size_t i = 1; i + 1 < outer_significant.size(); ++i) {
    const CstElement element = outer_significant[i];
    if (!inner) {
      if (is_token_of(element, CstKind::COMMENT)) {
        before.push_back(element.text());
      } else if (is_node_of(element, CstKind::BLOCK_EXPR)) {
        inner = element.as_node();
      } else {
        return std::optional<Ir>();
      }
    } else if (!is_token_of(element, CstKind::COMMENT)) {
      return std::optional<Ir>();
    }
  }
  if (!inner) {
    return std::optional<Ir>();
  }
  const ElementVec inner_significant = braced_significant(inner, 3);
  if (inner_significant.empty()) {
    return std::optional<Ir>();
  }
  std::vector<std::string_view> inner_before;
  std::vector<std::string_view> inner_after;
  std::optional<CstElement> name;
  // Splits the comments by their side of the single other element. That element may be of any kind
  // here; the check after the loop insists on an identifier.
  for (std::size_t i = 1; i + 1 < inner_significant.size(); ++i) {
    const CstElement element = inner_significant[i];
    if (is_token_of(element, CstKind::COMMENT)) {
      (name ? inner_after : inner_before).push_back(element.text());
    } else if (name) {
      return std::optional<Ir>();
    } else {
      name = element;
    }
  }
  if (!name || !is_token_of(*name, CstKind::IDENT)) {
    return std::optional<Ir>();
  }
  const ElementVec outer_all = children_with_tokens_vec(outer);
  const std::size_t inner_index = find_node(outer_all, CstKind::BLOCK_EXPR);
  if (inner_index == outer_all.size()) {
    return std::unexpected(ambiguous("missing inner block for curly-curly", outer.text()));
  }
  std::optional<std::string_view> trailing;
  std::vector<std::string_view> after;
  bool line_ended = false;
  // Sorts the comments after the inner block by line. In `{ {x} # a`, then `# b` on the next line,
  // `# a` becomes `trailing` and `# b` goes to `after`; a comment that first appears after a line
  // break also goes to `after`.
  for (std::size_t i = inner_index + 1; i < outer_all.size(); ++i) {
    const CstElement element = outer_all[i];
    const CstKind kind = kind_of(element);
    // This is the outer `}`: the inner one is a child of the inner block and does not show up at
    // this level.
    if (element.is_token() && kind == CstKind::RBRACE) {
      break;
    }
    if (element.is_token() && kind == CstKind::WHITESPACE) {
      if (i + 1 < outer_all.size()) {
        const CstElement next = outer_all[i + 1];
        if (!is_token_of(next, CstKind::NEWLINE) && !is_token_of(next, CstKind::RBRACE) &&
            !is_token_of(next, CstKind::COMMENT)) {
          return std::optional<Ir>();
        }
      }
      continue;
    }
    if (element.is_token() && kind == CstKind::NEWLINE) {
      line_ended = true;
      continue;
    }
    if (element.is_token() && kind == CstKind::COMMENT) {
      if (!trailing && !line_ended) {
        trailing = element.text();
      } else {
        after.push_back(element.text());
      }
      continue;
    }
    return std::optional<Ir>();
  }
  IrArena &arena = ctx.arena;
  // The checks above have left one identifier inside two blocks, so without comments
  // `format_embraced_ident` recognises the shape and returns a layout.
  if (before.empty() && inner_before.empty() && inner_after.empty() && !trailing && after.empty()) {
    return format_embraced_ident(elements, 1, arena);
  }
  std::vector<Ir> items;
  for (const std::string_view text : before) {
    items.push_back(comment_line_ir(arena, text));
    items.push_back(arena.hard_line());
  }
  if (inner_before.empty() && inner_after.empty()) {
    // Comments only outside the inner braces: they move out of the embrace,
    // which then reads `{{ x }}`, as it will when formatted again.
    auto name_ir = expressions::format_token_expr(name->as_token(), arena);
    if (!name_ir) {
      return std::unexpected(std::move(name_ir).error());
    }
    items.push_back(embrace_group(arena, *name_ir));
  } else {
    // The name is laid out one level deeper because it lands inside the indent built below.
    auto name_ir = format_element(*name, indent_level + 1, ctx);
    if (!name_ir) {
      return std::unexpected(std::move(name_ir).error());
    }
    items.push_back(arena.text("{{"));
    std::vector<Ir> body;
    // Every entry brings its own leading hard line, so the indent covers the first line as well.
    // `{{ # a`, `x # b`, `}}` comes out as five lines: `{{`, `# a`, `x`, `# b`, `}}`.
    for (const std::string_view text : inner_before) {
      body.push_back(arena.hard_line());
      body.push_back(comment_line_ir(arena, text));
    }
    body.push_back(arena.hard_line());
    body.push_back(*name_ir);
    for (const std::string_view text : inner_after) {
      body.push_back(arena.hard_line());
      body.push_back(comment_line_ir(arena, text));
    }
    items.push_back(arena.indent(ir::concat(arena, body)));
    items.push_back(arena.hard_line());
    items.push_back(arena.text("}}"));
  }
  if (trailing) {
    items.push_back(trailing_comment_ir(arena, *trailing));
  }
  // The hard line goes before each comment, which also ends the line of a trailing comment. The
  // layout may therefore finish on a comment, and whatever follows it must start on a new line.
  for (const std::string_view text : after) {
    items.push_back(arena.hard_line());
    items.push_back(comment_line_ir(arena, text));
  }
  return std::optional<Ir>(ir::concat(arena, items));
}

} // namespace orvex::formatter::rules::embrace
