// Refilling roxygen prose: words, the fit test, the greedy filler, the
// guards that keep a paragraph as written, and the flushes of plain
// paragraphs, word lists and tag paragraphs.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/utf8.hpp"
#include "orvex-formatter/formatter/roxygen/internal.hpp"
#include "orvex-parser/parser/roxygen/lex.hpp"
#include "orvex-parser/parser/roxygen/tables.hpp"

namespace orvex::formatter::roxygen {

namespace {

void split_text(std::string_view text, std::string &current, std::vector<std::string> &words) {
  while (!text.empty()) {
    const std::string_view rest = trim_blanks_start(text);
    if (rest.size() != text.size()) {
      end_word(current, words);
      text = rest;
      continue;
    }
    const std::size_t length = std::min<std::size_t>(
        utf8::sequence_length(static_cast<unsigned char>(text[0])), text.size());
    current += text.substr(0, length);
    text.remove_prefix(length);
  }
}

void split_element(CstElement element, std::string &current, std::vector<std::string> &words) {
  const CstKind kind = element.kind();
  if (element.is_token()) {
    // A fence token inside a paragraph (on a line that continues it) is
    // text, blanks after it included.
    if (kind == CstKind::ROXYGEN_TEXT || kind == CstKind::ROXYGEN_MD_FENCE) {
      split_text(element.text(), current, words);
    } else if (kind == CstKind::WHITESPACE || kind == CstKind::NEWLINE) {
      end_word(current, words);
    } else if (kind != CstKind::ROXYGEN_MARKER) {
      current += element.text();
    }
    return;
  }
  const CstNode node = element.as_node();
  if (is_unbreakable_inline(node)) {
    paragraph_words_rec(node, current, words);
  } else if (is_rd_macro_word(node)) {
    current += collapse_inline_whitespace(node.text());
  } else {
    current += node.text();
  }
}

bool is_ascii_alnum(char c) noexcept { return is_ascii_letter(c) || (c >= '0' && c <= '9'); }

/// True when the first line holds only an HTML tag (and spaces or tabs).
bool is_lone_html_tag(std::string_view line) {
  if (line.empty() || line.front() != '<') {
    return false;
  }
  const auto end = parser::roxygen::lex::scan_html_tag(line, 0);
  if (!end) {
    return false;
  }
  return line.substr(*end).find_first_not_of(" \t") == std::string_view::npos;
}

/// A word that must not end a refilled line: a line ending in a backslash
/// is a markdown hard line break, which the next formatting would keep as
/// written.
bool must_not_end_line(std::string_view word) noexcept {
  return !word.empty() && word.back() == '\\';
}

/// A tag header with a backtick in its name (`@param a`b`): the markdown
/// reading pairs it with a backtick of the text after a line break, a code
/// span across lines that the next formatting keeps as written. The text
/// then starts on the tag line.
bool header_holds_backtick(std::string_view header) noexcept {
  return header.find('`') != std::string_view::npos;
}

/// The words of a line that must not stand at the start of a refilled
/// line: markdown block openers and rule-like runs.
bool must_stay_on_line(std::string_view word) {
  return starts_markdown_block(word) || is_rule_word(word);
}

void place_after(std::string_view word, bool started_line, std::uint64_t &column,
                 std::uint64_t &limit, std::uint64_t break_width) {
  const std::size_t last_break = word.rfind('\n');
  if (last_break != std::string_view::npos) {
    column = char_count(word.substr(last_break + 1));
    limit = break_width;
  } else if (started_line) {
    column = char_count(word);
  } else {
    column += 1 + char_count(word);
  }
}

/// The source of a paragraph's line. A tag's text stops where a macro that
/// spans lines, or a line of another marker, begins (`tag_text_stop`): what
/// follows is written by the chunks after this one, and the paragraph's
/// checks must not read it, or a line there (`#' @` after `\enumerate{`)
/// would keep the paragraph as written on this pass and not on the next.
std::string paragraph_line_source(const RoxygenChunk &line) {
  std::string text;
  for (const CstElement &element : line.elements) {
    if (element.is_node() && element.kind() == CstKind::ROXYGEN_TAG) {
      text += tag_text_before_block(element.as_node());
    } else {
      text += element.text();
    }
  }
  return text;
}

/// The trimmed line texts of a chunk list.
std::vector<std::string> line_texts(const std::vector<RoxygenChunk> &lines) {
  std::vector<std::string> texts;
  texts.reserve(lines.size());
  for (const RoxygenChunk &line : lines) {
    texts.push_back(std::string(trim_blanks(paragraph_line_source(line))));
  }
  return texts;
}

/// The source lines of a chunk list, each without its line ending.
std::vector<std::string> physical_lines(const std::vector<RoxygenChunk> &lines) {
  std::vector<std::string> out;
  for (const RoxygenChunk &line : lines) {
    const std::string text = paragraph_line_source(line);
    std::size_t start = 0;
    while (true) {
      const std::size_t end = text.find('\n', start);
      std::string piece = text.substr(start, end == std::string::npos ? end : end - start);
      if (!piece.empty() && piece.back() == '\r') {
        piece.pop_back();
      }
      out.push_back(std::move(piece));
      if (end == std::string::npos) {
        break;
      }
      start = end + 1;
    }
  }
  return out;
}

bool ends_in_hard_break(std::string_view line) {
  return line.ends_with("  ") || line.ends_with("\\");
}

} // namespace

void paragraph_words_rec(CstNode node, std::string &current, std::vector<std::string> &words) {
  for (const CstElement child : node.children()) {
    split_element(child, current, words);
  }
}

void paragraph_words(const std::vector<CstElement> &elements, std::vector<std::string> &words) {
  std::string current;
  std::size_t first = 0;
  while (first < elements.size() && elements[first].kind() == CstKind::WHITESPACE) {
    ++first;
  }
  for (std::size_t i = first; i < elements.size(); ++i) {
    split_element(elements[i], current, words);
  }
  end_word(current, words);
}

std::string roxygen_line_text(const std::vector<CstElement> &elements) {
  std::size_t first = 0;
  while (first < elements.size() && elements[first].kind() == CstKind::WHITESPACE) {
    ++first;
  }
  std::string text;
  for (std::size_t i = first; i < elements.size(); ++i) {
    text += elements[i].text();
  }
  return std::string(trim_blanks(text));
}

bool lines_fit(std::string_view text, std::uint64_t column, std::uint64_t gap,
               std::uint64_t first_limit, std::uint64_t rest_limit) {
  std::size_t feed = text.find('\n');
  if (column + gap + char_count(text.substr(0, feed)) > first_limit) {
    return false;
  }
  while (feed != std::string_view::npos) {
    const std::size_t start = feed + 1;
    feed = text.find('\n', start);
    const std::string_view piece =
        text.substr(start, feed == std::string_view::npos ? feed : feed - start);
    if (char_count(piece) > rest_limit) {
      return false;
    }
  }
  return true;
}

std::vector<std::string> fill_words(const std::vector<std::string> &words, std::uint64_t width,
                                    std::uint64_t break_width) {
  return fill_words(words, width, width, break_width);
}

std::vector<std::string> fill_words(const std::vector<std::string> &words,
                                    std::uint64_t first_width, std::uint64_t width,
                                    std::uint64_t break_width) {
  std::vector<std::string> finished;
  std::string current;
  std::uint64_t column = 0;
  std::uint64_t limit = first_width;
  for (const std::string &word : words) {
    bool started = false;
    if (current.empty()) {
      current = word;
      started = true;
    } else if (lines_fit(word, column, 1, limit, break_width) || must_stay_on_line(word) ||
               (finished.empty() && is_lone_html_tag(current)) || is_rule_word(current) ||
               must_not_end_line(current)) {
      // A line left holding a lone rule-like word would read as a rule or a
      // heading underline, so the next word joins it; so does the word
      // after one that ends in a backslash.
      current += ' ';
      current += word;
    } else {
      finished.push_back(std::move(current));
      current = word;
      started = true;
      limit = width;
    }
    place_after(word, started, column, limit, break_width);
  }
  if (!current.empty() || finished.empty()) {
    finished.push_back(std::move(current));
  }
  return finished;
}

// ---- Guards -------------------------------------------------------------------

bool has_unbraced_code_macro(const std::vector<RoxygenChunk> &lines) {
  for (const std::string &text : line_texts(lines)) {
    std::size_t i = 0;
    while (i < text.size()) {
      if (text[i] != '\\') {
        ++i;
        continue;
      }
      std::size_t run = i;
      while (run < text.size() && text[run] == '\\') {
        ++run;
      }
      const std::size_t length = run - i;
      if (length % 2 == 0 || run >= text.size() || !is_ascii_letter(text[run])) {
        i = run;
        continue;
      }
      std::size_t name_end = run;
      while (name_end < text.size() && is_ascii_alnum(text[name_end])) {
        ++name_end;
      }
      if (name_end < text.size() && text[name_end] == '{') {
        i = run;
        continue;
      }
      const int cls = parser::roxygen::tables::rd_macro_content_class(
          std::string_view(text).substr(run, name_end - run));
      if (cls == 0 || cls == 1) {
        return true;
      }
      i = run;
    }
  }
  return false;
}

bool has_unpaired_macro_brace(const std::vector<RoxygenChunk> &lines) {
  // The reader makes a macro of `\name{...}` whose braces pair up; one left
  // in a text token did not pair, and where the reader looks for a pair
  // again depends on the line breaks, so refilling could change the macros.
  const auto holds_macro_open = [](std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\\') {
        continue;
      }
      std::size_t run = i;
      while (run < text.size() && text[run] == '\\') {
        ++run;
      }
      std::size_t name_end = run;
      while (name_end < text.size() && is_ascii_alnum(text[name_end])) {
        ++name_end;
      }
      if ((run - i) % 2 == 1 && name_end > run && name_end < text.size() && text[name_end] == '{') {
        return true;
      }
      i = run - 1;
    }
    return false;
  };
  for (const RoxygenChunk &line : lines) {
    for (const CstElement element : line.elements) {
      if (element.is_token()) {
        if (element.kind() == CstKind::ROXYGEN_TEXT && holds_macro_open(element.text())) {
          return true;
        }
        continue;
      }
      for (const cst::WalkEvent event : element.as_node().preorder()) {
        if (event.kind == cst::WalkEvent::Kind::Token &&
            event.element.kind() == CstKind::ROXYGEN_TEXT &&
            holds_macro_open(event.element.text())) {
          return true;
        }
      }
    }
  }
  return false;
}

bool has_unescaped_percent(const std::vector<RoxygenChunk> &lines) {
  for (const std::string &text : line_texts(lines)) {
    bool escaped = false;
    for (const char c : text) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '%') {
        return true;
      }
    }
  }
  return false;
}

bool has_escaped_percent(const std::vector<RoxygenChunk> &lines) {
  for (const std::string &text : line_texts(lines)) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '%') {
        continue;
      }
      std::size_t count = 0;
      while (count < i && text[i - 1 - count] == '\\') {
        ++count;
      }
      if (count % 2 == 1) {
        return true;
      }
    }
  }
  return false;
}

bool tag_text_starts_block(const std::vector<RoxygenChunk> &lines) {
  for (const RoxygenChunk &line : lines) {
    if (!line.tag || !tag_spans_lines(line.tag)) {
      continue;
    }
    const std::string text = tag_text_before_block(line.tag);
    std::size_t feed = text.find('\n');
    while (feed != std::string::npos) {
      const std::size_t start = feed + 1;
      feed = text.find('\n', start);
      std::string_view piece = trim_blanks(std::string_view(text).substr(
          start, feed == std::string::npos ? std::string::npos : feed - start));
      std::size_t hashes = 0;
      while (hashes < piece.size() && piece[hashes] == '#') {
        ++hashes;
      }
      if (hashes > 0 && hashes < piece.size() && piece[hashes] == '\'') {
        piece = trim_blanks(piece.substr(hashes + 1));
      }
      if (line_starts_markdown_block(piece, true)) {
        return true;
      }
    }
  }
  return false;
}

bool has_multiline_code_or_html(const std::vector<RoxygenChunk> &lines) {
  const auto is_code_or_html = [](CstKind kind) {
    return kind == CstKind::ROXYGEN_MD_CODE || kind == CstKind::ROXYGEN_MD_HTML;
  };
  for (const RoxygenChunk &line : lines) {
    for (const CstElement element : line.elements) {
      const CstNode parent = element.parent();
      if (parent && is_code_or_html(parent.kind())) {
        return true;
      }
      if (!element.is_node()) {
        continue;
      }
      for (const cst::WalkEvent event : element.as_node().preorder()) {
        if (event.kind == cst::WalkEvent::Kind::Enter && is_code_or_html(event.element.kind()) &&
            contains_marker(event.element.as_node())) {
          return true;
        }
      }
    }
  }
  return false;
}

bool has_hard_line_break(const std::vector<RoxygenChunk> &lines) {
  const std::vector<std::string> source = physical_lines(lines);
  for (std::size_t i = 0; i + 1 < source.size(); ++i) {
    if (ends_in_hard_break(source[i])) {
      return true;
    }
  }
  return false;
}

bool has_unpaired_backtick(const std::vector<RoxygenChunk> &lines) {
  for (const std::string &line : physical_lines(lines)) {
    if (std::ranges::count(line, '`') % 2 != 0) {
      return true;
    }
  }
  return false;
}

bool has_indented_at_line(const std::vector<RoxygenChunk> &lines, std::size_t first) {
  const std::vector<std::string> source = physical_lines(lines);
  for (std::size_t i = first; i < source.size(); ++i) {
    std::string_view text = source[i];
    const auto skip_blanks = [&text] {
      const std::size_t start = text.find_first_not_of(" \t");
      text.remove_prefix(start == std::string_view::npos ? text.size() : start);
    };
    skip_blanks();
    if (text.starts_with("#'")) {
      text.remove_prefix(2);
      skip_blanks();
    }
    if (text.starts_with('@')) {
      return true;
    }
  }
  return false;
}

void emit_lines_as_written(OutputLines &out, const std::vector<RoxygenChunk> &lines) {
  const std::size_t start = out.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == 0 && lines[i].tag) {
      emit_simple_tag(out, lines[i], lines[i].tag);
    } else if (i > 0 && !fence_indent_allowed(lines[i])) {
      // A line indented four columns or more continues the paragraph only
      // while it keeps that indentation: moved in, `-` would underline the
      // line before it as a heading, or `- x` open a list.
      emit_chunk_keep_indent(out, lines[i]);
    } else {
      emit_chunk_verbatim(out, lines[i]);
    }
  }
  // The writers trim line ends; put back the two spaces of each hard line
  // break, so the break survives and the paragraph is kept again next time.
  const std::vector<std::string> source = physical_lines(lines);
  if (out.size() - start != source.size()) {
    return;
  }
  for (std::size_t i = 0; i + 1 < source.size(); ++i) {
    std::string &line = out[start + i];
    if (source[i].ends_with("  ") && line.find('\n') == std::string::npos &&
        line.find_first_not_of("#'") != std::string::npos) {
      // A writer that kept the line's end as it was left its blanks there.
      line.erase(line.find_last_not_of(" \t") + 1);
      line += "  ";
    }
  }
}

// ---- Flushes ------------------------------------------------------------------

void emit_roxygen_chunk(PlainParagraph &paragraph, OutputLines &lines, std::uint64_t indent,
                        std::uint64_t line_width, Reading reading) {
  if (paragraph.lines.empty()) {
    paragraph = {};
    return;
  }
  // The rest of a line after a block node continues that node's last line.
  const Join join = lines.empty() ? Join::None : paragraph.join;
  const std::size_t first_line = lines.size();
  const std::string first_text = roxygen_line_text(paragraph.lines.front().elements);
  const bool verbatim =
      paragraph.words.empty() || roxygen_code_needs_verbatim(paragraph.lines, first_text, reading);
  const bool as_written = has_hard_line_break(paragraph.lines) ||
                          has_indented_at_line(paragraph.lines, 0) ||
                          (!verbatim && words_may_form_rule(paragraph.words));
  if (!verbatim && !as_written) {
    const std::string prefix = paragraph.marker.value_or("#'");
    const std::uint64_t width =
        std::max<std::uint64_t>(1, sat_sub(line_width, indent + char_count(prefix) + 1));
    // A first line that continues a block node's last line has that much
    // less room.
    const std::uint64_t first_width =
        join == Join::None
            ? width
            : std::max<std::uint64_t>(1, sat_sub(line_width, indent + last_line_width(lines) +
                                                                 (join == Join::Space ? 1 : 0)));
    for (const std::string &line :
         fill_words(paragraph.words, first_width, width, sat_sub(line_width, indent))) {
      push_roxygen_tag_line(lines, prefix, line);
    }
  } else if (as_written) {
    emit_lines_as_written(lines, paragraph.lines);
  } else {
    for (std::size_t i = 0; i < paragraph.lines.size(); ++i) {
      // A line indented four columns or more continues the paragraph; moved
      // in, it would open a block of its own (`- x`).
      if (i > 0 && !fence_indent_allowed(paragraph.lines[i])) {
        emit_chunk_keep_indent(lines, paragraph.lines[i]);
      } else {
        emit_chunk_verbatim(lines, paragraph.lines[i]);
      }
    }
  }
  join_output_line(lines, first_line, join);
  paragraph = {};
}

void emit_word_list_tag(std::optional<WordListTag> &tag, OutputLines &lines) {
  if (!tag) {
    return;
  }
  std::string line = tag->marker + " " + tag->header;
  for (const std::string &word : tag->words) {
    line += ' ';
    line += word;
  }
  push_output_line(lines, std::move(line));
  tag.reset();
}

void fill_paragraph(std::optional<FreeTextParagraph> &pending, OutputLines &lines,
                    std::uint64_t line_width, Reading reading) {
  if (!pending) {
    return;
  }
  FreeTextParagraph paragraph = std::move(*pending);
  pending.reset();
  const auto emit_trailing = [&] {
    for (const RoxygenChunk &chunk : paragraph.trailing) {
      emit_chunk_verbatim(lines, chunk);
    }
  };
  if (paragraph.words.empty()) {
    push_output_line(lines, paragraph.marker + " " + paragraph.header);
    emit_trailing();
    return;
  }
  if (roxygen_code_needs_verbatim(paragraph.lines, paragraph.first_text.value_or(""), reading) ||
      tag_text_starts_block(paragraph.lines) || has_hard_line_break(paragraph.lines) ||
      has_indented_at_line(paragraph.lines, 1) || words_may_form_rule(paragraph.words)) {
    emit_lines_as_written(lines, paragraph.lines);
    emit_trailing();
    return;
  }
  std::string joined;
  for (const std::string &word : paragraph.words) {
    if (!joined.empty()) {
      joined += ' ';
    }
    joined += word;
  }
  const std::uint64_t indent = paragraph.indent;
  const std::uint64_t marker_chars = char_count(paragraph.marker);
  const std::uint64_t first_room =
      sat_sub(line_width, indent + marker_chars + char_count(paragraph.header) + 2);
  const std::uint64_t rest_room = sat_sub(line_width, indent);
  if (!paragraph.force_break && lines_fit(joined, 0, 0, first_room, rest_room)) {
    push_output_line(lines, paragraph.marker + " " + paragraph.header + " " + joined);
  } else {
    push_output_line(lines, paragraph.marker + " " + paragraph.header);
    const std::uint64_t width =
        std::max<std::uint64_t>(1, sat_sub(line_width, indent + marker_chars + 1));
    for (const std::string &line : fill_words(paragraph.words, width, rest_room)) {
      push_roxygen_tag_line(lines, paragraph.marker, line);
    }
  }
  emit_trailing();
}

void fill_hanging_paragraph(std::optional<HangingParagraph> &pending, OutputLines &lines,
                            std::uint64_t line_width, Reading reading) {
  if (!pending) {
    return;
  }
  HangingParagraph paragraph = std::move(*pending);
  pending.reset();
  bool keep = tag_text_starts_block(paragraph.lines) || has_unbraced_code_macro(paragraph.lines) ||
              has_hard_line_break(paragraph.lines) || has_indented_at_line(paragraph.lines, 1) ||
              has_unpaired_backtick(paragraph.lines) || has_unpaired_macro_brace(paragraph.lines) ||
              words_may_form_rule(paragraph.words);
  if (!keep && reads_plain(reading)) {
    keep = has_unescaped_percent(paragraph.lines);
  }
  if (!keep && reads_markdown(reading)) {
    keep = paragraph.starts_with_link_reference || has_escaped_percent(paragraph.lines) ||
           has_multiline_code_or_html(paragraph.lines);
  }
  if (keep) {
    emit_lines_as_written(lines, paragraph.lines);
    return;
  }
  const std::uint64_t indent = paragraph.indent;
  const std::uint64_t marker_chars = char_count(paragraph.marker);
  const std::uint64_t tag_room = std::max<std::uint64_t>(
      1, sat_sub(line_width, indent + marker_chars + char_count(paragraph.header) + 2));
  const std::uint64_t raw_hang_room = sat_sub(line_width, indent + marker_chars + 3);
  const std::uint64_t hang_room = std::max<std::uint64_t>(1, raw_hang_room);
  const std::uint64_t break_room = sat_sub(line_width, indent);

  std::vector<std::string> finished;
  std::string current;
  std::uint64_t column = 0;
  std::uint64_t limit = tag_room;
  bool first = true;
  for (const std::string &word : paragraph.words) {
    bool started = false;
    if (first) {
      first = false;
      // A first word that starts with "@" stays on the tag line: at the
      // start of the next line it would look like a tag, a line that the
      // next formatting keeps as written (`has_indented_at_line`), laid out
      // with two spaces.
      const bool looks_like_tag = word.starts_with('@');
      // So does one that must not start a line (a markdown block opener),
      // and the first word after a header ending in a backslash, which
      // would end its line.
      if (raw_hang_room > tag_room && !lines_fit(word, 0, 0, tag_room, break_room) &&
          !is_lone_html_tag(word) && !looks_like_tag && !must_stay_on_line(word) &&
          !must_not_end_line(paragraph.header) && !header_holds_backtick(paragraph.header)) {
        finished.emplace_back();
        limit = hang_room;
      }
      current = word;
      started = true;
    } else if (lines_fit(word, column, 1, limit, break_room) || must_stay_on_line(word) ||
               (!current.empty() && is_rule_word(current)) || must_not_end_line(current) ||
               (finished.empty() && is_lone_html_tag(current)) ||
               (word.starts_with('@') && !finished.empty() && finished.front().empty())) {
      // A lone HTML tag kept on the tag line takes the next word too: alone
      // there it would open an HTML block under markdown. Under a header
      // left alone on its line, the text lines read as a paragraph of their
      // own, which a line starting with "@" keeps as written the next time
      // (`has_indented_at_line`): such a word never starts a line there.
      current += ' ';
      current += word;
    } else {
      finished.push_back(std::move(current));
      current = word;
      started = true;
      limit = hang_room;
    }
    place_after(word, started, column, limit, break_room);
  }
  finished.push_back(std::move(current));

  for (std::size_t i = 0; i < finished.size(); ++i) {
    if (i == 0) {
      push_output_line(lines, finished[i].empty()
                                  ? paragraph.marker + " " + paragraph.header
                                  : paragraph.marker + " " + paragraph.header + " " + finished[i]);
    } else {
      push_output_line(lines, paragraph.marker + "   " + finished[i]);
    }
  }
}

} // namespace orvex::formatter::roxygen
