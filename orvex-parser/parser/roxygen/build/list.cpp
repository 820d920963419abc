// Markdown lists: the test for a line that starts a list, and the list
// builder.
#include <algorithm>

#include "orvex-base/error.hpp"
#include "orvex-base/utf8.hpp"
#include "orvex-parser/parser/roxygen/build.hpp"
#include "orvex-parser/parser/roxygen/build/internal.hpp"
#include "orvex-parser/parser/roxygen/group.hpp"

namespace orvex::parser::roxygen::build {

using cst::CstKind;
using group::RoxygenLineClass;
using lexer::LexKind;

namespace {

bool is_spaces_and_tabs(std::string_view text) noexcept {
  return std::all_of(text.begin(), text.end(), is_blank);
}

// The list kind of a marker: the bullet, or the `.` or `)` of an ordered one.
char list_kind(std::string_view marker) noexcept {
  const char first = marker.empty() ? '\0' : marker[0];
  if (first == '*' || first == '+' || first == '-') {
    return first;
  }
  return marker.empty() ? '\0' : marker.back();
}

} // namespace

bool Builder::starts_list(std::uint64_t marker, bool paragraph_open) const noexcept {
  if (!has_content(marker)) {
    return false;
  }
  const std::uint64_t first = first_content(marker);
  if (tokens_[first].kind != LexKind::MdListMarker) {
    return false;
  }
  if (!paragraph_open) {
    return true;
  }
  std::string_view text = tokens_[first].text();
  if (text[0] != '*' && text[0] != '+' && text[0] != '-') {
    while (!text.empty() && (text.back() == '.' || text.back() == ')')) {
      text.remove_suffix(1);
    }
    if (text.empty()) {
      return false;
    }
    std::uint64_t number = 0;
    for (char c : text) {
      number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (number != 1) {
      return false;
    }
  }
  const std::uint64_t end = end_of_line(first + 1);
  bool has_text = false;
  for (std::uint64_t i = first + 1; i < end && !has_text; ++i) {
    has_text = !is_blank_text(tokens_[i].text());
  }
  return has_text && !is_indented_content_line(marker, 5);
}

std::uint64_t Builder::push_list(std::uint64_t start, ListStartMode mode,
                                 std::uint64_t base_column) {
  const DepthGuard guard(depth_);
  enter(CstKind::ROXYGEN_MD_LIST);
  std::uint64_t i = start;
  std::uint64_t indent = base_column;
  auto take_whitespace = [&](std::uint64_t j) {
    WidthCounter counter;
    while (j < count_ && tokens_[j].kind == LexKind::Whitespace) {
      counter.add(tokens_[j].text());
      token(j);
      ++j;
    }
    indent = counter.width();
    return j;
  };
  if (mode == ListStartMode::AtMarker) {
    token(start);
    i = take_whitespace(start + 1);
  } else if (mode == ListStartMode::AfterTag) {
    i = take_whitespace(start);
  }
  std::uint64_t position = i;
  for (;;) {
    check_invariant(kind_at(i) == LexKind::MdListMarker, "a list item starts at a list marker");
    enter(CstKind::ROXYGEN_MD_LIST_ITEM);
    token(i);
    const std::string_view marker_text = tokens_[i].text();
    const char item_kind = list_kind(marker_text);
    const std::uint64_t marker_width = utf8::count_scalars(marker_text);
    const std::uint64_t after_marker_column = indent > 0 ? indent - 1 + marker_width : marker_width;
    const std::uint64_t x = i + 1;
    const std::uint64_t line_end = end_of_line(x);
    std::uint64_t n_spaces = 0;
    if (x < line_end) {
      std::uint64_t column = after_marker_column;
      for (char c : tokens_[x].text()) {
        if (!is_blank(c)) {
          break;
        }
        column = c == '\t' ? column / 4 * 4 + 4 : column + 1;
      }
      n_spaces = column - after_marker_column;
    }
    bool rest_has_text = false;
    for (std::uint64_t k = x; k < line_end && !rest_has_text; ++k) {
      rest_has_text = !is_blank_text(tokens_[k].text());
    }
    const std::uint64_t content_column =
        indent + marker_width + (rest_has_text && n_spaces >= 1 && n_spaces <= 4 ? n_spaces : 1);
    const std::uint64_t code_column = content_column + 4;
    bool item_has_content = false;
    position = line_end;

    // The marker line.
    bool handled = false;
    if (x < line_end && x + 1 < line_end && is_spaces_and_tabs(tokens_[x].text())) {
      const std::uint64_t y = x + 1;
      handled = true;
      switch (tokens_[y].kind) {
      case LexKind::MdListMarker:
        token(x);
        if (depth_ < kMaxDepth) {
          position = push_list(y, ListStartMode::AfterParentMarker, content_column);
        } else {
          tokens_between(y, line_end);
        }
        break;
      case LexKind::MdBlockQuoteLine:
        token(x);
        position = push_block_quote_inline(y);
        break;
      case LexKind::MdAtxHeadingLine:
        token(x);
        enter(CstKind::ROXYGEN_MD_HEADING);
        tokens_between(y, line_end);
        leave();
        break;
      case LexKind::MdFence:
        token(x);
        position = push_fenced_code_inline(y, content_column);
        break;
      case LexKind::MdHtmlBlockLine:
        token(x);
        position = push_html_block_inline(y, content_column);
        break;
      case LexKind::MdThematicBreakLine:
        token(x);
        enter(CstKind::ROXYGEN_MD_THEMATIC_BREAK);
        tokens_between(y, line_end);
        leave();
        break;
      default:
        handled = false;
        break;
      }
      item_has_content = handled;
    }
    if (!handled && x < line_end && n_spaces > 4 && rest_has_text) {
      enter(CstKind::ROXYGEN_MD_INDENTED_CODE);
      tokens_between(x, line_end);
      position = push_indented_continuation(line_end, code_column);
      item_has_content = true;
      handled = true;
    }
    if (!handled && rest_has_text) {
      // A heading whose text begins right after the marker.
      std::uint64_t underline = count_;
      std::uint64_t end = line_end;
      for (;;) {
        const std::uint64_t next = next_line_marker(end);
        if (next == count_) {
          break;
        }
        const std::uint64_t width = indent_width(next);
        if (width < content_column) {
          break;
        }
        if (width < code_column && has_content(next) &&
            tokens_[first_content(next)].kind == LexKind::MdSetextUnderline) {
          underline = next;
          break;
        }
        if (!continues_item_paragraph(next)) {
          break;
        }
        end = end_of_line(next + 1);
      }
      if (underline != count_) {
        position = end_of_line(underline + 1);
        enter(CstKind::ROXYGEN_MD_HEADING);
        tokens_between(x, position);
        leave();
        item_has_content = true;
        handled = true;
      }
    }
    if (!handled) {
      tokens_between(x, line_end);
      position = line_end;
      item_has_content = rest_has_text;
    }

    // Continuation lines.
    for (;;) {
      const std::uint64_t direct = next_line_marker(position);
      if (direct == count_) {
        break;
      }
      // The first non-blank line, directly or after blank lines.
      std::uint64_t line = direct;
      bool after_blank = false;
      while (group::classify_line(tokens_, count_, line) == RoxygenLineClass::Blank) {
        after_blank = true;
        line = next_line_marker(end_of_line(line + 1));
        if (line == count_) {
          break;
        }
      }
      if (line == count_) {
        break;
      }
      const std::uint64_t width = indent_width(line);
      const std::uint64_t first = first_content(line);
      const LexKind kind = kind_at(first);
      const RoxygenLineClass line_class = group::classify_line(tokens_, count_, line);
      const bool in_item_text = width >= content_column && width < code_column;
      auto take_line = [&] {
        const std::uint64_t end = end_of_line(line + 1);
        tokens_between(position, end);
        position = end;
      };
      if (starts_block_rd_macro(line) &&
          ((!after_blank && (item_has_content || width >= content_column)) ||
           (after_blank && item_has_content && in_item_text))) {
        tokens_between(position, line);
        const MacroEnd macro = push_block_rd_macro(line);
        synthesized(CstKind::ROXYGEN_TEXT, macro.rest_start, macro.rest_end);
        position = end_of_line(macro.next);
        tokens_between(macro.next, position);
        continue;
      }
      if (line_class == RoxygenLineClass::Content && width >= content_column &&
          starts_table(line)) {
        tokens_between(position, line);
        enter(CstKind::ROXYGEN_MD_TABLE);
        const std::uint64_t end = end_of_line(line + 1);
        tokens_between(line, end);
        position = push_table_rows(end);
        continue;
      }
      if (item_has_content && in_item_text && kind == LexKind::MdBlockQuoteLine) {
        tokens_between(position, line);
        position = push_block_quote(line);
        continue;
      }
      if (item_has_content && in_item_text && kind == LexKind::MdAtxHeadingLine) {
        tokens_between(position, line);
        position = push_atx_heading(line);
        continue;
      }
      if (item_has_content && !after_blank && continues_item_paragraph(line)) {
        take_line();
        continue;
      }
      if (item_has_content && !after_blank && kind == LexKind::MdListMarker &&
          base_column + 4 <= width && width < content_column) {
        take_line();
        continue;
      }
      if (item_has_content && after_blank && is_indented_content_line(line, code_column)) {
        tokens_between(position, line);
        position = push_indented_code(line, code_column);
        continue;
      }
      if (item_has_content && after_blank && width >= content_column &&
          continues_item_paragraph(line)) {
        take_line();
        continue;
      }
      if (!item_has_content && !after_blank && kind_at(line + 1) == LexKind::Whitespace &&
          width >= code_column && has_content(line)) {
        tokens_between(position, line);
        position = push_indented_code(line, code_column);
        item_has_content = true;
        continue;
      }
      if (!item_has_content && !after_blank && width >= content_column &&
          continues_item_paragraph(line)) {
        take_line();
        item_has_content = true;
        continue;
      }
      if (width >= content_column && kind == LexKind::MdFence) {
        tokens_between(position, line);
        position = push_fenced_code(line, content_column);
        continue;
      }
      if (kind == LexKind::MdListMarker && width >= content_column && depth_ < kMaxDepth) {
        tokens_between(position, line);
        position = push_list(line, ListStartMode::AtMarker, content_column);
        continue;
      }
      break;
    }
    leave(); // the item

    // A sibling item: same list kind, indented at least the base column
    // and less than the sibling bound.
    const std::uint64_t sibling_bound = std::min(base_column + 4, content_column);
    std::uint64_t line = next_line_marker(position);
    while (line != count_ &&
           group::classify_line(tokens_, count_, line) == RoxygenLineClass::Blank) {
      line = next_line_marker(end_of_line(line + 1));
    }
    if (line == count_ || !has_content(line)) {
      break;
    }
    const std::uint64_t first = first_content(line);
    const std::uint64_t width = indent_width(line);
    if (tokens_[first].kind != LexKind::MdListMarker || width < base_column ||
        width >= sibling_bound || list_kind(tokens_[first].text()) != item_kind) {
      break;
    }
    tokens_between(position, line + 1);
    i = take_whitespace(line + 1);
  }
  leave(); // the list
  return position;
}

} // namespace orvex::parser::roxygen::build
