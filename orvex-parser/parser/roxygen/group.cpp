// The grouping of `#'` lines into roxygen blocks, sections and tags.
#include "orvex-parser/parser/roxygen/group.hpp"

#include "orvex-base/error.hpp"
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
  while (i < count && is_line_token(tokens[i].kind)) {
    ++i;
  }
  return i;
}

void push_tokens(cst::EventList &events, std::uint64_t from, std::uint64_t to) {
  lexer::push_token_events(events, from, to);
}

// Builds one block into `events`; the open nodes are tracked so that every
// path closes what it opened.
class BlockBuilder {
public:
  BlockBuilder(const lexer::TokenList &tokens, std::uint64_t count, cst::EventList &events)
      : tokens_(tokens), count_(count), events_(events) {}

  std::uint64_t build(std::uint64_t first) {
    events_.push_back(TreeEvent::enter(CstKind::ROXYGEN_BLOCK));
    std::uint64_t marker = first;
    std::uint64_t end = first;
    for (;;) {
      end = line_end(tokens_, count_, marker);
      switch (classify_line(tokens_, count_, marker)) {
      case RoxygenLineClass::Tag:
        end = push_tag_section(marker, end);
        break;
      case RoxygenLineClass::Blank:
        close_paragraph();
        open_section();
        push_tokens(events_, marker, end);
        break;
      case RoxygenLineClass::Content:
        open_section();
        if (!paragraph_open_) {
          events_.push_back(TreeEvent::enter(CstKind::ROXYGEN_PARAGRAPH));
          paragraph_open_ = true;
        }
        push_tokens(events_, marker, end);
        break;
      }
      if (end >= count_ || tokens_[end].kind != LexKind::Newline) {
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
  // node with the head and the tag's text. A tag whose text is markdown
  // takes the following text lines of its first paragraph too. Returns the
  // token that ends the last line taken.
  std::uint64_t push_tag_section(std::uint64_t marker, std::uint64_t end) {
    close_paragraph();
    if (section_open_) {
      events_.push_back(TreeEvent::leave());
    }
    events_.push_back(TreeEvent::enter(CstKind::ROXYGEN_SECTION));
    section_open_ = true;
    std::uint64_t i = marker + 1;
    while (i < end && tokens_[i].kind == LexKind::Whitespace) {
      ++i;
    }
    push_tokens(events_, marker, i);
    events_.push_back(TreeEvent::enter(CstKind::ROXYGEN_TAG));
    std::string_view name;
    bool has_content = false;
    for (std::uint64_t k = i; k < end; ++k) {
      if (tokens_[k].kind == LexKind::RoxygenTagName) {
        name = tokens_[k].text();
      } else if (roxygen_piece_class(tokens_[k].kind) == 4) {
        has_content = true;
        break;
      }
    }
    push_tokens(events_, i, end);
    if (has_content && !tables::is_non_markdown_tag(name)) {
      // Continuation lines: only `Whitespace`, not comment lines, may stand
      // between the line break and the next marker.
      while (end + 1 < count_ && tokens_[end].kind == LexKind::Newline) {
        std::uint64_t next = end + 1;
        while (next < count_ && tokens_[next].kind == LexKind::Whitespace) {
          ++next;
        }
        if (next >= count_ || tokens_[next].kind != LexKind::RoxygenMarker ||
            classify_line(tokens_, count_, next) != RoxygenLineClass::Content) {
          break;
        }
        const std::uint64_t next_end = line_end(tokens_, count_, next);
        push_tokens(events_, end, next_end);
        end = next_end;
      }
    }
    events_.push_back(TreeEvent::leave());
    return end;
  }

  const lexer::TokenList &tokens_;
  std::uint64_t count_;
  cst::EventList &events_;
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
  while (i < count && tokens[i].kind == LexKind::Whitespace) {
    ++i;
  }
  if (i >= count || !is_line_token(tokens[i].kind)) {
    return RoxygenLineClass::Blank;
  }
  switch (tokens[i].kind) {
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
  check_invariant(index < count && tokens[index].kind == LexKind::Newline,
                  "roxygen grouping: a line must end with a newline before the next one");
  std::uint64_t i = index + 1;
  while (i < count) {
    const LexKind kind = tokens[i].kind;
    if (kind == LexKind::Whitespace) {
      ++i;
    } else if (kind == LexKind::Comment && i + 1 < count &&
               tokens[i + 1].kind == LexKind::Newline) {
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
  bool markdown = default_markdown;
  std::uint64_t marker = first;
  for (;;) {
    const std::uint64_t end = line_end(tokens, count, marker);
    // The line's tokens are contiguous in the source, so the line's text is
    // one slice from the marker's first byte.
    const lexer::LexToken &head = tokens[marker];
    const std::uint64_t last = end > marker ? end - 1 : marker;
    const std::string_view text(head.data, tokens[last].end() - head.start);
    switch (lex::markdown_toggle(text)) {
    case lex::MarkdownToggle::On:
      markdown = true;
      break;
    case lex::MarkdownToggle::Off:
      markdown = false;
      break;
    case lex::MarkdownToggle::None:
      break;
    }
    if (end >= count || tokens[end].kind != LexKind::Newline) {
      return markdown;
    }
    marker = next_roxygen_line(tokens, count, end);
    if (marker == count) {
      return markdown;
    }
  }
}

std::uint64_t parse_roxygen_block(const lexer::TokenList &tokens, std::uint64_t count,
                                  std::uint64_t first, cst::EventList &events,
                                  bool default_markdown) {
  check_invariant(first < count && tokens[first].kind == LexKind::RoxygenMarker,
                  "roxygen grouping: a block starts at a marker");
  // The mode decided how the lines were lexed; sections, tags and
  // paragraphs are read from the tokens themselves, so the grouping does
  // not rescan the block for it.
  static_cast<void>(default_markdown);
  return BlockBuilder(tokens, count, events).build(first);
}

} // namespace orvex::parser::roxygen::group
