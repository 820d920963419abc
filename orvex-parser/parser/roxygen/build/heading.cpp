// Headings and thematic breaks: the line tests for a setext underline, a
// setext heading run and a break, and the builders of ATX headings, setext
// headings (from a marker line or after a tag) and breaks.
#include "orvex-base/error.hpp"
#include "orvex-parser/parser/roxygen/build.hpp"
#include "orvex-parser/parser/roxygen/build/internal.hpp"
#include "orvex-parser/parser/roxygen/group.hpp"

namespace orvex::parser::roxygen::build {

using cst::CstKind;
using lexer::LexKind;

bool Builder::line_is_thematic_break(std::uint64_t marker) const noexcept {
  if (!may_hold(LexKind::MdThematicBreakLine, marker) &&
      !may_hold(LexKind::MdSetextUnderline, marker)) {
    return false;
  }
  // Width 4 is the first space after the marker plus up to three more; from 5 on the line is too
  // deep for a break.
  if (indent_width(marker) > 4 || !has_content(marker)) {
    return false;
  }
  const lexer::LexToken &first = tokens_[first_content(marker)];
  if (first.kind == LexKind::MdThematicBreakLine) {
    return true;
  }
  if (first.kind != LexKind::MdSetextUnderline) {
    return false;
  }
  // A row of dashes can arrive as an underline token, so its dashes are counted: `---` gives a run
  // of 3 and is a break, `--` gives 2 and `===` gives 0, and neither is.
  std::string_view text = first.text();
  std::size_t k = 0;
  while (k < 3 && k < text.size() && text[k] == ' ') {
    ++k;
  }
  std::size_t run = 0;
  while (k + run < text.size() && text[k + run] == '-') {
    ++run;
  }
  return run >= 3;
}

bool Builder::is_setext_underline_line(std::uint64_t marker) const noexcept {
  if (indent_width(marker) > 4 || !has_content(marker)) {
    return false;
  }
  const std::uint64_t first = first_content(marker);
  if (tokens_[first].kind == LexKind::MdSetextUnderline) {
    return true;
  }
  // A single `-` arrives as a list marker. It counts as an underline when the rest of its line is
  // blank, so `-` passes and `- item` does not.
  if (tokens_[first].kind != LexKind::MdListMarker || tokens_[first].text() != "-") {
    return false;
  }
  const std::uint64_t end = end_of_line(first + 1);
  for (std::uint64_t i = first + 1; i < end; ++i) {
    if (tokens_[i].kind != LexKind::Whitespace && !is_blank_text(tokens_[i].text())) {
      return false;
    }
  }
  return true;
}

// A cheap filter that may say true wrongly, since any list marker counts, but says false only when
// the run holds no candidate. Only the false result is remembered.
bool Builder::may_find_underline(std::uint64_t marker) const noexcept {
  if (marker >= clean_run_begin_ && marker <= clean_run_last_) {
    return false;
  }
  if (!may_hold(LexKind::MdSetextUnderline, marker) && !may_hold(LexKind::MdListMarker, marker)) {
    return false;
  }
  std::uint64_t current = marker;
  for (;;) {
    const std::uint64_t next = next_line_marker(end_of_line(current + 1));
    if (next == count_) {
      break;
    }
    const LexKind kind = kind_at(first_content(next));
    if (kind == LexKind::MdSetextUnderline || kind == LexKind::MdListMarker) {
      return true;
    }
    // A line that is not a content line continues no paragraph.
    if (group::classify_line(tokens_, count_, next) != group::RoxygenLineClass::Content) {
      break;
    }
    current = next;
  }
  // Every line from `marker` to `current` has its later lines among those just scanned, so one
  // range answers for them all. In a five-line paragraph the first call scans the run and calls at
  // the other four lines return at once.
  clean_run_begin_ = marker;
  clean_run_last_ = current;
  return false;
}

bool Builder::starts_setext_heading(std::uint64_t marker) const noexcept {
  if (!may_find_underline(marker)) {
    return false;
  }
  // The heading needs text above its underline, so a first line that is itself an underline or a
  // break cannot start one.
  if (is_setext_underline_line(marker) || line_is_thematic_break(marker)) {
    return false;
  }
  std::uint64_t current = marker;
  for (;;) {
    const std::uint64_t end = end_of_line(current + 1);
    const std::uint64_t next = next_line_marker(end);
    if (next == count_) {
      return false;
    }
    // Tested before `continues_paragraph`, so a line such as `---` counts as the underline
    // whatever else it could open.
    if (is_setext_underline_line(next)) {
      return true;
    }
    if (!continues_paragraph(next)) {
      return false;
    }
    current = next;
  }
}

// Narrower than `is_setext_underline_line`: a lone `-`, which is a list marker token, does not
// pass here.
bool Builder::is_underline_token_line(std::uint64_t marker) const noexcept {
  return indent_width(marker) < 5 && has_content(marker) &&
         tokens_[first_content(marker)].kind == LexKind::MdSetextUnderline;
}

// The line's end is sought from `start + 1`, because `start` may be a `RoxygenMarker`, where
// `end_of_line` would stop at once.
std::uint64_t Builder::push_atx_heading(std::uint64_t start) {
  enter(CstKind::ROXYGEN_MD_HEADING);
  const std::uint64_t end = end_of_line(start + 1);
  tokens_between(start, end);
  leave();
  return end;
}

// Call it only where `starts_setext_heading` holds, since running out of lines before an underline
// breaks the invariant below. Each turn appends one line from its marker on, then the `Newline`
// and whitespace up to the next marker.
std::uint64_t Builder::push_setext_heading(std::uint64_t marker) {
  enter(CstKind::ROXYGEN_MD_HEADING);
  std::uint64_t current = marker;
  for (;;) {
    const std::uint64_t end = end_of_line(current + 1);
    tokens_between(current, end);
    if (is_setext_underline_line(current)) {
      leave();
      return end;
    }
    const std::uint64_t next = next_line_marker(end);
    check_invariant(next != count_, "setext heading run terminates in an underline");
    tokens_between(end, next);
    current = next;
  }
}

// The first line begins in mid-line at `start` and is not tested as an underline, so the heading
// takes at least one further line.
std::uint64_t Builder::push_setext_heading_inline(std::uint64_t start) {
  enter(CstKind::ROXYGEN_MD_HEADING);
  std::uint64_t end = end_of_line(start);
  tokens_between(start, end);
  for (;;) {
    const std::uint64_t next = next_line_marker(end);
    check_invariant(next != count_, "setext heading run terminates in an underline");
    const std::uint64_t next_end = end_of_line(next + 1);
    tokens_between(end, next_end);
    end = next_end;
    if (is_setext_underline_line(next)) {
      leave();
      return end;
    }
  }
}

std::uint64_t Builder::push_thematic_break(std::uint64_t start) {
  enter(CstKind::ROXYGEN_MD_THEMATIC_BREAK);
  const std::uint64_t end = end_of_line(start + 1);
  tokens_between(start, end);
  leave();
  return end;
}

} // namespace orvex::parser::roxygen::build
