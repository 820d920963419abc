// Function definitions: the parameter list (on one line, one parameter a
// line, or line by line as written when comments stand among the
// parameters), default values, and how the body joins the header.
#include "orvex-formatter/formatter/rules/functions.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "orvex-formatter/formatter/render.hpp"
#include "orvex-formatter/formatter/rules/embrace.hpp"
#include "orvex-formatter/formatter/rules/helpers.hpp"
#include "orvex-parser/parser/core.hpp"

namespace orvex::formatter::rules::functions {

using cst::CstKind;

namespace {

/// A `COMMENT` token, or a piece of a `#'` line that the parser left among
/// the parameters: a token, or a node such as an Rd macro (`\code{x}`).
bool is_comment_token(CstElement element) {
  const CstKind kind = kind_of(element);
  if (element.is_token() && kind == CstKind::COMMENT) {
    return true;
  }
  const auto raw = cst::to_raw(kind);
  return raw >= cst::to_raw(CstKind::ROXYGEN_MARKER) &&
         raw <= cst::to_raw(CstKind::ROXYGEN_MD_INDENTED_CODE) && kind != CstKind::ROXYGEN_BLOCK;
}

int bracket_delta(CstElement element) {
  if (!element.is_token()) {
    return 0;
  }
  switch (kind_of(element)) {
  case CstKind::LPAREN:
  case CstKind::LBRACK:
  case CstKind::LBRACK2:
  case CstKind::LBRACE:
    return 1;
  case CstKind::RPAREN:
  case CstKind::RBRACK:
  case CstKind::RBRACK2:
  case CstKind::RBRACE:
    return -1;
  default:
    return 0;
  }
}

void step_depth(int &depth, CstElement element) {
  depth += bracket_delta(element);
  if (depth < 0) {
    depth = 0;
  }
}

bool params_force_break(std::span<const ElementVec> params) {
  for (const ElementVec &param : params) {
    const std::size_t eq = find_token(param, CstKind::ASSIGN_EQ);
    if (eq == param.size() || eq + 1 == param.size()) {
      continue;
    }
    const std::vector<const CstElement *> value =
        significant_element_refs(Elements(param).subspan(eq + 1));
    if (value.size() != 1 || !is_node_of(*value[0], CstKind::BLOCK_EXPR)) {
      continue;
    }
    for (CstElement child = value[0]->as_node().first_child(); child;
         child = child.next_sibling()) {
      if (!is_token_of(child, CstKind::LBRACE) && !is_token_of(child, CstKind::RBRACE) &&
          !is_layout_trivia(child)) {
        return true;
      }
    }
  }
  return false;
}

std::string default_source_text(Elements elements) {
  std::string text;
  for (const CstElement &element : elements) {
    if (is_layout_trivia(element)) {
      continue;
    }
    if (!text.empty()) {
      text.push_back(' ');
    }
    text.append(element.text());
  }
  return text;
}

// A default the tree holds as a run of sibling tokens is parsed again on
// its own and laid out as the one expression it forms.
FormatResult<Ir> format_default_run(Elements elements, std::uint64_t indent_level,
                                    const FormatContext &ctx) {
  const std::string text = default_source_text(elements);
  const cst::ParseResult parsed = parser::core::parse(text, parser::core::ParseOptions{});
  if (!parsed.ok()) {
    return std::unexpected(ambiguous("function parameter default", text));
  }
  const ElementVec significant = significant_children_vec(parsed.root());
  if (significant.size() != 1) {
    return std::unexpected(ambiguous("function parameter default", text));
  }
  // The layout copies every text it holds, so the tree may go afterwards.
  return format_element(significant[0], indent_level, ctx);
}

struct Params {
  Ir ir;
  bool comment_preserving = false;
};

[[gnu::noinline]] FormatResult<Params> regular_params(Elements inner, std::uint64_t indent_level,
                                                      const FormatContext &ctx) {
  IrArena &arena = ctx.arena;
  const ElementVec significant = significant_elements(inner);
  if (significant.empty()) {
    return Params{arena.text("()"), false};
  }
  std::vector<ElementVec> params(1);
  int depth = 0;
  for (std::size_t i = 0; i < significant.size(); ++i) {
    const CstElement element = significant[i];
    if (depth == 0 && is_token_of(element, CstKind::COMMA)) {
      if (params.back().empty()) {
        return std::unexpected(ambiguous("empty function parameter", ","));
      }
      if (i + 1 == significant.size()) {
        return std::unexpected(
            ambiguous("trailing comma in function parameters", elements_text(significant)));
      }
      params.emplace_back();
      continue;
    }
    step_depth(depth, element);
    params.back().push_back(element);
  }
  const bool force_break = params_force_break(params);
  const std::uint64_t level = force_break ? indent_level + 1 : indent_level;
  std::vector<Ir> items;
  bool default_breaks = false;
  for (std::size_t i = 0; i < params.size(); ++i) {
    const Elements param(params[i]);
    const std::size_t eq = find_token(param, CstKind::ASSIGN_EQ);
    Ir layout;
    if (eq == param.size()) {
      auto formatted = format_single_slot(param, "function parameter", level, ctx);
      if (!formatted) {
        return std::unexpected(std::move(formatted).error());
      }
      layout = *formatted;
    } else {
      auto name = format_single_slot(param.first(eq), "function parameter name", level, ctx);
      if (!name) {
        return std::unexpected(std::move(name).error());
      }
      const Elements value = param.subspan(eq + 1);
      auto formatted = value.size() == 1 ? format_element(value[0], level, ctx)
                                         : format_default_run(value, level, ctx);
      if (!formatted) {
        return std::unexpected(std::move(formatted).error());
      }
      default_breaks = default_breaks || ir_has_forced_break(*formatted);
      layout = ir::concat3(arena, *name, arena.text(" = "), *formatted);
    }
    if (i > 0) {
      items.push_back(arena.if_break(arena.text(", "), arena.text(",")));
    }
    items.push_back(arena.soft_line());
    items.push_back(layout);
  }
  const Ir list = ir::concat4(arena, arena.text("("), arena.indent(ir::concat(arena, items)),
                              arena.soft_line(), arena.text(")"));
  // A default that always breaks (a braced `if` among them) breaks the
  // list too: left on the header, its first line would pass the header's
  // measure and the rest of it would hang at the definition's indentation.
  // The default is laid out at the level the list had without it, so that
  // the list comes out as it did when the default broke it by its width.
  const bool should_break = force_break || default_breaks;
  return Params{should_break ? arena.group(list, {.should_break = true}) : list, false};
}

std::string_view trim_spaces(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t\r\f\v");
  if (start == std::string_view::npos) {
    return {};
  }
  const std::size_t end = text.find_last_not_of(" \t\r\f\v");
  return text.substr(start, end - start + 1);
}

// The parameters line by line as written, when comments stand among them.
// Lines end only at `NEWLINE` tokens: an element whose own text spans lines
// (a multi-line string default) is kept exactly as written.
[[gnu::noinline]] Params comment_preserving_params(Elements inner, IrArena &arena) {
  std::vector<ElementVec> params(1);
  int depth = 0;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    const CstElement element = inner[i];
    if (depth == 0 && is_token_of(element, CstKind::COMMA)) {
      // A comment after the comma on its line belongs to the parameter
      // before it.
      std::size_t j = i + 1;
      bool has_comment = false;
      while (j < inner.size() &&
             (is_token_of(inner[j], CstKind::WHITESPACE) || is_comment_token(inner[j]))) {
        has_comment = has_comment || is_comment_token(inner[j]);
        ++j;
      }
      if (has_comment) {
        params.back().insert(params.back().end(),
                             inner.begin() + static_cast<std::ptrdiff_t>(i + 1),
                             inner.begin() + static_cast<std::ptrdiff_t>(j));
        i = j - 1;
      }
      params.emplace_back();
      continue;
    }
    step_depth(depth, element);
    params.back().push_back(element);
  }
  std::erase_if(params, [](const ElementVec &param) { return param.empty(); });

  std::vector<Ir> lines;
  std::string code;
  // The comment of the current line: a `COMMENT` token, or a `#'` line's
  // roxygen tokens with the white space between them.
  std::string comment;
  bool has_comment = false;
  const auto flush = [&] {
    const std::string_view trimmed = trim_spaces(code);
    const std::string_view comment_text = trim_spaces(comment);
    if (!trimmed.empty()) {
      const Ir code_ir = trimmed.find('\n') != std::string_view::npos
                             ? arena.verbatim(trimmed, false)
                             : arena.text(trimmed);
      lines.push_back(has_comment
                          ? ir::concat2(arena, code_ir, trailing_comment_ir(arena, comment_text))
                          : code_ir);
    } else if (has_comment) {
      lines.push_back(arena.text(comment_text));
    }
    code.clear();
    comment.clear();
    has_comment = false;
  };
  for (std::size_t p = 0; p < params.size(); ++p) {
    const ElementVec &param = params[p];
    const bool needs_comma = p + 1 < params.size();
    std::size_t comma_after = param.size();
    for (std::size_t i = param.size(); i > 0; --i) {
      if (!is_layout_trivia(param[i - 1]) && !is_comment_token(param[i - 1])) {
        comma_after = i - 1;
        break;
      }
    }
    for (std::size_t i = 0; i < param.size(); ++i) {
      const CstElement element = param[i];
      if (is_token_of(element, CstKind::NEWLINE)) {
        flush();
        continue;
      }
      if (is_comment_token(element) || has_comment) {
        has_comment = true;
        comment.append(element.text());
      } else {
        code.append(element.text());
      }
      if (needs_comma && i == comma_after) {
        code.push_back(',');
      }
    }
    flush();
    if (needs_comma && comma_after == param.size()) {
      // A parameter of comments alone: its comma gets a line of its own,
      // since after a comment it would be part of it.
      bool has_text = false;
      for (const CstElement &element : param) {
        has_text = has_text || !is_layout_trivia(element);
      }
      if (has_text) {
        lines.push_back(arena.text(","));
      }
    }
  }
  const Ir body =
      ir::concat2(arena, arena.hard_line(), ir::join_ir(arena, lines, arena.hard_line()));
  return Params{
      ir::concat4(arena, arena.text("("), arena.indent(body), arena.hard_line(), arena.text(")")),
      true};
}

Ir braced_body(IrArena &arena, Ir body) {
  return ir::concat4(arena, arena.text("{"),
                     arena.indent(arena.break_mode(ir::concat2(arena, arena.hard_line(), body))),
                     arena.hard_line(), arena.text("}"));
}

Ir braced_body_with_comments(IrArena &arena, Ir body, std::span<const std::string_view> texts) {
  if (std::any_of(texts.begin(), texts.end(), is_roxygen_comment_text)) {
    return *roxygen_comments_before_brace(arena, texts, braced_body_with_comments(arena, body, {}));
  }
  std::vector<Ir> items;
  for (const std::string_view text : texts) {
    items.push_back(arena.hard_line());
    items.push_back(comment_line_ir(arena, text));
  }
  items.push_back(arena.hard_line());
  items.push_back(body);
  return ir::concat4(arena, arena.text("{"),
                     arena.indent(arena.break_mode(ir::concat(arena, items))), arena.hard_line(),
                     arena.text("}"));
}

Ir function_plain_layout(IrArena &arena, Ir keyword, Ir params, Ir tail) {
  return arena.group(ir::concat4(arena, keyword, params, arena.text(" "), tail),
                     {.first_line_only = true});
}

Ir function_choice_layout(IrArena &arena, Ir keyword, Ir params, Ir compact, Ir full) {
  if (ir_has_forced_break(compact)) {
    return function_plain_layout(arena, keyword, params, full);
  }
  const Ir flat = ir::concat4(arena, keyword, params, arena.text(" "), compact);
  return arena.group(arena.if_break(flat, function_plain_layout(arena, keyword, params, full)));
}

/// The one statement line of a block without comments, or none.
[[gnu::noinline]] FormatResult<std::optional<StatementLine>> single_statement_line(CstNode block) {
  // A body of several statements is told apart from its direct children,
  // before its whole subtree is searched for comments.
  std::size_t n_statement_elements = 0;
  for (CstElement child = block.first_child(); child; child = child.next_sibling()) {
    if (!is_layout_trivia(child) && !is_token_of(child, CstKind::LBRACE) &&
        !is_token_of(child, CstKind::RBRACE) && !is_token_of(child, CstKind::SEMICOLON)) {
      ++n_statement_elements;
    }
  }
  if (n_statement_elements != 1 || subtree_has_comment(block)) {
    return std::optional<StatementLine>();
  }
  const ElementVec children = children_with_tokens_vec(block);
  const std::size_t open = find_token(children, CstKind::LBRACE);
  std::size_t close = children.size();
  for (std::size_t i = children.size(); i > 0; --i) {
    if (is_token_of(children[i - 1], CstKind::RBRACE)) {
      close = i - 1;
      break;
    }
  }
  if (open == children.size() || close == children.size() || close <= open) {
    return std::optional<StatementLine>();
  }
  auto lines =
      split_lines(Elements(children).subspan(open + 1, close - open - 1), "function body block");
  if (!lines) {
    return std::unexpected(std::move(lines).error());
  }
  std::optional<StatementLine> only;
  for (StatementLine &line : *lines) {
    if (line.empty()) {
      continue;
    }
    if (only) {
      return std::optional<StatementLine>();
    }
    only = std::move(line);
  }
  return only;
}

/// Where the parts of a definition stand among its children.
struct FunctionParts {
  ElementVec children;
  std::size_t keyword = 0;
  std::size_t open = 0;
  std::size_t close = 0;
};

// The steps that do not recurse are kept out of line, and the parameters and
// the body are laid out by functions of their own, so that the frame nested
// closures stack once per level stays small.
[[gnu::noinline]] FormatResult<FunctionParts> function_parts(CstNode node) {
  FunctionParts parts;
  parts.children = children_with_tokens_vec(node);
  const Elements all(parts.children);
  parts.keyword = find_token(all, CstKind::FUNCTION_KW);
  if (parts.keyword == all.size()) {
    return std::unexpected(ambiguous("missing 'function' keyword", node.text()));
  }
  parts.open = find_token(all, CstKind::LPAREN, parts.keyword + 1);
  if (parts.open == all.size()) {
    return std::unexpected(ambiguous("missing '(' in function expression", node.text()));
  }
  parts.close = all.size();
  int depth = 0;
  for (std::size_t i = parts.open; i < all.size(); ++i) {
    if (is_token_of(all[i], CstKind::LPAREN)) {
      ++depth;
    } else if (is_token_of(all[i], CstKind::RPAREN) && --depth == 0) {
      parts.close = i;
      break;
    }
  }
  if (parts.close == all.size()) {
    return std::unexpected(ambiguous("missing ')' in function expression", node.text()));
  }
  return parts;
}

[[gnu::noinline]] FormatResult<Params> function_params(Elements inner, std::uint64_t indent_level,
                                                       const FormatContext &ctx) {
  if (std::any_of(inner.begin(), inner.end(), is_comment_token)) {
    return comment_preserving_params(inner, ctx.arena);
  }
  return regular_params(inner, indent_level, ctx);
}

/// The definition from its header parts and its body, which follows the
/// `)` at `close`.
[[gnu::noinline]] FormatResult<Ir> function_with_body(CstNode node, Elements all, std::size_t close,
                                                      Ir keyword, const Params &params,
                                                      std::uint64_t indent_level,
                                                      const FormatContext &ctx) {
  IrArena &arena = ctx.arena;
  std::vector<std::string_view> comments_after_params;
  std::size_t body_start = close + 1;
  for (; body_start < all.size(); ++body_start) {
    if (is_layout_trivia(all[body_start])) {
      continue;
    }
    if (!is_token_of(all[body_start], CstKind::COMMENT)) {
      break;
    }
    comments_after_params.push_back(all[body_start].text());
  }
  const Elements slot = all.subspan(std::min(body_start, all.size()));
  const ElementVec body_elements = significant_elements(slot);
  if (body_elements.empty()) {
    return std::unexpected(ambiguous("missing function body expression", node.text()));
  }
  const bool plain = params.comment_preserving || !comments_after_params.empty();
  // Quoted code is data: a body keeps its braces, or its lack of them, as
  // written, since R's tree of the code holds them.
  const bool quoted = in_quoted_code(node, ctx);

  Ir layout;
  if (body_elements.size() == 1 && is_node_of(body_elements[0], CstKind::BLOCK_EXPR)) {
    const CstNode block = body_elements[0].as_node();
    const bool is_argument = node.parent() && node.parent().kind() == CstKind::ARG;
    std::optional<Ir> embraced;
    if (is_argument && !plain) {
      auto found = embrace::format_embraced_ident(body_elements, 1, arena);
      if (!found) {
        return std::unexpected(std::move(found).error());
      }
      embraced = *found;
    }
    if (embraced) {
      auto block_ir = render::format_block(block, indent_level, ctx);
      if (!block_ir) {
        return block_ir;
      }
      layout = function_choice_layout(arena, keyword, params.ir, *embraced, *block_ir);
    } else if (plain || quoted) {
      auto block_ir = render::format_block(block, indent_level, ctx, comments_after_params);
      if (!block_ir) {
        return block_ir;
      }
      layout = function_plain_layout(arena, keyword, params.ir, *block_ir);
    } else {
      // A block of one statement may print as `function(x) x + 1`. The
      // statement is laid out once and shared by both forms, so closures
      // nested in closures stay linear.
      auto line = single_statement_line(block);
      if (!line) {
        return std::unexpected(std::move(line).error());
      }
      if (*line) {
        auto statement = format_line(**line, indent_level + 1, ctx);
        if (!statement) {
          return statement;
        }
        const Ir full = braced_body(arena, *statement);
        layout = function_choice_layout(arena, keyword, params.ir, *statement, full);
      } else {
        auto block_ir = render::format_block(block, indent_level, ctx);
        if (!block_ir) {
          return block_ir;
        }
        layout = function_plain_layout(arena, keyword, params.ir, *block_ir);
      }
    }
  } else if (quoted) {
    const std::uint64_t level = comments_after_params.empty() ? indent_level : indent_level + 1;
    auto body = format_single_slot(slot, "function body", level, ctx);
    if (!body) {
      return body;
    }
    layout =
        function_plain_layout(arena, keyword, params.ir,
                              comments_before_unbraced_body(arena, comments_after_params, *body));
  } else {
    auto body = format_single_slot(slot, "function body", indent_level, ctx);
    if (!body) {
      return body;
    }
    if (plain) {
      layout =
          function_plain_layout(arena, keyword, params.ir,
                                braced_body_with_comments(arena, *body, comments_after_params));
    } else {
      layout = function_choice_layout(arena, keyword, params.ir, *body,
                                      braced_body(arena, ir::ir_clone(*body)));
    }
  }
  return layout;
}

} // namespace

FormatResult<Ir> format_function(CstNode node, std::uint64_t indent_level,
                                 const FormatContext &ctx) {
  IrArena &arena = ctx.arena;
  const auto parts = function_parts(node);
  if (!parts) {
    return std::unexpected(parts.error());
  }
  const Elements all(parts->children);
  const std::size_t keyword_index = parts->keyword;
  const std::size_t open = parts->open;
  const std::size_t close = parts->close;
  const Elements before_params = all.subspan(keyword_index + 1, open - keyword_index - 1);
  std::vector<std::string_view> comments_before_params = comment_texts(before_params);
  const Ir keyword = arena.text(all[keyword_index].text() == "\\" ? "\\" : "function");
  // Comments between the keyword and `(` go above a definition that stands
  // as a statement. A definition used as a value shares its first line with
  // the code before it, so there they open the parameter list instead, as
  // if written right after the `(`. So do they when one is a `#'` line,
  // which above the definition would start a roxygen block.
  ElementVec param_elements;
  if (!comments_before_params.empty() &&
      (!stands_as_statement(node) ||
       std::any_of(comments_before_params.begin(), comments_before_params.end(),
                   is_roxygen_comment_text))) {
    param_elements.assign(before_params.begin(), before_params.end());
    comments_before_params.clear();
  }
  param_elements.insert(param_elements.end(), all.begin() + static_cast<std::ptrdiff_t>(open) + 1,
                        all.begin() + static_cast<std::ptrdiff_t>(close));
  auto params = function_params(param_elements, indent_level, ctx);
  if (!params) {
    return std::unexpected(std::move(params).error());
  }
  auto layout = function_with_body(node, all, close, keyword, *params, indent_level, ctx);
  if (!layout) {
    return layout;
  }
  return prefix_comment_lines(arena, comments_before_params, *layout);
}

} // namespace orvex::formatter::rules::functions
