// The prose of a tree's roxygen blocks as output verification compares it:
// what a refill must keep for roxygen2 to render the same help page.
//
// Each block is read as roxygen2 reads it with markdown on
// (`roxygen_markdown_reading`), so an input read without markdown is still
// checked for its lists. The block gives a flat sequence of items:
// - `Block` at its start, then per section `Enter`/`Leave` of the section
//   with its tag name;
// - `Enter`/`Leave` of each markdown block node (list, list item, quote,
//   heading, table, code, HTML block, rule), so a paragraph that leaves its
//   list item, or an item that changes its nesting, is a difference;
// - `Word` for each word: a run of characters between ASCII blanks, and each
//   `{` and `}` on its own. A no-break space or another Unicode space is a
//   character of its word, so turning one into an ASCII space (or back)
//   changes the words. Braces stand alone because a macro joined onto one
//   line loses the line break after its `{` (`\href{u}{` newline `text}`);
//   Rd reads no space there either;
// - `Break` where one or more blank lines separate two paragraphs;
// - `Comment` for a plain `#` comment line inside the block.
// Line breaks, indentation, the spacing after markers and trailing blanks are
// left out: a refill changes them. The lines of `@examples` and
// `@examplesIf` sections are left out: they are R code, which the formatter
// lays out as R.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvex-parser/cst/kind.hpp"
#include "orvex-parser/cst/parse_result.hpp"
#include "orvex-parser/cst/tree.hpp"

namespace orvex::formatter {

/// One item of a tree's roxygen prose.
struct ProseItem {
  enum class Kind : std::uint8_t { Block, Enter, Leave, Word, Break, Comment };
  Kind kind = Kind::Block;
  /// `Enter`/`Leave`: the node's kind.
  cst::CstKind node_kind = cst::CstKind::ROXYGEN_BLOCK;
  /// `Word`, `Comment`; for `Enter` of a section its tag name (empty for the
  /// untagged introduction).
  std::string text;
  /// The block's number among the tree's blocks, counted from 0; shown in
  /// messages, never compared.
  std::size_t block_number = 0;

  [[nodiscard]] bool same_prose(const ProseItem &other) const noexcept {
    return kind == other.kind && node_kind == other.node_kind && text == other.text;
  }
};

/// "Word(\"text\")", "Break", "Enter(ROXYGEN_MD_LIST)", "Enter(ROXYGEN_SECTION
/// @param)", ..., then " in block " and the block's number.
std::string prose_item_display(const ProseItem &item);

/// The prose items of a tree's roxygen blocks, one block at a time: the
/// items of one block are held at once, never those of the whole tree.
class RoxygenProseCursor {
public:
  explicit RoxygenProseCursor(cst::CstNode root);
  std::optional<ProseItem> next();

private:
  /// Finds the next block and fills `items_` with its items; false at the end.
  bool load_next_block();

  const cst::SyntaxTree *tree_;
  std::uint32_t next_token_ = 0;
  std::uint32_t end_token_ = 0;
  cst::CstNode last_block_;
  std::size_t n_blocks_ = 0;
  std::vector<ProseItem> items_;
  std::size_t at_ = 0;
};

/// The prose items of every roxygen block of the tree under `root`.
std::vector<ProseItem> roxygen_prose(cst::CstNode root);

/// The message naming the first difference between the roxygen prose of two
/// trees, "item {k}: input {item}, formatted {item}" ("<end of prose>" for a
/// side that has ended); none when they match.
std::optional<std::string> roxygen_prose_difference(cst::CstNode input, cst::CstNode output);

} // namespace orvex::formatter
