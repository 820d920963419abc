// Small helpers shared by the construct rules and the engine: collecting a
// node's children, and building and inspecting common layout shapes.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-formatter/formatter/engine.hpp"
#include "orvex-parser/cst/kind.hpp"

namespace orvex::formatter::rules {

/// Every child of `node`, nodes and tokens, trivia included, in order.
ElementVec children_with_tokens_vec(CstNode node);
/// The children of `node` other than `WHITESPACE` and `NEWLINE` tokens.
ElementVec significant_children_vec(CstNode node);
/// Pointers to the elements of `elements` other than `WHITESPACE` and
/// `NEWLINE` tokens, in order; the elements are not copied.
std::vector<const CstElement *> significant_element_refs(Elements elements);

// ---- Element tests ------------------------------------------------------

/// The element's kind; raw values outside the R kinds read as `ERROR`.
inline cst::CstKind kind_of(CstElement element) noexcept {
  return cst::kind_from_raw(element.raw_kind());
}
/// True when the element is a token of `kind`.
inline bool is_token_of(CstElement element, cst::CstKind kind) noexcept {
  return element.is_token() && kind_of(element) == kind;
}
/// True when the element is a node of `kind`.
inline bool is_node_of(CstElement element, cst::CstKind kind) noexcept {
  return element.is_node() && kind_of(element) == kind;
}
/// `WHITESPACE` and `NEWLINE` tokens: what carries neither syntax nor text
/// the formatter keeps.
inline bool is_layout_trivia(CstElement element) noexcept {
  return is_token_of(element, cst::CstKind::WHITESPACE) ||
         is_token_of(element, cst::CstKind::NEWLINE);
}
/// The index of the first token of `kind` in `elements`, or `elements.size()`.
std::size_t find_token(Elements elements, cst::CstKind kind, std::size_t from = 0);
/// The index of the first node of `kind` in `elements`, or `elements.size()`.
std::size_t find_node(Elements elements, cst::CstKind kind, std::size_t from = 0);
/// True when some element is neither `WHITESPACE` nor `NEWLINE`.
bool has_significant(Elements elements) noexcept;
/// The one significant element of a run when it is a node; null when the run
/// holds none, several, or a token.
CstNode single_significant_node(Elements elements) noexcept;
/// True when the one significant element of a run is a `BLOCK_EXPR`: the
/// cheap test before the shape of an embrace is looked at.
bool holds_single_block(Elements elements) noexcept;
/// True when a `COMMENT` token or a `ROXYGEN_BLOCK` node stands anywhere
/// below `node`.
bool subtree_has_comment(CstNode node);

/// Only arguments, commas and layout trivia stand directly in an argument
/// list (the parser puts comments and roxygen blocks inside `ARG` nodes);
/// anything else throws `InvariantError`.
void check_arg_list_child(CstElement child);

/// True when `node` is a statement of the file or of a block, so that it
/// starts a line of its own: comments taken out of its header may then go on
/// lines of their own above it. Elsewhere (an assignment's value, an
/// argument, a branch) its first line is shared with the code before it.
bool stands_as_statement(CstNode node) noexcept;

/// True when `element` lies in quoted code (the argument list of a quoting
/// call or of one of the file's capturing functions, a formula), where R
/// keeps the code as a parse tree: there no layout adds or drops braces.
bool in_quoted_code(CstElement element, const FormatContext &ctx) noexcept;

/// `FormatError::Ambiguous` with a static label and the given text.
FormatError ambiguous(std::string_view label, std::string_view text);

// ---- Layout builders ----------------------------------------------------

/// A comment line of its own: `Ir::Verbatim` with the multi-line flag, so
/// that no enclosing group stays flat.
Ir comment_line_ir(IrArena &arena, std::string_view text);
/// Each comment on a line of its own before `ir`; `ir` itself for none.
Ir prefix_comment_lines(IrArena &arena, std::span<const std::string_view> texts, Ir ir);
/// Whether a comment is a `#'` line (`#'`, `##'` ...). Inside an expression
/// it is a plain comment; on a line of its own above a statement, or as the
/// first line inside braces, it would start a roxygen block documenting the
/// statement after it.
bool is_roxygen_comment_text(std::string_view text) noexcept;
/// Comments that open a block, before its `{` when one of them is a `#'`
/// line: the first trails the header that the block follows, the others
/// come on lines of their own (`function(x) #' why` newline `{`), where
/// they stay comments. Null when none is a `#'` line.
std::optional<Ir>
roxygen_comments_before_brace(IrArena &arena, std::span<const std::string_view> comments, Ir block);
/// An unbraced body whose comments stand between its header and it, for
/// quoted code, where braces may not be added to hold them: the first
/// comment trails the header's line, the others and then the body follow on
/// lines of their own one level deeper. `body` itself for no comments.
Ir comments_before_unbraced_body(IrArena &arena, std::span<const std::string_view> comments,
                                 Ir body);

// ---- Layout tests (iterative: layouts of long chains are deep) ----------

/// True when the layout is or holds a group or a conditional group, looking
/// through concatenations, indents, break-mode nodes and if-break pairs.
bool ir_contains_group(Ir ir);
/// True when printing the layout always ends a line.
bool ir_has_forced_break(Ir ir);
/// True when the last thing the layout prints is a comment.
bool ir_ends_with_comment(Ir ir);

// ---- Slots and lines ----------------------------------------------------

/// A slot of one expression optionally followed by one comment on its line:
/// the expression and a trailing comment; anything else goes through
/// `format_single_slot` with `label`.
FormatResult<Ir> format_slot_with_trailing_comment(Elements elements, std::string_view label,
                                                   std::uint64_t indent_level,
                                                   const FormatContext &ctx);
/// Each statement line through `format_line` one level deeper, in order; a
/// blank line stays as `Empty`.
FormatResult<std::vector<Ir>> format_nested_lines(std::span<const StatementLine> lines,
                                                  std::uint64_t indent_level,
                                                  const FormatContext &ctx);

} // namespace orvex::formatter::rules
