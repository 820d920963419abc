// The walk over one roxygen block: the markdown switch, the cut into
// chunks, and the rules that collect, flush or copy each chunk.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvex-formatter/formatter/roxygen.hpp"
#include "orvex-formatter/formatter/roxygen/internal.hpp"
#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/roxygen.hpp"
#include "orvex-parser/parser/core.hpp"
#include "orvex-parser/parser/roxygen/lex.hpp"

namespace orvex::formatter::roxygen {

namespace {

bool block_markdown(CstNode block) {
  bool markdown = false;
  if (block.kind() != CstKind::ROXYGEN_BLOCK) {
    return false;
  }
  for (const CstElement child : block.children()) {
    if (!child.is_node() || child.kind() != CstKind::ROXYGEN_SECTION) {
      continue;
    }
    CstNode tag;
    for (const CstElement part : child.as_node().children()) {
      if (part.is_node() && part.kind() == CstKind::ROXYGEN_TAG) {
        tag = part.as_node();
        break;
      }
    }
    if (!tag || ast::token_of_kind(tag, CstKind::ROXYGEN_TAG_ARG) ||
        ast::token_of_kind(tag, CstKind::ROXYGEN_TEXT)) {
      continue;
    }
    const CstToken name = ast::token_of_kind(tag, CstKind::ROXYGEN_TAG_NAME);
    if (name && name.text() == "md") {
      markdown = true;
    } else if (name && name.text() == "noMd") {
      markdown = false;
    }
  }
  return markdown;
}

/// Whether the reader took the line's text as part of a paragraph.
bool in_reader_paragraph(const RoxygenChunk &chunk) {
  return std::ranges::any_of(chunk.elements, [](CstElement element) {
    const CstNode parent = element.parent();
    return is_content_kind(element.kind()) && parent && parent.kind() == CstKind::ROXYGEN_PARAGRAPH;
  });
}

bool has_anything(const RoxygenChunk &chunk) {
  return chunk.comment || chunk.marker || !chunk.elements.empty();
}

bool is_blank_char(char c) noexcept { return c == ' ' || c == '\t'; }

/// The first token of an element.
CstToken first_token_of(CstElement element) {
  return element.is_token() ? element.as_token() : element.as_node().first_token();
}

/// How a block node that does not start its line meets the text before it:
/// glued when no blank stands between them.
Join block_join(CstNode node) {
  const CstToken first = node.first_token();
  if (!first || first.kind() == CstKind::ROXYGEN_MARKER || first.kind() == CstKind::WHITESPACE ||
      first.text().empty() || is_blank_char(first.text().front())) {
    return Join::None;
  }
  const CstToken before = first.prev_token();
  if (!before) {
    return Join::None;
  }
  const CstKind kind = before.kind();
  if (kind == CstKind::NEWLINE || kind == CstKind::WHITESPACE || kind == CstKind::ROXYGEN_MARKER ||
      kind == CstKind::COMMENT) {
    return Join::None;
  }
  const std::string_view text = before.text();
  return text.empty() || is_blank_char(text.back()) ? Join::None : Join::Direct;
}

/// How the rest of a line after a block node meets the node.
Join rest_join(const RoxygenChunk &chunk) {
  if (chunk.elements.empty()) {
    return Join::Space;
  }
  const CstElement front = chunk.elements.front();
  const CstToken first = first_token_of(front);
  const CstToken before = first ? first.prev_token() : CstToken{};
  if (before && before.kind() == CstKind::WHITESPACE) {
    return Join::Space;
  }
  const std::string_view text = front.text();
  return !text.empty() && is_blank_char(text.front()) ? Join::Space : Join::Direct;
}

std::vector<RoxygenChunk> cut_chunks(const std::vector<CstElement> &elements) {
  std::vector<RoxygenChunk> chunks;
  RoxygenChunk current;
  const auto close = [&](bool with_comment) {
    if ((with_comment && current.comment) || current.marker || !current.elements.empty()) {
      // A line chunk without a marker right after a block node is the rest
      // of the line the node ends on.
      if (!current.marker && !current.comment && !chunks.empty() && chunks.back().block) {
        current.join = rest_join(current);
      }
      chunks.push_back(std::move(current));
      current = {};
    }
  };
  for (const CstElement element : elements) {
    const CstKind kind = element.kind();
    if (element.is_token()) {
      if (kind == CstKind::COMMENT) {
        close(true);
        current.comment = element.as_token();
      } else if (kind == CstKind::WHITESPACE) {
        if (current.marker || !current.elements.empty()) {
          current.elements.push_back(element);
        }
      } else if (kind == CstKind::NEWLINE) {
        close(true);
      } else if (kind == CstKind::ROXYGEN_MARKER) {
        if (current.marker) {
          close(true);
        }
        current.marker = element.as_token();
      } else {
        current.elements.push_back(element);
      }
      continue;
    }
    const CstNode node = element.as_node();
    if (is_multiline_block_rd_macro(node) || is_markdown_block_kind(kind)) {
      close(false);
      RoxygenChunk block;
      block.block = node;
      block.join = block_join(node);
      chunks.push_back(std::move(block));
    } else if (kind == CstKind::ROXYGEN_TAG) {
      current.tag = node;
      current.elements.push_back(element);
    } else {
      current.elements.push_back(element);
    }
  }
  if (has_anything(current)) {
    close(true);
  }
  return chunks;
}

class BlockWalk {
public:
  BlockWalk(RoxygenFormatState &state, const FormatOptions &options)
      : state_(state), options_(options) {}

  void flush_all() {
    emit_roxygen_chunk(state_.plain, state_.lines, state_.indent, options_.line_width,
                       state_.reading);
    fill_hanging_paragraph(state_.hanging, state_.lines, options_.line_width, state_.reading);
    emit_word_list_tag(state_.word_list, state_.lines);
    fill_paragraph(state_.free_text, state_.lines, options_.line_width, state_.reading);
    format_roxygen_example_code(state_.example_code, state_.lines, state_.indent, options_);
  }

  void break_free_text() {
    if (state_.free_text) {
      state_.free_text->force_break = true;
    }
  }

  [[nodiscard]] bool paragraph_open() const {
    return state_.hanging || state_.word_list ||
           (state_.free_text && !state_.free_text->words.empty()) || !state_.plain.lines.empty();
  }

  void handle(const RoxygenChunk &chunk) {
    if (chunk.comment) {
      state_.paragraph_goes_on = state_.paragraph_goes_on || paragraph_open();
      flush_all();
      std::string_view text = chunk.comment.text();
      while (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
      }
      push_output_line(state_.lines, std::string(text));
      return;
    }
    const bool goes_on = std::exchange(state_.paragraph_goes_on, false);
    if (chunk.block) {
      break_free_text();
      flush_all();
      const std::size_t first_line = state_.lines.size();
      if (state_.code_section == CodeSection::Code) {
        emit_block_lines_keep_indent(state_.lines, chunk.block);
      } else if (state_.in_examples &&
                 emit_example_macro(state_.lines, chunk.block, state_.indent, options_)) {
        return;
      } else {
        emit_block_node(state_.lines, chunk.block, state_.in_examples);
        if (!state_.in_examples) {
          join_output_line(state_.lines, first_line, chunk.join);
        }
      }
      return;
    }
    if (!chunk.tag && state_.in_examples) {
      if (!state_.example_code.marker) {
        state_.example_code.marker = chunk_prefix(chunk);
      }
      state_.example_code.lines.push_back(chunk);
      return;
    }
    const std::string text = roxygen_line_text(chunk.elements);
    // A fence opens as the markdown reading opens one (a backtick run with
    // a backtick after it, "```C`", is text); any run of three closes it.
    // The rest of a line after a block node does not start a line, so it
    // opens or closes no fence.
    const bool fence =
        chunk.join == Join::None && fence_indent_allowed(chunk) &&
        (state_.in_fence ? text.size() >= 3 && (text.starts_with("```") || text.starts_with("~~~"))
                         : parser::roxygen::lex::is_fence_at(text, 0));
    if (fence || state_.in_fence) {
      if (fence) {
        state_.in_fence = !state_.in_fence;
      }
      break_free_text();
      flush_all();
      emit_chunk_verbatim(state_.lines, chunk);
      return;
    }
    state_.in_fence = false;
    if (chunk.tag) {
      handle_tag(chunk);
      return;
    }
    if (state_.code_section == CodeSection::Code) {
      // The lines after a code tag are code: copied with their indentation.
      flush_all();
      emit_chunk_keep_indent(state_.lines, chunk);
      return;
    }
    const bool joined = chunk.join != Join::None;
    if (joined && text.empty()) {
      // Only blanks between a block node and the end of its line or the
      // next node: the line break put there separates them already.
      return;
    }
    const bool has_content = std::ranges::any_of(
        chunk.elements, [](CstElement element) { return is_content_kind(element.kind()); });
    if (!has_content) {
      if (state_.free_text) {
        state_.free_text->trailing.push_back(chunk);
        return;
      }
      flush_all();
      emit_chunk_verbatim(state_.lines, chunk);
      return;
    }
    const bool in_paragraph = goes_on || paragraph_open();
    if (goes_on && !state_.in_examples && !fence_indent_allowed(chunk)) {
      // A line indented four columns or more after such a line continues
      // the paragraph only while it keeps that indentation: moved in, `>`
      // or `- x` would open a block.
      emit_chunk_keep_indent(state_.lines, chunk);
      state_.paragraph_goes_on = true;
      return;
    }
    // The rest of a line after a block node does not start a line, so it
    // opens no markdown block; nor does a line indented four columns or
    // more inside a paragraph, which continues it.
    if (!joined && (!in_paragraph || fence_indent_allowed(chunk)) &&
        line_starts_markdown_block(text, in_paragraph)) {
      break_free_text();
      flush_all();
      emit_chunk_verbatim(state_.lines, chunk);
      state_.paragraph_goes_on = in_reader_paragraph(chunk);
      return;
    }
    continuation(chunk);
  }

private:
  void handle_tag(const RoxygenChunk &chunk) {
    const CstNode tag = chunk.tag;
    state_.in_examples = ast::RoxygenTag::cast(tag) && ast::RoxygenTag::cast(tag)->is_examples();
    flush_all();
    const TagClass cls = roxygen_tag_class(tag);
    state_.code_section =
        cls == TagClass::Code && !state_.in_examples ? CodeSection::Code : CodeSection::None;
    const std::string marker = chunk_prefix(chunk);
    std::string header = tag_header_text(tag).value_or("@");
    switch (cls) {
    case TagClass::NameDescription: {
      HangingParagraph paragraph;
      tag_words(tag, paragraph.words);
      glue_first_word_to_arg(tag, header, paragraph.words);
      paragraph.marker = marker;
      paragraph.header = header;
      paragraph.lines.push_back(chunk);
      paragraph.indent = state_.indent;
      paragraph.starts_with_link_reference = starts_link_reference(tag_first_line_text(tag));
      state_.hanging = std::move(paragraph);
      return;
    }
    case TagClass::Text: {
      FreeTextParagraph paragraph;
      tag_words(tag, paragraph.words);
      glue_first_word_to_arg(tag, header, paragraph.words);
      if (!paragraph.words.empty()) {
        paragraph.first_text = tag_first_line_text(tag);
      }
      paragraph.marker = marker;
      paragraph.header = header;
      paragraph.lines.push_back(chunk);
      paragraph.indent = state_.indent;
      state_.free_text = std::move(paragraph);
      return;
    }
    case TagClass::WordList: {
      WordListTag list;
      list.marker = marker;
      tag_words(tag, list.words);
      glue_first_word_to_arg(tag, header, list.words);
      list.header = header;
      state_.word_list = std::move(list);
      return;
    }
    case TagClass::Code:
    case TagClass::Value:
    case TagClass::Flag:
    case TagClass::Section:
      emit_simple_tag(state_.lines, chunk, tag);
      return;
    }
  }

  void continuation(const RoxygenChunk &chunk) {
    const std::string prefix = chunk_prefix(chunk);
    const std::optional<std::string> open_marker =
        state_.free_text && !state_.free_text->words.empty()
            ? std::optional<std::string>(state_.free_text->marker)
        : state_.word_list            ? std::optional<std::string>(state_.word_list->marker)
        : state_.hanging              ? std::optional<std::string>(state_.hanging->marker)
        : !state_.plain.lines.empty() ? state_.plain.marker
                                      : std::nullopt;
    if (open_marker && *open_marker != prefix && !fence_indent_allowed(chunk)) {
      // A line of another marker indented four columns or more continues
      // the open paragraph by its indentation alone: it ends the refill and
      // keeps that indentation, since moved in, `>` or `-` would open a block.
      flush_all();
      emit_chunk_keep_indent(state_.lines, chunk);
      return;
    }
    if (state_.free_text) {
      FreeTextParagraph &paragraph = *state_.free_text;
      if (paragraph.marker == prefix) {
        if (paragraph.trailing.empty()) {
          if (!paragraph.first_text) {
            paragraph.first_text = roxygen_line_text(chunk.elements);
          }
          paragraph_words(chunk.elements, paragraph.words);
          paragraph.lines.push_back(chunk);
          return;
        }
        paragraph.force_break = true;
      }
      fill_paragraph(state_.free_text, state_.lines, options_.line_width, state_.reading);
    }
    if (state_.word_list) {
      if (state_.word_list->marker == prefix) {
        paragraph_words(chunk.elements, state_.word_list->words);
        return;
      }
      emit_word_list_tag(state_.word_list, state_.lines);
    }
    if (state_.hanging) {
      if (state_.hanging->marker == prefix) {
        paragraph_words(chunk.elements, state_.hanging->words);
        state_.hanging->lines.push_back(chunk);
        return;
      }
      fill_hanging_paragraph(state_.hanging, state_.lines, options_.line_width, state_.reading);
    }
    PlainParagraph &plain = state_.plain;
    if (!plain.lines.empty() && plain.marker != prefix) {
      emit_roxygen_chunk(plain, state_.lines, state_.indent, options_.line_width, state_.reading);
    }
    if (!plain.marker) {
      plain.marker = prefix;
    }
    if (plain.lines.empty()) {
      plain.join = chunk.join;
    }
    paragraph_words(chunk.elements, plain.words);
    plain.lines.push_back(chunk);
  }

  RoxygenFormatState &state_;
  const FormatOptions &options_;
};

/// Whether two subtrees have the same shape: the same nodes and tokens, of
/// the same kinds, at the same offsets from their roots.
bool same_shape(CstNode a, CstNode b) {
  const std::uint32_t a_start = a.span().start;
  const std::uint32_t b_start = b.span().start;
  auto a_walk = a.preorder().begin();
  auto b_walk = b.preorder().begin();
  const auto a_end = a.preorder().end();
  const auto b_end = b.preorder().end();
  for (; a_walk != a_end && b_walk != b_end; ++a_walk, ++b_walk) {
    const cst::WalkEvent x = *a_walk;
    const cst::WalkEvent y = *b_walk;
    if (x.kind != y.kind || x.element.raw_kind() != y.element.raw_kind() ||
        x.element.span().start - a_start != y.element.span().start - b_start ||
        x.element.span().length() != y.element.span().length()) {
      return false;
    }
  }
  return a_walk == a_end && b_walk == b_end;
}

/// The block with each lone carriage return of its text read as a line
/// feed. The parser ends a line at "\n", "\r\n" and a lone "\r" alike, while
/// the layout of a block splits its lines at line feeds; the output's line
/// endings are converted afterwards as the file's line ending says. So a
/// block holding a lone "\r" is parsed again from its text with line feeds
/// in their place into `holder`, under either markdown setting, and that
/// reading is returned when it has the block's shape (the same nodes and
/// tokens at the same offsets: the change keeps every length). Otherwise, and
/// for a block without a lone "\r", `block` itself.
CstNode line_feed_reading(CstNode block, cst::ParseResult &holder) {
  const std::string_view text = block.text();
  std::string fed(text);
  bool changed = false;
  for (std::size_t i = 0; i < fed.size(); ++i) {
    if (fed[i] == '\r' && (i + 1 == fed.size() || fed[i + 1] != '\n')) {
      fed[i] = '\n';
      changed = true;
    }
  }
  if (!changed) {
    return block;
  }
  for (const bool markdown : {false, true}) {
    holder = parser::core::parse(fed, parser::core::ParseOptions{markdown});
    const CstNode reread = holder.root().first_child_node();
    if (reread && reread.kind() == CstKind::ROXYGEN_BLOCK && same_shape(block, reread)) {
      return reread;
    }
  }
  holder = {};
  return block;
}

} // namespace

/// Whether a line's text after its marker may open or close a markdown
/// fence, or open another block inside a paragraph: roxygen2 strips one
/// blank with the marker, and such a line stands at most three columns in
/// from there. A line indented further is indented code or the
/// continuation of a paragraph.
bool fence_indent_allowed(const RoxygenChunk &chunk) {
  const std::string source = elements_source(chunk.elements);
  std::size_t at = 0;
  if (at < source.size() && is_blank_char(source[at])) {
    ++at;
  }
  std::size_t columns = 0;
  for (; at < source.size() && is_blank_char(source[at]); ++at) {
    columns = source[at] == '\t' ? columns + 4 - columns % 4 : columns + 1;
  }
  return columns < 4;
}

bool is_markdown_block_kind(CstKind kind) noexcept {
  switch (kind) {
  case CstKind::ROXYGEN_MD_LIST:
  case CstKind::ROXYGEN_MD_CODE_BLOCK:
  case CstKind::ROXYGEN_MD_HTML_BLOCK:
  case CstKind::ROXYGEN_MD_TABLE:
  case CstKind::ROXYGEN_MD_HEADING:
  case CstKind::ROXYGEN_MD_BLOCK_QUOTE:
  case CstKind::ROXYGEN_MD_THEMATIC_BREAK:
  case CstKind::ROXYGEN_MD_INDENTED_CODE:
    return true;
  default:
    return false;
  }
}

OutputLines format_block_lines(CstNode block, std::uint64_t indent_level,
                               const FormatOptions &options) {
  // A block read without markdown is laid out from its markdown reading
  // when that finds block structure (see `roxygen_markdown_reading`).
  cst::ParseResult line_feeds;
  block = line_feed_reading(block, line_feeds);
  cst::ParseResult markdown_reading;
  const CstNode original = block;
  block = roxygen_markdown_reading(block, markdown_reading);
  RoxygenFormatState state;
  const bool reread = block != original;
  state.markdown = block_markdown(block);
  state.reading = reread ? Reading::Both : state.markdown ? Reading::Markdown : Reading::Plain;
  state.indent = indent_level * options.indent_width;
  std::vector<CstElement> elements;
  flatten_block_elements(block, elements);
  const std::vector<RoxygenChunk> chunks = cut_chunks(elements);
  BlockWalk walk(state, options);
  for (const RoxygenChunk &chunk : chunks) {
    walk.handle(chunk);
  }
  walk.flush_all();
  return std::move(state.lines);
}

namespace {

/// Layout rounds after the first before a block that has not settled is
/// written as it stands. Every layout the fuzzers found unsettled settled
/// in its second round.
constexpr int kSettleRounds = 3;

/// The block's lines as the printer writes them, each after `indent`.
std::string printed_block(const OutputLines &lines, std::string_view indent) {
  std::string printed;
  for (const std::string &line : lines) {
    if (!printed.empty()) {
      printed += '\n';
    }
    printed += indent;
    printed += line;
  }
  return printed;
}

/// The block as written, as one multi-line word: the first line goes where
/// the layout puts the block, the others keep their own indentation. A lone
/// "\r" ends a line as a line feed does; the layout splits lines at line
/// feeds and converts them to the file's line ending afterwards.
OutputLines block_as_written(CstNode block) {
  std::string_view text = block.text();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  std::string written(text);
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i] == '\r' && (i + 1 == written.size() || written[i + 1] != '\n')) {
      written[i] = '\n';
    }
  }
  return OutputLines{std::move(written)};
}

} // namespace

OutputLines settled_block_lines(CstNode block, std::uint64_t indent_level,
                                const FormatOptions &options) {
  OutputLines lines = format_block_lines(block, indent_level, options);
  const std::string indent(indent_level * options.indent_width, ' ');
  std::string printed = printed_block(lines, indent);
  const std::string_view written_indent = leading_indent_text(block);
  const std::string_view written = block.text();
  // A block the layout leaves as written is settled: a second formatting
  // reads the same text.
  if (written_indent == indent && printed.size() == indent.size() + written.size() &&
      std::string_view(printed).substr(indent.size()) == written) {
    return lines;
  }
  const parser::core::ParseOptions parse_options{block.tree()->roxygen_markdown()};
  for (int round = 0; round < kSettleRounds; ++round) {
    const cst::ParseResult reread = parser::core::parse(printed, parse_options);
    const CstNode again_block = reread.root().first_child_node();
    if (!reread.ok() || !again_block || again_block.kind() != CstKind::ROXYGEN_BLOCK ||
        again_block.span().end != printed.size()) {
      return block_as_written(block);
    }
    OutputLines again = format_block_lines(again_block, indent_level, options);
    if (again == lines) {
      return lines;
    }
    lines = std::move(again);
    printed = printed_block(lines, indent);
  }
  return block_as_written(block);
}

} // namespace orvex::formatter::roxygen
