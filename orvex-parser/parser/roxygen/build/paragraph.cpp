// Paragraph lines and the text of a line: the tests for a line that
// continues a paragraph or a list item's paragraph, and the line tail, where
// an Rd macro that opens on the line and closes on a later one becomes one
// macro node.
#include "orvex-parser/parser/roxygen/build.hpp"
#include "orvex-parser/parser/roxygen/build/internal.hpp"
#include "orvex-parser/parser/roxygen/group.hpp"

namespace orvex::parser::roxygen::build {

using cst::CstKind;
using group::RoxygenLineClass;
using lexer::LexKind;

bool Builder::continues_paragraph(std::uint64_t marker) const noexcept {
  if (group::classify_line(tokens_, count_, marker) != RoxygenLineClass::Content) {
    return false;
  }
  const LexKind first = tokens_[first_content(marker)].kind;
  if (first == LexKind::MdHtmlBlockLine || first == LexKind::MdFence) {
    return false;
  }
  if (starts_list(marker, true) || starts_block_rd_macro(marker)) {
    return false;
  }
  // `starts_table` copies nothing but splits rows; it runs only before a
  // delimiter row, which it checks first.
  if (starts_table(marker)) {
    return false;
  }
  return first != LexKind::MdAtxHeadingLine && !is_underline_token_line(marker) &&
         first != LexKind::MdBlockQuoteLine && !line_is_thematic_break(marker);
}

bool Builder::continues_item_paragraph(std::uint64_t marker) const noexcept {
  if (group::classify_line(tokens_, count_, marker) != RoxygenLineClass::Content) {
    return false;
  }
  const std::uint64_t first = first_content(marker);
  const LexKind kind = tokens_[first].kind;
  return kind != LexKind::MdListMarker && kind != LexKind::MdHtmlBlockLine &&
         !is_lone_opening_html(first) && kind != LexKind::MdFence &&
         !starts_block_rd_macro(marker) && kind != LexKind::MdAtxHeadingLine &&
         kind != LexKind::MdBlockQuoteLine && !line_is_thematic_break(marker);
}

// Runs for every token of a line's tail, so the macro token test, which
// lives with the multi-line macros, is called only for macro tokens.
bool Builder::opens_inline_macro(std::uint64_t index) const noexcept {
  const LexKind kind = kind_at(index);
  if (kind == LexKind::RoxygenRdMacro) {
    return is_open_multi_arg_macro(index);
  }
  if (kind != LexKind::RoxygenText) {
    return false;
  }
  const std::string_view text = tokens_[index].text();
  const std::string_view name = macro_name(text);
  return !name.empty() && name.size() + 1 < text.size() && text[name.size() + 1] == '{' &&
         !find_close(text, name.size() + 1, '{', '}');
}

bool Builder::finds_inline_macro_close(std::uint64_t index) const noexcept {
  std::uint64_t depth = 0;
  std::uint64_t i = index;
  while (i < count_) {
    const lexer::LexToken &token = tokens_[i];
    if (token.kind == LexKind::RoxygenText) {
      const std::string_view text = token.text();
      for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '\\') {
          ++k;
        } else if (text[k] == '{') {
          ++depth;
        } else if (text[k] == '}') {
          if (depth == 1) {
            return true;
          }
          if (depth > 0) {
            --depth;
          }
        }
      }
      ++i;
    } else if (is_content_kind(token.kind)) {
      ++i;
    } else if (token.kind == LexKind::Newline) {
      const std::uint64_t next = next_line_marker(i);
      if (next == count_ || group::classify_line(tokens_, count_, next) == RoxygenLineClass::Tag) {
        return false;
      }
      i = first_content(next);
    } else {
      return false;
    }
  }
  return false;
}

std::uint64_t Builder::push_paragraph_line(std::uint64_t marker) {
  token(marker);
  return push_line_tail(marker + 1);
}

std::uint64_t Builder::push_line_tail(std::uint64_t from) {
  std::uint64_t i = from;
  while (i < count_ && is_line_kind(tokens_.kind(i))) {
    if (depth_ < kMaxDepth && may_open_inline_macro(i) && opens_inline_macro(i) &&
        finds_inline_macro_close(i)) {
      enter(CstKind::ROXYGEN_RD_MACRO);
      const MacroEnd macro = push_line_body(i);
      synthesized(CstKind::ROXYGEN_TEXT, macro.rest_start, macro.rest_end);
      i = macro.next;
      continue;
    }
    token(i);
    ++i;
  }
  return i;
}

} // namespace orvex::parser::roxygen::build
