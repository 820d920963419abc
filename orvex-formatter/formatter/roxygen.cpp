// Roxygen comment blocks as the statement lines and the expression rules
// meet them.
#include "orvex-formatter/formatter/roxygen.hpp"

#include <cctype>
#include <string>
#include <vector>

#include "orvex-formatter/formatter/roxygen/internal.hpp"

#include "orvex-parser/cst/kind.hpp"
#include "orvex-parser/parser/core.hpp"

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
  const roxygen::OutputLines lines = roxygen::settled_block_lines(block, indent_level, ctx.options);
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

namespace {

using cst::CstKind;

bool is_markdown_kind(CstKind kind) noexcept {
  switch (kind) {
  case CstKind::ROXYGEN_MD_LINK:
  case CstKind::ROXYGEN_MD_EMPH:
  case CstKind::ROXYGEN_MD_STRONG:
  case CstKind::ROXYGEN_MD_CODE:
  case CstKind::ROXYGEN_MD_LIST_MARKER:
  case CstKind::ROXYGEN_MD_LIST_ITEM:
  case CstKind::ROXYGEN_MD_IMAGE:
  case CstKind::ROXYGEN_MD_FENCE:
  case CstKind::ROXYGEN_MD_HTML:
  case CstKind::ROXYGEN_MD_DELIM:
    return true;
  default:
    return roxygen::is_markdown_block_kind(kind);
  }
}

/// Whether a node of one of `wanted`'s kinds stands anywhere in the block.
template <typename Wanted> bool has_node_of(CstNode block, Wanted wanted) {
  for (CstNode node = block.first_child_node(); node;) {
    if (wanted(node.kind())) {
      return true;
    }
    // Preorder walk: down, else along, else up and along.
    if (CstNode child = node.first_child_node()) {
      node = child;
      continue;
    }
    while (node && node != block && !node.next_sibling_node()) {
      node = node.parent();
    }
    node = node && node != block ? node.next_sibling_node() : CstNode();
  }
  return false;
}

/// Whether a markdown block node (a list, code, table, ...) stands
/// anywhere in the block.
bool has_markdown_block(CstNode block) {
  return has_node_of(block, roxygen::is_markdown_block_kind);
}

/// Whether the parser read the block as markdown: a markdown node of any
/// kind, inline ones included, stands in it. (A markdown block of plain
/// prose alone reads the same either way.)
bool was_read_as_markdown(CstNode block) { return has_node_of(block, is_markdown_kind); }

constexpr std::string_view kMarkdownOpeners = "*+-0123456789#=_`~<>|:";

/// Whether a run of blanks may reach the four columns of indented code. A
/// tab counts to the next tab stop, so two bytes may be eight columns: any
/// tab, or four blanks, is taken as may, since a needless reread only costs
/// time.
bool may_indent_code(std::string_view blanks) {
  return blanks.size() >= 4 || blanks.find('\t') != std::string_view::npos;
}

/// Whether the text after a tag head could open a markdown block there
/// (`@details # Heading`, `@param x - item`). The head is `@name`, and for a
/// tag that takes one an argument word; either reading is tried, since a
/// needless reread only costs time. The name ends where its characters
/// stop, so the text may follow it with no blank between (`@details# H`).
bool tag_text_may_open_block(std::string_view line) {
  std::size_t at = 1;
  while (at < line.size() && std::isalnum(static_cast<unsigned char>(line[at])) != 0) {
    ++at;
  }
  for (int n_words = 0; n_words < 2; ++n_words) {
    const std::size_t first = line.find_first_not_of(" \t", at);
    if (first == std::string_view::npos) {
      return false;
    }
    // Blanks right after the name may make indented code; after a tag's
    // argument word they separate its description.
    if (kMarkdownOpeners.find(line[first]) != std::string_view::npos ||
        (n_words == 0 && may_indent_code(line.substr(at, first - at)))) {
      return true;
    }
    at = line.find_first_of(" \t", first);
    if (at == std::string_view::npos) {
      return false;
    }
  }
  return false;
}

/// Whether some line of the block could open a markdown block: its text
/// after the marker, or after a tag head, starts with a character that
/// begins a list, heading, rule, fence, quote, HTML block or table row, or
/// is indented by four or more blanks (indented code, or a paragraph inside
/// a list item).
bool may_hold_markdown_blocks(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    // A lone "\r" ends a line too; the "\n" of "\r\n" then ends an empty one.
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    std::string_view line = roxygen::trim_blanks_start(text.substr(at, end - at));
    at = end + 1;
    const std::size_t marker = roxygen::marker_length(line);
    if (marker == 0) {
      continue;
    }
    line.remove_prefix(marker);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
      continue;
    }
    if (may_indent_code(line.substr(0, first)) ||
        kMarkdownOpeners.find(line[first]) != std::string_view::npos) {
      return true;
    }
    if (line[first] == '@' && tag_text_may_open_block(line.substr(first))) {
      return true;
    }
  }
  return false;
}

} // namespace

CstNode roxygen_markdown_reading(CstNode block, cst::ParseResult &holder) {
  if (block.kind() != CstKind::ROXYGEN_BLOCK || was_read_as_markdown(block) ||
      !may_hold_markdown_blocks(block.text())) {
    return block;
  }
  holder = parser::core::parse(block.text(), parser::core::ParseOptions{true});
  const CstNode reread = holder.root().first_child_node();
  if (reread && reread.kind() == CstKind::ROXYGEN_BLOCK &&
      reread.text().size() == block.text().size() && has_markdown_block(reread)) {
    return reread;
  }
  holder = {};
  return block;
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
