// The layouts of `if`/`else` and of the loops, and the pieces of them the
// statement-list formatter uses to put back together a control-flow
// statement whose parts the parser left on separate lines.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "orvex-formatter/formatter/core.hpp"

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

// Entries from `rules::expressions::format_expr`.
FormatResult<Ir> format_if_statement(CstNode node, std::uint64_t indent_level,
                                     const FormatContext &ctx);
FormatResult<Ir> format_for_expr(CstNode node, std::uint64_t indent_level,
                                 const FormatContext &ctx);
FormatResult<Ir> format_while_expr(CstNode node, std::uint64_t indent_level,
                                   const FormatContext &ctx);
FormatResult<Ir> format_repeat_expr(CstNode node, std::uint64_t indent_level,
                                    const FormatContext &ctx);

// Pieces the statement-list formatter calls directly.
bool is_lone_comment_line(Elements line);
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
Ir with_trailing_comment(IrArena &arena, std::span<const CstToken> comments, Ir header, Ir body,
                         std::optional<std::string_view> comment_text);
FormatResult<Ir> format_slot_with_comments(Elements elements, std::string_view label,
                                           std::uint64_t indent_level, const FormatContext &ctx);
Ir keyword_header(IrArena &arena, std::string_view keyword, Ir condition);
Ir statements_block_ir(IrArena &arena, std::span<const Ir> items);

} // namespace orvex::formatter::rules::control_flow
