// The grouping of `#'` lines into roxygen blocks, sections and tags.
#include "orvex-parser/parser/roxygen/group.hpp"

#include "orvex-base/error.hpp"
#include "orvex-parser/parser/roxygen/build.hpp"
#include "orvex-parser/parser/roxygen/inline.hpp"
#include "orvex-parser/parser/roxygen/lex.hpp"
#include "orvex-parser/parser/roxygen/tables.hpp"

namespace orvex::parser::roxygen::group {

using cst::CstKind;
using cst::TreeEvent;
using lexer::LexKind;

namespace {

// Whitespace and every roxygen kind after the marker belong to a line.
bool is_line_token(LexKind kind) noexcept {
  return kind == LexKind::Whitespace ||
         static_cast<std::uint8_t>(kind) >= static_cast<std::uint8_t>(LexKind::RoxygenAt);
}

// The index of the token that ends the line whose marker is at `marker`.
std::uint64_t line_end(const lexer::TokenList &tokens, std::uint64_t count,
                       std::uint64_t marker) noexcept {
  std::uint64_t i = marker + 1;
  while (i < count && is_line_token(tokens.kind(i))) {
    ++i;
  }
  return i;
}

void push_tokens(BlockSink &events, std::uint64_t from, std::uint64_t to) {
  for (std::uint64_t i = from; i < to; ++i) {
    events.push_back(TreeEvent::token(i));
  }
}

// What one walk over a block's lines finds before it is built: its
// markdown mode, the kinds of its line tokens, and the token that ends its
// last line.
struct BlockScan {
  bool markdown = false;
  build::KindSet kinds;
  std::uint64_t end = 0;
};

BlockScan scan_block(const lexer::TokenList &tokens, std::uint64_t count, std::uint64_t first,
                     bool default_markdown) {
  BlockScan scan;
  scan.markdown = default_markdown;
  std::uint64_t marker = first;
  for (;;) {
    std::uint64_t end = marker + 1;
    while (end < count && is_line_token(tokens.kind(end))) {
      scan.kinds.add(tokens.kind(end));
      ++end;
    }
    // The line's tokens are contiguous in the source, so the line's text is
    // one slice from the marker's first byte.
    const lexer::LexToken &head = tokens[marker];
    const std::uint64_t last = end > marker ? end - 1 : marker;
    const std::string_view text(head.data, tokens[last].end() - head.start);
    switch (lex::markdown_toggle(text)) {
    case lex::MarkdownToggle::On:
      scan.markdown = true;
      break;
    case lex::MarkdownToggle::Off:
      scan.markdown = false;
      break;
    case lex::MarkdownToggle::None:
      break;
    }
    scan.end = end;
    if (end >= count || tokens.kind(end) != LexKind::Newline) {
      return scan;
    }
    marker = next_roxygen_line(tokens, count, end);
    if (marker == count) {
      return scan;
    }
  }
}

// Builds one block into `events`; the open nodes are tracked so that every
// path closes what it opened.
class BlockBuilder {
public:
  BlockBuilder(const lexer::TokenList &tokens, std::uint64_t count, BlockSink events,
               const BlockScan &scan)
      : tokens_(tokens), count_(count), events_(events), blocks_(tokens, count, events),
        markdown_(scan.markdown) {
    blocks_.set_block_kinds(scan.kinds, scan.end);
  }

  std::uint64_t build(std::uint64_t first) {
    events_.push_back(TreeEvent::enter(CstKind::ROXYGEN_BLOCK));
    std::uint64_t marker = first;
    std::uint64_t end = first;
    for (;;) {
      switch (classify_line(tokens_, count_, marker)) {
      case RoxygenLineClass::Tag:
        end = push_tag_section(marker);
        break;
      case RoxygenLineClass::Blank:
        close_paragraph();
        open_section();
        end = line_end(tokens_, count_, marker);
        push_tokens(events_, marker, end);
        break;
      case RoxygenLineClass::Content:
        open_section();
        end = blocks_.dispatch_content_line(marker, markdown_, paragraph_open_);
        break;
      }
      if (end >= count_ || tokens_.kind(end) != LexKind::Newline) {
        break;
      }
      const std::uint64_t next = next_roxygen_line(tokens_, count_, end);
      if (next == count_) {
        break;
      }
      push_tokens(events_, end, next);
      marker = next;
    }
    close_paragraph();
    if (section_open_) {
      events_.push_back(TreeEvent::leave());
    }
    events_.push_back(TreeEvent::leave());
    return end;
  }

private:
  void open_section() {
    if (!section_open_) {
      events_.push_back(TreeEvent::enter(CstKind::ROXYGEN_SECTION));
      section_open_ = true;
    }
  }
  void close_paragraph() {
    if (paragraph_open_) {
      events_.push_back(TreeEvent::leave());
      paragraph_open_ = false;
    }
  }

  // A tag line starts a section: the marker and its whitespace, then the tag
  // node with the head and the tag's text, unless the text opens a markdown
  // block, which then follows the tag. A markdown tag whose text stays in it
  // takes the lines that continue its first paragraph. Returns the token
  // that ends the last line taken.
  std::uint64_t push_tag_section(std::uint64_t marker) {
    close_paragraph();
    if (section_open_) {
      events_.push_back(TreeEvent::leave());
    }
    events_.push_back(TreeEvent::enter(CstKind::ROXYGEN_SECTION));
    section_open_ = true;
    const std::uint64_t end = line_end(tokens_, count_, marker);
    std::uint64_t i = marker + 1;
    while (i < end && tokens_.kind(i) == LexKind::Whitespace) {
      ++i;
    }
    push_tokens(events_, marker, i);
    events_.push_back(TreeEvent::enter(CstKind::ROXYGEN_TAG));
    std::string_view name;
    std::uint64_t content = end;
    for (std::uint64_t k = i; k < end; ++k) {
      if (tokens_.kind(k) == LexKind::RoxygenTagName) {
        name = tokens_[k].text();
      } else if (roxygen_piece_class(tokens_.kind(k)) == 4) {
        content = k;
        break;
      }
    }
    if (content == end) {
      push_tokens(events_, i, end);
      events_.push_back(TreeEvent::leave());
      return end;
    }
    const bool markdown_tag = !tables::is_non_markdown_tag(name);
    std::uint64_t last = end;
    if (markdown_tag && markdown_) {
      bool tag_closed = false;
      last = blocks_.dispatch_after_tag(marker, i, content, tag_closed);
      if (tag_closed) {
        return last;
      }
    } else {
      last = blocks_.push_line_tail(i);
    }
    if (markdown_tag) {
      // Continuation lines: blanks and plain comment lines may stand between
      // the line break and the next marker; roxygen2 reads the text on past
      // a comment line, as a paragraph's is.
      while (last + 1 < count_ && tokens_.kind(last) == LexKind::Newline) {
        const std::uint64_t next = next_roxygen_line(tokens_, count_, last);
        if (next >= count_) {
          break;
        }
        // With markdown on, an indented line continues the tag's first
        // paragraph whatever it starts with, as in a paragraph of its own:
        // indented code cannot interrupt a paragraph.
        const bool indented = markdown_ && blocks_.is_indented_content_line(next, 5) &&
                              classify_line(tokens_, count_, next) == RoxygenLineClass::Content;
        if (!indented && !blocks_.continues_paragraph(next)) {
          break;
        }
        push_tokens(events_, last, next + 1);
        last = blocks_.push_line_tail(next + 1);
      }
    }
    events_.push_back(TreeEvent::leave());
    return last;
  }

  const lexer::TokenList &tokens_;
  std::uint64_t count_;
  BlockSink events_;
  build::Builder blocks_;
  bool markdown_;
  bool section_open_ = false;
  bool paragraph_open_ = false;
};

} // namespace

std::optional<int> roxygen_piece_class(LexKind kind) noexcept {
  switch (kind) {
  case LexKind::RoxygenMarker:
    return 0;
  case LexKind::RoxygenAt:
    return 1;
  case LexKind::RoxygenTagName:
    return 2;
  case LexKind::RoxygenTagArg:
    return 3;
  default:
    break;
  }
  const auto raw = static_cast<std::uint8_t>(kind);
  if (raw >= static_cast<std::uint8_t>(LexKind::RoxygenText) &&
      raw <= static_cast<std::uint8_t>(LexKind::MdThematicBreakLine)) {
    return 4;
  }
  return std::nullopt;
}

RoxygenLineClass classify_line(const lexer::TokenList &tokens, std::uint64_t count,
                               std::uint64_t marker) noexcept {
  std::uint64_t i = marker + 1;
  while (i < count && tokens.kind(i) == LexKind::Whitespace) {
    ++i;
  }
  if (i >= count || !is_line_token(tokens.kind(i))) {
    return RoxygenLineClass::Blank;
  }
  switch (tokens.kind(i)) {
  case LexKind::RoxygenAt:
    return RoxygenLineClass::Tag;
  case LexKind::RoxygenTagName:
  case LexKind::RoxygenTagArg:
    return RoxygenLineClass::Blank;
  default:
    return RoxygenLineClass::Content;
  }
}

std::uint64_t next_roxygen_line(const lexer::TokenList &tokens, std::uint64_t count,
                                std::uint64_t index) {
  check_invariant(index < count && tokens.kind(index) == LexKind::Newline,
                  "roxygen grouping: a line must end with a newline before the next one");
  std::uint64_t i = index + 1;
  while (i < count) {
    const LexKind kind = tokens.kind(i);
    if (kind == LexKind::Whitespace) {
      ++i;
    } else if (kind == LexKind::Comment && i + 1 < count &&
               tokens.kind(i + 1) == LexKind::Newline) {
      i += 2;
    } else if (kind == LexKind::RoxygenMarker) {
      return i;
    } else {
      break;
    }
  }
  return count;
}

bool block_markdown_mode(const lexer::TokenList &tokens, std::uint64_t count, std::uint64_t first,
                         bool default_markdown) {
  return scan_block(tokens, count, first, default_markdown).markdown;
}

std::uint64_t parse_roxygen_block(const lexer::TokenList &tokens, std::uint64_t count,
                                  std::uint64_t first, cst::EventList &events,
                                  bool default_markdown) {
  check_invariant(first < count && tokens.kind(first) == LexKind::RoxygenMarker,
                  "roxygen grouping: a block starts at a marker");
  const BlockScan scan = scan_block(tokens, count, first, default_markdown);
  // The block is built straight into the parse's list; the inline pass
  // rewrites that tail in place only when the block holds inline markup.
  const std::size_t block_start = events.size();
  const std::uint64_t end = BlockBuilder(tokens, count, events, scan).build(first);
  inlines::rewrite_block_inlines(tokens, count, events, block_start, scan.markdown);
  return end;
}

std::uint64_t parse_roxygen_block(const lexer::TokenList &tokens, std::uint64_t count,
                                  std::uint64_t first, cst::TreeBuilder &builder,
                                  cst::EventList &scratch, bool default_markdown) {
  check_invariant(first < count && tokens.kind(first) == LexKind::RoxygenMarker,
                  "roxygen grouping: a block starts at a marker");
  const BlockScan scan = scan_block(tokens, count, first, default_markdown);
  if (!scan.markdown) {
    // The inline pass leaves a block without markdown as it was built, so
    // its steps go straight into the tree.
    return BlockBuilder(tokens, count, BlockSink(builder, tokens), scan).build(first);
  }
  if (!inlines::tokens_have_markup(tokens, first, scan.end)) {
    // Nor does it change a block whose lines hold no markup. Should the
    // block take tokens past the lines looked at, it is built again through
    // the pass.
    const cst::TreeBuilder::Checkpoint mark = builder.checkpoint();
    const std::uint64_t end =
        BlockBuilder(tokens, count, BlockSink(builder, tokens), scan).build(first);
    if (end <= scan.end) {
      return end;
    }
    builder.rollback(mark);
  }
  scratch.clear();
  const std::uint64_t end = BlockBuilder(tokens, count, scratch, scan).build(first);
  inlines::push_block_inlines(tokens, count, scratch, scan.markdown, BlockSink(builder, tokens));
  return end;
}

} // namespace orvex::parser::roxygen::group
