// Code blocks: fenced code (from a marker line or after a tag or list
// marker) up to its closing fence, and indented code with the blank lines
// inside it.
#include "orvex-parser/parser/roxygen/build.hpp"
#include "orvex-parser/parser/roxygen/group.hpp"
#include "orvex-parser/parser/roxygen/lex.hpp"

namespace orvex::parser::roxygen::build {

using cst::CstKind;
using group::RoxygenLineClass;
using lexer::LexKind;

// Enters the code block node and leaves its closing to `push_fence_body`, which also needs the
// opening fence's text to recognise the fence that matches it.
std::uint64_t Builder::push_fenced_code(std::uint64_t marker, std::uint64_t minimum_column) {
  enter(CstKind::ROXYGEN_MD_CODE_BLOCK);
  const std::uint64_t fence = first_content(marker);
  const std::uint64_t end = end_of_line(fence);
  tokens_between(marker, end);
  return push_fence_body(end, fence < count_ ? tokens_[fence].text() : std::string_view{},
                         minimum_column);
}

std::uint64_t Builder::push_fenced_code_inline(std::uint64_t start, std::uint64_t minimum_column) {
  enter(CstKind::ROXYGEN_MD_CODE_BLOCK);
  const std::uint64_t end = end_of_line(start);
  std::string_view fence;
  // `start` may stand on whitespace before the fence, so the line is searched for its first
  // `MdFence`.
  for (std::uint64_t i = start; i < end; ++i) {
    if (tokens_[i].kind == LexKind::MdFence) {
      fence = tokens_[i].text();
      break;
    }
  }
  tokens_between(start, end);
  return push_fence_body(end, fence, minimum_column);
}

std::uint64_t Builder::push_fence_body(std::uint64_t from, std::string_view fence,
                                       std::uint64_t minimum_column) {
  std::uint64_t i = from;
  for (;;) {
    const std::uint64_t next = next_line_marker(i);
    // A tag line ends the block even when no closing fence came; the `Newline` before it is not
    // appended and its index is returned.
    if (next == count_ || group::classify_line(tokens_, count_, next) == RoxygenLineClass::Tag) {
      break;
    }
    tokens_between(i, next + 1);
    std::uint64_t j = next + 1;
    std::uint64_t n_chars = 0;
    while (j < count_ && tokens_[j].kind == LexKind::Whitespace) {
      n_chars += tokens_[j].length; // spaces and tabs, one byte each
      token(j);
      ++j;
    }
    if (j >= count_) {
      leave();
      return count_;
    }
    // The count includes the whitespace right after the marker: with `minimum_column` 1, four
    // spaces may precede a closing fence, while with five the line stays code.
    const bool closes = tokens_[j].kind == LexKind::MdFence && n_chars <= minimum_column + 3 &&
                        lex::is_closing_fence(fence, tokens_[j].text());
    const std::uint64_t end = end_of_line(j);
    tokens_between(j, end);
    i = end;
    if (closes) {
      break;
    }
  }
  leave();
  return i;
}

std::uint64_t Builder::push_indented_code(std::uint64_t marker, std::uint64_t minimum_width) {
  enter(CstKind::ROXYGEN_MD_INDENTED_CODE);
  const std::uint64_t end = end_of_line(marker + 1);
  tokens_between(marker, end);
  return push_indented_continuation(end, minimum_width);
}

// `taken` is the end of what was appended and `probe` looks ahead over blank lines. Blank lines
// join the block only when another indented line follows: for code, blank, code the second append
// starts at `taken` and so covers the blank line; for code, blank, text the result is the
// `Newline` after the first code line. Closes the node its caller entered.
std::uint64_t Builder::push_indented_continuation(std::uint64_t from, std::uint64_t minimum_width) {
  std::uint64_t taken = from;
  std::uint64_t probe = from;
  for (;;) {
    const std::uint64_t next = next_line_marker(probe);
    if (next == count_) {
      break;
    }
    if (is_indented_content_line(next, minimum_width)) {
      const std::uint64_t end = end_of_line(next + 1);
      tokens_between(taken, end);
      taken = probe = end;
      continue;
    }
    if (group::classify_line(tokens_, count_, next) != RoxygenLineClass::Blank) {
      break;
    }
    probe = end_of_line(next + 1);
  }
  leave();
  return taken;
}

} // namespace orvex::parser::roxygen::build
