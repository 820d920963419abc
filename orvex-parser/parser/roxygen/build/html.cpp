// HTML blocks: the test for a lone opening tag, and the builders that take
// the block's lines up to the end marker its first line calls for (comment,
// CDATA, instruction, declaration, raw text) or else up to a line that is
// not content.
#include <span>

#include "orvex-parser/parser/roxygen/build.hpp"
#include "orvex-parser/parser/roxygen/build/internal.hpp"
#include "orvex-parser/parser/roxygen/group.hpp"

namespace orvex::parser::roxygen::build {

using cst::CstKind;
using group::RoxygenLineClass;
using lexer::LexKind;

bool contains_any_ignore_ascii_case(std::string_view text,
                                    std::span<const std::string_view> needles) noexcept {
  // Only the text is lowered, so a needle with a capital letter would never match.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; };
  for (std::string_view needle : needles) {
    if (needle.empty()) {
      return true;
    }
    // Adding the needle's size to `i`, rather than subtracting it from the text's size, keeps the
    // unsigned bound from wrapping when the needle is longer than the text.
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
      std::size_t k = 0;
      while (k < needle.size() && lower(text[i + k]) == needle[k]) {
        ++k;
      }
      if (k == needle.size()) {
        return true;
      }
    }
  }
  return false;
}

// Accepts `<div>` and also the closing form `</div>` when only whitespace follows on the line.
// Comments, declarations and instructions fail at the second character. An index past the end
// fails at the kind test.
bool Builder::is_lone_opening_html(std::uint64_t index) const noexcept {
  if (kind_at(index) != LexKind::MdHtml) {
    return false;
  }
  const std::string_view text = tokens_[index].text();
  if (text.size() < 2 || text[0] != '<' ||
      !(text[1] == '/' || is_letter(static_cast<unsigned char>(text[1])))) {
    return false;
  }
  const std::uint64_t end = end_of_line(index + 1);
  for (std::uint64_t i = index + 1; i < end; ++i) {
    if (tokens_[i].kind != LexKind::Whitespace) {
      return false;
    }
  }
  return true;
}

// The minimum width 0 turns off the indent limit in `push_html_body`, so a block at a marker line
// is not ended by a less indented line.
std::uint64_t Builder::push_html_block(std::uint64_t marker) {
  enter(CstKind::ROXYGEN_MD_HTML_BLOCK);
  const std::string_view first_line = line_content_text(marker);
  const std::uint64_t end = end_of_line(marker + 1);
  tokens_between(marker, end);
  return push_html_body(end, first_line, 0);
}

std::uint64_t Builder::push_html_block_inline(std::uint64_t start, std::uint64_t minimum_width) {
  enter(CstKind::ROXYGEN_MD_HTML_BLOCK);
  const std::uint64_t end = end_of_line(start);
  std::uint64_t first = start;
  while (first < end && tokens_[first].kind == LexKind::Whitespace) {
    ++first;
  }
  std::string_view first_line;
  // The tokens of a line are contiguous in the source, so one view from the first token's data to
  // the last token's end covers the text. A line of whitespace alone leaves the view empty, which
  // selects no end marker.
  if (first < end) {
    first_line = {tokens_[first].data,
                  static_cast<std::size_t>(tokens_[end - 1].end() - tokens_[first].start)};
  }
  tokens_between(start, end);
  return push_html_body(end, first_line, minimum_width);
}

// Closes the node its caller entered, after choosing between two ways to end. A first line that
// calls for an end marker lets the block run over blank lines until that marker appears; any other
// first line ends it before the first line that is blank or a tag. The returned index is the end
// of the last line taken.
std::uint64_t Builder::push_html_body(std::uint64_t from, std::string_view first_line,
                                      std::uint64_t minimum_width) {
  static constexpr std::string_view kComment[] = {"-->"};
  static constexpr std::string_view kCdata[] = {"]]>"};
  static constexpr std::string_view kInstruction[] = {"?>"};
  static constexpr std::string_view kDeclaration[] = {">"};
  static constexpr std::string_view kRawText[] = {"</pre>", "</script>", "</style>", "</textarea>"};
  auto starts_with_lower = [&](std::string_view prefix) {
    if (first_line.size() < prefix.size()) {
      return false;
    }
    for (std::size_t k = 0; k < prefix.size(); ++k) {
      const char c = first_line[k];
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c) != prefix[k]) {
        return false;
      }
    }
    return true;
  };
  // The tag name must end after the prefix, so `<pre>` and `<pre class="x">` pass but `<present>`
  // does not.
  auto raw_text_start = [&](std::string_view prefix) {
    if (!starts_with_lower(prefix)) {
      return false;
    }
    if (first_line.size() == prefix.size()) {
      return true;
    }
    const char next = first_line[prefix.size()];
    return next == ' ' || next == '\t' || next == '>';
  };
  std::span<const std::string_view> markers;
  if (starts_with_lower("<!--")) {
    markers = kComment;
  } else if (starts_with_lower("<![cdata[")) {
    markers = kCdata;
  } else if (starts_with_lower("<?")) {
    markers = kInstruction;
  } else if (starts_with_lower("<!") && first_line.size() > 2 &&
             is_letter(static_cast<unsigned char>(first_line[2]))) {
    // The declaration's marker is a bare `>`, so `<!DOCTYPE html>` is complete on its first line.
    markers = kDeclaration;
  } else if (raw_text_start("<pre") || raw_text_start("<script") || raw_text_start("<style") ||
             raw_text_start("<textarea")) {
    // The four closing tags are interchangeable here: a block opened by `<pre` also ends at a line
    // holding `</style>`.
    markers = kRawText;
  }
  std::uint64_t i = from;
  if (!markers.empty()) {
    // The first line may hold its own end marker, as `<!-- note -->` does; searching further would
    // take the lines after it into the block.
    if (contains_any_ignore_ascii_case(first_line, markers)) {
      leave();
      return i;
    }
    for (;;) {
      const std::uint64_t next = next_line_marker(i);
      if (next == count_) {
        break;
      }
      const RoxygenLineClass line_class = group::classify_line(tokens_, count_, next);
      // A tag line ends the block even without its end marker. The indent limit applies to content
      // lines only, so a blank line inside a list item's comment does not cut it short.
      if (line_class == RoxygenLineClass::Tag ||
          (minimum_width > 0 && line_class == RoxygenLineClass::Content &&
           indent_width(next) < minimum_width)) {
        break;
      }
      const std::uint64_t end = end_of_line(next + 1);
      tokens_between(i, end);
      i = end;
      // Tested after the append, so the line with the end marker belongs to the block, along with
      // any text after the marker.
      if (contains_any_ignore_ascii_case(line_content_text(next), markers)) {
        break;
      }
    }
    leave();
    return i;
  }
  for (;;) {
    const std::uint64_t next = next_line_marker(i);
    if (next == count_ ||
        group::classify_line(tokens_, count_, next) != RoxygenLineClass::Content ||
        (minimum_width > 0 && indent_width(next) < minimum_width)) {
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
