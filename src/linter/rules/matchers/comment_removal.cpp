/*
 * Widens a comment's byte range leftward over blanks, then picks one of two outcomes by what
 * stands before them.
 */
#include "src/linter/rules/matchers/comment_removal.hpp"

namespace orvex::linter::rules::matchers {

cst::TextSpan comment_removal_span(std::string_view text, std::uint32_t comment_start,
                                   std::uint32_t comment_end) noexcept {
  std::uint32_t start = comment_start;
  while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t')) {
    --start;
  }
  // For `x # a`, `start` moves from 2 to 1, just after `x`; at offset 0 the comment counts as
  // alone on its line.
  if (start > 0 && text[start - 1] != '\n' && text[start - 1] != '\r') {
    // After code: the line break stays.
    return {start, comment_end};
  }
  std::uint32_t end = comment_end;
  if (end < text.size() && text[end] == '\n') {
    end += 1;
  } else if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') {
    end += 2;
  }
  return {start, end};
}

} // namespace orvex::linter::rules::matchers
