// Block quotes: the state that decides where a quote ends (open fences and
// paragraphs inside it, which a lazy continuation line needs), and the
// builders that take the quote's lines.
#include <algorithm>

#include "orvex-parser/parser/roxygen/build.hpp"
#include "orvex-parser/parser/roxygen/lex.hpp"

namespace orvex::parser::roxygen::build {

using cst::CstKind;
using lexer::LexKind;

namespace {

/// `text` without its leading block-quote markers: each is up to three
/// spaces, `>` and one optional space.
std::string_view strip_quote_markers(std::string_view text) noexcept {
  // Each pass removes one marker, so `> > a` becomes `a`. Spaces are dropped only together with
  // the `>` they lead to, so indentation of the quoted text survives: `>` with five spaces and `x`
  // keeps four of them, which `scan_line` then sees as an indented line.
  while (!text.empty()) {
    std::size_t k = 0;
    while (k < 3 && k < text.size() && text[k] == ' ') {
      ++k;
    }
    if (k >= text.size() || text[k] != '>') {
      break;
    }
    ++k;
    if (k < text.size() && text[k] == ' ') {
      ++k;
    }
    text.remove_prefix(k);
  }
  return text;
}

} // namespace

// Updates the state by one line whose quote markers are already stripped. The tests run in order:
// an open fence hides all other syntax, then come blank and indented lines, then the lines that
// close a paragraph, and whatever is left opens one.
void BlockQuoteState::scan_line(std::string_view text) noexcept {
  std::size_t n_spaces = 0;
  while (n_spaces < text.size() && text[n_spaces] == ' ') {
    ++n_spaces;
  }
  const std::string_view rest = text.substr(n_spaces);
  auto run_of = [&](char c) {
    std::size_t k = 0;
    while (k < rest.size() && rest[k] == c) {
      ++k;
    }
    return k;
  };
  auto only_white_after = [&](std::size_t k) {
    return std::all_of(rest.begin() + static_cast<std::ptrdiff_t>(k), rest.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
  };
  if (in_fence != 0) {
    // A fence indented four or more columns is code content and cannot close the block.
    if (n_spaces >= 4) {
      return;
    }
    const std::size_t run = run_of(fence_char);
    // The closing run must be at least as long as the opening one with only white space after it:
    // four backticks are not closed by three.
    if (run > 0 && run >= fence_len && only_white_after(run)) {
      in_fence = 0;
    }
    return;
  }
  if (rest.empty()) {
    paragraph_open = 0;
    return;
  }
  // Four spaces leave the state as it is: the line continues an open paragraph, and without one it
  // is indented code, which opens none.
  if (n_spaces >= 4) {
    return;
  }
  const char first = rest[0];
  if (first == '`' || first == '~') {
    const std::size_t run = run_of(first);
    // A backtick fence may have no further backtick on its line; otherwise the run is inline code
    // and the line counts as text.
    if (run >= 3 && (first == '~' || rest.find('`', run) == std::string_view::npos)) {
      in_fence = 1;
      fence_char = first;
      fence_len = run;
      paragraph_open = 0;
      return;
    }
  }
  if (first == '#') {
    const std::size_t run = run_of('#');
    if (run <= 6 && (run == rest.size() || rest[run] == ' ')) {
      paragraph_open = 0;
      return;
    }
  }
  if ((first == '*' || first == '-' || first == '_') && lex::is_thematic_break(rest, 0)) {
    paragraph_open = 0;
    return;
  }
  if (paragraph_open != 0) {
    // Under an open paragraph a bare run such as `===` or `--` is a setext underline and ends it;
    // other text leaves it open.
    if (first == '=' || first == '-') {
      const std::size_t run = run_of(first);
      if (only_white_after(run)) {
        paragraph_open = 0;
      }
    }
    return;
  }
  // A bullet with nothing after it holds no text, so no paragraph opens that a lazy line could
  // continue.
  if ((first == '*' || first == '+' || first == '-') && only_white_after(1)) {
    return;
  }
  paragraph_open = 1;
}

void Builder::scan_quote_token(std::uint64_t marker, BlockQuoteState &state) const noexcept {
  if (!has_content(marker)) {
    return;
  }
  const lexer::LexToken &token = tokens_[first_content(marker)];
  if (token.kind != LexKind::MdBlockQuoteLine) {
    return;
  }
  state.scan_line(strip_quote_markers(token.text()));
}

// The node entered here is left by `push_quote_continuation`, so that call must end both quote
// builders.
std::uint64_t Builder::push_block_quote(std::uint64_t marker) {
  enter(CstKind::ROXYGEN_MD_BLOCK_QUOTE);
  BlockQuoteState state;
  scan_quote_token(marker, state);
  const std::uint64_t end = end_of_line(marker + 1);
  tokens_between(marker, end);
  return push_quote_continuation(end, state);
}

std::uint64_t Builder::push_block_quote_inline(std::uint64_t start) {
  enter(CstKind::ROXYGEN_MD_BLOCK_QUOTE);
  BlockQuoteState state;
  const std::uint64_t end = end_of_line(start);
  for (std::uint64_t i = start; i < end; ++i) {
    if (tokens_[i].kind == LexKind::MdBlockQuoteLine) {
      // The token stands after the tag or list marker, not after `#'`; the
      // same markers are stripped.
      state.scan_line(strip_quote_markers(tokens_[i].text()));
    }
  }
  tokens_between(start, end);
  return push_quote_continuation(end, state);
}

std::uint64_t Builder::push_quote_continuation(std::uint64_t from, BlockQuoteState &state) {
  std::uint64_t i = from;
  for (;;) {
    const std::uint64_t next = next_line_marker(i);
    if (next == count_ || !has_content(next)) {
      break;
    }
    const std::uint64_t first = first_content(next);
    const LexKind kind = tokens_[first].kind;
    if (kind == LexKind::MdBlockQuoteLine) {
      // Only lines with a quote marker change the state. A lazy line leaves `paragraph_open` set,
      // so several may follow each other: after `> a`, the plain lines `b` and `c` both join the
      // quote.
      scan_quote_token(next, state);
    } else if (state.paragraph_open == 0 ||
               !((kind == LexKind::MdSetextUnderline && !line_is_thematic_break(next)) ||
                 (continues_paragraph(next) && !is_lone_opening_html(first)))) {
      break;
    }
    const std::uint64_t end = end_of_line(next + 1);
    tokens_between(i, end);
    i = end;
  }
  leave();
  return i;
}

} // namespace orvex::parser::roxygen::build
