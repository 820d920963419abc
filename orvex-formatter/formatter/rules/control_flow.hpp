// The layouts of `if`/`else` and of the loops, and the pieces of them the
// statement-list formatter uses to put back together a control-flow
// statement whose parts the parser left on separate lines.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "orvex-formatter/formatter/engine.hpp"

namespace orvex::formatter::rules::control_flow {

/// The parts of a `for` loop as the typed accessors read them.
struct ForLoopParts {
  std::optional<CstElement> body;
  std::vector<CstToken> comments_before_header; // between `for` and `(`
  ElementVec variable;                          // no trivia or comments
  ElementVec sequence;                          // no trivia or comments
  std::vector<CstToken> comments_before_body;   // between `)` and the body
};

/// The parts of a `while` loop.
struct WhileLoopParts {
  std::optional<CstElement> body;
  std::vector<CstToken> comments_before_condition; // between `while` and `(`
  ElementVec condition;                            // no trivia or comments
  std::vector<CstToken> comments_before_body;      // between `)` and the body
};

/// The parts of a `repeat` loop.
struct RepeatLoopParts {
  std::optional<CstElement> body;
  std::vector<std::string_view> comment_texts; // between `repeat` and the body
};

/// One branch of an `if` as laid out: the layout and whether it is a braced
/// block.
struct IfBranchLayout {
  Ir ir;
  bool braced = false;
};

// Entries from `rules::expressions::format_expr`.
FormatResult<Ir> format_if_statement(CstNode node, std::uint64_t indent_level,
                                     const FormatContext &ctx);
FormatResult<Ir> format_for_expr(CstNode node, std::uint64_t indent_level,
                                 const FormatContext &ctx);
FormatResult<Ir> format_while_expr(CstNode node, std::uint64_t indent_level,
                                   const FormatContext &ctx);
FormatResult<Ir> format_repeat_expr(CstNode node, std::uint64_t indent_level,
                                    const FormatContext &ctx);

/// One branch of an `if`: its leading comments (after `extra_comments`) go
/// to the top of a braced body, a comment after it stays after it.
FormatResult<IfBranchLayout> format_if_branch(Elements elements, std::uint64_t indent_level,
                                              const FormatContext &ctx,
                                              std::span<const std::string_view> extra_comments);

// Pieces the statement-list formatter calls directly.
/// The `COMMENT` tokens between an `if` and the `(` of its condition, in
/// order; empty when there are none.
ElementVec if_keyword_comments(CstNode node);
std::optional<std::string_view> lone_comment_text(Elements line);
FormatResult<ForLoopParts> format_for(CstNode node);
FormatResult<WhileLoopParts> format_while(CstNode node);
FormatResult<RepeatLoopParts> format_repeat(CstNode node);
FormatResult<Ir> format_for_header(const ForLoopParts &parts, std::uint64_t indent_level,
                                   const FormatContext &ctx);
FormatResult<Ir> format_while_header(const WhileLoopParts &parts, std::uint64_t indent_level,
                                     const FormatContext &ctx);
FormatResult<Ir> format_loop_body(std::optional<CstElement> body, std::uint64_t indent_level,
                                  const FormatContext &ctx,
                                  std::span<const std::string_view> comment_texts);
/// The loop of `loop_with_header`, then `trailing_comment_ir` of
/// `comment_text` when given.
Ir with_trailing_comment(IrArena &arena, std::span<const CstToken> comments, Ir header, Ir body,
                         std::optional<std::string_view> comment_text);
FormatResult<Ir> format_slot_with_comments(Elements elements, std::string_view label,
                                           std::uint64_t indent_level, const FormatContext &ctx);
Ir keyword_header(IrArena &arena, std::string_view keyword, Ir condition);
Ir statements_block_ir(IrArena &arena, std::span<const Ir> items);
/// `{`, each comment text as a comment line, then each item, all on lines of
/// their own one level deeper, and `}` on a line of its own.
Ir statements_block_ir(IrArena &arena, std::span<const Ir> items,
                       std::span<const std::string_view> comment_texts);
/// Each comment on a line of its own above the loop, then the header, one
/// space and the body.
Ir loop_with_header(IrArena &arena, std::span<const CstToken> comments, Ir header, Ir body);

} // namespace orvex::formatter::rules::control_flow
