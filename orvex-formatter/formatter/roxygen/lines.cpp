// Roxygen output lines: the element list the block walk cuts into chunks,
// the two line normalisations, and the writers of block nodes and chunks.
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/utf8.hpp"
#include "orvex-base/white_space.hpp"
#include "orvex-formatter/formatter/roxygen/internal.hpp"
#include "orvex-parser/parser/roxygen/lex.hpp"
#include "orvex-parser/parser/roxygen/tables.hpp"

namespace orvex::formatter::roxygen {

std::uint64_t char_count(std::string_view text) noexcept { return utf8::count_scalars(text); }

bool is_content_kind(CstKind kind) noexcept {
  switch (kind) {
  case CstKind::ROXYGEN_TEXT:
  case CstKind::ROXYGEN_CODE:
  case CstKind::ROXYGEN_RD_MACRO:
  case CstKind::ROXYGEN_MD_LINK:
  case CstKind::ROXYGEN_MD_EMPH:
  case CstKind::ROXYGEN_MD_STRONG:
  case CstKind::ROXYGEN_MD_CODE:
  case CstKind::ROXYGEN_MD_LIST_MARKER:
  case CstKind::ROXYGEN_MD_IMAGE:
  case CstKind::ROXYGEN_MD_FENCE:
  case CstKind::ROXYGEN_MD_HTML:
  case CstKind::ROXYGEN_MD_DELIM:
    return true;
  default:
    return false;
  }
}

std::string_view element_source(CstElement element) {
  // What follows a tag's stop is written by the chunks after the tag's.
  if (element.is_node() && element.kind() == CstKind::ROXYGEN_TAG) {
    if (const CstElement stop = tag_text_stop(element.as_node())) {
      return element.text().substr(0, stop.span().start - element.span().start);
    }
  }
  return element.text();
}

std::string elements_source(const std::vector<CstElement> &elements) {
  std::string text;
  for (const CstElement &element : elements) {
    text += element_source(element);
  }
  return text;
}

bool contains_marker(CstNode node) {
  for (const cst::WalkEvent event : node.preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Token &&
        event.element.kind() == CstKind::ROXYGEN_MARKER) {
      return true;
    }
  }
  return false;
}

std::string chunk_prefix(const RoxygenChunk &chunk) {
  return chunk.marker ? std::string(chunk.marker.text()) : std::string("#'");
}

namespace {

bool starts_with(std::string_view text, std::string_view head) noexcept {
  return text.substr(0, head.size()) == head;
}

bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

/// Text that, right after a marker and its blank, would open a tag.
bool looks_like_tag_text(std::string_view text) noexcept {
  return text.size() >= 2 && text[0] == '@' && is_ascii_letter(text[1]);
}

std::string normalize_line(std::string_view line, bool trim_rest) {
  const std::string_view trimmed = trim_blanks(line);
  const std::size_t marker = marker_length(trimmed);
  if (marker == 0) {
    return std::string(trimmed);
  }
  std::string_view rest = trimmed.substr(marker);
  // roxygen2 drops one blank after the marker, a space or a tab, and reads
  // the indentation from there: `#'<tab>  3. x` is a list item, while
  // `#' <tab>  3. x` would be indented code. So a line that keeps its
  // indentation keeps the blank it had there too.
  char separator = ' ';
  // Text starting with `@` stands where a tag would only when the line had
  // it there: moved in to the one blank after the marker, it would open one.
  bool keeps_off_tag = false;
  if (trim_rest) {
    const bool at_tag_position =
        starts_with(rest, "@") || (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t') &&
                                   starts_with(rest.substr(1), "@"));
    rest = trim_blanks(rest);
    keeps_off_tag = !at_tag_position && looks_like_tag_text(rest);
  } else if (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) {
    separator = rest.front();
    rest.remove_prefix(1);
  }
  std::string out(trimmed.substr(0, marker));
  if (!rest.empty()) {
    out += separator;
    if (keeps_off_tag) {
      out += ' ';
    }
    out += rest;
  }
  return out;
}

void push_trimmed_first_line(OutputLines &lines, std::string_view marker, std::string_view line) {
  const std::string_view trimmed = trim_blanks(line);
  std::string out(marker);
  if (!trimmed.empty()) {
    // The text followed other text on its line: it opens no tag there.
    out += looks_like_tag_text(trimmed) ? "  " : " ";
    out += trimmed;
  }
  push_output_line(lines, std::move(out));
}

/// The marker of the line a block node starts on, for a node that follows a
/// tag on its line: `##'` stays `##'` on the line the block moves to.
std::string_view first_line_marker(CstNode node) {
  for (CstToken token = node.first_token().prev_token(); token; token = token.prev_token()) {
    if (token.kind() == CstKind::ROXYGEN_MARKER) {
      return token.text();
    }
    if (token.kind() == CstKind::NEWLINE) {
      break;
    }
  }
  return "#'";
}

} // namespace

std::vector<std::string_view> node_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  return lines;
}

bool is_marker_first(CstNode node) {
  const CstToken first = node.first_token();
  return first && first.kind() == CstKind::ROXYGEN_MARKER;
}

std::size_t marker_length(std::string_view text) noexcept {
  std::size_t hashes = 0;
  while (hashes < text.size() && text[hashes] == '#') {
    ++hashes;
  }
  if (hashes == 0 || hashes >= text.size() || text[hashes] != '\'') {
    return 0;
  }
  return hashes + 1;
}

void flatten_block_elements(CstNode node, std::vector<CstElement> &out) {
  for (const CstElement child : node.children()) {
    if (child.is_token()) {
      out.push_back(child);
      continue;
    }
    const CstNode inner = child.as_node();
    const CstKind kind = inner.kind();
    if (kind == CstKind::ROXYGEN_SECTION || kind == CstKind::ROXYGEN_PARAGRAPH ||
        is_unbreakable_inline(inner)) {
      flatten_block_elements(inner, out);
      continue;
    }
    if (kind == CstKind::ROXYGEN_TAG) {
      out.push_back(child);
      const CstElement stop = tag_text_stop(inner);
      if (stop) {
        bool after_stop = false;
        for (const CstElement part : inner.children()) {
          after_stop = after_stop || part == stop;
          if (after_stop) {
            out.push_back(part);
          }
        }
      }
      continue;
    }
    out.push_back(child);
  }
}

void push_output_line(OutputLines &lines, std::string text) { lines.push_back(std::move(text)); }

void join_output_line(OutputLines &lines, std::size_t at, Join join) {
  if (join == Join::None || at == 0 || at >= lines.size()) {
    return;
  }
  std::string_view text = lines[at];
  std::size_t hashes = 0;
  while (hashes < text.size() && text[hashes] == '#') {
    ++hashes;
  }
  if (hashes > 0 && hashes < text.size() && text[hashes] == '\'') {
    text.remove_prefix(hashes + 1);
  }
  const std::size_t start = text.find_first_not_of(" \t");
  text.remove_prefix(start == std::string_view::npos ? text.size() : start);
  std::string &before = lines[at - 1];
  if (!text.empty()) {
    if (join == Join::Space) {
      before += ' ';
    }
    before += text;
  }
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
}

std::uint64_t last_line_width(const OutputLines &lines) noexcept {
  if (lines.empty()) {
    return 0;
  }
  const std::string_view last = lines.back();
  const std::size_t feed = last.rfind('\n');
  return char_count(feed == std::string_view::npos ? last : last.substr(feed + 1));
}

std::string normalize_line_keep_indent(std::string_view line) {
  return normalize_line(line, false);
}

std::string normalize_line_trimmed(std::string_view line) { return normalize_line(line, true); }

void push_prefixed_line(OutputLines &lines, std::string_view marker, std::string_view line) {
  // Trailing blanks go, as they do on the lines that start with a marker:
  // an item left empty (`@param x - `) then formats as it will on its own
  // line (`#' -`).
  line = trim_blanks_end(line);
  std::string out(marker);
  if (!line.empty()) {
    if (line.front() == ' ' || line.front() == '\t') {
      line.remove_prefix(1);
    }
    out += ' ';
    out += line;
  }
  push_output_line(lines, std::move(out));
}

void emit_thematic_break(OutputLines &lines, CstNode node) {
  if (is_marker_first(node)) {
    for (const std::string_view line : node_lines(node.text())) {
      push_output_line(lines, normalize_line_trimmed(line));
    }
    return;
  }
  push_trimmed_first_line(lines, first_line_marker(node), node.text());
}

void emit_block_lines_trimmed(OutputLines &lines, CstNode node) {
  const std::vector<std::string_view> source = node_lines(node.text());
  const bool marker_first = is_marker_first(node);
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (i == 0 && !marker_first) {
      push_trimmed_first_line(lines, first_line_marker(node), source[i]);
    } else {
      push_output_line(lines, normalize_line_trimmed(source[i]));
    }
  }
}

void emit_block_lines_keep_indent(OutputLines &lines, CstNode node) {
  const std::vector<std::string_view> source = node_lines(node.text());
  const bool marker_first = is_marker_first(node);
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (i == 0 && !marker_first) {
      push_prefixed_line(lines, first_line_marker(node), source[i]);
    } else {
      push_output_line(lines, normalize_line_keep_indent(source[i]));
    }
  }
}

void emit_node_lines(OutputLines &lines, CstNode node) {
  const std::vector<std::string_view> source = node_lines(node.text());
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (i == 0) {
      if (is_marker_first(node)) {
        push_output_line(lines, normalize_line_trimmed(source[i]));
      } else {
        push_output_line(lines, std::string(first_line_marker(node)) + " " +
                                    std::string(trim_blanks_end(source[i])));
      }
    } else {
      push_output_line(lines, std::string(trim_blanks(source[i])));
    }
  }
}

void emit_block_node(OutputLines &lines, CstNode node, bool in_examples) {
  switch (node.kind()) {
  case CstKind::ROXYGEN_MD_LIST:
  case CstKind::ROXYGEN_MD_CODE_BLOCK:
  case CstKind::ROXYGEN_MD_HTML_BLOCK:
  case CstKind::ROXYGEN_MD_INDENTED_CODE:
    emit_block_lines_keep_indent(lines, node);
    return;
  case CstKind::ROXYGEN_MD_TABLE:
  case CstKind::ROXYGEN_MD_HEADING:
  case CstKind::ROXYGEN_MD_BLOCK_QUOTE:
    emit_block_lines_trimmed(lines, node);
    return;
  case CstKind::ROXYGEN_MD_THEMATIC_BREAK:
    emit_thematic_break(lines, node);
    return;
  default:
    if (in_examples) {
      emit_block_lines_trimmed(lines, node);
    } else {
      emit_node_lines(lines, node);
    }
    return;
  }
}

void emit_chunk_verbatim(OutputLines &lines, const RoxygenChunk &chunk) {
  const std::string prefix = chunk_prefix(chunk);
  if (has_blank_link(chunk.elements)) {
    push_output_line(lines, prefix + elements_source(chunk.elements));
    return;
  }
  std::size_t first = 0;
  while (first < chunk.elements.size() && chunk.elements[first].kind() == CstKind::WHITESPACE) {
    ++first;
  }
  std::string text;
  for (std::size_t i = first; i < chunk.elements.size(); ++i) {
    text += element_source(chunk.elements[i]);
  }
  std::string_view body = trim_blanks_end(text);
  // A chunk that starts mid-line (the rest of a line after a macro that
  // spans lines) may begin with the blanks that separated it from the
  // macro; the line it gets of its own starts after one space, as every
  // line does, so that formatting it again changes nothing.
  const std::size_t start = body.find_first_not_of(" \t");
  body.remove_prefix(start == std::string_view::npos ? body.size() : start);
  if (body.empty()) {
    push_output_line(lines, prefix);
  } else if (!chunk.tag && body.size() >= 2 && body[0] == '@' && is_ascii_letter(body[1])) {
    push_output_line(lines, prefix + "  " + std::string(body));
  } else {
    push_output_line(lines, prefix + " " + std::string(body));
  }
}

void emit_chunk_keep_indent(OutputLines &lines, const RoxygenChunk &chunk) {
  std::string text = elements_source(chunk.elements);
  std::string_view body = trim_blanks_end(text);
  if (!body.empty() && body.front() == ' ') {
    body.remove_prefix(1);
  }
  const std::string prefix = chunk_prefix(chunk);
  push_output_line(lines, body.empty() ? prefix : prefix + " " + std::string(body));
}

void push_roxygen_tag_line(OutputLines &lines, std::string_view prefix, std::string_view text) {
  const bool looks_like_tag = text.size() >= 2 && text[0] == '@' && is_ascii_letter(text[1]);
  std::string line(prefix);
  line += looks_like_tag ? "  " : " ";
  line += text;
  push_output_line(lines, std::move(line));
}

bool line_starts_markdown_block(std::string_view text, bool in_paragraph) {
  if (text.size() >= 2 && (starts_with(text, "- ") || starts_with(text, "* ") ||
                           starts_with(text, "+ ") || starts_with(text, "> "))) {
    return true;
  }
  // An ATX heading: one to six `#` and then a blank or the line's end
  // (`#a` is text); and text that reads as a comment's marker (`#'`).
  std::size_t hashes = 0;
  while (hashes < text.size() && text[hashes] == '#') {
    ++hashes;
  }
  if (hashes >= 1 && (hashes == text.size() || text[hashes] == '\'' ||
                      (hashes <= 6 && (text[hashes] == ' ' || text[hashes] == '\t')))) {
    return true;
  }
  if (text.size() >= 3 && (starts_with(text, "```") || starts_with(text, "~~~"))) {
    return true;
  }
  if (parser::roxygen::lex::is_table_delimiter_row(text)) {
    return true;
  }
  std::size_t digits = 0;
  while (digits < text.size() && is_ascii_digit(text[digits])) {
    ++digits;
  }
  if (digits >= 1 && digits <= 9 && digits + 1 < text.size() &&
      (text[digits] == '.' || text[digits] == ')') && text[digits + 1] == ' ') {
    if (!in_paragraph) {
      return true;
    }
    const std::string_view number = text.substr(0, digits);
    if (number.find_first_not_of('0') == digits - 1 && number.back() == '1') {
      return true;
    }
  }
  if (starts_with(text, "\\item")) {
    if (text.size() == 5) {
      return true;
    }
    const char next = text[5];
    if (!is_ascii_letter(next) && !is_ascii_digit(next) && next != '_' && next != '.') {
      return true;
    }
  }
  return false;
}

bool is_multiline_block_rd_macro(CstNode node) {
  if (!node || node.kind() != CstKind::ROXYGEN_RD_MACRO) {
    return false;
  }
  // A marker anywhere inside counts: a block macro that starts mid-line and
  // whose line breaks all fall inside a nested macro spans lines as well, and
  // it must be treated as it is once it starts a line of its own.
  if (!contains_marker(node)) {
    return false;
  }
  const auto name = rd_macro_name(node);
  return name && parser::roxygen::tables::is_block_rd_macro(*name);
}

CstNode first_block_macro_in_tag(CstNode tag) {
  const TagClass cls = roxygen_tag_class(tag);
  if (cls != TagClass::NameDescription && cls != TagClass::Text) {
    return {};
  }
  for (const CstElement child : tag.children()) {
    if (child.is_node() && is_multiline_block_rd_macro(child.as_node())) {
      return child.as_node();
    }
  }
  return {};
}

namespace {

/// The text of the marker that begins the tag's line, "#'" when none does.
std::string_view tag_line_marker(CstNode tag) {
  for (CstToken token = tag.first_token().prev_token(); token; token = token.prev_token()) {
    if (token.kind() == CstKind::ROXYGEN_MARKER) {
      return token.text();
    }
    if (token.kind() != CstKind::WHITESPACE) {
      break;
    }
  }
  return "#'";
}

} // namespace

CstElement tag_text_stop(CstNode tag) {
  const TagClass cls = roxygen_tag_class(tag);
  if (cls != TagClass::NameDescription && cls != TagClass::Text) {
    CstElement line_break;
    for (const CstElement child : tag.children()) {
      if (child.is_token() && child.kind() == CstKind::NEWLINE) {
        line_break = child;
      } else if (child.is_token() && child.kind() == CstKind::COMMENT && line_break) {
        return line_break;
      }
    }
    return {};
  }
  const std::string_view marker = tag_line_marker(tag);
  CstElement line_break;
  for (const CstElement child : tag.children()) {
    if (child.is_token() && child.kind() == CstKind::COMMENT && line_break) {
      return line_break;
    }
    if (child.is_node() && is_multiline_block_rd_macro(child.as_node())) {
      return child;
    }
    if (child.is_token() && child.kind() == CstKind::NEWLINE) {
      line_break = child;
    } else if (child.is_token() && child.kind() == CstKind::ROXYGEN_MARKER &&
               child.text() != marker && line_break) {
      return line_break;
    }
  }
  return {};
}

} // namespace orvex::formatter::roxygen
