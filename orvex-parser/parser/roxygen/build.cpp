// The core of the roxygen block builder: the indent width of whitespace
// pieces, the text of a line, and the dispatch that picks the block a
// content line or a tag's text opens. The builders of each block family are
// in `build/`, one file per family.
#include "orvex-parser/parser/roxygen/build.hpp"

#include "orvex-parser/parser/roxygen/group.hpp"
#include "orvex-parser/parser/roxygen/lex.hpp"

namespace orvex::parser::roxygen::build {

using cst::CstKind;
using lexer::LexKind;

// One counter runs over all the pieces, so the result is the width of the pieces laid end to end,
// not a sum of widths measured apart.
std::uint64_t column_width(std::span<const std::string_view> pieces) noexcept {
  WidthCounter counter;
  for (std::string_view piece : pieces) {
    counter.add(piece);
  }
  return counter.width();
}

// The result is a view, not a copy: it runs from the first content token to the end of the last
// token on the line, so those tokens must lie in one unbroken buffer that outlives the view. The
// early return for a line without content also keeps `end - 1` from naming a token before `first`.
std::string_view Builder::line_content_text(std::uint64_t marker) const noexcept {
  const std::uint64_t first = first_content(marker);
  const std::uint64_t end = end_of_line(first);
  if (first >= end) {
    return {};
  }
  const lexer::LexToken &head = tokens_[first];
  return {head.data, static_cast<std::size_t>(tokens_[end - 1].end() - head.start)};
}

// Returns the token index where the caller goes on. `paragraph_open` carries state between lines:
// while it is true a ROXYGEN_PARAGRAPH node is entered but not left, so the caller must hand the
// flag back for the next line or leave the node itself. The order of the tests is their
// precedence.
std::uint64_t Builder::dispatch_content_line(std::uint64_t marker, bool markdown,
                                             bool &paragraph_open) {
  auto close_paragraph = [&] {
    if (paragraph_open) {
      leave();
      paragraph_open = false;
    }
  };
  if (markdown && is_indented_content_line(marker, 5)) {
    // Indented code cannot interrupt a paragraph; an indented line continues
    // one before any block start is tested.
    return paragraph_open ? push_paragraph_line(marker) : push_indented_code(marker, 5);
  }
  const std::uint64_t first = first_content(marker);
  const LexKind kind = tokens_.kind(first);
  if (kind == LexKind::MdHtmlBlockLine) {
    close_paragraph();
    return push_html_block(marker);
  }
  // Unlike the HTML kind above, a lone opening tag cannot interrupt a paragraph, so there is none
  // to close here.
  if (!paragraph_open && is_lone_opening_html(first)) {
    return push_html_block(marker);
  }
  if (kind == LexKind::MdBlockQuoteLine) {
    close_paragraph();
    return push_block_quote(marker);
  }
  if (kind == LexKind::MdFence) {
    close_paragraph();
    return push_fenced_code(marker, 1);
  }
  // `starts_list` has to see the flag before `close_paragraph` resets it.
  if (starts_list(marker, paragraph_open)) {
    close_paragraph();
    return push_list(marker, ListStartMode::AtMarker, 1);
  }
  if (!starts_block_rd_macro(marker)) {
    if (starts_table(marker)) {
      close_paragraph();
      return push_table(marker);
    }
    if (kind == LexKind::MdAtxHeadingLine) {
      close_paragraph();
      return push_atx_heading(marker);
    }
    if (paragraph_open) {
      if (line_is_thematic_break(marker)) {
        close_paragraph();
        return push_thematic_break(marker);
      }
      return push_paragraph_line(marker);
    }
    // Setext headings are tested only where a paragraph would begin; once one is open, a line can
    // only end it as a thematic break or continue it.
    if (starts_setext_heading(marker)) {
      return push_setext_heading(marker);
    }
    if (line_is_thematic_break(marker)) {
      return push_thematic_break(marker);
    }
    enter(CstKind::ROXYGEN_PARAGRAPH);
    const std::uint64_t end = push_paragraph_line(marker);
    // The paragraph stays open only if another roxygen line follows; `count_` means there is none,
    // and the node is then left here.
    if (end < count_ && tokens_.kind(end) == LexKind::Newline &&
        group::next_roxygen_line(tokens_, count_, end) != count_) {
      paragraph_open = true;
    } else {
      leave();
    }
    return end;
  }
  close_paragraph();
  const MacroEnd macro = push_block_rd_macro(marker);
  if (macro.has_rest() || (macro.next < count_ && is_line_kind(tokens_.kind(macro.next)))) {
    enter(CstKind::ROXYGEN_PARAGRAPH);
    synthesized(CstKind::ROXYGEN_TEXT, macro.rest_start, macro.rest_end);
    paragraph_open = true;
    return push_line_tail(macro.next);
  }
  return macro.next;
}

// Ends the tag node just before the blanks that precede `content`, so that they go to the block
// that follows. With `from` 3, `content` 6 and blanks at 4 and 5, token 3 stays in the tag and 4
// is returned as the block's start.
std::uint64_t Builder::close_tag_before(std::uint64_t from, std::uint64_t content) {
  std::uint64_t j = content;
  while (j > from && tokens_.kind(j - 1) == LexKind::Whitespace) {
    --j;
  }
  tokens_between(from, j);
  leave();
  return j;
}

// Expects the tag node to be open and the tokens from `from` on not yet added. Every block branch
// goes through `close_tag_before`, which adds tokens and leaves the tag, so a branch may call it
// only once its block is certain.
std::uint64_t Builder::dispatch_after_tag(std::uint64_t marker, std::uint64_t from,
                                          std::uint64_t content, bool &tag_closed) {
  tag_closed = true;
  const std::uint64_t end = end_of_line(content);
  const LexKind kind = tokens_.kind(content);
  // Four columns of markdown indentation after the tag's separator space.
  // Not after a name argument: roxygen2 splits the name off at the blanks
  // that follow it, so `@param x      text` documents `x` with the text.
  if (content > from && tokens_.kind(content - 1) == LexKind::Whitespace &&
      !(content >= 2 && tokens_.kind(content - 2) == LexKind::RoxygenTagArg)) {
    WidthCounter counter;
    counter.add(tokens_[content - 1].text());
    if (counter.width() >= 5) {
      const std::uint64_t start = close_tag_before(from, content);
      enter(CstKind::ROXYGEN_MD_INDENTED_CODE);
      // Starting at `start` keeps the indentation inside the code node, which is handed on still
      // open.
      tokens_between(start, end);
      return push_indented_continuation(end, 5);
    }
  }
  switch (kind) {
  case LexKind::MdListMarker:
    return push_list(close_tag_before(from, content), ListStartMode::AfterTag, 1);
  case LexKind::MdFence:
    return push_fenced_code_inline(close_tag_before(from, content), 1);
  case LexKind::MdHtml:
    // The limit of four bytes matters after a name argument, where the indented code test is
    // skipped: five blanks before the tag give 5 > 4, and no HTML block opens.
    if (is_lone_opening_html(content) &&
        !(tokens_.kind(content - 1) == LexKind::Whitespace && tokens_[content - 1].length > 4)) {
      return push_html_block_inline(close_tag_before(from, content), 0);
    }
    break;
  case LexKind::MdHtmlBlockLine:
    return push_html_block_inline(close_tag_before(from, content), 0);
  case LexKind::MdAtxHeadingLine: {
    const std::uint64_t start = close_tag_before(from, content);
    enter(CstKind::ROXYGEN_MD_HEADING);
    tokens_between(start, end);
    leave();
    return end;
  }
  default:
    break;
  }
  const std::uint64_t next = next_line_marker(end);
  if (next != count_ && has_content(next) &&
      tokens_.kind(first_content(next)) == LexKind::MdTableDelimiterRow) {
    const lexer::LexToken &head = tokens_[content];
    const std::string_view header(head.data,
                                  static_cast<std::size_t>(tokens_[end - 1].end() - head.start));
    // A header needs as many cells as its delimiter row: `a | b` over `--- | ---` is 2 and 2,
    // while a third delimiter cell makes the line fall through to the tests below.
    if (lex::split_table_row(header).size() ==
        lex::split_table_row(tokens_[first_content(next)].text()).size()) {
      const std::uint64_t start = close_tag_before(from, content);
      enter(CstKind::ROXYGEN_MD_TABLE);
      tokens_between(start, end);
      return push_table_rows(end);
    }
  }
  if (kind == LexKind::MdBlockQuoteLine) {
    return push_block_quote_inline(close_tag_before(from, content));
  }
  if (kind == LexKind::MdThematicBreakLine) {
    return push_thematic_break(close_tag_before(from, content));
  }
  if (starts_setext_heading(marker)) {
    return push_setext_heading_inline(close_tag_before(from, content));
  }
  // No block opened, so the text belongs to the tag: the pending tokens are added here and the
  // caller still has to leave the node.
  tag_closed = false;
  tokens_between(from, content);
  return push_line_tail(content);
}

} // namespace orvex::parser::roxygen::build
