// Inline constructs of roxygen prose: which ones cross line breaks, how a
// multi-line Rd macro is joined into one word, which words must not begin
// a line, and the test that keeps a paragraph as written.
#include <string>
#include <string_view>
#include <vector>

#include "orvex-formatter/formatter/roxygen/internal.hpp"
#include "orvex-parser/parser/roxygen/lex.hpp"
#include "orvex-parser/parser/roxygen/tables.hpp"

namespace orvex::formatter::roxygen {

namespace {

bool is_inline_kind(CstKind kind) noexcept {
  return kind == CstKind::ROXYGEN_MD_LINK || kind == CstKind::ROXYGEN_MD_EMPH ||
         kind == CstKind::ROXYGEN_MD_STRONG || kind == CstKind::ROXYGEN_MD_CODE ||
         kind == CstKind::ROXYGEN_MD_HTML;
}

// Looks at direct children only, unlike `contains_marker`, so a marker that lies inside a nested
// node does not count.
bool has_marker_child(CstNode node) {
  for (const CstElement child : node.children()) {
    if (child.is_token() && child.kind() == CstKind::ROXYGEN_MARKER) {
      return true;
    }
  }
  return false;
}

} // namespace

// A marker inside the node means that its source runs on over a line break. A null node gives
// false before its kind is read.
bool is_unbreakable_inline(CstNode node) {
  return node && is_inline_kind(node.kind()) && contains_marker(node);
}

// Takes the first name token and strips every leading backslash, so `\link` gives `link`. A node
// without such a token gives nullopt.
std::optional<std::string> rd_macro_name(CstNode node) {
  for (const CstElement child : node.children()) {
    if (child.is_token() && child.kind() == CstKind::ROXYGEN_RD_MACRO_NAME) {
      std::string_view name = child.text();
      while (!name.empty() && name.front() == '\\') {
        name.remove_prefix(1);
      }
      return std::string(name);
    }
  }
  return std::nullopt;
}

namespace {

/// Whether a line of the node holds its marker alone: an empty line, which
/// a macro collapsed onto one line would lose.
bool has_empty_line(CstNode node) {
  // Starts false so that a line feed before the first marker, which ends the text the macro began
  // on, is not taken for an empty line.
  bool after_marker = false;
  for (const cst::WalkEvent event : node.preorder()) {
    if (event.kind != cst::WalkEvent::Kind::Token) {
      continue;
    }
    const CstKind kind = event.element.kind();
    if (kind == CstKind::NEWLINE && after_marker) {
      return true;
    }
    // White space leaves the flag as it is, so a marker followed by blanks alone still counts as
    // an empty line.
    if (kind == CstKind::ROXYGEN_MARKER) {
      after_marker = true;
    } else if (kind != CstKind::WHITESPACE) {
      after_marker = false;
    }
  }
  return false;
}

} // namespace

bool is_rd_macro_word(CstNode node) {
  if (!node || node.kind() != CstKind::ROXYGEN_RD_MACRO || !has_marker_child(node) ||
      has_empty_line(node)) {
    return false;
  }
  const auto name = rd_macro_name(node);
  // A macro without a name token still counts as a word. One listed as a code macro does not.
  return !name || !parser::roxygen::tables::is_code_rd_macro(*name);
}

// Replaces each line break, with the blanks and the marker around it, by at most one space:
// `\link{a`, line feed, `#'   b}` gives `\link{a b}`. The text must hold no marker-only line:
// trimming also eats line feeds, so the marker after such a line would stay in the result.
// `is_rd_macro_word` turns those macros down.
std::string collapse_inline_whitespace(std::string_view text) {
  std::string out;
  std::string_view rest = text;
  while (true) {
    const std::size_t feed = rest.find('\n');
    if (feed == std::string_view::npos) {
      out += rest;
      return out;
    }
    out += trim_blanks_end(rest.substr(0, feed));
    std::string_view next = trim_blanks_start(rest.substr(feed + 1));
    // The quote ends the run of `#`, so a `#` that belongs to the text after the marker is kept.
    while (!next.empty() && next.front() == '#') {
      next.remove_prefix(1);
    }
    if (!next.empty() && next.front() == '\'') {
      next.remove_prefix(1);
    }
    next = trim_blanks_start(next);
    // No space goes in after `{` or before `}`, so an argument written on a line between its
    // braces becomes `{x}` and not `{ x }`.
    if (!(!out.empty() && out.back() == '{') && !(!next.empty() && next.front() == '}')) {
      out += ' ';
    }
    rest = next;
  }
}

bool starts_markdown_block(std::string_view word) {
  if (word == "#" || word == "*" || word == "+" || word == "-" || word == ">") {
    return true;
  }
  // A ">" opens a block quote whether a blank follows it or not.
  if (word.size() >= 2 && (word.front() == '#' || word.front() == '>')) {
    return true;
  }
  if (word.size() >= 3 && (word.starts_with("```") || word.starts_with("~~~"))) {
    return true;
  }
  // One to nine digits and a delimiter. Only a list numbered 1 can interrupt a markdown paragraph,
  // so `1.` and `01)` match while `2.` and `10.` do not.
  if (word.size() >= 2 && word.size() <= 10 && (word.back() == '.' || word.back() == ')')) {
    const std::string_view digits = word.substr(0, word.size() - 1);
    bool all_digits = true;
    for (const char c : digits) {
      all_digits = all_digits && c >= '0' && c <= '9';
    }
    if (all_digits && digits.find_first_not_of('0') == digits.size() - 1 && digits.back() == '1') {
      return true;
    }
  }
  return !word.empty() && word.front() == '<' &&
         parser::roxygen::lex::scan_html_block_start(word, 0);
}

bool is_rule_word(std::string_view word) noexcept {
  if (word.empty()) {
    return false;
  }
  const char first = word.front();
  if (first != '-' && first != '=' && first != '*' && first != '_') {
    return false;
  }
  if (word.find_first_not_of(first) != std::string_view::npos) {
    return false;
  }
  // A run of "=" or "-" under a paragraph line underlines a heading at any
  // length; "*" and "_" make a rule from three on.
  return first == '=' || first == '-' || word.size() >= 3;
}

bool words_may_form_rule(const std::vector<std::string> &words) noexcept {
  // `=` is left out, unlike in `is_rule_word`: markdown allows blanks inside a rule of `-`, `*` or
  // `_`, but not inside an `=` underline.
  const auto rule_char = [](std::string_view word) -> char {
    if (word.empty() || (word.front() != '-' && word.front() != '*' && word.front() != '_') ||
        word.find_first_not_of(word.front()) != std::string_view::npos) {
      return 0;
    }
    return word.front();
  };
  for (std::size_t i = 1; i < words.size(); ++i) {
    const char c = rule_char(words[i]);
    // The test against 0 keeps two ordinary words, which both give 0, from matching each other.
    if (c != 0 && rule_char(words[i - 1]) == c) {
      return true;
    }
  }
  return false;
}

bool roxygen_code_needs_verbatim(const std::vector<RoxygenChunk> &lines,
                                 std::string_view first_text, Reading reading) {
  if (has_unbraced_code_macro(lines) || has_unpaired_backtick(lines) ||
      has_unpaired_macro_brace(lines)) {
    return true;
  }
  // `Reading::Both` passes this test and the one below, so it runs the plain and the markdown
  // guards alike.
  if (reads_plain(reading) && has_unescaped_percent(lines)) {
    return true;
  }
  if (!reads_markdown(reading)) {
    return false;
  }
  if (starts_link_reference(first_text) || has_escaped_percent(lines) ||
      has_multiline_code_or_html(lines)) {
    return true;
  }
  for (const RoxygenChunk &line : lines) {
    if (has_blank_link(line.elements)) {
      return true;
    }
  }
  return false;
}

bool has_blank_link(const std::vector<CstElement> &elements) {
  for (const CstElement element : elements) {
    // The element may itself be a piece of a link, so its parent is checked too, here without
    // asking that the link spans lines.
    const CstNode parent = element.parent();
    if (parent && parent.kind() == CstKind::ROXYGEN_MD_LINK && is_blank_link(parent)) {
      return true;
    }
    if (!element.is_node()) {
      continue;
    }
    for (const cst::WalkEvent event : element.as_node().preorder()) {
      if (event.kind != cst::WalkEvent::Kind::Enter) {
        continue;
      }
      const CstNode node = event.element.as_node();
      // Below an element only a link that crosses a line break counts.
      if (node.kind() == CstKind::ROXYGEN_MD_LINK && is_unbreakable_inline(node) &&
          is_blank_link(node)) {
        return true;
      }
    }
  }
  return false;
}

bool is_blank_link(CstNode link) {
  std::vector<CstElement> children;
  for (const CstElement child : link.children()) {
    children.push_back(child);
  }
  if (children.empty()) {
    return false;
  }
  // Links that end in anything else, such as a target in parentheses, are not blank links.
  const std::string_view last = children.back().text();
  if (last != "]" && last != "][]") {
    return false;
  }
  std::string inner;
  // Leaves out the first and last child, the brackets, and any markers, so a link holding just a
  // line break and a marker comes out as white space.
  for (std::size_t i = 1; i + 1 < children.size(); ++i) {
    if (children[i].is_token() && children[i].kind() == CstKind::ROXYGEN_MARKER) {
      continue;
    }
    inner += children[i].text();
  }
  // A backslash at the end would escape the closing bracket in markdown, so `[a\]` counts as well.
  if (inner.empty() || inner.back() == '\\') {
    return true;
  }
  return inner.find_first_not_of(" \t\n\f\r") == std::string::npos;
}

} // namespace orvex::formatter::roxygen
