// Roxygen comment blocks as the statement lines and the expression rules
// meet them.
#include "orvex-formatter/formatter/roxygen.hpp"

#include <string>

#include "orvex-parser/cst/kind.hpp"

namespace orvex::formatter {

Ir format_roxygen_block(CstNode block, std::uint64_t, const FormatContext &ctx) {
  // Reflow is not built yet: with `roxygen` on the block is copied as written too.
  const std::string_view indent = leading_indent_text(block);
  std::string text;
  text.reserve(indent.size() + block.text().size());
  text += indent;
  text += block.text();
  return ctx.arena.raw_text(text);
}

std::string_view leading_indent_text(CstNode node) {
  const cst::CstToken first = node.first_token();
  if (!first) {
    return {};
  }
  const cst::CstToken before = first.prev_token();
  if (!before || cst::kind_from_raw(before.raw_kind()) != cst::CstKind::WHITESPACE) {
    return {};
  }
  const cst::CstToken earlier = before.prev_token();
  if (earlier && cst::kind_from_raw(earlier.raw_kind()) != cst::CstKind::NEWLINE) {
    return {};
  }
  return before.text();
}

} // namespace orvex::formatter
