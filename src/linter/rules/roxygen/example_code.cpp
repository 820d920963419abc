/*
 * Turns the code under a roxygen examples tag into plain snippet text that can still be traced
 * back to the file. Extraction walks the section's tokens, drops the comment markers and appends
 * the rest piece by piece, each piece recording where it came from. Range mapping then searches
 * those records to convert snippet offsets into file offsets. The two Rd helpers edit text in
 * place and keep its length, so recorded offsets stay valid after them.
 */
#include "src/linter/rules/roxygen/example_code.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "orvex-base/white_space.hpp"

namespace orvex::linter::rules::roxygen {

namespace {

using cst::CstKind;

constexpr std::array<std::string_view, 4> kRdWrappers = {"\\dontrun", "\\donttest", "\\dontshow",
                                                         "\\testonly"};

// The file offset of snippet offset `offset` within `segment`.
std::uint32_t map_in(const SnippetSegment &segment, std::uint32_t offset) {
  // Clamped at both ends: for a segment at snippet 4, file 20, length 3, offset 6 gives 22, offset
  // 9 gives 23 and offset 2 gives 20.
  const std::uint32_t distance =
      offset > segment.snippet_offset ? offset - segment.snippet_offset : 0;
  return segment.file_offset + std::min(distance, segment.length);
}

bool only_white_space(const std::string &text) { return trim(std::string_view(text)).empty(); }

} // namespace

void ExampleSnippet::append(std::string_view piece, std::uint32_t file_offset) {
  if (piece.empty()) {
    return;
  }
  // The offset is the text size before the piece is added, so this must precede the append.
  // Skipping empty pieces keeps the offsets strictly increasing, which the binary searches in
  // `map_range` need.
  segments.push_back({static_cast<std::uint32_t>(text.size()), file_offset,
                      static_cast<std::uint32_t>(piece.size())});
  text += piece;
}

cst::TextSpan ExampleSnippet::map_range(std::uint32_t start, std::uint32_t end) const {
  if (segments.empty()) {
    return {0, 0};
  }
  // The last segment starting at or before `start`; the first when none.
  auto at_or_before =
      std::ranges::upper_bound(segments, start, {}, &SnippetSegment::snippet_offset);
  const SnippetSegment &start_segment =
      at_or_before == segments.begin() ? segments.front() : *std::prev(at_or_before);
  // The last segment starting strictly before `end`; the first when none.
  auto before = std::ranges::lower_bound(segments, end, {}, &SnippetSegment::snippet_offset);
  const SnippetSegment &end_segment =
      before == segments.begin() ? segments.front() : *std::prev(before);
  const std::uint32_t file_start = map_in(start_segment, start);
  // An empty range on a boundary can map its end before its start (2 to 2 above gives 15 and 12);
  // this makes it empty at 15.
  const std::uint32_t file_end = std::max(map_in(end_segment, end), file_start);
  return {file_start, file_end};
}

std::optional<ExampleSection> extract_example_section(const ast::RoxygenSection &section) {
  const std::optional<ast::RoxygenTag> tag = section.tag();
  if (!tag || !tag->is_examples()) {
    return std::nullopt;
  }
  const cst::CstToken at = ast::token_of_kind(tag->node(), CstKind::ROXYGEN_AT);
  if (!at || !ast::token_of_kind(tag->node(), CstKind::ROXYGEN_TAG_NAME)) {
    return std::nullopt;
  }
  const cst::CstElement name = at.next_sibling();
  if (!name) {
    return std::nullopt;
  }
  std::uint32_t code_start = name.span().end;
  if (const cst::CstElement gap = name.next_sibling();
      gap && ast::element_kind(gap) == CstKind::WHITESPACE) {
    code_start = gap.span().end;
  }
  const bool is_if = tag->name() == "examplesIf";
  const std::uint32_t tag_end = tag->span().end;

  ExampleSnippet condition;
  ExampleSnippet code;
  bool after_marker = false;
  for (const cst::WalkEvent event : section.node().preorder()) {
    if (event.kind != cst::WalkEvent::Kind::Token) {
      continue;
    }
    const cst::CstElement token = event.element;
    const cst::TextSpan span = token.span();
    if (span.end <= code_start) {
      continue;
    }
    const CstKind kind = ast::element_kind(token);
    // Reading the flag also clears it, so only the token directly after a marker counts as
    // following it.
    const bool follows_marker = std::exchange(after_marker, false);
    if (kind == CstKind::ROXYGEN_MARKER) {
      after_marker = true;
      continue;
    }
    // For `examplesIf`, tokens inside the tag form the condition and later ones the code.
    ExampleSnippet &target = is_if && span.end <= tag_end ? condition : code;
    const std::string_view text = token.text();
    if (kind == CstKind::WHITESPACE && follows_marker) {
      // One separator character is dropped and further indentation kept; a lone space becomes an
      // empty piece, which `append` ignores.
      target.append(text.substr(1), span.start + 1);
    } else if (kind == CstKind::NEWLINE) {
      target.append("\n", span.start);
    } else {
      target.append(text, span.start);
    }
  }

  ExampleSection out;
  if (!only_white_space(condition.text)) {
    out.condition = std::move(condition);
  }
  if (!only_white_space(code.text)) {
    out.code = std::move(code);
  }
  return out;
}

void blank_rd_wrappers(std::string &text) {
  for (const std::string_view wrapper : kRdWrappers) {
    for (std::size_t at = text.find(wrapper); at != std::string::npos;
         at = text.find(wrapper, at + wrapper.size())) {
      const std::size_t after = at + wrapper.size();
      if (after < text.size() && text[after] == '{') {
        // The brace stays, so `\dontrun{f()}` becomes eight spaces and `{f()}`.
        std::fill_n(text.begin() + static_cast<std::ptrdiff_t>(at), wrapper.size(), ' ');
      }
    }
  }
}

void unescape_rd_braces(std::string &text) {
  bool escaped = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // A backslash that is itself escaped does not count, so `\\{` is unchanged while `\{` becomes
    // a space and `{`.
    const bool backslash = text[at] == '\\' && !escaped;
    if (backslash && at + 1 < text.size() && (text[at + 1] == '{' || text[at + 1] == '}')) {
      text[at] = ' ';
      escaped = false;
      continue;
    }
    escaped = backslash;
  }
}

} // namespace orvex::linter::rules::roxygen
