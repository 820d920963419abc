// Markdown lists: the test for a line that starts a list, and the list
// builder, in steps: the marker and the columns it sets, the rest of the
// marker line, the lines that continue an item, and the sibling that
// follows it.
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
  if (!may_hold(LexKind::MdListMarker, marker) || !has_content(marker)) {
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

// One item of a list while it is built. Columns count as `indent_width`
// does, from the `#'` marker; the item's own lines are those indented at
// least to its content column.
struct Builder::ListItem {
  // The bullet, or the `.` or `)` of an ordered marker; a sibling item has
  // the same.
  char kind = '\0';
  // The first token after the marker, and the end of the marker line.
  std::uint64_t after_marker = 0;
  std::uint64_t line_end = 0;
  // The columns of blank text right after the marker.
  std::uint64_t n_spaces = 0;
  // Whether anything but white space follows the marker on its line.
  bool rest_has_text = false;
  // Where the item's text starts, and four columns further, where a line
  // is indented code instead.
  std::uint64_t content_column = 0;
  std::uint64_t code_column = 0;
  // Whether the item holds text or a block yet; an empty item takes fewer
  // kinds of line after it.
  bool has_content = false;
  // The first token after what the item has taken.
  std::uint64_t position = 0;
};

// A line after the item's lines: its marker, and whether blank lines stand
// between it and what the item has taken.
struct Builder::ItemLine {
  std::uint64_t marker = 0;
  bool after_blank = false;
};

// What a line after the item's lines adds to the item.
enum class Builder::ItemLineKind : std::uint8_t {
  RdMacro,      // an Rd block macro, with the rest of the line it closes on
  Table,        // a table whose header is this line
  BlockQuote,   // a block quote
  Heading,      // an ATX heading
  Text,         // a line of the item's text, taken as it stands
  IndentedCode, // indented code from this line on
  FencedCode,   // fenced code opened on this line
  NestedList,   // a list nested in the item, from this line's marker on
  EndsItem,     // nothing: the item ends before this line
};

// Each item is opened at its list marker, takes the rest of the marker line
// and then the lines that continue it, and is closed; a sibling marker on a
// later line opens the next item of the same list.
std::uint64_t Builder::push_list(std::uint64_t start, ListStartMode mode,
                                 std::uint64_t base_column) {
  const DepthGuard guard(depth_);
  enter(CstKind::ROXYGEN_MD_LIST);
  std::uint64_t list_marker = start;
  std::uint64_t indent = base_column;
  if (mode == ListStartMode::AtMarker) {
    token(start);
    list_marker = push_list_indent(start + 1, indent);
  } else if (mode == ListStartMode::AfterTag) {
    list_marker = push_list_indent(start, indent);
  }
  std::uint64_t position = list_marker;
  for (;;) {
    check_invariant(kind_at(list_marker) == LexKind::MdListMarker,
                    "a list item starts at a list marker");
    enter(CstKind::ROXYGEN_MD_LIST_ITEM);
    token(list_marker);
    ListItem item = read_list_marker(list_marker, indent);
    push_marker_line(item);
    push_item_continuations(item, base_column);
    leave(); // the item
    position = item.position;
    const std::uint64_t sibling = find_sibling_item(item, base_column);
    if (sibling == count_) {
      break;
    }
    tokens_between(position, sibling + 1);
    list_marker = push_list_indent(sibling + 1, indent);
  }
  leave(); // the list
  return position;
}

std::uint64_t Builder::push_list_indent(std::uint64_t from, std::uint64_t &indent) {
  WidthCounter counter;
  std::uint64_t i = from;
  while (i < count_ && tokens_[i].kind == LexKind::Whitespace) {
    counter.add(tokens_[i].text());
    token(i);
    ++i;
  }
  indent = counter.width();
  return i;
}

Builder::ListItem Builder::read_list_marker(std::uint64_t marker,
                                            std::uint64_t indent) const noexcept {
  ListItem item;
  const std::string_view marker_text = tokens_[marker].text();
  item.kind = list_kind(marker_text);
  const std::uint64_t marker_width = utf8::count_scalars(marker_text);
  const std::uint64_t after_marker_column = indent > 0 ? indent - 1 + marker_width : marker_width;
  item.after_marker = marker + 1;
  item.line_end = end_of_line(item.after_marker);
  if (item.after_marker < item.line_end) {
    // Tabs after the marker move to the next multiple of 4 from the column
    // the marker ends at, so `-\tx` after one space of indent is 3 columns.
    std::uint64_t column = after_marker_column;
    for (char c : tokens_[item.after_marker].text()) {
      if (!is_blank(c)) {
        break;
      }
      column = c == '\t' ? column / 4 * 4 + 4 : column + 1;
    }
    item.n_spaces = column - after_marker_column;
  }
  for (std::uint64_t k = item.after_marker; k < item.line_end && !item.rest_has_text; ++k) {
    item.rest_has_text = !is_blank_text(tokens_[k].text());
  }
  // One to four blanks before the text set the column where the item's
  // text starts; otherwise (no text, or more blanks, which make the text
  // indented code) it starts one column after the marker.
  const bool spaces_set_column = item.rest_has_text && item.n_spaces >= 1 && item.n_spaces <= 4;
  // Columns here count the blank roxygen2 drops after the comment's quote
  // as one: a marker right after the quote stands where one after a single
  // blank does, so its text starts one column further than the raw count.
  item.content_column =
      std::max<std::uint64_t>(indent, 1) + marker_width + (spaces_set_column ? item.n_spaces : 1);
  item.code_column = item.content_column + 4;
  item.position = item.line_end;
  return item;
}

void Builder::push_marker_line(ListItem &item) {
  if (push_block_after_marker(item) || push_code_after_marker(item) ||
      push_heading_after_marker(item)) {
    item.has_content = true;
    return;
  }
  tokens_between(item.after_marker, item.line_end);
  item.position = item.line_end;
  item.has_content = item.rest_has_text;
}

// A block that opens after the marker's blanks: `- - x` nests a list (plain
// tokens past the nesting limit), `- > x` a quote, `- # x` a heading, and
// fences, HTML blocks and breaks likewise.
bool Builder::push_block_after_marker(ListItem &item) {
  const std::uint64_t blanks = item.after_marker;
  const std::uint64_t line_end = item.line_end;
  if (!(blanks < line_end && blanks + 1 < line_end && is_spaces_and_tabs(tokens_[blanks].text()))) {
    return false;
  }
  const std::uint64_t start = blanks + 1;
  switch (tokens_[start].kind) {
  case LexKind::MdListMarker:
    token(blanks);
    if (depth_ < kMaxDepth) {
      item.position = push_list(start, ListStartMode::AfterParentMarker, item.content_column);
    } else {
      tokens_between(start, line_end);
    }
    return true;
  case LexKind::MdBlockQuoteLine:
    token(blanks);
    item.position = push_block_quote_inline(start);
    return true;
  case LexKind::MdAtxHeadingLine:
    token(blanks);
    enter(CstKind::ROXYGEN_MD_HEADING);
    tokens_between(start, line_end);
    leave();
    return true;
  case LexKind::MdFence:
    token(blanks);
    item.position = push_fenced_code_inline(start, item.content_column);
    return true;
  case LexKind::MdHtmlBlockLine:
    token(blanks);
    item.position = push_html_block_inline(start, item.content_column);
    return true;
  case LexKind::MdThematicBreakLine:
    token(blanks);
    enter(CstKind::ROXYGEN_MD_THEMATIC_BREAK);
    tokens_between(start, line_end);
    leave();
    return true;
  default:
    return false;
  }
}

// More than four blanks after the marker: the text is indented code, which
// continues on lines indented to the item's code column.
bool Builder::push_code_after_marker(ListItem &item) {
  if (!(item.after_marker < item.line_end && item.n_spaces > 4 && item.rest_has_text)) {
    return false;
  }
  enter(CstKind::ROXYGEN_MD_INDENTED_CODE);
  tokens_between(item.after_marker, item.line_end);
  item.position = push_indented_continuation(item.line_end, item.code_column);
  return true;
}

// Text right after the marker is a setext heading when the lines that
// continue it, each indented to the item's text, end in an underline that
// is not indented to its code.
bool Builder::push_heading_after_marker(ListItem &item) {
  if (!item.rest_has_text) {
    return false;
  }
  std::uint64_t underline = count_;
  std::uint64_t end = item.line_end;
  for (;;) {
    const std::uint64_t next = next_line_marker(end);
    if (next == count_) {
      break;
    }
    const std::uint64_t width = indent_width(next);
    if (width < item.content_column) {
      break;
    }
    if (width < item.code_column && has_content(next) &&
        tokens_[first_content(next)].kind == LexKind::MdSetextUnderline) {
      underline = next;
      break;
    }
    if (!continues_item_paragraph(next)) {
      break;
    }
    end = end_of_line(next + 1);
  }
  if (underline == count_) {
    return false;
  }
  item.position = end_of_line(underline + 1);
  enter(CstKind::ROXYGEN_MD_HEADING);
  tokens_between(item.after_marker, item.position);
  leave();
  return true;
}

void Builder::push_item_continuations(ListItem &item, std::uint64_t base_column) {
  for (;;) {
    const ItemLine line = find_next_item_line(item.position);
    if (line.marker == count_) {
      return;
    }
    const ItemLineKind kind = classify_item_line(item, line, base_column);
    if (kind == ItemLineKind::EndsItem) {
      return;
    }
    push_item_line(item, line.marker, kind);
  }
}

Builder::ItemLine Builder::find_next_item_line(std::uint64_t position) const noexcept {
  ItemLine line{next_line_marker(position), false};
  if (line.marker == count_) {
    return line;
  }
  while (group::classify_line(tokens_, count_, line.marker) == RoxygenLineClass::Blank) {
    line.after_blank = true;
    line.marker = next_line_marker(end_of_line(line.marker + 1));
    if (line.marker == count_) {
      break;
    }
  }
  return line;
}

// The tests overlap, so they run in this order and the first that holds
// decides. `in_item_text` is a line indented to the item's text but not to
// its code.
Builder::ItemLineKind Builder::classify_item_line(const ListItem &item, const ItemLine &line,
                                                  std::uint64_t base_column) const {
  const std::uint64_t marker = line.marker;
  const bool after_blank = line.after_blank;
  const bool item_has_content = item.has_content;
  const std::uint64_t width = indent_width(marker);
  const LexKind kind = kind_at(first_content(marker));
  const RoxygenLineClass line_class = group::classify_line(tokens_, count_, marker);
  const bool in_item_text = width >= item.content_column && width < item.code_column;
  if (starts_block_rd_macro(marker) &&
      ((!after_blank && (item_has_content || width >= item.content_column)) ||
       (after_blank && item_has_content && in_item_text))) {
    return ItemLineKind::RdMacro;
  }
  if (line_class == RoxygenLineClass::Content && width >= item.content_column &&
      starts_table(marker)) {
    return ItemLineKind::Table;
  }
  if (item_has_content && in_item_text && kind == LexKind::MdBlockQuoteLine) {
    return ItemLineKind::BlockQuote;
  }
  if (item_has_content && in_item_text && kind == LexKind::MdAtxHeadingLine) {
    return ItemLineKind::Heading;
  }
  if (item_has_content && !after_blank && continues_item_paragraph(marker)) {
    return ItemLineKind::Text;
  }
  // A marker four or more columns past the list's base column but short of
  // the item's text is neither a sibling nor a nested list: it is text.
  if (item_has_content && !after_blank && kind == LexKind::MdListMarker &&
      base_column + 4 <= width && width < item.content_column) {
    return ItemLineKind::Text;
  }
  if (item_has_content && after_blank && is_indented_content_line(marker, item.code_column)) {
    return ItemLineKind::IndentedCode;
  }
  if (item_has_content && after_blank && width >= item.content_column &&
      continues_item_paragraph(marker)) {
    return ItemLineKind::Text;
  }
  if (!item_has_content && !after_blank && kind_at(marker + 1) == LexKind::Whitespace &&
      width >= item.code_column && has_content(marker)) {
    return ItemLineKind::IndentedCode;
  }
  if (!item_has_content && !after_blank && width >= item.content_column &&
      continues_item_paragraph(marker)) {
    return ItemLineKind::Text;
  }
  if (width >= item.content_column && kind == LexKind::MdFence) {
    return ItemLineKind::FencedCode;
  }
  if (kind == LexKind::MdListMarker && width >= item.content_column && depth_ < kMaxDepth) {
    return ItemLineKind::NestedList;
  }
  return ItemLineKind::EndsItem;
}

// Every kind but `Text` appends the lines up to `line_marker` (blank ones
// included) and then builds its block from there; `Text` takes them and
// the line as they stand.
void Builder::push_item_line(ListItem &item, std::uint64_t line_marker, ItemLineKind kind) {
  switch (kind) {
  case ItemLineKind::RdMacro: {
    tokens_between(item.position, line_marker);
    const MacroEnd macro = push_block_rd_macro(line_marker);
    synthesized(CstKind::ROXYGEN_TEXT, macro.rest_start, macro.rest_end);
    item.position = end_of_line(macro.next);
    tokens_between(macro.next, item.position);
    return;
  }
  case ItemLineKind::Table:
    tokens_between(item.position, line_marker);
    item.position = push_table(line_marker);
    return;
  case ItemLineKind::BlockQuote:
    tokens_between(item.position, line_marker);
    item.position = push_block_quote(line_marker);
    return;
  case ItemLineKind::Heading:
    tokens_between(item.position, line_marker);
    item.position = push_atx_heading(line_marker);
    return;
  case ItemLineKind::Text: {
    const std::uint64_t end = end_of_line(line_marker + 1);
    tokens_between(item.position, end);
    item.position = end;
    item.has_content = true;
    return;
  }
  case ItemLineKind::IndentedCode:
    tokens_between(item.position, line_marker);
    item.position = push_indented_code(line_marker, item.code_column);
    item.has_content = true;
    return;
  case ItemLineKind::FencedCode:
    tokens_between(item.position, line_marker);
    item.position = push_fenced_code(line_marker, item.content_column);
    return;
  case ItemLineKind::NestedList:
    tokens_between(item.position, line_marker);
    item.position = push_list(line_marker, ListStartMode::AtMarker, item.content_column);
    return;
  case ItemLineKind::EndsItem:
    return;
  }
}

// A sibling is the next non-blank line's marker of the same list kind,
// indented at least to the list's base column and less than the sibling
// bound: four columns past the base, or the item's text if that is nearer.
std::uint64_t Builder::find_sibling_item(const ListItem &item,
                                         std::uint64_t base_column) const noexcept {
  const std::uint64_t sibling_bound = std::min(base_column + 4, item.content_column);
  std::uint64_t line = next_line_marker(item.position);
  while (line != count_ && group::classify_line(tokens_, count_, line) == RoxygenLineClass::Blank) {
    line = next_line_marker(end_of_line(line + 1));
  }
  if (line == count_ || !has_content(line)) {
    return count_;
  }
  const std::uint64_t first = first_content(line);
  // roxygen2 drops one blank after `#'`, so a marker right after `#'`
  // stands in the column of one after `#' `: `#'* b` is a sibling of `#' * a`.
  const std::uint64_t width = std::max<std::uint64_t>(indent_width(line), 1);
  if (tokens_[first].kind != LexKind::MdListMarker || width < base_column ||
      width >= sibling_bound || list_kind(tokens_[first].text()) != item.kind) {
    return count_;
  }
  return line;
}

} // namespace orvex::parser::roxygen::build
