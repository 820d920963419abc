// The markdown block builders of roxygen blocks: the line tests, the block
// dispatch for a content line and for the text after a tag, and the builders
// of paragraphs, headings, thematic breaks, tables, lists, fenced and
// indented code, HTML blocks, block quotes and Rd macros that span lines.
//
// Builders only append events over the lexer's tokens and return the index
// of the first token after the block they built: the `Newline` that ends the
// block's last line, or the count when the tokens run out. Every token of the
// block lands in exactly one place, so the tree's text equals the source.
// Only the multi-line Rd macros cut tokens into synthesized pieces, each a
// slice of the source.
//
// `build.cpp` holds the dispatch; each block family has its file in `build/`
// (`paragraph`, `heading`, `table`, `code`, `html`, `quote`, `list`,
// `rd_macro`), with the helpers they share in `build/internal.hpp`. A new
// block kind gets its own file there and a case in the dispatch.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "orvex-parser/cst/event.hpp"
#include "orvex-parser/parser/lexer.hpp"
#include "orvex-parser/parser/roxygen/sink.hpp"

namespace orvex::parser::roxygen::build {

/// Where `push_list` begins its first item.
enum class ListStartMode : std::uint8_t {
  AtMarker,          // at the line's `RoxygenMarker`
  AfterTag,          // at the first token after the tag (whitespace or the marker)
  AfterParentMarker, // at a nested list marker on the parent item's marker line
};

/// What a multi-line Rd macro leaves behind: where the caller goes on, and
/// the source bytes that followed the closing brace inside the token that
/// closed the macro (empty when nothing followed).
struct MacroEnd {
  std::uint64_t next = 0;
  std::uint64_t rest_start = 0;
  std::uint64_t rest_end = 0;
  [[nodiscard]] bool has_rest() const noexcept { return rest_end > rest_start; }
};

/// The state of one block quote while its lines are taken: only where the
/// quote ends is decided, nested markdown is not built.
struct BlockQuoteState {
  std::uint32_t in_fence = 0;
  char fence_char = 0;
  std::uint64_t fence_len = 0;
  std::uint64_t paragraph_open = 0;

  /// Updates the state with the text of one quote line, markers stripped.
  void scan_line(std::string_view text) noexcept;
};

/// Counts the indent width of whitespace texts after `#'` piece by piece, as
/// `column_width` below describes.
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
  /// 0 when no character was added, else 1 plus the column reached.
  [[nodiscard]] std::uint64_t width() const noexcept { return any ? 1 + column : 0; }
};

/// The indent width of whitespace texts after `#'`: 0 for none, else 1 for
/// the first character plus the width of the rest from column 0, a tab
/// moving to the next multiple of 4. One space gives 1, a space and a tab 5.
std::uint64_t column_width(std::span<const std::string_view> pieces) noexcept;

/// True when `text`, with ASCII letters lowered, contains one of `needles`
/// (which are lower case).
bool contains_any_ignore_ascii_case(std::string_view text,
                                    std::span<const std::string_view> needles) noexcept;

/// The token kinds found on the lines of one block: what the line tests
/// need not look for when it is absent.
class KindSet {
public:
  void add(lexer::LexKind kind) noexcept {
    const auto k = static_cast<std::uint8_t>(kind);
    bits_[k / 64] |= std::uint64_t{1} << (k % 64);
  }
  [[nodiscard]] bool has(lexer::LexKind kind) const noexcept {
    const auto k = static_cast<std::uint8_t>(kind);
    return (bits_[k / 64] >> (k % 64) & 1U) != 0;
  }

private:
  static_assert(lexer::kLexKindCount <= 128, "two words hold every kind");
  std::uint64_t bits_[2] = {0, 0};
};

/// The block builders over one token list. Reads only tokens below the
/// count; appends to the sink it was given.
class Builder {
public:
  Builder(const lexer::TokenList &tokens, std::uint64_t count, BlockSink events)
      : tokens_(tokens), count_(count), events_(events) {}

  /// Tells the builder which kinds the lines of its block hold: every line
  /// from a marker below `end` on to the `Newline` at `end` that ends the
  /// block, as `group::next_roxygen_line` links them. Line tests at those
  /// lines then skip the work for a block that a kind they need is not in.
  void set_block_kinds(const KindSet &kinds, std::uint64_t end) noexcept {
    kinds_ = kinds;
    kinds_end_ = end;
  }

  // Line tests. `marker` is the index of a line's `RoxygenMarker`.

  /// The first token after the line's tokens from `from` on (normally its
  /// `Newline`), or the count.
  [[nodiscard]] std::uint64_t end_of_line(std::uint64_t from) const noexcept;
  /// The first token after the marker that is not `Whitespace`.
  [[nodiscard]] std::uint64_t first_content(std::uint64_t marker) const noexcept;
  /// Whether the line at `marker` has a first content token (a line token).
  [[nodiscard]] bool has_content(std::uint64_t marker) const noexcept;
  /// The indent width of the leading whitespace of the line at `marker`.
  [[nodiscard]] std::uint64_t indent_width(std::uint64_t marker) const noexcept;
  /// At the `Newline` at `index`: the next line's marker when only
  /// `Whitespace` stands before it, else the count.
  [[nodiscard]] std::uint64_t next_line_marker(std::uint64_t index) const noexcept;
  [[nodiscard]] bool is_indented_content_line(std::uint64_t marker,
                                              std::uint64_t minimum_width) const noexcept;
  [[nodiscard]] bool line_is_thematic_break(std::uint64_t marker) const noexcept;
  [[nodiscard]] bool is_setext_underline_line(std::uint64_t marker) const noexcept;
  [[nodiscard]] bool starts_setext_heading(std::uint64_t marker) const noexcept;
  [[nodiscard]] bool is_underline_token_line(std::uint64_t marker) const noexcept;
  [[nodiscard]] bool continues_paragraph(std::uint64_t marker) const noexcept;
  [[nodiscard]] bool continues_item_paragraph(std::uint64_t marker) const noexcept;
  [[nodiscard]] bool starts_table(std::uint64_t marker) const;
  [[nodiscard]] bool starts_list(std::uint64_t marker, bool paragraph_open) const noexcept;
  [[nodiscard]] bool starts_block_rd_macro(std::uint64_t marker) const noexcept;
  [[nodiscard]] bool is_open_multi_arg_macro(std::uint64_t index) const noexcept;
  /// The text of the line's tokens after its leading whitespace: one slice
  /// of the source, since a line's tokens are contiguous.
  [[nodiscard]] std::string_view line_content_text(std::uint64_t marker) const noexcept;

  // Dispatch.

  /// Builds what the content line at `marker` opens or continues.
  /// `paragraph_open` is the grouper's flag: a paragraph that may take the
  /// next line stays open, and every block start closes it first. Returns
  /// the end of the last line consumed.
  std::uint64_t dispatch_content_line(std::uint64_t marker, bool markdown, bool &paragraph_open);
  /// The text after a markdown tag's head at `content` on the tag line at
  /// `marker`; `from` is the first tag-line token not yet appended. Either
  /// closes the tag before a block that opens there (`tag_closed` set) or
  /// appends the rest of the line inside the tag. Returns the line's end.
  std::uint64_t dispatch_after_tag(std::uint64_t marker, std::uint64_t from, std::uint64_t content,
                                   bool &tag_closed);

  // Builders; each returns the index after what it built.

  std::uint64_t push_paragraph_line(std::uint64_t marker);
  std::uint64_t push_line_tail(std::uint64_t from);
  std::uint64_t push_atx_heading(std::uint64_t start);
  std::uint64_t push_setext_heading(std::uint64_t marker);
  std::uint64_t push_setext_heading_inline(std::uint64_t start);
  std::uint64_t push_thematic_break(std::uint64_t start);
  std::uint64_t push_table(std::uint64_t marker);
  std::uint64_t push_table_rows(std::uint64_t from);
  std::uint64_t close_tag_before(std::uint64_t from, std::uint64_t content);

  std::uint64_t push_fenced_code(std::uint64_t marker, std::uint64_t minimum_column);
  std::uint64_t push_fenced_code_inline(std::uint64_t start, std::uint64_t minimum_column);
  std::uint64_t push_fence_body(std::uint64_t from, std::string_view fence,
                                std::uint64_t minimum_column);
  std::uint64_t push_indented_code(std::uint64_t marker, std::uint64_t minimum_width);
  std::uint64_t push_indented_continuation(std::uint64_t from, std::uint64_t minimum_width);
  std::uint64_t push_html_block(std::uint64_t marker);
  std::uint64_t push_html_block_inline(std::uint64_t start, std::uint64_t minimum_width);
  std::uint64_t push_html_body(std::uint64_t from, std::string_view first_line,
                               std::uint64_t minimum_width);
  std::uint64_t push_block_quote(std::uint64_t marker);
  std::uint64_t push_block_quote_inline(std::uint64_t start);
  std::uint64_t push_quote_continuation(std::uint64_t from, BlockQuoteState &state);

  std::uint64_t push_list(std::uint64_t start, ListStartMode mode, std::uint64_t base_column);

  MacroEnd push_block_rd_macro(std::uint64_t marker);
  MacroEnd push_line_body(std::uint64_t start);

private:
  // The records of the list steps, defined in `build/list.cpp`, the one file
  // that uses them.
  struct ListItem;
  struct ItemLine;
  enum class ItemLineKind : std::uint8_t;

  struct SplitResult {
    bool closed = false;
    std::size_t rest = 0; // position in the token of the text after the brace
  };
  struct BodyEnd {
    bool found = false;
    std::uint64_t region_end = 0;
  };

  // Whitespace and every roxygen kind after the marker belong to a line.
  static bool is_line_kind(lexer::LexKind kind) noexcept {
    return kind == lexer::LexKind::Whitespace || raw(kind) >= raw(lexer::LexKind::RoxygenAt);
  }
  // The kinds of a line's text: roxygen text, code and macros, and the
  // markdown scanners' tokens.
  static bool is_content_kind(lexer::LexKind kind) noexcept {
    return raw(kind) >= raw(lexer::LexKind::RoxygenText) &&
           raw(kind) <= raw(lexer::LexKind::MdThematicBreakLine);
  }
  static constexpr std::uint8_t raw(lexer::LexKind kind) noexcept {
    return static_cast<std::uint8_t>(kind);
  }

  void token(std::uint64_t index) { events_.push_back(cst::TreeEvent::token(index)); }
  void tokens_between(std::uint64_t from, std::uint64_t to);
  void enter(cst::CstKind kind) { events_.push_back(cst::TreeEvent::enter(kind)); }
  void leave() { events_.push_back(cst::TreeEvent::leave()); }
  void synthesized(cst::CstKind kind, std::uint64_t start, std::uint64_t end);

  [[nodiscard]] lexer::LexKind kind_at(std::uint64_t index) const noexcept;
  // False only when the lines from `index` to the end of the block hold no
  // token of `kind`, as far as `set_block_kinds` says.
  [[nodiscard]] bool may_hold(lexer::LexKind kind, std::uint64_t index) const noexcept {
    return index >= kinds_end_ || kinds_.has(kind);
  }
  [[nodiscard]] bool is_lone_opening_html(std::uint64_t index) const noexcept;
  // False for a token that `opens_inline_macro` rejects at once: a macro
  // opens only at a macro token or at a text token that starts with a
  // backslash. Inline: it runs for every token of a line's tail.
  [[nodiscard]] bool may_open_inline_macro(std::uint64_t index) const noexcept {
    const lexer::LexKind kind = tokens_.kind(index);
    return kind == lexer::LexKind::RoxygenRdMacro ||
           (kind == lexer::LexKind::RoxygenText && tokens_[index].text().starts_with('\\'));
  }
  [[nodiscard]] bool opens_inline_macro(std::uint64_t index) const noexcept;
  [[nodiscard]] bool finds_inline_macro_close(std::uint64_t index) const noexcept;
  // False when no line after `marker` in its run of paragraph lines can be
  // a setext underline, which needs an underline or list marker token
  // first on its line; the run ends before the first line that is not a
  // content line. Remembers the lines it found so, so that each paragraph
  // start of a run takes no second look at them.
  [[nodiscard]] bool may_find_underline(std::uint64_t marker) const noexcept;
  [[nodiscard]] BodyEnd find_macro_body_end(std::uint64_t marker, std::uint64_t depth) const;
  void scan_quote_token(std::uint64_t marker, BlockQuoteState &state) const noexcept;

  /// Cuts the text of token `index` from position `from` inside an open
  /// argument into synthesized pieces and nested macro events.
  SplitResult split_macro_text(std::uint64_t index, std::size_t from,
                               std::vector<std::uint8_t> &brace_stack);

  // The steps of `push_list`, in the order it takes them for each item.

  // Appends the whitespace tokens from `from` on, sets `indent` to their
  // width and returns the first token after them: the next item's marker.
  std::uint64_t push_list_indent(std::uint64_t from, std::uint64_t &indent);
  // Reads the item whose marker is at `marker` after whitespace of width
  // `indent`: its list kind and the columns where its text and its indented
  // code start. Appends nothing.
  [[nodiscard]] ListItem read_list_marker(std::uint64_t marker,
                                          std::uint64_t indent) const noexcept;
  // Builds the rest of the item's marker line: a block that opens there,
  // indented code, a heading underlined further down, or the text.
  void push_marker_line(ListItem &item);
  // The first three choices of `push_marker_line`; each appends nothing and
  // returns false when its block does not open there.
  bool push_block_after_marker(ListItem &item);
  bool push_code_after_marker(ListItem &item);
  bool push_heading_after_marker(ListItem &item);
  // Takes the lines after the marker line that belong to the item.
  void push_item_continuations(ListItem &item, std::uint64_t base_column);
  // The first non-blank line after `position`, and whether blank lines came
  // before it; its marker is the count when the tokens run out first.
  [[nodiscard]] ItemLine find_next_item_line(std::uint64_t position) const noexcept;
  // Decides what a line after the item's lines is to the item: which block
  // or text it adds, or that it ends the item.
  [[nodiscard]] ItemLineKind classify_item_line(const ListItem &item, const ItemLine &line,
                                                std::uint64_t base_column) const;
  // Appends the line at `line_marker` to the item as `kind` says.
  void push_item_line(ListItem &item, std::uint64_t line_marker, ItemLineKind kind);
  // The marker of the line after the closed item that starts its sibling,
  // or the count when the list ends there.
  [[nodiscard]] std::uint64_t find_sibling_item(const ListItem &item,
                                                std::uint64_t base_column) const noexcept;

  const lexer::TokenList &tokens_;
  std::uint64_t count_;
  BlockSink events_;
  // Nesting of lists and multi-line macros built by recursive calls; past
  // the parser's nesting limit nested structure degrades to plain tokens.
  std::uint32_t depth_ = 0;
  // The markers of the lines that `may_find_underline` last found with no
  // underline after them up to the end of their run: every marker from
  // the first to the last.
  mutable std::uint64_t clean_run_begin_ = 1;
  mutable std::uint64_t clean_run_last_ = 0;
  KindSet kinds_;
  std::uint64_t kinds_end_ = 0;
};

// The line primitives below run several times for each line in every file
// of the builder, so they are defined here, where each file can inline them.

inline lexer::LexKind Builder::kind_at(std::uint64_t index) const noexcept {
  return index < count_ ? tokens_[index].kind : lexer::LexKind::Error;
}

inline void Builder::tokens_between(std::uint64_t from, std::uint64_t to) {
  for (std::uint64_t i = from; i < to; ++i) {
    events_.push_back(cst::TreeEvent::token(i));
  }
}

inline void Builder::synthesized(cst::CstKind kind, std::uint64_t start, std::uint64_t end) {
  if (end > start) {
    events_.push_back(cst::TreeEvent::synthesized(kind, start, end));
  }
}

inline std::uint64_t Builder::end_of_line(std::uint64_t from) const noexcept {
  std::uint64_t i = from;
  while (i < count_ && is_line_kind(tokens_[i].kind)) {
    ++i;
  }
  return i;
}

inline std::uint64_t Builder::first_content(std::uint64_t marker) const noexcept {
  std::uint64_t i = marker + 1;
  while (i < count_ && tokens_[i].kind == lexer::LexKind::Whitespace) {
    ++i;
  }
  return i;
}

inline bool Builder::has_content(std::uint64_t marker) const noexcept {
  const std::uint64_t i = first_content(marker);
  return i < count_ && is_line_kind(tokens_[i].kind);
}

inline std::uint64_t Builder::indent_width(std::uint64_t marker) const noexcept {
  WidthCounter counter;
  for (std::uint64_t i = marker + 1; i < count_ && tokens_[i].kind == lexer::LexKind::Whitespace;
       ++i) {
    counter.add(tokens_[i].text());
  }
  return counter.width();
}

inline std::uint64_t Builder::next_line_marker(std::uint64_t index) const noexcept {
  if (index >= count_ || tokens_[index].kind != lexer::LexKind::Newline) {
    return count_;
  }
  std::uint64_t i = index + 1;
  while (i < count_ && tokens_[i].kind == lexer::LexKind::Whitespace) {
    ++i;
  }
  return i < count_ && tokens_[i].kind == lexer::LexKind::RoxygenMarker ? i : count_;
}

inline bool Builder::is_indented_content_line(std::uint64_t marker,
                                              std::uint64_t minimum_width) const noexcept {
  return kind_at(marker + 1) == lexer::LexKind::Whitespace &&
         indent_width(marker) >= minimum_width && has_content(marker);
}

} // namespace orvex::parser::roxygen::build
