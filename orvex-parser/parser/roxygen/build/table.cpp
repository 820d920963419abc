// Markdown tables: a header line followed by a delimiter row with as many
// cells, then the rows up to a line that starts another block.
#include "orvex-parser/parser/roxygen/build.hpp"
#include "orvex-parser/parser/roxygen/group.hpp"
#include "orvex-parser/parser/roxygen/lex.hpp"

namespace orvex::parser::roxygen::build {

using cst::CstKind;
using group::RoxygenLineClass;
using lexer::LexKind;

bool Builder::starts_table(std::uint64_t marker) const {
  if (!may_hold(LexKind::MdTableDelimiterRow, marker) || !has_content(marker)) {
    return false;
  }
  const std::uint64_t end = end_of_line(marker + 1);
  // Something must follow the token that ends the header line, or there can be no delimiter row;
  // testing this first keeps next_line_marker from being asked at the end of the tokens.
  if (end + 1 >= count_) {
    return false;
  }
  const std::uint64_t next = next_line_marker(end);
  if (next == count_ || !has_content(next)) {
    return false;
  }
  const lexer::LexToken &row = tokens_[first_content(next)];
  if (row.kind != LexKind::MdTableDelimiterRow) {
    return false;
  }
  // Both rows go through the same splitter, so a header of two cells over a delimiter row of three
  // is refused.
  return lex::split_table_row(line_content_text(marker)).size() ==
         lex::split_table_row(row.text()).size();
}

// The header is taken without a second look, so the caller should have had true from starts_table
// for this marker. The delimiter row needs no step of its own: the row loop takes it as the line
// after the header.
std::uint64_t Builder::push_table(std::uint64_t marker) {
  enter(CstKind::ROXYGEN_MD_TABLE);
  const std::uint64_t end = end_of_line(marker + 1);
  tokens_between(marker, end);
  return push_table_rows(end);
}

std::uint64_t Builder::push_table_rows(std::uint64_t from) {
  std::uint64_t i = from;
  for (;;) {
    const std::uint64_t next = next_line_marker(i);
    if (next == count_ ||
        group::classify_line(tokens_, count_, next) != RoxygenLineClass::Content) {
      break;
    }
    const std::uint64_t first = first_content(next);
    const LexKind kind = tokens_[first].kind;
    if (kind == LexKind::MdHtmlBlockLine || is_lone_opening_html(first) ||
        kind == LexKind::MdFence || kind == LexKind::MdListMarker ||
        kind == LexKind::MdAtxHeadingLine || kind == LexKind::MdBlockQuoteLine ||
        starts_block_rd_macro(next) || line_is_thematic_break(next)) {
      break;
    }
    const std::uint64_t end = end_of_line(next + 1);
    // Starting at `i` rather than `next` puts the line break, and whatever stands between the two
    // lines, inside the table node.
    tokens_between(i, end);
    i = end;
  }
  leave();
  return i;
}

} // namespace orvex::parser::roxygen::build
