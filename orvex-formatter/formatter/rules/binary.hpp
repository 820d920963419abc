// Binary operator chains: sticky operators, pipes and levelled chains.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "orvex-formatter/formatter/engine.hpp"

namespace orvex::formatter::rules::expressions {

/// The precedence level (0 for `?` up to 7 for user operators) of a levelled
/// operator; none for sticky operators, pipes and every other kind.
std::optional<unsigned> binary_precedence(cst::CstKind kind, std::string_view text);

/// The comment texts of a run of trivia between an operand and its operator:
/// each `COMMENT` token, and each run of roxygen tokens (with the white space
/// after them) up to a line break or comment as one text.
std::vector<std::string> operand_comment_texts(Elements elements);

/// An operand and the comments that separate it from its operator.
struct OperandLayout {
  Ir ir;
  std::vector<std::string> comments;
  /// A line break stands before the first comment: it was written on a line
  /// of its own, not after the code of its line.
  bool first_comment_on_own_line = false;
};

/// The left operand of an operator: the elements before it; the comments
/// after the operand are its trailing comments.
FormatResult<OperandLayout> format_binary_lhs(Elements elements, std::uint64_t indent_level,
                                              const FormatContext &ctx);

/// The right operand: the elements after the operator; the comments before
/// the operand are its leading comments. `label` names the slot in errors.
FormatResult<OperandLayout> format_binary_rhs(Elements elements, std::string_view label,
                                              std::uint64_t indent_level, const FormatContext &ctx);

/// A `BINARY_EXPR` node. Left-nested chains are walked with a loop, so a
/// long chain or pipeline does not deepen the stack.
FormatResult<Ir> format_binary(CstNode node, std::uint64_t indent_level, const FormatContext &ctx);

} // namespace orvex::formatter::rules::expressions
