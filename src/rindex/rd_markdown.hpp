// Rd to markdown: the short texts the package index keeps of a help page.
// Text and code pass through as they are (markdown characters in them are
// not escaped) and Rd comments are dropped; code-like elements are put
// between backticks, `\emph` between asterisks, `\bold` and `\strong`
// between double asterisks; every other element gives its content alone
// (no links, no quotes). `\dots` and `\ldots` give "...", `\R` gives "R";
// other elements without content give nothing.
//
// The renderers walk the tree on an explicit stack, so a deep topic costs
// heap rather than the thread's stack.
#pragma once

#include <string>
#include <string_view>

#include "quillon/view/rd_children.hpp"

namespace orvex::rindex {

/// Appends the markdown of one item to `out`. A marked element whose
/// content collapses to nothing appends nothing.
void rd_inline_markdown(const quillon::RdChildItem &item, std::string &out);

/// The markdown of an item's content: its children rendered in order, or
/// the item itself when it has no children.
std::string rd_children_markdown(const quillon::RdChildItem &item);

/// Appends the bare text of an item's subtree, tags ignored: R code such as
/// a `\usage` section.
void rd_plain_text(const quillon::RdChildItem &item, std::string &out);

/// Regroups a rendered text into paragraphs: lines up to a blank line join
/// into one paragraph with single spaces between words, and paragraphs are
/// separated by one blank line. A text without visible characters gives "".
std::string markdown_paragraphs(std::string_view text);

/// The words of `text` (split at every Unicode white-space character) joined
/// by single spaces.
std::string collapse_whitespace(std::string_view text);

} // namespace orvex::rindex
