// The markdown block builders of roxygen blocks.
#include "orvex-parser/parser/roxygen/build.hpp"

#include <algorithm>

#include "orvex-base/error.hpp"
#include "orvex-base/utf8.hpp"
#include "orvex-parser/parser/expr.hpp"
#include "orvex-parser/parser/roxygen/group.hpp"
#include "orvex-parser/parser/roxygen/lex.hpp"
#include "orvex-parser/parser/roxygen/rd_macro.hpp"
#include "orvex-parser/parser/roxygen/tables.hpp"

namespace orvex::parser::roxygen::build {

using cst::CstKind;
using cst::TreeEvent;
using group::RoxygenLineClass;
using lexer::LexKind;

namespace {

constexpr std::uint8_t raw(LexKind kind) noexcept { return static_cast<std::uint8_t>(kind); }

// Whitespace and every roxygen kind after the marker belong to a line.
bool is_line_kind(LexKind kind) noexcept {
  return kind == LexKind::Whitespace || raw(kind) >= raw(LexKind::RoxygenAt);
}
bool is_content_kind(LexKind kind) noexcept {
  return raw(kind) >= raw(LexKind::RoxygenText) && raw(kind) <= raw(LexKind::MdThematicBreakLine);
}

bool is_letter(unsigned char c) noexcept { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_alnum(unsigned char c) noexcept { return is_letter(c) || (c >= '0' && c <= '9'); }
bool is_blank(char c) noexcept { return c == ' ' || c == '\t'; }

// The Unicode White_Space property.
bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// True when the text is empty after trimming Unicode white space.
bool is_blank_text(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (!is_white_space(c)) {
        return false;
      }
      ++i;
      continue;
    }
    const auto decoded = utf8::decode(text.substr(i, 4));
    if (!decoded || !is_white_space(decoded->scalar)) {
      return false;
    }
    i += decoded->length;
  }
  return true;
}

bool is_spaces_and_tabs(std::string_view text) noexcept {
  return std::all_of(text.begin(), text.end(), is_blank);
}

// Counts indent width over whitespace texts, piece by piece.
struct WidthCounter {
  bool any = false;
  std::uint64_t column = 0;
  void add(std::string_view text) noexcept {
    for (char c : text) {
      if (!any) {
        any = true;
        continue;
      }
      column = c == '\t' ? column / 4 * 4 + 4 : column + 1;
    }
  }
  [[nodiscard]] std::uint64_t width() const noexcept { return any ? 1 + column : 0; }
};

// The name after a backslash at `text[0]`: ASCII letters and digits after
// a letter; empty when no letter follows.
std::string_view macro_name(std::string_view text) noexcept {
  if (text.size() < 2 || text[0] != '\\' || !is_letter(static_cast<unsigned char>(text[1]))) {
    return {};
  }
  std::size_t j = 2;
  while (j < text.size() && is_alnum(static_cast<unsigned char>(text[j]))) {
    ++j;
  }
  return text.substr(1, j - 1);
}

// The position after the bracket closing the one at `position`, or none;
// a backslash skips the byte after it.
std::optional<std::size_t> find_close(std::string_view text, std::size_t position, char open,
                                      char close) noexcept {
  std::size_t depth = 0;
  for (std::size_t j = position; j < text.size(); ++j) {
    if (text[j] == '\\') {
      ++j;
    } else if (text[j] == open) {
      ++depth;
    } else if (text[j] == close && --depth == 0) {
      return j + 1;
    }
  }
  return std::nullopt;
}

// The text starts with `{` and that group does not close inside it.
bool has_open_brace_group(std::string_view text) noexcept {
  return !text.empty() && text[0] == '{' && !find_close(text, 0, '{', '}');
}

bool is_verbatim_argument(std::string_view name, int group_index) noexcept {
  return tables::is_verbatim_rd_macro(name) || name == "figure" ||
         (name == "href" && group_index == 0);
}

// Lists and multi-line macros nest by recursive calls. A list level adds two
// nodes (list and item), so half the parser's nesting limit keeps a roxygen
// block within the tree depth the parser allows, and a few hundred frames fit
// a 2 MiB stack with room to spare.
constexpr std::uint32_t kMaxDepth = expr::kMaxNestingDepth / 2;

// Counts one level of recursive building for the lifetime of a call.
class DepthGuard {
public:
  explicit DepthGuard(std::uint32_t &depth) : depth_(depth) { ++depth_; }
  DepthGuard(const DepthGuard &) = delete;
  DepthGuard &operator=(const DepthGuard &) = delete;
  ~DepthGuard() { --depth_; }

private:
  std::uint32_t &depth_;
};

// The list kind of a marker: the bullet, or the `.` or `)` of an ordered one.
char list_kind(std::string_view marker) noexcept {
  const char first = marker.empty() ? '\0' : marker[0];
  if (first == '*' || first == '+' || first == '-') {
    return first;
  }
  return marker.empty() ? '\0' : marker.back();
}

/// `text` without its leading block-quote markers: each is up to three
/// spaces, `>` and one optional space.
std::string_view strip_quote_markers(std::string_view text) noexcept {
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

std::uint64_t column_width(std::span<const std::string_view> pieces) noexcept {
  WidthCounter counter;
  for (std::string_view piece : pieces) {
    counter.add(piece);
  }
  return counter.width();
}

bool contains_any_ignore_ascii_case(std::string_view text,
                                    std::span<const std::string_view> needles) noexcept {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; };
  for (std::string_view needle : needles) {
    if (needle.empty()) {
      return true;
    }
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
    if (n_spaces >= 4) {
      return;
    }
    const std::size_t run = run_of(fence_char);
    if (run > 0 && run >= fence_len && only_white_after(run)) {
      in_fence = 0;
    }
    return;
  }
  if (rest.empty()) {
    paragraph_open = 0;
    return;
  }
  if (n_spaces >= 4) {
    return;
  }
  const char first = rest[0];
  if (first == '`' || first == '~') {
    const std::size_t run = run_of(first);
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
    if (first == '=' || first == '-') {
      const std::size_t run = run_of(first);
      if (only_white_after(run)) {
        paragraph_open = 0;
      }
    }
    return;
  }
  if ((first == '*' || first == '+' || first == '-') && only_white_after(1)) {
    return;
  }
  paragraph_open = 1;
}

// ---------------------------------------------------------------------------
// Line tests

LexKind Builder::kind_at(std::uint64_t index) const noexcept {
  return index < count_ ? tokens_[index].kind : LexKind::Error;
}

void Builder::tokens_between(std::uint64_t from, std::uint64_t to) {
  for (std::uint64_t i = from; i < to; ++i) {
    events_.push_back(TreeEvent::token(i));
  }
}

void Builder::synthesized(CstKind kind, std::uint64_t start, std::uint64_t end) {
  if (end > start) {
    events_.push_back(TreeEvent::synthesized(kind, start, end));
  }
}

std::uint64_t Builder::end_of_line(std::uint64_t from) const noexcept {
  std::uint64_t i = from;
  while (i < count_ && is_line_kind(tokens_[i].kind)) {
    ++i;
  }
  return i;
}

std::uint64_t Builder::first_content(std::uint64_t marker) const noexcept {
  std::uint64_t i = marker + 1;
  while (i < count_ && tokens_[i].kind == LexKind::Whitespace) {
    ++i;
  }
  return i;
}

bool Builder::has_content(std::uint64_t marker) const noexcept {
  const std::uint64_t i = first_content(marker);
  return i < count_ && is_line_kind(tokens_[i].kind);
}

std::uint64_t Builder::indent_width(std::uint64_t marker) const noexcept {
  WidthCounter counter;
  for (std::uint64_t i = marker + 1; i < count_ && tokens_[i].kind == LexKind::Whitespace; ++i) {
    counter.add(tokens_[i].text());
  }
  return counter.width();
}

std::uint64_t Builder::next_line_marker(std::uint64_t index) const noexcept {
  if (index >= count_ || tokens_[index].kind != LexKind::Newline) {
    return count_;
  }
  std::uint64_t i = index + 1;
  while (i < count_ && tokens_[i].kind == LexKind::Whitespace) {
    ++i;
  }
  return i < count_ && tokens_[i].kind == LexKind::RoxygenMarker ? i : count_;
}

bool Builder::is_indented_content_line(std::uint64_t marker,
                                       std::uint64_t minimum_width) const noexcept {
  return kind_at(marker + 1) == LexKind::Whitespace && indent_width(marker) >= minimum_width &&
         has_content(marker);
}

bool Builder::line_is_thematic_break(std::uint64_t marker) const noexcept {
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

bool Builder::starts_setext_heading(std::uint64_t marker) const noexcept {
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
    if (is_setext_underline_line(next)) {
      return true;
    }
    if (!continues_paragraph(next)) {
      return false;
    }
    current = next;
  }
}

bool Builder::is_underline_token_line(std::uint64_t marker) const noexcept {
  return indent_width(marker) < 5 && has_content(marker) &&
         tokens_[first_content(marker)].kind == LexKind::MdSetextUnderline;
}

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

std::string_view Builder::line_content_text(std::uint64_t marker) const noexcept {
  const std::uint64_t first = first_content(marker);
  const std::uint64_t end = end_of_line(first);
  if (first >= end) {
    return {};
  }
  const lexer::LexToken &head = tokens_[first];
  return {head.data, static_cast<std::size_t>(tokens_[end - 1].end() - head.start)};
}

bool Builder::starts_table(std::uint64_t marker) const {
  if (!has_content(marker)) {
    return false;
  }
  const std::uint64_t end = end_of_line(marker + 1);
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
  return lex::split_table_row(line_content_text(marker)).size() ==
         lex::split_table_row(row.text()).size();
}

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

bool Builder::is_open_multi_arg_macro(std::uint64_t index) const noexcept {
  if (kind_at(index) != LexKind::RoxygenRdMacro) {
    return false;
  }
  const std::string_view name = macro_name(tokens_[index].text());
  return !name.empty() && tables::rd_macro_arg_count(name) > 1 &&
         kind_at(index + 1) == LexKind::RoxygenText &&
         has_open_brace_group(tokens_[index + 1].text());
}

bool Builder::starts_block_rd_macro(std::uint64_t marker) const noexcept {
  if (!has_content(marker)) {
    return false;
  }
  const std::uint64_t first = first_content(marker);
  const lexer::LexToken &token = tokens_[first];
  if (token.kind == LexKind::RoxygenText) {
    const std::string_view text = token.text();
    const std::string_view name = macro_name(text);
    if (name.empty() || name.size() + 1 == text.size() || text[name.size() + 1] != '{') {
      return false;
    }
    if (find_close(text, name.size() + 1, '{', '}')) {
      return false;
    }
    return tables::is_block_rd_macro(name);
  }
  if (is_open_multi_arg_macro(first)) {
    return tables::is_block_rd_macro(macro_name(token.text()));
  }
  return false;
}

bool Builder::opens_inline_macro(std::uint64_t index) const noexcept {
  if (is_open_multi_arg_macro(index)) {
    return true;
  }
  if (kind_at(index) != LexKind::RoxygenText) {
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

// ---------------------------------------------------------------------------
// Dispatch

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
  const LexKind kind = tokens_[first].kind;
  if (kind == LexKind::MdHtmlBlockLine) {
    close_paragraph();
    return push_html_block(marker);
  }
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
    if (starts_setext_heading(marker)) {
      return push_setext_heading(marker);
    }
    if (line_is_thematic_break(marker)) {
      return push_thematic_break(marker);
    }
    enter(CstKind::ROXYGEN_PARAGRAPH);
    const std::uint64_t end = push_paragraph_line(marker);
    if (end < count_ && tokens_[end].kind == LexKind::Newline &&
        group::next_roxygen_line(tokens_, count_, end) != count_) {
      paragraph_open = true;
    } else {
      leave();
    }
    return end;
  }
  close_paragraph();
  const MacroEnd macro = push_block_rd_macro(marker);
  if (macro.has_rest() || (macro.next < count_ && is_line_kind(tokens_[macro.next].kind))) {
    enter(CstKind::ROXYGEN_PARAGRAPH);
    synthesized(CstKind::ROXYGEN_TEXT, macro.rest_start, macro.rest_end);
    paragraph_open = true;
    return push_line_tail(macro.next);
  }
  return macro.next;
}

std::uint64_t Builder::close_tag_before(std::uint64_t from, std::uint64_t content) {
  std::uint64_t j = content;
  while (j > from && tokens_[j - 1].kind == LexKind::Whitespace) {
    --j;
  }
  tokens_between(from, j);
  leave();
  return j;
}

std::uint64_t Builder::dispatch_after_tag(std::uint64_t marker, std::uint64_t from,
                                          std::uint64_t content, bool &tag_closed) {
  tag_closed = true;
  const std::uint64_t end = end_of_line(content);
  const LexKind kind = tokens_[content].kind;
  // Four columns of markdown indentation after the tag's separator space.
  if (content > from && tokens_[content - 1].kind == LexKind::Whitespace) {
    WidthCounter counter;
    counter.add(tokens_[content - 1].text());
    if (counter.width() >= 5) {
      const std::uint64_t start = close_tag_before(from, content);
      enter(CstKind::ROXYGEN_MD_INDENTED_CODE);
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
    if (is_lone_opening_html(content) &&
        !(tokens_[content - 1].kind == LexKind::Whitespace && tokens_[content - 1].length > 4)) {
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
      tokens_[first_content(next)].kind == LexKind::MdTableDelimiterRow) {
    const lexer::LexToken &head = tokens_[content];
    const std::string_view header(head.data,
                                  static_cast<std::size_t>(tokens_[end - 1].end() - head.start));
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
  tag_closed = false;
  tokens_between(from, content);
  return push_line_tail(content);
}

// ---------------------------------------------------------------------------
// Paragraphs, headings, breaks, tables

std::uint64_t Builder::push_paragraph_line(std::uint64_t marker) {
  token(marker);
  return push_line_tail(marker + 1);
}

std::uint64_t Builder::push_line_tail(std::uint64_t from) {
  std::uint64_t i = from;
  while (i < count_ && is_line_kind(tokens_[i].kind)) {
    if (depth_ < kMaxDepth && opens_inline_macro(i) && finds_inline_macro_close(i)) {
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

std::uint64_t Builder::push_atx_heading(std::uint64_t start) {
  enter(CstKind::ROXYGEN_MD_HEADING);
  const std::uint64_t end = end_of_line(start + 1);
  tokens_between(start, end);
  leave();
  return end;
}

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
    tokens_between(i, end);
    i = end;
  }
  leave();
  return i;
}

// ---------------------------------------------------------------------------
// Code, HTML and quote blocks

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
  if (first < end) {
    first_line = {tokens_[first].data,
                  static_cast<std::size_t>(tokens_[end - 1].end() - tokens_[first].start)};
  }
  tokens_between(start, end);
  return push_html_body(end, first_line, minimum_width);
}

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
    markers = kDeclaration;
  } else if (raw_text_start("<pre") || raw_text_start("<script") || raw_text_start("<style") ||
             raw_text_start("<textarea")) {
    markers = kRawText;
  }
  std::uint64_t i = from;
  if (!markers.empty()) {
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
      if (line_class == RoxygenLineClass::Tag ||
          (minimum_width > 0 && line_class == RoxygenLineClass::Content &&
           indent_width(next) < minimum_width)) {
        break;
      }
      const std::uint64_t end = end_of_line(next + 1);
      tokens_between(i, end);
      i = end;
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

// ---------------------------------------------------------------------------
// Lists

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

// ---------------------------------------------------------------------------
// Rd macros over several lines

MacroEnd Builder::push_block_rd_macro(std::uint64_t marker) {
  enter(CstKind::ROXYGEN_RD_MACRO);
  token(marker);
  std::uint64_t j = marker + 1;
  while (j < count_ && tokens_[j].kind == LexKind::Whitespace) {
    token(j);
    ++j;
  }
  return push_line_body(j);
}

Builder::SplitResult Builder::split_macro_text(std::uint64_t index, std::size_t from,
                                               std::vector<std::uint8_t> &brace_stack) {
  const lexer::LexToken &token = tokens_[index];
  const std::string_view text = token.text();
  const std::uint64_t base = token.start;
  const std::size_t n = text.size();
  std::size_t pending = from;
  std::size_t p = from;
  auto flush = [&](std::size_t to) {
    synthesized(CstKind::ROXYGEN_TEXT, base + pending, base + to);
  };
  while (p < n) {
    const char c = text[p];
    if (c == '\\') {
      if (p + 1 < n && is_letter(static_cast<unsigned char>(text[p + 1]))) {
        std::size_t q = p + 2;
        while (q < n && is_alnum(static_cast<unsigned char>(text[q]))) {
          ++q;
        }
        if (q < n && text[q] == '{') {
          if (depth_ >= kMaxDepth) {
            // Too deep to nest: the brace counts as a plain one and the
            // name stays text.
            brace_stack.push_back(1);
            p = q + 1;
            continue;
          }
          flush(p);
          enter(CstKind::ROXYGEN_RD_MACRO);
          synthesized(CstKind::ROXYGEN_RD_MACRO_NAME, base + p, base + q);
          synthesized(CstKind::ROXYGEN_RD_MACRO_DELIM, base + q, base + q + 1);
          brace_stack.push_back(0);
          ++depth_;
          p = pending = q + 1;
          continue;
        }
        flush(p);
        enter(CstKind::ROXYGEN_RD_MACRO);
        synthesized(CstKind::ROXYGEN_RD_MACRO_NAME, base + p, base + q);
        leave();
        std::size_t w = q;
        while (w < n && is_blank(text[w])) {
          ++w;
        }
        synthesized(CstKind::WHITESPACE, base + q, base + w);
        p = pending = w;
        continue;
      }
      p = std::min(p + 2, n);
      continue;
    }
    if (c == '{') {
      brace_stack.push_back(1);
      ++p;
      continue;
    }
    if (c == '}') {
      if (brace_stack.empty()) {
        flush(p);
        synthesized(CstKind::ROXYGEN_RD_MACRO_DELIM, base + p, base + p + 1);
        return {true, p + 1};
      }
      const std::uint8_t top = brace_stack.back();
      brace_stack.pop_back();
      if (top == 0) {
        flush(p);
        synthesized(CstKind::ROXYGEN_RD_MACRO_DELIM, base + p, base + p + 1);
        leave();
        --depth_;
        pending = p + 1;
      }
      ++p;
      continue;
    }
    ++p;
  }
  flush(n);
  return {false, n};
}

Builder::BodyEnd Builder::find_macro_body_end(std::uint64_t marker, std::uint64_t depth) const {
  std::uint64_t open = depth;
  bool crossed_line = false;
  std::uint64_t region_end = count_;
  std::uint64_t i = first_content(marker);
  while (i < count_) {
    const lexer::LexToken &token = tokens_[i];
    if (token.kind == LexKind::RoxygenText) {
      const std::string_view text = token.text();
      for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '\\') {
          ++k;
        } else if (text[k] == '{') {
          ++open;
        } else if (text[k] == '}') {
          if (open == 0) {
            return {crossed_line, region_end};
          }
          --open;
        }
      }
      ++i;
    } else if (is_content_kind(token.kind)) {
      ++i;
    } else if (token.kind == LexKind::Newline) {
      const std::uint64_t next = next_line_marker(i);
      if (next == count_ || group::classify_line(tokens_, count_, next) == RoxygenLineClass::Tag) {
        return {true, count_};
      }
      crossed_line = true;
      region_end = i;
      i = first_content(next);
    } else {
      break;
    }
  }
  return {true, count_};
}

MacroEnd Builder::push_line_body(std::uint64_t start) {
  const DepthGuard guard(depth_);
  const std::uint32_t depth_on_entry = depth_;
  std::vector<std::uint8_t> brace_stack;
  int n_args = 1;
  int n_opened = 1;
  bool closed = false;
  MacroEnd result;
  // Splits a text token inside the open argument; an argument that closes
  // is followed directly by the next one while the macro takes more.
  auto split_text = [&](std::uint64_t index, std::size_t from) {
    const lexer::LexToken &token = tokens_[index];
    const std::string_view text = token.text();
    SplitResult split = split_macro_text(index, from, brace_stack);
    while (split.closed && n_opened < n_args && split.rest < text.size() &&
           text[split.rest] == '{') {
      synthesized(CstKind::ROXYGEN_RD_MACRO_DELIM, token.start + split.rest,
                  token.start + split.rest + 1);
      ++n_opened;
      split = split_macro_text(index, split.rest + 1, brace_stack);
    }
    if (split.closed) {
      result.rest_start = token.start + split.rest;
      result.rest_end = token.end();
    }
    return split.closed;
  };

  std::uint64_t i = start;
  if (i < count_ && tokens_[i].kind == LexKind::RoxygenRdMacro) {
    const lexer::LexToken &head = tokens_[i];
    const std::string_view text = head.text();
    const std::string_view name = macro_name(text);
    std::size_t j = 1 + name.size();
    synthesized(CstKind::ROXYGEN_RD_MACRO_NAME, head.start, head.start + j);
    n_args = tables::rd_macro_arg_count(name);
    if (j < text.size() && text[j] == '[') {
      const std::size_t option_end = find_close(text, j, '[', ']').value_or(text.size());
      synthesized(CstKind::ROXYGEN_RD_MACRO_OPT, head.start + j, head.start + option_end);
      j = option_end;
    }
    int n_groups = 0;
    while (j < text.size() && text[j] == '{') {
      const auto close = find_close(text, j, '{', '}');
      if (!close) {
        break;
      }
      synthesized(CstKind::ROXYGEN_RD_MACRO_DELIM, head.start + j, head.start + j + 1);
      const std::string_view content = text.substr(j + 1, *close - 1 - (j + 1));
      if (is_verbatim_argument(name, n_groups)) {
        synthesized(CstKind::ROXYGEN_RD_MACRO_VERB, head.start + j + 1, head.start + *close - 1);
      } else {
        rd_macro::push_rd_macro_events(events_, content, head.start + j + 1);
      }
      synthesized(CstKind::ROXYGEN_RD_MACRO_DELIM, head.start + *close - 1, head.start + *close);
      ++n_groups;
      j = *close;
    }
    synthesized(CstKind::ROXYGEN_TEXT, head.start + j, head.end());
    n_opened = n_groups + 1;
    ++i;
    if (i < count_ && tokens_[i].kind == LexKind::RoxygenText &&
        tokens_[i].text().starts_with('{')) {
      synthesized(CstKind::ROXYGEN_RD_MACRO_DELIM, tokens_[i].start, tokens_[i].start + 1);
      closed = split_text(i, 1);
      ++i;
    }
  } else if (i < count_ && tokens_[i].kind == LexKind::RoxygenText &&
             tokens_[i].text().starts_with('\\')) {
    const lexer::LexToken &head = tokens_[i];
    const std::string_view name = macro_name(head.text());
    const std::size_t brace = 1 + name.size();
    synthesized(CstKind::ROXYGEN_RD_MACRO_NAME, head.start, head.start + brace);
    n_args = tables::rd_macro_arg_count(name);
    if (brace < head.length) {
      synthesized(CstKind::ROXYGEN_RD_MACRO_DELIM, head.start + brace, head.start + brace + 1);
      closed = split_text(i, brace + 1);
    }
    ++i;
  }

  bool previous_line_has_content = true;
  while (!closed && i < count_) {
    const LexKind kind = tokens_[i].kind;
    if (kind == LexKind::RoxygenRdMacro && depth_ < kMaxDepth && is_open_multi_arg_macro(i)) {
      enter(CstKind::ROXYGEN_RD_MACRO);
      const MacroEnd nested = push_line_body(i);
      i = nested.next;
      if (nested.has_rest()) {
        const std::uint64_t index = nested.next - 1;
        closed =
            split_text(index, static_cast<std::size_t>(nested.rest_start - tokens_[index].start));
      }
      continue;
    }
    if (kind == LexKind::RoxygenText) {
      closed = split_text(i, 0);
      ++i;
      continue;
    }
    if (is_content_kind(kind)) {
      token(i);
      ++i;
      continue;
    }
    if (kind != LexKind::Newline || i + 1 >= count_) {
      break;
    }
    const std::uint64_t next = next_line_marker(i);
    if (next == count_ || group::classify_line(tokens_, count_, next) == RoxygenLineClass::Tag) {
      break;
    }
    const bool fence = has_content(next) && tokens_[first_content(next)].kind == LexKind::MdFence;
    if (depth_ < kMaxDepth && (fence || starts_list(next, previous_line_has_content))) {
      const BodyEnd body_end = find_macro_body_end(next, brace_stack.size());
      if (body_end.found) {
        // The block may not run past the line that closes the macro: it is
        // built as if the tokens ended before that line.
        tokens_between(i, next);
        const std::uint64_t saved_count = count_;
        count_ = body_end.region_end;
        i = fence ? push_fenced_code(next, 1) : push_list(next, ListStartMode::AtMarker, 1);
        count_ = saved_count;
        previous_line_has_content = false;
        continue;
      }
    }
    tokens_between(i, next + 1);
    previous_line_has_content =
        group::classify_line(tokens_, count_, next) != RoxygenLineClass::Blank;
    i = next + 1;
    while (i < count_ && tokens_[i].kind == LexKind::Whitespace) {
      token(i);
      ++i;
    }
  }
  for (auto entry = brace_stack.rbegin(); entry != brace_stack.rend(); ++entry) {
    if (*entry == 0) {
      leave();
      --depth_;
    }
  }
  check_invariant(depth_ == depth_on_entry, "multi-line Rd macro nesting is balanced");
  leave();
  result.next = i;
  return result;
}

} // namespace orvex::parser::roxygen::build
