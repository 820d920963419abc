// The pieces of the roxygen block formatter: the chunk and state records of
// one call, the output-line writers, the inline and tag helpers, the word
// splitter and filler, the reflow guards and the flushes of the pending
// records. Shared by the files of this folder only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvex-base/white_space.hpp"

#include "orvex-formatter/formatter/engine.hpp"
#include "orvex-parser/cst/kind.hpp"
#include "orvex-parser/cst/tree.hpp"

namespace orvex::formatter::roxygen {

using cst::CstKind;

/// The output of one block: one string per output line. A string holding a
/// line feed is a word kept across source lines and becomes multi-line
/// verbatim text when the block's layout is built.
using OutputLines = std::vector<std::string>;

/// How a chunk that starts mid-line meets the line before it: a block node
/// glued to the text before it, or the rest of the line after a block node.
/// Such a chunk continues the previous output line, so that the words on
/// either side keep the spacing they had in the source.
enum class Join : std::uint8_t {
  None,   ///< the chunk starts a line of its own
  Direct, ///< no blank between: the two stick together
  Space,  ///< blanks between: one space
};

/// One unit of a block: a `#'` line, a comment line or a block-level node.
struct RoxygenChunk {
  std::vector<CstElement> elements;
  CstToken marker;
  CstToken comment;
  CstNode tag;
  CstNode block;
  Join join = Join::None;
};

/// The layout class of a tag.
enum class TagClass : std::uint8_t {
  NameDescription = 0,
  Text = 1,
  Code = 2,
  Value = 3,
  WordList = 4,
  Flag = 5,
  Section = 6,
};

struct PlainParagraph {
  std::vector<std::string> words;
  std::vector<RoxygenChunk> lines;
  std::optional<std::string> marker;
  /// The join of its first line: set when the paragraph is the rest of a
  /// line that a block node began.
  Join join = Join::None;
};

struct FreeTextParagraph {
  std::string marker;
  std::string header;
  std::vector<std::string> words;
  std::vector<RoxygenChunk> lines;
  std::vector<RoxygenChunk> trailing;
  std::optional<std::string> first_text;
  std::uint64_t indent = 0;
  bool force_break = false;
};

struct HangingParagraph {
  std::string marker;
  std::string header;
  std::vector<std::string> words;
  std::vector<RoxygenChunk> lines;
  std::uint64_t indent = 0;
  bool starts_with_link_reference = false;
};

struct WordListTag {
  std::string marker;
  std::string header;
  std::vector<std::string> words;
};

struct ExampleCodeLines {
  std::vector<RoxygenChunk> lines;
  std::optional<std::string> marker;
};

/// Which reading of the block the keep-as-written tests guard: a block read
/// without markdown, one read with it, or a block whose markdown setting is
/// not known and that is laid out from its markdown reading (where roxygen2
/// may take either, so the tests of both ask).
enum class Reading : std::uint8_t { Plain, Markdown, Both };
inline bool reads_plain(Reading reading) noexcept { return reading != Reading::Markdown; }
inline bool reads_markdown(Reading reading) noexcept { return reading != Reading::Plain; }

/// What follows a code tag up to the next tag: copied keeping its
/// indentation, never reflowed.
enum class CodeSection : std::uint8_t { None, Code };

struct RoxygenFormatState {
  OutputLines lines;
  PlainParagraph plain;
  std::optional<HangingParagraph> hanging;
  std::optional<WordListTag> word_list;
  std::optional<FreeTextParagraph> free_text;
  ExampleCodeLines example_code;
  bool in_fence = false;
  /// The reader's paragraph goes on past the last line written, though the
  /// layout closed its own there: a plain comment line came while one was
  /// open, or a line kept on its own for what it starts with that the
  /// reader took as paragraph text.
  bool paragraph_goes_on = false;
  bool in_examples = false;
  CodeSection code_section = CodeSection::None;
  bool markdown = false;
  /// The guards' reading: `markdown`, or both when the block was laid out
  /// from a markdown reading it was not parsed with.
  Reading reading = Reading::Plain;
  std::uint64_t indent = 0;
};

// ---- Text helpers ---------------------------------------------------------

/// The blanks of roxygen prose: the space, the tab and the line ends. They
/// separate words, and they are what trimming a line removes. A vertical tab
/// or a form feed is a character of the text, kept where it stands: the
/// markdown reading indents by spaces and tabs only, so a refill that broke a
/// line at one and trimmed it could move a `#`, `>` or `+` after it to the
/// start of a line, where it opens a heading, a quote or a list. A no-break space (U+00A0),
/// a narrow or thin space (U+202F, U+2009), an em or ideographic space
/// (U+2003, U+3000) and the other Unicode space separators are characters
/// of the text: roxygen2 hands them on to the help page as written, where
/// `10\u00A0kg` never breaks, so a refill neither breaks a line at one nor
/// turns one into an ASCII space.
inline constexpr std::string_view kProseBlanks = " \t\n\r";
inline std::string_view trim_blanks(std::string_view text) noexcept {
  return trim_ascii(text, kProseBlanks);
}
inline std::string_view trim_blanks_start(std::string_view text) noexcept {
  const std::size_t start = text.find_first_not_of(kProseBlanks);
  return start == std::string_view::npos ? text.substr(text.size()) : text.substr(start);
}
inline std::string_view trim_blanks_end(std::string_view text) noexcept {
  const std::size_t last = text.find_last_not_of(kProseBlanks);
  return last == std::string_view::npos ? text.substr(0, 0) : text.substr(0, last + 1);
}

/// Characters (Unicode scalar values) of `text`.
std::uint64_t char_count(std::string_view text) noexcept;
/// a - b, stopping at 0.
inline bool is_ascii_letter(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Moves the word being read, when there is one, to the end of `words`.
inline void end_word(std::string &current, std::vector<std::string> &words) {
  if (!current.empty()) {
    words.push_back(std::move(current));
    current.clear();
  }
}

inline std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) noexcept {
  return a > b ? a - b : 0;
}
bool is_content_kind(CstKind kind) noexcept;
/// A markdown block node: a list, code block, HTML block, table, heading,
/// block quote, thematic break or indented code.
bool is_markdown_block_kind(CstKind kind) noexcept;
/// The source texts of the elements, concatenated.
/// An element's source; a tag's up to its stop (`tag_text_stop`).
std::string_view element_source(CstElement element);
std::string elements_source(const std::vector<CstElement> &elements);
/// True when a `ROXYGEN_MARKER` token lies anywhere below `node`.
bool contains_marker(CstNode node);
std::string chunk_prefix(const RoxygenChunk &chunk);

// ---- Lines -----------------------------------------------------------------

/// The lines of a node's source text: split at every line feed, the text
/// after the last one included even when empty. A carriage return before a
/// line feed belongs to the line ending.
std::vector<std::string_view> node_lines(std::string_view text);
/// True when the node's first token is a `ROXYGEN_MARKER`.
bool is_marker_first(CstNode node);
/// Length of the marker ("#" run and "'") at the start of `text`, or 0.
std::size_t marker_length(std::string_view text) noexcept;
void flatten_block_elements(CstNode node, std::vector<CstElement> &out);
void push_output_line(OutputLines &lines, std::string text);
/// Moves the text of output line `at` (its marker and the blanks after it
/// dropped) onto the end of the line before it, as `join` says. Nothing
/// happens for `Join::None`, for the first line, or past the end.
void join_output_line(OutputLines &lines, std::size_t at, Join join);
/// Characters of the last output line after its last line feed.
std::uint64_t last_line_width(const OutputLines &lines) noexcept;
std::string normalize_line_keep_indent(std::string_view line);
std::string normalize_line_trimmed(std::string_view line);
void push_prefixed_line(OutputLines &lines, std::string_view marker, std::string_view line);
void emit_thematic_break(OutputLines &lines, CstNode node);
void emit_block_lines_trimmed(OutputLines &lines, CstNode node);
void emit_node_lines(OutputLines &lines, CstNode node);
void emit_block_node(OutputLines &lines, CstNode node, bool in_examples);
/// Every line of the node through `normalize_line_keep_indent`, the first
/// through `push_prefixed_line` when the node starts after other text.
void emit_block_lines_keep_indent(OutputLines &lines, CstNode node);
void emit_chunk_verbatim(OutputLines &lines, const RoxygenChunk &chunk);
/// The chunk as a code line: its marker, one space and its text after the
/// marker less one space, trailing white space removed.
void emit_chunk_keep_indent(OutputLines &lines, const RoxygenChunk &chunk);
/// Whether a line stands at most three columns in from where roxygen2's
/// reading starts (one blank after the marker dropped), so that it may open
/// or close a markdown block.
bool fence_indent_allowed(const RoxygenChunk &chunk);
void push_roxygen_tag_line(OutputLines &lines, std::string_view prefix, std::string_view text);
bool line_starts_markdown_block(std::string_view text, bool in_paragraph);
bool is_multiline_block_rd_macro(CstNode node);
CstNode first_block_macro_in_tag(CstNode tag);
/// Where the text of a free-text or name-and-description tag ends inside
/// its node: at its first multi-line block macro, or at the line break
/// before a line whose marker differs from the tag line's (`##'` under
/// `#'`). Lines join a paragraph only under the same marker, and the tag
/// node of `#' @param x l` takes a following `##' m` line, so stopping there
/// keeps such a line a paragraph of its own, as it was when the tag line
/// held no text. Any tag's text stops, too, at the line break before a
/// plain comment line: the comment keeps a line of its own, and the lines
/// after it are written as they are after one in a paragraph. Null when the
/// text runs to the end of the node.
CstElement tag_text_stop(CstNode tag);

// ---- Inline helpers ----------------------------------------------------------

bool is_unbreakable_inline(CstNode node);
bool is_rd_macro_word(CstNode node);
std::optional<std::string> rd_macro_name(CstNode node);
std::string collapse_inline_whitespace(std::string_view text);
bool starts_markdown_block(std::string_view word);
/// A word that, alone on a line after a paragraph line, would read as a
/// rule or a heading underline.
bool is_rule_word(std::string_view word) noexcept;
/// Whether two neighbouring words are runs of one rule character (`**`
/// and `*`): a refill that puts them on a line of their own writes a rule.
bool words_may_form_rule(const std::vector<std::string> &words) noexcept;
bool roxygen_code_needs_verbatim(const std::vector<RoxygenChunk> &lines,
                                 std::string_view first_text, Reading reading);
bool has_blank_link(const std::vector<CstElement> &elements);
bool is_blank_link(CstNode link);

// ---- Tags -------------------------------------------------------------------

TagClass roxygen_tag_class(CstNode tag);
void tag_words(CstNode tag, std::vector<std::string> &words);
std::string tag_first_line_text(CstNode tag);
bool starts_link_reference(std::string_view text);
bool tag_spans_lines(CstNode tag);
std::string tag_text_before_block(CstNode tag);
void emit_simple_tag(OutputLines &lines, const RoxygenChunk &chunk, CstNode tag);
std::optional<std::string> tag_header_text(CstNode tag);
/// True when the tag's argument and its text meet with no blank between.
bool tag_arg_glued_to_text(CstNode tag);
/// Moves the first of `words` into `header` when the tag's argument is glued
/// to its text: roxygen2 may read the name up to the first blank, so no
/// blank may come between them.
void glue_first_word_to_arg(CstNode tag, std::string &header, std::vector<std::string> &words);

// ---- Reflow -------------------------------------------------------------------

void paragraph_words(const std::vector<CstElement> &elements, std::vector<std::string> &words);
void paragraph_words_rec(CstNode node, std::string &current, std::vector<std::string> &words);
std::string roxygen_line_text(const std::vector<CstElement> &elements);
bool lines_fit(std::string_view text, std::uint64_t column, std::uint64_t gap,
               std::uint64_t first_limit, std::uint64_t rest_limit);
std::vector<std::string> fill_words(const std::vector<std::string> &words, std::uint64_t width,
                                    std::uint64_t break_width);
/// As above, with a first line of `first_width` characters.
std::vector<std::string> fill_words(const std::vector<std::string> &words,
                                    std::uint64_t first_width, std::uint64_t width,
                                    std::uint64_t break_width);

// ---- Guards -------------------------------------------------------------------

/// Whether a text token holds a macro's `\name{` whose braces did not pair.
bool has_unpaired_macro_brace(const std::vector<RoxygenChunk> &lines);
bool has_unbraced_code_macro(const std::vector<RoxygenChunk> &lines);
bool has_unescaped_percent(const std::vector<RoxygenChunk> &lines);
bool has_escaped_percent(const std::vector<RoxygenChunk> &lines);
bool tag_text_starts_block(const std::vector<RoxygenChunk> &lines);
bool has_multiline_code_or_html(const std::vector<RoxygenChunk> &lines);
/// True when a source line of the paragraph other than its last ends in a
/// markdown hard line break: two spaces or a backslash.
bool has_hard_line_break(const std::vector<RoxygenChunk> &lines);
/// True when a source line of the paragraph holds an odd number of
/// backticks. The parser pairs them into code line by line, while markdown
/// pairs them across the lines of a paragraph, so joining or breaking such
/// lines could pair them anew: the text of a code span would become prose
/// and the reverse.
bool has_unpaired_backtick(const std::vector<RoxygenChunk> &lines);
/// True when a line of `lines`, from index `first` on, starts with "@"
/// after its marker and blanks: roxygen's own reader may take such a line
/// for a tag, so its words must not be joined with others.
bool has_indented_at_line(const std::vector<RoxygenChunk> &lines, std::size_t first);
/// Emits the paragraph's lines as written (the tag line through
/// `emit_simple_tag`), keeping the trailing spaces of hard line breaks.
void emit_lines_as_written(OutputLines &out, const std::vector<RoxygenChunk> &lines);

// ---- Flushes ------------------------------------------------------------------

void emit_roxygen_chunk(PlainParagraph &paragraph, OutputLines &lines, std::uint64_t indent,
                        std::uint64_t line_width, Reading reading);
void emit_word_list_tag(std::optional<WordListTag> &tag, OutputLines &lines);
void fill_paragraph(std::optional<FreeTextParagraph> &paragraph, OutputLines &lines,
                    std::uint64_t line_width, Reading reading);
void fill_hanging_paragraph(std::optional<HangingParagraph> &paragraph, OutputLines &lines,
                            std::uint64_t line_width, Reading reading);
void format_roxygen_example_code(ExampleCodeLines &code, OutputLines &lines, std::uint64_t indent,
                                 const FormatOptions &options);
/// The options example code is formatted with: those of the block, at the
/// width left after `prefix`, one space and the block's indent column (at
/// least 1).
FormatOptions example_code_options(std::string_view prefix, std::uint64_t indent,
                                   const FormatOptions &options);
/// Writes a multi-line `\dontrun{…}`, `\donttest{…}`, `\dontshow{…}` or
/// `\testonly{…}` of an example section: the macro's name and brace on a
/// line of their own, its body formatted as R one indentation level inside
/// when the body parses, else with each line's indentation relative to the
/// macro as written, and the closing brace. Returns false, writing nothing,
/// for any other node, or a macro without exactly one braced argument.
bool emit_example_macro(OutputLines &lines, CstNode node, std::uint64_t indent,
                        const FormatOptions &options);

/// The formatted lines of a block, with `roxygen` formatting on.
OutputLines format_block_lines(CstNode block, std::uint64_t indent_level,
                               const FormatOptions &options);

/// The lines of a block as `format_block_lines` lays them out, read again
/// and laid out again until they stay as they are, so that formatting the
/// output again leaves the block alone. A block whose layout does not
/// settle within a few rounds, or whose output no longer reads as one
/// block, is written as it stands.
OutputLines settled_block_lines(CstNode block, std::uint64_t indent_level,
                                const FormatOptions &options);

} // namespace orvex::formatter::roxygen
