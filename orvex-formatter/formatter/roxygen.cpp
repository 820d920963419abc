// Roxygen comment blocks as the statement lines and the expression rules
// meet them.
#include "orvex-formatter/formatter/roxygen.hpp"

#include <string>
#include <vector>

#include "orvex-formatter/formatter/roxygen/internal.hpp"

#include "orvex-parser/cst/kind.hpp"

namespace orvex::formatter {

Ir format_roxygen_block(CstNode block, std::uint64_t indent_level, const FormatContext &ctx) {
  if (!ctx.options.roxygen) {
    const std::string_view indent = leading_indent_text(block);
    std::string text;
    text.reserve(indent.size() + block.text().size());
    text += indent;
    text += block.text();
    return ctx.arena.raw_text(text);
  }
  const roxygen::OutputLines lines = roxygen::format_block_lines(block, indent_level, ctx.options);
  std::vector<Ir> items;
  items.reserve(lines.size() * 2);
  for (const std::string &line : lines) {
    if (!items.empty()) {
      items.push_back(ctx.arena.hard_line());
    }
    // A word kept across source lines carries its own line breaks.
    items.push_back(line.find('\n') == std::string::npos ? ctx.arena.text(line)
                                                         : ctx.arena.verbatim(line, true));
  }
  return ir::concat(ctx.arena, items);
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
